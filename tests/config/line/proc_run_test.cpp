// The production-line page on the simulated diag panel: a run's numbering and
// folders, the items it asks the main window for, its detail report and its
// summary row, and the runs that end before any item.
#include "line/proc_dlg.h"
#include "line_support.h"

#include "diag_support.h"
#include "core/app_settings.h"
#include "core/device_text.h"
#include "core/process_items.h"
#include "diag/diag_state.h"
#include "diag/log_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "line/proc_cfg_dlg.h"
#include "params/firmware_file.h"
#include "firmware_writer_support.h"
#include "text/ini_file.h"
#include "text/text_file.h"
#include "ui/control_ids.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/modal_dialog.h"
#include "ui/popup_menu.h"
#include "ui/window_message.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using linetest::bytesOf;

// One window message as the main window received it, compared field by field.
struct Message {
    quint32 message;
    quint64 wParam;
    qint64 lParam;
    bool operator==(const Message&) const = default;
};

// The main window's side: what the page asks of it.
class MainWindow : public QObject {
public:
    // Step requests, page state messages and toolbar actions, each kind kept in arrival order.
    std::vector<Message> steps, states, toolbar;

protected:
    // Every window message is consumed here and recorded only when it is one of the three kinds;
    // other events go on to QObject.
    bool event(QEvent* e) override {
        if (auto* m = qvui::WindowMessage::from(e)) {
            if (m->message() == qvui::WM_PROCESS_STEP) steps.push_back({m->message(), m->wParam(), m->lParam()});
            if (m->message() == qvui::WM_PAGE_STATE) states.push_back({m->message(), m->wParam(), m->lParam()});
            if (m->message() == qvui::WM_TOOLBAR_ACTION) toolbar.push_back({m->message(), m->wParam(), m->lParam()});
            return true;
        }
        return QObject::event(e);
    }
};

// Fixture on the simulated diag panel: an opened and read device, a temporary program folder with
// results under it, message boxes answered Ok and recorded, and a fixed clock.
class ProcRun : public diagtest::DiagBench {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        savedSettings_ = vcx::appSettings();
        savedState_ = vcx::programState();
        // The program folder ends with a slash; the startup tests find ProcessConfig.ini,
        // VCXMSet.ini and a bare file argument's configuration inside it.
        vcx::programState().programFolder = dir_.path() + u'/';
        vcx::programState().toolPaths[vcx::kProcResFolder] = dir_.filePath("results");
        vcx::ProcessReportFolderRoot().clear();
        // An empty file argument leaves the page on its default configuration unless a test sets
        // one.
        vcx::startupState().fileArg.clear();
        boxes_ = std::make_unique<qvui::MessageBoxResponder>([this](const qvui::MessageBoxRequest& r) {
            shownBoxes_.push_back(r.text);
            shownCaptions_.push_back(r.caption);
            return qvui::MessageAnswer::Ok;
        });
        // The "diag" profile is opened and the device read before any page is made.
        ASSERT_TRUE(open("diag"));
        readDevice();
    }
    void TearDown() override {
        page_.reset();
        vcx::appSettings() = savedSettings_;
        vcx::programState() = savedState_;
        vcx::ProcessReportFolderRoot().clear();
        // The page sets this shared folder at each start; clearing it keeps one test's prefix out
        // of the next.
        vcx::scanShared().processReportFolder.clear();
        diagtest::DiagBench::TearDown();
    }

    // The page made as the main window makes it: before the device search.
    void makePage(const vcx::ProcessListConfig& r) {
        // The handle is invalid only while the page is built and initialised, then restored, so
        // takeConfiguration and later starts see the open controller.
        const HANDLE h = c.dev.device;
        c.dev.device = INVALID_HANDLE_VALUE;
        page_ = std::make_unique<vcx::CQVProcDlg>(c, fw_, state_, nullptr);
        page_->setMainWindow(&main_);
        page_->initDialog();
        c.dev.device = h;
        // Afterwards the work-order folder and its summary file exist, before any start, as the
        // first test checks.
        page_->takeConfiguration(r);
    }
    // Builds a configuration for work order WO7 with package pkg.pfp; flag 0 numbers products by
    // serial, flag 1 by batch through the Log Dialog.
    static vcx::ProcessListConfig config(std::array<uint8_t, 10> list, uint8_t flag = 0, QString company = "ACME") {
        vcx::ProcessListConfig r;
        r.workOrderNumber = "WO7";
        r.company = company;
        r.pfpFileName = "pkg.pfp";
        r.processList = list;
        r.processListFlag = flag;
        return r;
    }
    // Delivers posted events, where the page's messages to the main window and to itself wait.
    void pump() { QCoreApplication::sendPostedEvents(); }
    // A package for this controller: its own parameter lists under the CRC the
    // writer computes; the program checks that CRC with the library's routine.
    fwtest::Package devicePackage() {
        // Only these two library routines are bound; the device's parameter lists are then read
        // into the package.
        vcxtest::BindSlots(c.api, {"CalculateParameterCRCEx", "GetAPBTParaList"});
        ParameterList lists{};
        EXPECT_EQ(c.api.GetAPBTParaList(c.dev.device, &lists), 1);
        fwtest::Package p;
        // A null list leaves that part of the package empty.
        if (lists.touchList) p.para.touch.assign(lists.touchList, lists.touchList + lists.touchLength);
        if (lists.bootList) p.para.boot.assign(lists.bootList, lists.bootList + lists.bootLength);
        return p;
    }
    void writePackage(const QString& path, const fwtest::Package& p) {
        const fwtest::Bytes bytes = fwtest::package(p);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    // Plays the main window's reply to a step: the result as wParam and the item number as lParam,
    // then delivers whatever the page posts in turn; 1 is a pass, 2 a fail.
    void answer(int result, int item) {
        qvui::sendMessage(page_.get(), qvui::WM_PROCESS_STEP, quint64(result), item);
        pump();
    }
    // The work-order folder is named company_workorder under results, and the summary carries the
    // same name.
    QString workOrderFolder() const { return dir_.filePath("results/ACME_WO7"); }
    QString summary() const { return workOrderFolder() + "/ACME_WO7_ProcessListReport.csv"; }
    std::string product() const { return vcx::GetProductNameString(c.records.fwInformation).toStdString(); }
    // A cell the page never filled has no item, so it reads as an empty string.
    QString listCell(int row, int column) const {
        auto* t = qvui::findControl<QTableWidget>(page_.get(), vcx::CQVProcDlg::kIdList);
        return t->item(row, column) ? t->item(row, column)->text() : QString();
    }
    // Builds expected step requests from wParam and item number pairs.
    std::vector<Message> steps(std::initializer_list<std::pair<int, int>> s) {
        std::vector<Message> out;
        for (auto [w, l] : s) out.push_back({qvui::WM_PROCESS_STEP, quint64(w), l});
        return out;
    }

    QTemporaryDir dir_;
    vcx::LoadedFirmware fw_;
    vcx::DiagState state_;
    MainWindow main_;
    std::unique_ptr<vcx::CQVProcDlg> page_;
    std::unique_ptr<qvui::MessageBoxResponder> boxes_;
    std::vector<QString> shownBoxes_, shownCaptions_;
    vcx::AppSettings savedSettings_;
    vcx::ProgramState savedState_;
    // A fixed clock puts the known time 12:34:56 into summary rows.
    qvtext::ScopedClock clock_{qvtext::LocalTime{2025, 2, 1, 12, 34, 56, 0}};
};

