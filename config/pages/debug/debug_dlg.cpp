/*
 * Builds the debug page. Four buttons choose among tools that share one rectangle (echo, parameter
 * list, send command and event halt), and the page also owns a noise log window and a device log,
 * log_, that is written in steps. A log runs as a chain of 100 ms kTimerLog timeouts, each calling
 * log_.LogStep() once. Requests arrive as WM_DEBUG_COMMAND and WM_TOOLBAR_ACTION messages.
 * Progress and requests go back to the main window as WM_DEBUG_COMMAND through sendMain, which
 * drops them when no main window is known. Showing the parameter list takes the controller's
 * parameter update lock and leaving it gives the lock back; programState().parameterLockOn records
 * whether the lock is held.
 */
#include "pages/debug/debug_dlg.h"

#include "core/app_settings.h"
#include "core/controller_api.h"
#include "core/device_text.h"
#include "core/program_hooks.h"
#include "core/program_state.h"
#include "core/strings.h"
#include "diag/noise/noise_log_dlg.h"
#include "pages/debug/echo_dlg.h"
#include "pages/debug/event_halt_dlg.h"
#include "pages/debug/para_list_dlg.h"
#include "pages/debug/send_cmd_dlg.h"
#include "ui/control_ids.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/string_table.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace vcx {

namespace {

// TextWriter and log_ take char paths, so the path is put into the platform's file-name encoding.
std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Returns the absolute folder that holds path; it keeps the working folder where the user last
// saved.
QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

} // namespace

// log_ reports its progress through this callback, which sends each (code, value) pair to the main
// window as WM_DEBUG_COMMAND.
CQVDebugDlg::CQVDebugDlg(Controller& c, QWidget* parent)
    : CQVChdParentDlg(kTemplate, parent), c_(c),
      log_(c, [this](int code, qint64 value) { sendMain(qvui::WM_DEBUG_COMMAND, quint64(code), value); }) {
    addProgramStrings();
    timers_ = new qvui::WindowTimers(this);
    // Buttons 0 to 2 select tools_[i], so tools_ must keep the order echo, parameter list, send
    // command. Button 3 writes a memory dump instead. The event halt tool has no button; it is
    // reached through toolbar action 3 or ShowToolsForMode.
    const char* const texts[] = {"Echo", "Parameter List", "Send\nCommand", "Memory Dump"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QLatin1String(texts[i]), this);
        qvui::setControlId(b, kIdEcho + i);
        buttons_[size_t(i)] = b;
        connect(b, &QPushButton::clicked, this, [this, i] {
            if (i == 3)
                WriteMemoryDump();
            else
                SelectTool(i);
        });
    }
    echo_ = new CQVEchoDlg(c_, this);
    paraList_ = new CQVParaListDlg(c_, this);
    sendCmd_ = new CQVSendCmdDlg(c_, this);
    eventHalt_ = new CQVEventHaltDlg(c_, this);
    tools_ = {echo_, paraList_, sendCmd_, eventHalt_};
    noiseLog_ = new CQVLogNoiseInfo(c_, this);
    // The noise log's file starts with the first part of a device log.
    noiseLog_->SetHeaderWriter([this](qvtext::TextWriter& w) { log_.WriteLogDeviceInterface(w, 2); });
    // A log that ended early or left the controller changed says so; an unattended
    // system-reference run ends with a failed result instead.
    log_.failed = [this](const std::string& failure, bool forSystemReference) {
        if (forSystemReference && startupState().options.optSR) {
            sendMain(qvui::WM_SILENT_RESULT, 0, 0);
            return;
        }
        qvui::showMessageBox(this, QString::fromStdString(failure), QStringLiteral("Write Log Failed."),
                             qvui::MessageIcon::Error);
    };
    // The touch callback forwards contacts while the noise log follows the operator's finger.
    programHooks().touchEcho = [] { return NoiseLogTouchForward().load(); };
    // The destructor leaves this hook first, so the hook never calls into a destroyed page.
    programHooks().engineerModeChanged.join(this, [this] { ShowToolsForMode(); });
    initDialog();
}

