// The Debug page's engineering command tools (echo, command console, event
// halt) over the library's own code on simulated controllers, whose received
// commands and virtual clock say what reached the controller and when.
#include "pages/debug/echo_dlg.h"
#include "pages/debug/event_halt_dlg.h"
#include "pages/debug/send_cmd_dlg.h"

#include "core/strings.h"
#include "params_support.h"
#include "platform/platform.h"
#include "ui/control_ids.h"
#include "ui/window_timers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using paramtest::MainWindowSink;
using Message = MainWindowSink::Message;
using vcx::CQVEchoDlg;
using vcx::CQVEventHaltDlg;
using vcx::CQVSendCmdDlg;

// The page-state message the tools post to the main window; the tests compare `sink.messages`
// against the busy (1) and idle (0) forms below.
constexpr quint32 kPageState = qvui::WM_PAGE_STATE;
const Message kBusy{kPageState, 1, 106}, kIdle{kPageState, 0, 106};

// A controller opened and read as the program reads it on a connect, and one
// tool on it whose messages go to `sink`.
template <class Tool>
class ToolBench : public paramtest::ParamBench {
protected:
    // The tool is built on the bench's `c`, so it is destroyed before the base teardown releases
    // the bench it refers to.
    void TearDown() override {
        tool.reset();
        ParamBench::TearDown();
    }

    // Opens the profile, binds the two slots and reads the device the way a connect does, then
    // builds the tool. The trace is cleared last, so each test sees only what the tool itself
    // sent. On a failed open, ASSERT_TRUE returns from here and the test body then finds no tool.
    void openTool(const std::string& profile) {
        ASSERT_TRUE(open(profile));
        vcx::addProgramStrings();
        vcxtest::BindSlots(c.api, {"SendDelayCmd", "GetStateFlagEx"});
        readDevice();
        tool = std::make_unique<Tool>(c, nullptr);
        tool->setMainWindow(&sink);
        ctl().clearTrace();
    }

    // Finds one of the tool's controls by its id. The default type gives a plain QWidget for
    // enabling and visibility checks.
    template <class T = QWidget>
    T* at(int id) { return qvui::findControl<T>(tool.get(), id); }
    void click(int id) { at<QAbstractButton>(id)->click(); }
    std::vector<qvsim::TraceEntry> trace() { return ctl().trace(); }

    std::unique_ptr<Tool> tool;
    MainWindowSink sink;
};

// ---- Echo --------------------------------------------------------------------

TEST(EchoArithmetic, PacketsAndTotals) {
    // The second byte follows the number's low byte: 200 gives 0xC8, and 256 + 3 wraps to 0x03.
    EXPECT_EQ(vcx::EchoPacket(200), (std::array<uint8_t, 5>{0xFC, 0xC8, 0x40, 0xBF, 0x37}));
    EXPECT_EQ(vcx::EchoPacket(256 + 3), (std::array<uint8_t, 5>{0xFC, 0x03, 0x09, 0xF6, 0xFC}));
    // An empty text or "0" means 10000 packets. Only the leading digits count ("12ab" gives 12),
    // and a value past the int range stops at 2147483647.
    const std::pair<const char*, int> totals[] = {
        {"0", 10000}, {"", 10000}, {"25", 25}, {"12ab", 12}, {"2147483647", 2147483647}, {"99999999999", 2147483647}};
    for (const auto& [text, total] : totals) EXPECT_EQ(vcx::EchoTotalOf(text), total) << text;
}

using EchoTool = ToolBench<CQVEchoDlg>;