TEST_F(ProcRun, SerialNumbersStartAtOneInANewWorkOrderFolder) {
    makePage(config({1}));
    ASSERT_TRUE(QFileInfo::exists(summary()));
    page_->StartProcess();
    pump();
    const std::string folder = QFile::encodeName(workOrderFolder()).toStdString();
    // The prefix is the work-order folder, "QV", the product name and a three-digit serial, so the
    // first product gets _001_.
    EXPECT_EQ(page_->prefix(), folder + "/QV" + product() + "_001_");
    EXPECT_EQ(vcx::scanShared().processReportFolder, page_->prefix());
    // The one item is asked for with wParam 0 and the item number; one page state message marks
    // the run as started.
    EXPECT_EQ(main_.steps, steps({{0, 1}}));
    EXPECT_EQ(main_.states, (std::vector<Message>{{qvui::WM_PAGE_STATE, 1, 108}}));
    // Passing the only item ends the run: result 0, the serial written back as 1, and the page
    // state message sent again with 0.
    answer(1, 1);
    EXPECT_EQ(page_->lastResult(), 0);
    EXPECT_EQ(qvui::IniFile::readInt(workOrderFolder() + "/Serial Number.ini", "Serial Number", "Serial Number", -1), 1);
    EXPECT_EQ(listCell(0, 1), "PASS");
    EXPECT_EQ(main_.states.back(), (Message{qvui::WM_PAGE_STATE, 0, 108}));

    // A page that starts again (the program's next start) reads the number on.
    makePage(config({1}));
    page_->StartProcess();
    // A new page reads the serial file and takes the next number, 2.
    EXPECT_EQ(page_->prefix(), folder + "/QV" + product() + "_002_");
}