// The step timer is stopped before the log closes, so no step runs on a closed log.
CQVDebugDlg::~CQVDebugDlg() {
    programHooks().engineerModeChanged.leave(this);
    noiseLog_->StopNoiseLog();
    timers_->stop(kTimerLog);
    log_.close();
}

// A window set through setMainWindow() takes precedence. Otherwise the top-level window is used,
// unless this page is itself top-level; then the result is null and sendMain drops the message.
QObject* CQVDebugDlg::mainWindow() const {
    if (main_) return main_;
    QWidget* top = window();
    return top != this ? top : nullptr;
}

void CQVDebugDlg::sendMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::sendMessage(w, message, wParam, lParam);
}

// The same window is passed on to every tool and to the noise log.
void CQVDebugDlg::setMainWindow(QObject* window) {
    main_ = window;
    echo_->setMainWindow(window);
    paraList_->setMainWindow(window);
    sendCmd_->setMainWindow(window);
    eventHalt_->setMainWindow(window);
    noiseLog_->SetMainWindow(window);
}

void CQVDebugDlg::setButtonFont(const QFont& font) {
    for (QPushButton* b : buttons_) b->setFont(font);
    eventHalt_->setButtonFont(font);
}

void CQVDebugDlg::InitDlgItem() {
    // screenScale is a percentage, and integer division rounds down. With s = 150, button 1 sits
    // at (15, 105) and is 165 by 75.
    const int s = programState().screenScale;
    // The buttons down the left, the tools in one place beside them, hidden.
    for (int i = 0; i < 4; ++i) buttons_[size_t(i)]->setGeometry(10 * s / 100, (10 + 60 * i) * s / 100, 110 * s / 100, 50 * s / 100);
    const QRect place(kToolX * s / 100, kToolY * s / 100, kToolWidth * s / 100, kToolHeight * s / 100);
    for (QWidget* t : tools_) {
        if (!t) continue;
        t->setGeometry(place);
        t->hide();
    }
    // The page area the main window lays out holds the tools even while this page is hidden.
    setMinimumSize(place.right() + 1, place.bottom() + 1);
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    log_.startSteps();
}

// Both ClearDlgItem and UpdateDlgItem call this, whichever comes first. The stored index is
// clamped, so a stored 9 becomes kToolCount - 1.
void CQVDebugDlg::takeSettingsOnce() {
    // The page is made before the main window loads the settings.
    if (settingsTaken_) return;
    settingsTaken_ = true;
    toolIndex_ = std::clamp(int(appSettings().debugIdx), 0, kToolCount - 1);
}

bool CQVDebugDlg::ParameterListShown() const {
    return programState().engineerMode && toolIndex_ == kToolParameterList;
}

// The flag is cleared even when the library offers no ParameterUpdateLock, so a later SelectTool
// tries to take the lock afresh.
void CQVDebugDlg::releaseParameterLock() {
    if (!programState().parameterLockOn) return;
    if (c_.records.paraFuncTable.ParameterUpdateLock) c_.records.paraFuncTable.ParameterUpdateLock(c_.dev.device, 0);
    programState().parameterLockOn = false;
}

// The tool index is saved so that takeSettingsOnce reopens the same tool next time.
void CQVDebugDlg::ExitDlg() {
    echo_->hide();
    echo_->StopEcho();
    releaseParameterLock();
    noiseLog_->StopNoiseLog();
    noiseLog_->close();
    appSettings().debugIdx = toolIndex_;
}

