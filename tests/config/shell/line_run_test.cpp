// One product through the production line on the simulated diag panel, the
// way an operator runs it: the program started with a process configuration
// ("VCXMSet line.ini") beside its package, a golden sample taken first, then
// Start on the production-line page. The list runs firmware verification,
// open/short, the reference build, noise level, the diagnostic test and the
// drawing test (six strokes played as the controller's touch packets), and the
// run leaves one detail report and one summary row, compared byte for byte
// with the files under tests/data/line/. The clock stands still; every timer
// is ticked by hand and only posted events are delivered, so the simulated
// panel scans the same frames in the same order on every run.
#include "diag/diag_dlg.h"
#include "diag/draw/draw_test_dlg.h"
#include "draw_test_support.h"
#include "diag/reference/factory_base_dlg.h"
#include "diag/reference/new_fb_build_dlg.h"
#include "diag/noise/noise_scan_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "core/app_settings.h"
#include "core/command_line.h"
#include "core/device_text.h"
#include "core/main_ids.h"
#include "core/program_state.h"
#include "core/report_header.h"
#include "firmware_writer_support.h"
#include "line/proc_dlg.h"
#include "shell/utility_dlg.h"
#include "text/text_file.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/modal_dialog.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"
#include "line_support.h"
#include "line_window_support.h"
#include "vcx_support.h"
#include "wait_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using linetest::bytesOf;
using linetest::writeFile;

// Only what other threads posted (the library's touch reports) is delivered while waiting.
template <typename Done>
bool deliverUntil(Done done) {
    return qvtest::waitUntil(done, [] {
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    });
}

// Stroke `step` from the centre of its start corner to that of its end corner,
// as touch packets of contact 0 (0x70 down and moving, 0x40 up).
void playStroke(vcx::CDrawTestDlg& d, int step) {
    const vcx::DrawTestStroke& s = vcx::DrawTestStrokeOf(step);
    const QPoint from = d.regions().corners[size_t(s.from - 1)].center();
    const QPoint to = d.regions().corners[size_t(s.to - 1)].center();
    constexpr int n = 10;
    QPoint last;
    for (int i = 0; i <= n; ++i) {
        last = from + (to - from) * i / n;
        const QPoint c = controllerPoint(d, last);
        ASSERT_EQ(simControl(QStringLiteral("set /sim/hidraw0 touch 0x70 %1 %2").arg(c.x()).arg(c.y()),
                             SimControlEvents::PostedOnly),
                  "ok");
    }
    const QPoint c = controllerPoint(d, last);
    ASSERT_EQ(simControl(QStringLiteral("set /sim/hidraw0 touch 0x40 %1 %2").arg(c.x()).arg(c.y()),
                         SimControlEvents::PostedOnly),
              "ok");
    ASSERT_TRUE(deliverUntil([&] { return d.step() == step + 1; })) << "stroke " << step << " ended at " << d.step();
}

class VcxDiagProductionLine : public linetest::LineWindowTest {
protected:
    void TearDown() override {
        LineWindowTest::TearDown();
        simControl(QStringLiteral("clear /sim/hidraw0"));
    }

    // A package of the panel's firmware with the controller's own parameter
    // lists, as the program reads them, and its virtual-key table (no key: the
    // empty first entry), so the package's parameter CRC is the controller's.
    fwtest::Package panelPackage() {
        fwtest::Package p;
        p.para = linetest::controllerPara(vcx::controller());
        p.vkey = linetest::emptyKeyTable();
        EXPECT_EQ(p.vkey->crc, vcx::controller().dev.virtualKeyCrc);
        return p;
    }

    // The golden-sample scan of the Diagnostic page, as the golden-sample
    // view's "Create Golden Sample" asks for it.
    void takeGoldenSample() {
        vcx::CVCXScanDlg* scan = diagPage()->scanView();
        qvui::sendMessage(dlg_.get(), qvui::WM_DEBUG_COMMAND, 13, 6);
        QDeadlineTimer deadline(60000);
        while (scan->runState() != 0 && !deadline.hasExpired()) {
            if (scan->requestInFlight()) {
                QCoreApplication::sendPostedEvents();
                QThread::msleep(1);
                continue;
            }
            bool ticked = false;
            for (int id : {1, 5, 6, 7, 4})
                if ((ticked = qvui::fireTimer(scan, id))) break;
            if (!ticked) QCoreApplication::sendPostedEvents();
        }
    }

};

