/*
 * Runs the noise level log as a frameless full-screen dialog. StartNoiseLog() prepares the buffers
 * and the log file and waits for a touch. Touch messages and timer countdowns then start a worker
 * thread that reads kNoiseFrames frames, first with a finger on the mark, then again after the
 * finger is lifted. The worker hands each progress step (code 0) and each finished run (code 1) to
 * the GUI thread through a call gate and waits meanwhile. Each run is evaluated and appended to
 * the log; the no-touch run also grades the noise and ends the log. The threads share count_ under
 * idleMutex_/idle_, and delivering_ tells the stop paths that a worker call is in progress, so
 * they do not join the worker from inside it.
 */
#include "diag/noise/noise_log_dlg.h"

#include "core/app_settings.h"
#include "core/controller_api.h"
#include "core/picture_ex.h"
#include "core/program_hooks.h"
#include "core/program_state.h"
#include "core/strings.h"
#include "ui/control_ids.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/string_table.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace vcx {

namespace {

// The stop paths loop from kTimerTouched to kTimerIdleStart, so these ids must stay a contiguous
// range.
constexpr int kTimerTouched = 1, kTimerRemoval = 2, kTimerAnimation = 3, kTimerLiftedEarly = 4,
              kTimerNoTouchRun = 5, kTimerIdleStart = 6;
// The two progress strings are formatted with the frame number through setText().
constexpr int kStringTouchedProgress = 1418, kStringNoTouchProgress = 1419, kStringRemoveFinger = 1420,
              kStringKeepTouch = 1421;
constexpr const char* kLogFailed = "Log Firmware File Failed.";

// Falls back to 800 × 600 when there is no primary screen.
QRect screenRect() {
    if (const QScreen* s = QGuiApplication::primaryScreen()) return s->geometry();
    return {0, 0, 800, 600};
}

}  // namespace

// One function-local flag shared by every dialog and read by the touch-echo hook. It is atomic, so
// the hook may read it outside the GUI thread.
std::atomic<bool>& NoiseLogTouchForward() {
    static std::atomic<bool> flag{false};
    return flag;
}

// The dialog is built hidden and reused: each StartNoiseLog() shows it again.
CQVLogNoiseInfo::CQVLogNoiseInfo(Controller& c, QWidget* parent) : QDialog(parent), c_(c) {
    addProgramStrings();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Noise Level Log"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    timers_ = new qvui::WindowTimers(this);

    // The whole screen; the text in its middle, the animations above and right of the mark.
    const QRect screen = screenRect();
    const int w = screen.width(), h = screen.height();
    setGeometry(screen);
    text_ = new QLabel(this);
    qvui::setControlId(text_, kIdText);
    QFont font(QStringLiteral("Arial"), 16);
    font.setBold(true);
    text_->setFont(font);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);
    text_->setAutoFillBackground(true);
    text_->setPalette(white);
    // The text is a scale-dependent height high: at scale 150 it is 150 × 60 / 100 = 90 px. The
    // scale is taken as at least 1.
    text_->setGeometry(w / 4, h / 2, w / 2, std::max(programState().screenScale, 1) * 60 / 100);
    const auto animation = [&](int id) {
        auto* picture = new CPictureEx(this);
        qvui::setControlId(picture, id);
        picture->Load(id, QStringLiteral("Gif"));
        // Both animations share one spot, 100 px right of and 180 px above the centre. Only one is
        // shown at a time.
        picture->move(w / 2 + 100, h / 2 - 180);
        picture->hide();
        return picture;
    };
    touchAnimation_ = animation(kIdTouchAnimation);
    removeAnimation_ = animation(kIdRemoveAnimation);

    // The touch callback forwards contacts while the flag is set.
    ProgramHooks& hooks = programHooks();
    // An existing hook is kept; only a missing one is installed.
    if (!hooks.touchEcho) hooks.touchEcho = [] { return NoiseLogTouchForward().load(); };
    hide();
}

CQVLogNoiseInfo::~CQVLogNoiseInfo() {
    // StopNoiseLog() may defer itself while a delivery is in progress, so the worker is stopped
    // and the frame freed here in any case.
    StopNoiseLog();
    stopWorker();
    releaseRun();
}

