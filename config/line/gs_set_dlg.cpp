/*
 * Shows the golden sample stored for a product in a small widget and forwards requests to take a
 * new one. The constructor lays out three caption/value rows and the Take and Exit buttons, and
 * puts its refresh in the program hooks; the destructor clears that hook. The hook holds one
 * callback, so the newest instance replaces any earlier one, and destroying any instance empties
 * it. UpdateCaption reloads the average sample through device_ into s_ and fills the value labels.
 * onTake sends the request to the main window, and onExit hides the widget.
 */
#include "line/gs_set_dlg.h"

#include "core/chd_parent_dlg.h"
#include "core/controller_api.h"
#include "core/program_hooks.h"
#include "core/program_state.h"
#include "diag/diag_state.h"
#include "ui/control_ids.h"
#include "ui/window_message.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace vcx {

CGSSetDlg::CGSSetDlg(DiagState& s, QWidget* parent, std::function<GoldenSampleDevice()> device)
    : QWidget(parent), s_(s), device_(std::move(device)) {
    // Without a supplier, the device is looked up from the controller and program state on every
    // refresh.
    if (!device_) device_ = [] { return GoldenSampleDeviceOf(controller(), programState()); };
    qvui::setControlScope(this);
    setWindowTitle(QLatin1String(kTitle));
    auto* grid = new QGridLayout(this);
    const std::pair<int, const char*> rows[] = {
        {kIdVersion, "Firmware Version :"}, {kIdCrc, "Parameters CRC :"}, {kIdCount, "Average Count :"}};
    int row = 0;
    // The value labels carry control ids so SetDlgItemText can find them by id later.
    for (const auto& [id, caption] : rows) {
        grid->addWidget(new QLabel(QLatin1String(caption), this), row, 0);
        auto* field = new QLabel(this);
        qvui::setControlId(field, id);
        grid->addWidget(field, row++, 1);
    }
    take_ = new QPushButton(QLatin1String(kTextCreate), this);
    qvui::setControlId(take_, kIdTake);
    connect(take_, &QPushButton::clicked, this, &CGSSetDlg::onTake);
    auto* exit = new QPushButton(QStringLiteral("&Exit"), this);
    qvui::setControlId(exit, kIdExit);
    connect(exit, &QPushButton::clicked, this, &CGSSetDlg::onExit);
    grid->addWidget(take_, row, 0);
    grid->addWidget(exit, row, 1);
    hide();
    // The main window refreshes the caption after a golden-sample scan.
    programHooks().refreshGoldenSampleCaption = [this] { UpdateCaption(true); };
}

CGSSetDlg::~CGSSetDlg() { programHooks().refreshGoldenSampleCaption = nullptr; }

void CGSSetDlg::UpdateCaption(bool force) {
    // An unforced call does nothing while the widget is already shown.
    if (!force && visible_) return;
    visible_ = true;
    if (LoadAverageGoldenSample(device_(), s_)) {
        take_->setText(QLatin1String(kTextUpdate));
        SetDlgItemText(this, kIdVersion, QString::fromStdString(s_.golden.firmwareVersion));
        // Example: a CRC of 0x1A2B shows as "x1A2B".
        SetDlgItemText(this, kIdCrc, QString::asprintf("x%04X", unsigned(s_.golden.parametersCrc)));
        SetDlgItemText(this, kIdCount, QString::number(int(s_.golden.averageCount)));
    } else {
        take_->setText(QLatin1String(kTextCreate));
        for (int id : {kIdVersion, kIdCrc, kIdCount}) SetDlgItemText(this, id, {});
    }
    show();
}

void CGSSetDlg::onTake() {
    // The main window starts the golden-sample scan through the Diagnostic page.
    QObject* w = main_ ? main_.data() : window();
    // A top-level widget is its own window, so it never sends the request to itself.
    if (w && w != this) qvui::sendMessage(w, qvui::WM_DEBUG_COMMAND, 13, 6);
}

void CGSSetDlg::onExit() {
    // A repeated Exit while hidden changes nothing.
    if (!visible_) return;
    visible_ = false;
    hide();
}

}  // namespace vcx