// Runs when the controller is gone: the buttons are greyed out, the log's frame buffers are freed,
// and every tool except a running echo is hidden.
void CQVDebugDlg::ClearDlgItem() {
    takeSettingsOnce();
    for (QPushButton* b : buttons_) b->setEnabled(false);
    log_.freeFrames();
    eventHalt_->hide();
    sendCmd_->hide();
    sendCmd_->DeviceRemoved();
    noiseLog_->StopNoiseLog();
    paraList_->hide();
    paraList_->HideCells();
    // An echo run the removal stops stays on show: its list says what happened
    // ("Device Remove" rows), its counters with it.
    const bool echoRunning = echo_->running();
    echo_->DeviceRemoved();
    if (!echoRunning) echo_->hide();
}

void CQVDebugDlg::UpdateDlgItem() {
    takeSettingsOnce();
    for (QPushButton* b : buttons_) b->setEnabled(true);
    // The frame count comes from the controller's raw array record; it is 0 when no whole array is
    // set.
    log_.allocateFrames(c_.records.newRawArray.whole ? c_.records.newRawArray.wholeCount : 0);
    ShowToolsForMode();
}

// Called on every update and whenever engineer mode changes. A remembered event-halt tool falls
// back to echo when the controller's debug record is not valid.
void CQVDebugDlg::ShowToolsForMode() {
    if (!programState().engineerMode) {
        for (QPushButton* b : buttons_) b->hide();
        for (QWidget* t : tools_)
            if (t) t->hide();
        return;
    }
    for (QPushButton* b : buttons_) b->show();
    eventHalt_->RefreshControls();
    paraList_->RefreshPage();
    sendCmd_->Refresh();
    echo_->FillSlaveList();
    if (toolIndex_ == kToolEventHalt && !c_.records.debug.valid) toolIndex_ = kToolEcho;
    SelectTool(toolIndex_);
}

// Indexes out of range are ignored. Leaving the parameter list gives the lock back and, if a
// parameter changed, sends code 6 to the main window once. Entering it takes the lock, clears the
// changed mark, then reads the parameter list and the extended state; the page is refreshed only
// when both reads succeed. Selecting the parameter list while it is already shown reads both
// again.
void CQVDebugDlg::SelectTool(int index) {
    if (index < 0 || index >= kToolCount) return;
    const int old = toolIndex_;
    for (int i = 0; i < kToolCount; ++i)
        if (tools_[size_t(i)]) tools_[size_t(i)]->setVisible(i == index);
    toolIndex_ = index;
    if (old == kToolParameterList && index != kToolParameterList) {
        releaseParameterLock();
        if (paraList_->changedMark()) {
            paraList_->setChangedMark(false);
            sendMain(qvui::WM_DEBUG_COMMAND, 6, 0);
        }
    }
    if (index != kToolParameterList) return;
    const ParameterFunctionTable& t = c_.records.paraFuncTable;
    if (!programState().parameterLockOn && t.ParameterUpdateLock) {
        t.ParameterUpdateLock(c_.dev.device, 1);
        programState().parameterLockOn = true;
    }
    paraList_->setChangedMark(false);
    StateFlagEx& state = c_.records.stateFlagEx;
    state.size = sizeof state;
    if (!c_.api.GetParameterList || !c_.api.GetParameterList(c_.dev.device, &c_.records.paraList)) return;
    if (!c_.api.GetStateFlagEx || !c_.api.GetStateFlagEx(c_.dev.device, &state)) return;
    paraList_->RefreshPage();
}

// Action 2 and unknown actions do nothing. Action 1 marks the log as started by the noise log
// before the noise log starts.
void CQVDebugDlg::OnToolbarAction(qint64 action) {
    switch (action) {
    case 0: ConfirmResetTouchPanel(); break;
    case 1:
        log_.startedByNoiseLog = true;
        noiseLog_->StartNoiseLog();
        break;
    case 3: SelectTool(kToolEventHalt); break;
    default: break;
    }
}

// The text and title come from string table entries 766 and 765; only a Yes answer sends code 0 to
// the main window.
void CQVDebugDlg::ConfirmResetTouchPanel() {
    if (qvui::showMessageBox(this, qvui::loadString(766), qvui::loadString(765), qvui::MessageIcon::None,
                             qvui::MessageButtons::YesNo) == qvui::MessageAnswer::Yes)
        sendMain(qvui::WM_DEBUG_COMMAND, 0, 0);
}

