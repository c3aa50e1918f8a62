/*
 * Runs the reference build on a frameless, always-on-top full-screen overlay as a timer-driven
 * step machine. Start clears the shared DiagState and arms the kStart timer. Each tick runs one
 * step, which either advances step_ or sets code_, and the next timer is keyed by the new step. A
 * nonzero code_ ends the build on the next tick through Finish, which first offers the operator
 * Yes/No once for question codes. Finish reports code_ to view_ with WM_BUILD_PROGRESS.
 * WriteReportBody later writes the report from the recorded state, and the device raw array is
 * built lazily and freed on Prepare, idle Reset and destruction.
 */
#include "diag/reference/new_fb_build_dlg.h"

#include "diag/scan/scan_checks.h"

#include "core/controller_api.h"
#include "text/text_file.h"
#include "ui/control_ids.h"
#include "ui/string_table.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace vcx {

using namespace newfb;

namespace {

constexpr uint16_t kBuildBusy = 0x0100;   // status bit 8: the firmware still builds
constexpr uint16_t kSaveFailed = 0x0201;  // bits 0 and 9 after the save

// Falls back to 1024x768 when there is no primary screen.
QRect screenRect() {
    if (const QScreen* s = QGuiApplication::primaryScreen()) return s->geometry();
    return QRect(0, 0, 1024, 768);
}

}  // namespace

// The overlay covers the screen and starts hidden, with the question buttons hidden too, until
// Start shows it.
CQVNewFBBuildDlg::CQVNewFBBuildDlg(Controller& c, DiagState& s, ScanCheckAnswers& device, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), c_(c), s_(s),
      device_(device) {
    timers_ = new qvui::WindowTimers(this);
    const QRect screen = screenRect();
    setGeometry(screen);
    const QuestionButtons b = LayoutQuestionButtons(screen.width(), screen.height());
    yes_ = new QPushButton(QStringLiteral("Yes"), this);
    no_ = new QPushButton(QStringLiteral("No"), this);
    qvui::setControlId(yes_, kIdYes);
    qvui::setControlId(no_, kIdNo);
    yes_->setGeometry(b.yes);
    no_->setGeometry(b.no);
    // Esc reaches the overlay itself whatever was clicked last.
    setFocusPolicy(Qt::StrongFocus);
    yes_->setFocusPolicy(Qt::NoFocus);
    no_->setFocusPolicy(Qt::NoFocus);
    connect(yes_, &QPushButton::clicked, this, &CQVNewFBBuildDlg::OnBnClickedYes);
    connect(no_, &QPushButton::clicked, this, &CQVNewFBBuildDlg::OnBnClickedNo);
    showQuestion(false);
    // cbSize is set before any request is sent.
    request_.cbSize = sizeof(NewDiagRequest);
    hide();
}

CQVNewFBBuildDlg::~CQVNewFBBuildDlg() { freeArray(); }

int CQVNewFBBuildDlg::modeCount() const { return s_.g_nFreqModeCount; }

// isVisibleTo(this) reports the buttons' own visibility, independent of whether the overlay is
// shown.
bool CQVNewFBBuildDlg::questionShown() const { return yes_->isVisibleTo(this) || no_->isVisibleTo(this); }

void CQVNewFBBuildDlg::showQuestion(bool show) {
    yes_->setVisible(show);
    no_->setVisible(show);
}

// Reuses the array while mutual is set. Otherwise it asks the device, and a missing API entry
// counts as failure.
bool CQVNewFBBuildDlg::buildArray() {
    if (array_.mutual) return true;
    return c_.api.BuildNewRawArray && c_.api.BuildNewRawArray(c_.dev.device, &array_);
}

void CQVNewFBBuildDlg::freeArray() {
    // Nothing is freed when all four pointers are null. Zeroing afterwards makes the next
    // buildArray allocate fresh.
    if (!array_.mutual && !array_.extra && !array_.last && !array_.whole) return;
    if (c_.api.FreeNewRawArray) c_.api.FreeNewRawArray(c_.dev.device, &array_);
    array_ = NewRawArray{};
}

