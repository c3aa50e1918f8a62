// What profiles put on a bench besides controllers: device descriptions a host
// enumerates, empty ports and the settings store; and the built-in benches
// checked against the rules a host applies when it enumerates them.

#include "sim_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace qvsim;

namespace {

// Settings key that the first test writes in lower case and reads through this mixed-case
// constant, so a lookup ignores the case of keys. expectDriverFindable also looks up a driver's
// port index under this key.
const std::string kParameters = "SYSTEM\\CurrentControlSet\\Services\\qvhidusb\\Parameters";
// Key that holds a Count value and the numbered values 0..Count-1. expectDriverFindable searches
// these for a driver's key.
const std::string kEnum = "SYSTEM\\CurrentControlSet\\Services\\qvhidusb\\Enum";

// Parses under the file name t.ini, which prefixes any error. A failed parse records a non-fatal
// failure with the parser's message and still returns null, so each caller follows with
// ASSERT_TRUE.
std::shared_ptr<Bench> parse(const std::string& text) {
    std::string error;
    auto bench = parseProfileText(text, "t.ini", &error);
    EXPECT_TRUE(bench) << error;
    return bench;
}

// One profile with each section kind. Keys are spelled in mixed case (key, KEY, Name), and the HID
// flags are written as 0, no and none to show each form the parser takes.
TEST(SimBenchProfile, FileSetsDescriptionsPortsAndSettings) {
    auto bench = parse(R"([controller]
link = hid
path = /sim/hidraw5
name = QVTS2E7B3508:00
hasParent = 0
hasManufacturer = no
inputReportLength = none

[controller]
link = driver
path = \\.\QVSOstra_API2
series = ostra
kind = 3
deviceCode = none
driverVersion = 204
portIndex = 12

[port]
path = /sim/ttyS4

[setting]
key = system\currentcontrolset\services\qvhidusb\parameters
name = 12
string = USB\VID_2E7B&PID_6020&0003#K = 1#

[setting]
KEY = SYSTEM\CurrentControlSet\Services\qvhidusb\Enum
Name = Count
dword = 0x2
)");
    ASSERT_TRUE(bench);
    HidDevice* hid = bench->hid("/sim/hidraw5");
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(hid->info().name, "QVTS2E7B3508:00");
    EXPECT_FALSE(hid->info().hasParent);
    EXPECT_FALSE(hid->info().hasManufacturer);
    // inputReportLength = none reads back as -1.
    EXPECT_EQ(hid->info().inputReportLength, -1);

    // The raw profile text and this escaped literal both spell two backslashes, a dot and a
    // backslash before the name, so the lookup matches the path exactly as written.
    DriverDevice* drv = bench->driver("\\\\.\\QVSOstra_API2");  // the name as a host forms it
    ASSERT_NE(drv, nullptr);
    EXPECT_EQ(drv->info().kind, 3);
    EXPECT_EQ(drv->info().driverVersion, 204u);
    uint8_t out[4];
    uint32_t got;
    // With deviceCode = none, the request that expectDriverFindable reads the device code with
    // fails with InvalidParameter instead of answering.
    EXPECT_EQ(drv->ioctl(0x223CA8, nullptr, 0, out, 4, &got), XferError::InvalidParameter);
    // This request answers the section's portIndex in its first byte: 12 here.
    ASSERT_EQ(drv->ioctl(0x223C40, nullptr, 0, out, 4, &got), XferError::None);
    EXPECT_EQ(out[0], 12);

    SerialDevice* port = bench->serial("/sim/ttyS4");
    ASSERT_NE(port, nullptr);
    // A [port] section with only a path gives a serial device marked empty.
    EXPECT_TRUE(port->info().empty);

    // The text after the first '=' is kept as written, '=' and '#' included.
    EXPECT_EQ(bench->setting(kParameters, "12"), Bench::Setting(std::string("USB\\VID_2E7B&PID_6020&0003#K = 1#")));
    // The name was written as Count and is looked up as count; the dword text 0x2 parses as
    // hexadecimal 2.
    EXPECT_EQ(bench->setting(kEnum, "count"), Bench::Setting(uint32_t{2}));
}

// A section that starts from a built-in controller keeps its profile and HID
// identity and changes only what follows; a name that is none fails on its line.
TEST(SimBenchProfile, SectionStartsFromABuiltInController) {
    // The section sets none of the identity fields checked below, so productId 0x3501, report id
    // 1, identity 2081 and srVersion 102 all come from the diag base.
    auto bench = parse("[controller]\nbase = diag\nlink = hid\npath = /sim/hidraw3\nopenColumn = 5 0\n");
    ASSERT_TRUE(bench);
    HidDevice* hid = bench->hid("/sim/hidraw3");
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(hid->info().productId, 0x3501);
    EXPECT_EQ(hid->info().reportId, 1);
    const ControllerProfile& p = hid->controller().profile();
    EXPECT_EQ(p.identityNumber, 2081);
    EXPECT_EQ(p.srVersion, 102);
    ASSERT_TRUE(p.sensor);
    // After the openColumn line the sensor holds exactly one fault.
    EXPECT_EQ(p.sensor->faults.size(), 1u);

    std::string error;
    EXPECT_EQ(parseProfileText("[controller]\nlink = hid\npath = /p\nbase = dial\n", "bad.ini", &error), nullptr);
    // rfind(prefix, 0) == 0 is a starts-with test: the error must begin with the file name and
    // line number.
    EXPECT_EQ(error.rfind("bad.ini:4: ", 0), 0u) << error;
    EXPECT_NE(error.find("'dial'"), std::string::npos) << error;
}

// One malformed profile: the case name, the text, the line the error must start with, and a
// fragment the message must contain.
struct Malformed {
    const char* name;
    const char* text;
    int line;
    const char* mentions;
};

class SimBenchMalformedProfile : public ::testing::TestWithParam<Malformed> {};

TEST_P(SimBenchMalformedProfile, ErrorNamesTheLine) {
    const Malformed& m = GetParam();
    std::string error;
    EXPECT_EQ(parseProfileText(m.text, "bad.ini", &error), nullptr);
    // Every message starts with "bad.ini:N: ", where N is the line blamed.
    EXPECT_EQ(error.rfind("bad.ini:" + std::to_string(m.line) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(m.mentions), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SimBenchMalformedProfile,
    ::testing::Values(
        Malformed{"SettingWithoutKey", "[setting]\nname = 0\nstring = x\n", 1, "'key'"},
        Malformed{"SettingWithoutName", "[setting]\nkey = K\ndword = 1\n[bench]\n", 1, "'name'"},
        Malformed{"SettingWithoutData", "[setting]\nkey = K\nname = 0\n", 1, "'string' or 'dword'"},
        Malformed{"SettingTwoData", "[setting]\nkey = K\nname = 0\ndword = 1\nstring = x\n", 5, "second"},
        Malformed{"SettingBadDword", "[setting]\nkey = K\nname = 0\ndword = -1\n", 4, "'-1'"},
        Malformed{"SettingUnknownKey", "[setting]\nkey = K\ntype = sz\n", 3, "'type'"},
        Malformed{"PortUnknownKey", "[port]\npath = /p\nbaud = 9600\n", 3, "'baud'"},
        Malformed{"PortWithoutPath", "[port]\n[bench]\n", 1, "'path'"},
        Malformed{"PortPathTaken", "[controller]\nlink = serial\npath = /p\n[port]\npath = /p\n", 4, "already used"},
        Malformed{"HidKeyOnDriver", "[controller]\nlink = driver\npath = /d\nhasParent = 0\n", 4, "hasparent"},
        Malformed{"BadFlag", "[controller]\nlink = hid\npath = /h\nhasManufacturer = maybe\n", 4, "'maybe'"},
        Malformed{"PanelNameTooLong", "[controller]\nlink = hid\npath = /h\npanelSize = G156HANXY 0x15 0x61 1 2\n", 4,
                  "NAME"},
        Malformed{"PanelWidthTooLarge", "[controller]\nlink = hid\npath = /h\npanelSize = G156 0x15 0x61 70000 2\n", 4,
                  "out of range"},
        Malformed{"PanelFirstBadNumber", "[controller]\nlink = hid\npath = /h\npanelSize = G 0x15 zz 1 99999\n", 4,
                  "'zz'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A panelSize line gives name, inches, tenths-and-flags, width and height. Each line appends one
// entry in file order.
TEST(SimBenchProfile, PanelSizeLinesFillTheTableInOrder) {
    auto bench = parse("[controller]\nlink = hid\npath = /sim/hidraw0\n"
                       "panelSize = G156HAN 0x15 0x61 344 194\npanelSize = ABCDEFGH 0x21 0x58 0x1234 0xFFFF\n");
    ASSERT_TRUE(bench);
    const auto& t = bench->hid("/sim/hidraw0")->controller().profile().panelSizes;
    ASSERT_EQ(t.size(), 2u);
    // A name shorter than eight bytes is zero-padded.
    EXPECT_EQ(t[0].name, (std::array<uint8_t, 8>{'G', '1', '5', '6', 'H', 'A', 'N', 0}));
    EXPECT_EQ(t[0].inches, 0x15);
    EXPECT_EQ(t[0].tenthsAndFlags, 0x61);
    // Width and height are stored little-endian in two bytes each: 344 = 0x0158 gives 0x58, 0x01,
    // and 194 gives 194, 0.
    EXPECT_EQ(t[0].dimension, (std::array<uint8_t, 4>{344 & 0xFF, 344 >> 8, 194, 0}));
    // An eight-character name fills the array with no terminating zero.
    EXPECT_EQ(t[1].name, (std::array<uint8_t, 8>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
    // 0x1234 is stored as 0x34, 0x12, and 0xFFFF, the largest 16-bit value, is accepted.
    EXPECT_EQ(t[1].dimension, (std::array<uint8_t, 4>{0x34, 0x12, 0xFF, 0xFF}));
}

// ---------------------------------------------------------------- built-in benches

// The driver's device-name templates by kind, and the series each kind stands for.
const char* const kTemplates[] = {"\\\\.\\QVUVCXM_API", "\\\\.\\QVUOstra_API", "\\\\.\\QVSVCXM_API",
                                  "\\\\.\\QVSOstra_API", "\\\\.\\QVSMelk_API"};
// Indexed by kind, like kTemplates: kinds 0 and 2 are Current, 1 and 3 Ostra, 4 Melk.
const Series kKindSeries[] = {Series::Current, Series::Ostra, Series::Current, Series::Ostra, Series::Melk};

// Sends a request with no input and a four-byte output, expecting success. The reply is assembled
// little-endian; out is zeroed so a failed call yields 0.
uint32_t ioctlValue(DriverDevice& d, uint32_t code) {
    uint8_t out[4] = {};
    uint32_t got = 0;
    EXPECT_EQ(d.ioctl(code, nullptr, 0, out, 4, &got), XferError::None) << std::hex << code;
    // out[3] is widened to uint32_t before the shift by 24, so a top bit of 1 is not shifted into
    // the sign bit of int.
    return uint32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
}

// A driver device on a built-in bench as a host finds it: a name of its kind's
// template, a device code its kind accepts, and for kinds 0..2 a Parameters value
// whose location, key and product number can be read, with the key's USB parent
// listed in the Enum key.
void expectDriverFindable(Bench& bench, DriverDevice& d) {
    SCOPED_TRACE(d.info().path);
    const int kind = d.info().kind;
    ASSERT_TRUE(kind >= 0 && kind <= 4);
    const std::string prefix = kTemplates[kind];
    // The path must start with its kind's template; the rest is the index.
    ASSERT_EQ(d.info().path.rfind(prefix, 0), 0u);
    const std::string index = d.info().path.substr(prefix.size());
    // The index is one or two characters and at most 15.
    ASSERT_TRUE(index.size() >= 1 && index.size() <= 2 && std::stoi(index) <= 15);
    // Kinds 3 and 4 use ioctlPair 1; kinds 0 to 2 use 0.
    EXPECT_EQ(d.info().ioctlPair, kind >= 3 ? 1 : 0);

    // Kinds of a series accept family 6, and 9 as a Melk device; the others 1, 2 and 6.
    const uint32_t family = (ioctlValue(d, 0x223CA8) >> 16) / 1000;
    Series series = kKindSeries[kind];
    // Current kinds accept families 1, 2 and 6. The other kinds accept only 6 or 9, and 9 means
    // the device is Melk whatever its template says.
    bool accepted = family == 1 || family == 2 || family == 6;
    if (series != Series::Current) {
        accepted = family == 6 || family == 9;
        if (family == 9) series = Series::Melk;
    }
    EXPECT_TRUE(accepted) << "family " << family;
    EXPECT_EQ(d.controller().profile().series, series);
    if (kind >= 3) return;  // keyed by the port index alone

    // The port index names the Parameters value to parse.
    const uint32_t port = ioctlValue(d, 0x223C40);
    auto value = bench.setting(kParameters, std::to_string(port));
    ASSERT_TRUE(value && std::holds_alternative<std::string>(*value)) << "no Parameters value " << port;
    const std::string& text = std::get<std::string>(*value);
    // Traced on "USB\VID_2E7B&PID_6020&0003#K = 1#". The last '&' starts the location "0003". The
    // last two '#' enclose the key "K = 1". The last '_' before the key gives the product "6020".
    const size_t amp = text.rfind('&');
    const size_t lastHash = text.rfind('#');
    ASSERT_NE(amp, std::string::npos);
    // lastHash > 0 keeps lastHash - 1 from wrapping around below.
    ASSERT_TRUE(lastHash != std::string::npos && lastHash > 0);
    const size_t keyHash = text.rfind('#', lastHash - 1);
    ASSERT_NE(keyHash, std::string::npos);
    const std::string location = text.substr(amp + 1, text.find('#', amp) - amp - 1);
    EXPECT_FALSE(location.empty());
    EXPECT_EQ(location.find_first_not_of("0123456789"), std::string::npos) << location;
    const std::string key = text.substr(keyHash + 1, lastHash - keyHash - 1);
    EXPECT_TRUE(!key.empty() && key.size() <= 19) << key;
    const size_t underscore = text.rfind('_', keyHash);
    ASSERT_NE(underscore, std::string::npos);
    const std::string product = text.substr(underscore + 1, 4);
    EXPECT_EQ(product.find_first_not_of("0123456789"), std::string::npos) << product;

    // Walks Enum values 0..Count-1 and stops at the first value that contains the key. That value
    // must also name the same product after PID_.
    auto count = bench.setting(kEnum, "Count");
    ASSERT_TRUE(count && std::holds_alternative<uint32_t>(*count));
    bool listed = false;
    for (uint32_t i = 0; i < std::get<uint32_t>(*count) && !listed; ++i) {
        auto id = bench.setting(kEnum, std::to_string(i));
        ASSERT_TRUE(id && std::holds_alternative<std::string>(*id)) << "Enum value " << i;
        const std::string& s = std::get<std::string>(*id);
        listed = s.find(key) != std::string::npos;
        if (listed) {
            EXPECT_NE(s.find("PID_" + product), std::string::npos) << s;
        }
    }
    EXPECT_TRUE(listed) << "key " << key << " is in no Enum value";
}

// A HID device on a built-in bench as a host finds it: the maker's vendor, a product
// number whose thousands digit gives the controller's series, a USB parent of that
// product, and a manufacturer other than the maker's own composite device.
void expectHidFindable(HidDevice& d) {
    const HidInfo& i = d.info();
    SCOPED_TRACE(i.path);
    EXPECT_EQ(i.vendorId, 0x2E7B);
    // The top hex digit of the product id: 0x6020 gives 6 (Ostra), 0x3501 gives 3 (Current).
    const int thousands = i.productId >> 12;  // the product number is read from its hex digits
    EXPECT_EQ(d.controller().profile().series, thousands == 6 ? Series::Ostra : Series::Current);
    EXPECT_TRUE(thousands == 3 || thousands == 6) << std::hex << i.productId;
    char pid[5];
    // Four uppercase hex digits plus the terminator fill the five-byte buffer; 0x3501 gives
    // "3501".
    std::snprintf(pid, sizeof pid, "%04X", i.productId);
    EXPECT_TRUE(i.hasParent && i.hasManufacturer);
    // The parent instance id must start with the vendor, this product and a backslash.
    EXPECT_EQ(i.parentInstanceId.rfind("USB\\VID_2E7B&PID_" + std::string(pid) + "\\", 0), 0u) << i.parentInstanceId;
    // The manufacturer must not contain the maker's own name.
    EXPECT_EQ(i.manufacturer.find("Quorvane"), std::string::npos);
}

// Loads each built-in profile by name and checks each HID and driver device. Empty serial ports
// are skipped. Other serial controllers are checked by series: Current identity 500..2999, Ostra
// identity in the 6000s, Melk baud 19200 or 9600.
TEST(SimBenchBuiltins, EveryBuiltinDeviceIsFindableByAHost) {
    for (const std::string& name : builtinProfileNames()) {
        SCOPED_TRACE(name);
        auto bench = loadProfile(name, nullptr);
        ASSERT_TRUE(bench);
        for (HidDevice* d : bench->hidDevices()) expectHidFindable(*d);
        for (DriverDevice* d : bench->driverDevices()) expectDriverFindable(*bench, *d);
        for (SerialDevice* d : bench->serialDevices()) {
            if (d->info().empty) continue;
            const ControllerProfile& p = d->controller().profile();
            switch (p.series) {
                case Series::Current: EXPECT_TRUE(p.identityNumber >= 500 && p.identityNumber <= 2999); break;
                case Series::Ostra: EXPECT_EQ(p.identityNumber / 1000, 6); break;
                case Series::Melk: EXPECT_TRUE(d->info().baud == 19200 || d->info().baud == 9600); break;
            }
        }
    }
}

// The driver profile holds exactly one driver device, of kind 0, at template 0 with index 0.
TEST(SimBenchBuiltins, DriverIsAKindZeroDeviceAtTheFirstName) {
    auto bench = loadProfile("driver", nullptr);
    ASSERT_TRUE(bench);
    ASSERT_EQ(bench->driverDevices().size(), 1u);
    DriverDevice* d = bench->driver("\\\\.\\QVUVCXM_API0");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->info().kind, 0);
}

// The found set must equal these eight link-and-series pairs exactly, with no HID Melk pair, and
// the bench must hold exactly one empty port.
TEST(SimBenchBuiltins, MultiHoldsEveryLinkAndSeries) {
    auto bench = loadProfile("multi", nullptr);
    ASSERT_TRUE(bench);
    std::set<std::pair<Link, Series>> found;
    for (HidDevice* d : bench->hidDevices()) found.insert({Link::Hid, d->controller().profile().series});
    for (DriverDevice* d : bench->driverDevices()) found.insert({Link::Driver, d->controller().profile().series});
    int empty = 0;
    for (SerialDevice* d : bench->serialDevices()) {
        if (d->info().empty) ++empty;
        else found.insert({Link::Serial, d->controller().profile().series});
    }
    const std::set<std::pair<Link, Series>> want = {
        {Link::Hid, Series::Current},    {Link::Hid, Series::Ostra},       {Link::Driver, Series::Current},
        {Link::Driver, Series::Ostra},   {Link::Driver, Series::Melk},     {Link::Serial, Series::Current},
        {Link::Serial, Series::Ostra},   {Link::Serial, Series::Melk},
    };
    EXPECT_EQ(found, want);
    EXPECT_EQ(empty, 1);
}

}  // namespace
