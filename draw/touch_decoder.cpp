/*
 * Reads a HID report descriptor into its touch-screen collections, their report ids and a shared
 * X/Y logical maximum, picks a report kind from vendor and product, decodes the 5-byte contact
 * slots of input reports, and maps their coordinates onto a window for four orientations.
 * touchLayoutFromDescriptor walks the main items once, keeping the axis maxima of each collection
 * in a vector parallel to out.collections, and only after a well-formed walk turns them into
 * ranges. logicalRangeFromDescriptor reduces a layout to its first collection. DeviceCaches holds
 * name-keyed ranges, kinds and layouts until clear().
 */
#include "touch_decoder.h"

#include "hid/report_descriptor.h"
#include "hid/touch_slots.h"

#include <algorithm>

namespace qvdraw {

namespace {

constexpr uint16_t kGenericDesktop = 0x01;
constexpr uint16_t kUsageX = 0x30;
constexpr uint16_t kUsageY = 0x31;

// What one touch-screen collection's input items say of X and Y.
struct AxisMaxima {
    std::optional<int64_t> x, y;
    std::string conflict;
};

// A recorded conflict is reported first; otherwise both axes must be present, equal and in
// 1..INT32_MAX. For example, X 4095 with Y 2047 yields an error and no maximum.
LogicalRange rangeOf(const AxisMaxima& m) {
    LogicalRange out;
    if (!m.conflict.empty()) { out.error = m.conflict; return out; }
    if (!m.x || !m.y) {
        out.error = "report descriptor has no Generic Desktop X and Y input in its touch screen collection";
        return out;
    }
    if (*m.x != *m.y) {
        out.error = "X logical maximum " + std::to_string(*m.x) + " differs from Y logical maximum " + std::to_string(*m.y);
        return out;
    }
    if (*m.x <= 0 || *m.x > INT32_MAX) {
        out.error = "logical maximum " + std::to_string(*m.x) + " cannot scale coordinates";
        return out;
    }
    out.maximum = int32_t(*m.x);
    return out;
}

} // namespace

ReportKind reportKindFor(uint16_t vendor, uint16_t product) {
    if (vendor != kVendorQuorvane) return ReportKind::Plain;
    return product == kProductSlotCounted ? ReportKind::SlotsWide : ReportKind::ReportIdWide;
}

TouchLayout touchLayoutFromDescriptor(std::span<const uint8_t> d) {
    TouchLayout out;
    // touchOf maps an application collection to the same index in both out.collections and maxima,
    // so the two vectors grow together.
    std::map<int, size_t> touchOf; // application collection -> index in out.collections
    std::vector<AxisMaxima> maxima;
    const bool wellFormed = qvhid::walkMainItems(
        d,
        [&](const qvhid::MainItem& item) {
            // Any item with a nonzero id sets this, including items outside touch-screen
            // collections.
            if (item.globals->reportId != 0) out.usesReportIds = true;
            if (item.tag == qvhid::kCollection && item.data == qvhid::kApplicationCollection) {
                // Only the collection's first usage decides whether it is a touch screen.
                if (!item.usages.empty() && item.usages.front().first == qvhid::kUsageTouchScreen) {
                    touchOf[item.application] = out.collections.size();
                    out.collections.emplace_back();
                    maxima.emplace_back();
                }
                return;
            }
            if (item.tag != qvhid::kInput) return;
            const auto touch = touchOf.find(item.application);
            if (touch == touchOf.end()) return; // another collection's item
            auto& ids = out.collections[touch->second].reportIds;
            const uint8_t id = item.globals->reportId;
            // The ids stay unique and ascending. An item without a report id adds 0.
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
                std::sort(ids.begin(), ids.end());
            }
            AxisMaxima& m = maxima[touch->second];
            const int64_t maxValue = item.globals->logicalMaximumValue();
            for (uint16_t usage : {kUsageX, kUsageY}) {
                if (!item.names(qvhid::extendedUsage(kGenericDesktop, usage))) continue;
                auto& axis = usage == kUsageX ? m.x : m.y;
                // Only the first mismatch is kept as the conflict, but the axis still takes the
                // newest value, so later items are compared against it.
                if (axis && *axis != maxValue && m.conflict.empty())
                    m.conflict = std::string(usage == kUsageX ? "X" : "Y") +
                                 " logical maxima differ between input items (" + std::to_string(*axis) + " and " +
                                 std::to_string(maxValue) + ")";
                axis = maxValue;
            }
        },
        &out.error);
    // A malformed descriptor keeps the walker's error and usesReportIds but loses every
    // collection.
    if (!wellFormed) {
        out.collections.clear();
        return out;
    }
    for (size_t i = 0; i < out.collections.size(); ++i) out.collections[i].range = rangeOf(maxima[i]);
    return out;
}