// Each echo timer tick sends one numbered packet. fireTimer returns false once the tool has
// stopped the timer, so the loop counts exactly the packets of the run.
TEST_F(EchoTool, TotalZeroRunsTenThousandNumberedPacketsAndReportsTheBusyPage) {
    openTool("full");
    tool->FillSlaveList();
    EXPECT_FALSE(at(CQVEchoDlg::kIdSlave)->isVisibleTo(tool.get())) << "no slaves: no target choice";
    at<QLineEdit>(CQVEchoDlg::kIdTotal)->setText("0");
    click(CQVEchoDlg::kIdStart);
    EXPECT_TRUE(tool->running());
    EXPECT_EQ(tool->total(), 10000);
    EXPECT_EQ(at<QPushButton>(CQVEchoDlg::kIdStart)->text(), "Stop");
    // Start posts only the busy message; the idle one comes when the last packet is done.
    EXPECT_EQ(sink.messages, std::vector<Message>{kBusy});

    int ticks = 0;
    while (qvui::fireTimer(tool.get(), CQVEchoDlg::kTimerEcho)) ++ticks;
    EXPECT_EQ(ticks, 10000);
    EXPECT_FALSE(tool->running());
    const std::vector<std::string> out = sent();
    ASSERT_EQ(out.size(), 10000u);
    // Packet number 200 is the one built by EchoPacket(200) above, so packets are numbered by
    // their index in the run.
    EXPECT_EQ(out[200], "FC C8 40 BF 37");
    EXPECT_EQ(out[9999], qvtest::Hex(vcx::EchoPacket(9999)));
    EXPECT_EQ(tool->errors(), 0);
    EXPECT_EQ(at<QLabel>(CQVEchoDlg::kIdCount)->text(), "Count : 10000");
    EXPECT_EQ(at<QLabel>(CQVEchoDlg::kIdErrors)->text(), "Error : 0");
    EXPECT_EQ(at<QPushButton>(CQVEchoDlg::kIdStart)->text(), "Start");
    EXPECT_EQ(sink.messages, (std::vector<Message>{kBusy, kIdle}));
}

// Packet 0 gets a wrong reply, packet 1 is refused once and packet 2 gets no answer. Packet 3 is
// answered correctly, so it must not appear in the error list. Packets 4 and 5 find no device.
TEST_F(EchoTool, EveryWrongAnswerIsARowOfItsKind) {
    openTool("full");
    tool->FillSlaveList();
    using P = qvsim::Packet;
    ctl().setReply(P{0xFC, 0x00, 0x00, 0xFF, 0xFF}, P{0xFC, 0x00, 0x00, 0xFF, 0x00});
    ctl().refuse(qvsim::PacketPrefix::exact(P{0xFC, 0x01, 0x01, 0xFE, 0xFE}), 1);
    ctl().silence(qvsim::PacketPrefix::exact(P{0xFC, 0x02, 0x04, 0xFB, 0xFD}));
    at<QLineEdit>(CQVEchoDlg::kIdTotal)->setText("6");
    click(CQVEchoDlg::kIdStart);
    // Four ticks send packets 0 to 3, before the device handle is taken away.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(qvui::fireTimer(tool.get(), CQVEchoDlg::kTimerEcho));
    // The main window closed the device: the rest finds none.
    const HANDLE device = c.dev.device;
    c.dev.device = INVALID_HANDLE_VALUE;
    while (qvui::fireTimer(tool.get(), CQVEchoDlg::kTimerEcho)) {}
    // The handle is put back so the bench's teardown finds the device it opened.
    c.dev.device = device;

    auto* list = at<QTableWidget>(CQVEchoDlg::kIdErrorList);
    std::vector<std::vector<QString>> rows;
    for (int r = 0; r < list->rowCount(); ++r) {
        rows.push_back({});
        for (int col = 0; col < 3; ++col) rows.back().push_back(list->item(r, col)->text());
    }
    // Each row holds the packet number, the packet sent and the reply, or the tool's text for a
    // missing reply or a missing device.
    EXPECT_EQ(rows, (std::vector<std::vector<QString>>{
                        {"0", "FC 00 00 FF FF", "FC 00 00 FF 00"},
                        {"1", "FC 01 01 FE FE", "AA BB CC DD EE"},
                        {"2", "FC 02 04 FB FD", "No Recieve"},
                        {"4", "FC 04 10 EF FB", "Device Remove"},
                        {"5", "FC 05 19 E6 FA", "Device Remove"},
                    }));
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Receive Packet");
    EXPECT_EQ(tool->errors(), 5);
    EXPECT_EQ(at<QLabel>(CQVEchoDlg::kIdErrors)->text(), "Error : 5");
    EXPECT_EQ(sink.messages, (std::vector<Message>{kBusy, kIdle}));
}

