/*
 * Runs a panel scan and shows it as a message list, pass/fail counters, a status picture and a
 * drawn sensor grid with failed nodes in red. Start sizes the buffers, begins a ScanAcquisition
 * and arms a one-shot timer. Each tick asks the data worker for a read, and each delivery
 * (WM_SCAN_DATA_READY) steps the acquisition and arms the next tick or the final checks. The
 * result then goes through endRun, which hands off to a process, page or golden-sample step chosen
 * by nRunState_, or saves a report. The running flag, counters, cell size and folders live in one
 * ScanViewShared reached through scanShared(), and inFlight_ counts unanswered reads so a start or
 * a removal can drain them first.
 */
#include "diag/scan/scan_dlg.h"

#include "diag/diag_config.h"
#include "diag/scan/golden_sample.h"
#include "diag/log_dlg.h"
#include "diag/device_probes.h"
#include "diag/scan/scan_layout.h"
#include "diag/view_window.h"
#include "core/chd_parent_dlg.h"
#include "core/pictures.h"
#include "core/strings.h"
#include "core/app_settings.h"
#include "core/controller_api.h"
#include "core/main_ids.h"
#include "core/process_items.h"
#include "core/program_state.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/modal_dialog.h"
#include "ui/named_window.h"
#include "ui/string_table.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QThread>
#include <QPushButton>

#include <algorithm>

