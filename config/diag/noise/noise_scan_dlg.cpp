/*
 * Runs the noise scan in a Qt view and draws its graded node grid. A run starts from the Start
 * button, from StartProcess (production: the patterns from 1 upward in turn, each appended to a
 * process report and reported with WM_PROCESS_STEP) or from StartCommandLine (one pattern, saved
 * automatically). Each pattern may show a full-screen picture and send row commands. If the
 * device's anti-noise record asks for it, the run then waits for a frequency reading to repeat,
 * and finally samples raw frames into a NoiseSampler on a timer. Timer ticks arrive as WM_TIMER
 * messages and step through settle start, settle polling and sampling. bRunning_, nPatternIndex_
 * (0 for interactive runs) and nRounds_ tie these steps together, and Stop or DeviceGone end them.
 */
#include "diag/noise/noise_scan_dlg.h"

#include "diag/log_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "diag/view_window.h"
#include "core/app_settings.h"
#include "core/chd_parent_dlg.h"
#include "core/controller_api.h"
#include "core/main_ids.h"
#include "core/pictures.h"
#include "core/process_items.h"
#include "core/program_state.h"
#include "core/strings.h"
#include "ui/control_ids.h"
#include "ui/modal_dialog.h"
#include "ui/string_table.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace vcx {

namespace {

// COLORREF values (0x00BBGGRR) of the view's pens and brushes.
QColor colorRefOf(uint32_t v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }
constexpr uint32_t kGreyPen = 0x969696, kDarkPen = 0x323232, kGreenPen = 0x00C000;
// The node brushes by class: best, normal, noisy.
constexpr uint32_t kClassBrush[3] = {0xFFFFFF, 0xFF0000, 0x0000FF};
// Legend labels, in the same order as the class brushes.
constexpr const char* kLegendText[3] = {"Best", "Normal", "Noisy"};

// Codes sent as the last byte of settleCommand during the frequency settle.
constexpr uint8_t kSettleStop = 0x00, kSettlePoll = 0x01, kSettleDone = 0x02, kSettleRead = 0x03,
                  kSettleStart = 0x05;

}  // namespace

// ---- the pattern window ----------------------------------------------------------------------

CNoisePatternDlg::CNoisePatternDlg(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
    setProperty("templateId", kTemplateId);
    setWindowTitle(QStringLiteral("Noise Pattern"));
    hide();
}

// Only patterns 0 to 2 are shown. The window covers the whole screen that holds the centre of the
// owner's window, or the first screen when none does.
void CNoisePatternDlg::ShowPattern(int k) {
    if (k < 0 || k >= 3) return;
    pattern_ = k;
    std::vector<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.push_back(s->geometry());
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect screen = NoisePatternRect(screens, owner ? owner->geometry().center() : QPoint());
    if (!screen.isEmpty()) setGeometry(screen);
    showFullScreen();
    update();
}

void CNoisePatternDlg::paintEvent(QPaintEvent*) {
    if (pattern_ < 0) return;
    QPainter p(this);
    p.fillRect(rect(), QBrush(programPicture(kFirstPicture + pattern_)));
}

// ---- the view --------------------------------------------------------------------------------

CScanNoiseDlg::CScanNoiseDlg(Controller& c, DiagState& s, QWidget* parent) : QWidget(parent), c_(c), s_(s) {
    addProgramStrings();
    timers_ = new qvui::WindowTimers(this);
    // Scale is a percentage and is kept at least 1 so positions never collapse to zero.
    scale_ = std::max(programState().screenScale, 1);
    buildControls();
    pattern_ = new CNoisePatternDlg(this);
}

CScanNoiseDlg::~CScanNoiseDlg() = default;

// Cancel and Save start disabled; a run or a finished grade enables them.
void CScanNoiseDlg::buildControls() {
    auto* combo = new QComboBox(this);
    qvui::setControlId(combo, kIdPattern);
    for (int i = 0; i < kNoisePatternCount; ++i) combo->addItem(qvui::loadString(uint32_t(kFirstPatternString + i)));
    combo->setCurrentIndex(0);
    AddScanCommandButtons(this);
    auto* progress = new QProgressBar(this);
    qvui::setControlId(progress, kIdProgress);
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    qvui::setControlId(new QLabel(QStringLiteral("0%"), this), kIdPercent);
    auto* grade = new QLabel(this);
    qvui::setControlId(grade, kIdGrade);
    grade->setToolTip(QStringLiteral("Noise Level"));
    grade->setScaledContents(true);
    grade->hide();
    qvui::findControl(this, kIdCancel)->setEnabled(false);
    qvui::findControl(this, kIdSave)->setEnabled(false);
    relayout();
}

