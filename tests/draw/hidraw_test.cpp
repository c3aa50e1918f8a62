// Report processing with the per-device caches, and the touch-screen check of
// a report descriptor.
#include "hidraw_input.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace qvdraw;

namespace {

std::vector<uint8_t> touchDescriptor(uint16_t xMax, uint16_t yMax) {
    return {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x01, 0x15, 0x00, 0x75, 0x10, 0x95, 0x01,
            0x26, uint8_t(xMax), uint8_t(xMax >> 8), 0x09, 0x30, 0x81, 0x02,
            0x26, uint8_t(yMax), uint8_t(yMax >> 8), 0x09, 0x31, 0x81, 0x02, 0xC0};
}

struct FakeDevices {
    std::map<std::string, DeviceIdentity> devices;
    int queries = 0;
    DeviceQuery query() {
        return [this](const std::string& node, std::string* error) -> std::optional<DeviceIdentity> {
            ++queries;
            auto it = devices.find(node);
            if (it == devices.end()) {
                *error = "no such device";
                return std::nullopt;
            }
            return it->second;
        };
    }
};

// Report descriptors of the application collections a touch screen's device
// may declare beside it, each with its own report id (none when 0).
namespace desc {
using Bytes = std::vector<uint8_t>;

void reportId(Bytes& d, uint8_t id) {
    if (id) d.insert(d.end(), {0x85, id});
}

// A touch screen of `fingers` slots of 5 bytes: contact id and state in 4 bits
// each, then X and Y in 16 bits; pushPop keeps each finger's globals apart.
Bytes touchScreen(uint8_t id, uint16_t max, int fingers = 2, bool pushPop = false) {
    Bytes d = {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01};
    reportId(d, id);
    for (int f = 0; f < fingers; ++f) {
        d.insert(d.end(), {0x09, 0x22, 0xA1, 0x02});
        if (pushPop) d.push_back(0xA4);
        d.insert(d.end(), {0x09, 0x51, 0x15, 0x00, 0x25, 0x0F, 0x75, 0x04, 0x95, 0x01, 0x81, 0x02,  // contact id
                           0x06, 0x00, 0xFF, 0x09, 0x01, 0x81, 0x02,                                // state
                           0x05, 0x01, 0x26, uint8_t(max), uint8_t(max >> 8), 0x75, 0x10,
                           0x09, 0x30, 0x81, 0x02, 0x09, 0x31, 0x81, 0x02});
        if (pushPop) d.push_back(0xB4);
        else d.insert(d.end(), {0x05, 0x0D});
        d.push_back(0xC0);
    }
    d.push_back(0xC0);
    return d;
}

// A mouse with three buttons and X and Y: absolute 0..max, or relative -127..127.
Bytes mouse(uint8_t id, std::optional<uint16_t> absoluteMax) {
    Bytes d = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01};
    reportId(d, id);
    d.insert(d.end(), {0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,
                       0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x03, 0x05, 0x01});
    if (absoluteMax)
        d.insert(d.end(), {0x15, 0x00, 0x26, uint8_t(*absoluteMax), uint8_t(*absoluteMax >> 8), 0x75, 0x10, 0x95,
                           0x02, 0x09, 0x30, 0x09, 0x31, 0x81, 0x02});
    else
        d.insert(d.end(), {0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x09, 0x30, 0x09, 0x31, 0x81, 0x06});
    d.insert(d.end(), {0xC0, 0xC0});
    return d;
}

// A pen: tip switch and X and Y of 0..max.
Bytes pen(uint8_t id, uint16_t max) {
    Bytes d = {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01};
    reportId(d, id);
    d.insert(d.end(), {0x09, 0x20, 0xA1, 0x00, 0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01,
                       0x81, 0x02, 0x95, 0x07, 0x81, 0x03, 0x05, 0x01, 0x26, uint8_t(max), uint8_t(max >> 8),
                       0x75, 0x10, 0x95, 0x01, 0x09, 0x30, 0x81, 0x02, 0x09, 0x31, 0x81, 0x02, 0xC0, 0xC0});
    return d;
}

// A vendor collection with a 63-byte input report and a feature report.
Bytes vendor(uint8_t id) {
    Bytes d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    reportId(d, id);
    d.insert(d.end(), {0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,
                       0x09, 0x03, 0xB1, 0x02, 0xC0});
    return d;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes d;
    for (const auto& p : parts) d.insert(d.end(), p.begin(), p.end());
    return d;
}
} // namespace desc

