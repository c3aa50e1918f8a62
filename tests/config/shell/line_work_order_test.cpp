// A work order on the simulated diag panel as a production technician runs it:
// open/short, the reference build, the firmware update to another version and
// the noise level for each product, the controller unplugged (and plugged in
// again) once during a scan, once during the reference build's ready poll and
// once during the noise level. Each of those products fails for the removal and is counted, the page
// is ready for the next product at once, every other product passes, and the
// reports agree with the run. The clock stands still; every timer is ticked by
// hand and only posted events are delivered.
#include "diag/diag_dlg.h"
#include "diag/reference/factory_base_dlg.h"
#include "diag/reference/new_fb_build_dlg.h"
#include "diag/noise/noise_scan_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "core/app_settings.h"
#include "core/command_line.h"
#include "core/device_text.h"
#include "core/main_ids.h"
#include "core/process_items.h"
#include "core/program_state.h"
#include "firmware_writer_support.h"
#include "line/proc_dlg.h"
#include "params/firmware_file.h"
#include "shell/utility_dlg.h"
#include "text/ini_file.h"
#include "text/text_file.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/modal_dialog.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"
#include "update/update_dlg.h"
#include "line_support.h"
#include "line_window_support.h"
#include "vcx_support.h"
#include "window_timers_support.h"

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

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using linetest::bytesOf;
using linetest::writeFile;

QString control(const QString& request) { return simControl(request, SimControlEvents::PostedOnly); }

class VcxDiagWorkOrder : public linetest::LineWindowTest {
protected:
    void SetUp() override {
        LineWindowTest::SetUp();
        if (HasFatalFailure()) return;
        dialogs_ = std::make_unique<qvui::DialogResponder>([](QDialog& d) {
            ADD_FAILURE() << "unexpected dialog: " << d.metaObject()->className();
            return qvui::DialogChoice::Reject;
        });
        // The line's panels have no virtual keys and answer the key-CRC word
        // 0xFFFF, which seeds their parameter CRC: a package without a key table
        // carries that CRC.
        ASSERT_EQ(control("set /sim/hidraw0 vbuttonCrc 0xFFFF"), "ok");
    }
    void TearDown() override {
        LineWindowTest::TearDown();
        control("plug /sim/hidraw0");
        EXPECT_EQ(control("clear /sim/hidraw0"), "ok");
        // The panel as the other tests of this program find it: its first
        // firmware (the update left 2.6.0 running) and the key CRC of its table.
        EXPECT_EQ(control("set /sim/hidraw0 minor 5"), "ok");
        EXPECT_EQ(control("set /sim/hidraw0 vbuttonCrc none"), "ok");
        vcx::ClearFirmwareFileData(vcx::loadedFirmware(), true);
        vcx::loadedFirmware().szFirmwarePath.clear();
    }
    void tickMain(int id, int times = 1) {
        for (int i = 0; i < times; ++i) qvui::sendMessage(dlg_.get(), qvui::WM_TIMER, quint64(id), 0);
        QCoreApplication::sendPostedEvents();
    }

    // The package the line updates its panels with, which the page's
    // configuration names: the panel's firmware in another version (2.6.0 where
    // the panel runs 2.5.0), three blocks of 256 bytes and a few more, whose
    // program starts with a copy of its header, as a firmware names itself;
    // with the panel's own parameter lists in the controller's CRC mode and no
    // key table: the panel's key-CRC word is 0xFFFF (see SetUp), so the
    // package's parameter CRC is the controller's.
    void writePackage(const QString& path) {
        fwtest::Image im;
        im.product = 2081;
        im.letter = 1;
        im.major = 2;
        im.minor = 6;
        im.data.resize(3 * 256 + 10);
        for (size_t i = 0; i < im.data.size(); ++i) im.data[i] = uint8_t(i * 13 + 7);
        const fwtest::Bytes h = fwtest::header(im);
        std::copy(h.begin(), h.end(), im.data.begin());
        fwtest::Package p;
        p.images = {im};
        p.para = linetest::controllerPara(vcx::controller());
        ASSERT_EQ(vcx::controller().dev.virtualKeyCrc, 0xFFFF);
        const fwtest::Bytes bytes = fwtest::package(p);
        writeFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }

