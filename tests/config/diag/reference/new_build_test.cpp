// The newer system reference build: its step table on the simulated "diag"
// controller (every result code, the operator's question, the restore of
// scanning), the report body it writes, and its pure arithmetic.
#include "diag/device_probes.h"
#include "diag/reference/new_fb_build.h"
#include "diag/reference/new_fb_build_dlg.h"
#include "diag_support.h"
#include "core/strings.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using vcx::CQVNewFBBuildDlg;
namespace newfb = vcx::newfb;
using qvsim::Packet;
using qvsim::PacketPrefix;

// The view's end of a build: every WM_BUILD_PROGRESS (code, 0) it got.
class ResultSink : public QObject {
public:
    // Each pair is (wParam, lParam) of one WM_BUILD_PROGRESS message, in arrival order; a finished
    // build should leave exactly one, and the tests clear the vector between cases because the
    // sink outlives each dialog.
    std::vector<std::pair<quint64, qint64>> results;

protected:
    // Only WM_BUILD_PROGRESS is recorded and reported as handled by returning true; any other
    // event falls through to QObject::event unchanged.
    bool event(QEvent* e) override {
        if (auto* m = qvui::WindowMessage::from(e); m && m->message() == qvui::WM_BUILD_PROGRESS) {
            results.emplace_back(m->wParam(), m->lParam());
            return true;
        }
        return QObject::event(e);
    }
};

// The start and save commands differ only in their last byte, so PacketPrefix::exact can refuse or
// silence one without touching the other.
const Packet kStartBuild{0xE4, 0x01, 0x00, 0x00, 0x01};
const Packet kSave{0xE4, 0x01, 0x00, 0x00, 0x02};
const Packet kStatus{0xE4, 0x00, 0x00, 0x00, 0x00};
const Packet kNoise{0xF5, 0x00, 0x05, 0x00, 0x00};
// Used with setReply on kStatus: the idle reply lets the wait step move on, and the busy one keeps
// it polling.
const Packet kIdleStatus{0xE4, 0x02, 0x01, 0x00, 0x00};  // version 1.02, nothing busy
const Packet kBusyStatus{0xE4, 0x02, 0x01, 0x01, 0x00};  // bit 8: still building

class NewBuild : public diagtest::DiagBench {
protected:
    vcx::DiagState s;
    std::unique_ptr<vcx::DiagnosticProbes> probes;
    std::unique_ptr<CQVNewFBBuildDlg> dlg;
    ResultSink sink;
    // Must equal dlg->threshold() after Prepare; the "noise level equal to T" case uses it to show
    // that a level equal to the threshold already counts as interference.
    static constexpr int kThreshold = 20;

    // The dialog frees its frame buffers through the device: before it closes.
    void TearDown() override {
        // The dialog goes first because it was built on a reference to *probes and frees its
        // buffers through the device; the loops also call TearDown between cases, and resetting an
        // empty unique_ptr again at the test's end does nothing.
        dlg.reset();
        probes.reset();
        diagtest::DiagBench::TearDown();
    }

    // The "diag" controller read out as the program reads it, with its
    // anti-noise group (T = 20; noise levels 6 and 7 of its two modes).
    bool ready(const std::function<void(qvsim::ControllerProfile&)>& edit = {}) {
        // Returns false if the controller cannot be opened, so callers wrap ready() in
        // ASSERT_TRUE.
        if (!open("diag")) return false;
        // The profile is edited before readDevice so the read-out sees the changed controller.
        if (edit) ctl().editProfile(edit);
        c.api.SendDelayCmd = &::SendDelayCmd;  // the base save
        readDevice();
        vcx::LoadPanelLayout(c, s);
        const ParameterFunctionTable& t = c.records.paraFuncTable;
        // The anti-noise group read here fills c.records.antiNoise, which the threshold check
        // after Prepare depends on.
        EXPECT_TRUE(t.GetParameterAntiNoise &&
                    t.GetParameterAntiNoise(c.dev.device, c.records.generalInfo.groupMask, &c.records.antiNoise));
        vcx::addProgramStrings();
        probes = std::make_unique<vcx::DiagnosticProbes>(c);
        dlg = std::make_unique<CQVNewFBBuildDlg>(c, s, *probes);
        // The view is set before Prepare so every progress message goes to the sink.
        dlg->setView(&sink);
        dlg->Prepare();
        EXPECT_EQ(dlg->threshold(), kThreshold);
        return true;
    }