std::vector<uint8_t> reportOf(uint8_t id, int count) {
    std::vector<uint8_t> r{id};
    for (int s = 0; s < count; ++s) r.insert(r.end(), {uint8_t(0x70 | s), 1, 0, 2, 0});
    return r;
}

} // namespace

TEST(DrawHidraw, ProcessorCachesRangeAndKindPerDevice) {
    FakeDevices fake;
    fake.devices["/dev/hidraw1"] = {0x2E7B, 0x3508, touchDescriptor(32767, 32767)};
    fake.devices["/dev/hidraw2"] = {0x1111, 0x2222, touchDescriptor(4000, 3000)}; // X and Y differ
    TouchReportProcessor processor(fake.query());

    struct Case { const char* node; int slotCount; int32_t maximum; };
    const Case cases[] = {
        {"/dev/hidraw1", 2, 32767}, // kind 2, two slots: the logical maximum
        {"/dev/hidraw1", 3, 4095},  // kind 2, three slots
        {"/dev/hidraw2", 5, 2047},  // differing maxima keep the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node + std::to_string(c.slotCount));
        auto decoded = processor.process(c.node, reportOf(1, c.slotCount));
        EXPECT_EQ(decoded.maximum, c.maximum);
        EXPECT_EQ(decoded.report.contacts.size(), size_t(c.slotCount));
    }
    EXPECT_NE(processor.lastError().find("/dev/hidraw2"), std::string::npos) << processor.lastError();
    EXPECT_EQ(processor.caches().logicalRange("/dev/hidraw1"), 32767);
    EXPECT_FALSE(processor.caches().logicalRange("/dev/hidraw2")) << "a failed range is not cached";

    const int before = fake.queries;
    processor.process("/dev/hidraw1", reportOf(1, 1));
    EXPECT_EQ(fake.queries, before) << "a cached device is not asked again";

    // Arrival or removal empties the caches: the next report asks the device again.
    fake.devices["/dev/hidraw1"].descriptor = touchDescriptor(2000, 2000);
    processor.devicesChanged();
    EXPECT_TRUE(processor.caches().empty());
    EXPECT_EQ(processor.process("/dev/hidraw1", reportOf(1, 1)).maximum, 2000);
    EXPECT_GT(fake.queries, before);

    // An unknown node decodes with the default range and the plain kind.
    auto unknown = processor.process("/dev/hidraw9", reportOf(1, 4));
    EXPECT_EQ(unknown.maximum, 2047);
    EXPECT_NE(processor.lastError().find("no such device"), std::string::npos);
}

TEST(DrawHidraw, TouchScreenDescriptorIsRecognised) {
    EXPECT_TRUE(isTouchScreenDescriptor(touchDescriptor(4095, 4095)));
    const std::vector<uint8_t> mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};
    const std::vector<uint8_t> pen = {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0xC0};
    const std::vector<uint8_t> touchNotApplication = {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x02, 0xC0};
    const std::vector<uint8_t> truncated = {0x05, 0x0D, 0x09};
    for (const auto* d : {&mouse, &pen, &touchNotApplication, &truncated}) EXPECT_FALSE(isTouchScreenDescriptor(*d));

    // The touch screen as the second application collection, behind a vendor one.
    std::vector<uint8_t> second = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x09, 0x02,
                                   0x75, 0x08, 0x95, 0x3F, 0xB1, 0x02, 0xC0};
    const auto touch = touchDescriptor(4095, 4095);
    second.insert(second.end(), touch.begin(), touch.end());
    EXPECT_TRUE(isTouchScreenDescriptor(second));
    // A touch screen collection in a descriptor that goes wrong later is not trusted.
    auto spoilt = second;
    spoilt.insert(spoilt.end(), {0x26, 0xFF});
    EXPECT_FALSE(isTouchScreenDescriptor(spoilt));
}

