/*
 * Runs the system reference build from a diagnostic page and turns its result into process steps,
 * logs and silent results. CQVFactoryBaseDlg owns the page's controls and timers and starts one of
 * two procedures: CQVNewFBBuildDlg when g_wSRVersion is nonzero, otherwise CQVFBBuildDlg.
 * CQVFBBuildDlg is a frameless overlay that measures the noise of each frequency of each mode,
 * asks the operator when a whole mode is noisy, then starts the build with an E4 mode command and
 * polls its status. The procedures report a result code with WM_BUILD_PROGRESS. The page then
 * polls until the controller is ready, reads its status, and either posts a process step, saves a
 * log, or sends a silent result.
 */
#include "diag/reference/factory_base_dlg.h"

#include "diag/log_dlg.h"
#include "diag/reference/new_fb_build_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "diag/scan/scan_report.h"
#include "diag/view_window.h"
#include "core/report_header.h"
#include "core/app_settings.h"
#include "core/controller_api.h"
#include "core/device_text.h"
#include "core/pictures.h"
#include "core/process_items.h"
#include "core/program_state.h"
#include "text/text_file.h"
#include "ui/control_ids.h"
#include "ui/file_chooser.h"
#include "ui/modal_dialog.h"
#include "ui/string_table.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace vcx {

// ---- arithmetic --------------------------------------------------------------

FrequencyNoise MeasureFrequencyNoise(const int16_t* a, const int16_t* b, int n, int threshold) {
    // r.top keeps the 15 largest absolute differences in ascending order: a larger d pushes out
    // top[0] by shifting smaller entries down, so from an all-zero list a first d = 7 ends at
    // top[14]. mean is the integer average of top[0..9], the ten smallest of those fifteen. result
    // is the count of differences above the threshold, but only when that mean is also above it;
    // otherwise it is 0.
    FrequencyNoise r;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // The absolute difference of two int16_t values always fits uint16_t, up to 65535.
        const uint16_t d = uint16_t(std::abs(int(a[i]) - int(b[i])));
        if (d > r.top[0]) {
            // The smallest held value leaves; d goes to its place in the ascending list.
            int k = 0;
            while (k + 1 < 15 && r.top[size_t(k) + 1] < d) {
                r.top[size_t(k)] = r.top[size_t(k) + 1];
                ++k;
            }
            r.top[size_t(k)] = d;
        }
        if (d > threshold) ++count;
    }
    int sum = 0;
    for (int k = 0; k < 10; ++k) sum += r.top[size_t(k)];
    r.mean = uint16_t(sum / 10);
    r.result = r.mean > threshold ? count : 0;
    return r;
}

int BuildOverlayPercent(int step, int m, int f, int modes, int freqs, int polls, int limit) {
    // The scan fills 0 to 90 percent across modes and frequencies, and the wait fills 90 to 100.
    // For example, 4 modes, 3 frequencies, m = 1 and f = 2 give 22 + 45 / 3 = 37; 5 of 20 polls
    // give 92. Other steps give -1.
    if (step == CQVFBBuildDlg::kScan && modes > 0 && freqs > 0) return m * 90 / modes + (f * 90 / modes) / freqs;
    if (step == CQVFBBuildDlg::kWait && limit > 0) return polls * 10 / limit + 90;
    return -1;
}

// The middle half of the width, a fifth of the height tall, starting two fifths down; 1920 x 1080
// gives (480, 432, 960, 216).
QRect BuildOverlayRect(int w, int h) { return QRect(w / 4, 2 * h / 5, w - 2 * (w / 4), h / 5); }

// ---- the older procedure -------------------------------------------------------

namespace {
QString textOf(int id) { return qvui::loadString(id); }
}  // namespace

CQVFBBuildDlg::CQVFBBuildDlg(Controller& c, DiagState& s, QObject* view)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool), c_(c), s_(s), view_(view),
      timers_(new qvui::WindowTimers(this)), rand_([] { return std::rand(); }) {
    setFocusPolicy(Qt::StrongFocus);
    const struct {
        int id;
        const char* text;
        bool yes;
    } buttons[] = {{kIdYes, "Yes", true}, {kIdNo, "No", false}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        qvui::setControlId(button, b.id);
        button->hide();
        button->setFocusPolicy(Qt::NoFocus);  // the overlay keeps the keys: Esc reaches it
        const bool yes = b.yes;
        connect(button, &QPushButton::clicked, this, [this, yes] { answer(yes); });
    }
}