// The demo profile has slaves, so the slave check and its list are shown. The list stays disabled
// until the check is clicked and while a run is going.
TEST_F(EchoTool, SlaveRunSelectsTheSlaveUntilItAnswersAndGoesBackToTheMaster) {
    openTool("demo");
    tool->FillSlaveList();
    auto* slaves = at<QComboBox>(CQVEchoDlg::kIdSlaveList);
    ASSERT_EQ(slaves->count(), 2);
    EXPECT_EQ(slaves->itemText(1), "Slave2");
    EXPECT_FALSE(slaves->isEnabled());
    click(CQVEchoDlg::kIdSlave);
    EXPECT_TRUE(slaves->isEnabled());
    slaves->setCurrentIndex(1);
    using P = qvsim::Packet;
    // The selection is refused three times, so the fourth try is the one answered.
    ctl().refuse(qvsim::PacketPrefix::exact(P{0xF4, 0x00, 0x01, 0x00, 0x01}), 3);
    at<QLineEdit>(CQVEchoDlg::kIdTotal)->setText("2");
    click(CQVEchoDlg::kIdStart);
    EXPECT_FALSE(slaves->isEnabled());

    // Scanning stopped (generation 0x21: diagnostic mode), 50 ms, then four
    // selections 50 ms apart, the last one answered.
    std::vector<qvsim::TraceEntry> t = trace();
    std::vector<uint64_t> f4;
    for (const auto& e : t)
        if (e.packet[0] == 0xF4) {
            // Each F4 entry in the trace must be the same selection of the chosen slave.
            EXPECT_EQ(qvtest::Hex(e.packet), "F4 00 01 00 01");
            f4.push_back(e.timeMs);
        }
    ASSERT_EQ(f4.size(), 4u);
    for (size_t i = 1; i < f4.size(); ++i) EXPECT_EQ(f4[i] - f4[i - 1], 50u) << i;
    ASSERT_GE(t.size(), 5u);
    // t.size() - 5 is the entry just before the four selections, which this line takes to be the
    // last four entries of the trace.
    EXPECT_EQ(f4[0] - t[t.size() - 5].timeMs, 50u) << "50 ms after the last command before the selections";
    // The page stays busy through the whole slave run, not just the selection.
    EXPECT_EQ(sink.messages, std::vector<Message>{kBusy});

    ctl().clearTrace();
    while (qvui::fireTimer(tool.get(), CQVEchoDlg::kTimerEcho)) {}
    const std::vector<std::string> out = sent();
    ASSERT_GE(out.size(), 3u);
    // The echo packets go to the selected slave. Afterwards the tool sends "F4 00 AA 00 00", the
    // same packet that the console test below sees when returning to the master.
    EXPECT_EQ(out[0], "FC 00 00 FF FF");
    EXPECT_EQ(out[1], "FC 01 01 FE FE");
    EXPECT_EQ(out[2], "F4 00 AA 00 00");
    EXPECT_EQ(tool->errors(), 0);
    EXPECT_EQ(sink.messages, (std::vector<Message>{kBusy, kIdle}));
    // The slave list is usable again once the run ends.
    EXPECT_TRUE(slaves->isEnabled());
}

// ---- Command console ---------------------------------------------------------

using SendCmdTool = ToolBench<CQVSendCmdDlg>;

// Keeps the key events a widget gets.
struct KeyCounter : QObject {
    // Counts both presses and releases, so one synthesized Tab would count 2.
    int keys = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        keys += e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
        // Returning false lets every event reach the line edit unchanged.
        return false;
    }
};

// A second line edit is given to the other window so that a synthesized Tab would have a focus
// target there. The test then checks that building the tool, which fills its byte fields with
// "00", neither moves that window's focus nor sends it keys.
TEST_F(SendCmdTool, TwoDigitsInAByteMoveTheFocusOnButTheInitialZerosDoNot) {
    // Another window has the focus while the tool is made: its "00" sends no Tab there.
    QWidget other;
    QLineEdit* probe[2] = {new QLineEdit(&other), new QLineEdit(&other)};
    probe[1]->move(0, 40);
    KeyCounter keys;
    probe[0]->installEventFilter(&keys);
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    probe[0]->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), probe[0]);
    openTool("full");
    EXPECT_EQ(QApplication::focusWidget(), probe[0]);
    EXPECT_EQ(keys.keys, 0);
    other.hide();

    tool->show();
    tool->activateWindow();
    QCoreApplication::processEvents();
    auto* byte0 = at<QLineEdit>(CQVSendCmdDlg::kIdFirstByte);
    byte0->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), byte0);
    EXPECT_EQ(byte0->text(), "00");
    byte0->selectAll();
    QTest::keyClicks(byte0, "A");
    // After one hex digit the focus stays; the second digit completes the byte and moves the focus
    // to the next byte's field.
    EXPECT_EQ(QApplication::focusWidget(), byte0) << "one digit stays";
    QTest::keyClicks(byte0, "5");
    EXPECT_EQ(byte0->text(), "A5");
    EXPECT_EQ(QApplication::focusWidget(), at(CQVSendCmdDlg::kIdFirstByte + 1));
    // A text set by the program counts as typed: BYTE 1 to BYTE 2.
    at<QLineEdit>(CQVSendCmdDlg::kIdFirstByte + 1)->setText("7F");
    EXPECT_EQ(QApplication::focusWidget(), at(CQVSendCmdDlg::kIdFirstByte + 2));
}