namespace vcx {

namespace {

// COLORREF values (0x00BBGGRR) of the grid's pens and brushes.
QColor colorRefOf(uint32_t v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }
// In this byte order the low byte is red, so colorRefOf(0x0000FF) gives QColor(255, 0, 0) and
// colorRefOf(0x00C000) gives QColor(0, 192, 0).
constexpr uint32_t kGreyPen = 0x969696, kDarkPen = 0x323232, kGreenPen = 0x00C000;
constexpr uint32_t kRedBrush = 0x0000FF, kWhiteBrush = 0xFFFFFF;

} // namespace

// A function-local static: one instance, built on first call, serves every scan view and the free
// function ScanReportContext.
ScanViewShared& scanShared() {
    static ScanViewShared shared;
    return shared;
}

CVCXScanDlg::CVCXScanDlg(Controller& c, DiagState& s, QWidget* parent)
    : QWidget(parent), c_(c), s_(s), acquisition_(c, s) {
    // buildControls runs before TakeSettings, because TakeSettings finds the auto-save checkbox by
    // its id.
    addProgramStrings();
    timers_ = new qvui::WindowTimers(this);
    // Clamped to at least 1, so a zero or negative screen scale cannot shrink the design sizes
    // that metrics() and LayoutScanView derive from it.
    scale_ = std::max(programState().screenScale, 1);
    buildControls();
    // Dialog initialisation: the thresholds file beside the program.
    static_cast<DiagConfig&>(s_) = LoadDiagnosticConfig(programState().programFolder + kDiagConfigFileName);
    TakeSettings();
    worker_ = std::make_unique<DiagDataWorker>(c_, this);
    nRunState_ = 0;
}

// The running flag is cleared only when DiagState names this view as the active one, so closing
// another view does not end its run.
CVCXScanDlg::~CVCXScanDlg() {
    // The worker ends before the view: a delivery waiting for this thread gives up.
    if (worker_) worker_->stop();
    if (scanShared().g_bScanRunning && s_.g_pActiveScanDlg == this) scanShared().g_bScanRunning = false;
}

// Every control is looked up later by its id through qvui::findControl, so each id used elsewhere
// in the view must be created here. The four status pictures take pictures 2000 to 2003 in Status
// order and all share one badge rectangle; showStatus makes at most one of them visible.
void CVCXScanDlg::buildControls() {
    // Placed by relayout() from the view's size.
    auto* list = new QListWidget(this);
    qvui::setControlId(list, kIdList);
    list->setToolTip(QStringLiteral("Message"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* progress = new QProgressBar(this);
    qvui::setControlId(progress, kIdProgress);
    progress->setRange(0, kProgressEnd);
    progress->setTextVisible(false);
    qvui::setControlId(new QCheckBox(QStringLiteral("Auto Save Log"), this), kIdAutoSave);
    passLabel_ = new QLabel(QStringLiteral("Pass"), this);
    qvui::setControlId(new QLabel(QStringLiteral("0"), this), kIdPassCount);
    failLabel_ = new QLabel(QStringLiteral("Fail"), this);
    qvui::setControlId(new QLabel(QStringLiteral("0"), this), kIdFailCount);
    AddScanCommandButtons(this);
    for (int i = 0; i < 4; ++i) {
        auto* picture = new QLabel(this);
        qvui::setControlId(picture, kIdFirstStatus + i);
        picture->setPixmap(programPicture(2000 + i));
        picture->hide();
    }
    progress->hide();
    setButtons(0);
    relayout();
}

// Measures what the layout needs. The list width comes from the widest possible row: PASS, the
// frame-read failure with the largest frame number kProgressEnd, both restore failures and every
// fail-bit text. With horizontal scrolling off, no message is then cut.
ScanViewMetrics CVCXScanDlg::metrics() const {
    ScanViewMetrics m;
    auto* list = qvui::findControl<QListWidget>(this, kIdList);
    const QFontMetrics listFont(list->font());
    QStringList rows{QStringLiteral("PASS"), QString::fromLatin1(kTextFrameReadFail).arg(kProgressEnd),
                     QString::fromLatin1(kTextPatternOffFail), QString::fromLatin1(kTextDiagnosticModeOffFail)};
    for (int i = 0; i < kFailBitCount; ++i) rows << qvui::loadString(uint32_t(kFailTextFirstId + i));
    for (const QString& row : rows) m.listTextWidth = std::max(m.listTextWidth, listFont.horizontalAdvance(row));
    // Both frame edges, a vertical scroll bar and a 12 px margin around the text.
    m.listChrome = 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 12;
    m.rowHeight = std::max({qvui::findControl(this, kIdAutoSave)->sizeHint().height(),
                            qvui::findControl(this, kIdPassCount)->sizeHint().height(), listFont.height()});
    // For example, a font 12 px high gives 12 * 2 / 3 = 8, raised to the 10 px floor.
    m.progressHeight = std::max(listFont.height() * 2 / 3, 10);
    for (int id : {kIdStart, kIdCancel, kIdSave, kIdSelectFolder})
        m.button = m.button.expandedTo(qvui::findControl(this, id)->sizeHint());
    // Buttons are at least twice as wide as the Pass label.
    m.button = m.button.expandedTo(QSize(passLabel_->sizeHint().width() * 2, 0));
    for (int i = 0; i < 4; ++i) {
        const QPixmap p = qvui::findControl<QLabel>(this, kIdFirstStatus + i)->pixmap();
        m.badge = m.badge.expandedTo(p.deviceIndependentSize().toSize());
    }
    // The grid's numbers: "%02d" of the largest line, never narrower than the design's s x 20 / 100.
    const QFontMetrics grid(font());
    const int largest = std::max<int>(c_.records.diagInfo.rows, c_.records.diagInfo.columns);
    // For example, scale_ 100 and a 32-line grid: if "32" is 14 px wide, 14 + 4 = 18 is below 100
    // * 20 / 100 = 20, so labels are 20 px wide.
    m.label.width = std::max(scale_ * 20 / 100, grid.horizontalAdvance(QString::asprintf("%02d", largest)) + 4);
    m.label.height = std::max(14, grid.height());
    return m;
}

void CVCXScanDlg::relayout() {
    const DiagnosticInfo& info = c_.records.diagInfo;
    // Recomputed from the current size on every call, so a resize or new grid dimensions move
    // every control and the grid origin together.
    layout_ = LayoutScanView(size(), scale_, metrics(), info.rows, info.columns, s_.g_PanelFlags);
    const auto place = [this](int id, const QRect& r) { qvui::findControl(this, id)->setGeometry(r); };
    place(kIdList, layout_.list);
    place(kIdProgress, layout_.progress);
    place(kIdAutoSave, layout_.autoSave);
    passLabel_->setGeometry(layout_.passLabel);
    place(kIdPassCount, layout_.passCount);
    failLabel_->setGeometry(layout_.failLabel);
    place(kIdFailCount, layout_.failCount);
    const int buttons[4] = {kIdStart, kIdCancel, kIdSave, kIdSelectFolder};
    for (size_t i = 0; i < 4; ++i) place(buttons[i], layout_.buttons[i]);
    for (int i = 0; i < 4; ++i) place(kIdFirstStatus + i, layout_.badge);
    // With zero rows or columns the shared cell size keeps its previous value instead of taking
    // one from an empty grid.
    if (info.rows != 0 && info.columns != 0) scanShared().g_nCellSize = layout_.cell;
}

// ---- operations --------------------------------------------------------------------------------

void CVCXScanDlg::TakeSettings() {
    // The checkbox mirrors the kOptAutoSaveOS option bit. ExitDlg writes both it and the result
    // folder back.
    qvui::findControl<QCheckBox>(this, kIdAutoSave)->setChecked(appSettings().options & kOptAutoSaveOS);
    scanShared().resultFolder = workingFolders()[kDiagOSFolder];
}

// The counterpart of TakeSettings. It then stops every timer id from kTimerPoll to kTimerChecks
// and the worker, so no tick or delivery arrives after the view has been left.
void CVCXScanDlg::ExitDlg() {
    uint32_t& options = appSettings().options;
    if (qvui::findControl<QCheckBox>(this, kIdAutoSave)->isChecked())
        options |= kOptAutoSaveOS;
    else
        options &= ~uint32_t(kOptAutoSaveOS);
    workingFolders()[kDiagOSFolder] = scanShared().resultFolder;
    for (int id = kTimerPoll; id <= kTimerChecks; ++id) timers_->stop(id);
    if (worker_) worker_->stop();
}

// Restarts the acquisition with its current kind and clears the counters, the failure list, the
// rows x columns fail mask and the list. It also hides the progress bar and lays the view out
// again for the current grid.
void CVCXScanDlg::ResetCounters() {
    acquisition_.Begin(acquisition_.kind());
    nListRows_ = nPollCount_ = 0;
    ScanViewShared& shared = scanShared();
    shared.passCount = shared.failCount = 0;
    shared.g_bScanRunning = false;
    failIds_.clear();
    const int a = c_.records.diagInfo.rows, b = c_.records.diagInfo.columns;
    pFailMask_.assign(size_t(a) * size_t(b), 0);
    clearRows();
    qvui::findControl<QLabel>(this, kIdPassCount)->setText(QStringLiteral("0"));
    qvui::findControl<QLabel>(this, kIdFailCount)->setText(QStringLiteral("0"));
    showStatus(kStatusNone);
    setButtons(0);
    setProgress(0);
    qvui::findControl(this, kIdProgress)->hide();
    relayout();
}

// Example: SetRunState(3) while nRunState_ is 1 does nothing, but SetRunState(0) is always taken.
// Each call, idle or not, starts the 500 ms poll that onPoll uses to wait for the panel.
void CVCXScanDlg::SetRunState(int state) {
    // A running state is never replaced by another running state.
    if (state != 0 && nRunState_ != 0) return;
    nRunState_ = state;
    // The unattended run's verdict goes to the main window once, however the run ends.
    silentRun_ = startupState().options.optOS;
    qvui::findControl(this, kIdSelectFolder)->setEnabled(state == 0);
    qvui::findControl(this, kIdAutoSave)->setEnabled(state == 0);
    setProgress(0);
    showStatus(kStatusNone);
    clearRows();
    update();
    timers_->start(kTimerPoll, 500);
}

// The first call only records the size that later calls restore. Size type 2 instead fills the top
// window from this widget's origin: a 800 x 600 window with the view at (100, 50) gives 700 x 550.
void CVCXScanDlg::Relayout(int sizeType) {
    if (!sizeRecorded_) {
        recordedSize_ = size();
        sizeRecorded_ = true;
        return;
    }
    QSize target = recordedSize_;
    if (sizeType == 2)
        if (QWidget* top = window(); top && top != this) {
            const QPoint origin = mapTo(top, QPoint(0, 0));
            target = QSize(std::max(top->width() - origin.x(), 0), std::max(top->height() - origin.y(), 0));
        }
    resize(target);
    relayout();
    update();
}

void CVCXScanDlg::OnBnClickedStart() {
    ScanViewShared& shared = scanShared();
    // A second Start during a run is ignored.
    if (shared.g_bScanRunning) return;
    // A read requested before a Cancel is answered first, so it is not taken
    // for a frame of this run.
    waitForWorker();
    const DiagnosticInfo& info = c_.records.diagInfo;
    const int a = info.rows, b = info.columns;
    // The diagnostic buffers, the fail mask and the fail map are all sized from the current rows
    // and columns, so a run never indexes a grid of other dimensions.
    AllocDiagBuffers(s_, a, b, a * info.extraColumns);
    pFailMask_.assign(size_t(a) * size_t(b), 0);
    s_.g_FailMap.assign(size_t(a) * size_t(b), 0);
    acquisition_.Begin(openShortKind() ? ScanAcquisition::Kind::OpenShort : ScanAcquisition::Kind::ControlBoard);
    readFailures_ = 0;
    retryRead_ = false;
    judged_ = false;
    nPollCount_ = 0;
    // Set before the first read is requested, because OnFrame and MarkFailure drop anything that
    // arrives while the flag is false.
    shared.g_bScanRunning = true;
    s_.BaseFlatMax.fill(0);
    s_.BaseFlatCount.fill(0);
    s_.BaseFlatMaxLimit = 0;
    s_.BaseFlatFailModes = 0;
    showStatus(kStatusStart);
    setButtons(2);
    nListRows_ = 0;
    clearRows();
    setProgress(0);
    qvui::findControl(this, kIdProgress)->show();
    update();
    qvui::findControl<QPushButton>(this, kIdSave)->setText(qvui::loadString(1105));
    // Run state 2 is never announced through WM_PAGE_STATE, here or at any other place in the
    // view.
    if (nRunState_ != 2) sendMain(qvui::WM_PAGE_STATE, 1, kTemplateDiagnostic);
    // The first read follows 10 ms later through the acquisition timer of the chosen kind.
    timers_->start(openShortKind() ? kTimerOpenShort : kTimerControlBoard, 10);
}

void CVCXScanDlg::OnBnClickedCancel() {
    for (int id = kTimerPoll; id <= kTimerChecks; ++id) timers_->stop(id);
    // Cancel and restoreFailures work as a pair: the cancel brings the controller back out of its
    // test modes, and the failures it reports become list rows.
    acquisition_.Cancel();
    if (nRunState_ != 2) sendMain(qvui::WM_PAGE_STATE, 0, kTemplateDiagnostic);
    scanShared().g_bScanRunning = false;
    showStatus(kStatusCancel);
    // A cancel has no verdict; a controller left in a test mode is still said.
    addRestoreRows(acquisition_.restoreFailures());
    setButtons(1);
}

// Clearing the running flag before waitForWorker makes every delivery drained there return at once
// from OnFrame.
void CVCXScanDlg::DeviceGone() {
    for (int id = kTimerPoll; id <= kTimerChecks; ++id) timers_->stop(id);
    ScanViewShared& shared = scanShared();
    // A run whose frames stopped coming just before the removal was noticed
    // stopped because of it, too.
    const bool cut = shared.g_bScanRunning || unreadEnd_;
    unreadEnd_ = false;
    if (shared.g_bScanRunning) {
        shared.g_bScanRunning = false;
        if (nRunState_ != 2) sendMain(qvui::WM_PAGE_STATE, 0, kTemplateDiagnostic);
        showStatus(kStatusCancel);
    }
    if (cut) {
        addRow(QString::fromLatin1(kTestStoppedByRemoval));
        removed_ = true;
    }
    waitForWorker();
    const int state = nRunState_;
    nRunState_ = 0;
    setButtons(0);
    endSilentRun(false);
    // A production item (open/short, diagnostic test) cut short still answers
    // the run, as its end would have: failed, for the controller's removal.
    if (state == 1 || state == 3 || state == 4) {
        if (processPage().hideBanner) processPage().hideBanner();
        // Open/short (state 1) answers process step 2 and the diagnostic states answer step 7, the
        // same step numbers onProcessDone uses.
        postMain(qvui::WM_PROCESS_STEP, kProcessControllerRemoved, state == 1 ? 2 : 7);
    }
}

// Marks nodes of the fail mask, indexed row * columns + column. For example, with 20 columns, row
// 3 column 5 is index 65. A wParam below 241 is a row index with lParam as the column, 255 marks
// column lParam in every row, 254 marks every column of row lParam and 253 marks all nodes; 241 to
// 252 and out-of-range values mark nothing.
void CVCXScanDlg::MarkFailure(quint64 wParam, qint64 lParam) {
    if (!scanShared().g_bScanRunning) return;
    const int a = c_.records.diagInfo.rows, b = c_.records.diagInfo.columns;
    // A mask not yet sized for the current grid is left alone rather than indexed out of bounds.
    if (a <= 0 || b <= 0 || pFailMask_.size() != size_t(a) * size_t(b)) return;
    const auto mark = [&](qint64 r, qint64 c) { pFailMask_[size_t(r) * size_t(b) + size_t(c)] = 1; };
    if (wParam < 241) {
        if (qint64(wParam) < a && lParam >= 0 && lParam < b) mark(qint64(wParam), lParam);
    } else if (wParam == 255) {
        if (lParam >= 0 && lParam < b)
            for (int r = 0; r < a; ++r) mark(r, lParam);
    } else if (wParam == 254) {
        if (lParam >= 0 && lParam < a)
            for (int c = 0; c < b; ++c) mark(lParam, c);
    } else if (wParam == 253) {
        std::fill(pFailMask_.begin(), pFailMask_.end(), 1);
    }
}

// ---- timers ------------------------------------------------------------------------------------

void CVCXScanDlg::onTimer(int id) {
    switch (id) {
    case kTimerPoll: onPoll(); break;
    case kTimerProcessDone: onProcessDone(); break;
    case kTimerPageDone: onPageDone(); break;
    case kTimerGoldenDone: onGoldenDone(); break;
    case kTimerOpenShort: onOpenShortTimer(); break;
    case kTimerControlBoard: onControlBoardTimer(); break;
    case kTimerChecks: onChecks(); break;
    // An id with no handler is stopped so it does not keep firing.
    default: timers_->stop(id); break;
    }
}

void CVCXScanDlg::onPoll() {
    // Each poll tick either counts one more wait for the panel or, once the panel is ready or
    // kMaxPolls ticks have passed, ends the polling.
    if (!acquisition_.PanelReady() && nPollCount_ < kMaxPolls) {
        ++nPollCount_;
        return;
    }
    nPollCount_ = kMaxPolls;
    timers_->stop(kTimerPoll);
    setButtons(1);
    // A run starts by itself on the production line (state 1), for any run state or with the
    // unattended option; otherwise Start waits for the user.
    if (startupState().pdLineState == 1 || nRunState_ != 0 || startupState().options.optOS) OnBnClickedStart();
}

void CVCXScanDlg::onOpenShortTimer() {
    // Both acquisition timers are stopped on their first tick, so each arm gives exactly one read.
    timers_->stop(kTimerOpenShort);
    readNext();
}

void CVCXScanDlg::onControlBoardTimer() {
    timers_->stop(kTimerControlBoard);
    readNext();
}

// A retry repeats the exact request that failed rather than advancing the acquisition. Otherwise
// the acquisition chooses the next read, or asks for the checks, which run 10 ms later.
void CVCXScanDlg::readNext() {
    if (retryRead_) {
        retryRead_ = false;
        request(lastRequest_, lastKind_);
        return;
    }
    const ScanAcquisition::Read next = acquisition_.Next();
    if (next.checks)
        timers_->start(kTimerChecks, 10);
    else
        request(next.request, next.kind);
}

// Kept so readNext can repeat it. inFlight_ counts only requests the worker accepted, since only
// those are answered by a delivery.
void CVCXScanDlg::request(DiagDataWorker::Request r, uint8_t kind) {
    lastRequest_ = r;
    lastKind_ = kind;
    if (worker_ && worker_->request(r, kind)) ++inFlight_;
}

void CVCXScanDlg::waitForWorker() {
    // Every request is answered by one delivery, also when the read fails (the
    // device is gone); a stopped worker delivers nothing more. The delivery is a
    // posted call: only posted events run while waiting, so no timer of this or
    // another window fires in the middle of a removal or a start. The deadline
    // only guards against a worker that hangs inside the library.
    QDeadlineTimer deadline(30000);
    while (inFlight_ > 0 && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        if (inFlight_ > 0) QThread::msleep(1);
    }
    // Reset even when the deadline expired. OnFrame decrements only while it is positive, so a
    // late delivery cannot push the count below zero.
    inFlight_ = 0;
}

void CVCXScanDlg::OnFrame() {
    if (inFlight_ > 0) --inFlight_;
    // A frame that arrives after Cancel or a removal belongs to no run.
    if (!scanShared().g_bScanRunning) return;
    // A frame that was not read leaves the previous one in the array: it is
    // read again, and never taken for the frame of this number.
    if (!worker_ || !worker_->lastReadSucceeded()) {
        // readFailures_ counts failed reads in a row and is reset by the next good one. Only
        // kFrameReadAttempts of them end the run.
        if (++readFailures_ < kFrameReadAttempts) {
            // The same read again at the acquisition timer's next tick, as the transport retries after 10 ms.
            retryRead_ = true;
            timers_->start(openShortKind() ? kTimerOpenShort : kTimerControlBoard, 10);
        } else {
            failUnread();
        }
        return;
    }
    readFailures_ = 0;
    const int before = acquisition_.frame();
    const ScanAcquisition::After after = acquisition_.FrameArrived();
    // The progress bar moves only when the delivery advanced the frame number; a frame read again
    // leaves it unchanged.
    if (acquisition_.frame() != before) setProgress(acquisition_.frame());
    if (after.checks)
        timers_->start(kTimerChecks, after.delayMs);
    else
        timers_->start(openShortKind() ? kTimerOpenShort : kTimerControlBoard, after.delayMs);
}

void CVCXScanDlg::onChecks() {
    timers_->stop(kTimerChecks);
    // Finish comes before RunScanChecks, which judges the data the acquisition collected.
    acquisition_.Finish();
    bool pass = RunScanChecks(nRunState_, c_, s_);
    if (!pass)
        for (int i = 0; i < kFailBitCount; ++i)
            if (s_.g_wFailBits & (1u << i)) {
                addRow(qvui::loadString(uint32_t(kFailTextFirstId + i)));
                if (failIds_.size() < size_t(kFailBitCount)) failIds_.push_back(kFailTextFirstId + i);
            }
    // A controller left under a test pattern or in diagnostic mode is no pass.
    const uint8_t restore = acquisition_.restoreFailures();
    addRestoreRows(restore);
    if (restore) pass = s_.g_bScanPass = false;
    endRun(pass, true);
}

void CVCXScanDlg::failUnread() {
    // The frames are incomplete: nothing is judged, the controller is brought
    // back to normal scanning, and the run fails naming the frame.
    for (int id : {kTimerOpenShort, kTimerControlBoard, kTimerChecks}) timers_->stop(id);
    addRow(QString::fromLatin1(kTextFrameReadFail).arg(acquisition_.frame()));
    unreadEnd_ = true;
    acquisition_.Cancel();
    addRestoreRows(acquisition_.restoreFailures());
    s_.g_wFailBits = 0;
    s_.g_bScanPass = false;
    // Passing judged = false keeps onGoldenDone from offering to keep a sample whose frames were
    // never all read.
    endRun(false, false);
}

// Each restore bit set in failures adds its list row and writes its line to the controller's
// command log.
void CVCXScanDlg::addRestoreRows(uint8_t failures) {
    const struct {
        uint8_t bit;
        const char* text;
        const char16_t* log;
    } rows[] = {
        {ScanAcquisition::kRestorePattern, kTextPatternOffFail, u"\rCVCXScanDlg: test pattern off failed\r"},
        {ScanAcquisition::kRestoreDiagnosticMode, kTextDiagnosticModeOffFail,
         u"\rCVCXScanDlg: leaving diagnostic mode failed\r"},
    };
    for (const auto& r : rows)
        if (failures & r.bit) {
            addRow(QString::fromLatin1(r.text));
            writeCommandLog(c_, r.log);
        }
}

void CVCXScanDlg::endSilentRun(bool pass) {
    // silentRun_ is cleared before posting, so a run ends with at most one WM_SILENT_RESULT,
    // whether it ends through endRun or DeviceGone.
    if (!silentRun_) return;
    silentRun_ = false;
    postMain(qvui::WM_SILENT_RESULT, 0, pass ? 1 : 0);
}

void CVCXScanDlg::endRun(bool pass, bool judged) {
    judged_ = judged;
    setProgress(kProgressEnd);
    scanShared().g_bScanRunning = false;
    ShowResult();
    if (nRunState_ != 2) sendMain(qvui::WM_PAGE_STATE, 0, kTemplateDiagnostic);
    // Off the production line, run states 1, 3 and 4 go on to the process report, 2 to the page
    // step and 5 or 6 to the golden sample. With no run state, the report is saved only when
    // auto-save is checked.
    if (!productionLine()) {
        switch (nRunState_) {
        case 1:
        case 3:
        case 4: timers_->start(kTimerProcessDone, 10); break;
        case 2: timers_->start(kTimerPageDone, 10); break;
        case 5:
        case 6: timers_->start(kTimerGoldenDone, 10); break;
        default:
            if (qvui::findControl<QCheckBox>(this, kIdAutoSave)->isChecked()) Save();
            break;
        }
    } else {
        // On the production line Save is called for every run, but Save returns at once while
        // nRunState_ is not 0.
        Save();
    }
    endSilentRun(pass);
}

// The fail rows were added before this call; only a pass adds a row here. Both branches count the
// verdict in the shared counters and show it on the labels.
void CVCXScanDlg::ShowResult() {
    ScanViewShared& shared = scanShared();
    if (s_.g_bScanPass) {
        ++shared.passCount;
        qvui::findControl<QLabel>(this, kIdPassCount)->setText(QString::number(shared.passCount));
        showStatus(kStatusPass);
        addRow(QStringLiteral("PASS"));
    } else {
        ++shared.failCount;
        qvui::findControl<QLabel>(this, kIdFailCount)->setText(QString::number(shared.failCount));
        showStatus(kStatusFail);
    }
    setButtons(3);
    update();
}

void CVCXScanDlg::onProcessDone() {
    timers_->stop(kTimerProcessDone);
    // The scan is over: the "Do not touch panel" banner goes.
    if (processPage().hideBanner) processPage().hideBanner();
    // The state is read before it is cleared, because it selects the report and the process step
    // posted afterwards.
    const int state = nRunState_;
    const ScanViewShared& shared = scanShared();
    const ReportContext r = ScanReportContext(c_);
    if (state == 1)
        WriteOpenShortProcessReport(shared.processReportFolder, r, s_, pictureWindow(), shared.serialNumber);
    else
        WriteDiagnosticProcessReport(shared.processReportFolder, state, r, s_, pictureWindow(), shared.serialNumber);
    nRunState_ = 0;
    // The first value is 1 for a pass and 2 for a fail; the second is the step, 2 for open/short
    // and 7 otherwise.
    postMain(qvui::WM_PROCESS_STEP, s_.g_bScanPass ? 1 : 2, state == 1 ? 2 : 7);
}

void CVCXScanDlg::onPageDone() {
    timers_->stop(kTimerPageDone);
    nRunState_ = 0;
    const std::string& log = scanShared().debugLogPath;
    // The open/short result goes into the debug log only when a path has been set.
    if (!log.empty()) AppendOpenShortResult(log, ScanReportContext(c_), s_, pictureWindow());
    setButtons(4);
    sendMain(qvui::WM_DEBUG_COMMAND, 11, 1);
}

void CVCXScanDlg::onGoldenDone() {
    timers_->stop(kTimerGoldenDone);
    nRunState_ = 0;
    // A run whose frames were not all read gives no golden sample, whatever the answer.
    bool write = s_.g_bScanPass;
    // A failed but judged run asks whether to keep the sample anyway, with Cancel as the default
    // answer. An unjudged run writes nothing, whatever it returned.
    if (!write && judged_)
        write = qvui::showMessageBox(this, QStringLiteral("Sorry! Some problems on this panel.\n\nIgnore and keep on?"),
                                     QStringLiteral("Golden Sample"), qvui::MessageIcon::Warning,
                                     qvui::MessageButtons::OkCancel,
                                     qvui::MessageAnswer::Cancel) == qvui::MessageAnswer::Ok;
    QString why;
    if (write && !CreateGoldenSampleFiles(GoldenSampleDeviceOf(c_, programState()), s_, &why))
        qvui::showMessageBox(this, QStringLiteral("Save Golden Sample Failed.\n\n") + why,
                             QStringLiteral("Golden Sample"), qvui::MessageIcon::Error);
    sendMain(qvui::WM_DEBUG_COMMAND, 13, 0);
}

// ---- saving ------------------------------------------------------------------------------------

ReportContext ScanReportContext(const Controller& c) {
    ReportContext r;
    r.device = ReportDeviceOf(c);
    const ScanViewShared& shared = scanShared();
    r.times = shared.times;
    r.batch1 = shared.g_strBatch1;
    r.batch2 = shared.g_strBatch2;
    r.rows = c.records.diagInfo.rows;
    r.columns = c.records.diagInfo.columns;
    r.extraColumns = c.records.diagInfo.extraColumns;
    return r;
}

QWidget* CVCXScanDlg::pictureWindow() {
    // The main window is used for the picture when it is a widget; otherwise the top window of
    // this view is used.
    if (auto* w = qobject_cast<QWidget*>(mainWindow())) return w;
    return window();
}

bool CVCXScanDlg::productionLine() const { return startupState().pdLineState != 0; }

// Does nothing during a run. On the production line with automatic numbering the batch is the next
// run counter and the dialog is skipped; otherwise the log dialog supplies the times, and
// cancelling it saves nothing.
void CVCXScanDlg::Save() {
    if (nRunState_ != 0) return;
    ScanViewShared& shared = scanShared();
    if (productionLine() && shared.autoNumbering) {
        ++shared.runCounter;
        shared.times = TakeTimeTexts();
        shared.g_strBatch1 = std::to_string(shared.runCounter);
        shared.g_strBatch2.clear();
    } else {
        CLogDlg log(c_.dev.modelName, s_.AutoSaveBarcode != 0, shared.needBatch2, this);
        if (qvui::execDialog(log) != QDialog::Accepted) return;
        shared.times = log.times();
    }
    // For example, a result folder "out/" becomes "out/TestPass/" for a pass and "out/TestFail/"
    // for a fail.
    const QString folder =
        QDir::cleanPath(shared.resultFolder) + (s_.g_bScanPass ? QStringLiteral("/TestPass/") : QStringLiteral("/TestFail/"));
    auto* save = qvui::findControl<QPushButton>(this, kIdSave);
    save->setText(qvui::loadString(1106));
    const ReportContext r = ScanReportContext(c_);
    const std::string where = QFile::encodeName(folder).toStdString();
    // The folder is created first, and the window picture is saved only after the report itself
    // was written.
    bool written = QDir().mkpath(folder) && WriteScanReport(where, r, s_);
    if (written) {
        const QString picture = QString::fromStdString(BuildPngName(where, r, SaveSuffix(r)));
        written = SaveWindowPicture(pictureWindow(), picture);
    }
    if (written) {
        setButtons(4);
        save->setText(qvui::loadString(1107));
    } else {
        // Nothing claims a save that did not happen: the button stays as it was.
        save->setText(qvui::loadString(1105));
        addRow(QStringLiteral("Cannot write %1").arg(folder));
    }
    if (productionLine()) {
        // The production line is notified whether or not the save succeeded; the pass and fail
        // values sent differ.
        startupState().pdLineState = 0xFFFF;
        const QString title = QString::fromLatin1(kProductionLineTitle);
        if (qvui::findWindow(title))
            qvui::sendWindowMessage(title, qvui::WM_PRODUCTION_LINE, 0x1000, s_.g_bScanPass ? 0x8000 : 0x8080);
    }
}

void CVCXScanDlg::OnBnClickedSelectFolder() {
    QString folder = scanShared().resultFolder;
    // The shared folder changes only when the browse dialog returns a choice.
    if (BrowseForFolder(qvui::loadString(1108), this, folder)) scanShared().resultFolder = folder;
}

// ---- controls and painting ---------------------------------------------------------------------

void CVCXScanDlg::setButtons(int state) {
    // Any run state forces button state 5, whatever the caller asked for.
    if (nRunState_ != 0) state = 5;
    buttonsState_ = state;
    const std::array<bool, 4> e = ButtonsEnabled(state, nRunState_, productionLine());
    const int ids[4] = {kIdStart, kIdCancel, kIdSave, kIdSelectFolder};
    for (int i = 0; i < 4; ++i) qvui::findControl(this, ids[i])->setEnabled(e[size_t(i)]);
}

void CVCXScanDlg::showStatus(Status s) {
    status_ = s;
    // Shows the picture whose index equals s and hides the rest; a value outside 0 to 3 hides all
    // four.
    for (int i = 0; i < 4; ++i) qvui::findControl(this, kIdFirstStatus + i)->setVisible(i == int(s));
}

void CVCXScanDlg::addRow(const QString& text) {
    qvui::findControl<QListWidget>(this, kIdList)->addItem(text);
    ++nListRows_;
}

void CVCXScanDlg::clearRows() {
    qvui::findControl<QListWidget>(this, kIdList)->clear();
    nListRows_ = 0;
    // A cleared list also drops the removal and unread-end flags, so DeviceGone does not report a
    // run that has already been cleared.
    removed_ = unreadEnd_ = false;
}

QStringList CVCXScanDlg::listRows() const {
    QStringList rows;
    auto* list = qvui::findControl<QListWidget>(this, kIdList);
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
}

void CVCXScanDlg::setProgress(int value) { qvui::findControl<QProgressBar>(this, kIdProgress)->setValue(value); }
int CVCXScanDlg::progress() const { return qvui::findControl<QProgressBar>(this, kIdProgress)->value(); }

QObject* CVCXScanDlg::mainWindow() const { return ViewMainWindow(this, main_); }

void CVCXScanDlg::sendMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::sendMessage(w, message, wParam, lParam);
}

void CVCXScanDlg::postMain(quint32 message, quint64 wParam, qint64 lParam) {
    if (QObject* w = mainWindow()) qvui::postMessage(w, message, wParam, lParam);
}

// The timer, frame and failure messages are consumed here. Every other event, a resize included,
// still reaches QWidget after the relayout.
bool CVCXScanDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        switch (m->message()) {
        case qvui::WM_TIMER: onTimer(int(m->wParam())); return true;
        case qvui::WM_SCAN_DATA_READY: OnFrame(); return true;
        case qvui::WM_BUILD_PROGRESS: MarkFailure(m->wParam(), m->lParam()); return true;
        default: break;
        }
    }
    if (e->type() == QEvent::Resize) relayout();
    return QWidget::event(e);
}