CQVFBBuildDlg::~CQVFBBuildDlg() = default;

QString CQVFBBuildDlg::overlayText() const {
    switch (step_) {
    case kScan:
    case kWait: {
        // The percentage replaces "%d%%" in the loaded string; the steps that are not measured
        // give their own texts.
        const int percent = BuildOverlayPercent(step_, m_, f_, modes_, freqs_, waitPolls_, waitLimit_);
        QString t = textOf(1132);
        return t.replace(QLatin1String("%d%%"), QString::number(percent) + QLatin1Char('%'));
    }
    case kQuestion: return textOf(1133);
    case kCancelled: return textOf(1134);
    case kRemoved: return textOf(1135);
    default: return {};
    }
}

void CQVFBBuildDlg::showButtons(bool shown) {
    const QRect r = rect();
    // Each button is a fifth of the overlay wide and a quarter of it high (at least 20), on either
    // side of the centre along the bottom edge.
    const int w = r.width() / 5, h = std::max(r.height() / 4, 20);
    if (auto* yes = qvui::findControl<QPushButton>(this, kIdYes)) {
        yes->setGeometry(r.width() / 2 - w - 10, r.height() - h - 8, w, h);
        yes->setVisible(shown);
    }
    if (auto* no = qvui::findControl<QPushButton>(this, kIdNo)) {
        no->setGeometry(r.width() / 2 + 10, r.height() - h - 8, w, h);
        no->setVisible(shown);
    }
}

bool CQVFBBuildDlg::selectFrequency(uint8_t v) {
    // The item protocol takes the value itself; older firmware its offset from 16.
    uint8_t p[5] = {0xF5, 0x00, 0xFF, 0x00, v};
    if (c_.dev.paraVersion <= 0) {
        p[2] = uint8_t(v - 16);
        p[4] = 0;
    }
    // Used for each scanned value and, in finish, to put savedFH_ back.
    return SendCmdPacket(c_, p);
}

void CQVFBBuildDlg::Start() {
    step_ = kScan;
    m_ = f_ = modesChecked_ = waitPolls_ = e4Failures_ = 0;
    interference_ = false;
    frequencyStep_ = false;
    savedFH_ = uint32_t(SendCmdReadF5(c_, 0x0F));
    // A controller that names more modes or frequencies than the value v =
    // f x 4 + m holds is taken at the largest it can hold.
    modes_ = std::min<int>(s_.g_nFreqModeCount, kMaxModes);
    freqs_ = std::min<int>(s_.g_nFreqPerMode, kMaxFreqs);
    const ParameterItem& item = c_.records.antiNoise.item1[0];
    // The stored noise threshold, but never below 11; a missing or smaller value gives 11.
    threshold_ = std::max<int>(item.present ? item.stored : 0, 11);
    update();
    // Without modes or frequencies the build is not run: the view gets code 1 at once and the
    // overlay never appears.
    if (modes_ == 0 || freqs_ == 0) {
        step_ = kIdle;
        if (view_) qvui::sendMessage(view_, qvui::WM_BUILD_PROGRESS, 1, 0);
        return;
    }
    // modesChecked_ counts the modes reached so far, and ReportBody prints that many.
    modesChecked_ = 1;
    const int n = std::max(c_.records.diagInfo.rows * c_.records.diagInfo.columns, 0);
    frameA_.assign(size_t(n), 0);
    frameB_.assign(size_t(n), 0);
    // Results are kept at index m x freqs_ + f, one slot per mode and frequency.
    means_.assign(size_t(modes_ * freqs_), 0);
    tops_.assign(size_t(modes_ * freqs_), {});
    if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, 1);
    frequencyStep_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        setGeometry(BuildOverlayRect(g.width(), g.height()).translated(g.topLeft()));
    }
    show();
    activateWindow();
    setFocus();
    // Timer ids are the step constants, and onTimer dispatches on them.
    timers_->start(kScan, 10);
}

// Pauses 10, 20 or 30 units, chosen by rand_.
void CQVFBBuildDlg::waitRandom() { programSleep(c_, (rand_() % 3 + 1) * 10); }

