/*
 * Runs the production-line window, which shows the controller's firmware version and panel
 * information and hosts the open/short scan view. initDialog loads the settings, creates the scan
 * view, binds the controller library, prepares a controller if one is found and only then
 * registers the named window. WM_PRODUCTION_LINE with lParam 1 searches for and prepares the
 * controller again, while lParam 0, WM_CLOSE or closing the window end the dialog through
 * endDialog. The pdLineState in startupState(), the diag state's active scan pointer and the
 * controller are shared with other code. The destructor tears down only when endDialog did not
 * run.
 */
#include "shell/pd_line_dlg.h"

#include "core/app_settings.h"
#include "core/chd_parent_dlg.h"
#include "core/device_finder.h"
#include "core/parameter_read.h"
#include "core/program_state.h"
#include "diag/device_probes.h"
#include "diag/diag_state.h"
#include "diag/scan/scan_dlg.h"
#include "ui/control_ids.h"
#include "ui/named_window.h"
#include "ui/window_message.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace vcx {

namespace {

// What the window takes from other processes: the controller program's
// requests, a close, and a second instance's activation.
constexpr qvui::RemoteMessage kPdLineRemoteMessages[] = {
    {qvui::WM_PRODUCTION_LINE, qvui::Carried::Value, qvui::Carried::Value},
    {qvui::WM_CLOSE, qvui::Carried::Unused, qvui::Carried::Unused},
    {qvui::WM_ACTIVATE_INSTANCE, qvui::Carried::Unused, qvui::Carried::Unused},
};

// The wait for the slaves makes at most 6 sleeps of 500 ms each, so about 3 s at most.
constexpr int kReadyPolls = 6;
constexpr int kReadyPollMs = 500;

}  // namespace

CVCXPDLineDlg::CVCXPDLineDlg(QWidget* parent)
    : QDialog(parent), c_(controller()), s_(diagState()), finder_(&deviceFinder()) {
    setWindowTitle(QLatin1String(kPdLineTitle));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Firmware Version"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Panel Information"), this), 1, 0);
    // The init-statement counter puts the version field in row 0 and the panel field in row 1,
    // beside their captions.
    for (int row = 0; int id : {kIdMasterVersion, kIdPanelInformation}) {
        auto* field = new QLabel(this);
        field->setMinimumWidth(300);
        qvui::setControlId(field, id);
        grid->addWidget(field, row++, 1);
    }
    grid->setRowStretch(2, 1);
}

CVCXPDLineDlg::~CVCXPDLineDlg() {
    // The shared pointer is cleared only while it still points at this scan view, so another
    // view's registration stays.
    if (s_.g_pActiveScanDlg == scan_) s_.g_pActiveScanDlg = nullptr;
    // endDialog sets ended_, so teardown happens only once; this path covers a window destroyed
    // without endDialog while a library was bound.
    if (!ended_ && bound_) {
        if (scan_) scan_->DeviceGone();
        if (c_.api.FreeNewRawArray && c_.records.newRawArray.whole)
            c_.api.FreeNewRawArray(c_.dev.device, &c_.records.newRawArray);
        if (c_.dev.device != INVALID_HANDLE_VALUE && c_.api.CloseDevice) c_.api.CloseDevice(c_.dev.device);
        c_.dev.device = INVALID_HANDLE_VALUE;
        unloadControllerLibrary(c_);
    }
}

// The const_cast is there because GetDlgItemText takes a non-const window.
QString CVCXPDLineDlg::fieldText(int id) const { return GetDlgItemText(const_cast<CVCXPDLineDlg*>(this), id); }