void CQVDebugDlg::failedBox() {
    const QString text = QStringLiteral("Log Firmware File Failed.");
    qvui::showMessageBox(this, text, text, qvui::MessageIcon::Error);
}

// Keeps asking while the file cannot be opened. Any answer other than Retry gives up and returns
// false, with w still closed.
bool CQVDebugDlg::openMemoryDump(qvtext::TextWriter& w, const QString& path) {
    while (!w.open(local(path).c_str(), qvtext::TextWriter::Mode::Append)) {
        if (qvui::showMessageBox(this, QStringLiteral("Please close log file and retry."),
                                 QStringLiteral("Open Memory Dump Log File Failed."), qvui::MessageIcon::None,
                                 qvui::MessageButtons::RetryCancel) != qvui::MessageAnswer::Retry)
            return false;
    }
    return true;
}

// Runs only in engineer mode. A true result from SendCmdE7 with 0xFF ends it, and the file is
// opened for appending. The chosen path is remembered only once the file opens. The main window
// sees progress code 1 with value 0 before the registers are written and 0xFFFF after.
void CQVDebugDlg::WriteMemoryDump() {
    if (!programState().engineerMode) return;
    // The dump goes on only when the controller refuses this form.
    uint32_t out = 0;
    if (SendCmdE7(c_, 0xFF, 0, &out)) return;
    QString& path = programState().toolPaths[kDbgMDFolder];
    // The dialog proposes the last dump's path, at first the device's dump in the working folder.
    const QString start = path.isEmpty()
                              ? workingFolders()[kDbgMDFolder] + u'/' + c_.dev.modelName + QStringLiteral(" Memory Dump.log")
                              : path;
    const QString chosen = qvui::chooseSaveFile(this, QStringLiteral("Quorvane Firmware Memory Dump"), start,
                                                QStringLiteral("Quorvane Firmware Memory Dump (*.log)"),
                                                QStringLiteral("log"));
    if (chosen.isEmpty()) return;
    qvtext::TextWriter w;
    if (!w.open(local(chosen).c_str(), qvtext::TextWriter::Mode::Append)) {
        failedBox();
        return;
    }
    path = chosen;
    workingFolders()[kDbgMDFolder] = folderOf(chosen);
    sendMain(qvui::WM_DEBUG_COMMAND, 1, 0);
    log_.WriteLogICRegisters(w);
    sendMain(qvui::WM_DEBUG_COMMAND, 1, 0xFFFF);
    w.close();
}

// kind 1 logs into the system reference build's file. Any other kind uses the fixed "<model>
// Firmware Information.csv" in the debug log folder without asking. An empty path counts as a
// failure to open.
void CQVDebugDlg::StartDeviceLog(int kind) {
    log_.startedByNoiseLog = false;
    touchAndHalt_ = false;
    QString path;
    if (kind == 1) {
        log_.forSystemReference = true;
        path = programState().referenceLogFile;  // the build log just saved
    } else {
        path = workingFolders()[kDbgLogFolder] + u'/' + c_.dev.modelName + QStringLiteral(" Firmware Information.csv");
    }
    if (path.isEmpty() || !log_.open(local(path))) {
        log_.forSystemReference = false;
        failedBox();
        // An unattended system-reference run ends here, failed: its log is not complete.
        if (kind == 1 && startupState().options.optSR) sendMain(qvui::WM_SILENT_RESULT, 0, 0);
        return;
    }
    // The main window is told that a log with log_'s progress code has started. The first part is
    // written at once, and the rest runs in 100 ms steps.
    sendMain(qvui::WM_DEBUG_COMMAND, quint64(log_.progressCode()), 0);
    log_.clearHaltKind();
    log_.WriteLogDeviceInterface(0);
    releaseLoggedHalt();
    log_.startSteps();
    timers_->start(kTimerLog, 100);
}