bool CQVFBBuildDlg::readFrame(std::vector<int16_t>& into) {
    NewRawArray& frame = c_.records.newRawArray;
    NewDiagRequest& request = c_.records.newDiagRequest;
    request.cbSize = sizeof request;
    request.scanArgument = request.loadArgument = request.dataKind = 0;
    if (!c_.api.GetNewRawCount || c_.api.GetNewRawCount(c_.dev.device, &frame, &request) != 1) return false;
    if (!frame.mutual || frame.mutualCount < 0 || size_t(frame.mutualCount) < into.size()) return false;
    // Each mutual value is stored as int16_t, so MeasureFrequencyNoise works with signed values.
    for (size_t i = 0; i < into.size(); ++i) into[i] = int16_t(frame.mutual[i]);
    return true;
}

int CQVFBBuildDlg::measure(int m, int f) {
    // Two frames, each after its own random pause; their differences give the noise. A failed read
    // returns -1 and leaves this slot's results unset.
    waitRandom();
    if (!readFrame(frameA_)) return -1;
    waitRandom();
    if (!readFrame(frameB_)) return -1;
    const FrequencyNoise r = MeasureFrequencyNoise(frameA_.data(), frameB_.data(), int(frameA_.size()), threshold_);
    const size_t at = size_t(m * freqs_ + f);
    tops_[at] = r.top;
    means_[at] = r.mean;
    return r.result;
}

void CQVFBBuildDlg::onFrequency() {
    // The value is f x 4 + m, so mode 2, frequency 1 selects 6. A failed select ends with code 14,
    // and a failed read with 12.
    if (!selectFrequency(uint8_t(f_ * 4 + m_))) return finish(14);
    const int result = measure(m_, f_);
    if (result < 0) return finish(12);
    // A quiet frequency passes its mode: the scan moves to the next mode's first frequency. A
    // noisy one tries the next frequency of the same mode.
    if (result == 0) {
        ++m_;
        f_ = 0;
        ++modesChecked_;
    } else if (++f_ >= freqs_) {
        // Every frequency of this mode is noisy: the operator decides.
        timers_->start(kQuestion, 10);
        return;
    }
    if (m_ < modes_) {
        update();
        timers_->start(kScan, 10);
        return;
    }
    // Diagnostic mode is left before the build starts, and frequencyStep_ is cleared so finish
    // does not leave it twice.
    if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, 0);
    frequencyStep_ = false;
    beginBuild();
}

void CQVFBBuildDlg::beginBuild() {
    // A refused E4 mode command ends with code 2. Otherwise the first status read comes 500 later,
    // and onWait polls every 500.
    if (!SendCmdSetModeE4(c_, 0)) return finish(2);
    programSleep(c_, 500);
    SendCmdGetStatusE4(c_, &status_);
    step_ = kWait;
    update();
    timers_->start(kWait, 500);
}

void CQVFBBuildDlg::onWait() {
    // Only an answered status read is judged: a missing reply counts a failure
    // and never passes for a finished build.
    uint16_t s = 0;
    const bool answered = SendCmdGetStatusE4(c_, &s) != 0;
    if (answered) {
        status_ = s;
        // Without 0x100, status_ is read once more after a short sleep, but the check below still
        // judges s, the first reading.
        if (!(s & 0x100)) {
            programSleep(c_, 50);
            SendCmdGetStatusE4(c_, &status_);
        }
    } else {
        ++e4Failures_;
    }
    // A fifth unanswered read ends the build with code 13.
    if (e4Failures_ > 4) return finish(13);
    // An answered status with both 0x100 and 0x001 clear is success, code 0.
    if (answered && (s & 0x101) == 0) return finish(0);
    // A timeout ends with code 5 and raises waitLimit_ by 4, so a later build on this overlay
    // polls longer.
    if (++waitPolls_ >= waitLimit_) {
        waitLimit_ += 4;
        return finish(5);
    }
    timers_->start(kWait, 500);
    update();
}

void CQVFBBuildDlg::onQuestion() {
    // No timer runs while the question waits, so a tick for Esc or a removal has to be started by
    // its own handler.
    step_ = kQuestion;
    showButtons(true);
    if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, 0);
    frequencyStep_ = false;
    update();
}

void CQVFBBuildDlg::answer(bool yes) {
    if (step_ != kQuestion) return;
    showButtons(false);
    // No ends with code 6. Yes builds anyway and sets interference_, which adds the warning to
    // ReportBody.
    if (!yes) return finish(6);
    if (!SendCmdSetModeE4(c_, 0)) return finish(2);
    programSleep(c_, 500);
    SendCmdGetStatusE4(c_, &status_);
    step_ = kWait;
    interference_ = true;
    update();
    timers_->start(kWait, 500);
}