void CScanNoiseDlg::relayout() {
    // A column of controls left of the grid, which starts at s x 210 / 100.
    const int x = scale_ * 10 / 100, width = scale_ * 190 / 100;
    int y = scale_ * 10 / 100;
    // Stacks controls downward, 6 pixels apart, at a fixed x and width.
    const auto place = [&](int id, int height) {
        qvui::findControl(this, id)->setGeometry(x, y, width, height);
        y += height + 6;
    };
    const int row = std::max(qvui::findControl(this, kIdStart)->sizeHint().height(), 24);
    place(kIdPattern, std::max(qvui::findControl(this, kIdPattern)->sizeHint().height(), 24));
    for (int id : {kIdStart, kIdCancel, kIdSave, kIdSelectFolder}) place(id, row);
    place(kIdProgress, 16);
    place(kIdPercent, std::max(qvui::findControl(this, kIdPercent)->sizeHint().height(), 16));
    // The grade picture is half as tall as the column is wide.
    place(kIdGrade, width / 2);
}

QObject* CScanNoiseDlg::mainWindow() const { return ViewMainWindow(this, main_); }

// Both helpers do nothing when no main window is found.
void CScanNoiseDlg::sendMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::sendMessage(w, message, wParam, lParam);
}

void CScanNoiseDlg::postMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::postMessage(w, message, wParam, lParam);
}

// Stops every timer and hides the pattern, but leaves bRunning_ and the diagnostic mode as they
// are, unlike Stop.
void CScanNoiseDlg::ExitDlg() {
    for (int id : {kTimerSample, kTimerSettlePoll, kTimerSettleStart}) timers_->stop(id);
    pattern_->hide();
}

void CScanNoiseDlg::Refresh() {
    readsRanOut_ = removed_ = false;
    setProgress(0);
    nRounds_ = 0;
    const ParameterAntiNoise& n = c_.records.antiNoise;
    // The settle runs only when the anti-noise record is valid, larger than 76 bytes, and its
    // first item8 is present and non-zero.
    bFreqSettle_ = n.valid && n.cbSize > 76 && n.item8[0].present && n.item8[0].value != 0;
    qvui::findControl(this, kIdStart)->setEnabled(true);
    qvui::findControl(this, kIdCancel)->setEnabled(false);
    qvui::findControl(this, kIdSave)->setEnabled(false);
    qvui::findControl(this, kIdSelectFolder)->setEnabled(true);
    const DiagnosticInfo& info = c_.records.diagInfo;
    sampler_.Reset(ClampNoiseCounts(info.rows, info.columns, info.extraColumns, c_.records.newRawArray));
    result_ = NoiseGradeResult{};
    // Every node starts as best, so painting shows an ungraded grid of the current size.
    result_.classes.assign(size_t(sampler_.counts().n[kKindMutual]), kNodeBest);
    qvui::findControl(this, kIdGrade)->hide();
    update();
}

// ---- starting --------------------------------------------------------------------------------

void CScanNoiseDlg::StartProcess(const std::string& reportPath) {
    if (bRunning_) return;
    processReport_ = reportPath;
    // Production runs start at index 1, skipping "None".
    nPatternIndex_ = 1;
    OnBnClickedStart();
}

void CScanNoiseDlg::StartCommandLine(int pattern) {
    if (bRunning_) return;
    commandLine_ = true;
    // An out-of-range pattern falls back to 0.
    qvui::findControl<QComboBox>(this, kIdPattern)->setCurrentIndex(pattern >= 0 && pattern < kNoisePatternCount ? pattern : 0);
    OnBnClickedStart();
}