    // Returns the first active id in the range kStart..kDone, or 0 when none runs, which run()
    // takes as the build being over or paused.
    int activeTimer() const {
        for (int id = newfb::kStart; id <= newfb::kDone; ++id)
            if (dlg->timers().isActive(id)) return id;
        return 0;
    }
    // Ticks the running timer until none runs (the build ended or waits for
    // the operator); `each` runs before every tick.
    void run(const std::function<void(int)>& each = {}) {
        // The id is read again on each tick because a step switches timers; 200 ticks bounds a
        // build that never stops.
        for (int tick = 0; tick < 200; ++tick) {
            const int id = activeTimer();
            if (!id) return;
            if (each) each(id);
            // ASSERT_TRUE in a void helper returns only from run(), and the caller's checks still
            // run afterwards.
            ASSERT_TRUE(qvui::fireTimer(dlg.get(), id));
        }
        FAIL() << "the build did not end";
    }
    void start() {
        dlg->Start();
        EXPECT_EQ(dlg->timers().interval(newfb::kStart), newfb::kFirstTimerMs);
    }
    // 999 is no build code, so a build that never reported fails every comparison with an expected
    // code.
    quint64 result() const { return sink.results.empty() ? 999 : sink.results.back().first; }

    std::string report(std::string_view resultText) {
        QTemporaryDir dir;
        const std::string path = dir.filePath("report.csv").toStdString();
        {
            qvtext::TextWriter w(path.c_str(), qvtext::TextWriter::Mode::Create);
            // Writing the body can also send device commands, which
            // TheFlushSectionRestoresScanningAfterIt captures from the trace.
            dlg->WriteReportBody(w, resultText);
        }
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
};

// ---- the step table -------------------------------------------------------------------------

struct CodeCase {
    const char* name;
    std::function<void(qvsim::Controller&, vcx::DiagState&)> setUp;
    int code;
    bool question;  // codes the operator may build anyway: the build waits; "No" ends it
};

// Worked limits: buildPolls = 19 still ends with 0, while 20 busy polls end with 5, so the
// twentieth busy answer is the first one that fails.
TEST_F(NewBuild, EachFailureEndsWithItsCode) {
    const qvsim::SensorFault nearFault{qvsim::SensorFault::Kind::Node, qvsim::SensorScope::Baseline, 5, 5, 200};
    const qvsim::SensorFault flatFault{qvsim::SensorFault::Kind::Bump, qvsim::SensorScope::Mode1, 5, 5, 500};
    const CodeCase cases[] = {
        {"no frequency modes", [](qvsim::Controller&, vcx::DiagState& state) { state.g_nFreqModeCount = 0; }, 1, false},
        {"noise levels unanswered", [](qvsim::Controller& sim, vcx::DiagState&) { sim.silence(PacketPrefix::exact(kNoise)); }, 1, false},
        {"build start refused", [](qvsim::Controller& sim, vcx::DiagState&) { sim.refuse(PacketPrefix::exact(kStartBuild)); }, 2, false},
        {"busy for 20 polls", [](qvsim::Controller& sim, vcx::DiagState&) { sim.editProfile([](auto& p) { p.buildPolls = 20; }); }, 5, false},
        {"ready at poll 19", [](qvsim::Controller& sim, vcx::DiagState&) { sim.editProfile([](auto& p) { p.buildPolls = 19; }); }, 0, false},
        {"noise level equal to T",
         [](qvsim::Controller& sim, vcx::DiagState&) { sim.editProfile([](auto& p) { p.noiseLevels = {5, kThreshold, 0, 0}; }); }, 6, true},
        {"base line unread", [](qvsim::Controller& sim, vcx::DiagState&) { sim.refuse(PacketPrefix::code(0xF9)); }, 7, false},
        {"near raw fails", [&](qvsim::Controller& sim, vcx::DiagState&) { sim.editProfile([&](auto& p) { p.sensor->faults = {nearFault}; }); },
         8, true},
        {"mode 1 frame refused",
         [](qvsim::Controller& sim, vcx::DiagState&) { sim.refuse(PacketPrefix::exact({0xF9, 0xFF, 0x92, 0x00, 0x81})); }, 9, false},
        {"base flat fails", [&](qvsim::Controller& sim, vcx::DiagState&) { sim.editProfile([&](auto& p) { p.sensor->faults = {flatFault}; }); },
         10, true},
        {"save refused", [](qvsim::Controller& sim, vcx::DiagState&) { sim.refuse(PacketPrefix::exact(kSave)); }, 11, false},
        {"save leaves the reference unsaved",
         [](qvsim::Controller& sim, vcx::DiagState&) { sim.editProfile([](auto& p) { p.saveStatus = 0x201; }); }, 11, false},
        {"status silent", [](qvsim::Controller& sim, vcx::DiagState&) { sim.silence(PacketPrefix::exact(kStatus)); }, 13, false},
        {"clean build", [](qvsim::Controller&, vcx::DiagState&) {}, 0, false},
    };
    // Each case reopens the controller with ready() and ends with TearDown(), so faults and
    // dialogs never carry over to the next case.
    for (const CodeCase& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(ready());
        // Faults are applied after ready(), so the preparation reads a healthy controller and only
        // the build meets the fault.
        k.setUp(ctl(), s);
        start();
        run();
        // A question case pauses with no timer running and posts nothing; only "No" posts the
        // code, which is why the sink must still be empty here.
        if (k.question) {
            EXPECT_TRUE(dlg->questionShown());
            EXPECT_EQ(dlg->code(), k.code);
            EXPECT_TRUE(sink.results.empty());
            dlg->OnBnClickedNo();
        }
        EXPECT_FALSE(dlg->questionShown());
        EXPECT_EQ(dlg->step(), newfb::kIdle);
        ASSERT_EQ(sink.results.size(), 1u);
        EXPECT_EQ(result(), quint64(k.code));
        // No case overrides a code: "No" ends the build, and Yes is tested separately.
        EXPECT_EQ(dlg->overriddenCode(), 0);
        sink.results.clear();
        TearDown();
    }
}

TEST_F(NewBuild, WaitsHalfASecondPerPollAndCountsSilentPolls) {
    ASSERT_TRUE(ready());
    ctl().setReply(kStatus, kBusyStatus);
    start();
    // Firing kStart sends the build start and hands over to kWait.
    ASSERT_TRUE(qvui::fireTimer(dlg.get(), newfb::kStart));
    EXPECT_EQ(dlg->timers().interval(newfb::kWait), newfb::kSlowTimerMs);
    for (int poll = 1; poll <= 3; ++poll) {
        ASSERT_TRUE(qvui::fireTimer(dlg.get(), newfb::kWait));
        EXPECT_EQ(dlg->waitPolls(), poll);
        // The overlay shows one more than the poll count: after poll 3 it reads 4%.
        EXPECT_EQ(dlg->overlayText(), QStringLiteral("Work in progress. Please wait....%1%").arg(poll + 1));
        EXPECT_EQ(dlg->timers().interval(newfb::kWait), newfb::kSlowTimerMs);
    }
    // Four silent polls, then an answer: the failures start over.
    ctl().silence(PacketPrefix::exact(kStatus));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(qvui::fireTimer(dlg.get(), newfb::kWait));
    // Four unanswered polls only count up and leave the code at 0; a status that stays silent ends
    // as 13, as the step table shows.
    EXPECT_EQ(dlg->e4Failures(), 4);
    EXPECT_EQ(dlg->code(), 0);
    ctl().clearFaults();
    // Any answered poll sets the silent-poll count back to zero, even a busy answer.
    ASSERT_TRUE(qvui::fireTimer(dlg.get(), newfb::kWait));
    EXPECT_EQ(dlg->e4Failures(), 0);
    ctl().setReply(kStatus, kIdleStatus);
    ASSERT_TRUE(qvui::fireTimer(dlg.get(), newfb::kWait));
    // Once idle, the build moves to the noise step and switches from the slow timer to the fast
    // one.
    EXPECT_EQ(dlg->step(), newfb::kNoise);
    EXPECT_EQ(dlg->timers().interval(newfb::kNoise), newfb::kFastTimerMs);
    run();
    EXPECT_EQ(result(), 0u);
}

TEST_F(NewBuild, EscAndRemovalDuringTheWaitEndWithoutTheQuestion) {
    // Code 3 is Esc, code 4 is removal (Reset); both set the code at once but report it only after
    // the remaining ticks run.
    for (const int code : {3, 4}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(ready());
        ctl().setReply(kStatus, kBusyStatus);
        start();
        ASSERT_TRUE(qvui::fireTimer(dlg.get(), newfb::kStart));
        ASSERT_TRUE(qvui::fireTimer(dlg.get(), newfb::kWait));
        if (code == 3) {
            // The dialog acts on the key release, and the event must come back accepted.
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dlg.get(), &up);
            EXPECT_TRUE(up.isAccepted());
        } else {
            dlg->Reset();
        }
        EXPECT_EQ(dlg->code(), code);
        EXPECT_TRUE(sink.results.empty());
        ctl().clearTrace();
        run();
        EXPECT_FALSE(dlg->questionAsked());
        EXPECT_EQ(result(), quint64(code));
        // The trace was cleared after the interruption, so an empty trace shows that the rest of
        // the run sends no command at all.
        EXPECT_TRUE(sent().empty()) << "nothing restored before the base line";
        sink.results.clear();
        TearDown();
    }
}