    // The operator's start of the program with the work order's configuration.
    void startLine(const QByteArray& list) {
        start();  // the package is made from the controller the program finds
        writePackage(dir_.filePath("line.pfp"));
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("results")));
        writeFile(dir_.filePath("line.ini"), "[Process List Config]\nWork Order Number=WO20\nCompany=ACME\n"
                                             "PFP file name=line.pfp\nReport folder path=" +
                                                 QFile::encodeName(dir_.filePath("results")) + "\nProcess List=" +
                                                 list + "\nProcess List Flag=0\n");
        vcx::startupState().fileArg = dir_.filePath("line.ini");
        start();
        ASSERT_TRUE(dlg_->processView());
    }

    // A product's run; `fault` may pull the controller once (and plug it in again).
    void runProduct(const std::function<bool()>& fault = {}, bool faultMustCome = true) {
        LineWindowTest::runProduct(fault, [this] { unplugAndReplug(); });
        if (fault && faultMustCome) {
            EXPECT_TRUE(faulted_) << "the fault's moment never came";
        }
    }
    // The controller pulled out and the main window's removal count run; then
    // plugged in again and found (the arrival count).
    void unplugAndReplug() {
        ASSERT_EQ(control("unplug /sim/hidraw0"), "ok");
        tickMain(vcx::kTimerRemoval, 3);
        ASSERT_EQ(control("plug /sim/hidraw0"), "ok");
        tickMain(vcx::kTimerArrival, 3);
    }
    // The operator's Start, which the page must allow.
    void pressStart() {
        auto* startButton = qvui::findControl<QPushButton>(dlg_.get(), vcx::kIdFirstCommand + 1);
        ASSERT_TRUE(startButton && startButton->isEnabled());
        ASSERT_TRUE(dlg_->processDialog()->startEnabled());
        startButton->click();
        ASSERT_TRUE(dlg_->processDialog()->busy());
    }
    QString listCell(int row) const {
        auto* t = qvui::findControl<QTableWidget>(dlg_->processDialog(), vcx::CQVProcDlg::kIdList);
        return t->item(row, 1) ? t->item(row, 1)->text() : QString();
    }

    std::unique_ptr<qvui::DialogResponder> dialogs_;
};

TEST_F(VcxDiagWorkOrder, TwentyProductsWithThreeUnplugsEndEachRunAndKeepTheReportsTrue) {
    startLine("6532");
    vcx::CQVProcDlg* proc = dlg_->processDialog();
    ASSERT_EQ(proc->record().processList, (std::array<uint8_t, 10>{2, 3, 5, 6}));
    vcx::CQVFactoryBaseDlg* factory = diagPage()->factoryView();
    vcx::CScanNoiseDlg* noise = diagPage()->noiseScan();
    vcx::CVCXScanDlg* scan = proc->scanView();
    // A product's reports are named by the firmware it ran at its start: the
    // first product by the old version, the others by the new one.
    const QString oldName = "QV" + vcx::GetProductNameString(vcx::controller().records.fwInformation);
    // Product number -> the moment its controller is pulled out, and the item that fails for it.
    const std::map<int, std::pair<std::function<bool()>, int>> faults = {
        {4, {[&] { return scan->runState() == 1 && scan->frame() >= 3 && scan->requestInFlight(); }, 0}},
        {9, {[&] { return factory->processRun() && factory->timers().isActive(vcx::CQVFactoryBaseDlg::kTimerReady); }, 1}},
        {14, {[&] { return noise->running() && noise->patternIndex() == 2; }, 3}},
    };
    for (int product = 1; product <= 20 && !HasFatalFailure(); ++product) {
        SCOPED_TRACE("product " + std::to_string(product));
        pressStart();
        EXPECT_EQ(vcx::GetDlgItemText(proc, vcx::CQVProcDlg::kIdResultText), " Result :");
        const auto f = faults.find(product);
        runProduct(f == faults.end() ? std::function<bool()>{} : f->second.first);
        const int failedRow = f == faults.end() ? -1 : f->second.second;
        EXPECT_EQ(proc->lastResult(), failedRow < 0 ? 0 : int(vcx::kProcessControllerRemoved));
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(listCell(row), failedRow < 0 || row < failedRow ? "PASS" : row == failedRow ? "FAIL" : "")
                << "row " << row;
        EXPECT_FALSE(proc->banner() && proc->banner()->isVisible());
        EXPECT_EQ(vcx::GetDlgItemText(proc, vcx::CQVProcDlg::kIdResultText),
                  failedRow < 0 ? " Process Result : Pass" : " Process Result : Fail");
        EXPECT_EQ(proc->counters().test, uint32_t(product));
    }
    EXPECT_EQ(proc->counters().pass, 17u);
    EXPECT_EQ(proc->counters().fail, 3u);

    // Every product's detail report names every item, and holds the report of
    // each item that ran; the summary has one row per product and its counters.
    const QDir workOrder(dir_.filePath("results/ACME_WO20"));
    const QString newName = "QV" + vcx::GetProductNameString(vcx::controller().records.fwInformation);
    EXPECT_NE(newName, oldName);
    const char* names[] = {"Open / Short Test", "Build System Reference", "Firmware Update", "Noise Level"};
    // The first product's update programs the new firmware; the others find it running.
    const char* blocks[] = {"[ Open Short Test Result ]", "[ Build System Reference Result ]",
                            "\r[ 3 Firmware Update Log ]\r", "[ Noise Level Result ]"};
    const char* updated[] = {"\r Result : Programing finish.\r", "\r Result : Update Parameters complete.\r"};
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE("detail report " + std::to_string(n));
        const QString name = (n == 1 ? oldName : newName) + QString::asprintf("_%03d_ProcessListReport.csv", n);
        const QByteArray detail = bytesOf(workOrder.filePath(name));
        const auto f = faults.find(n);
        const int failedRow = f == faults.end() ? -1 : f->second.second;
        QByteArray lines = "\r\nSerial Number," + QByteArray::number(n) + "\r\n";
        for (int row = 0; row < 4; ++row) {
            lines += "\r\n" + QByteArray(names[row]);
            if (failedRow < 0 || row < failedRow) lines += ",PASS";
            if (row == failedRow) lines += ",FAIL";
        }
        lines += "\r\n";
        if (failedRow >= 0) lines += "Fail Reason,Controller removed\r\n";
        EXPECT_TRUE(detail.contains(lines)) << detail.toStdString();
        for (int row = 0; row < 4 && (failedRow < 0 || row < failedRow); ++row)
            EXPECT_TRUE(detail.contains(blocks[row])) << blocks[row];
        EXPECT_EQ(detail.contains(updated[0]), n == 1);
        EXPECT_EQ(detail.contains(updated[1]), failedRow < 0 || failedRow > 2);
    }
    const QByteArray summary = bytesOf(workOrder.filePath("ACME_WO20_ProcessListReport.csv"));
    EXPECT_TRUE(summary.contains("Test Count=20\r\n") && summary.contains("Pass Count=17\r\n") &&
                summary.contains("Fail Count=3\r\n"))
        << summary.toStdString();
    const QList<QByteArray> rows = summary.split('\n');
    std::vector<std::string> results;
    for (const QByteArray& row : rows)
        if (row.contains(",Pass,") || row.contains(",Fail,")) {
            const QList<QByteArray> cells = row.split(',');
            results.push_back((cells.value(0) + " " + cells.value(5) + " " + cells.value(6)).toStdString());
        }
    std::vector<std::string> expected;
    for (int n = 1; n <= 20; ++n) {
        const auto f = faults.find(n);
        expected.push_back(std::to_string(n) + (f == faults.end() ? " Pass " : " Fail " + std::string(names[f->second.second])));
    }
    EXPECT_EQ(results, expected);
}

