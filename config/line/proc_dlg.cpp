/*
 * Runs the production line page: each product passes through the configured process items in
 * order, and each run leaves a detail report, summary counters and a summary row. A configuration
 * comes from the command line or the default INI at init, or from the menu. ApplyProcessConfig
 * then shows it and sets up the work-order folder and summary report. StartProcess (Space,
 * toolbar, an outside tick or a silent-result message) fixes the product's numbering and report
 * prefix and starts the first item. Each item's verdict comes back as WM_PROCESS_STEP to
 * onItemResult, which starts the next item or calls FinishProcess to write the reports and
 * counters. busy_ and position_ mark the run in progress and the step awaited. The scan view and a
 * red banner are shown only during the scan items.
 */
#include "line/proc_dlg.h"

#include "core/app_settings.h"
#include "core/controller_api.h"
#include "core/device_text.h"
#include "core/pictures.h"
#include "core/process_items.h"
#include "core/program_state.h"
#include "diag/diag_config.h"
#include "diag/diag_state.h"
#include "diag/scan/golden_sample.h"
#include "diag/log_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "pages/debug/device_log.h"
#include "line/proc_cfg_dlg.h"
#include "params/firmware_file.h"
#include "text/ini_file.h"
#include "text/text_file.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/modal_dialog.h"
#include "ui/popup_menu.h"
#include "ui/string_table.h"
#include "ui/window_message.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTableWidget>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace vcx {