void CScanNoiseDlg::OnBnClickedStart() {
    if (bRunning_) return;
    bRunning_ = true;
    readsRanOut_ = removed_ = false;
    qvui::findControl(this, kIdPattern)->setEnabled(false);
    qvui::findControl(this, kIdStart)->setEnabled(false);
    // Only an interactive Start button run can be cancelled.
    qvui::findControl(this, kIdCancel)->setEnabled(nPatternIndex_ == 0 && !commandLine_);
    qvui::findControl(this, kIdSave)->setEnabled(false);
    qvui::findControl(this, kIdSelectFolder)->setEnabled(false);
    setProgress(0);
    nRounds_ = nStable_ = 0;
    nRetries_ = kReadRetries;
    PatternResult_.fill(0);
    // The arrays follow the device's frame record as it is now.
    const DiagnosticInfo& info = c_.records.diagInfo;
    // Resizing here drops any sums from an earlier run before the first Add.
    sampler_.Reset(ClampNoiseCounts(info.rows, info.columns, info.extraColumns, c_.records.newRawArray));
    sendMain(qvui::WM_PAGE_STATE, 1, kTemplateDiagnostic);
    beginPattern();
    startSampling();
}

void CScanNoiseDlg::beginPattern() {
    const int selected = qvui::findControl<QComboBox>(this, kIdPattern)->currentIndex();
    // Pattern windows are numbered one less than the combo index, because index 0 means no
    // pattern; kPatternPauseMs lets the picture show before the row commands.
    const int number = nPatternIndex_ > 0 ? nPatternIndex_ : selected;
    if (nPatternIndex_ > 0 || selected > 0) {
        pattern_->ShowPattern(number - 1);
        programSleep(c_, kPatternPauseMs);
    }
    sendRowCommands();
}

// One command per panel row with kRowCommandMs between sends; the loop stops at the first failed
// send.
void CScanNoiseDlg::sendRowCommands() {
    const int rows = c_.records.diagInfo.rows;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) programSleep(c_, kRowCommandMs);
        uint8_t reply[5];
        if (!send(0x1F, 0x00, 0x00, reply)) break;
    }
}

// Without a settle the diagnostic mode starts now; with one, endSettle enters it after the
// frequency holds.
void CScanNoiseDlg::startSampling() {
    if (!bFreqSettle_) {
        enterDiagnosticMode(1);
        timers_->start(kTimerSample, kSampleMs);
    } else {
        timers_->start(kTimerSettleStart, kSettleStartMs);
    }
}

// Fills the five-byte buffer with the command; callers that need it read the same buffer after the
// call as the device's answer.
bool CScanNoiseDlg::send(uint8_t b2, uint8_t b3, uint8_t b4, uint8_t reply[5]) {
    reply[0] = 0xF5;
    reply[1] = 0x00;
    reply[2] = b2;
    reply[3] = b3;
    reply[4] = b4;
    return SendCmdPacket(c_, reply);
}

bool CScanNoiseDlg::settleCommand(uint8_t code, uint8_t reply[5]) {
    reply[0] = 0xF6;
    reply[1] = 0x07;
    reply[2] = 0x90;
    reply[3] = 0xAA;
    reply[4] = code;
    return SendCmdPacket(c_, reply);
}

void CScanNoiseDlg::enterDiagnosticMode(int on) {
    // Skipped when the controller API lacks the entry point.
    if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, on);
}

// ---- the frequency settle --------------------------------------------------------------------

void CScanNoiseDlg::onSettleStart() {
    timers_->stop(kTimerSettleStart);
    wFreqValue_ = 0xFFFF;
    nStable_ = 0;
    uint8_t reply[5];
    settleCommand(kSettleStart, reply);
    timers_->start(kTimerSettlePoll, kSettlePollMs);
}

void CScanNoiseDlg::onSettlePoll() {
    uint8_t reply[5];
    // A failed poll or 0xFF in byte 2 abandons the settle and samples anyway.
    if (!settleCommand(kSettlePoll, reply) || reply[2] == 0xFF) {
        endSettle();
        return;
    }
    if (reply[4] != 0) return;  // still settling: the next tick asks again
    // A failed read leaves the state as it is and waits for the next tick.
    if (!settleCommand(kSettleRead, reply)) return;
    if (reply[2] == 0xFF) {
        endSettle();
        return;
    }
    // The frequency is byte 3 (high) and byte 4 (low). The settle stops after kSettleEqualReadings
    // consecutive repeats of one value. With a limit of 2, readings 5, 5, 7, 7, 7 stop at the last
    // 7, because the change to 7 resets the count.
    const uint16_t v = uint16_t(reply[3] << 8 | reply[4]);
    if (wFreqValue_ == 0xFFFF) {
        wFreqValue_ = v;
    } else if (v != wFreqValue_) {
        wFreqValue_ = v;
        nStable_ = 0;
    } else if (++nStable_ >= kSettleEqualReadings) {
        settleCommand(kSettleStop, reply);
        endSettle();
    }
}