// No timer runs while the question waits: a removal then ends the build at once.
TEST_F(NewBuild, RemovalAtTheQuestionEndsTheBuild) {
    ASSERT_TRUE(ready());
    // Mode 0's level 25 is above T = 20, which raises the interference question.
    ctl().editProfile([](auto& p) { p.noiseLevels = {25, 5, 0, 0}; });
    start();
    run();
    ASSERT_TRUE(dlg->questionShown());
    // Reset with no timer running must post 4 by itself; run() is not called here.
    dlg->Reset();
    EXPECT_FALSE(dlg->questionShown());
    EXPECT_EQ(dlg->step(), newfb::kIdle);
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(result(), 4u);
}

TEST_F(NewBuild, YesSavesTheBaseAndTheReportWarns) {
    ASSERT_TRUE(ready());
    // Mode 1's level 30 is above T; the report below lists both levels and adds the warning line
    // for the overridden code 6.
    ctl().editProfile([](auto& p) { p.noiseLevels = {5, 30, 0, 0}; });
    start();
    run();
    ASSERT_TRUE(dlg->questionShown());
    EXPECT_EQ(dlg->overlayText(), QStringLiteral("Environmental interference. Build anyway ?"));
    ctl().clearTrace();
    dlg->OnBnClickedYes();
    EXPECT_FALSE(dlg->questionShown());
    // Yes first sends the save command, the same bytes as kSave.
    EXPECT_EQ(sent().front(), "E4 01 00 00 02");
    run();
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(dlg->overriddenCode(), 6);
    // Version 1.02 is not read here: only the build's own sections.
    s.g_wSRVersion = 100;
    EXPECT_EQ(report("Build complete."),
              "\r[Noise]\rThreshold : 20\rFrequency Mode 0:,5\rFrequency Mode 1:,30\r"
              "\r[Build Result]\rBuild complete.\rWarning : Environmental interference.\r");
}