TEST_F(ProcRun, AFailedItemEndsTheRunAndItsFilesJoinTheDetailReport) {
    makePage(config({1, 3, 4, 6}));
    page_->StartProcess();
    pump();
    // The prefix is kept in the file system's encoding; decoding it gives the path item reports
    // are written under.
    const QString prefix = QFile::decodeName(QByteArray::fromStdString(page_->prefix()));
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(prefix + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Each item's report is written before its answer, as the item's runner would.
    write("VerifyFirmwareInformationReport.csv", "\r[ Verify Firmware Information Result ]\r");
    answer(1, 1);
    write("BuildSystemReferenceReport.csv", "\r[ Build System Reference Result ]\r\nWarning\n");
    // A fail for item 3 ends the run: item 4 and item 6 are never asked for, and their rows stay
    // blank.
    answer(2, 3);
    EXPECT_EQ(main_.steps, steps({{0, 1}, {0, 3}}));
    EXPECT_EQ(page_->lastResult(), 2);
    EXPECT_EQ(listCell(1, 1), "FAIL");
    EXPECT_EQ(listCell(2, 1), "");

    const QByteArray detail = bytesOf(prefix + "ProcessListReport.csv");
    // The detail report ends with the work order, the serial, a verdict for each item reached and
    // a bare name for the others, then the item reports in run order; joined report files are
    // deleted.
    const QByteArray tail =
        "\r\nWork Order Number,WO7\r\nCompany,ACME\r\n\r\nSerial Number,1\r\n"
        "\r\nVerify Firmware Information,PASS\r\nBuild System Reference,FAIL\r\nDrawing Test\r\nNoise Level\r\n"
        "\r[ Verify Firmware Information Result ]\r"
        "\r[ Build System Reference Result ]\r\nWarning\n";
    EXPECT_TRUE(detail.endsWith(tail)) << detail.toStdString();
    EXPECT_GT(detail.size(), tail.size());  // the device block stands before
    EXPECT_FALSE(QFile::exists(prefix + "VerifyFirmwareInformationReport.csv"));
    EXPECT_FALSE(QFile::exists(prefix + "BuildSystemReferenceReport.csv"));

    // The expected summary row: serial, the master version widened to 50 characters, the parameter
    // CRC, the fixed time, the verdict and the failing item's name, written with CRLF line ends.
    vcx::SummaryRow row{"1,", vcx::wideField(c.records.fwVersion.master, 50).toStdString(), c.dev.parameterCrc,
                        "12:34:56", "Fail", "Build System Reference"};
    EXPECT_TRUE(bytesOf(summary()).endsWith(QByteArray::fromStdString(vcx::SummaryRowText(row)).replace("\n", "\r\n")));
    EXPECT_EQ(page_->counters().test, 1u);
    EXPECT_EQ(page_->counters().fail, 1u);
    // The fail count is also stored in the summary as an INI key.
    EXPECT_EQ(qvui::IniFile::readInt(summary(), "Fail Count", "Fail Count", -1), 1);
}

TEST_F(ProcRun, AnEmptyListPassesAtOnceAndAnExistingSummaryKeepsItsCounters) {
    // A summary already there with its header and counters of 7 tests, 5 passes and 2 fails.
    QDir().mkpath(workOrderFolder());
    {
        qvtext::TextWriter w(QFile::encodeName(summary()).constData(), qvtext::TextWriter::Mode::Create);
        w.write(vcx::SummaryHeaderText("01/01/2025", "WO7", "ACME"));
    }
    ASSERT_TRUE(vcx::WriteSummaryCounters(QFile::encodeName(summary()).toStdString(), {7, 5, 2}));
    // The page takes its counters from the summary it finds.
    makePage(config({}));
    EXPECT_EQ(page_->counters().test, 7u);
    EXPECT_EQ(page_->counters().fail, 2u);
    page_->StartProcess();
    pump();
    // With no items nothing is asked of the main window and the run passes at once: tests 7+1,
    // passes 5+1, fails still 2.
    EXPECT_TRUE(main_.steps.empty());
    EXPECT_EQ(page_->lastResult(), 0);
    EXPECT_EQ(page_->counters().test, 8u);
    EXPECT_EQ(page_->counters().pass, 6u);
    const QByteArray s = bytesOf(summary());
    EXPECT_TRUE(s.contains("Test Count=8\r\n") && s.contains("Pass Count=6\r\n") && s.contains("Fail Count=2\r\n"));
    // A passing row has an empty item name.
    const vcx::SummaryRow row{"1,", vcx::wideField(c.records.fwVersion.master, 50).toStdString(), c.dev.parameterCrc,
                              "12:34:56", "Pass", ""};
    EXPECT_TRUE(s.endsWith(QByteArray::fromStdString(vcx::SummaryRowText(row)).replace("\n", "\r\n"))) << s.toStdString();
}

TEST_F(ProcRun, RunsThatEndBeforeAnyItemWriteNoRow) {
    makePage(config({1}));
    const QByteArray before = bytesOf(summary());
    const HANDLE h = c.dev.device;
    // Without a device the start ends with kNoDevice, and the serial file still holds 0, so no
    // number was used.
    c.dev.device = INVALID_HANDLE_VALUE;
    page_->StartProcess();
    c.dev.device = h;
    EXPECT_EQ(page_->lastResult(), vcx::CQVProcDlg::kNoDevice);
    EXPECT_EQ(qvui::IniFile::readInt(workOrderFolder() + "/Serial Number.ini", "Serial Number", "Serial Number", -1), 0);

    // Batch numbering: the Log Dialog cancelled, then given a number that would leave the folder.
    makePage(config({1}, 1));
    // The first dialog is rejected; the second is accepted with "../x", a number that would leave
    // the folder; both starts end as numbering cancelled.
    std::vector<QString> batches = {QString(), "../x"};
    size_t call = 0;
    qvui::DialogResponder dialogs([&](QDialog& d) {
        qvui::findControl<QLineEdit>(&d, vcx::CLogDlg::kIdBatch1)->setText(batches[call]);
        return call++ == 0 ? qvui::DialogChoice::Reject : qvui::DialogChoice::Accept;
    });
    for (size_t i = 0; i < batches.size(); ++i) {
        page_->StartProcess();
        EXPECT_EQ(page_->lastResult(), vcx::CQVProcDlg::kNumberingCancelled);
    }
    // The dialog was shown once per start.
    EXPECT_EQ(call, 2u);
    EXPECT_TRUE(main_.steps.empty());
    EXPECT_EQ(bytesOf(summary()), before);
    EXPECT_EQ(page_->counters().test, 0u);
    // The only file matching the pattern is the summary itself, so neither start began a product's
    // detail report.
    EXPECT_TRUE(QDir(workOrderFolder()).entryList({"*ProcessListReport.csv"}).size() == 1);
}

TEST_F(ProcRun, AWorkOrderThatWouldLeaveTheReportFolderIsRefused) {
    // A company of "../x" would put the folder x_WO7 outside results; the start shows one box and
    // sends nothing.
    makePage(config({1}, 0, "../x"));
    page_->StartProcess();
    pump();
    ASSERT_EQ(shownBoxes_.size(), 1u);
    EXPECT_TRUE(main_.steps.empty());
    EXPECT_TRUE(main_.states.empty());
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("x_WO7")));
    EXPECT_FALSE(page_->busy());
}