void CQVFBBuildDlg::finish(int code) {
    // finish ends every path of the procedure and may run in any step. It stops each timer id from
    // kIdle to kRemoved and hands the code to the view, which shows text 1140 + code.
    if (frequencyStep_ && c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, 0);
    frequencyStep_ = false;
    step_ = kIdle;
    for (int id = kIdle; id <= kRemoved; ++id) timers_->stop(id);
    // A value that could not be read is not sent back: it would select another frequency.
    if (savedFH_ != 0xFF00) selectFrequency(uint8_t(savedFH_));
    showButtons(false);
    hide();
    if (view_) qvui::sendMessage(view_, qvui::WM_BUILD_PROGRESS, quint64(code), 0);
}

void CQVFBBuildDlg::onTimer(int id) {
    // Cancel and removal are checked before the step's own handler, so whichever timer fires next
    // ends the build.
    if (id < kIdle || id > kRemoved) return;
    timers_->stop(id);
    if (step_ == kCancelled) return finish(3);
    if (step_ == kRemoved) {
        // The device is gone: no command goes out any more.
        frequencyStep_ = false;
        // With frequencyStep_ cleared and savedFH_ at 0xFF00, finish sends nothing to the device.
        savedFH_ = 0xFF00;
        finish(4);
        FreeBuffers();
        return;
    }
    switch (id) {
    case kScan: onFrequency(); break;
    case kWait: onWait(); break;
    case kQuestion: onQuestion(); break;
    default: break;
    }
}

void CQVFBBuildDlg::Reset() {
    // An idle overlay just frees its frames and hides; a running one is marked and ends at its
    // next tick with code 4.
    if (step_ == kIdle) {
        FreeBuffers();
        hide();
        return;
    }
    step_ = kRemoved;
    update();
    // The question waits for no timer: the removal needs a tick to finish.
    if (!timers_->isActive(kScan) && !timers_->isActive(kWait)) timers_->start(kRemoved, 10);
}

void CQVFBBuildDlg::FreeBuffers() {
    frameA_ = {};
    frameB_ = {};
}

std::string CQVFBBuildDlg::ReportBody() const {
    std::string out;
    char line[128];
    // Lines are separated by '\r'; only the interference warning uses '\n'.
    std::snprintf(line, sizeof line, "\rThreshold : %d\r", threshold_);
    out += line;
    // modesChecked_ limits the output to the modes reached: a question on mode 1 leaves it at 2,
    // so modes 0 and 1 are printed.
    for (int k = 0; k < modesChecked_ && k < modes_; ++k) {
        std::snprintf(line, sizeof line, "\rFrequency mode : %d\r", k);
        out += line;
        out += "\rFH index, Mean, 1st ~ 15th diff\r\r";
        for (int j = 0; j < freqs_; ++j) {
            const size_t at = size_t(k * freqs_ + j);
            std::snprintf(line, sizeof line, "%d, %d", j, at < means_.size() ? means_[at] : 0);
            out += line;
            // The fifteen largest differences are printed from top[14] down to top[0].
            for (int d = 14; d >= 0; --d) {
                std::snprintf(line, sizeof line, ",%d", at < tops_.size() ? tops_[at][size_t(d)] : 0);
                out += line;
            }
            out += "\r";
        }
    }
    if (interference_) out += "\nWarning : Environmental interference.\n";
    return out;
}

bool CQVFBBuildDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e))
        if (m->message() == qvui::WM_TIMER) {
            // The timer id in wParam is the step; onTimer ignores ids outside kIdle..kRemoved.
            onTimer(int(m->wParam()));
            return true;
        }
    return QWidget::event(e);
}

void CQVFBBuildDlg::keyReleaseEvent(QKeyEvent* e) {
    // Esc marks the cancel, and finish(3) runs at the next tick.
    if (e->key() == Qt::Key_Escape && step_ != kIdle) {
        step_ = kCancelled;
        update();
        // The question has no timer running: the cancel needs a tick to finish.
        if (!timers_->isActive(kScan) && !timers_->isActive(kWait)) timers_->start(kCancelled, 10);
        e->accept();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void CQVFBBuildDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // White background with the step's text centred.
    p.fillRect(rect(), Qt::white);
    p.setFont(QFont(QStringLiteral("Tahoma"), 16));
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, overlayText());
}

// ---- the view ------------------------------------------------------------------

