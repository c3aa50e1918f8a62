// The report descriptor a simulated HID device declares, written item by item
// in the HID report descriptor format: a one-byte prefix (tag << 4 | type << 2
// | size code) followed by 0, 1, 2 or 4 data bytes.
#include "qvsim.h"

#include <algorithm>

namespace qvsim {

namespace {

using Bytes = std::vector<uint8_t>;

// The type fills bits 2 and 3 of the prefix, so a local Usage (tag 0, type 2) with one data byte
// is prefix 0x09.
enum : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
// Main items.
constexpr uint8_t kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC;
// Global items.
constexpr uint8_t kUsagePage = 0x0, kLogicalMinimum = 0x1, kLogicalMaximum = 0x2, kReportSize = 0x7,
                  kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB;
// Local items.
constexpr uint8_t kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2;
// Main item data.
constexpr uint32_t kData = 0x02, kConstant = 0x03, kRelative = 0x06;
constexpr uint32_t kApplication = 0x01, kPhysical = 0x00, kLogical = 0x02;

class Writer {
public:
    // An item with data in as few bytes as hold it unsigned (0 takes none).
    Writer& item(uint8_t type, uint8_t tag, uint32_t data) {
        // 3 is never a size here, so 0x10000 goes to four bytes, while 0xFF00 takes two.
        const int size = data == 0 ? 0 : data <= 0xFF ? 1 : data <= 0xFFFF ? 2 : 4;
        return raw(type, tag, data, size);
    }
    // A signed item: the fewest bytes whose sign extension gives the value back.
    Writer& signedItem(uint8_t type, uint8_t tag, int32_t value) {
        // The two's complement low bytes are written, so -127 goes out as the single byte 0x81.
        const int size = value >= -128 && value <= 127 ? 1 : value >= -32768 && value <= 32767 ? 2 : 4;
        return raw(type, tag, uint32_t(value), size);
    }
    // A logical maximum of 0..65535 over a minimum of 0: two bytes read unsigned
    // are what hosts take (0x8000 and above without a sign byte).
    Writer& logicalMaximum(uint16_t max) { return raw(kGlobal, kLogicalMaximum, max, max <= 0x7F ? 1 : 2); }
    // Usage Page and Usage come first so the Collection item picks up that usage; each open needs
    // a matching close.
    Writer& open(uint32_t usagePage, uint32_t usage, uint32_t type) {
        item(kGlobal, kUsagePage, usagePage);
        item(kLocal, kUsage, usage);
        return item(kMain, kCollection, type);
    }
    Writer& close() { return item(kMain, kEndCollection, 0); }
    // Moves the buffer out, so call it once, after every item is written.
    Bytes take() { return std::move(d_); }

private:
    Writer& raw(uint8_t type, uint8_t tag, uint32_t data, int size) {
        // Callers pass only sizes 0, 1, 2 or 4, and size code 3 means four bytes.
        const uint8_t code = size == 0 ? 0 : size == 1 ? 1 : size == 2 ? 2 : 3;
        d_.push_back(uint8_t(tag << 4 | type << 2 | code));
        // Data bytes go out least significant first.
        for (int i = 0; i < size; ++i) d_.push_back(uint8_t(data >> (8 * i)));
        return *this;
    }
    Bytes d_;
};

// A Report ID item is emitted only when report IDs are enabled and the id is nonzero; otherwise
// the collection's reports carry no id byte.
void reportId(Writer& w, const HidInfo& info, uint8_t id) {
    if (info.inputReportIds && id != 0) w.item(kGlobal, kReportId, id);
}

}  // namespace

// Up to three application collections are appended in a fixed order: vendor feature, touch screen,
// mouse.
std::vector<uint8_t> ReportDescriptor(const HidInfo& info) {
    Writer w;
    if (info.featureReport) {
        w.open(0xFF00, 0x01, kApplication);
        reportId(w, info, info.reportId);
        // The feature report is five 8-bit fields, each ranging 0..255.
        w.item(kGlobal, kLogicalMinimum, 0).logicalMaximum(0xFF).item(kGlobal, kReportSize, 8);
        w.item(kGlobal, kReportCount, 5).item(kLocal, kUsage, 0x01).item(kMain, kFeature, kData);
        // The output item counts one byte fewer than outputReportLength, so a length of 0 or 1
        // declares no output item.
        if (info.outputReportLength > 1)
            w.item(kGlobal, kReportCount, uint32_t(info.outputReportLength - 1))
                .item(kLocal, kUsage, 0x01)
                .item(kMain, kOutput, kData);
        w.close();
    }
    if (info.touchScreen) {
        // Each contact takes 5 bytes (two 4-bit fields, then 16-bit X and Y); e.g.
        // inputReportLength 13 gives length 12, so 2 contacts plus 2 trailing bytes.
        const int length = info.inputReportLength > 1 ? info.inputReportLength - 1 : 5;
        const int contacts = std::max(1, length / 5);
        w.open(0x0D, 0x04, kApplication);
        reportId(w, info, info.touchReportId);
        for (int c = 0; c < contacts; ++c) {
            w.item(kLocal, kUsage, 0x22).item(kMain, kCollection, kLogical);  // finger
            // Push and Pop restore the touch usage page and field sizes, so the vendor and desktop
            // pages set inside one finger do not carry into the next.
            w.item(kGlobal, kPush, 0);
            w.item(kLocal, kUsage, 0x51).item(kGlobal, kLogicalMinimum, 0).logicalMaximum(0x0F);  // contact id
            w.item(kGlobal, kReportSize, 4).item(kGlobal, kReportCount, 1).item(kMain, kInput, kData);
            // The state field reuses the 4-bit size, count 1 and 0..15 range set for the contact
            // id.
            w.item(kGlobal, kUsagePage, 0xFF00).item(kLocal, kUsage, 0x02).item(kMain, kInput, kData);  // state
            w.item(kGlobal, kUsagePage, 0x01).logicalMaximum(info.touchLogicalMax).item(kGlobal, kReportSize, 16);
            w.item(kLocal, kUsage, 0x30).item(kMain, kInput, kData);  // X
            w.item(kLocal, kUsage, 0x31).item(kMain, kInput, kData);  // Y
            w.item(kGlobal, kPop, 0).close();
        }
        if (length % 5)  // what follows the contacts (the 3508 form's force bytes)
            w.item(kGlobal, kReportSize, 8).item(kGlobal, kReportCount, uint32_t(length % 5)).item(kMain, kInput, kConstant);
        w.close();
    }
    // No mouse collection is declared without report IDs, even when a mouse type is set.
    if (info.mouse != HidInfo::Mouse::None && info.inputReportIds) {
        w.open(0x01, 0x02, kApplication);
        reportId(w, info, info.mouseReportId);
        w.item(kLocal, kUsage, 0x01).item(kMain, kCollection, kPhysical);  // pointer
        w.item(kGlobal, kUsagePage, 0x09).item(kLocal, kUsageMinimum, 1).item(kLocal, kUsageMaximum, 3);
        w.item(kGlobal, kLogicalMinimum, 0).logicalMaximum(1).item(kGlobal, kReportSize, 1);
        // Three button bits plus five constant bits fill one byte.
        w.item(kGlobal, kReportCount, 3).item(kMain, kInput, kData);  // buttons
        w.item(kGlobal, kReportCount, 5).item(kMain, kInput, kConstant);
        w.item(kGlobal, kUsagePage, 0x01);
        if (info.mouse == HidInfo::Mouse::Absolute) {
            w.logicalMaximum(info.mouseLogicalMax).item(kGlobal, kReportSize, 16).item(kGlobal, kReportCount, 2);
            w.item(kLocal, kUsage, 0x30).item(kLocal, kUsage, 0x31).item(kMain, kInput, kData);
        } else {
            // With no report size set yet in between, X and Y are each one signed byte in
            // -127..127.
            w.signedItem(kGlobal, kLogicalMinimum, -127).signedItem(kGlobal, kLogicalMaximum, 127);
            w.item(kGlobal, kReportSize, 8).item(kGlobal, kReportCount, 2);
            w.item(kLocal, kUsage, 0x30).item(kLocal, kUsage, 0x31).item(kMain, kInput, kRelative);
        }
        // The first close ends the pointer collection, the second the application collection.
        w.close().close();
    }
    return w.take();
}

// The bytes follow the mouse collection's layout: optional report id, a 3-bit button byte, then X
// and Y.
std::vector<uint8_t> MouseReport(const HidInfo& info, uint8_t buttons, int x, int y) {
    std::vector<uint8_t> r;
    if (info.inputReportIds) r.push_back(info.mouseReportId);
    r.push_back(buttons & 0x07);
    if (info.mouse == HidInfo::Mouse::Relative) {
        // Clamped first, so x = -300 goes out as -127, byte 0x81.
        r.push_back(uint8_t(int8_t(std::clamp(x, -127, 127))));
        r.push_back(uint8_t(int8_t(std::clamp(y, -127, 127))));
    } else {
        // Each axis is written low byte first, e.g. x = 1000 gives 0xE8, 0x03.
        r.insert(r.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)});
    }
    return r;
}

}  // namespace qvsim