CPictureEx* CQVLogNoiseInfo::animation(int id) const {
    if (id == kIdTouchAnimation) return touchAnimation_;
    if (id == kIdRemoveAnimation) return removeAnimation_;
    return nullptr;
}

// ---- Start and stop ---------------------------------------------------------

bool CQVLogNoiseInfo::StartNoiseLog() {
    // A second start while a log runs is refused. The device handle is taken once per log.
    if (active_) return false;
    device_ = c_.dev.device;
    // Each failure releases whatever was already allocated before returning.
    if (!allocateBuffers()) {
        releaseRun();
        return false;
    }
    if (!openLog()) {
        releaseRun();
        return false;
    }
    active_ = true;
    stopPending_ = false;
    sendMain(qvui::WM_PAGE_STATE, 1, kDebugPageTemplate);
    std::fill(samples_.begin(), samples_.end(), uint16_t(0));
    NoiseLogTouchForward() = true;
    phase_ = WaitTouch;
    count_ = 0;
    touchState_ = liftState_ = 0;
    touchCountdown_ = removalTimer_ = false;
    setText(kStringKeepTouch);
    removeAnimation_->hide();
    touchAnimation_->show();
    touchAnimation_->Draw();
    // The touch animation plays for 2 s; the animation timer stops it.
    timers_->start(kTimerAnimation, 2000);
    setGeometry(screenRect());
    show();
    activateWindow();
    update();
    // Without a touch, the idle timer starts sampling on its 9th tick: 8 ticks count down to 0,
    // and the 9th reaches −1.
    countdown_ = 8;
    idleStart_ = true;
    timers_->start(kTimerIdleStart, 1000);
    return true;
}

bool CQVLogNoiseInfo::allocateBuffers() {
    if (device_ == INVALID_HANDLE_VALUE || !c_.api.BuildNewRawArray || !c_.api.GetNewRawCount) return false;
    frame_ = NewRawArray{};
    // frameBuilt_ lets releaseRun() free only a frame that was built.
    frameBuilt_ = c_.api.BuildNewRawArray(device_, &frame_) == 1;
    if (!frameBuilt_ || !frame_.mutual) return false;
    // The geometry sizes the buffers and the log: only what a read delivers.
    const DiagnosticInfo& info = c_.records.diagInfo;
    geometry_ = ClampNoiseGeometry(info.rows, info.columns, frame_.mutualCount);
    if (geometry_.empty()) return false;
    // Room for kNoiseFrames frames of nodes() values each, in frame order.
    samples_.assign(size_t(kNoiseFrames) * size_t(geometry_.nodes()), 0);
    return true;
}

bool CQVLogNoiseInfo::openLog() {
    ProgramState& ps = programState();
    const QString path = qvui::chooseSaveFile(this, QString(), ps.toolPaths[kDbgLogFolder],
                                              QStringLiteral("Quorvane Noise Level Log (*.csv)"));
    // An empty path, from a cancelled chooser, ends the start without a message.
    if (path.isEmpty()) return false;
    // Append mode keeps earlier logs in the chosen file.
    qvtext::TextWriter w(QFile::encodeName(path).constData(), qvtext::TextWriter::Mode::Append);
    if (!w.isOpen()) {
        qvui::showMessageBox(this, QLatin1String(kLogFailed), QLatin1String(kLogFailed), qvui::MessageIcon::Error);
        return false;
    }
    logPath_ = path;
    if (headerWriter_) headerWriter_(w);
    // The header's reads stopped the scanning: back to touch scanning.
    if (c_.api.EnterDiagnosticMode) {
        if (c_.records.diagInfo.capability[3] == 0) {
            c_.api.EnterDiagnosticMode(device_, 1);
            if (c_.api.EnablePCAPScan) c_.api.EnablePCAPScan(device_, 1);
        }
        c_.api.EnterDiagnosticMode(device_, 0);
    }
    // The file is closed here; evaluate() reopens it in append mode for each run's block.
    w.close();
    return true;
}