void CScanNoiseDlg::endSettle() {
    timers_->stop(kTimerSettlePoll);
    enterDiagnosticMode(1);
    timers_->start(kTimerSample, kSampleMs);
}

// ---- sampling --------------------------------------------------------------------------------

void CScanNoiseDlg::onSample() {
    // The request record is rebuilt for every read; a read counts only when GetNewRawCount returns
    // 1.
    NewDiagRequest& q = c_.records.newDiagRequest;
    q.cbSize = sizeof q;
    q.scanArgument = q.loadArgument = q.dataKind = 0;
    q.reserved = 0;
    NewRawArray& frame = c_.records.newRawArray;
    const bool read = c_.api.GetNewRawCount && c_.api.GetNewRawCount(c_.dev.device, &frame, &q) == 1;
    if (!read) {
        // Retries count consecutive failures, since every good read restores kReadRetries.
        if (--nRetries_ > 0) return;
        if (nPatternIndex_ > 0) {
            // A production pattern whose frames stopped coming is no
            // measurement: the item fails rather than grade fewer samples.
            nPatternIndex_ = 0;
            Stop();
            postMain(qvui::WM_PROCESS_STEP, kProcessFail, 6);
            return;
        }
        // An interactive run grades whatever rounds it gathered before the reads ran out.
        readsRanOut_ = true;
        patternDone();
        return;
    }
    nRetries_ = kReadRetries;
    // Only arrays that still hold the counts the sums were sized for are read.
    const DiagnosticInfo& info = c_.records.diagInfo;
    const NoiseCounts now = ClampNoiseCounts(info.rows, info.columns, info.extraColumns, frame);
    const NoiseCounts& sized = sampler_.counts();
    // A kind whose current count fell below the count the sums were sized for passes null, so Add
    // adds zeros instead of reading past the shorter array.
    const auto array = [&](int kind, const uint16_t* a) { return now.n[size_t(kind)] >= sized.n[size_t(kind)] ? a : nullptr; };
    // The zero-based round is passed to Add and Stable before nRounds_ counts it.
    const int n = nRounds_;
    sampler_.Add(n, array(kKindMutual, frame.mutual), array(kKindSector, frame.extra), array(kKindSelf, frame.last));
    const bool stable = sampler_.Stable(n);
    nRounds_ = n + 1;
    // A run ends on stability or after at most 100 rounds; if it becomes stable at round 35,
    // progress jumps straight to 100.
    setProgress(stable ? 100 : std::min(nRounds_, 100));
    if (progress_ >= 100) patternDone();
}

void CScanNoiseDlg::patternDone() {
    timers_->stop(kTimerSample);
    uint8_t reply[5];
    if (bFreqSettle_) settleCommand(kSettleDone, reply);
    // The threshold is the first finger info value, and s_ supplies the grade limits.
    result_ = ComputeNoiseGrade(sampler_, nRounds_, c_.records.finger.info[0], s_);
    setGrade(result_.grade);
    update();
    if (nPatternIndex_ > 0) {
        processStep();
        return;
    }
    Stop();
    if (commandLine_) {
        commandLine_ = false;
        Save();
        // The command line receives the grade offset by 2.
        postMain(qvui::WM_SILENT_RESULT, 0, result_.grade + 2);
    } else {
        qvui::findControl(this, kIdSave)->setEnabled(true);
    }
}

void CScanNoiseDlg::processStep() {
    // The current pattern's result is recorded by index and later compared with kNoiseOK.
    PatternResult_[size_t(nPatternIndex_)] = result_.patternResult();
    WriteNoiseProcessReport(processReport_, nPatternIndex_, ScanReportContext(c_), result_, sampler_.counts());
    ++nPatternIndex_;
    if (nPatternIndex_ < kNoisePatternCount) {
        // The next pattern is shown before the counters reset. Sampling restarts through the
        // timers only, because diagnostic mode is already on from the first pattern.
        beginPattern();
        nRounds_ = nStable_ = 0;
        nRetries_ = kReadRetries;
        setProgress(0);
        if (bFreqSettle_)
            timers_->start(kTimerSettleStart, kSettleStartMs);
        else
            timers_->start(kTimerSample, kSampleMs);
        return;
    }
    // Clearing the index before Stop keeps Stop from reporting a controller removal; index 0
    // (None) is skipped in the verdict.
    nPatternIndex_ = 0;
    Stop();
    const bool fail = std::any_of(PatternResult_.begin() + 1, PatternResult_.end(), [](int r) { return r > kNoiseOK; });
    postMain(qvui::WM_PROCESS_STEP, fail ? 2 : 1, 6);
}