TEST_F(VcxDiagProductionLine, OneProductWritesTheExpectedDetailReportAndSummaryRow) {
    // First the engineer's start: the golden sample (in the program's data folder)
    // and the package, made from the controller the program finds.
    start();
    vcx::programState().dataFolder = dir_.path() + u'/';
    takeGoldenSample();
    ASSERT_EQ(QDir(dir_.filePath("GoldenSample")).entryList({"*_AverageGS.csv"}, QDir::Files).size(), 1);
    const fwtest::Bytes bytes = fwtest::package(panelPackage());
    writeFile(dir_.filePath("line.pfp"), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("results")));
    writeFile(dir_.filePath("line.ini"), "[Process List Config]\nWork Order Number=WO7\nCompany=ACME\n"
                                         "PFP file name=line.pfp\nReport folder path=" +
                                             QFile::encodeName(dir_.filePath("results")) +
                                             "\nProcess List=476321\nProcess List Flag=0\n");

    // The operator's start: "VCXMSet line.ini".
    vcx::startupState().fileArg = dir_.filePath("line.ini");
    start();
    vcx::programState().programFolder = dir_.path() + u'/';
    vcx::programState().dataFolder = dir_.path() + u'/';
    ASSERT_TRUE(dlg_->processView());
    vcx::CQVProcDlg* proc = dlg_->processDialog();
    EXPECT_EQ(proc->record().processList, (std::array<uint8_t, 10>{1, 2, 3, 6, 7, 4}));
    EXPECT_EQ(vcx::GetDlgItemText(proc, vcx::CQVProcDlg::kIdMasterVersion), "2081A.2.5");

    int drawTests = 0, otherDialogs = 0;
    qvui::DialogResponder operatorHand([&](QDialog& d) {
        auto* test = qobject_cast<vcx::CDrawTestDlg*>(&d);
        if (!test) {
            ++otherDialogs;
            return qvui::DialogChoice::Reject;
        }
        ++drawTests;
        EXPECT_TRUE(qvui::fireTimer(test, vcx::CDrawTestDlg::kTimerStart));
        for (int s = 0; s < 6 && !::testing::Test::HasFatalFailure(); ++s) playStroke(*test, s);
        EXPECT_TRUE(qvui::fireTimer(test, vcx::CDrawTestDlg::kTimerPass));
        EXPECT_TRUE(qvui::fireTimer(test, vcx::CDrawTestDlg::kTimerEnd));
        return qvui::DialogChoice::Reject;  // the window ended itself
    });

    auto* startButton = qvui::findControl<QPushButton>(dlg_.get(), vcx::kIdFirstCommand + 1);
    ASSERT_TRUE(startButton && startButton->isEnabled());
    startButton->click();
    ASSERT_TRUE(proc->busy());
    runProduct();
    ASSERT_FALSE(proc->busy());
    EXPECT_EQ(drawTests, 1);
    EXPECT_EQ(otherDialogs, 0);

    auto* list = qvui::findControl<QTableWidget>(proc, vcx::CQVProcDlg::kIdList);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(list->item(row, 1) ? list->item(row, 1)->text() : QString(), "PASS") << "row " << row;
    EXPECT_EQ(proc->lastResult(), 0);

    // The item files went into the detail report; the scan items' pictures stay.
    const QDir workOrder(dir_.filePath("results/ACME_WO7"));
    const QString product = "QV" + vcx::GetProductNameString(vcx::controller().records.fwInformation);
    EXPECT_EQ(workOrder.entryList(QDir::Files).join(u'|').toStdString(),
              ("ACME_WO7_ProcessListReport.csv|" + product + "_001_DiagnosticTest(PASS).png|" + product +
               "_001_OpenShortTest(PASS).png|" + product + "_001_ProcessListReport.csv|Serial Number.ini")
                  .toStdString());
    const QString expected = QStringLiteral(QV_SOURCE_DIR "/tests/data/line/");
    const QString actual = QStringLiteral(QV_BINARY_DIR "/tests/line_run_actual/");
    QDir().mkpath(actual);
    const std::pair<QString, QString> files[] = {
        {product + "_001_ProcessListReport.csv", "detail_report.csv"},
        {"ACME_WO7_ProcessListReport.csv", "summary_report.csv"},
    };
    QFile::remove(actual + "line.pfp");
    QFile::copy(dir_.filePath("line.pfp"), actual + "line.pfp");  // the package, for a run by hand
    for (const auto& [written, checkedIn] : files) {
        SCOPED_TRACE(checkedIn.toStdString());
        const QByteArray bytes = bytesOf(workOrder.filePath(written));
        QFile::remove(actual + checkedIn);
        QFile::copy(workOrder.filePath(written), actual + checkedIn);  // for a look when they differ
        EXPECT_EQ(bytes.toStdString(), bytesOf(expected + checkedIn).toStdString())
            << "written: " << (actual + checkedIn).toStdString();
    }
}

}  // namespace