void CQVLogNoiseInfo::StopNoiseLog() {
    // Does nothing when no log runs, so the destructor can call it unconditionally.
    if (!active_) return;
    for (int id = kTimerTouched; id <= kTimerIdleStart; ++id) timers_->stop(id);
    touchAnimation_->Stop();
    removeAnimation_->Stop();
    // delivering_ > 0 means this runs inside onDebugCommand, while the worker is blocked on that
    // call. A join here would never return. stopPending_ keeps the queued retry to a single one.
    if (delivering_ > 0) {
        // Asked while the worker waits for this thread: it ends once the
        // delivery returns, and is joined then.
        running_ = false;
        idle_.notify_all();
        if (!stopPending_) {
            stopPending_ = true;
            QMetaObject::invokeMethod(this, [this] { StopNoiseLog(); }, Qt::QueuedConnection);
        }
        return;
    }
    stopWorker();
    // Diagnostic mode is left only if the log entered it.
    if (inDiagMode_) enterDiagnosticMode(false);
    NoiseLogTouchForward() = false;
    hide();
    releaseRun();
    // active_ is cleared last, so late worker messages and timers are ignored only once everything
    // is released.
    active_ = false;
    stopPending_ = false;
}

void CQVLogNoiseInfo::stopWithResult(int result) {
    // A request while a finish is already queued is ignored. The timers stop and the worker is
    // woken in both branches.
    if (!active_ || stopPending_) return;
    for (int id = kTimerTouched; id <= kTimerIdleStart; ++id) timers_->stop(id);
    touchAnimation_->Stop();
    removeAnimation_->Stop();
    running_ = false;
    idle_.notify_all();
    if (delivering_ > 0) {
        // The end of the second run arrives in a delivery of the worker, which
        // cannot be joined from inside it: finish once it has returned.
        stopPending_ = true;
        QMetaObject::invokeMethod(this, [this, result] { finishStop(result); }, Qt::QueuedConnection);
        return;
    }
    finishStop(result);
}

// If a StopNoiseLog() ran between the queueing and this call, there is nothing left to do. The
// main window gets code 8 with the result: 1 after the no-touch run, 0 on Escape or reject.
void CQVLogNoiseInfo::finishStop(int result) {
    if (!active_) return;
    stopWorker();
    enterDiagnosticMode(false);
    NoiseLogTouchForward() = false;
    hide();
    releaseRun();
    active_ = false;
    stopPending_ = false;
    sendMain(qvui::WM_DEBUG_COMMAND, 8, result);
}

void CQVLogNoiseInfo::stopWorker() {
    running_ = false;
    {
        // The notify happens under the mutex, so a worker that has just tested its predicate is
        // already waiting and cannot miss the wake-up.
        std::lock_guard lock(idleMutex_);
        idle_.notify_all();
    }
    // The worker leaves its loop when running_ is false or a sendMessage() returns false. The gate
    // is closed before the join and dropped after it.
    if (gate_) gate_->close();
    if (worker_.joinable()) worker_.join();
    gate_.reset();
}

void CQVLogNoiseInfo::releaseRun() {
    samples_.clear();
    samples_.shrink_to_fit();
    // The frame is freed only if it was built, then reset, so a second call does nothing.
    if (frameBuilt_ && c_.api.FreeNewRawArray) c_.api.FreeNewRawArray(device_, &frame_);
    frameBuilt_ = false;
    frame_ = NewRawArray{};
    count_ = 0;
}

// ---- Sampling ---------------------------------------------------------------

void CQVLogNoiseInfo::enterDiagnosticMode(bool on) {
    if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(device_, on ? 1 : 0);
    // inDiagMode_ follows the request even without the API entry, so the stop paths know what was
    // asked.
    inDiagMode_ = on;
}

void CQVLogNoiseInfo::saveFrequency() { savedFrequency_ = SendCmdReadF5(c_, 0x0F); }

void CQVLogNoiseInfo::startSampling() {
    if (worker_.joinable()) return;  // one worker per log
    count_ = 0;
    // An idle start without a touch also runs as the touched run.
    phase_ = TouchedRun;
    enterDiagnosticMode(true);
    running_ = true;
    // Each worker gets a new gate; stopWorker() discards it.
    gate_ = std::make_unique<qvui::GuiCallGate>();
    worker_ = std::thread([this] { NoiseLogSampleThread(); });
}