void CQVNewFBBuildDlg::Prepare() {
    // Timers are keyed by step id, so this cancels the pending tick of the current step.
    timers_->stop(step_);
    step_ = kIdle;
    code_ = overridden_ = 0;
    e4Failures_ = waitPolls_ = checksDone_ = 0;
    asked_ = false;
    // The noise threshold comes from the first stored anti-noise item.
    threshold_ = c_.records.antiNoise.item1[0].stored;
    freeArray();
    buildArray();
    const size_t n = size_t(c_.records.diagInfo.rows) * size_t(c_.records.diagInfo.columns);
    baseLine_.assign(n, 0);
}

void CQVNewFBBuildDlg::Reset() {
    // When no build runs, Reset releases the array and the base line and hides the overlay. During
    // a build it only marks the build as unplugged, and the next tick finishes it.
    if (step_ == kIdle) {
        freeArray();
        baseLine_.clear();
        showQuestion(false);
        hide();
        return;
    }
    code_ = kCodeUnplugged;
    update();
    // Waiting for the operator no timer runs: the build ends now.
    if (questionShown()) {
        showQuestion(false);
        Finish();
    }
}

void CQVNewFBBuildDlg::Start() {
    // Ignored while a build is running.
    if (step_ != kIdle) return;
    code_ = overridden_ = 0;
    e4Failures_ = waitPolls_ = checksDone_ = 0;
    asked_ = false;
    noise_.fill(0);
    step_ = kStart;
    const size_t n = size_t(c_.records.diagInfo.rows) * size_t(c_.records.diagInfo.columns);
    baseLine_.assign(n, 0);
    // Mode frames and the fail map are zeroed to rows*columns cells, so the report never shows
    // data from an earlier build.
    for (Frame& f : s_.ModeFrame) f.assign(n, 0);
    s_.g_FailMap.assign(n, 0);
    s_.BaseFlatMax.fill(0);
    s_.BaseFlatCount.fill(0);
    s_.BaseFlatFailModes = 0;
    showQuestion(false);
    show();
    update();
    timers_->start(kStart, kFirstTimerMs);
}

bool CQVNewFBBuildDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        // The WM_TIMER wParam is the timer id, which equals a step.
        if (m->message() == qvui::WM_TIMER) {
            onTimer(int(m->wParam()));
            return true;
        }
    }
    // Escape cancels on release. The press is swallowed so it never reaches QWidget's default
    // handling.
    if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        Cancel();
        return true;
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) return true;
    return QWidget::event(e);
}

void CQVNewFBBuildDlg::Cancel() {
    if (step_ == kIdle) return;
    // Only sets the code; the build ends when the next tick reaches Finish.
    code_ = kCodeCancelled;
    update();
}

void CQVNewFBBuildDlg::onTimer(int id) {
    // Ids outside the step range belong to other timers. Stopping the timer on arrival makes each
    // tick fire once.
    if (id < kStart || id > kDone) return;
    timers_->stop(id);
    if (step_ == kIdle) return;
    // A set code skips the step and ends the build.
    if (code_ != kCodeNone) {
        Finish();
        return;
    }
    runStep(id);
}

void CQVNewFBBuildDlg::runStep(int step) {
    const int before = step_;
    switch (step) {
    case kStart: stepStart(); break;
    case kWait: stepWait(); break;
    case kNoise: stepNoise(); break;
    case kBaseLine: stepBaseLine(); break;
    case kNearRaw: stepNearRaw(); break;
    case kModeFrames: stepModeFrames(); break;
    case kBaseFlat: stepBaseFlat(); break;
    case kSave:
        if (saveBase())
            step_ = kDone;
        else
            code_ = kCodeSave;
        break;
    case kDone: Finish(); return;
    default: return;
    }
    // No timer is armed once the build has gone idle.
    if (step_ == kIdle) return;
    update();
    // The slow delay applies to the first wait after start and to repeated busy polls with no
    // error. For example, kWait to kWait with code 0 is slow. A failure code always gets the fast
    // delay so it finishes promptly.
    const bool slow = (before == kStart && step_ == kWait) || (before == kWait && step_ == kWait && code_ == 0);
    // The next tick is keyed by step_. If a step set a code without advancing, the same id fires
    // and onTimer finishes.
    timers_->start(step_, slow ? kSlowTimerMs : kFastTimerMs);
}