namespace {

// These controls are shown and hidden together by the "Show Work Order Number" option, and stay
// hidden while the option is off.
constexpr int kWorkOrderControls[] = {341, 334, 324, 335, 325};

// The detail report's line for a failure that is not an item's own verdict.
constexpr const char* kReasonHeading = "Fail Reason";
// The removal reason wins over the not-resumed reason when both apply in FinishProcess.
constexpr const char* kReasonControllerRemoved = "Controller removed";
constexpr const char* kReasonNotResumed = "Resume Touch Scanning";

// Example: 0x1a2b becomes "x1A2B"; only the leading marker stays lower case.
QString hex4(uint16_t v) { return QStringLiteral("x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x'); }

// Converts to the local 8-bit file name encoding, because the report writers take std::string
// paths.
std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

QTableWidget* makeList(QWidget* parent, int id, const QStringList& titles, const std::initializer_list<int>& widths) {
    auto* t = new QTableWidget(0, int(titles.size()), parent);
    qvui::setControlId(t, id);
    t->setHorizontalHeaderLabels(titles);
    int i = 0;
    // Widths apply to columns in order; columns without a width keep the default.
    for (int w : widths) t->setColumnWidth(i++, w);
    t->verticalHeader()->hide();
    t->setShowGrid(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Space belongs to the page (it starts a run), not to the lists.
    t->setFocusPolicy(Qt::NoFocus);
    return t;
}

void setCell(QTableWidget* t, int row, int column, const QString& text) {
    // Rows beyond the current row count are ignored, so callers may clear a fixed number of rows
    // without checking the list's length.
    if (row >= t->rowCount()) return;
    auto* item = new QTableWidgetItem(text);
    // Only the first column stays left aligned; counts and verdicts are centred.
    if (column > 0) item->setTextAlignment(Qt::AlignCenter);
    t->setItem(row, column, item);
}

QLabel* label(QWidget* parent, int id, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    qvui::setControlId(l, id);
    return l;
}

// A top-level window reports its frame including decoration; a child reports its own rectangle in
// global coordinates, so both can be compared on one screen.
QRect frameOf(const QWidget* w) {
    const QWidget* top = w->window();
    if (top == w) return w->frameGeometry();
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

}  // namespace

// ---- banner ---------------------------------------------------------------------

CMyMsgDlg::CMyMsgDlg(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Showing the banner does not take activation, so the main window keeps the keyboard and Space
    // still reaches the page's filter.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString());
    hide();
}

// The text height is 90% of the screen scale, e.g. scale 100 gives 90 pixels and scale 150 gives
// 135.
int CMyMsgDlg::fontPixelHeight() const { return programState().screenScale * 90 / 100; }

void CMyMsgDlg::showAt(const BannerPlace& place) {
    // Width and height are kept at least 1, so a degenerate place still gives a valid geometry.
    setGeometry(place.x, place.y, std::max(place.width, 1), std::max(place.height, 1));
    show();
}

void CMyMsgDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 0, 0));
    QFont font(QStringLiteral("Tahoma"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(std::max(fontPixelHeight(), 1));
    p.setFont(font);
    p.setPen(Qt::white);
    // The whole banner is filled red and the string-table text is drawn centred in white bold.
    p.drawText(rect(), Qt::AlignCenter, qvui::loadString(1515));
}

// ---- page -----------------------------------------------------------------------

CQVProcDlg::CQVProcDlg(Controller& c, LoadedFirmware& fw, DiagState& s, QWidget* parent)
    : CQVChdParentDlg(kTemplate, parent), c_(c), fw_(fw), s_(s), main_(parent ? parent->window() : nullptr) {
    setFocusPolicy(Qt::StrongFocus);
    auto* grid = new QGridLayout(this);
    list_ = makeList(this, kIdList, {QStringLiteral("Process"), QStringLiteral("PASS")}, {180, 100});
    countersList_ = makeList(this, kIdCounters, {QStringLiteral("Test"), QStringLiteral("Count")}, {34, 55});
    // The three rows Test, Pass and Fail are fixed; showCounters fills only their second column.
    countersList_->setRowCount(3);
    const char* rows[3] = {"Test", "Pass", "Fail"};
    for (int r = 0; r < 3; ++r) setCell(countersList_, r, 0, QLatin1String(rows[r]));
    grid->addWidget(list_, 0, 0, 8, 1);
    grid->addWidget(label(this, 340, QStringLiteral("Firmware")), 0, 1);
    grid->addWidget(label(this, 330, QStringLiteral("Firmware Version :")), 1, 1);
    grid->addWidget(label(this, kIdMasterVersion), 1, 2);
    grid->addWidget(label(this, kIdSlaveLabel), 2, 1);
    grid->addWidget(label(this, kIdSlaveVersion), 2, 2);
    grid->addWidget(label(this, 332, QStringLiteral("Parameters CRC :")), 3, 1);
    grid->addWidget(label(this, kIdParaCrc), 3, 2);
    grid->addWidget(label(this, kIdKeyLabel), 4, 1);
    grid->addWidget(label(this, kIdKeyCrc), 4, 2);
    grid->addWidget(label(this, 341, QStringLiteral("Work Order")), 5, 1);
    grid->addWidget(label(this, 334, QStringLiteral("Work Order Number :")), 6, 1);
    grid->addWidget(label(this, kIdWorkOrder), 6, 2);
    grid->addWidget(label(this, 335, QStringLiteral("Company :")), 7, 1);
    grid->addWidget(label(this, kIdCompany), 7, 2);
    grid->addWidget(label(this, 342, QStringLiteral("Report")), 8, 0);
    grid->addWidget(countersList_, 9, 0, 3, 1);
    grid->addWidget(label(this, 343, QStringLiteral("Result")), 8, 1);
    grid->addWidget(label(this, kIdResultPicture), 9, 1, 1, 2);
    grid->addWidget(label(this, kIdResultText), 10, 1, 1, 2);
    auto* progress = new QProgressBar(this);
    qvui::setControlId(progress, kIdProgress);
    grid->addWidget(progress, 11, 1, 1, 2);
    grid->addWidget(label(this, 344, QStringLiteral("Version")), 12, 1);
    grid->addWidget(label(this, kIdVersion), 12, 2);

    menu_ = new QMenu(this);
    QAction* load = menu_->addAction(QStringLiteral("Load Process Config File"));
    qvui::setMenuId(load, kMenuLoadConfig);
    connect(load, &QAction::triggered, this, [this] { LoadConfiguration(); });
    QAction* show = menu_->addAction(QStringLiteral("Show Work Order Number"));
    show->setCheckable(true);
    qvui::setMenuId(show, kMenuShowWorkOrder);
    connect(show, &QAction::triggered, this, [this] { toggleWorkOrder(); });

    scan_ = new CVCXScanDlg(c_, s_, this);
    scan_->hide();
    // The banner is a separate tool window over the main window, and the page deletes it itself.
    banner_ = new CMyMsgDlg(parent ? parent->window() : nullptr);

    ProcessPageLink& link = processPage();
    link.window = this;
    // Outside code reaches the page only through these callbacks; the destructor resets the link
    // only while it still points at this page.
    link.showScanForOpenShort = [this] { ShowScanForOpenShort(); };
    link.showScanForDiagnostic = [this] { ShowScanForDiagnostic(); };
    // A tick from outside (main timer 14) starts the next product's run, as Space does.
    link.nextStep = [this] {
        // No new run starts while one is busy or while the list is empty.
        if (!busy_ && record_.processList[0] != 0) StartProcess();
    };
    link.hideBanner = [this] { HideBanner(); };
    // Space is the window's accelerator while the page is on show, whichever of
    // its controls has the focus (eventFilter).
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CQVProcDlg::~CQVProcDlg() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (processPage().window == this) processPage() = ProcessPageLink{};
    delete banner_.data();
}

void CQVProcDlg::setMainWindow(QObject* window) {
    main_ = window;
    // Page and scan view both switch their messages to the new window.
    scan_->setMainWindow(window);
}

void CQVProcDlg::toMain(quint32 message, quint64 wParam, qint64 lParam, bool post) {
    // Nothing is sent while there is no main window; post queues the message, send delivers it at
    // once.
    if (!main_) return;
    if (post)
        qvui::postMessage(main_, message, wParam, lParam);
    else
        qvui::sendMessage(main_, message, wParam, lParam);
}

void CQVProcDlg::InitDlgItem() {
    SetDlgItemText(this, kIdVersion, QStringLiteral("%1.%2.%3.%4").arg(2).arg(7).arg(3).arg(13));
    // The work-order controls start hidden unless the option bit is set; the menu's check mark
    // follows the same bit.
    const bool showWN = appSettings().options & kOptProcShowWN;
    qvui::findMenuAction(*menu_, kMenuShowWorkOrder)->setChecked(showWN);
    if (!showWN)
        for (int id : kWorkOrderControls) qvui::findControl(this, id)->hide();
    const int scale = programState().screenScale;
    // Geometry scales with the screen scale in hundredths, e.g. scale 150 gives x 13, y 1, size
    // 1087 by 585.
    scan_->setGeometry(scale * 9 / 100, 1, scale * 725 / 100, scale * 390 / 100);
    scan_->hide();
    if (banner_) banner_->resize(scale * 725 / 100, scale * 390 / 100);
    serialNumber_ = 0;
    folderPrepared_ = false;
    // The record is cleared first, so a failed startup load leaves an empty list and Start stays
    // disabled by ClearProcessPage.
    record_ = ProcessListConfig{};
    passed_ = {};
    ClearProcessPage();
    if (LoadStartupProcessConfig()) ApplyProcessConfig();
}

void CQVProcDlg::ExitDlg() { delete banner_.data(); }

void CQVProcDlg::emptyPackageTexts() {
    for (int id : {kIdMasterVersion, kIdSlaveVersion, kIdParaCrc, kIdKeyCrc, kIdSlaveLabel, kIdKeyLabel})
        SetDlgItemText(this, id, {});
}

void CQVProcDlg::UpdateDlgItem() {
    scan_->ResetCounters();
    const FirmwareInformationW& info = c_.records.fwInformation;
    uint32_t code = 0;
    // Outside boot mode the controller's own identity code is used and remembered in the settings;
    // in boot mode the last remembered code stands in.
    if (!c_.records.fwVersion.masterInBoot) {
        code = FirmwareIdentityCode(info);
        appSettings().productInfo = decltype(appSettings().productInfo)(code);
    } else {
        code = uint32_t(appSettings().productInfo);
    }
    // Without a configuration the loaded file is the Field Update page's: left alone.
    if (record_.pfpFileName.isEmpty() && record_.odmCodes.empty()) return;
    const auto& odm = record_.odmCodes;
    // A code of 0 is never looked up; an ODM controller's package is searched for by identity
    // before the name is tried.
    if (code > 0 && std::find(odm.begin(), odm.end(), code) != odm.end() && FindFirmwareFileInFolder(c_, fw_, true, code)) {
        ShowPackageInfo();
        return;
    }
    // A package found by name counts only when it holds a parameter section.
    if (!record_.pfpFileName.isEmpty() && OpenFirmwareFileByName(c_, fw_, record_.pfpFileName, false) &&
        fw_.PfpPara.present) {
        ShowPackageInfo();
        return;
    }
    // With neither route successful, the loaded firmware data and the shown texts are emptied
    // together.
    ClearFirmwareFileData(fw_, true);
    emptyPackageTexts();
}

void CQVProcDlg::ShowPackageInfo() {
    const bool two = (fw_.FirmwareFileKind & 0x01) != 0;
    const LoadedFirmwareSection& shown = fw_.LoadedFirmware[two ? 1 : 0];
    // Unlike the configuration dialog, the labels' texts are emptied or filled instead of hiding
    // them.
    SetDlgItemText(this, kIdSlaveLabel, two ? qvui::loadString(1518) : QString());
    SetDlgItemText(this, kIdSlaveVersion, two ? fw_.LoadedFirmware[0].versionText : QString());
    SetDlgItemText(this, kIdMasterVersion, shown.versionText);
    SetDlgItemText(this, kIdParaCrc, hex4(fw_.PfpPara.crc));
    const bool keys = shown.flags & 0x08;
    SetDlgItemText(this, kIdKeyLabel, keys ? qvui::loadString(1519) : QString());
    SetDlgItemText(this, kIdKeyCrc, keys ? hex4(fw_.PfpVKey.crc) : QString());
}

void CQVProcDlg::ClearProcessPage() {
    for (int id : {320, 321, 322, 323, 324, 325, kIdSlaveLabel, kIdKeyLabel}) SetDlgItemText(this, id, {});
    setStartEnabled(false);
    setLoadPfpEnabled(false);
    list_->setRowCount(0);
    qvui::findControl(this, kIdResultPicture)->hide();
    // The result text returns to its idle string-table entry and the result picture is hidden.
    SetDlgItemText(this, kIdResultText, qvui::loadString(1362));
    // Only the count column is emptied; the row titles stay.
    for (int r = 0; r < 3; ++r) setCell(countersList_, r, 1, {});
}

// The command buttons are the page's only while it is on show: a hidden page
// leaves the other pages' enable states alone.
void CQVProcDlg::setStartEnabled(bool enabled) {
    startEnabled_ = enabled;
    if (!isHidden()) toMain(qvui::WM_TOOLBAR_ACTION, kButtonStart, enabled ? 1 : 0);
}

void CQVProcDlg::setLoadPfpEnabled(bool enabled) {
    loadPfpEnabled_ = enabled;
    if (!isHidden()) toMain(qvui::WM_TOOLBAR_ACTION, kButtonLoadPfp, enabled ? 1 : 0);
}

void CQVProcDlg::showCounters() {
    const uint32_t values[3] = {counters_.test, counters_.pass, counters_.fail};
    for (int r = 0; r < 3; ++r) setCell(countersList_, r, 1, QString::number(values[r]));
}

void CQVProcDlg::ApplyProcessConfig() {
    list_->setRowCount(0);
    for (int p = 0; p < kProcessListLength && record_.processList[size_t(p)] != 0; ++p) {
        list_->insertRow(p);
        setCell(list_, p, 0, ProcessItemText(record_.processList[size_t(p)]));
    }
    SetDlgItemText(this, kIdWorkOrder, record_.workOrderNumber);
    SetDlgItemText(this, kIdCompany, record_.company);
    setStartEnabled(true);
    setLoadPfpEnabled(false);
    // Package texts are shown only when the first section holds data.
    if (fw_.LoadedFirmware[0].dataSize != 0) ShowPackageInfo();
    if (!record_.reportFolderPath.isEmpty() && QFileInfo(record_.reportFolderPath).isDir())
        ProcessReportFolderRoot() = record_.reportFolderPath;
    // With neither a loaded folder nor an earlier root, the process result folder becomes the
    // root.
    if (ProcessReportFolderRoot().isEmpty()) ProcessReportFolderRoot() = programState().toolPaths[kProcResFolder];
    // The next StartProcess reads the serial number again for the new work-order folder.
    folderPrepared_ = false;
    // The work order and company name a folder: a name that would leave the
    // report folder makes none (StartProcess refuses to run with it).
    if (!IsSafeBatchNumber(record_.company) || !IsSafeBatchNumber(record_.workOrderNumber)) {
        workOrderFolder_.clear();
        summaryPath_.clear();
        counters_ = {};
        showCounters();
        return;
    }
    // Example: root "D:/Rep/" with company "ACo" and work order "W1" gives folder "D:/Rep/ACo_W1"
    // and summary file "D:/Rep/ACo_W1/ACo_W1_ProcessListReport.csv".
    workOrderFolder_ = QDir::cleanPath(ProcessReportFolderRoot()) + u'/' + record_.company + u'_' + record_.workOrderNumber;
    QDir().mkpath(workOrderFolder_);
    summaryPath_ = QStringLiteral("%1/%2_%3_ProcessListReport.csv")
                       .arg(workOrderFolder_, record_.company, record_.workOrderNumber);
    // An existing summary report carries its counters on; a new one gets a header with today's
    // date (day first) and counters at 0.
    if (QFileInfo::exists(summaryPath_)) {
        counters_ = ReadSummaryCounters(local(summaryPath_));
    } else {
        counters_ = {};
        const qvtext::LocalTime t = qvtext::localTimeNow();
        char date[16];
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", t.day, t.month, t.year);
        qvtext::TextWriter w(local(summaryPath_).c_str(), qvtext::TextWriter::Mode::Create);
        w.write(SummaryHeaderText(date, record_.workOrderNumber.toStdString(), record_.company.toStdString()));
    }
    showCounters();
}

void CQVProcDlg::takeConfiguration(const ProcessListConfig& r) {
    // Replaces the whole record and redoes all of ApplyProcessConfig, including the folder and
    // summary report.
    record_ = r;
    ApplyProcessConfig();
}

bool CQVProcDlg::LoadStartupProcessConfig() {
    ProgramState& ps = programState();
    const QString savedFolder = ps.toolPaths[kProcCfgFolder];
    const QString warning =
        QStringLiteral("Configure file in command line not valid.\nApplication may load configure file by default.");
    // A file counts as a process configuration only when it exists and its "Process List" value is
    // at least 1.
    auto isProcessConfig = [](const QString& path) {
        return QFileInfo(path).isFile() &&
               qvui::IniFile::readInt(path, QLatin1String(kProcessSection), QStringLiteral("Process List"), 0) >= 1;
    };
    QString& fileArg = startupState().fileArg;
    if (!fileArg.isEmpty()) {
        QString path;
        // For an argument "Line1" the tries are "Line1", programFolder + "Line1" and programFolder
        // + "Line1.ini", in that order; the first that qualifies wins.
        for (const QString& candidate : {fileArg, ps.programFolder + fileArg, ps.programFolder + fileArg + ".ini"})
            if (isProcessConfig(candidate)) {
                path = candidate;
                break;
            }
        // Any other file is the Field Update page's (main timer 10).
        if (!path.isEmpty()) {
            fileArg.clear();
            // The configuration folder is set to the file's folder for the load and restored when
            // the load fails.
            ps.toolPaths[kProcCfgFolder] = QFileInfo(path).absolutePath();
            // The load is silent (no dialog) and reads straight into record_; on any failure a
            // warning follows and the default file is tried next.
            if (LoadProcessConfigFile(this, c_, fw_, false, &path, &record_) == 0) return true;
            ps.toolPaths[kProcCfgFolder] = savedFolder;
            qvui::showMessageBox(this, warning, QStringLiteral("Configure file in command line not valid"),
                                 qvui::MessageIcon::Warning);
        }
    }
    const QString ini = ps.programFolder + QLatin1String(kDiagConfigFileName);
    // The default file's name comes from the diagnostic configuration INI, "ProcessConfig" when
    // the key is missing, with ".ini" added, in that INI's folder.
    const QString name = qvui::IniFile::readString(ini, QStringLiteral("Process List Setting"),
                                                   QStringLiteral("Default Config File Name"),
                                                   QStringLiteral("ProcessConfig"));
    QString path = QFileInfo(ini).absolutePath() + u'/' + name + QStringLiteral(".ini");
    ps.toolPaths[kProcCfgFolder] = QFileInfo(path).absolutePath();
    if (LoadProcessConfigFile(this, c_, fw_, false, &path, &record_) == 0) return true;
    ps.toolPaths[kProcCfgFolder] = savedFolder;
    // A failed default load leaves no half-read record behind.
    record_ = ProcessListConfig{};
    return false;
}

void CQVProcDlg::LoadConfiguration() {
    // Cleared before the dialog, so even a cancelled load makes the next run read the serial
    // number file again.
    folderPrepared_ = false;
    QString path;
    const QString caption = QStringLiteral("Load Configure Failed");
    switch (LoadProcessConfigFile(this, c_, fw_, true, &path, &record_)) {
    case 0:
        ApplyProcessConfig();
        break;
    // An unfitting file drops the record and empties the page; for a package that cannot be loaded
    // (3), the previous record stays with the message shown.
    case 2: {
        const QString text = QStringLiteral("Configure file not valid.");
        qvui::showMessageBox(this, text, caption, qvui::MessageIcon::Error);
        SetDlgItemText(this, kIdResultText, text);
        record_ = ProcessListConfig{};
        ClearProcessPage();
        break;
    }
    case 3: {
        const QString text = QStringLiteral("PFP file path in Configure file not valid.");
        qvui::showMessageBox(this, text, caption, qvui::MessageIcon::Error);
        SetDlgItemText(this, kIdResultText, text);
        break;
    }
    default:
        break;
    }
}

void CQVProcDlg::toggleWorkOrder() {
    uint32_t& options = appSettings().options;
    const bool wasShown = options & kOptProcShowWN;
    // The option bit is flipped in the shared settings; the controls and the menu's check mark
    // follow its old value inverted.
    options ^= kOptProcShowWN;
    for (int id : kWorkOrderControls) qvui::findControl(this, id)->setVisible(!wasShown);
    qvui::findMenuAction(*menu_, kMenuShowWorkOrder)->setChecked(!wasShown);
}

std::string CQVProcDlg::productPrefix(const QString& folder) const {
    // Example: folder ".../ACo_W1", product name "X" and serial 7 give ".../ACo_W1/QVX_007_"; with
    // batch numbering it is "QVX_B1_" or "QVX_B1_B2_". Serials above 999 take more digits.
    std::string prefix = local(folder) + "/QV" + GetProductNameString(c_.records.fwInformation).toStdString() + "_";
    if (!(record_.processListFlag & 1)) {
        char number[16];
        std::snprintf(number, sizeof number, "%03u_", unsigned(serialNumber_));
        return prefix + number;
    }
    prefix += batch1_ + "_";
    if (record_.processListFlag & 2) prefix += batch2_ + "_";
    return prefix;
}

void CQVProcDlg::StartProcess() {
    // A busy page, or a record with neither company nor work order, starts nothing and shows
    // nothing.
    if (busy_ || (record_.company.isEmpty() && record_.workOrderNumber.isEmpty())) return;
    if (!folderPrepared_) {
        // The work order and company come from a file: neither may lead the
        // reports out of the report folder.
        if (workOrderFolder_.isEmpty() || !IsSafeBatchNumber(record_.company) ||
            !IsSafeBatchNumber(record_.workOrderNumber)) {
            const QString text = QStringLiteral("Work order number or company cannot name a folder.");
            qvui::showMessageBox(this, text, text, qvui::MessageIcon::Error);
            return;
        }
        // A new folder starts serial numbering at 0; an existing one continues from its "Serial
        // Number.ini", 0 when the key is missing.
        if (!QFileInfo(workOrderFolder_).isDir()) {
            serialNumber_ = 0;
            QDir().mkpath(workOrderFolder_);
        } else {
            serialNumber_ = uint32_t(qvui::IniFile::readInt(workOrderFolder_ + QStringLiteral("/Serial Number.ini"),
                                                            QStringLiteral("Serial Number"),
                                                            QStringLiteral("Serial Number"), 0));
        }
        // The folder and serial are prepared once per configuration; later runs only count on.
        folderPrepared_ = true;
    }
    busy_ = true;
    removalNoticed_ = false;
    // -1 means no item is awaited, so any step message before the first item starts is ignored.
    position_ = -1;
    passed_ = {};
    runTime_.clear();
    // The previous product's result goes: this one has none yet.
    qvui::findControl(this, kIdResultPicture)->hide();
    SetDlgItemText(this, kIdResultText, qvui::loadString(1362));
    // WM_PAGE_STATE 1 tells the main window that a run started; FinishProcess sends 0.
    toMain(qvui::WM_PAGE_STATE, 1, kTemplate);
    setStartEnabled(false);
    // At most seven verdict cells are emptied, and only rows the list has.
    for (int r = 0; r < 7 && r < list_->rowCount(); ++r) setCell(list_, r, 1, {});
    // Without a device the run ends at once; kNoDevice is never below itself, so FinishProcess
    // writes no product report.
    if (c_.dev.device == INVALID_HANDLE_VALUE) return FinishProcess(kNoDevice);
    ScanViewShared& shared = scanShared();
    if (record_.processListFlag & 1) {
        CLogDlg log(c_.dev.modelName, s_.AutoSaveBarcode != 0, record_.processListFlag & 2, this);
        // A cancelled numbering dialog ends the run as kNumberingCancelled, before any prefix of
        // this product is made.
        if (qvui::execDialog(log) != QDialog::Accepted) return FinishProcess(kNumberingCancelled);
        batch1_ = shared.g_strBatch1;
        batch2_ = shared.g_strBatch2;
        runTime_ = log.times().t2;
        shared.serialNumber.clear();
    } else {
        // The serial counts up before the run, and FinishProcess saves it whatever the result.
        ++serialNumber_;
        shared.serialNumber = QString::number(serialNumber_);
    }
    prefix_ = productPrefix(workOrderFolder_);
    // Item runners write their reports under this prefix, and the detail report shares it.
    shared.processReportFolder = prefix_;
    // A run whose detail report could not be written left its item files: they
    // are not this product's.
    RemoveItemReports(prefix_);
    // An empty list finishes straight away with result 0.
    if (record_.processList[0] == 0) return FinishProcess(0);
    position_ = 0;
    StartProcessItem(main_, record_.processList[0]);
}

void CQVProcDlg::onItemResult(int result, int item) {
    // Only the item the run waits for answers; a late second answer of an item
    // already judged (a scan cut short by a removal) belongs to no step.
    const int p = position_;
    // Example: with list 3,5 and position 1, a verdict for item 3 is dropped; only item 5's
    // verdict is taken.
    if (!busy_ || p < 0 || p >= kProcessListLength || record_.processList[size_t(p)] != item) return;
    // The prefix stays the one the run started with, also after an update to
    // another version: the items' reports and the detail report share it.
    if (item == kItemOpenShort || item == kItemDiagnostic) ShowScanView(false);
    const bool pass = result == kProcessPass;
    passed_[size_t(p)] = pass;
    setCell(list_, p, 1, qvui::loadString(pass ? 1516 : 1517));
    // A failure code from 1 up to below kNoDevice is kept; any other failing value becomes
    // kProcessFail, so the product's report is still written.
    if (!pass) return FinishProcess(result > 0 && result < kNoDevice ? result : kProcessFail);
    // The next listed item starts; after the last one, or at a 0, the run passes.
    if (p + 1 < kProcessListLength && record_.processList[size_t(p + 1)] != 0) {
        position_ = p + 1;
        return StartProcessItem(main_, record_.processList[size_t(p + 1)]);
    }
    FinishProcess(0);
}

void CQVProcDlg::showResultPicture(bool pass) {
    auto* picture = qvui::findControl<QLabel>(this, kIdResultPicture);
    // The pass and fail pictures are two different program pictures chosen by the result.
    picture->setPixmap(programPicture(pass ? 222 : 223));
    picture->show();
}

void CQVProcDlg::FinishProcess(int r) {
    // From here on no step message is accepted as an item's verdict.
    position_ = -1;
    // Whatever ended the run, no scan view or banner of it stays on show.
    ShowScanView(false);
    HideBanner();
    const bool automatic = !(record_.processListFlag & 1);
    // Only serial numbering stores its counter; batch numbers come from the dialog each run.
    if (automatic)
        qvui::IniFile::writeString(workOrderFolder_ + QStringLiteral("/Serial Number.ini"), QStringLiteral("Serial Number"),
                                   QStringLiteral("Serial Number"), QString::number(serialNumber_));
    // No product prefix (no run was started): no report of a product.
    if (r < kNoDevice && !prefix_.empty()) {
        // The detail report is appended to, so a product run twice under the same prefix gathers
        // both runs in one file.
        const std::string detailPath = prefix_ + "ProcessListReport.csv";
        qvtext::TextWriter w(detailPath.c_str(), qvtext::TextWriter::Mode::Append);
        if (w.isOpen()) {
            DeviceLog log(c_, [](int, qint64) {});
            // The device block comes first; the progress callback is ignored.
            log.WriteLogDeviceInterface(w, 5);
            // A controller left out of normal scanning reports no touches: no pass.
            const bool resumed = ResumeTouchScanning(c_);
            // A run that passed every item still fails when the controller could not be resumed.
            if (!resumed && r == 0) r = kProcessFail;
            // An item whose command failed as the controller was being pulled
            // answers before the removal reaches the pages: the removal is the reason.
            const bool removed = r == kProcessControllerRemoved || (r != 0 && removalNoticed_);
            DetailRun run;
            run.workOrder = record_.workOrderNumber.toStdString();
            run.company = record_.company.toStdString();
            run.batchNumbering = !automatic;
            run.secondBatch = record_.processListFlag & 2;
            run.batch1 = batch1_;
            run.batch2 = batch2_;
            run.serialNumber = serialNumber_;
            run.list = record_.processList;
            run.passed = passed_;
            w.write(DetailRunText(run));
            // A failure that is not an item's own verdict is named after the item lines.
            const char* reason = nullptr;
            if (removed)
                reason = kReasonControllerRemoved;
            else if (!resumed)
                reason = kReasonNotResumed;
            // The reason line follows the item lines and precedes the appended item reports.
            if (reason) w.printf("%s,%s\n", kReasonHeading, reason);
            // Closed before AppendItemReports opens the same file, so the item reports land after
            // everything written here.
            w.close();
            AppendItemReports(detailPath, prefix_, run);

            ++counters_.test;
            if (r == 0)
                ++counters_.pass;
            else
                ++counters_.fail;
            showCounters();
            // Counters are rewritten in the head before the new row is appended at the end.
            WriteSummaryCounters(local(summaryPath_), counters_);
            SummaryRow row;
            // Serial numbering gives "7,", one batch "B1," and two batches "B1,B2"; each way fills
            // the same two columns.
            if (automatic)
                row.numbering = std::to_string(serialNumber_) + ",";
            else
                row.numbering = (record_.processListFlag & 2) ? batch1_ + "," + batch2_ : batch1_ + ",";
            // As the library gives it, trailing blanks included, as the reports print it.
            row.firmware = wideField(c_.records.fwVersion.master, 50).toStdString();
            row.parameterCrc = c_.dev.parameterCrc;
            // In batch mode the time is the one taken in the numbering dialog; otherwise it is the
            // time of writing.
            if (runTime_.empty()) {
                const qvtext::LocalTime t = qvtext::localTimeNow();
                char time[16];
                std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.hour, t.minute, t.second);
                runTime_ = time;
            }
            row.time = runTime_;
            row.result = r == 0 ? "Pass" : "Fail";
            // The failed item's name comes first; without one, the removal or the missing resume
            // is named; a pass leaves the field empty.
            if (const char* failed = ProcessItemName(FirstFailedItem(run)))
                row.failedItem = failed;
            else if (removed)
                row.failedItem = kReasonControllerRemoved;
            else if (!resumed)
                row.failedItem = kReasonNotResumed;
            qvtext::TextWriter summary(local(summaryPath_).c_str(), qvtext::TextWriter::Mode::Append);
            summary.write(SummaryRowText(row));
        }
    }
    // Result, picture and text are updated even when no report was written; the page then accepts
    // a new start.
    lastResult_ = r;
    showResultPicture(r == 0);
    SetDlgItemText(this, kIdResultText, qvui::loadString(r == 0 ? 1511 : 1512));
    setStartEnabled(true);
    busy_ = false;
    toMain(qvui::WM_PAGE_STATE, 0, kTemplate);
}

void CQVProcDlg::ShowScanView(bool show) {
    // The scan view and the form are never on show together.
    static constexpr int kForm[] = {320, 321, 322, 323, 324, 325, 330, 331, 332, 333, 334, 335, 340,
                                    341, 342, 343, 344, kIdVersion, kIdResultText, kIdProgress, kIdList, kIdCounters};
    // The view takes the checks' reports while it is on show; the Diagnostic
    // page's view has them back afterwards.
    if (show && s_.g_pActiveScanDlg != scan_) {
        previousActive_ = s_.g_pActiveScanDlg;
        s_.g_pActiveScanDlg = scan_;
    } else if (!show && s_.g_pActiveScanDlg == scan_) {
        s_.g_pActiveScanDlg = previousActive_;
    }
    scan_->setVisible(show);
    const bool showWN = appSettings().options & kOptProcShowWN;
    for (int id : kForm) {
        const bool workOrder = std::find(std::begin(kWorkOrderControls), std::end(kWorkOrderControls), id) !=
                               std::end(kWorkOrderControls);
        // While the view is shown the form is hidden; afterwards work-order controls return only
        // with the option set.
        if (QWidget* w = qvui::findControl(this, id)) w->setVisible(!show && (showWN || !workOrder));
    }
}

void CQVProcDlg::HideBanner() {
    if (banner_) banner_->hide();
}

void CQVProcDlg::placeBanner() {
    if (!banner_) return;
    const QRect page = frameOf(this), main = frameOf(window());
    // QRect's right() and bottom() are the last pixel, so 1 is added to give the exclusive edges
    // PlaceBanner uses. Example: main 50,40 to 850,640 and page 150,120 to 750,620 give d 100 and
    // a banner at -50,-60 sized 1000 by 80.
    banner_->showAt(PlaceBanner({page.left(), page.top(), page.right() + 1, page.bottom() + 1},
                                {main.left(), main.top(), main.right() + 1, main.bottom() + 1}));
}

void CQVProcDlg::ShowScanForOpenShort() {
    placeBanner();
    ShowScanView(true);
    // The banner is placed before the view is shown; run state 1 is the open/short scan and 4 the
    // diagnostic one.
    scan_->SetRunState(1);
}

void CQVProcDlg::ShowScanForDiagnostic() {
    if (!LoadAverageGoldenSample(GoldenSampleDeviceOf(c_, programState()), s_)) {
        // Without a golden sample the diagnostic item fails through the normal step message,
        // posted, so onItemResult ends the run after this call returns.
        qvui::postMessage(this, qvui::WM_PROCESS_STEP, kProcessFail, kItemDiagnostic);
        return;
    }
    placeBanner();
    ShowScanView(true);
    scan_->SetRunState(4);
}

void CQVProcDlg::onToolbar(qint64 action) {
    switch (action) {
    case 0: {
        // The menu opens at the top-right corner of the main window's menu button, or of the page
        // when there is no main window or button.
        QWidget* button = main_ ? qvui::findControl(qobject_cast<QWidget*>(main_.data()), kButtonMenu) : nullptr;
        const QPoint at = button ? button->mapToGlobal(QPoint(button->width(), 0)) : mapToGlobal(QPoint(width(), 0));
        qvui::popupMenu(*menu_, at);
        break;
    }
    case 1:
        StartProcess();
        break;
    case 2:
        QDesktopServices::openUrl(QUrl::fromLocalFile(ProcessReportFolderRoot()));
        break;
    case 3:
        // Start follows the outcome of a manual package load; the configuration itself is
        // unchanged.
        if (OpenFirmwareFile(this, c_, fw_, true, false)) {
            setStartEnabled(true);
            ShowPackageInfo();
        } else {
            setStartEnabled(false);
            emptyPackageTexts();
        }
        break;
    default:
        break;
    }
}

bool CQVProcDlg::eventFilter(QObject* watched, QEvent* e) {
    // The main window's accelerator: Space starts the next product whichever
    // control of the window the page is on show in has the focus (a line
    // station's operator does not click the page first), and the key goes no
    // further. Other windows, the page's dialogs among them, keep their keys.
    const QEvent::Type type = e->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    auto* w = qobject_cast<QWidget*>(watched);
    // Space is taken on press and release alike, so a focused button in the same window never gets
    // the release that would click it.
    if (key->key() != Qt::Key_Space || !w || w->window() != window() || !isVisible()) return false;
    // Auto-repeat is ignored so holding Space starts one run, and StartProcess itself refuses
    // while busy.
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) StartProcess();
    return true;
}

bool CQVProcDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        switch (m->message()) {
        case qvui::WM_PROCESS_STEP:
            onItemResult(int(m->wParam()), int(m->lParam()));
            return true;
        case qvui::WM_TOOLBAR_ACTION:
            onToolbar(m->lParam());
            return true;
        case qvui::WM_SILENT_RESULT:
            // A silent result starts a run automatically, except with an empty list, which is
            // reported instead.
            if (record_.processList[0] == 0) {
                qvui::showMessageBox(this, QStringLiteral("Invalid configure file. Stop auto start process list."),
                                     QStringLiteral("Invalid configure file."), qvui::MessageIcon::Error);
            } else {
                StartProcess();
            }
            return true;
        default:
            break;
        }
    }
    return CQVChdParentDlg::event(e);
}

}  // namespace vcx