// Only the touch-screen collections' reports are decoded, each scaled by its
// own collection's X and Y; the reports and axes of a mouse, pen or vendor
// collection on the same node count for nothing. hidraw gives a device
// without report ids its reports without an id byte.
TEST(DrawHidraw, OnlyTheTouchScreenCollectionsReportsAreDecodedInTheirOwnRange) {
    using desc::cat;
    using desc::mouse;
    using desc::touchScreen;
    struct Played {
        uint8_t id;  // 0: the device has no ids and its report none
        bool touch;
        int32_t maximum = 0;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> descriptor;
        std::vector<Played> reports;
    };
    const Case cases[] = {
        {"touch screen without report ids", touchScreen(0, 2000), {{0, true, 2000}}},
        {"without report ids beside a vendor collection of feature reports",
         cat({{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95, 0x05, 0xB1, 0x02, 0xC0},
              touchScreen(0, 2000)}),
         {{0, true, 2000}}},
        {"touch screen with a report id", touchScreen(1, 2000), {{1, true, 2000}}},
        {"absolute mouse of a larger range", cat({touchScreen(1, 16383), mouse(2, 32767)}),
         {{1, true, 16383}, {2, false}}},
        {"absolute mouse of a smaller range", cat({touchScreen(1, 32767), mouse(2, 4095)}),
         {{1, true, 32767}, {2, false}}},
        {"relative mouse", cat({touchScreen(1, 2000), mouse(2, std::nullopt)}),
         {{1, true, 2000}, {2, false}, {9, false}}},
        {"pen collection first", cat({desc::pen(2, 8191), touchScreen(1, 4095)}), {{1, true, 4095}, {2, false}}},
        {"mouse first, fingers between Push and Pop, vendor input",
         cat({mouse(3, 4095), touchScreen(1, 1000, 2, true), desc::vendor(5)}),
         {{1, true, 1000}, {3, false}, {5, false}}},
        {"two touch screens", cat({touchScreen(1, 4095), mouse(2, 1000), touchScreen(4, 32767, 3)}),
         {{4, true, 32767}, {1, true, 4095}, {2, false}, {4, true, 32767}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevices fake;
        fake.devices["/dev/hidraw0"] = {0x1111, 0x2222, c.descriptor};
        TouchReportProcessor processor(fake.query());
        for (const Played& p : c.reports) {
            SCOPED_TRACE(int(p.id));
            // One contact, id 1 touching at (1000, 600), and an empty slot; a
            // mouse's report carries the same bytes.
            std::vector<uint8_t> bytes = {0x71, 0xE8, 0x03, 0x58, 0x02, 0, 0, 0, 0, 0};
            if (p.id) bytes.insert(bytes.begin(), p.id);
            const auto decoded = processor.process("/dev/hidraw0", bytes);
            EXPECT_EQ(decoded.touch, p.touch);
            if (!p.touch) continue;
            EXPECT_EQ(decoded.maximum, p.maximum) << processor.lastError();
            EXPECT_EQ(decoded.report.reportId, p.id);
            EXPECT_EQ(decoded.report.slotCount, 2);
            ASSERT_EQ(decoded.report.contacts.size(), 1u);
            EXPECT_EQ(decoded.report.contacts[0].id, 1);
            EXPECT_TRUE(decoded.report.contacts[0].touching);
            EXPECT_EQ(decoded.report.contacts[0].x, 1000);
            EXPECT_EQ(decoded.report.contacts[0].y, 600);
        }
        EXPECT_EQ(fake.queries, 2) << "the layout and the kind are asked once";
    }
}