CQVFactoryBaseDlg::CQVFactoryBaseDlg(Controller& c, DiagState& s, QWidget* parent)
    : QWidget(parent), c_(c), s_(s), timers_(new qvui::WindowTimers(this)), probes_(c) {
    // older_ gets this page as the target of its WM_BUILD_PROGRESS messages, and newer_ gets it
    // through setView; the destructor deletes both.
    buildControls();
    older_ = new CQVFBBuildDlg(c_, s_, this);
    newer_ = new CQVNewFBBuildDlg(c_, s_, probes_);
    newer_->setView(this);
}

// The folder setting lives in the program state, so OnBnClickedSelectFolder's choice is used by
// the next log save.
const QString& CQVFactoryBaseDlg::logFolder() const { return programState().toolPaths[kDiagSRFolder]; }

CQVFactoryBaseDlg::~CQVFactoryBaseDlg() {
    delete newer_;
    delete older_;
}

void CQVFactoryBaseDlg::buildControls() {
    const struct {
        int id;
        const char* text;
        void (CQVFactoryBaseDlg::*slot)();
    } buttons[] = {{kIdStart, "Start", &CQVFactoryBaseDlg::OnBnClickedStart},
                   {kIdSaveLog, "Save log", &CQVFactoryBaseDlg::OnBnClickedSaveLog},
                   {kIdErase, "Erase", &CQVFactoryBaseDlg::OnBnClickedErase},
                   {kIdSelectFolder, "Select Folder", &CQVFactoryBaseDlg::OnBnClickedSelectFolder}};
    int y = 10;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        qvui::setControlId(button, b.id);
        button->setGeometry(10, y, 120, 26);
        y += 32;
        connect(button, &QPushButton::clicked, this, b.slot);
    }
    auto* autoSave = new QCheckBox(QStringLiteral("Auto Save Log"), this);
    qvui::setControlId(autoSave, kIdAutoSave);
    autoSave->setGeometry(10, y, 240, 22);
    // Auto Save is written back to the settings only in ExitDlg, while the System Reference box
    // below writes on every toggle.
    autoSave->setChecked(appSettings().options & kOptAutoSaveFB);
    auto* initDlg = new QCheckBox(QStringLiteral("Switch on the System Reference Dialog Box"), this);
    qvui::setControlId(initDlg, kIdInitDlg);
    initDlg->setGeometry(10, y + 26, 320, 22);
    initDlg->setChecked(appSettings().options & kOptFBInitDlg);
    connect(initDlg, &QCheckBox::toggled, this, [](bool on) {
        if (on)
            appSettings().options |= kOptFBInitDlg;
        else
            appSettings().options &= ~uint32_t(kOptFBInitDlg);
    });
    const int texts[] = {kIdVersion, kIdResult, kIdStatus};
    int ty = 10;
    for (int id : texts) {
        auto* label = new QLabel(this);
        qvui::setControlId(label, id);
        label->setGeometry(150, ty, 500, 24);
        ty += 30;
    }
    auto* picture = new QLabel(this);
    qvui::setControlId(picture, kIdPicture);
    // Right of the option boxes, whose texts reach x = 330: the result picture
    // takes its own size when it is shown and must not cover them.
    picture->setGeometry(340, ty, 64, 64);
    picture->hide();
    // Start, Save log and Erase begin disabled; endReadyPoll enables Start and sets Erase from the
    // status.
    for (int id : {kIdStart, kIdSaveLog, kIdErase}) enable(id, false);
}

// ViewMainWindow gives the main window the messages go to; with none, sendMain and postMain do
// nothing.
QObject* CQVFactoryBaseDlg::mainWindow() const { return ViewMainWindow(this, main_); }

void CQVFactoryBaseDlg::sendMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::sendMessage(w, message, wParam, lParam);
}

void CQVFactoryBaseDlg::postMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::postMessage(w, message, wParam, lParam);
}

void CQVFactoryBaseDlg::setText(int id, const QString& text) {
    if (auto* l = qvui::findControl<QLabel>(this, id)) l->setText(text);
}

void CQVFactoryBaseDlg::enable(int id, bool on) {
    if (QWidget* w = qvui::findControl(this, id)) w->setEnabled(on);
}

void CQVFactoryBaseDlg::SetStartEnabled(bool enabled) { enable(kIdStart, enabled); }