void CScanNoiseDlg::Stop() {
    pattern_->hide();
    for (int id : {kTimerSample, kTimerSettlePoll, kTimerSettleStart}) timers_->stop(id);
    const bool wasRunning = bRunning_;
    // Between its patterns a production item has no Cancel: only the
    // controller's removal stops it there.
    const bool itemCut = wasRunning && nPatternIndex_ > 0;
    bRunning_ = false;
    // Only a running scan leaves diagnostic mode and releases the page state that Start set to 1.
    if (wasRunning) {
        enterDiagnosticMode(0);
        sendMain(qvui::WM_PAGE_STATE, 0, kTemplateDiagnostic);
    }
    nPatternIndex_ = 0;
    for (int id : {kIdPattern, kIdStart, kIdSelectFolder}) qvui::findControl(this, id)->setEnabled(true);
    qvui::findControl(this, kIdCancel)->setEnabled(false);
    if (itemCut) postMain(qvui::WM_PROCESS_STEP, kProcessControllerRemoved, 6);
}

void CScanNoiseDlg::DeviceGone() {
    // Reads that ran out just before the removal was noticed ran out because of
    // it: that grade was taken on a cut run and is not shown either.
    const bool cut = bRunning_ || readsRanOut_;
    readsRanOut_ = false;
    if (bRunning_) Stop();
    // Nothing to test until a controller is read out again (Refresh).
    qvui::findControl(this, kIdStart)->setEnabled(false);
    if (!cut) return;
    removed_ = true;
    qvui::findControl(this, kIdGrade)->hide();
    qvui::findControl(this, kIdSave)->setEnabled(false);
    qvui::findControl<QLabel>(this, kIdPercent)->setText(QString::fromLatin1(kTestStoppedByRemoval));
}

// ---- saving ----------------------------------------------------------------------------------

void CScanNoiseDlg::Save() {
    // Nothing is written unless the log dialog is accepted; its times feed the report name through
    // the shared state.
    ScanViewShared& shared = scanShared();
    CLogDlg log(c_.dev.modelName, s_.AutoSaveBarcode != 0, shared.needBatch2, this);
    if (qvui::execDialog(log) != QDialog::Accepted) return;
    shared.times = log.times();
    const ReportContext r = ScanReportContext(c_);
    const int pattern = qvui::findControl<QComboBox>(this, kIdPattern)->currentIndex();
    const std::string folder = QFile::encodeName(workingFolders()[kDiagNLFolder]).toStdString();
    const std::string path = WriteNoiseReport(folder, r, shared.needBatch2, pattern, result_, sampler_.counts());
    if (path.empty()) return;  // Save stays enabled: nothing was written
    lastReport_ = path;
    QWidget* window = qobject_cast<QWidget*>(mainWindow());
    SaveWindowPicture(window ? window : this->window(),
                      QString::fromStdString(path.substr(0, path.size() - 4) + ".png"));
    qvui::findControl(this, kIdSave)->setEnabled(false);
}

// The noise folder of the settings, read when a report is saved (the settings
// are loaded after the view is made).
void CScanNoiseDlg::OnBnClickedSelectFolder() {
    QString folder = workingFolders()[kDiagNLFolder];
    if (BrowseForFolder(qvui::loadString(1108), this, folder)) workingFolders()[kDiagNLFolder] = folder;
}

// ---- controls and painting -------------------------------------------------------------------

void CScanNoiseDlg::setProgress(int value) {
    // progress_ is always stored, because onSample reads it to end the pattern.
    progress_ = value;
    // In process use the bar only shows the end of a pattern.
    if (nPatternIndex_ > 0 && value != 100 && value != 0) return;
    qvui::findControl<QProgressBar>(this, kIdProgress)->setValue(value);
    qvui::findControl<QLabel>(this, kIdPercent)->setText(QString::asprintf("%d%%", value));
}

