/*
 * A dialog that sends numbered five-byte echo packets, one per timer tick, to the master or to a
 * chosen slave. Each reply is compared with the packet sent, and mismatched or unanswered packets
 * are listed in a table with running counters. onStart toggles a run; onTick sends and records;
 * StopEcho ends it, either at the total, on Stop or on device removal. A slave run stops scanning
 * and selects the slave first, and StopEcho undoes both. firstUnanswered_ marks where a trailing
 * run of unanswered packets began, so DeviceRemoved can relabel those rows.
 */
#include "pages/debug/echo_dlg.h"

#include "core/chd_parent_dlg.h"
#include "core/controller_api.h"
#include "core/main_ids.h"
#include "ui/control_ids.h"
#include "ui/string_table.h"
#include "ui/window_message.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <algorithm>
#include <climits>
#include <cstring>

namespace vcx {

// The packet is derived from the low byte of n. For n 300, m is 44 and q is 1936 & 0xFF = 144,
// giving FC 2C 90 6F D3.
std::array<uint8_t, 5> EchoPacket(int n) {
    const int m = n & 0xFF;
    const int q = (m * m) & 0xFF;
    return {0xFC, uint8_t(m), uint8_t(q), uint8_t(255 - q), uint8_t(255 - m)};
}

// Reads the leading digits of the trimmed text, stops at the first non-digit and clamps at
// INT_MAX. For example, "12ab" gives 12, while "abc" or "0" gives kDefaultTotal.
int EchoTotalOf(const QString& text) {
    long long value = 0;
    for (QChar ch : text.trimmed()) {
        if (!ch.isDigit()) break;
        value = std::min<long long>(value * 10 + ch.digitValue(), INT_MAX);
    }
    return value == 0 ? CQVEchoDlg::kDefaultTotal : int(value);
}

namespace {
QString hexBytes(const uint8_t b[5]) {
    return QString::asprintf("%02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4]);
}
} // namespace

// Only unanswered packets reach the later cases: a removed device is checked first, then a reply
// starting with 0xAA.
QString EchoReplyText(bool answered, bool deviceValid, const uint8_t reply[5]) {
    if (answered) return hexBytes(reply);
    if (!deviceValid) return QStringLiteral("Device Remove");
    if (reply[0] == 0xAA) return QStringLiteral("AA BB CC DD EE");
    return QStringLiteral("No Recieve");
}

CQVEchoDlg::CQVEchoDlg(Controller& c, QWidget* parent) : CQVToolDlg(c, parent) {
    start_ = new QPushButton(QStringLiteral("Start"), this);
    start_->setGeometry(scaled(16, 16, 110, 30));
    master_ = new QRadioButton(QStringLiteral("Master"), this);
    master_->setGeometry(scaled(144, 20, 80, 22));
    slave_ = new QRadioButton(QStringLiteral("Slave"), this);
    slave_->setGeometry(scaled(228, 20, 70, 22));
    slaves_ = new QComboBox(this);
    slaves_->setGeometry(scaled(302, 19, 100, 24));
    auto* totalLabel = new QLabel(QStringLiteral("Packets :"), this);
    totalLabel->setGeometry(scaled(420, 20, 64, 22));
    totalEdit_ = new QLineEdit(this);
    totalEdit_->setGeometry(scaled(488, 19, 100, 24));
    count_ = new QLabel(this);
    count_->setGeometry(scaled(16, 58, 200, 22));
    errorCount_ = new QLabel(this);
    errorCount_->setGeometry(scaled(228, 58, 200, 22));

    auto* box = new QGroupBox(QStringLiteral("Error List"), this);
    box->setGeometry(scaled(16, 86, 576, 292));
    list_ = new QTableWidget(0, 3, box);
    list_->setGeometry(scaled(8, 22, 560, 262));
    list_->setHorizontalHeaderLabels({QStringLiteral("Count"), QStringLiteral("Send Packet"),
                                      QStringLiteral("Receive Packet")});
    const int widths[] = {50, 105, 105};
    for (int i = 0; i < 3; ++i) {
        list_->setColumnWidth(i, scaled(widths[i]));
        list_->horizontalHeaderItem(i)->setTextAlignment(Qt::AlignCenter);
    }
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);

    qvui::setControlId(start_, kIdStart);
    qvui::setControlId(master_, kIdMaster);
    qvui::setControlId(slave_, kIdSlave);
    qvui::setControlId(slaves_, kIdSlaveList);
    qvui::setControlId(totalEdit_, kIdTotal);
    qvui::setControlId(count_, kIdCount);
    qvui::setControlId(errorCount_, kIdErrors);
    qvui::setControlId(list_, kIdErrorList);

    connect(start_, &QPushButton::clicked, this, &CQVEchoDlg::onStart);
    connect(master_, &QRadioButton::clicked, this, &CQVEchoDlg::onTarget);
    connect(slave_, &QRadioButton::clicked, this, &CQVEchoDlg::onTarget);

    total_ = kDefaultTotal;
    totalEdit_->setText(QString::number(total_));
    // The slave list stays disabled until Slave is picked; onTarget keeps it in step after that.
    master_->setChecked(true);
    slaves_->setEnabled(false);
    showCounters();
}

bool CQVEchoDlg::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        // Only the echo timer's ticks are handled here; every other event goes to the base dialog.
        if (m->message() == qvui::WM_TIMER && m->wParam() == quint64(kTimerEcho)) {
            onTick();
            return true;
        }
    }
    return CQVToolDlg::event(e);
}