// The controller pulled out at each step of a production scan: while the view
// waits for the panel, with each frame's read in flight, with the checks due
// and with the end due. Each time the product fails for the removal, the scan
// view's worker is idle before the frame arrays go (the address sanitizer
// build sees any read of freed arrays), and the next product passes.
TEST_F(VcxDiagWorkOrder, UnplugAtEachStepOfAProductionScan) {
    startLine("2");
    vcx::CQVProcDlg* proc = dlg_->processDialog();
    vcx::CVCXScanDlg* scan = proc->scanView();
    using Moment = std::function<bool()>;
    std::vector<std::pair<std::string, Moment>> moments = {
        {"panel poll", [&] { return scan->runState() == 1 && scan->timers().isActive(vcx::CVCXScanDlg::kTimerPoll); }},
        {"checks due", [&] { return scan->timers().isActive(vcx::CVCXScanDlg::kTimerChecks); }},
        {"end due", [&] { return scan->timers().isActive(vcx::CVCXScanDlg::kTimerProcessDone); }},
    };
    for (int frame = 0; frame < 16; ++frame)
        moments.push_back({"read of frame " + std::to_string(frame), [&, frame] {
                               return scan->runState() == 1 && scan->frame() == frame && scan->requestInFlight();
                           }});
    int cut = 0;
    for (const auto& [name, moment] : moments) {
        SCOPED_TRACE(name);
        const uint32_t tested = proc->counters().test;
        bool reached = false;
        pressStart();
        runProduct([&] { return !reached && (reached = moment()); }, false);
        if (HasFatalFailure()) return;
        if (!reached) {
            // A frame number the scan skips, or past its last frame: a whole product, which passes.
            EXPECT_EQ(proc->lastResult(), 0);
            continue;
        }
        ++cut;
        EXPECT_EQ(proc->lastResult(), int(vcx::kProcessControllerRemoved));
        EXPECT_EQ(listCell(0), "FAIL");
        EXPECT_EQ(proc->counters().test, tested + 1);
        EXPECT_FALSE(scan->requestInFlight());
        EXPECT_FALSE(scan->isVisible());
        EXPECT_FALSE(proc->banner() && proc->banner()->isVisible());
        // The next product passes.
        pressStart();
        runProduct();
        EXPECT_EQ(proc->lastResult(), 0);
    }
    EXPECT_GT(cut, 10);
}

}  // namespace