void CQVLogNoiseInfo::NoiseLogSampleThread() {
    const size_t n = size_t(geometry_.nodes());
    while (running_) {
        // The count is read once per pass and used as the slot index.
        const int count = count_.load();
        if (count >= kNoiseFrames) {
            // The run is complete: wait for the next one (timer 5) or the stop.
            std::unique_lock lock(idleMutex_);
            idle_.wait(lock, [this] { return !running_ || count_.load() < kNoiseFrames; });
            continue;
        }
        // Reports the 1-based frame number and waits until the GUI thread has handled it. A false
        // return ends the thread.
        if (!gate_->sendMessage(this, qvui::WM_DEBUG_COMMAND, 0, count + 1)) break;
        NewDiagRequest request{};
        request.cbSize = sizeof request;
        // Only a read that delivers at least n mutual values is kept, and its first n values are
        // copied: for 30 × 30 that is 900.
        if (c_.api.GetNewRawCount(device_, &frame_, &request) == 1 && frame_.mutual &&
            frame_.mutualCount >= 0 && size_t(frame_.mutualCount) >= n) {
            // The slot is written before the count that publishes it.
            std::copy_n(frame_.mutual, n, samples_.data() + size_t(count) * n);
            count_.store(count + 1);
            // After the last frame the GUI thread evaluates the run while this thread waits, so
            // samples_ does not change under it.
            if (count + 1 == kNoiseFrames && !gate_->sendMessage(this, qvui::WM_DEBUG_COMMAND, 1, 0)) break;
        }
        // A failed read repeats the same frame number.
        programSleep(c_, 10);
    }
}

void CQVLogNoiseInfo::evaluate() {
    const int n = geometry_.nodes();
    // An incomplete run or a buffer too small for it writes nothing.
    if (count_.load() < kNoiseFrames || samples_.size() < size_t(kNoiseFrames) * size_t(n)) return;
    const NoiseStats stats = ComputeNoiseStats(samples_.data(), kNoiseFrames, n);
    const bool touched = phase_ == TouchedRun;
    std::optional<NoiseGrade> grade;
    // Only the no-touch run is graded, against the threshold in the finger record's item9[0].
    if (!touched) grade = GradeNoise(ShareNoiseNodes(stats.deviation, c_.records.finger.item9[0].value));
    // If the log cannot be opened, the block is skipped but the sequence goes on.
    qvtext::TextWriter w(QFile::encodeName(logPath_).constData(), qvtext::TextWriter::Mode::Append);
    if (w.isOpen()) {
        WriteNoiseLogBlock(w, touched, samples_.data(), kNoiseFrames, geometry_, stats, grade);
        w.close();
    }
    if (!touched) {
        stopWithResult(1);
        return;
    }
    // During the removal animation the controller is out of diagnostic mode; the removal timer
    // fires after 1.9 s.
    phase_ = Removal;
    enterDiagnosticMode(false);
    touchAnimation_->Stop();
    touchAnimation_->hide();
    removeAnimation_->show();
    removeAnimation_->Draw();
    setText(kStringRemoveFinger);
    removalTimer_ = true;
    timers_->start(kTimerRemoval, 1900);
}

// ---- Messages ---------------------------------------------------------------

bool CQVLogNoiseInfo::event(QEvent* e) {
    // Timer and debug-command window messages are handled here; everything else goes to QDialog.
    if (auto* m = qvui::WindowMessage::from(e)) {
        switch (m->message()) {
        case qvui::WM_TIMER: onTimer(int(m->wParam())); return true;
        case qvui::WM_DEBUG_COMMAND: onDebugCommand(m->wParam(), m->lParam()); return true;
        default: break;
        }
    }
    return QDialog::event(e);
}

void CQVLogNoiseInfo::onDebugCommand(quint64 code, qint64 value) {
    // Messages that arrive after the log has ended are dropped.
    if (!active_) return;
    switch (code) {
    case 0:
    case 1: {
        // From the worker, which waits meanwhile.
        ++delivering_;
        if (code == 0) onProgress(int(value));
        else evaluate();
        --delivering_;
        break;
    }
    case 5: onTouch(value); break;
    default: break;
    }
}

void CQVLogNoiseInfo::onProgress(int n) {
    setText(phase_ == TouchedRun ? kStringTouchedProgress : kStringNoTouchProgress, n);
}