void CQVNewFBBuildDlg::stepStart() {
    // Without frequency modes the build cannot start.
    if (modeCount() == 0) {
        code_ = kCodeStart;
        return;
    }
    if (!SendCmdSetModeE4(c_, 1)) {
        code_ = kCodeStartRefused;
        return;
    }
    step_ = kWait;
}

// Failed status reads are counted consecutively and any answer resets the count. The build is done
// once status bit 8 clears.
void CQVNewFBBuildDlg::stepWait() {
    uint16_t status = 0;
    if (!SendCmdGetStatusE4(c_, &status)) {
        ++e4Failures_;
    } else {
        e4Failures_ = 0;
        if (!(status & kBuildBusy)) {
            step_ = kNoise;
            return;
        }
    }
    // More than kMaxE4Failures consecutive unanswered reads ends the build.
    if (e4Failures_ > kMaxE4Failures) {
        code_ = kCodeStatusSilent;
        return;
    }
    // Every unfinished poll counts, answered or not, and also drives the waiting percent.
    if (++waitPolls_ >= kMaxWaitPolls) code_ = kCodeWaitTimeout;
}

void CQVNewFBBuildDlg::stepNoise() {
    uint32_t levels = 0;
    if (!SendCmdQueryF5(c_, 0x05, &levels)) {
        code_ = kCodeStart;
        return;
    }
    // Mode i's level is byte i of the answer, low byte first. For example, 0x00002A10 gives mode 0
    // 0x10 and mode 1 0x2A.
    for (int i = 0; i < kNoiseModes; ++i) noise_[size_t(i)] = uint8_t(levels >> (8 * i));
    checksDone_ = 1;
    // All levels are stored before judging, so the report shows them even on interference. Any
    // checked mode at or above the threshold fails.
    for (int i = 0; i < NoiseModeCount(modeCount()); ++i)
        if (noise_[size_t(i)] >= threshold_) code_ = kCodeInterference;
    if (code_ == kCodeNone) step_ = kBaseLine;
}

void CQVNewFBBuildDlg::setUpScanning(bool& ok) {
    // Capability byte 3 zero selects PCAP scan with argument 0, and anything else selects
    // diagnostic mode 1. A missing API entry leaves ok false.
    if (c_.records.diagInfo.capability[3] == 0)
        ok = c_.api.EnablePCAPScan && c_.api.EnablePCAPScan(c_.dev.device, 0);
    else
        ok = c_.api.EnterDiagnosticMode && c_.api.EnterDiagnosticMode(c_.dev.device, 1);
}

// Undoes setUpScanning for the same capability choice. Calls whose entry is missing are skipped.
void CQVNewFBBuildDlg::restoreScanning() {
    HANDLE d = c_.dev.device;
    if (c_.records.diagInfo.capability[3] == 0) {
        if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(d, 1);
        if (c_.api.EnablePCAPScan) c_.api.EnablePCAPScan(d, 1);
        if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(d, 0);
    } else if (c_.api.EnterDiagnosticMode) {
        c_.api.EnterDiagnosticMode(d, 0);
    }
}

// Succeeds only when mutual holds at least rows*columns values. A negative count is treated as 0.
bool CQVNewFBBuildDlg::readFrame(uint8_t kind) {
    request_.cbSize = sizeof(NewDiagRequest);
    request_.dataKind = kind;
    const size_t n = size_t(c_.records.diagInfo.rows) * size_t(c_.records.diagInfo.columns);
    return buildArray() && c_.api.GetNewDiagData && c_.api.GetNewDiagData(c_.dev.device, &array_, &request_) &&
           array_.mutual && size_t(std::max(array_.mutualCount, 0)) >= n;
}

