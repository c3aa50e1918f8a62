/*
 * Reads the touch screens' hidraw nodes and turns each raw report into a decoded touch report.
 * HidrawReader opens each hidraw node under a folder, keeps only those whose descriptor parses as
 * a touch screen, and watches each descriptor with a socket notifier. readNode drains the node and
 * hands each read to TouchReportProcessor::process, emitting reportDecoded for touch reports only.
 * The processor asks for device identity through a query that looks up the reader's fds_ map, and
 * caches the layout, per-collection range and report kind. A udev hidraw event empties those
 * caches, closes and reopens every node, then emits devicesChanged.
 */
#include "hidraw_input.h"

#include "hid/report_descriptor.h"
#include "hidraw/hidraw_ioctl.h"

#include <QDir>
#include <QSocketNotifier>

#include <libudev.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvdraw {

bool isTouchScreenDescriptor(std::span<const uint8_t> d) {
    // A descriptor that cannot be read through is no touch screen to trust.
    const auto info = qvhid::parseDescriptor(d, nullptr);
    return info && info->hasTouchScreen();
}

std::optional<DeviceIdentity> queryHidrawDevice(int fd, const std::string& node, std::string* error) {
    DeviceIdentity id;
    qvhidraw::RawInfo info;
    qvhidraw::Failure why;
    // The descriptor is read only after the raw info succeeded, so `why` always describes the
    // first ioctl that failed.
    if (!qvhidraw::readRawInfo(fd, node, &info, &why) || !qvhidraw::readReportDescriptor(fd, node, &id.descriptor, &why)) {
        if (error) *error = why.text;
        return std::nullopt;
    }
    id.vendor = info.vendor;
    id.product = info.product;
    return id;
}

std::optional<DeviceIdentity> TouchReportProcessor::identity(const std::string& node) {
    std::string why;
    // Without a query function `why` stays empty, so the error falls back to "<node>: no device
    // query".
    auto id = query_ ? query_(node, &why) : std::nullopt;
    if (!id) error_ = why.empty() ? node + ": no device query" : why;
    return id;
}

const TouchLayout* TouchReportProcessor::touchLayout(const std::string& node) {
    if (const TouchLayout* cached = caches_.touchLayout(node)) return cached;
    auto id = identity(node);
    if (!id) return nullptr;
    // The layout is stored and then read back, so the pointer returned points into caches_ and
    // stays valid until the caches are cleared. A failed identity stores nothing, so the next
    // report asks again.
    caches_.storeTouchLayout(node, touchLayoutFromDescriptor(id->descriptor));
    return caches_.touchLayout(node);
}

int32_t TouchReportProcessor::logicalRange(const std::string& node, const TouchLayout* layout, int collection) {
    const std::string device = collectionDevice(node, collection);
    // Ranges are cached per collection device, so two touch collections on one node keep separate
    // maxima. Neither the fallback for a missing layout nor the one for a missing maximum is
    // cached, so a missing maximum sets error_ again on every report.
    if (auto cached = caches_.logicalRange(device)) return *cached;
    if (!layout) return kDefaultLogicalMax;
    const LogicalRange& range = layout->collections[size_t(collection)].range;
    if (!range.maximum) {
        error_ = device + ": " + range.error;
        return kDefaultLogicalMax;
    }
    caches_.storeLogicalRange(device, *range.maximum);
    return *range.maximum;
}

ReportKind TouchReportProcessor::reportKind(const std::string& node) {
    if (auto cached = caches_.reportKind(node)) return *cached;
    auto id = identity(node);
    // A failed identity yields Plain without caching it.
    if (!id) return ReportKind::Plain;
    ReportKind kind = reportKindFor(id->vendor, id->product);
    caches_.storeReportKind(node, kind);
    return kind;
}

TouchReportProcessor::Decoded TouchReportProcessor::process(const std::string& node, std::span<const uint8_t> bytes) {
    Decoded out;
    const TouchLayout* layout = touchLayout(node);
    std::vector<uint8_t> withId;
    // hidraw omits the id byte when the device has no report ids. For example, a 10-byte read
    // becomes 11 bytes with 0 at index 0, so bytes[0] can always be taken as the report id below.
    if (layout && !layout->usesReportIds) {
        withId.reserve(bytes.size() + 1);
        withId.push_back(0);
        withId.insert(withId.end(), bytes.begin(), bytes.end());
        bytes = withId;
    }
    int collection = 0;
    if (layout) {
        if (!layout->error.empty()) error_ = node + ": " + layout->error;
        collection = bytes.empty() ? -1 : layout->collectionOf(bytes[0]);
        if (collection < 0) return out; // a mouse's, pen's or vendor collection's report
    }
    // Without a layout, every report counts as a touch report of collection 0.
    out.touch = true;
    const int32_t logical = logicalRange(node, layout, collection);
    out.report = decodeReport(bytes);
    out.maximum = reportMaximum(reportKind(node), out.report.reportId, out.report.slotCount, logical);
    return out;
}