// An item listed more than once runs at each of its places, in list order,
// and the run ends; the item's one report file goes in at its first place.
TEST_F(ProcRun, AnItemListedTwiceRunsAtEachPlaceAndTheRunEnds) {
    makePage(config({1, 3, 1, 6}));
    page_->StartProcess();
    pump();
    const std::string prefix = page_->prefix();
    // Each place of item 1 appends its own block to the same report file, because the file name
    // depends only on the item.
    const std::pair<int, QByteArray> items[] = {{1, "[first 1]"}, {3, "[3]"}, {1, "[second 1]"}, {6, "[6]"}};
    for (const auto& [item, block] : items) {
        QFile f(QFile::decodeName(QByteArray::fromStdString(prefix + vcx::ProcessItemReportName(item))));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(block);
        f.close();
        answer(1, item);
    }
    // Item 1 is asked for at both of its places, in list order.
    EXPECT_EQ(main_.steps, steps({{0, 1}, {0, 3}, {0, 1}, {0, 6}}));
    EXPECT_FALSE(page_->busy());
    EXPECT_EQ(page_->lastResult(), 0);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(listCell(row, 1), "PASS") << row;
    const QByteArray detail = bytesOf(QFile::decodeName(QByteArray::fromStdString(prefix + "ProcessListReport.csv")));
    // Verdicts follow the list order, but item 1's report, holding both its blocks, joins once at
    // its first place, ahead of item 3's.
    EXPECT_TRUE(detail.endsWith("\r\nVerify Firmware Information,PASS\r\nBuild System Reference,PASS\r\n"
                                "Verify Firmware Information,PASS\r\nNoise Level,PASS\r\n"
                                "[first 1][second 1][3][6]"))
        << detail.toStdString();
    // Four passed places count as one passed product.
    EXPECT_EQ(page_->counters().pass, 1u);
}

// A product whose item was cut short by the controller's removal fails for
// that reason and is counted; the page is ready for the next product at once
// (not busy, Start enabled, no banner), and the next start takes the old
// result away while it runs. A second answer of the cut item belongs to no step.
TEST_F(ProcRun, AProductCutShortFailsWithItsReasonAndTheNextStartsClean) {
    makePage(config({2, 6}));
    page_->show();
    page_->StartProcess();
    pump();
    ASSERT_TRUE(vcx::processPage().showScanForOpenShort);
    // Showing the scan view for the open/short item raises the banner.
    vcx::processPage().showScanForOpenShort();
    ASSERT_TRUE(page_->banner()->isVisible());
    // A removal result ends the product at once and returns the page to its idle state.
    answer(vcx::kProcessControllerRemoved, 2);
    EXPECT_FALSE(page_->busy());
    EXPECT_TRUE(page_->startEnabled());
    EXPECT_FALSE(page_->banner()->isVisible());
    EXPECT_FALSE(page_->scanView()->isVisible());
    EXPECT_EQ(page_->lastResult(), vcx::kProcessControllerRemoved);
    EXPECT_EQ(vcx::GetDlgItemText(page_.get(), vcx::CQVProcDlg::kIdResultText), " Process Result : Fail");
    EXPECT_EQ(page_->counters().test, 1u);
    EXPECT_EQ(page_->counters().fail, 1u);
    const QByteArray detail =
        bytesOf(QFile::decodeName(QByteArray::fromStdString(page_->prefix() + "ProcessListReport.csv")));
    // The detail report gives the reason; item 6 never ran, so it has only its name.
    EXPECT_TRUE(detail.endsWith("\r\nOpen / Short Test,FAIL\r\nNoise Level\r\nFail Reason,Controller removed\r\n"))
        << detail.toStdString();
    const vcx::SummaryRow row{"1,", vcx::wideField(c.records.fwVersion.master, 50).toStdString(), c.dev.parameterCrc,
                              "12:34:56", "Fail", "Open / Short Test"};
    EXPECT_TRUE(bytesOf(summary()).endsWith(QByteArray::fromStdString(vcx::SummaryRowText(row)).replace("\n", "\r\n")));

    answer(vcx::kProcessFail, 2);  // late: no product runs
    // The late answer counts no further test.
    EXPECT_EQ(page_->counters().test, 1u);

    main_.steps.clear();
    page_->StartProcess();
    pump();
    EXPECT_TRUE(page_->busy());
    EXPECT_EQ(main_.steps, steps({{0, 2}}));
    // A new start clears the last result while the product runs: the result text goes back to its
    // label, the picture hides and the row's verdict empties.
    EXPECT_EQ(vcx::GetDlgItemText(page_.get(), vcx::CQVProcDlg::kIdResultText), " Result :");
    EXPECT_FALSE(qvui::findControl(page_.get(), vcx::CQVProcDlg::kIdResultPicture)->isVisible());
    EXPECT_EQ(listCell(0, 1), "");
    answer(1, 2);
    answer(1, 6);
    EXPECT_EQ(page_->lastResult(), 0);
    EXPECT_EQ(page_->counters().test, 2u);
    // The counters go on from the cut product: two tests, one pass.
    EXPECT_EQ(page_->counters().pass, 1u);
}