// Outside engineer mode, code 12 is sent to the main window first.
void CQVDebugDlg::releaseLoggedHalt() {
    // The log's first part found a halt (its frame read or not): released now.
    if (!log_.haltKind()) return;
    if (!programState().engineerMode) sendMain(qvui::WM_DEBUG_COMMAND, 12, 0);
    if (c_.records.paraFuncTable.ClearEventHalt) c_.records.paraFuncTable.ClearEventHalt(c_.dev.device);
}

// Asks the controller for a halt and does nothing when the query fails or reports kind 0.
// Otherwise scanning resumes: EnablePCAPScan(1) when capability[3] is below 0x20, and diagnostic
// mode is left when it is 0x20 or above. Then the halt is cleared.
void CQVDebugDlg::releaseEventHalt() {
    const ParameterFunctionTable& t = c_.records.paraFuncTable;
    uint8_t kind = 0;
    if (!t.GetEventHalt || !t.GetEventHalt(c_.dev.device, &kind) || kind == 0) return;
    if (!programState().engineerMode) sendMain(qvui::WM_DEBUG_COMMAND, 12, 0);
    if (c_.records.diagInfo.capability[3] < 0x20) {
        if (c_.api.EnablePCAPScan) c_.api.EnablePCAPScan(c_.dev.device, 1);
    } else if (c_.api.EnterDiagnosticMode) {
        c_.api.EnterDiagnosticMode(c_.dev.device, 0);
    }
    if (t.ClearEventHalt) t.ClearEventHalt(c_.dev.device);
}

// kind 0 asks for the file, starting from the last log's path. kind 1, set by a touch-and-halt
// request, builds the name from the master version text and the local time as
// year_month_day_hour_minute_second, with every field after the year in two digits. Every exit
// before the log opens releases a standing event halt.
void CQVDebugDlg::LogCurrentDeviceInformation() {
    const int kind = touchAndHalt_ ? 1 : 0;
    touchAndHalt_ = false;
    log_.startedByNoiseLog = false;
    QString& infoPath = programState().toolPaths[kDbgLogFolder];
    QString& folder = workingFolders()[kDbgLogFolder];
    QString path;
    if (kind == 0) {
        // The last log's path, at first the device's log in the working folder.
        const QString start = infoPath.isEmpty()
                                  ? folder + u'/' + c_.dev.modelName + QStringLiteral(" Firmware Information.csv")
                                  : infoPath;
        path = qvui::chooseSaveFile(this, QStringLiteral("Quorvane Firmware Information"), start,
                                    QStringLiteral("Quorvane Firmware Information (*.csv)"), QStringLiteral("csv"));
        if (path.isEmpty()) {
            releaseEventHalt();
            return;
        }
    } else {
        const qvtext::LocalTime t = qvtext::localTimeNow();
        path = folder + u'/' + masterVersionText(c_.records.fwVersion) +
               QString::asprintf("%d_%02d_%02d_%02d_%02d_%02d_Touch and Halt.csv", t.year, t.month, t.day, t.hour,
                                 t.minute, t.second);
    }
    {
        // A trial open in its own block: the writer closes at the end of the block, before log_
        // opens the same file.
        qvtext::TextWriter test(local(path).c_str(), qvtext::TextWriter::Mode::Append);
        if (!test.isOpen()) {
            failedBox();
            releaseEventHalt();  // no log: a halt that asked for one is not left standing
            return;
        }
    }
    // The folder is remembered for both kinds, but only a chosen path becomes the next proposal.
    folder = folderOf(path);
    if (kind == 0) infoPath = path;
    log_.readFrequencies();
    sendMain(qvui::WM_DEBUG_COMMAND, 1, 0);

    uint32_t out = 0;
    // In engineer mode, when SendCmdE7(0, 0) returns false, a dump is first written into the fixed
    // "<model> Memory Dump.log". If the user then cancels the retry, the progress ends with
    // 0xFFFE.
    if (programState().engineerMode && !SendCmdE7(c_, 0, 0, &out)) {
        qvtext::TextWriter dump;
        if (!openMemoryDump(dump, folder + u'/' + c_.dev.modelName + QStringLiteral(" Memory Dump.log"))) {
            sendMain(qvui::WM_DEBUG_COMMAND, quint64(log_.progressCode()), 0xFFFE);
            releaseEventHalt();
            return;
        }
        log_.WriteLogICRegisters(dump);
    }

    log_.clearHaltKind();
    if (!log_.open(local(path))) {
        failedBox();
        // The progress that started above ends, so the main window does not stay busy.
        sendMain(qvui::WM_DEBUG_COMMAND, quint64(log_.progressCode()), 0xFFFE);
        releaseEventHalt();
        return;
    }
    log_.WriteLogDeviceInterface(kind);
    releaseLoggedHalt();
    log_.startSteps();
    timers_->start(kTimerLog, 100);
}