bool CVCXPDLineDlg::initDialog() {
    ProgramState& ps = programState();
    // The scale is a percentage of 96 dpi; for example, 144 dpi gives 144 * 100 / 96 = 150.
    if (QScreen* s = screen()) ps.screenScale = int(s->logicalDotsPerInchY() * 100 / 96);
    ps.programFolder = QCoreApplication::applicationDirPath() + u'/';
    loadProgramSettings(SettingsEnvironment::forThisProgram());

    // The open/short scan view, hidden until a controller is prepared.
    const int scale = ps.screenScale;
    scan_ = new CVCXScanDlg(c_, s_, this);
    scan_->setMainWindow(this);
    // At scale 150 the view is 725 * 150 / 100 = 1087 by 585.
    scan_->setGeometry(1, 65, 725 * scale / 100, 390 * scale / 100);
    scan_->hide();
    s_.g_pActiveScanDlg = scan_;
    s_.g_FailMap.clear();

    // bound_ records whether a library was loaded even on failure, so the destructor still unloads
    // it.
    if (!loadControllerLibrary(this, c_, libraryCandidates(QCoreApplication::applicationDirPath()))) {
        error_ = c_.loadError.isEmpty() ? QStringLiteral("the controller library was refused") : c_.loadError;
        bound_ = c_.library != nullptr;
        return false;
    }
    bound_ = true;
    // This call needs scan_, created above, because ClearDevice uses it.
    ClearDevice();
    if (FindQVDevice(c_, *finder_)) PrepareDevice();
    // The window grows to hold the scan view with a 2-pixel margin; it never shrinks here.
    resize(std::max(width(), scan_->geometry().right() + 2), std::max(height(), scan_->geometry().bottom() + 2));
    // Found by the production-line program only once it can answer.
    new qvui::NamedWindow(this, kPdLineRemoteMessages);
    return true;
}

bool CVCXPDLineDlg::PrepareDevice() {
    int& state = startupState().pdLineState;
    const int before = state;
    // Any early false return below leaves 0xFFFF in place, so onProductionLine's state == 1 test
    // fails and the failure is reported.
    if (state == 1) state = 0xFFFF;  // preparing
    ProgramRecords& r = c_.records;
    if (!c_.api.GetFWVersionW || !c_.api.GetFWVersionW(c_.dev.device, &r.fwVersion)) return false;
    if (!c_.api.GetFWInformationW || !c_.api.GetFWInformationW(c_.dev.device, &r.fwInformation)) return false;
    c_.dev.ostraModel = isOstraModel(r.fwInformation.productNumber);
    SetDlgItemText(this, kIdMasterVersion, wideField(r.fwVersion.master, 50));
    SetDlgItemText(this, kIdPanelInformation,
                   QStringLiteral("%1 %2").arg(wideField(r.fwInformation.panelSize, 40), wideField(r.fwInformation.coverLens, 40)));
    // The clamp keeps the slaveInBoot indexing within kMaxSlaves even when the device reports more
    // slaves.
    const int slaves = std::clamp<int>(r.fwVersion.slaveCount, 0, kMaxSlaves);
    bool inBoot = r.fwVersion.masterInBoot != 0;
    for (int k = 0; k < slaves; ++k) inBoot |= r.fwVersion.slaveInBoot[k] != 0;
    // An Ostra model or any chip in boot mode is never prepared for the scan.
    if (c_.dev.ostraModel || inBoot) return false;

    c_.dev.parametersRead = ReadAllParameters(c_, this);
    if (!c_.dev.parametersRead) return false;
    std::array<uint8_t, 8> features{};
    if (!c_.api.GetFeatureFlag || !c_.api.GetFeatureFlag(c_.dev.device, features.data())) return false;
    c_.dev.featureFlags = features;
    if (!c_.api.GetDiagnosticInfo || !c_.api.GetDiagnosticInfo(c_.dev.device, &r.diagInfo)) return false;
    // Any earlier array is freed before a new one is built into the same record.
    if (r.newRawArray.whole && c_.api.FreeNewRawArray) c_.api.FreeNewRawArray(c_.dev.device, &r.newRawArray);
    if (!c_.api.BuildNewRawArray || !c_.api.BuildNewRawArray(c_.dev.device, &r.newRawArray)) return false;
    // Through: the state it had (a preparation begun at 0xFFFF does not make the line ready).
    state = before;
    // The new-firmware flag is bit 1 of the first feature byte.
    c_.dev.newFirmware = features[0] & 0x02;
    if (slaves > 0) {
        // The slaves are ready once E0 00 F7 shows bit 0.
        for (int poll = 0; !(SendCmdReadE0(c_, 0xF7, 1) & 0x01) && poll < kReadyPolls; ++poll)
            programSleep(c_, kReadyPollMs);
    }
    // The parameter CRC is checked only when the lists were read; the CRC values are not used
    // here.
    c_.dev.listsRead = c_.api.GetAPBTParaList && c_.api.GetAPBTParaList(c_.dev.device, &r.paraList);
    if (c_.dev.listsRead) {
        uint16_t crc[2] = {0, 0};
        CheckParameterCRC(c_, crc);
    }
    LoadPanelLayout(c_, s_);
    // The counters are reset before the view is shown and set to run state 0.
    scan_->ResetCounters();
    scan_->show();
    scan_->SetRunState(0);
    return true;
}