TEST_F(NewBuild, AFailedSaveAfterYesKeepsTheCode) {
    ASSERT_TRUE(ready());
    ctl().editProfile([](auto& p) { p.noiseLevels = {30, 5, 0, 0}; });
    ctl().refuse(PacketPrefix::exact(kSave));
    start();
    run();
    dlg->OnBnClickedYes();
    // Yes with a failing save reports 6 and clears nothing, all within the click: no timer is
    // ticked.
    EXPECT_EQ(result(), 6u);
    EXPECT_EQ(dlg->overriddenCode(), 0);
    EXPECT_EQ(dlg->step(), newfb::kIdle);
}

TEST_F(NewBuild, ReportSectionsFollowTheVersion) {
    struct Case {
        uint16_t version;
        bool modeInvalid, flush;
    } cases[] = {{100, false, false}, {101, true, false}, {102, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        ASSERT_TRUE(ready());
        ctl().editProfile([](auto& p) { p.modeInvalid = {0x01, 0x02, 0xA0, 0xFF}; });
        start();
        run();
        ASSERT_EQ(result(), 0u);
        s.g_wSRVersion = k.version;
        const std::string body = report("Build complete.");
        EXPECT_EQ(body.find("\rMode Invalid : 0x01 0x02 0xA0 0xFF\r") != std::string::npos, k.modeInvalid);
        EXPECT_EQ(body.find("\r[System Reference Flush Base] :\r\rFrequency Mode 0\r") != std::string::npos, k.flush);
        EXPECT_EQ(body.find("\rFrequency Mode 1\r") != std::string::npos, true);
        EXPECT_NE(body.find("\r[Raw data near]\r\nSensor :\r"), std::string::npos);
        EXPECT_NE(body.find("\r[Base Flat]\rMax TH : 80\rCount TH : 22\r"), std::string::npos);
        // The last 32 characters are exactly the result section, so a clean build writes no
        // warning line after it.
        EXPECT_EQ(body.substr(body.size() - 32), "\r[Build Result]\rBuild complete.\r");
        sink.results.clear();
        TearDown();
    }
}

TEST_F(NewBuild, TheFlushSectionRestoresScanningAfterIt) {
    ASSERT_TRUE(ready());
    start();
    ctl().clearTrace();
    run();
    ASSERT_EQ(result(), 0u);
    // The build's own end restores scanning: the commands after the save.
    const std::vector<std::string> build = sent();
    // The search runs in reverse to find the last status poll, which the comment below ties to the
    // save.
    const auto lastStatus = std::find(build.rbegin(), build.rend(), "E4 00 00 00 00");
    ASSERT_NE(lastStatus, build.rend());
    // base() of a reverse iterator points one past the found element in forward order, so restore
    // begins just after that status command.
    const std::vector<std::string> restore(lastStatus.base(), build.end());  // after the save's status
    ASSERT_FALSE(restore.empty());
    ctl().clearTrace();
    (void)report("Build complete.");
    const std::vector<std::string> after = sent();
    ASSERT_GE(after.size(), restore.size());
    EXPECT_NE(std::find(after.begin(), after.end(), "F9 FF 92 00 11"), after.end()) << "mode 1's flush frame";
    // The report must end by sending the same restore sequence the build ended with.
    EXPECT_EQ(std::vector<std::string>(after.end() - long(restore.size()), after.end()), restore);
}

TEST_F(NewBuild, SixModesJudgeFourNoiseLevelsAndReadThreeFrames) {
    ASSERT_TRUE(ready());
    // Six modes judge four noise levels and read three frames, for modes 0 to 2; the trace shows
    // frame 0x82 sent and 0x83 never sent.
    s.g_nFreqModeCount = 6;
    ctl().editProfile([](auto& p) { p.noiseLevels = {5, 6, 7, 8}; });
    start();
    ctl().clearTrace();
    run();
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(dlg->checksDone(), 2 + 3);
    const std::vector<std::string> trace = sent();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "F9 FF 92 00 82"), trace.end());
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "F9 FF 92 00 83"), trace.end());
    s.g_wSRVersion = 100;
    const std::string body = report("Build complete.");
    // The noise section ends at mode 3 and is followed directly by the raw data section.
    EXPECT_NE(body.find("Frequency Mode 3:,8\r\r[Raw data near]"), std::string::npos) << body.substr(0, 120);
    EXPECT_NE(body.find("\rFrequency Mode 2\r"), std::string::npos);
    EXPECT_EQ(body.find("\rFrequency Mode 3\r"), std::string::npos);
}