HidrawReader::HidrawReader(QObject* parent)
    : QObject(parent), processor_([this](const std::string& node, std::string* error) -> std::optional<DeviceIdentity> {
          // Only nodes currently open can be queried; after closeNodes every query fails with "the
          // node is not open".
          auto it = fds_.find(node);
          if (it == fds_.end()) {
              if (error) *error = node + ": the node is not open";
              return std::nullopt;
          }
          return queryHidrawDevice(it->second, node, error);
      }) {}

HidrawReader::~HidrawReader() {
    closeNodes();
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

int HidrawReader::start(const QString& folder) {
    folder_ = folder;
    errors_.clear();
    openNodes();
    udev_ = udev_new();
    // The nodes are opened before the monitor, so a missing udev monitor only stops arrivals and
    // removals from being followed.
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) == 0 &&
        udev_monitor_enable_receiving(monitor_) == 0) {
        monitorNotifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(monitorNotifier_, &QSocketNotifier::activated, this, &HidrawReader::udevEvent);
    } else {
        errors_ << QStringLiteral("udev monitor for hidraw unavailable: device arrival and removal are not followed");
    }
    return openCount();
}

QStringList HidrawReader::openNodeNames() const {
    QStringList out;
    for (const auto& [node, n] : nodes_) out << QString::fromStdString(node);
    return out;
}

void HidrawReader::openNodes() {
    // QDir::System is needed because device nodes are not regular files.
    const QStringList names = QDir(folder_).entryList({QStringLiteral("hidraw*")}, QDir::System | QDir::Files);
    for (const QString& name : names) {
        const std::string node = QDir(folder_).filePath(name).toStdString();
        // Non-blocking reads let readNode drain the node until EAGAIN without stalling the event
        // loop.
        int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            errors_ << QStringLiteral("%1: %2").arg(QString::fromStdString(node), QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        std::string why;
        auto id = queryHidrawDevice(fd, node, &why);
        // A node that answers but is not a touch screen is closed silently; only query failures
        // are added to errors_.
        if (!id || !isTouchScreenDescriptor(id->descriptor)) {
            if (!id) errors_ << QString::fromStdString(why);
            ::close(fd);
            continue;
        }
        Node n;
        n.fd = fd;
        n.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // The lambda captures the node name rather than an iterator, because nodes_ is cleared and
        // rebuilt on every udev event.
        connect(n.notifier, &QSocketNotifier::activated, this, [this, node] { readNode(node); });
        nodes_[node] = n;
        fds_[node] = fd;
    }
}

void HidrawReader::closeNodes() {
    for (auto& [node, n] : nodes_) {
        delete n.notifier;
        ::close(n.fd);
    }
    nodes_.clear();
    fds_.clear();
}

void HidrawReader::readNode(const std::string& node) {
    auto it = nodes_.find(node);
    if (it == nodes_.end()) return;
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(it->second.fd, buffer, sizeof buffer);
        if (n > 0) {
            auto decoded = processor_.process(node, std::span<const uint8_t>(buffer, size_t(n)));
            if (decoded.touch) emit reportDecoded(decoded.report, decoded.maximum);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // On end of file or a hard error the notifier is disabled so it does not fire again and
        // again; the node stays in nodes_ until the next udev event closes it.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The device went away; udev's remove event reopens the rest.
            it->second.notifier->setEnabled(false);
        }
        return;
    }
}

void HidrawReader::udevEvent() {
    if (udev_device* dev = udev_monitor_receive_device(monitor_)) udev_device_unref(dev);
    // The received device is not inspected: any hidraw event reopens every node. The caches are
    // cleared first so a new device on a reused node name is not decoded with the old layout.
    processor_.devicesChanged();
    closeNodes();
    openNodes();
    emit devicesChanged();
}

} // namespace qvdraw