// A controller pulled during an item's command: the item fails on its own
// (a frame not read) before the main window's removal reaches the pages, and
// resuming the scan fails too. The removal the main window heard is the
// product's reason, in the detail report and in the summary's note. A
// removal heard between products changes nothing of the next one.
TEST_F(ProcRun, AnItemThatFailsAsItsControllerIsPulledFailsForTheRemoval) {
    makePage(config({2, 6}));
    page_->StartProcess();
    pump();
    // The removal is noted while the product runs, before item 2's fail answer arrives.
    page_->NoteControllerRemoval();
    // Refusing the leave-diagnostic command makes the resume of scanning fail too.
    ctl().refuse(qvsim::PacketPrefix::exact({0xF9, 0xFF, 0x90, 0x00, 0x00}));
    // The item's plain fail result is reported with the noted removal as the product's reason, not
    // the refused resume.
    answer(vcx::kProcessFail, 2);
    EXPECT_FALSE(page_->busy());
    EXPECT_EQ(page_->counters().fail, 1u);
    const QByteArray detail =
        bytesOf(QFile::decodeName(QByteArray::fromStdString(page_->prefix() + "ProcessListReport.csv")));
    EXPECT_TRUE(detail.endsWith("\r\nOpen / Short Test,FAIL\r\nNoise Level\r\nFail Reason,Controller removed\r\n"))
        << detail.toStdString();

    // Clearing the faults lets the next product's resume succeed.
    ctl().clearFaults();
    page_->NoteControllerRemoval();  // not busy: not this product's
    page_->StartProcess();
    pump();
    answer(1, 2);
    answer(1, 6);
    EXPECT_EQ(page_->lastResult(), 0);
    EXPECT_EQ(page_->counters().pass, 1u);
}

// After the items the controller goes back to normal scanning: a refusal of
// that fails a product whose items all passed, and the reports say why.
TEST_F(ProcRun, ScanningThatDoesNotResumeFailsTheProduct) {
    makePage(config({1}));
    page_->StartProcess();
    pump();
    // Only the return to normal scanning is refused; the item itself passes.
    ctl().refuse(qvsim::PacketPrefix::exact({0xF9, 0xFF, 0x90, 0x00, 0x00}));
    answer(1, 1);
    EXPECT_EQ(listCell(0, 1), "PASS");
    // The product fails although every item passed; the reason follows the verdicts in the detail
    // report and fills the item column of the summary row.
    EXPECT_EQ(page_->lastResult(), vcx::kProcessFail);
    EXPECT_EQ(page_->counters().fail, 1u);
    const QByteArray detail =
        bytesOf(QFile::decodeName(QByteArray::fromStdString(page_->prefix() + "ProcessListReport.csv")));
    EXPECT_TRUE(detail.contains("\r\nVerify Firmware Information,PASS\r\nFail Reason,Resume Touch Scanning\r\n"))
        << detail.toStdString();
    const vcx::SummaryRow row{"1,", vcx::wideField(c.records.fwVersion.master, 50).toStdString(), c.dev.parameterCrc,
                              "12:34:56", "Fail", "Resume Touch Scanning"};
    EXPECT_TRUE(bytesOf(summary()).endsWith(QByteArray::fromStdString(vcx::SummaryRowText(row)).replace("\n", "\r\n")))
        << bytesOf(summary()).toStdString();
}