void CQVFactoryBaseDlg::AutoStart() {
    // Without optSR, processRun_ marks a process-item run, and a second AutoStart during one is
    // ignored. With optSR the flag is not touched.
    if (!startupState().options.optSR) {
        if (processRun_) return;
        processRun_ = true;
    }
    OnBnClickedStart();
}

void CQVFactoryBaseDlg::OnBnClickedStart() {
    if (older_->step() != CQVFBBuildDlg::kIdle || newer_->running()) return;  // one build at a time
    if (QWidget* p = qvui::findControl(this, kIdPicture)) p->hide();
    enable(kIdStart, false);
    enable(kIdSaveLog, false);
    setText(kIdResult, textOf(1362));
    removed_ = false;
    // The page reports busy; OnBuildProgress reports it idle again.
    sendMain(qvui::WM_PAGE_STATE, 1, 105);
    code_ = 0;
    // A nonzero g_wSRVersion chooses the newer procedure, and usedNewer_ later decides which
    // report body is written.
    usedNewer_ = s_.g_wSRVersion != 0;
    if (usedNewer_)
        newer_->Start();
    else
        older_->Start();
}

void CQVFactoryBaseDlg::OnBuildProgress(int code) {
    // Code 4 is the removal result: no result picture from the code, no log and no ready poll.
    if (code == 4) {
        showRemoval();
        // The page is idle again: a main window left busy would keep its
        // buttons locked after the device comes back.
        sendMain(qvui::WM_PAGE_STATE, 0, 105);
        if (processRun_) {
            processRun_ = false;
            postMain(qvui::WM_PROCESS_STEP, 3, 3);
        } else if (startupState().options.optSR) {
            // An unattended build whose device went away ends failed.
            sendMain(qvui::WM_SILENT_RESULT, 0, 0);
        }
        return;
    }
    code_ = code;
    // Result texts follow the codes, 1140 + code, so a success shows text 1140.
    setText(kIdResult, textOf(1140 + code));
    enable(kIdSaveLog, true);
    sendMain(qvui::WM_PAGE_STATE, 0, 105);
    if (auto* p = qvui::findControl<QLabel>(this, kIdPicture)) {
        const QPixmap picture = programPicture(code == 0 ? 219 : 220);
        p->setPixmap(picture);
        p->resize(picture.size()); // the result picture whole, whatever its size
        p->show();
    }
    // savePending_ lets endReadyPoll save the log or send a silent result once, after the
    // controller is ready.
    savePending_ = true;
    startReadyPoll();
}

void CQVFactoryBaseDlg::showRemoval() {
    // The view says why the build stopped, and keeps saying it after the
    // controller is back (until the next Start): no log, no ready poll.
    removed_ = true;
    savePending_ = false;
    setText(kIdResult, textOf(1144));
    if (auto* p = qvui::findControl<QLabel>(this, kIdPicture)) {
        const QPixmap picture = programPicture(220);
        p->setPixmap(picture);
        p->resize(picture.size());
        p->show();
    }
}

void CQVFactoryBaseDlg::startReadyPoll() {
    setText(kIdStatus, textOf(1129));
    enable(kIdStart, false);
    enable(kIdErase, false);
    readyPolls_ = 0;
    // Start and Erase stay disabled while polling every 500 until ready or out of polls.
    timers_->start(kTimerReady, 500);
}

bool CQVFactoryBaseDlg::readyNow() {
    // A negative reply is no answer, which is not ready; otherwise bit 0 means ready.
    const int b = SendCmdQueryE0(c_, 0xF7, 1);
    return b >= 0 && (b & 1);
}

void CQVFactoryBaseDlg::onReadyPoll() {
    // Only unready ticks advance the counter, so the poll ends on the first ready tick or the
    // (kReadyPolls + 1)th unready one.
    if (!readyNow() && ++readyPolls_ <= kReadyPolls) return;
    timers_->stop(kTimerReady);
    endReadyPoll();
}