void CVCXScanDlg::paintEvent(QPaintEvent*) {
    const DiagnosticInfo& info = c_.records.diagInfo;
    const SensorGrid g = LayoutSensorGrid(scanShared().g_nCellSize, layout_.origin, layout_.label, info.rows,
                                          info.columns, s_.g_PanelFlags);
    // A zero cell size means no grid fits, so nothing is painted.
    if (g.cell == 0) return;
    QPainter p(this);
    p.setPen(QPen(colorRefOf(kGreenPen), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(g.frame);
    p.setPen(QPen(colorRefOf(kGreyPen), 0));
    for (const GridLine& l : g.lines) p.drawLine(l.from, l.to);
    p.setPen(QPen(colorRefOf(kDarkPen), 2));
    for (const GridLine& l : g.fifthLines) p.drawLine(l.from, l.to);
    for (const GridLabel& l : g.labels)
        p.drawText(l.box, Qt::AlignCenter | Qt::TextSingleLine, QString::asprintf("%02d", l.number));
    // A node too small for an outlined circle is a dot of its own colour: green, or red when it failed.
    const bool dots = g.radius < 3;
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        // Node i and mask entry i share the row * columns + column order, so a node past the
        // mask's end is drawn as not failed.
        const bool failed = i < pFailMask_.size() && pFailMask_[i] == 1;
        // With radius 2 a failed node is red in both pen and fill, and any other node green. From
        // radius 3 up the outline is green and the fill red or white.
        p.setPen(QPen(colorRefOf(dots && failed ? kRedBrush : kGreenPen), 0));
        p.setBrush(colorRefOf(failed ? kRedBrush : dots ? kGreenPen : kWhiteBrush));
        p.drawEllipse(g.nodes[i], g.radius, g.radius);
    }
}

}  // namespace vcx