// ---- the report's frame sections ------------------------------------------------------------

TEST(NewBuildReport, MarksFailuresAndBoundaries) {
    vcx::DiagState s;
    const int A = 3, B = 3;
    // uint16_t(-9) is the last of the nine cells of a 3 by 3 frame; the cells are written in rows
    // of B values.
    vcx::Frame base{1, 2, 3, 4, 5, 6, 7, 8, uint16_t(-9)};
    // Cells marked in the fail map get '*': 0x01 and 0x03 mark sensor rows, 0x10 marks mode 0's
    // cell 14, and 0x20 marks mode 1's cell 27.
    s.g_FailMap = {0x01, 0x02, 0x00, 0x03, 0x10, 0x00, 0x00, 0x20, 0x00};
    // Column 1's flag puts '_' before every value in that column of each mode frame.
    s.g_ColumnFlags = {0, 1, 0};
    s.ModeFrame[0] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    s.ModeFrame[1] = {20, 21, 22, 23, 24, 25, 26, 27, 28};
    s.BaseFlatMaxLimit = 80;
    s.BaseFlatMax = {7, 9, 0};
    s.BaseFlatCount = {1, 2, 0};
    // With this value, "*Fail" follows only mode 1's block.
    s.BaseFlatFailModes = 2;
    newfb::BuildSections b;
    b.rows = A;
    b.columns = B;
    b.checksDone = 4;
    b.threshold = 20;
    b.modeCount = 2;
    b.noise = {5, 6, 7, 8};
    b.baseLine = &base;
    b.state = &s;
    b.resultText = "Check base flat failed.";
    // A nonzero overridden code adds the warning line, which repeats the result text here.
    b.overriddenCode = 10;
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.csv").toStdString();
    {
        qvtext::TextWriter w(path.c_str(), qvtext::TextWriter::Mode::Create);
        newfb::WriteBuildSections(w, b);
        const uint16_t mutual[] = {1, 2, 3, 4};
        const uint16_t extra[] = {uint16_t(-5), 6};
        // Mode 1's flush rows are the mutual values two per row, followed by one extra value per
        // row; uint16_t(-5) comes out as -5, so values are written signed.
        newfb::WriteFlushBaseMode(w, 1, mutual, 4, extra, 2, 2, 2, 1);
    }
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "\r[Noise]\rThreshold : 20\rFrequency Mode 0:,5\rFrequency Mode 1:,6\r"
              "\r[Raw data near]\r\nSensor :\r*1,2,3,\r*4,5,6,\r"
              "\rDriver :\r1,*2,\r*4,5,\r7,8,\r\r"
              "\r[Base Flat]\rMax TH : 80\rCount TH : 22\r"
              "\rFrequency Mode 0\r10,_11,12,\r13,_*14,15,\r16,_17,18,\r\rMax : 7\rCount : 1\r"
              "\rFrequency Mode 1\r20,_21,22,\r23,_24,25,\r26,_*27,28,\r\rMax : 9\rCount : 2\r*Fail\r"
              "\r[Build Result]\rCheck base flat failed.\rWarning : Check base flat failed.\r"
              "\rFrequency Mode 1\r1,2,-5,\r3,4,6,\r\r");
}

