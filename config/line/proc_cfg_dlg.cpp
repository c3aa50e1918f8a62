/*
 * Edits a process-list configuration and shows which firmware package goes with it. Clicking an
 * item's checkbox adds or removes that item in record_.processList, and the table shown is rebuilt
 * from that array. The toolbar's load and save requests (event) move that record, the numbering
 * options and the package's versions and CRCs between the widgets and the INI file via
 * LoadProcessConfigFile and SaveProcessConfigFile. The report folder root is shared with the
 * production page through ProcessReportFolderRoot. A successful load makes an existing folder
 * named in the file the new root, and a save writes the current root back into the file.
 */
#include "line/proc_cfg_dlg.h"

#include "core/app_settings.h"
#include "core/controller_api.h"
#include "core/program_hooks.h"
#include "core/program_state.h"
#include "diag/diag_state.h"
#include "line/gs_set_dlg.h"
#include "diag/log_dlg.h"
#include "line/process_report.h"
#include "params/firmware_file.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/string_table.h"
#include "ui/window_message.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <algorithm>

namespace vcx {

// A function-local static gives one root for the whole program; it starts empty until a
// configuration or reportRoot fills it.
QString& ProcessReportFolderRoot() {
    static QString root;
    return root;
}

namespace {

constexpr int kMaxField = 260;

// The hex value is upper-cased, then only the leading marker goes back to lower case, e.g. 0x1a2b
// gives "x1A2B" and 0x00ff gives "x00FF".
QString hex4(uint16_t v) { return QStringLiteral("x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x'); }

template <class T> T* with(T* w, int id) {
    qvui::setControlId(w, id);
    return w;
}

// The report folder root: the configuration's folder when it exists, else
// what it was (the process result folder until then).
QString& reportRoot() {
    QString& root = ProcessReportFolderRoot();
    // Only an empty root is replaced, so a folder taken from a loaded configuration is kept across
    // saves.
    if (root.isEmpty()) root = programState().toolPaths[kProcResFolder];
    return root;
}

}  // namespace

CQVPrcoCfgDlg::CQVPrcoCfgDlg(Controller& c, LoadedFirmware& fw, QWidget* parent)
    : CQVChdParentDlg(kTemplate, parent), c_(c), fw_(fw) {
    auto* grid = new QGridLayout(this);
    for (int item = 1; item <= kProcessItemCount; ++item) {
        // Each checkbox's control id is kIdFirstItem plus the item number minus one, so item 1
        // gets kIdFirstItem and item 7 gets kIdFirstItem + 6.
        auto* box = with(new QCheckBox(ProcessItemText(item), this), kIdFirstItem + item - 1);
        // The lambda passes the item number rather than the checkbox text, so toggleItem never
        // depends on the displayed language.
        connect(box, &QCheckBox::clicked, this, [this, item] { toggleItem(item); });
        grid->addWidget(box, item - 1, 0);
    }
    list_ = with(new QTableWidget(0, 1, this), kIdList);
    list_->setHorizontalHeaderLabels({QStringLiteral("Process")});
    list_->setColumnWidth(0, 280);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(list_, 0, 1, 7, 2);

    serial_ = with(new QRadioButton(QStringLiteral("Serial Number"), this), kIdSerial);
    batch_ = with(new QRadioButton(QStringLiteral("Batch Number"), this), kIdBatch);
    batch2_ = with(new QCheckBox(QStringLiteral("Use Batch Number 2"), this), kIdBatch2);
    lowerAccuracy_ = with(new QCheckBox(QStringLiteral("Lower Accuracy in Drawing Test"), this), kIdLowerAccuracy);
    // Batch Number 2 only makes sense with batch numbering, so the serial choice greys it out and
    // the batch choice enables it again.
    connect(serial_, &QRadioButton::clicked, this, [this] { batch2_->setEnabled(false); });
    connect(batch_, &QRadioButton::clicked, this, [this] { batch2_->setEnabled(true); });
    grid->addWidget(serial_, 7, 0);
    grid->addWidget(batch_, 8, 0);
    grid->addWidget(batch2_, 8, 1);
    grid->addWidget(lowerAccuracy_, 9, 0, 1, 2);

    workOrder_ = with(new QLineEdit(this), kIdWorkOrder);
    company_ = with(new QLineEdit(this), kIdCompany);
    // The edits refuse more than kMaxField characters; SaveConfiguration trims to the same length
    // again.
    for (QLineEdit* e : {workOrder_, company_}) e->setMaxLength(kMaxField);
    grid->addWidget(new QLabel(QStringLiteral("Work Order Number"), this), 10, 0);
    grid->addWidget(workOrder_, 10, 1);
    grid->addWidget(new QLabel(QStringLiteral("Company"), this), 11, 0);
    grid->addWidget(company_, 11, 1);
    for (int id : {kIdClearWorkOrder, kIdClearCompany}) {
        auto* b = with(new QPushButton(QStringLiteral("Clear"), this), id);
        QLineEdit* edit = id == kIdClearWorkOrder ? workOrder_ : company_;
        connect(b, &QPushButton::clicked, edit, &QLineEdit::clear);
        // Each Clear button sits on row 10 plus its id's offset from kIdClearWorkOrder, which puts
        // it on the same row as the edit it clears.
        grid->addWidget(b, 10 + id - kIdClearWorkOrder, 2);
    }

    auto* load = with(new QPushButton(QStringLiteral("Load PFP File"), this), kIdLoadPfp);
    connect(load, &QPushButton::clicked, this, [this] {
        if (OpenFirmwareFile(this, c_, fw_, true, false)) {
            ShowConfigPackageInfo();
        } else {
            // A failed or cancelled package load empties every control id from kIdMasterVersion
            // through kIdKeyCrc. SaveConfiguration then refuses to save, because the master
            // version text is empty.
            for (int id = kIdMasterVersion; id <= kIdKeyCrc; ++id) SetDlgItemText(this, id, {});
            qvui::findControl(this, kIdSlaveLabel)->hide();
            qvui::findControl(this, kIdKeyLabel)->hide();
        }
    });
    auto* golden = with(new QPushButton(QStringLiteral("Golden Sample Setting"), this), kIdGoldenSample);
    // golden_ is created in InitDlgItem, not here.
    connect(golden, &QPushButton::clicked, this, [this] { golden_->UpdateCaption(true); });
    grid->addWidget(load, 12, 0);
    grid->addWidget(golden, 12, 1);
    grid->addWidget(new QLabel(QStringLiteral("Firmware Version :"), this), 13, 0);
    grid->addWidget(with(new QLabel(this), kIdMasterVersion), 13, 1);
    grid->addWidget(with(new QLabel(QStringLiteral("Slave   Firmware Version :"), this), kIdSlaveLabel), 14, 0);
    grid->addWidget(with(new QLabel(this), kIdSlaveVersion), 14, 1);
    grid->addWidget(new QLabel(QStringLiteral("Parameters CRC :"), this), 15, 0);
    grid->addWidget(with(new QLabel(this), kIdParaCrc), 15, 1);
    grid->addWidget(with(new QLabel(QStringLiteral("Virtual Key CRC :"), this), kIdKeyLabel), 16, 0);
    grid->addWidget(with(new QLabel(this), kIdKeyCrc), 16, 1);
    grid->setRowStretch(17, 1);

    // Items and the golden sample button follow engineer mode while the dialog lives; the
    // destructor leaves the hook with the same this key.
    programHooks().engineerModeChanged.join(this, [this] { showEngineerControls(); });
    initDialog();
}

CQVPrcoCfgDlg::~CQVPrcoCfgDlg() { programHooks().engineerModeChanged.leave(this); }

void CQVPrcoCfgDlg::InitDlgItem() {
    if (!golden_) {
        // The golden sample dialog is created once and kept; later calls only hide it again.
        golden_ = new CGSSetDlg(diagState(), this);
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(golden_, 18, 0, 1, 3);
    }
    golden_->hide();
    ClearPage();
    // The record is reset after ClearPage, so the item list, flag and names start empty on every
    // init.
    record_ = ProcessListConfig{};
    showEngineerControls();
}

void CQVPrcoCfgDlg::ClearDlgItem() {
    // The golden sample button stays disabled from ClearDlgItem until UpdateDlgItem enables it
    // again.
    qvui::findControl(this, kIdGoldenSample)->setEnabled(false);
    if (golden_) golden_->hide();
}

void CQVPrcoCfgDlg::UpdateDlgItem() { qvui::findControl(this, kIdGoldenSample)->setEnabled(true); }

void CQVPrcoCfgDlg::showEngineerControls() {
    const bool engineer = programState().engineerMode;
    // Item 7's checkbox and the golden sample button are visible only in engineer mode.
    qvui::findControl(this, kIdFirstItem + 6)->setVisible(engineer);
    qvui::findControl(this, kIdGoldenSample)->setVisible(engineer);
}

void CQVPrcoCfgDlg::toggleItem(int item) {
    // The list keeps the clicking order: a new item goes last, a removed one
    // closes its gap and the last byte becomes 0. The item is found by its
    // number, so the texts' language plays no part.
    auto& list = record_.processList;
    // count is the number of items before the first 0, at most kMaxProcessSteps.
    int count = 0;
    while (count < kMaxProcessSteps && list[size_t(count)] != 0) ++count;
    const auto end = list.begin() + count;
    const auto found = std::find(list.begin(), end, uint8_t(item));
    if (found == end) {
        // With all ten places taken, a new item is ignored.
        if (count >= kMaxProcessSteps) return;
        list[size_t(count)] = uint8_t(item);
    } else {
        // Example: list 3,1,5,0 and item 1 clicked gives 3,5,0; item 4 clicked instead gives
        // 3,1,5,4.
        std::copy(found + 1, list.end(), found);
        list[kMaxProcessSteps - 1] = 0;
    }
    rebuildList();
}

void CQVPrcoCfgDlg::rebuildList() {
    list_->setRowCount(0);
    for (int p = 0; p < kMaxProcessSteps && record_.processList[size_t(p)] != 0; ++p) {
        list_->insertRow(p);
        list_->setItem(p, 0, new QTableWidgetItem(ProcessItemText(record_.processList[size_t(p)])));
    }
}

void CQVPrcoCfgDlg::ShowConfigPackageInfo() {
    // Bit 0 of FirmwareFileKind marks a two-section package: section 1 is then shown as the master
    // and section 0 as the slave.
    const bool two = (fw_.FirmwareFileKind & 0x01) != 0;
    const LoadedFirmwareSection& shown = fw_.LoadedFirmware[two ? 1 : 0];
    qvui::findControl(this, kIdSlaveLabel)->setVisible(two);
    SetDlgItemText(this, kIdMasterVersion, shown.versionText);
    SetDlgItemText(this, kIdSlaveVersion, two ? fw_.LoadedFirmware[0].versionText : QString());
    SetDlgItemText(this, kIdParaCrc, hex4(fw_.PfpPara.crc));
    // The virtual key CRC and its label appear only when bit 3 of the shown section's flags is
    // set.
    const bool keys = shown.flags & 0x08;
    qvui::findControl(this, kIdKeyLabel)->setVisible(keys);
    SetDlgItemText(this, kIdKeyCrc, keys ? hex4(fw_.PfpVKey.crc) : QString());
}

void CQVPrcoCfgDlg::ClearPage() {
    workOrder_->clear();
    company_->clear();
    serial_->setChecked(true);
    batch_->setChecked(false);
    batch2_->setChecked(false);
    batch2_->setEnabled(false);
    lowerAccuracy_->setChecked(false);
    for (int id = kIdMasterVersion; id <= kIdKeyCrc; ++id) SetDlgItemText(this, id, {});
    qvui::findControl(this, kIdSlaveLabel)->hide();
    qvui::findControl(this, kIdKeyLabel)->hide();
    list_->setRowCount(0);
}

void CQVPrcoCfgDlg::LoadConfiguration() {
    QString path;
    const QString caption = QStringLiteral("Load Configure Failed");
    // LoadProcessConfigFile fills record_ directly. On a cancel (1) nothing on the page changes,
    // and on 3 the previous widgets stay.
    switch (LoadProcessConfigFile(this, c_, fw_, true, &path, &record_)) {
    case 0: {
        ShowConfigPackageInfo();
        workOrder_->setText(record_.workOrderNumber);
        company_->setText(record_.company);
        rebuildList();
        const uint8_t flag = record_.processListFlag;
        // Flag bit 0 chooses batch numbering; bit 1 (a second batch number) is applied only with
        // bit 0 set; bit 2 is the lower drawing accuracy.
        serial_->setChecked(!(flag & 1));
        batch_->setChecked(flag & 1);
        batch2_->setEnabled(flag & 1);
        if (flag & 1) batch2_->setChecked(flag & 2);
        lowerAccuracy_->setChecked(flag & 4);
        // Only a folder that exists replaces the report root; otherwise the previous root stays.
        if (!record_.reportFolderPath.isEmpty() && QFileInfo(record_.reportFolderPath).isDir())
            ProcessReportFolderRoot() = record_.reportFolderPath;
        break;
    }
    case 2:
        qvui::showMessageBox(this, QStringLiteral("Configure file not valid."), caption, qvui::MessageIcon::Error);
        ClearPage();
        break;
    case 3:
        qvui::showMessageBox(this, QStringLiteral("PFP file path in Configure file not found."), caption,
                             qvui::MessageIcon::Error);
        break;
    default:
        break;
    }
}

void CQVPrcoCfgDlg::saveFailed(const QString& text, int focusId) {
    qvui::showMessageBox(this, text, QStringLiteral("Save Configure Failed"), qvui::MessageIcon::Error);
    if (focusId) qvui::findControl(this, focusId)->setFocus();
}

void CQVPrcoCfgDlg::SaveConfiguration() {
    // The checks work on a copy, so record_ changes only after the file was written.
    ProcessListConfig r = record_;
    if (r.processList[0] == 0) return saveFailed(QStringLiteral("Please select Process List Item."), kIdFirstItem);
    // An empty master version text means no package was loaded, and the package's file name is
    // needed below.
    if (GetDlgItemText(this, kIdMasterVersion).isEmpty()) return saveFailed(QStringLiteral("Please select PFP file."), 0);
    r.pfpFileName = QFileInfo(fw_.szFirmwarePath).fileName();
    r.workOrderNumber = workOrder_->text().left(kMaxField);
    r.company = company_->text().left(kMaxField);
    if (r.workOrderNumber.isEmpty()) return saveFailed(QStringLiteral("Please input work order number."), kIdWorkOrder);
    if (r.company.isEmpty()) return saveFailed(QStringLiteral("Please input company."), kIdCompany);
    // Both become the name of the production run's work-order folder.
    if (!IsSafeBatchNumber(r.workOrderNumber))
        return saveFailed(QStringLiteral("Please input work order number."), kIdWorkOrder);
    if (!IsSafeBatchNumber(r.company)) return saveFailed(QStringLiteral("Please input company."), kIdCompany);
    // Only the three low bits are rebuilt from the widgets; other bits loaded with the file are
    // kept, e.g. 0x0D with batch off and lower accuracy on becomes 0x0C.
    r.processListFlag &= uint8_t(~0x07);
    if (batch_->isChecked()) {
        r.processListFlag |= 1;
        if (batch2_->isChecked()) r.processListFlag |= 2;
    }
    if (lowerAccuracy_->isChecked()) r.processListFlag |= 4;
    // The current root is written into the file, so a later load on the page restores the same
    // report folder.
    r.reportFolderPath = reportRoot();
    switch (SaveProcessConfigFile(this, fw_, r)) {
    case kProcessConfigSaved:
        record_ = r;
        break;
    case kProcessConfigNotWritten:
        saveFailed(QStringLiteral("Save Configure Failed."), 0);
        break;
    default:  // cancelled, or refused with its own message
        break;
    }
}

bool CQVPrcoCfgDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e); m && m->message() == qvui::WM_TOOLBAR_ACTION) {
        // lParam 0 loads and 1 saves; any toolbar message is consumed here, including other
        // values.
        if (m->lParam() == 0) LoadConfiguration();
        if (m->lParam() == 1) SaveConfiguration();
        return true;
    }
    return CQVChdParentDlg::event(e);
}

}  // namespace vcx
