// The report descriptor a simulated HID device declares, read back with the
// host's descriptor parser: its collections, report ids and lengths agree with
// the device's facts, and a mouse collection has its own report and axes.
#include "hid/report_descriptor.h"
#include "qvsim.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using qvsim::HidInfo;

// The logical maximum of each application collection's Generic Desktop X input.
std::vector<int64_t> xMaxima(const std::vector<uint8_t>& d) {
    // The map is keyed by the application collection index, so collections without an X input add
    // nothing, as the vendor collection does, and a later X input in the same collection
    // overwrites an earlier one.
    std::map<int, int64_t> byCollection;
    qvhid::walkMainItems(
        d,
        [&](const qvhid::MainItem& m) {
            // Only Input main items with Generic Desktop usage 0x30 (X) are counted; the logical
            // maximum comes from the global state in force at that item.
            if (m.tag == qvhid::kInput && m.names(qvhid::extendedUsage(0x01, 0x30)))
                byCollection[m.application] = m.globals->logicalMaximumValue();
        },
        nullptr);
    std::vector<int64_t> out;
    // The map iterates in index order, so the touch maximum comes before the mouse maximum, for
    // example {16383, 32767}.
    for (const auto& [c, max] : byCollection) out.push_back(max);
    return out;
}

// Each case builds a descriptor from a HidInfo, parses it back, and checks it against the expected
// application usages, the input report ids per collection, the input report length and the X
// maxima.
TEST(SimReportDescriptor, DeclaresTheDevicesCollectionsAndReports) {
    struct Case {
        const char* what;
        HidInfo info;
        std::vector<uint32_t> applications;
        // There is one entry per application collection, in descriptor order; an empty list means
        // that collection declares no input report.
        std::vector<std::vector<uint8_t>> inputIds;  // per application collection
        int inputLength;                             // id byte included
        std::vector<int64_t> xMaxima;
    };
    // The vendor collection is Generic Desktop page 0xFF00 usage 1, and the mouse collection is
    // Generic Desktop page 1 usage 2.
    const uint32_t vendor = 0xFF000001, touch = qvhid::kUsageTouchScreen, mouse = 0x00010002;
    // Each case starts from a default HidInfo with report id 1, so it differs from the defaults
    // only in what its lambda changes.
    auto with = [](auto change) {
        HidInfo i;
        i.reportId = 1;
        change(i);
        return i;
    };
    const Case cases[] = {
        {"the defaults", with([](HidInfo&) {}), {vendor, touch}, {{}, {1}}, 64, {4095}},
        {"an absolute mouse of a larger range", with([](HidInfo& i) {
             i.touchLogicalMax = 16383;
             i.mouse = HidInfo::Mouse::Absolute;
             i.mouseLogicalMax = 32767;
         }),
         {vendor, touch, mouse}, {{}, {1}, {2}}, 64, {16383, 32767}},
        {"a relative mouse of its own id", with([](HidInfo& i) {
             i.touchLogicalMax = 0x8000;
             i.mouse = HidInfo::Mouse::Relative;
             i.mouseReportId = 7;
         }),
         {vendor, touch, mouse}, {{}, {1}, {7}}, 64, {0x8000, 127}},
        {"no report ids: no mouse", with([](HidInfo& i) {
             // Without input report ids the expected collections leave out the mouse, even though
             // Absolute is asked for, and the touch collection's id list reads {0}.
             i.reportId = 0;
             i.inputReportIds = false;
             i.mouse = HidInfo::Mouse::Absolute;
         }),
         {vendor, touch}, {{}, {0}}, 64, {4095}},
        {"the 3508 form: two contacts and the force bytes", with([](HidInfo& i) { i.inputReportLength = 14; }),
         {vendor, touch}, {{}, {1}}, 14, {4095}},
        {"no command interface", with([](HidInfo& i) { i.featureReport = false; }), {touch}, {{1}}, 64, {4095}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = qvsim::ReportDescriptor(c.info);
        std::string error;
        const auto info = qvhid::parseDescriptor(d, &error);
        ASSERT_TRUE(info) << error;
        std::vector<uint32_t> usages;
        std::vector<std::vector<uint8_t>> ids;
        for (const auto& a : info->applications) {
            usages.push_back(a.usage);
            ids.push_back(a.inputReportIds);
        }
        EXPECT_EQ(usages, c.applications);
        EXPECT_EQ(ids, c.inputIds);
        EXPECT_EQ(info->usesReportIds, c.info.inputReportIds);
        // The vendor collection comes first only when the feature report is declared, which moves
        // the touch collection from index 0 to index 1.
        EXPECT_EQ(info->touchScreenInputReportIds(), c.inputIds[c.info.featureReport ? 1 : 0]);
        EXPECT_EQ(info->reportLength(qvhid::ReportType::Input), c.inputLength);
        EXPECT_EQ(info->hasFeatureReport(), c.info.featureReport);
        if (c.info.featureReport) {
            EXPECT_EQ(info->reportLength(qvhid::ReportType::Feature), 6);
            EXPECT_EQ(info->reportLength(qvhid::ReportType::Output), c.info.outputReportLength);
        }
        // The X maxima are read straight from the raw descriptor, independently of the application
        // list that parseDescriptor returns.
        EXPECT_EQ(xMaxima(d), c.xMaxima);
    }
}

TEST(SimReportDescriptor, MouseReportsCarryTheirIdAndAxes) {
    HidInfo absolute;
    absolute.mouse = HidInfo::Mouse::Absolute;
    // Report id 2 is used when no mouse id is set. The buttons 0x09 come out as 0x01, and X and Y
    // follow as little-endian 16-bit words.
    EXPECT_EQ(qvsim::MouseReport(absolute, 0x09, 0x1234, 0x0FFF), (std::vector<uint8_t>{2, 0x01, 0x34, 0x12, 0xFF, 0x0F}));
    HidInfo relative;
    relative.mouse = HidInfo::Mouse::Relative;
    relative.mouseReportId = 5;
    // The relative report uses one byte per axis: -300 comes out as 0x81 (-127), and 12 is kept as
    // it is.
    EXPECT_EQ(qvsim::MouseReport(relative, 0x02, -300, 12), (std::vector<uint8_t>{5, 0x02, 0x81, 12}));
}

TEST(SimReportDescriptor, ProfileKeysDescribeTheMouse) {
    struct Case {
        const char* value;
        bool ok;
        HidInfo::Mouse mouse;
        // When the value gives no range, the mouse maximum stays 4095; it is only checked for
        // values that parse.
        uint16_t max;
    };
    const Case cases[] = {
        {"none", true, HidInfo::Mouse::None, 4095},
        {"relative", true, HidInfo::Mouse::Relative, 4095},
        {"Absolute", true, HidInfo::Mouse::Absolute, 4095},
        {"absolute 32767", true, HidInfo::Mouse::Absolute, 32767},
        {"absolute 70000", false, {}, 0},
        {"relative 5", false, {}, 0},
        {"sideways", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = std::string("[controller]\nlink = hid\npath = /sim/hidraw0\nseries = current\n"
                                             "touchLogicalMax = 16383\nmouseReportId = 3\nmouse = ") +
                                 c.value + "\n";
        std::string error;
        const auto bench = qvsim::parseProfileText(text, "mouse.ini", &error);
        ASSERT_EQ(bool(bench), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find("mouse.ini:7"), std::string::npos) << error;
            continue;
        }
        const HidInfo& info = bench->hid("/sim/hidraw0")->info();
        EXPECT_EQ(info.mouse, c.mouse);
        EXPECT_EQ(info.mouseLogicalMax, c.max);
        // The other keys in the same section keep their values whatever the mouse value is.
        EXPECT_EQ(info.mouseReportId, 3);
        EXPECT_EQ(info.touchLogicalMax, 16383);
    }
}

}  // namespace