void CQVLogNoiseInfo::onTouch(qint64 kind) {
    // A touch while waiting cancels the idle countdown and starts sampling on the third 1 s tick
    // of the touched timer.
    if (kind == kTouchDown && phase_ == WaitTouch) {
        timers_->stop(kTimerIdleStart);
        idleStart_ = false;
        phase_ = TouchedRun;
        saveFrequency();
        setText(kStringKeepTouch);
        countdown_ = 2;
        touchCountdown_ = true;
        timers_->start(kTimerTouched, 1000);
    } else if (kind == kTouchUp && phase_ == TouchedRun && timers_->isActive(kTimerTouched)) {
        timers_->stop(kTimerTouched);
        touchCountdown_ = false;
        countdown_ = 2;
        setText(kStringKeepTouch);
        touchState_ = 1;
        timers_->start(kTimerLiftedEarly, 1000);
    } else if (kind == kTouchUp && phase_ == Removal && liftState_ == 0) {
        liftState_ = 1;
        timers_->start(kTimerNoTouchRun, 1000);
    }
}

void CQVLogNoiseInfo::onTimer(int id) {
    if (!active_) return;
    switch (id) {
    case kTimerTouched:
    case kTimerLiftedEarly:
    case kTimerIdleStart:
        // The three countdown timers share countdown_: a value of 2 starts sampling on the third
        // tick.
        if (--countdown_ >= 0) return;
        timers_->stop(id);
        if (id == kTimerTouched) touchCountdown_ = false;
        // touchState_ 2 marks sampling that started without a steady touch.
        if (id != kTimerTouched) touchState_ = 2;
        if (id == kTimerIdleStart) idleStart_ = false;
        startSampling();
        return;
    case kTimerRemoval:
        timers_->stop(id);
        removalTimer_ = false;
        removeAnimation_->Stop();
        // If no lift was seen, or the touch was not steady, the no-touch run starts right after
        // the animation instead of waiting for a lift.
        if (touchState_ == 2 || liftState_ == 0) {
            liftState_ = 1;
            timers_->start(kTimerNoTouchRun, 10);
        }
        return;
    case kTimerAnimation:
        timers_->stop(id);
        touchAnimation_->Stop();
        return;
    case kTimerNoTouchRun: {
        timers_->stop(id);
        liftState_ = 2;
        saveFrequency();
        phase_ = NoTouchRun;
        enterDiagnosticMode(true);
        {
            std::lock_guard lock(idleMutex_);
            // count_ is reset under the mutex, so the worker's wait predicate sees it below
            // kNoiseFrames and it resumes with frame 0.
            count_ = 0;
        }
        idle_.notify_all();
        return;
    }
    default: return;
    }
}

void CQVLogNoiseInfo::keyPressEvent(QKeyEvent* e) {
    // Esc ends the log on its release; the press must not close the dialog.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CQVLogNoiseInfo::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && !e->isAutoRepeat()) {
        // Auto-repeated releases are ignored. The log ends with result 0.
        stopWithResult(0);
        return;
    }
    QDialog::keyReleaseEvent(e);
}

void CQVLogNoiseInfo::reject() {
    // While a log runs, closing ends it with result 0, and finishStop() hides the dialog.
    // Otherwise the dialog rejects as usual.
    if (active_) stopWithResult(0);
    else QDialog::reject();
}

void CQVLogNoiseInfo::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (!active_) return;
    // The mark to hold: a black disc in the square W/2-25..W/2+25, H/2-100..H/2-50.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(width() / 2 - 25, height() / 2 - 100, 50, 50));
}

// ---- Helpers ----------------------------------------------------------------

void CQVLogNoiseInfo::setText(int stringId, int n) {
    QString text = qvui::loadString(quint32(stringId));
    // The loaded string serves as the printf format for n. A negative n leaves it as loaded.
    if (n >= 0) text = QString::asprintf(text.toUtf8().constData(), n);
    text_->setText(text);
}

QObject* CQVLogNoiseInfo::mainWindow() const {
    // Falls back to the parent's top-level window. Without either, sendMain() sends nothing.
    if (main_) return main_;
    if (QWidget* page = parentWidget()) return page->window();
    return nullptr;
}

void CQVLogNoiseInfo::sendMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::sendMessage(w, message, wParam, lParam);
}

}  // namespace vcx