TEST_F(SendCmdTool, SendShowsTheReplyAndADelayedCommandWaitsItsDelay) {
    openTool("full");
    // The short and lower-case entries check how the tool formats them: "2" is sent as 02 and "a3"
    // as A3.
    const char* bytes[] = {"FC", "01", "2", "a3", "04"};
    for (int i = 0; i < 5; ++i) at<QLineEdit>(CQVSendCmdDlg::kIdFirstByte + i)->setText(bytes[i]);
    auto* delay = at<QLineEdit>(CQVSendCmdDlg::kIdDelay);
    EXPECT_FALSE(delay->isEnabled());
    EXPECT_EQ(delay->text(), "10");
    // Measures a Send click on the controller's virtual clock, so the difference between runs is
    // exactly the delay the tool waited.
    const auto elapsed = [this] {
        const uint32_t t0 = qvp::tickCount();
        click(CQVSendCmdDlg::kIdSend);
        return qvp::tickCount() - t0;
    };
    const uint32_t plain = elapsed();
    EXPECT_EQ(sent(), std::vector<std::string>{"FC 01 02 A3 04"});
    EXPECT_EQ(at<QLabel>(CQVSendCmdDlg::kIdStatus)->text(), "Send Command Success");
    EXPECT_EQ(at<QLabel>(CQVSendCmdDlg::kIdReply)->text(), "Return Command : 0xFC 0x01 0x02 0xA3 0x04");

    click(CQVSendCmdDlg::kIdDelayCheck);
    EXPECT_TRUE(delay->isEnabled());
    delay->setText("20");
    // With the delay check on, the same command takes 20 ms more than a plain one, for example
    // plain + 20 for a delay of "20".
    EXPECT_EQ(elapsed(), plain + 20);
    delay->setText("0");  // no delay: a plain command
    EXPECT_EQ(elapsed(), plain);

    // From here every FC command is refused, so Send reports failure.
    ctl().refuse(0xFC);
    click(CQVSendCmdDlg::kIdSend);
    EXPECT_EQ(at<QLabel>(CQVSendCmdDlg::kIdStatus)->text(), "Send Command Failed");
}