void CQVEchoDlg::showCounters() {
    count_->setText(formatOne(qvui::loadString(kIdsCount), sent_));
    errorCount_->setText(formatOne(qvui::loadString(kIdsError), errors_));
}

// The slave list is editable only when Slave is chosen and no run is active.
void CQVEchoDlg::onTarget() { slaves_->setEnabled(slave_->isChecked() && !running_); }

// Any running echo is stopped first. With no slaves, the target controls are hidden and Master is
// forced, so onStart never selects a slave.
void CQVEchoDlg::FillSlaveList() {
    StopEcho();
    slaves_->clear();
    const int count = std::clamp(int(c_.records.fwVersion.slaveCount), 0, kMaxSlaves);
    for (QWidget* w : {static_cast<QWidget*>(master_), static_cast<QWidget*>(slave_), static_cast<QWidget*>(slaves_)})
        w->setVisible(count > 0);
    if (count == 0) {
        master_->setChecked(true);
    } else {
        for (int k = 1; k <= count; ++k) slaves_->addItem(QStringLiteral("Slave%1").arg(k));
        slaves_->setCurrentIndex(0);
    }
    onTarget();
}

void CQVEchoDlg::onStart() {
    if (running_) {
        StopEcho();
        return;
    }
    running_ = true;
    sent_ = errors_ = 0;
    firstUnanswered_ = -1;
    total_ = EchoTotalOf(totalEdit_->text());
    slaveRun_ = slave_->isChecked();
    // The slave is selected only after scanning is stopped and kSlaveSelectGapMs has passed. A
    // combo box with no selection (-1) selects slave 0.
    if (slaveRun_) {
        slaves_->setEnabled(false);
        StopTouchScanning(c_);
        programSleep(c_, kSlaveSelectGapMs);
        SelectSlaveF4(c_, uint8_t(std::max(slaves_->currentIndex(), 0)));
    }
    sendMain(qvui::WM_PAGE_STATE, 1, kTemplateDebug);
    list_->setRowCount(0);
    start_->setText(QStringLiteral("Stop"));
    showCounters();
    // The timer is started with 1 as its second argument; each tick sends one packet.
    timers_.start(kTimerEcho, 1);
}

void CQVEchoDlg::onTick() {
    if (!running_) {
        timers_.stop(kTimerEcho);
        return;
    }
    // reply starts as a copy of the packet, is passed to SendCmdPacket, and is then compared with
    // the packet byte for byte.
    const std::array<uint8_t, 5> packet = EchoPacket(sent_);
    uint8_t reply[5];
    std::memcpy(reply, packet.data(), sizeof reply);
    const bool answered = SendCmdPacket(c_, reply);
    const bool deviceValid = c_.dev.device != INVALID_HANDLE_VALUE;
    // A refusal is an answer too: the controller is there.
    if (answered || reply[0] == 0xAA || !deviceValid) firstUnanswered_ = -1;
    else if (firstUnanswered_ < 0) firstUnanswered_ = sent_;
    // A row is added when there was no answer or the reply differs; the Count column holds the
    // packet number, so rows grow in number order.
    if (!answered || std::memcmp(reply, packet.data(), sizeof reply) != 0) {
        const int row = list_->rowCount();
        list_->insertRow(row);
        const QString texts[] = {QString::number(sent_), hexBytes(packet.data()),
                                 EchoReplyText(answered, deviceValid, reply)};
        for (int col = 0; col < 3; ++col) {
            auto* item = new QTableWidgetItem(texts[col]);
            item->setTextAlignment(Qt::AlignCenter);
            list_->setItem(row, col, item);
        }
        ++errors_;
    }
    ++sent_;
    showCounters();
    // The comparison uses sent_ after its increment, so exactly total_ packets are sent.
    if (sent_ >= total_) StopEcho();
}

void CQVEchoDlg::DeviceRemoved() {
    // Rows are walked back from the last until a number falls below the first unanswered packet.
    // Each reply cell in that range is rewritten to "Device Remove".
    if (running_ && firstUnanswered_ >= 0) {
        const uint8_t none[5] = {};
        const QString removed = EchoReplyText(false, false, none);
        for (int row = list_->rowCount() - 1; row >= 0; --row) {
            QTableWidgetItem* number = list_->item(row, 0);
            if (!number || number->text().toInt() < firstUnanswered_) break;
            if (QTableWidgetItem* reply = list_->item(row, 2)) reply->setText(removed);
        }
    }
    firstUnanswered_ = -1;
    StopEcho();
}

void CQVEchoDlg::StopEcho() {
    // A second call does nothing, so StopEcho can be called from every exit path.
    if (!running_ && !timers_.isActive(kTimerEcho)) return;
    running_ = false;
    timers_.stop(kTimerEcho);
    if (slaveRun_) {
        // A slave run sends F4 with 0xAA, 0x00 and resumes scanning, undoing what onStart did.
        SendCmdF4(c_, 0xAA, 0x00);
        ResumeTouchScanning(c_);
    }
    sendMain(qvui::WM_PAGE_STATE, 0, kTemplateDebug);
    slaveRun_ = false;
    onTarget();
    start_->setText(QStringLiteral("Start"));
}

} // namespace vcx