// An update to another version finds the controller again under another
// product name: the product keeps the prefix it started with, so the reports of
// the items before the update, of the update and after it all join its detail
// report.
TEST_F(ProcRun, TheFirmwareUpdateKeepsTheProductsPrefix) {
    makePage(config({1, 5, 6}));
    page_->StartProcess();
    pump();
    const std::string prefix = page_->prefix();
    // What an item's runner writes: its report under the product's prefix.
    auto itemReport = [](int item, const QByteArray& bytes) {
        QFile f(QFile::decodeName(QByteArray::fromStdString(vcx::scanShared().processReportFolder +
                                                             vcx::ProcessItemReportName(item))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    itemReport(1, "\r[ verify ]\r");
    answer(1, 1);
    itemReport(5, "\r[ update ]\r");
    const std::string before = product();
    ++c.records.fwInformation.minorVersion;  // the version the update wrote
    // The raised minor version changes the product name a prefix would be built from.
    ASSERT_NE(product(), before);
    answer(1, 5);
    // The prefix and the shared report folder both keep the value taken at the start.
    EXPECT_EQ(page_->prefix(), prefix);
    EXPECT_EQ(vcx::scanShared().processReportFolder, prefix);
    itemReport(6, "\r[ noise ]\r");
    answer(1, 6);
    EXPECT_EQ(main_.steps, steps({{0, 1}, {0, 5}, {0, 6}}));
    EXPECT_EQ(page_->lastResult(), 0);
    const QByteArray detail = bytesOf(QFile::decodeName(QByteArray::fromStdString(prefix + "ProcessListReport.csv")));
    // The three reports join in run order under the original prefix.
    EXPECT_TRUE(detail.endsWith("\r[ verify ]\r\r[ update ]\r\r[ noise ]\r")) << detail.toStdString();
    for (int item : {1, 5, 6})  // none left behind
        EXPECT_TRUE(QDir(workOrderFolder()).entryList({"*" + QString::fromStdString(vcx::ProcessItemReportName(item))}).isEmpty());
}

// The summary row prints the master's version text as the library gives it,
// trailing blanks included, and its check value covers that same text.
TEST_F(ProcRun, TheSummaryRowKeepsTheVersionTextAsTheLibraryGivesIt) {
    const std::u16string version = u"QV2081A.2.5.0   ";
    // The master field is cleared first, so the text ends with its three blanks followed by nulls.
    std::fill(std::begin(c.records.fwVersion.master), std::end(c.records.fwVersion.master), u'\0');
    std::copy(version.begin(), version.end(), c.records.fwVersion.master);
    makePage(config({}));
    page_->StartProcess();
    pump();
    ASSERT_EQ(page_->lastResult(), 0);
    const vcx::SummaryRow row{"1,", "QV2081A.2.5.0   ", c.dev.parameterCrc, "12:34:56", "Pass", ""};
    const QByteArray text = QByteArray::fromStdString(vcx::SummaryRowText(row)).replace("\n", "\r\n");
    // The row opens with the serial field "1," and a comma, then the version with its blanks, then
    // the CRC field beginning with x.
    EXPECT_TRUE(text.startsWith("1,,QV2081A.2.5.0   ,x"));
    const QByteArray s = bytesOf(summary());
    EXPECT_TRUE(s.endsWith(text)) << s.toStdString();
}

// On a line station the operator's Space starts the next product whichever
// control of the page's window has the focus, and goes no further; another
// window keeps its Space, and a page that is not on show starts nothing.
TEST_F(ProcRun, SpaceStartsTheNextProductWhateverControlHasTheFocus) {
    makePage(config({1}));
    // A child button of the page takes the focus, so Space would normally click it.
    auto* button = new QPushButton("a control of the page", page_.get());
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QLineEdit other;
    other.show();
    page_->show();
    button->setFocus();

    // Space in another window stays there and types a space.
    QTest::keyClick(&other, Qt::Key_Space);
    EXPECT_EQ(other.text(), " ");
    // A hidden page starts nothing, even on Space from its own control.
    page_->hide();
    QTest::keyClick(button, Qt::Key_Space);
    pump();
    EXPECT_TRUE(main_.steps.empty());

    page_->show();
    clicks = 0;
    QTest::keyClick(button, Qt::Key_Space);
    pump();
    // Space starts the product and does not click the focused button.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(main_.steps, steps({{0, 1}}));
    EXPECT_TRUE(page_->busy());
    // While the product runs, Space starts nothing more.
    QTest::keyClick(button, Qt::Key_Space);
    pump();
    EXPECT_EQ(main_.steps.size(), 1u);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ProcRun, LeftoverItemFilesOfTheSamePrefixAreRemovedAtTheStart) {
    makePage(config({1, 6}));
    // The prefix the first product will take, worked out before the start.
    const std::string prefix = QFile::encodeName(workOrderFolder()).toStdString() + "/QV" + product() + "_001_";
    QFile old(QFile::decodeName(QByteArray::fromStdString(prefix + "NoiseLevelReport.csv")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier product's");
    old.close();
    page_->StartProcess();
    EXPECT_EQ(page_->prefix(), prefix);
    // A report left under that prefix is deleted at the start so it cannot join the new detail
    // report.
    EXPECT_FALSE(old.exists());
}

TEST_F(ProcRun, AScanItemShowsTheScanViewUnderTheBannerAndTheFormAfterIt) {
    makePage(config({2}));
    page_->show();
    page_->StartProcess();
    pump();
    ASSERT_TRUE(vcx::processPage().showScanForOpenShort);
    vcx::processPage().showScanForOpenShort();
    QWidget* list = qvui::findControl(page_.get(), vcx::CQVProcDlg::kIdList);
    EXPECT_TRUE(page_->banner()->isVisible());
    EXPECT_TRUE(page_->scanView()->isVisible());
    // The scan view takes run state 1 and becomes the diag state's active scan view, while the
    // item list hides.
    EXPECT_EQ(page_->scanView()->runState(), 1);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(state_.g_pActiveScanDlg, page_->scanView());
    // Hiding the banner leaves the scan view up; only the item's answer brings the list back.
    vcx::processPage().hideBanner();
    EXPECT_FALSE(page_->banner()->isVisible());
    answer(1, 2);
    EXPECT_FALSE(page_->scanView()->isVisible());
    EXPECT_TRUE(list->isVisible());
    EXPECT_NE(state_.g_pActiveScanDlg, page_->scanView());
    EXPECT_EQ(page_->lastResult(), 0);
}

TEST_F(ProcRun, MenuShowsTheWorkOrderAndSilentResultStartsARun) {
    // With the option cleared the work-order field is hidden when the page is made.
    vcx::appSettings().options &= ~uint32_t(vcx::kOptProcShowWN);
    makePage(config({7}));
    page_->show();
    QWidget* workOrder = qvui::findControl(page_.get(), vcx::CQVProcDlg::kIdWorkOrder);
    EXPECT_FALSE(workOrder->isVisible());
    {
        // The popup picks the show-work-order entry: the field appears with WO7, the option is set
        // and the menu entry is ticked.
        qvui::PopupMenuResponder menu([](const qvui::PopupMenuRequest&) { return vcx::CQVProcDlg::kMenuShowWorkOrder; });
        qvui::sendMessage(page_.get(), qvui::WM_TOOLBAR_ACTION, 0, 0);
    }
    EXPECT_TRUE(workOrder->isVisible());
    EXPECT_EQ(vcx::GetDlgItemText(page_.get(), vcx::CQVProcDlg::kIdWorkOrder), "WO7");
    EXPECT_TRUE(vcx::appSettings().options & vcx::kOptProcShowWN);
    EXPECT_TRUE(qvui::findMenuAction(*page_->menu(), vcx::CQVProcDlg::kMenuShowWorkOrder)->isChecked());

    // A silent result message starts a run as Start does, asking for item 7.
    qvui::sendMessage(page_.get(), qvui::WM_SILENT_RESULT, 0, 0);
    pump();
    EXPECT_EQ(main_.steps, steps({{0, 7}}));
    // Item 7 without an average golden sample fails at once, posted to the page itself.
    page_->ShowScanForDiagnostic();
    pump();
    EXPECT_EQ(page_->lastResult(), 2);
    EXPECT_FALSE(page_->scanView()->isVisible());
}

// Menu 590 through the popup menu: a configuration that loads replaces the
// page's; one whose package cannot be loaded is reported and leaves the page as
// it was; one that is not valid is reported and clears the page; a cancelled
// choice changes nothing.
TEST_F(ProcRun, TheMenusLoadReportsEachResultOfTheFile) {
    // The package is built from the device's own parameter lists, so its CRC check passes against
    // this controller.
    writePackage(dir_.filePath("pkg.pfp"), devicePackage());
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    // List "73" loads as items 3 then 7.
    const QByteArray head = "[Process List Config]\nWork Order Number=WO8\nCompany=ACME\nProcess List=73\n";
    const QString good = write("good.ini", head + "PFP file name=pkg.pfp\n");
    const QString noPackage = write("nopkg.ini", head + "PFP file name=gone.pfp\n");
    const QString invalid = write("bad.ini", "[Process List Config]\nProcess List=0\n");

    makePage(config({1}));
    page_->show();
    QString chosen;
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest&) { return chosen; });
    int menus = 0;
    // Each toolbar action 0 pops up a menu and the responder picks Load Config; only popups of the
    // page's own menu are counted.
    qvui::PopupMenuResponder menu([&](const qvui::PopupMenuRequest& r) {
        menus += r.menu == page_->menu();
        return vcx::CQVProcDlg::kMenuLoadConfig;
    });
    auto load = [&](const QString& file) {
        chosen = file;
        qvui::sendMessage(page_.get(), qvui::WM_TOOLBAR_ACTION, 0, 0);
    };
    auto rows = [&] {
        auto* t = qvui::findControl<QTableWidget>(page_.get(), vcx::CQVProcDlg::kIdList);
        std::vector<QString> out;
        for (int r = 0; r < t->rowCount(); ++r) out.push_back(t->item(r, 0)->text());
        return out;
    };
    struct Case {
        QString file;
        QString box;         // empty: none shown
        QString resultText;  // empty: as it was
        std::vector<QString> rows;
        bool startEnabled;
    };
    const QString missing = "PFP file path in Configure file not valid.";
    // The cases run in order on one page, each from what the last left: the missing package keeps
    // the good file's list, the invalid file clears the list and disables Start, and the cancel
    // keeps that cleared page.
    const Case cases[] = {
        {good, "", "", {"Build System Reference", "Diagnostic Test"}, true},
        {noPackage, missing, missing, {"Build System Reference", "Diagnostic Test"}, true},
        // The page is cleared after the message: its result text too.
        {invalid, "Configure file not valid.", " Result :", {}, false},
        {"", "", "", {}, false},  // cancelled
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        shownBoxes_.clear();
        shownCaptions_.clear();
        const QString textBefore = vcx::GetDlgItemText(page_.get(), vcx::CQVProcDlg::kIdResultText);
        load(k.file);
        EXPECT_EQ(shownBoxes_, k.box.isEmpty() ? std::vector<QString>{} : std::vector<QString>{k.box});
        EXPECT_EQ(shownCaptions_, k.box.isEmpty() ? std::vector<QString>{} : std::vector<QString>{"Load Configure Failed"});
        EXPECT_EQ(vcx::GetDlgItemText(page_.get(), vcx::CQVProcDlg::kIdResultText),
                  k.resultText.isEmpty() ? textBefore : k.resultText);
        EXPECT_EQ(rows(), k.rows);
        EXPECT_EQ(page_->startEnabled(), k.startEnabled);
        if (k.file == good) {
            EXPECT_EQ(page_->record().processList, (std::array<uint8_t, 10>{3, 7}));
            EXPECT_EQ(vcx::GetDlgItemText(page_.get(), vcx::CQVProcDlg::kIdWorkOrder), "WO8");
            // The master version text shown comes from the package.
            EXPECT_EQ(vcx::GetDlgItemText(page_.get(), vcx::CQVProcDlg::kIdMasterVersion), "2081A.2.5");
            // A loaded configuration creates its work order's folder and summary.
            EXPECT_TRUE(QFileInfo::exists(dir_.filePath("results/ACME_WO8/ACME_WO8_ProcessListReport.csv")));
        }
    }
    // One popup per load, four loads.
    EXPECT_EQ(menus, 4);
}

// Command button 3, "Load PFP File": a package enables Start and shows its
// versions and CRC; a file that is none disables Start and empties them.
TEST_F(ProcRun, LoadPfpFileEnablesStartOnlyWithAPackage) {
    fwtest::Package two = devicePackage();
    two.magic = "PFPC";
    fwtest::Image slave;
    slave.magic = "PNFF";
    slave.product = 6021;
    slave.letter = 0;
    slave.minor = 1;
    // The second image makes the page show a slave version and its label.
    two.images = {fwtest::Image{}, slave};
    const QString pfp = dir_.filePath("two.pfp");
    writePackage(pfp, two);
    QFile junk(dir_.filePath("junk.pfp"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a package");
    junk.close();

    makePage(config({1}));
    page_->show();
    QString chosen;
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest&) { return chosen; });
    auto text = [&](int id) { return vcx::GetDlgItemText(page_.get(), id); };
    // Start is enabled or disabled by a toolbar message to the main window with lParam 1 or 0.
    const Message enable{qvui::WM_TOOLBAR_ACTION, vcx::CQVProcDlg::kButtonStart, 1};
    const Message disable{qvui::WM_TOOLBAR_ACTION, vcx::CQVProcDlg::kButtonStart, 0};

    chosen = pfp;
    main_.toolbar.clear();
    qvui::sendMessage(page_.get(), qvui::WM_TOOLBAR_ACTION, 0, 3);
    EXPECT_EQ(main_.toolbar, std::vector<Message>{enable});
    EXPECT_TRUE(page_->startEnabled());
    EXPECT_EQ(text(vcx::CQVProcDlg::kIdMasterVersion), "2081A.2.5");
    EXPECT_EQ(text(vcx::CQVProcDlg::kIdSlaveVersion), "6021.2.1");
    EXPECT_EQ(text(vcx::CQVProcDlg::kIdSlaveLabel), "Slave   Firmware Version :");
    // The CRC shows as x followed by four uppercase hexadecimal digits of the loaded package's
    // CRC.
    EXPECT_EQ(text(vcx::CQVProcDlg::kIdParaCrc), QString::asprintf("x%04X", unsigned(fw_.PfpPara.crc)));

    chosen = junk.fileName();
    main_.toolbar.clear();
    qvui::sendMessage(page_.get(), qvui::WM_TOOLBAR_ACTION, 0, 3);
    EXPECT_EQ(main_.toolbar, std::vector<Message>{disable});
    EXPECT_FALSE(page_->startEnabled());
    // A file that is no package empties every listed version and CRC field.
    for (int id : {320, 321, 322, 323, 331, 333}) EXPECT_EQ(text(id), "") << id;
}

}  // namespace

namespace {

// writeConfig writes a configuration with the given list digits; startPage builds a page without
// takeConfiguration, so the page picks its own configuration.
class ProcStartup : public ProcRun {
protected:
    QString writeConfig(const QString& name, const QByteArray& list) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Process List Config]\nWork Order Number=WO7\nCompany=ACME\nPFP file name=pkg.pfp\nProcess List=" +
                list + "\n");
        return path;
    }
    void startPage() {
        const HANDLE h = c.dev.device;
        c.dev.device = INVALID_HANDLE_VALUE;  // the main window makes its pages before the device search
        page_ = std::make_unique<vcx::CQVProcDlg>(c, fw_, state_, nullptr);
        page_->setMainWindow(&main_);
        page_->initDialog();
        c.dev.device = h;
    }
};