void CQVNewFBBuildDlg::stepBaseLine() {
    bool ok = false;
    setUpScanning(ok);
    if (ok) {
        // The request is cleared before the base-line read; readFrame sets cbSize again.
        request_ = NewDiagRequest{};
        ok = readFrame(0);
    }
    if (!ok) {
        code_ = kCodeBaseLine;
        return;
    }
    // Copies exactly baseLine_.size() values, which equals the rows*columns that readFrame
    // checked.
    baseLine_.assign(array_.mutual, array_.mutual + baseLine_.size());
    step_ = kNearRaw;
}

void CQVNewFBBuildDlg::stepNearRaw() {
    // Set before judging, so the near-raw section is printed even when the check fails.
    checksDone_ = 2;
    const ScanGrid g{c_.records.diagInfo.rows, c_.records.diagInfo.columns};
    // The build reads a frame per mode, so the slave's row is judged like any other.
    if (!CheckNearRawData(g, baseLine_, s_.g_FailMap, s_.g_ColumnFlags, std::nullopt).pass)
        code_ = kCodeNearRaw;
    else
        step_ = kModeFrames;
}

void CQVNewFBBuildDlg::stepModeFrames() {
    const size_t n = baseLine_.size();
    // Mode u above 0 is read with kind u|0x80.
    for (int u = 0; u < FrameModeCount(modeCount()); ++u) {
        // Mode 0's frame is the base-line frame the array still holds.
        if (u > 0 && !readFrame(uint8_t(u | 0x80))) {
            code_ = kCodeModeFrame;
            return;
        }
        // One more per stored frame, so the report prints checksDone minus 2 modes.
        ++checksDone_;
        s_.ModeFrame[size_t(u)].assign(array_.mutual, array_.mutual + n);
    }
    step_ = kBaseFlat;
}

void CQVNewFBBuildDlg::stepBaseFlat() {
    const ScanGrid g{c_.records.diagInfo.rows, c_.records.diagInfo.columns};
    // Stats start from the stored values and are written back, so the report prints what the check
    // found.
    BaseFlatStats stats{s_.BaseFlatMax, s_.BaseFlatCount, s_.BaseFlatMaxLimit};
    const BaseFlatResult r = CheckBaseFlat(g, s_.ModeFrame, FrameModeCount(modeCount()), s_.g_FailMap,
                                           s_.g_ColumnFlags, BaseFlatParamsOf(c_, device_), stats);
    s_.BaseFlatMax = stats.max;
    s_.BaseFlatCount = stats.count;
    s_.BaseFlatMaxLimit = stats.maxLimit;
    // Bit u set means mode u failed.
    s_.BaseFlatFailModes = r.failedModes;
    if (r.pass)
        step_ = kSave;
    else
        code_ = kCodeBaseFlat;
}

bool CQVNewFBBuildDlg::saveBase() {
    // Mode 2 saves the base. After a 50 ms pause the status is read, and the save fails if the
    // command is refused, the status goes unanswered, or either kSaveFailed bit is set.
    const bool saved = SendCmdSetModeE4(c_, 2);
    programSleep(c_, 50);
    uint16_t status = 0;
    const bool answered = SendCmdGetStatusE4(c_, &status);
    return saved && answered && (status & kSaveFailed) == 0;
}

void CQVNewFBBuildDlg::Finish() {
    update();
    // The first question code shows Yes/No and keeps the build open. asked_ makes the next Finish
    // end the build.
    if (!asked_ && IsQuestionCode(code_)) {
        asked_ = true;
        showQuestion(true);
        return;
    }
    // Scanning is set up only from the base-line step onward, so it is restored only past the
    // noise step.
    if (step_ > kNoise) restoreScanning();
    step_ = kIdle;
    showQuestion(false);
    hide();
    // The outcome code travels as wParam. Nothing is sent when no view is attached.
    if (view_) qvui::sendMessage(view_.data(), qvui::WM_BUILD_PROGRESS, quint64(code_), 0);
}