void CQVFactoryBaseDlg::endReadyPoll() {
    // Start comes back even when the status below cannot be read.
    enable(kIdStart, true);
    uint16_t status = 0;
    if (!SendCmdGetStatusE4(c_, &status)) {
        // For a process item, an unreadable status posts step 4; for an unattended save, it ends
        // with a failed silent result.
        if (processRun_) {
            processRun_ = false;
            postMain(qvui::WM_PROCESS_STEP, 4, 3);
        } else if (savePending_ && startupState().options.optSR) {
            // An unattended build whose state cannot be read ends failed.
            savePending_ = false;
            sendMain(qvui::WM_SILENT_RESULT, 0, 0);
        }
        return;
    }
    // Status bit 0 chooses between texts 1130 and 1131, and enables Erase only when it is clear.
    const bool notInitialized = status & 1;
    setText(kIdStatus, textOf(notInitialized ? 1130 : 1131));
    enable(kIdErase, !notInitialized);
    if (processRun_) {
        processRun_ = false;
        if (notInitialized) {
            postMain(qvui::WM_PROCESS_STEP, 4, 3);
            return;
        }
        // An older reference stays active after a failed build: only a
        // completed build passes the item. The newer procedure reports either way.
        if (code_ != 0) {
            if (usedNewer_) writeProcessReport();
            postMain(qvui::WM_PROCESS_STEP, 2, 3);
            return;
        }
        // A report short of a section (a command that went unanswered) is no pass.
        if (!writeProcessReport()) {
            postMain(qvui::WM_PROCESS_STEP, kProcessFail, 3);
            return;
        }
        // The report poll waits for the controller to be ready again before passing the item.
        reportPolls_ = 0;
        timers_->start(kTimerReport, 500);
        return;
    }
    // Only a build result sets savePending_, so a ready poll after Refresh or Erase stops here.
    if (!savePending_) return;
    savePending_ = false;
    const bool sr = startupState().options.optSR;
    if (!notInitialized) {
        auto* box = qvui::findControl<QCheckBox>(this, kIdAutoSave);
        if ((box && box->isChecked()) || sr) OnBnClickedSaveLog();
    } else if (sr) {
        sendMain(qvui::WM_SILENT_RESULT, 0, 0);
    }
}

void CQVFactoryBaseDlg::onReportPoll() {
    if (!readyNow() && ++reportPolls_ <= kReadyPolls) return;
    timers_->stop(kTimerReport);
    postMain(qvui::WM_PROCESS_STEP, 1, 3);
}

bool CQVFactoryBaseDlg::writeProcessReport() {
    char name[512];
    // kReportName takes the process report folder as its one argument.
    std::snprintf(name, sizeof name, kReportName, scanShared().processReportFolder.c_str());
    qvtext::TextWriter file(name, qvtext::TextWriter::Mode::Append);
    if (!file.isOpen()) return false;
    file.write("\r[ Build System Reference Result ]\r");
    WriteProcessVersions(file, ReportDeviceOf(c_));
    const bool complete = writeBody(file);
    // The report is good only if the file closes and the body had every section.
    return file.close() && complete;
}

bool CQVFactoryBaseDlg::writeBody(qvtext::TextWriter& w) {
    // The older body has no missing sections, so it always counts as complete.
    if (!usedNewer_) {
        w.write(older_->ReportBody());
        return true;
    }
    // The result text is always taken in English, whatever language the page shows.
    const QString result = qvui::StringTable::instance().text(quint32(1140 + code_), qvui::Language::English);
    return newer_->WriteReportBody(w, result.toStdString());
}

void CQVFactoryBaseDlg::OnBnClickedSaveLog() {
    const bool sr = startupState().options.optSR;
    if (!usedNewer_ && code_ != 0) {
        // Nothing to save after a failed older build; an unattended run ends
        // failed (an older reference still in the controller does not make it pass).
        if (sr) sendMain(qvui::WM_SILENT_RESULT, 0, 0);
        return;
    }
    // An unattended run's verdict is the build's, whether the log is saved or not.
    const int verdict = code_ == 0 ? 1 : 0;
    CLogDlg log(c_.dev.modelName, s_.AutoSaveBarcode != 0, false, this);
    if (qvui::execDialog(log) != QDialog::Accepted) {
        if (sr) sendMain(qvui::WM_SILENT_RESULT, 0, verdict);
        return;
    }
    // The log goes to "folder/model_batch_t0.csv", with t0 from the log dialog's times.
    const QString path = QStringLiteral("%1/%2_%3_%4.csv")
                             .arg(QDir::cleanPath(logFolder()), c_.dev.modelName,
                                  QString::fromStdString(scanShared().g_strBatch1),
                                  QString::fromStdString(log.times().t0));
    qvtext::TextWriter file(QFile::encodeName(path).constData(), qvtext::TextWriter::Mode::Append);
    bool saved = false;
    if (file.isOpen()) {
        WriteLogHeader(file, c_, 3);
        writeBody(file);
        saved = file.close();
    }
    if (saved) {
        enable(kIdSaveLog, false);
        programState().referenceLogFile = path;  // the device log is appended to it
    }
    // A saved log of a manual run, or of a passing unattended one, goes on to the Debug page. An
    // unattended run that failed or was not saved ends with a silent result carrying the verdict.
    if (saved && (!sr || verdict == 1))
        sendMain(qvui::WM_DEBUG_FORWARD, 0, 1);  // the Debug page's device log; it ends an unattended run
    else if (sr)
        sendMain(qvui::WM_SILENT_RESULT, 0, verdict);
}