void CScanNoiseDlg::setGrade(int grade) {
    auto* picture = qvui::findControl<QLabel>(this, kIdGrade);
    // Out-of-range grades are clamped so the picture index stays within the grade pictures.
    picture->setPixmap(programPicture(kFirstGradePicture + std::clamp(grade, 0, int(kNoiseBad))));
    picture->show();
}

NoiseGridLayout CScanNoiseDlg::gridLayout() const {
    const DiagnosticInfo& info = c_.records.diagInfo;
    const QFontMetrics fm(font());
    int legendWidth = 0;
    for (const char* t : kLegendText) legendWidth = std::max(legendWidth, fm.horizontalAdvance(QString::fromLatin1(t)));
    const LabelSize label{std::max(scale_ * 20 / 100, fm.horizontalAdvance(QStringLiteral("00")) + 4),
                          std::max(14, fm.height())};
    // A cell size shared by the scan views wins. Otherwise the largest cell that fits is used,
    // capped at kMaxCellSize. A 900 x 500 view at scale 100 with 10 rows, 16 columns and labels 14
    // high gives min(650 / 16, 408 / 10) = 40.
    int cell = scanShared().g_nCellSize;
    if (cell <= 0) {
        // No scan view measured the cell yet: the largest that fits the view.
        const int rows = std::max<int>(info.rows, 1), columns = std::max<int>(info.columns, 1);
        const bool exchanged = s_.g_PanelFlags & 0x0001;
        const int dr = exchanged ? columns : rows, dc = exchanged ? rows : columns;
        cell = std::clamp(std::min((width() - scale_ * 210 / 100 - 40) / dc,
                                   (height() - scale_ * 10 / 100 - 40 - 3 * label.height) / dr),
                          0, kMaxCellSize);
    }
    return LayoutNoiseGrid(scale_, cell, info.rows, info.columns, s_.g_PanelFlags, label,
                           QSize(legendWidth + 4, std::max(14, fm.height())));
}

bool CScanNoiseDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        // Timer ticks arrive as window messages; all other events take the default path.
        if (m->message() == qvui::WM_TIMER) {
            onTimer(int(m->wParam()));
            return true;
        }
    }
    return QWidget::event(e);
}

void CScanNoiseDlg::onTimer(int id) {
    switch (id) {
    case kTimerSample: onSample(); break;
    case kTimerSettlePoll: onSettlePoll(); break;
    case kTimerSettleStart: onSettleStart(); break;
    // An unknown timer is stopped so it cannot keep firing.
    default: timers_->stop(id); break;
    }
}

void CScanNoiseDlg::paintEvent(QPaintEvent*) {
    const NoiseGridLayout g = gridLayout();
    // A zero cell means nothing fits, so nothing is drawn.
    if (g.cell == 0) return;
    QPainter p(this);
    p.setPen(QPen(colorRefOf(kGreenPen), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(g.frame);
    p.setPen(QPen(colorRefOf(kGreyPen), 0));
    for (const GridLine& l : g.grid.lines) p.drawLine(l.from, l.to);
    p.setPen(QPen(colorRefOf(kDarkPen), 2));
    for (const GridLine& l : g.grid.fifthLines) p.drawLine(l.from, l.to);
    for (const GridLabel& l : g.grid.labels)
        p.drawText(l.box, Qt::AlignCenter | Qt::TextSingleLine, QString::asprintf("%02d", l.number));
    p.setPen(QPen(colorRefOf(kGreenPen), 0));
    for (size_t i = 0; i < g.grid.nodes.size(); ++i) {
        // Nodes beyond the class array draw as best, and classes above 2 use the last brush so the
        // index stays inside kClassBrush.
        const uint8_t cls = i < result_.classes.size() ? std::min<uint8_t>(result_.classes[i], 2) : uint8_t(kNodeBest);
        p.setBrush(colorRefOf(kClassBrush[cls]));
        p.drawEllipse(g.grid.nodes[i], g.radius, g.radius);
    }
    for (size_t k = 0; k < g.legend.size(); ++k) {
        p.setPen(QPen(colorRefOf(kGreenPen), 0));
        p.setBrush(colorRefOf(kClassBrush[k]));
        // The mark radius matches LayoutNoiseGrid's legend spacing of at least 5.
        p.drawEllipse(g.legend[k].mark, std::max(g.radius, 5), std::max(g.radius, 5));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(g.legend[k].label, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kLegendText[k]));
    }
}

}  // namespace vcx