TEST_F(ProcStartup, ACommandLineProcessConfigurationIsThePagesAndOtherFilesAreNot) {
    // ProcessConfig.ini in the program folder is the default, with list "2".
    writeConfig("ProcessConfig.ini", "2");
    struct Case {
        QString fileArg;
        QString leftForFieldUpdate;
        std::array<uint8_t, 10> list;
    };
    const QString line = writeConfig("line.ini", "13");
    const QString firmware = dir_.filePath("fw.pfp");
    QFile(firmware).open(QIODevice::WriteOnly);
    // A full path, or a bare name taken as that name plus .ini in the program folder, loads that
    // file and consumes the argument; a package argument stays for the Field Update page and the
    // default loads; an empty argument loads the default.
    const Case cases[] = {
        {line, "", {3, 1}},
        {"line", "", {3, 1}},  // "%s%s.ini" in the program folder
        {firmware, firmware, {2}},  // the default configuration; the file stays the Field Update page's
        {"", "", {2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fileArg.toStdString());
        vcx::startupState().fileArg = k.fileArg;
        startPage();
        EXPECT_EQ(page_->record().processList, k.list);
        EXPECT_EQ(vcx::startupState().fileArg, k.leftForFieldUpdate);
    }
    // No case shows a box.
    EXPECT_TRUE(shownBoxes_.empty());
}

TEST_F(ProcStartup, TheDefaultNameComesFromTheThresholdsFile) {
    writeConfig("ProcessConfig.ini", "2");
    writeConfig("Line 2.ini", "76");
    QFile ini(dir_.filePath("VCXMSet.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Process List Setting]\nDefault Config File Name=Line 2\n");
    ini.close();
    startPage();
    EXPECT_EQ(page_->record().processList, (std::array<uint8_t, 10>{6, 7}));
    QFile::remove(dir_.filePath("Line 2.ini"));
    // With the named file gone the page starts empty, without falling back to ProcessConfig.ini.
    startPage();
    EXPECT_EQ(page_->record().processList, (std::array<uint8_t, 10>{}));
    EXPECT_EQ(page_->record().workOrderNumber, "");
}

}  // namespace