// Code 4 starts a touch-and-halt log only when its value is 256, and code 6 passes its value to
// StartDeviceLog as the log kind. Code 5 is forwarded to the noise log unchanged.
void CQVDebugDlg::OnDebugCommand(int code, qint64 value) {
    switch (code) {
    case 0: ConfirmResetTouchPanel(); break;
    case 1: LogCurrentDeviceInformation(); break;
    case 4:
        if (value == 256) {
            touchAndHalt_ = true;
            LogCurrentDeviceInformation();
        }
        break;
    case 5: qvui::sendMessage(noiseLog_, qvui::WM_DEBUG_COMMAND, 5, value); break;
    case 6: StartDeviceLog(int(value)); break;
    case 8:
        // The frames follow the noise log's blocks in its file.
        if (!noiseLog_->logPath().isEmpty()) log_.setPath(local(noiseLog_->logPath()));
        if (!log_.open(log_.path())) {
            failedBox();
            break;
        }
        // With value 1, scanning stops before the frames are logged: EnablePCAPScan(0) when
        // capability[3] is 0, otherwise diagnostic mode is entered.
        if (value == 1) {
            if (c_.records.diagInfo.capability[3] == 0) {
                if (c_.api.EnablePCAPScan) c_.api.EnablePCAPScan(c_.dev.device, 0);
            } else if (c_.api.EnterDiagnosticMode) {
                c_.api.EnterDiagnosticMode(c_.dev.device, 1);
            }
        }
        sendMain(qvui::WM_DEBUG_COMMAND, 1, 0);
        log_.startSteps();
        timers_->start(kTimerLog, 100);
        break;
    case 11:
        if (value != 1) break;
        // The open/short part of a log the noise log started is over: the steps go on.
        if (!log_.resumeAfterOpenShort()) {
            failedBox();
            break;
        }
        // Diagnostic mode is entered again only for controllers whose capability[3] is non-zero.
        if (c_.records.diagInfo.capability[3] != 0 && c_.api.EnterDiagnosticMode)
            c_.api.EnterDiagnosticMode(c_.dev.device, 1);
        timers_->start(kTimerLog, 100);
        break;
    case 12: SelectTool(kToolParameterList); break;
    default: break;
    }
}

bool CQVDebugDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        switch (m->message()) {
        case qvui::WM_TIMER:
            // The timer is stopped before each step and restarted only while LogStep returns true,
            // so one step runs per 100 ms and the chain ends at the first false. Other timer ids
            // are swallowed.
            if (m->wParam() == quint64(kTimerLog)) {
                timers_->stop(kTimerLog);
                if (log_.LogStep()) timers_->start(kTimerLog, 100);
            }
            return true;
        case qvui::WM_TOOLBAR_ACTION:
            OnToolbarAction(m->lParam());
            return true;
        case qvui::WM_DEBUG_COMMAND:
            OnDebugCommand(int(m->wParam()), m->lParam());
            return true;
        default:
            break;
        }
    }
    return CQVChdParentDlg::event(e);
}

} // namespace vcx