// ---- the pure parts ---------------------------------------------------------------------------

TEST(NewBuildSteps, PercentagesTextsAndButtons) {
    // Each row is {step, sub-progress, percent}: step 13 with 19 gives 20 and step 14 with 5 gives
    // 30, while steps 11, 12 and 20 give 0.
    const int percent[][3] = {{11, 0, 0},  {12, 0, 0},  {13, 0, 1},  {13, 19, 20}, {14, 5, 30}, {15, 0, 50},
                              {16, 0, 70}, {17, 0, 80}, {18, 0, 90}, {19, 0, 95},  {20, 0, 0}};
    for (const auto& p : percent) EXPECT_EQ(newfb::StepPercent(p[0], p[1]), p[2]) << p[0] << " " << p[1];
    // Only codes 0, 3, 4, 6, 8 and 10 have overlay texts; every other code shown maps to 0.
    const int texts[][2] = {{0, 1132}, {1, 0}, {2, 0}, {3, 1134}, {4, 1135}, {5, 0}, {6, 1133},
                            {7, 0},    {8, 1136}, {9, 0}, {10, 1137}, {11, 0}, {13, 0}};
    for (const auto& t : texts) EXPECT_EQ(newfb::OverlayTextId(t[0]), t[1]) << t[0];
    // For a 1000 by 800 area, both buttons span 60% to 90% of the height; Yes covers 10% to 50% of
    // the width and No 50% to 90%.
    const newfb::QuestionButtons b = newfb::LayoutQuestionButtons(1000, 800);
    EXPECT_EQ(b.yes, QRect(QPoint(100, 480), QPoint(500, 720)));
    EXPECT_EQ(b.no, QRect(QPoint(500, 480), QPoint(900, 720)));
    // Seven modes give four noise levels and three frames, the same limits the six-mode build
    // shows.
    EXPECT_EQ(newfb::NoiseModeCount(7), 4);
    EXPECT_EQ(newfb::FrameModeCount(7), 3);
    EXPECT_EQ(newfb::WarningText(8), "Warning : Check raw data near failed.");
    // Code 5 has no warning text, so the warning line is empty.
    EXPECT_TRUE(newfb::WarningText(5).empty());
}

}  // namespace