void CQVFactoryBaseDlg::OnBnClickedErase() {
    // The E4 command is sent as is; the following ready poll then shows the status and enables
    // Start.
    SendCmdSetModeE4(c_, 0xFF);
    startReadyPoll();
}

void CQVFactoryBaseDlg::OnBnClickedSelectFolder() {
    const QString chosen = qvui::chooseFolder(this, QStringLiteral("Select Log File Folder"), logFolder());
    if (!chosen.isEmpty()) programState().toolPaths[kDiagSRFolder] = chosen;
}

void CQVFactoryBaseDlg::Refresh() {
    removed_ = false;  // the result text keeps saying it until the next Start
    if (QWidget* p = qvui::findControl(this, kIdPicture)) p->hide();
    const uint16_t v = s_.g_wSRVersion;
    // The version's hundreds give the number before the point and the rest the number after it, so
    // 205 shows "2.5" and 250 "2.50".
    setText(kIdVersion, QString::asprintf("%d.%d", v / 100, v % 100));
    older_->FreeBuffers();
    newer_->Prepare();
    startReadyPoll();
}

void CQVFactoryBaseDlg::ResetProcedures() {
    // A build going on ends with its removal result (at its next tick). One
    // that failed while the view still waited for the controller to come ready
    // (a manual build) failed because it went: its result says so instead.
    if (older_->step() != CQVFBBuildDlg::kIdle || newer_->running())
        removed_ = true;
    else if (code_ != 0 && savePending_ && !processRun_ && !startupState().options.optSR &&
             timers_->isActive(kTimerReady))
        showRemoval();
    enable(kIdErase, false);  // nothing to erase until a controller is there again
    enable(kIdStart, false);
    enable(kIdSaveLog, false);
    // A process item past its build waits only on the ready poll (and, its
    // report written, on the report poll, which only a process item starts):
    // stopped, the item ends here. A build still running ends through its own
    // removal step.
    const bool itemWaits = (processRun_ && timers_->isActive(kTimerReady)) || timers_->isActive(kTimerReport);
    timers_->stop(kTimerReady);
    timers_->stop(kTimerReport);
    if (itemWaits) {
        processRun_ = false;
        savePending_ = false;
        postMain(qvui::WM_PROCESS_STEP, kProcessControllerRemoved, 3);
    }
    // Reset last: an idle procedure frees its frames and hides, and a running one marks its
    // removal to finish at its next tick.
    older_->Reset();
    newer_->Reset();
}

void CQVFactoryBaseDlg::ExitDlg() {
    auto* box = qvui::findControl<QCheckBox>(this, kIdAutoSave);
    if (box) {
        if (box->isChecked())
            appSettings().options |= kOptAutoSaveFB;
        else
            appSettings().options &= ~uint32_t(kOptAutoSaveFB);
    }
    older_->FreeBuffers();
    // A running newer procedure is left to end on its own; only an idle one is reset here.
    if (!newer_->running()) newer_->Reset();
}

void CQVFactoryBaseDlg::LayoutControls(int sizeType) {
    // The first call only records the starting geometry; later calls resize relative to it through
    // SizeForParent.
    if (!firstSeen_) {
        first_ = geometry();
        firstSeen_ = true;
        return;
    }
    resize(SizeForParent(this, first_.size(), sizeType));
}

bool CQVFactoryBaseDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        switch (m->message()) {
        case qvui::WM_TIMER:
            if (m->wParam() == kTimerReady) onReadyPoll();
            else if (m->wParam() == kTimerReport) onReportPoll();
            return true;
        // WM_BUILD_PROGRESS from either procedure carries the result code in wParam.
        case qvui::WM_BUILD_PROGRESS: OnBuildProgress(int(m->wParam())); return true;
        default: break;
        }
    }
    return QWidget::event(e);
}

}  // namespace vcx