// Saves despite the failure. On success the failed code moves to overridden_ for the report
// warning, and kDone finishes with no error code. If the save fails, the build finishes with the
// original code.
void CQVNewFBBuildDlg::OnBnClickedYes() {
    if (step_ == kIdle || !questionShown()) return;
    showQuestion(false);
    if (!saveBase()) {
        Finish();
        return;
    }
    step_ = kDone;
    overridden_ = code_;
    code_ = kCodeNone;
    update();
    timers_->start(kDone, kFastTimerMs);
}

// Ends the build keeping the failure code.
void CQVNewFBBuildDlg::OnBnClickedNo() {
    if (step_ == kIdle || !questionShown()) return;
    showQuestion(false);
    Finish();
}

QString CQVNewFBBuildDlg::overlayText() const {
    const int id = OverlayTextId(code_);
    if (!id) return {};
    QString text = qvui::loadString(quint32(id));
    // The working text is a format string that takes the current percent.
    if (id == kTextWorking) text = QString::asprintf(text.toUtf8().constData(), StepPercent(step_, waitPolls_));
    return text;
}

void CQVNewFBBuildDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width(), H = height();
    // The box takes the middle half of the width and 40% to 60% of the height. For example,
    // 1000x800 gives (250,320)-(750,480).
    const QRect area(QPoint(W / 4, H * 2 / 5), QPoint(W * 3 / 4, H * 3 / 5));
    p.fillRect(area, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(area);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(16);
    p.setFont(font);
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, overlayText());
}

bool CQVNewFBBuildDlg::WriteReportBody(qvtext::TextWriter& w, std::string_view resultText) {
    const DiagnosticInfo& info = c_.records.diagInfo;
    // 0xFF00 counts as version 0, so no version-gated sections are written.
    const uint16_t version = s_.g_wSRVersion == 0xFF00 ? 0 : s_.g_wSRVersion;
    // A section whose command went unanswered says so where it stands: the
    // body is never a shorter one that reads complete.
    bool complete = true;
    // Versions above 100 add the mode-invalid line, built from p[1]..p[4] after the call.
    if (version > 100) {
        uint8_t p[5] = {0xE4, 0x00, 0x00, 0x00, 0x01};
        if (SendCmdPacket(c_, p)) {
            WriteModeInvalid(w, {p[1], p[2], p[3], p[4]});
        } else {
            w.write("\rMode Invalid : not read\r");
            complete = false;
        }
    }
    // Versions above 101 read a flush-base frame per mode with kind u|0x10, after a 500 ms pause.
    // A failed read stops the loop and marks the report incomplete.
    if (version > 101) {
        bool ok = false;
        setUpScanning(ok);
        programSleep(c_, 500);
        WriteFlushBaseHeading(w);
        for (int u = 0; u < FrameModeCount(modeCount()); ++u) {
            if (!readFrame(uint8_t(u | 0x10))) {
                w.printf("\rFrequency Mode %d : not read\r", u);
                complete = false;
                break;
            }
            WriteFlushBaseMode(w, u, array_.mutual, size_t(std::max(array_.mutualCount, 0)), array_.extra,
                               size_t(std::max(array_.extraCount, 0)), info.rows, info.columns, info.extraColumns);
        }
        // The section sets scanning up after the build restored it: restore it again.
        restoreScanning();
    }
    // The remaining sections come from the state the build recorded. The result text and
    // overridden code select the warning line.
    BuildSections b;
    b.rows = info.rows;
    b.columns = info.columns;
    b.checksDone = checksDone_;
    b.threshold = threshold_;
    b.modeCount = modeCount();
    b.noise = noise_;
    b.baseLine = &baseLine_;
    b.state = &s_;
    b.resultText = resultText;
    b.overriddenCode = overridden_;
    WriteBuildSections(w, b);
    return complete;
}

}  // namespace vcx