void CVCXPDLineDlg::ClearDevice() {
    SetDlgItemText(this, kIdMasterVersion, {});
    SetDlgItemText(this, kIdPanelInformation, {});
    if (!scan_->isHidden()) scan_->hide();
    // The scan's worker is done with the arrays before they go.
    scan_->DeviceGone();
    // The array is freed only when it is whole and the library offers the call.
    if (c_.api.FreeNewRawArray && c_.records.newRawArray.whole)
        c_.api.FreeNewRawArray(c_.dev.device, &c_.records.newRawArray);
    FreeDiagBuffers(s_);
}

void CVCXPDLineDlg::onProductionLine(quint64 wParam, qint64 lParam) {
    int& state = startupState().pdLineState;
    // The state takes lParam whatever its value; only 1 and 0 cause work.
    state = int(lParam);
    if (lParam == 1) {
        // A nonzero wParam turns on the scan's automatic numbering.
        scanShared().autoNumbering = wParam != 0;
        ClearDevice();
        const bool found = FindQVDevice(c_, *finder_);
        // Ready (the preparation got through and the state is still 1): nothing to say.
        if (found && PrepareDevice() && state == 1) return;
        // The answer is a stop code when a device was found but not prepared, or when the state
        // moved away from 1, and a no-device code otherwise.
        qvui::sendWindowMessage(QLatin1String(kProductionLineTitle), qvui::WM_PRODUCTION_LINE, 0x1000,
                                found ? kPdLineDevicePrepareStopped : kPdLineNoDevice);
    } else if (lParam == 0) {
        endDialog();
    }
}

void CVCXPDLineDlg::endDialog() {
    // The guard matters because lParam 0, WM_CLOSE and closeEvent can each reach this function
    // more than once.
    if (ended_) return;
    // The scan view ends before ClearDevice frees the arrays it used.
    scan_->ExitDlg();  // the open/short folder back into the working folders
    ClearDevice();
    if (c_.dev.device != INVALID_HANDLE_VALUE && c_.api.CloseDevice) c_.api.CloseDevice(c_.dev.device);
    c_.dev.device = INVALID_HANDLE_VALUE;
    if (bound_) {
        unregisterNotifications(c_);
        unloadControllerLibrary(c_);
    }
    saveAppSettings(appSettings(), workingFolders(), SettingsEnvironment::forThisProgram());
    ended_ = true;
    // ended_ is set before done(), so the destructor skips a second teardown.
    done(QDialog::Accepted);
}

bool CVCXPDLineDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        switch (m->message()) {
        case qvui::WM_PRODUCTION_LINE: {
            // Carried out after the sender has its answer: the request's work
            // (a device search, an answer sent to the controller program) does
            // not run underneath the connection that brought it.
            const quint64 wParam = m->wParam();
            const qint64 lParam = m->lParam();
            // wParam and lParam are copied into the lambda because the message does not outlive
            // this handler.
            QMetaObject::invokeMethod(this, [this, wParam, lParam] { onProductionLine(wParam, lParam); },
                                      Qt::QueuedConnection);
            return true;
        }
        // WM_CLOSE is handled like a production-line request with lParam 0, which ends the dialog.
        case qvui::WM_CLOSE:
            onProductionLine(0, 0);
            return true;
        case qvui::WM_ACTIVATE_INSTANCE:
            showNormal();
            raise();
            activateWindow();
            // The result 1 is the answer the activating sender receives.
            m->setResult(1);
            return true;
        default: break;
        }
    }
    return QDialog::event(e);
}

void CVCXPDLineDlg::closeEvent(QCloseEvent* e) {
    // The close is ignored; endDialog closes the window through done() after its teardown.
    e->ignore();
    onProductionLine(0, 0);
}

}  // namespace vcx