// Each case first makes a successful send so the reply label holds text. It then makes the next
// send fail and checks that the old reply is cleared. clearFaults at the end of each pass keeps
// one case's fault out of the next case.
TEST_F(SendCmdTool, AFailedSendLeavesNoReplyOfAnEarlierCommandStanding) {
    openTool("demo");
    tool->Refresh();
    struct Case {
        const char* what;
        bool delayed;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"refused", false, [this] { ctl().refuse(0xFC, 1); }},
        {"silent", false, [this] { ctl().silence(0xFC); }},
        {"refused, delayed", true, [this] { ctl().refuse(0xFC, 1); }},
        {"slave selection", false, [this] {
             // The fault in this case is a failed slave selection, triggered by the radio click
             // itself. The loop therefore sends nothing more for it.
             ctl().refuse(qvsim::PacketPrefix::exact({0xF4, 0x00, 0x00, 0x00, 0x01}), 10);
             click(CQVSendCmdDlg::kIdMaster + 1);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The delay check is only clicked when its state differs from the case, since a click
        // toggles it.
        if (at<QCheckBox>(CQVSendCmdDlg::kIdDelayCheck)->isChecked() != k.delayed) click(CQVSendCmdDlg::kIdDelayCheck);
        for (int i = 0; i < 5; ++i) at<QLineEdit>(CQVSendCmdDlg::kIdFirstByte + i)->setText(i ? "00" : "FC");
        click(CQVSendCmdDlg::kIdSend);
        ASSERT_EQ(at<QLabel>(CQVSendCmdDlg::kIdStatus)->text(), "Send Command Success");
        ASSERT_FALSE(at<QLabel>(CQVSendCmdDlg::kIdReply)->text().isEmpty());
        k.fault();
        if (std::string(k.what) != "slave selection") click(CQVSendCmdDlg::kIdSend);
        EXPECT_EQ(at<QLabel>(CQVSendCmdDlg::kIdStatus)->text(), "Send Command Failed");
        EXPECT_EQ(at<QLabel>(CQVSendCmdDlg::kIdReply)->text(), "");
        ctl().clearFaults();
    }
}

TEST_F(SendCmdTool, TargetsSelectAndReleaseSlavesAndNeverLeaveThePageBusy) {
    openTool("demo");
    tool->Refresh();
    // The demo profile has two slaves, so only the first two of the four slave radios are shown.
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(at(CQVSendCmdDlg::kIdMaster + k)->isVisibleTo(tool.get()), k <= 2) << k;

    click(CQVSendCmdDlg::kIdMaster + 2);
    EXPECT_EQ(tool->target(), 2);
    // Selecting slave 2 sends one selection and leaves the page busy while a slave is the target.
    EXPECT_EQ(paramtest::ParamBench::sentWith("F4"), std::vector<std::string>{"F4 00 01 00 01"});
    EXPECT_EQ(sink.messages, std::vector<Message>{kBusy});
    ctl().clearTrace();
    click(CQVSendCmdDlg::kIdMaster);
    EXPECT_EQ(tool->target(), 0);
    // Going back to the master sends the release first and posts idle.
    EXPECT_EQ(sent().front(), "F4 00 AA 00 00");
    EXPECT_EQ(sink.messages, (std::vector<Message>{kBusy, kIdle}));

    // A slave that never answers: ten tries, then the master again.
    sink.messages.clear();
    ctl().clearTrace();
    // With no count, the refusal has no end, so the selection gives up after ten F4 tries. It then
    // falls back to the master, reports failure and posts idle.
    ctl().refuse(qvsim::PacketPrefix::exact({0xF4, 0x00, 0x00, 0x00, 0x01}));
    click(CQVSendCmdDlg::kIdMaster + 1);
    EXPECT_EQ(sentWith("F4").size(), 10u);
    EXPECT_EQ(tool->target(), 0);
    EXPECT_TRUE(at<QRadioButton>(CQVSendCmdDlg::kIdMaster)->isChecked());
    EXPECT_EQ(at<QLabel>(CQVSendCmdDlg::kIdStatus)->text(), "Send Command Failed");
    EXPECT_EQ(sink.messages, (std::vector<Message>{kBusy, kIdle}));

    // The device goes while a slave is the target: the page is idle again, nothing is sent.
    ctl().clearFaults();
    sink.messages.clear();
    click(CQVSendCmdDlg::kIdMaster + 1);
    ASSERT_EQ(tool->target(), 1);
    ctl().clearTrace();
    // DeviceRemoved drops the slave target and checks the master radio. It posts idle without
    // sending anything, because the trace stays empty.
    tool->DeviceRemoved();
    EXPECT_EQ(tool->target(), 0);
    EXPECT_TRUE(at<QRadioButton>(CQVSendCmdDlg::kIdMaster)->isChecked());
    EXPECT_EQ(sink.messages, (std::vector<Message>{kBusy, kIdle}));
    EXPECT_TRUE(sent().empty());
}

// ---- Event halt ----------------------------------------------------------------

using EventHaltTool = ToolBench<CQVEventHaltDlg>;

TEST_F(EventHaltTool, CtGtPtAndTheTargetDecideWhichRadiosWork) {
    openTool("full");
    // Right after RefreshControls nothing has changed, so Apply and Reload are disabled.
    tool->RefreshControls();
    auto* apply = at<QPushButton>(CQVEventHaltDlg::kIdApply);
    auto* reload = at<QPushButton>(CQVEventHaltDlg::kIdReload);
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(reload->isEnabled());
    struct Case {
        bool ctGtPt, ct;
        bool pt, ctRadio, before, after;
    } cases[] = {
        {false, false, true, true, false, false},
        {false, true, true, true, true, true},
        {true, true, false, false, false, false},
        {true, false, false, false, false, false},
    };
    auto* ctGtPt = at<QCheckBox>(CQVEventHaltDlg::kIdCtGtPt);
    for (const Case& k : cases) {
        // The target is chosen while the radios work, then "CT > PT Number" clicked.
        ctGtPt->setChecked(false);
        // The checkbox is unchecked and the enabling recomputed first, so the radio click in this
        // pass still works.
        tool->UpdateEnabling();
        click(CQVEventHaltDlg::kIdFirstRadio + (k.ct ? 1 : 0));
        if (k.ctGtPt) ctGtPt->click();
        const bool got[4] = {at(460)->isEnabled(), at(461)->isEnabled(), at(462)->isEnabled(), at(463)->isEnabled()};
        EXPECT_EQ(got[0], k.pt) << k.ctGtPt << k.ct;
        EXPECT_EQ(got[1], k.ctRadio) << k.ctGtPt << k.ct;
        EXPECT_EQ(got[2], k.before) << k.ctGtPt << k.ct;
        EXPECT_EQ(got[3], k.after) << k.ctGtPt << k.ct;
        // The controls with ids 464 and 465 stay enabled in every case.
        EXPECT_TRUE(at(464)->isEnabled() && at(465)->isEnabled());
    }
    // The clicks made in the cases count as changes, so both buttons end up enabled.
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_TRUE(reload->isEnabled());
}

TEST_F(EventHaltTool, NumbersAboveTheItemsMaximumShowTheMaximumTypedOrSet) {
    openTool("full");
    // Both items get a maximum of 10, so the typed 99 and the set 99 below must each show as 10.
    c.records.debug.item[8].maximum = 10;
    c.records.debug.item9[0].maximum = 10;
    tool->RefreshControls();
    auto* finger = at<QLineEdit>(CQVEventHaltDlg::kIdFingerNumber);
    auto* skip = at<QLineEdit>(CQVEventHaltDlg::kIdSkipCount);
    finger->clear();
    QTest::keyClicks(finger, "9");
    EXPECT_EQ(tool->fingerNumber(), 9);
    QTest::keyClicks(finger, "9");
    EXPECT_EQ(finger->text(), "10");
    EXPECT_EQ(tool->fingerNumber(), 10);
    skip->setText("99");
    EXPECT_EQ(skip->text(), "10");
    EXPECT_EQ(tool->skipCount(), 10);
    skip->setText("7");
    EXPECT_EQ(tool->skipCount(), 7);
    EXPECT_TRUE(at(CQVEventHaltDlg::kIdApply)->isEnabled());
}

TEST_F(EventHaltTool, ApplyWritesTheItemsInsideTheLockAndThenTheSwitch) {
    openTool("full");
    ParameterDebug& d = c.records.debug;
    ASSERT_TRUE(d.valid);
    tool->RefreshControls();
    // The finger number is chosen to differ from the stored one (0 becomes 1, anything else 0),
    // and check0 is item 0 after the click flips it. Both items then count as changed.
    const uint8_t finger = uint8_t(d.item[8].value == 0 ? 1 : 0);
    const uint8_t check0 = uint8_t(d.item[0].value ? 0 : 1);
    click(CQVEventHaltDlg::kIdFirstCheck);
    at<QLineEdit>(CQVEventHaltDlg::kIdFingerNumber)->setText(QString::number(finger));
    EXPECT_EQ(d.eventHalt[0], 0);
    // The switch updates eventHalt[0] in the record at once, before Apply sends anything.
    click(CQVEventHaltDlg::kIdSwitch);
    EXPECT_EQ(d.eventHalt[0], 1);
    EXPECT_TRUE(at<QPushButton>(CQVEventHaltDlg::kIdSwitch)->isChecked());
    click(CQVEventHaltDlg::kIdApply);
    // Apply sends the two changed items between the 9F writes of 01 and 00, then the switch as the
    // last command.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "F6 00 9F 00 01",
                          QString::asprintf("F6 0E 80 00 %02X", check0).toStdString(),
                          QString::asprintf("F6 0E 88 00 %02X", finger).toStdString(),
                          "F6 00 9F 00 00",
                          "F6 0E 90 00 01",
                      }));
    // The simulated controller's own profile holds the switch Apply wrote.
    EXPECT_EQ(ctl().profile().eventHaltSwitch, 1);

    // Switched off: the switch, then the scanning resumed where a halt holds it.
    ctl().clearTrace();
    click(CQVEventHaltDlg::kIdSwitch);
    click(CQVEventHaltDlg::kIdApply);
    // Only the first three commands are checked. With no item changed, the switch-off still goes
    // between the same 9F pair.
    const std::vector<std::string> out = sent();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "F6 00 9F 00 01");
    EXPECT_EQ(out[1], "F6 00 9F 00 00");
    EXPECT_EQ(out[2], "F6 0E 90 00 00");
    EXPECT_EQ(ctl().profile().eventHaltSwitch, 0);

    // Reload Setting reads the controller's record and shows it.
    d.item[8].value = uint8_t(finger + 1);
    at<QPushButton>(CQVEventHaltDlg::kIdReload)->click();
    EXPECT_EQ(d.item[8].value, finger);
    EXPECT_EQ(at<QLineEdit>(CQVEventHaltDlg::kIdFingerNumber)->text(), QString::number(finger));
}

} // namespace