// Linear search in descriptor order, so the first collection listing the id wins.
int TouchLayout::collectionOf(uint8_t reportId) const {
    for (size_t i = 0; i < collections.size(); ++i) {
        const auto& ids = collections[i].reportIds;
        if (std::find(ids.begin(), ids.end(), reportId) != ids.end()) return int(i);
    }
    return -1;
}

LogicalRange logicalRangeFromDescriptor(std::span<const uint8_t> d) {
    TouchLayout layout = touchLayoutFromDescriptor(d);
    // A walk error takes precedence over the absence of a touch-screen collection.
    if (!layout.error.empty()) return {std::nullopt, layout.error};
    if (layout.collections.empty()) return {std::nullopt, "report descriptor has no touch screen collection"};
    return layout.collections.front().range;
}

// ReportIdWide with id 2 gives 4095, as does SlotsWide with 3 slots. Id 0 or at most 2 slots keeps
// the descriptor's maximum.
int32_t reportMaximum(ReportKind kind, uint8_t reportId, int slotCount, int32_t logicalMax) {
    if (kind == ReportKind::ReportIdWide && reportId != 0) return kWideLogicalMax;
    if (kind == ReportKind::SlotsWide && slotCount > 2) return kWideLogicalMax;
    return logicalMax;
}

// An empty report gives id 0 and no slots. Slots with status 0 are skipped but still counted in
// slotCount. For example, status 0x73 followed by 0x10 0x02 decodes to id 3, touching, x 528.
Report decodeReport(std::span<const uint8_t> report) {
    Report out;
    if (report.empty()) return out;
    out.reportId = report[0];
    const auto slots = qvhid::touchReportSlots(report, kSlotBytes);
    out.slotCount = int(slots.size());
    for (const qvhid::TouchPacket& p : slots) {
        if (p[0] == 0) continue;
        Slot slot;
        slot.id = p[0] & 0x0F;
        slot.state = p[0] & 0xF0;
        slot.touching = slot.state == kStateTouching;
        slot.watchdog = slot.id == kWatchdogId && slot.state == kStateWatchdog;
        slot.x = p[1] | (p[2] << 8);
        slot.y = p[3] | (p[4] << 8);
        out.contacts.push_back(slot);
    }
    return out;
}

// Only the low two bits of orientation count, so 5 acts as 1. 64-bit products keep x * w from
// overflowing int. With m 4095, x 4095 and w 1920, orientation 0 gives x 1920, while orientation 2
// gives 0.
ScreenPoint mapToScreen(int x, int y, int32_t maximum, int orientation, int width, int height) {
    const int64_t m = maximum > 0 ? maximum : kDefaultLogicalMax;
    const int64_t w = width, h = height;
    switch (orientation & 3) {
    case 1: return {int((m - y) * w / m), int(x * h / m)};
    case 2: return {int((m - x) * w / m), int((m - y) * h / m)};
    case 3: return {int(y * w / m), int((m - x) * h / m)};
    default: return {int(x * w / m), int(y * h / m)};
    }
}

std::optional<int32_t> DeviceCaches::logicalRange(const std::string& device) const {
    auto it = ranges_.find(device);
    if (it == ranges_.end()) return std::nullopt;
    return it->second;
}
void DeviceCaches::storeLogicalRange(const std::string& device, int32_t maximum) { ranges_[device] = maximum; }
std::optional<ReportKind> DeviceCaches::reportKind(const std::string& device) const {
    auto it = kinds_.find(device);
    if (it == kinds_.end()) return std::nullopt;
    return it->second;
}
void DeviceCaches::storeReportKind(const std::string& device, ReportKind kind) { kinds_[device] = kind; }
// The pointer refers to the map's element and becomes invalid after clear().
const TouchLayout* DeviceCaches::touchLayout(const std::string& node) const {
    auto it = layouts_.find(node);
    return it == layouts_.end() ? nullptr : &it->second;
}
void DeviceCaches::storeTouchLayout(const std::string& node, TouchLayout layout) { layouts_[node] = std::move(layout); }
void DeviceCaches::clear() {
    ranges_.clear();
    kinds_.clear();
    layouts_.clear();
}

std::string collectionDevice(const std::string& node, int index) {
    // Index 0 or below names the node itself. Index 1 gives "node (touch screen collection 2)",
    // numbering from 1.
    return index <= 0 ? node : node + " (touch screen collection " + std::to_string(index + 1) + ")";
}

} // namespace qvdraw
