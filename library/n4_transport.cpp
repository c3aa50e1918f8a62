// The N4 family's transport: finding and opening a controller over USB HID or a
// serial port, the framed byte transfers in both directions, and closing it.
#include "n4_internal.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace qvlib::n4 {
namespace {

// Settings for the transport, shared by every open and guarded by SettingsMutex. A non-empty
// uartPath makes Open choose the serial port. A baudRate of 0 keeps the port's own rate. The
// ioPort and irq values are only stored and returned in this file.
struct Settings {
    std::string uartPath;
    uint32_t baudRate = kDefaultBaudRate;
    uint32_t ioPort = 0;
    uint32_t irq = 0;
};

std::mutex& SettingsMutex() {
    // Allocated once and never freed, so calls made while other statics are being destroyed still
    // find a live object.
    static auto* m = new std::mutex;
    return *m;
}

Settings& TheSettings() {
    static auto* s = new Settings;
    return *s;
}

// What the transport keeps per open handle: the HID product (for the report-id
// rule of hid_get_report_id), the bytes of a serial frame that arrived only
// in part (the next read completes the frame), and the conversation lock of the
// controller, held from the open to the close on the thread that opened it, so
// the table's exports and other N4 calls on the same controller wait meanwhile.
struct HandleState {
    // Read by hid_get_report_id. Serial handles are remembered with 0.
    uint16_t productId = 0;
    // Filled by UartRead when a frame comes in short, and emptied by UartWrite (through
    // DropPartial) before each new command.
    std::vector<uint8_t> partial;
    HidLineage lineage;  // HID: what the search knew when it opened the handle
    // Null for handles that device_get_hid_path registers only while it probes them.
    std::unique_ptr<DeviceLock> conversation;
};

using Conversation = std::unique_ptr<DeviceLock>;

// The conversation with the controller at path, taken before its open.
Conversation TalkTo(const std::string& path) { return std::make_unique<DeviceLock>(DeviceLock::Path{path.c_str()}); }

std::mutex& HandlesMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Keyed by the platform handle value and guarded by HandlesMutex. An entry lives from
// RememberHandle until ForgetHandle.
std::map<HANDLE, HandleState>& Handles() {
    static auto* h = new std::map<HANDLE, HandleState>;
    return *h;
}

// Forgets a handle and hands its conversation lock back to the caller, which
// ends it (on the thread that opened the handle) after the handle is closed.
Conversation ForgetHandle(HANDLE h) {
    std::lock_guard lock(HandlesMutex());
    auto it = Handles().find(h);
    // A handle that was never remembered, or was already forgotten, yields no lock.
    if (it == Handles().end()) return nullptr;
    // Moved out before the erase, so the lock outlives the table entry. The caller's copy is
    // destroyed after the platform close.
    Conversation held = std::move(it->second.conversation);
    Handles().erase(it);
    return held;
}

void DropPartial(HANDLE h) {
    std::lock_guard lock(HandlesMutex());
    auto it = Handles().find(h);
    if (it != Handles().end()) it->second.partial.clear();
}

uintptr_t HandleValue(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

// The number the open and close lines carry for a platform failure: the
// system's error number of its kind.
int ErrorNumber() {
    // Other, and any kind not listed, falls through to EIO.
    switch (qvp::lastError().kind) {
        case qvp::ErrorKind::None: return 0;
        case qvp::ErrorKind::Timeout: return ETIMEDOUT;
        case qvp::ErrorKind::InvalidParameter: return EINVAL;
        case qvp::ErrorKind::NotFound: return ENOENT;
        case qvp::ErrorKind::Other: break;
    }
    return EIO;
}

// The low byte of the sum, inverted. For example, F0 00 00 00 01 sums to 0xF1, giving 0xF1 ^ 0xFF
// = 0x0E. A receiver can therefore expect its own sum plus the check byte to end in 0xFF.
uint8_t CheckByte(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return uint8_t((sum & 0xFF) ^ 0xFF);
}

std::string ByteList(const uint8_t* data, size_t n) {
    std::string out;
    char one[8];
    for (size_t i = 0; i < n; ++i) {
        // Each byte prints as "[0xNN]", which is six characters plus the terminator, so it fits
        // the 8-byte buffer.
        std::snprintf(one, sizeof one, "[0x%02X]", data[i]);
        out += one;
    }
    return out;
}

// The first six bytes of a report for the trace lines (zeros past its end).
void TraceBytes(const uint8_t* report, size_t len, uint8_t out[6]) {
    // For a report of length 3, out holds its three bytes followed by 0, 0, 0.
    for (size_t i = 0; i < 6; ++i) out[i] = i < len ? report[i] : 0;
}

// Sends the buffer as a feature report one byte longer than the buffer. Returns 1 when sent, 0
// when every attempt failed, and -1 when the report could not be allocated.
int HidWrite(int kind, HANDLE h, const uint8_t* buffer, int length) {
    std::vector<uint8_t> report;
    try {
        report.resize(size_t(length) + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The report id comes from bits 5..7 of kind, while bits 0..4 chose this transport in
    // tch_data_write. For example, kind 0x41 gives report id 2.
    report[0] = uint8_t((kind >> 5) & 7);
    if (length > 0) std::memcpy(report.data() + 1, buffer, size_t(length));
    uint8_t b[6];
    TraceBytes(report.data(), report.size(), b);
    // At most nine 200 ms pauses (about 1.8 s) are spent in total, and only while the device stays
    // not found.
    constexpr int kAttempts = 10;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const bool ok = qvp::backend().hidSetFeature(h, report.data(), report.size());
        debug_log_msg(kDbgReports,
                      "{%d} HidD_SetFeature (size:%d) [0x%02X][0x%02X][0x%02X][0x%02X][0x%02X][0x%02X] (%d:%d/%d)\r\n",
                      kind, int(report.size()), b[0], b[1], b[2], b[3], b[4], b[5], ok ? 1 : 0, attempt, kAttempts);
        if (ok) return 1;
        // Only a device that is not there (yet: it is coming back after a
        // re-enumeration) is asked again.
        if (qvp::lastError().kind != qvp::ErrorKind::NotFound || attempt == kAttempts) break;
        qvp::sleepMs(200);
    }
    return 0;
}

// A single try with no retry. On failure the caller's buffer is left untouched and 0 is returned;
// -1 means the report could not be allocated.
int HidRead(int kind, HANDLE h, uint8_t* buffer, int length) {
    std::vector<uint8_t> report;
    try {
        report.resize(size_t(length) + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The get names the report it wants in its first byte, so the id is set exactly as for the
    // write.
    report[0] = uint8_t((kind >> 5) & 7);
    const bool ok = qvp::backend().hidGetFeature(h, report.data(), report.size());
    uint8_t b[6];
    TraceBytes(report.data(), report.size(), b);
    debug_log_msg(kDbgReports, "{%d} HidD_GetFeature (size:%d) [0x%02X][0x%02X][0x%02X][0x%02X][0x%02X][0x%02X] (%d:%d)\r\n",
                  kind, int(report.size()), b[0], b[1], b[2], b[3], b[4], b[5], ok ? 1 : 0, ok ? 0 : ErrorNumber());
    if (!ok) return 0;
    if (length > 0) std::memcpy(buffer, report.data() + 1, size_t(length));
    return 1;
}

// The frame is the command bytes followed by CheckByte. A short write counts as a failure (0), and
// -1 means the frame could not be allocated.
int UartWrite(HANDLE h, const uint8_t* buffer, int length) {
    std::vector<uint8_t> frame;
    try {
        frame.assign(buffer, buffer + length);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    frame.push_back(CheckByte(buffer, size_t(length)));
    debug_log_msg(kDbgBytes, "{DBG} Send CMD : %s\n", ByteList(frame.data(), frame.size()).c_str());
    // A new command: what is left of an earlier reply is no part of its answer.
    DropPartial(h);
    size_t written = 0;
    if (!qvp::backend().serialWrite(h, frame.data(), frame.size(), &written) || written != frame.size()) {
        debug_log_msg(kDbgError, "* Failed to write (%lu) data with UART interface (%lu) !\n",
                      static_cast<unsigned long>(written), static_cast<unsigned long>(frame.size()));
        return 0;
    }
    // Only commands of at least five bytes that start with 0xF0 get this treatment. When the fifth
    // byte is 0, the code waits 300 ms before purging.
    if (length >= 5 && buffer[0] == 0xF0) {
        if (buffer[4] == 0) qvp::sleepMs(300);
        // Only what came in: the command itself may still be on its way out.
        qvp::backend().serialPurgeInput(h);
    }
    return 1;
}

// Reads one frame of length bytes and its check byte. Bytes of a frame that
// arrived only in part are kept and the next read completes the frame; a frame
// whose check byte does not match its bytes is a failed read.
int UartRead(HANDLE h, uint8_t* buffer, int length) {
    // One extra byte for the check byte: a read of length 5 waits for 6 bytes.
    const size_t want = size_t(length) + 1;
    std::vector<uint8_t> frame;
    {
        std::lock_guard lock(HandlesMutex());
        // The leftover is taken out under the lock. It is cleared explicitly because a moved-from
        // vector is left in an unspecified state.
        frame = std::move(Handles()[h].partial);
        Handles()[h].partial.clear();
    }
    // A leftover longer than this frame belongs to a read of another length and is discarded. For
    // example, 7 kept bytes with want 6 start the frame afresh.
    if (frame.size() > want) frame.clear();
    const size_t had = frame.size();
    frame.resize(want);
    size_t got = 0;
    // Only the missing bytes are asked for. With 2 bytes kept and want 6, the read asks for 4
    // bytes at offset 2.
    const bool ok = qvp::backend().serialRead(h, frame.data() + had, want - had, &got);
    // A failed read adds nothing, but the bytes kept earlier still count.
    const size_t have = had + (ok ? got : 0);
    // Example: 2 kept plus 3 read gives 5 < 6. Those 5 bytes are stored for the next call and this
    // call returns 0.
    if (have < want) {
        frame.resize(have);
        {
            std::lock_guard lock(HandlesMutex());
            Handles()[h].partial = frame;
        }
        debug_log_msg(kDbgError, "* Failed to get data (%lu) from UART interface (%lu)!\n",
                      static_cast<unsigned long>(have), static_cast<unsigned long>(want));
        return 0;
    }
    debug_log_msg(kDbgBytes, "{DBG} Get  ACK : %s\n", ByteList(frame.data(), want).c_str());
    // The last byte must equal the check of the length bytes before it. On a mismatch the frame is
    // dropped entirely, since nothing is stored back.
    if (frame[size_t(length)] != CheckByte(frame.data(), size_t(length))) {
        debug_log_msg(kDbgError, "* Check byte of the data from UART interface does not match !\n");
        return 0;
    }
    if (length > 0) std::memcpy(buffer, frame.data(), size_t(length));
    return 1;
}

// 1 when the node's descriptor uses report ids or the product is kReportIdProduct, otherwise 0.
// The result becomes bWin8Ptl, which is the report id BlockWrite prefixes.
int ReportIdOf(const qvp::HidInterface& itf, const qvp::InputNode& facts) {
    return facts.usesReportIds || itf.productId == kReportIdProduct ? 1 : 0;
}

// Replaces any earlier entry for the same handle value, including a stale partial frame, because
// the platform may reuse values.
void RememberHandle(HANDLE h, uint16_t productId, HidLineage lineage = {}, Conversation conversation = nullptr) {
    std::lock_guard lock(HandlesMutex());
    Handles()[h] = HandleState{productId, {}, std::move(lineage), std::move(conversation)};
}

// ASCII comparison that ignores case. Strings are equal only if both end together, so "usb"
// matches "USB" but "USB1" does not.
bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

}  // namespace

// ---- settings ----------------------------------------------------------------------

std::string UartPath() {
    std::lock_guard lock(SettingsMutex());
    return TheSettings().uartPath;
}

bool SetUartPath(const std::string& path) {
    // A path that is too long is refused and the previous path stays in place.
    if (path.size() > kMaxUartPath) return false;
    std::lock_guard lock(SettingsMutex());
    TheSettings().uartPath = path;
    return true;
}

uint32_t BaudRate() {
    std::lock_guard lock(SettingsMutex());
    return TheSettings().baudRate;
}

void SetBaudRate(uint32_t rate) {
    std::lock_guard lock(SettingsMutex());
    TheSettings().baudRate = rate;
}

uint32_t IoPort() {
    std::lock_guard lock(SettingsMutex());
    return TheSettings().ioPort;
}

void SetIoPort(uint32_t port) {
    std::lock_guard lock(SettingsMutex());
    TheSettings().ioPort = port;
}

uint32_t Irq() {
    std::lock_guard lock(SettingsMutex());
    return TheSettings().irq;
}

void SetIrq(uint32_t irq) {
    std::lock_guard lock(SettingsMutex());
    TheSettings().irq = irq;
}

void ResetSettings() {
    std::lock_guard lock(SettingsMutex());
    // Clears the UART path, so the next Open goes back to HID.
    TheSettings() = Settings{};
}

// ---- open and close -------------------------------------------------------------------

DevInfo NewContext() {
    // Marks the context as not open and of no kind until an Open fills it in.
    DevInfo ctx = EmptyDevInfo();
    ctx.hDevice = invalidHandle();
    ctx.dwDeviceType = kKindNone;
    return ctx;
}

// HID results: 1 opened, 0 listing failed, -1 nothing opened. Serial results: 1 or -1.
int Open(DevInfo& ctx) { return UartPath().empty() ? OpenHid(ctx) : OpenUart(ctx); }

// Returns false only when the interface listing itself fails. Interfaces from other vendors, or
// without a feature report, are skipped, and the rest keep the backend's order.
bool HidCandidates(std::vector<HidCandidate>* out) {
    out->clear();
    auto& be = qvp::backend();
    std::vector<qvp::HidInterface> list;
    if (!be.listHidInterfaces(&list)) return false;
    for (const auto& itf : list) {
        debug_log_msg(kDbgBytes, "[DEVICE] Check \"%s\"\r\n", itf.path.c_str());
        if (itf.vendorId != kVendorId) continue;
        // The command channel is the node whose descriptor has a feature report.
        qvp::InputNode facts;
        if (!be.hidNodeFacts(itf.path, &facts) || !facts.hasFeatureReport) continue;
        out->push_back(HidCandidate{itf, facts});
    }
    return true;
}

// The parent's instance id when one is known, otherwise the node path. This is the identity stored
// in the lineage and in szParentId.
std::string HidIdentity(const qvp::HidInterface& itf) {
    return itf.hasParent && !itf.parentInstanceId.empty() ? itf.parentInstanceId : itf.path;
}

bool OpenHidCandidate(DevInfo& ctx, const HidCandidate& c, HidLineage lineage) {
    const qvp::HidInterface& itf = c.itf;
    // If the open below fails, this lock is released when the function returns.
    Conversation conversation = TalkTo(itf.path);
    const HANDLE h = qvp::backend().open(itf.path, qvp::DeviceKind::Hid);
    if (h == invalidHandle()) {
        debug_log_msg(kDbgInfo, "[DEVICE] Cannot access \"%s\" ! (%d)\r\n", itf.path.c_str(), ErrorNumber());
        return false;
    }
    ctx.hDevice = h;
    ctx.dwDeviceType = kKindHid;
    ctx.bWin8Ptl = uint16_t(ReportIdOf(itf, c.facts));
    ctx.dwProductId = itf.productId;
    CopyNarrow(ctx.szPath, kPathChars, itf.path.c_str());
    CopyNarrow(ctx.szParentId, kPathChars, HidIdentity(itf).c_str());
    // The lock now belongs to the table entry and comes back through ForgetHandle at Close.
    RememberHandle(h, itf.productId, std::move(lineage), std::move(conversation));
    debug_log_msg(kDbgInfo, "[DEVICE] Open \"%s\" @ %" PRIXPTR "\r\n", itf.path.c_str(), HandleValue(h));
    return true;
}

// own holds this candidate's identity. others holds every listed identity that differs from it,
// duplicates included. For example, identities A, A, B, B opened at the first A give own {A} and
// others {B, B}.
bool OpenHidCandidate(DevInfo& ctx, const HidCandidate& c, const std::vector<HidCandidate>& listed) {
    HidLineage lineage;
    lineage.own.push_back(HidIdentity(c.itf));
    for (const auto& other : listed) {
        std::string id = HidIdentity(other.itf);
        if (id != lineage.own.front()) lineage.others.push_back(std::move(id));
    }
    return OpenHidCandidate(ctx, c, std::move(lineage));
}

// Returns an empty lineage for serial handles and for handles not in the table.
HidLineage LineageOf(HANDLE h) {
    std::lock_guard lock(HandlesMutex());
    auto it = Handles().find(h);
    return it != Handles().end() ? it->second.lineage : HidLineage{};
}

// Candidates are tried in listing order and the first that opens wins. An empty list returns -1,
// the same as a list where every open failed.
int OpenHid(DevInfo& ctx) {
    std::vector<HidCandidate> list;
    if (!HidCandidates(&list)) return 0;
    for (const auto& c : list)
        if (OpenHidCandidate(ctx, c, list)) return 1;
    return -1;
}

int OpenUart(DevInfo& ctx) {
    const std::string path = UartPath();
    // Checked again here because Open is not the only caller.
    if (path.empty() || path.size() > kMaxUartPath) return -1;
    CopyNarrow(ctx.szPath, kPathChars, path.c_str());
    auto& be = qvp::backend();
    Conversation conversation = TalkTo(path);
    const HANDLE h = be.open(path, qvp::DeviceKind::Serial);
    // szPath already holds the path even though the open failed, and the conversation lock is
    // released on return.
    if (h == invalidHandle()) {
        debug_log_msg(kDbgInfo, "\r> Device {OPEN} @ %s [FAILED] (%d)\n", path.c_str(), ErrorNumber());
        return -1;
    }
    ctx.hDevice = h;
    ctx.dwDeviceType = kKindUart;
    ctx.bWin8Ptl = 0;
    RememberHandle(h, 0, {}, std::move(conversation));
    debug_log_msg(kDbgInfo, "\r> Device {OPEN} @ %s [OK] (%d)\n", path.c_str(), 0);

    qvp::SerialConfig cfg;
    // Starts from the port's current settings, so only the fields set below change.
    be.serialGetConfig(h, &cfg);
    const uint32_t rate = BaudRate();
    // A stored rate of 0 keeps the port's rate. dwBaudRate records whichever rate is configured.
    if (rate) cfg.baud = rate;
    ctx.dwBaudRate = cfg.baud;
    cfg.dataBits = 8;
    cfg.parity = qvp::Parity::None;
    cfg.stopBits = qvp::StopBits::One;
    cfg.ctsFlow = cfg.dsrFlow = cfg.dtr = cfg.rts = false;
    cfg.abortOnError = true;
    // A set-up failure is only logged; the open still goes on and returns 1.
    if (!be.serialSetConfig(h, cfg)) LogPlatformFailure("serial port set-up");
    qvp::SerialTimeouts t;
    t.readInterval = 0;  // no limit between bytes
    t.readMultiplier = 0;
    // A read gives up after the fixed constant of 10 whatever its length, since the multiplier is
    // 0. A write gets 10 per byte plus 1000.
    t.readConstant = 10;
    t.writeMultiplier = 10;
    t.writeConstant = 1000;
    be.serialSetTimeouts(h, t);
    be.serialSetEventMask(h, qvp::kSerialEventRxChar);
    // Data reports off: from here on the line carries only command replies.
    uint8_t reply[5];
    // The reply and the result of the exchange are ignored: the open counts as successful either
    // way.
    Exchange(ctx, 0xF0, 0x00, 0x00, 0x00, 0x01, reply);
    return 1;
}

// A context that is not open is left as it is. A serial controller is sent F1 00 00 00 01 before
// its handle closes, and that reply is ignored too.
void Close(DevInfo& ctx) {
    if (!IsOpen(ctx)) return;
    const HANDLE h = ctx.hDevice;
    // The handle is forgotten before it is closed (the platform may give its value
    // to the next open at once); the conversation ends after the close.
    Conversation conversation;
    if (IsUart(ctx)) {
        uint8_t reply[5];
        Exchange(ctx, 0xF1, 0x00, 0x00, 0x00, 0x01, reply);
        conversation = ForgetHandle(h);
        const bool closed = qvp::backend().close(h);
        debug_log_msg(kDbgInfo, "\r> Device {CLOSE} (%d)\n", closed ? 0 : ErrorNumber());
    } else {
        debug_log_msg(kDbgInfo, "[DEVICE] Close @ %" PRIXPTR "\r\n", HandleValue(h));
        conversation = ForgetHandle(h);
        qvp::backend().close(h);
    }
    // The conversation lock is released when this function returns, after both the close and this
    // reset.
    ctx.hDevice = invalidHandle();
}

// A handle whose serial configuration can be read counts as serial. Any other handle is HID only
// if the table records it as the kReportIdProduct product, so other HID handles come back as
// kKindNone.
uint32_t KindOfHandle(HANDLE h) {
    qvp::SerialConfig cfg;
    if (qvp::backend().serialGetConfig(h, &cfg)) return kKindUart;
    return hid_get_report_id(h) ? kKindHid : kKindNone;
}

// Serial: the raw bytes are written without a check byte, and a short write returns 0. HID: an
// output report is sent whose first byte is bWin8Ptl, the report id.
int BlockWrite(DevInfo& ctx, const uint8_t* block, size_t length) {
    if (!IsOpen(ctx) || (!block && length)) return 0;
    auto& be = qvp::backend();
    if (IsUart(ctx)) {
        size_t written = 0;
        return be.serialWrite(ctx.hDevice, block, length, &written) && written == length ? 1 : 0;
    }
    std::vector<uint8_t> report(length + 1);
    report[0] = uint8_t(ctx.bWin8Ptl);
    if (length) std::memcpy(report.data() + 1, block, length);
    return be.hidSetOutput(ctx.hDevice, report.data(), report.size()) ? 1 : 0;
}

// Returns -1 for a closed or non-serial context, a null buffer with a nonzero length, or a failed
// read. Otherwise it returns the bytes read, which may be 0 when nothing arrived before the
// timeout.
int UartReadBytes(DevInfo& ctx, uint8_t* buffer, size_t length) {
    if (!IsOpen(ctx) || !IsUart(ctx) || (!buffer && length)) return -1;
    size_t got = 0;
    if (!qvp::backend().serialRead(ctx.hDevice, buffer, length, &got)) return -1;
    return int(std::min(got, length));
}

// ---- the HID node of a USB device ------------------------------------------------------

std::string device_get_hid_path(const std::string& usbPath) {
    // Finds the HID child of a USB device that answers EE. The children are walked up to 5 times,
    // 300 ms apart, and each child is opened up to 10 times, 300 ms apart. Returns an empty string
    // when none answers.
    auto& be = qvp::backend();
    std::vector<std::string> children;
    // A failure of the first listing ends the search at once, without the later walks.
    if (!be.usbHidChildren(usbPath, &children)) {
        debug_log_msg(kDbgError, "Check HID device [FAILED] (A)\n");
        debug_log_msg(kDbgError, "WARNING: HID Device Not found for %s !\n", usbPath.c_str());
        return {};
    }
    constexpr int kWalks = 5;
    constexpr int kOpenTries = 10;
    for (int walk = 0; walk < kWalks; ++walk) {
        if (walk > 0) {
            qvp::sleepMs(300);
            // A failed re-listing counts as no children, so this walk only logs before the next
            // pause.
            if (!be.usbHidChildren(usbPath, &children)) children.clear();
        }
        if (children.empty()) debug_log_msg(kDbgError, "Check HID device for %s [FAILED] (C)\n", usbPath.c_str());
        for (const std::string& child : children) {
            // The child's lock is held only while this child is probed and is released at the end
            // of the iteration.
            const DeviceLock probing(DeviceLock::Path{child.c_str()});
            HANDLE h = invalidHandle();
            for (int attempt = 0; attempt < kOpenTries; ++attempt) {
                if (attempt > 0) {
                    debug_log_msg(kDbgInfo, "Check HID device for %s [RETRY#%d]\n", usbPath.c_str(), attempt);
                    qvp::sleepMs(300);
                }
                h = be.open(child, qvp::DeviceKind::Hid);
                if (h != invalidHandle()) break;
            }
            if (h == invalidHandle()) {
                debug_log_msg(kDbgError, "Check HID device for %s [FAILED] (D)\n", usbPath.c_str());
                continue;
            }
            debug_log_msg(kDbgInfo, "Check HID device : %s (%" PRIXPTR ")\n", child.c_str(), HandleValue(h));
            qvp::InputNode facts;
            qvp::HidInterface itf;
            // Without node facts the product id stays 0, so the report id rests on usesReportIds
            // alone.
            if (be.hidNodeFacts(child, &facts)) itf.productId = facts.productId;
            DevInfo ctx = NewContext();
            ctx.hDevice = h;
            ctx.dwDeviceType = kKindHid;
            ctx.bWin8Ptl = uint16_t(ReportIdOf(itf, facts));
            // Registered before the exchange, so lookups by handle (such as hid_get_report_id) see
            // this handle's product.
            RememberHandle(h, itf.productId);
            uint8_t reply[5];
            const bool answered = Exchange(ctx, 0xEE, 0x00, 0x00, 0x00, 0x00, reply) == kExchangeOk;
            // No conversation was remembered here, so the returned lock is null and is simply
            // discarded.
            ForgetHandle(h);
            be.close(h);
            if (answered) return child;
            debug_log_msg(kDbgError, "Check HID device for %s [FAILED] (E)\n", usbPath.c_str());
        }
    }
    debug_log_msg(kDbgError, "WARNING: HID Device Not found for %s !\n", usbPath.c_str());
    return {};
}

}  // namespace qvlib::n4

using namespace qvlib;
using namespace qvlib::n4;

extern "C" {

// Returns 0 for a negative length or a null buffer with data. The low five bits of kind pick the
// transport, and any other value returns 0.
QV_API int tch_data_write(int kind, HANDLE device, const uint8_t* buffer, int length) {
    if (length < 0 || (!buffer && length > 0)) return 0;
    switch (uint32_t(kind) & 0x1F) {
        case kKindHid: return HidWrite(kind, device, buffer, length);
        case kKindUart: return UartWrite(device, buffer, length);
        default: return 0;
    }
}

// Same checks and transport choice as tch_data_write.
QV_API int tch_data_read(int kind, HANDLE device, uint8_t* buffer, int length) {
    if (length < 0 || (!buffer && length > 0)) return 0;
    switch (uint32_t(kind) & 0x1F) {
        case kKindHid: return HidRead(kind, device, buffer, length);
        case kKindUart: return UartRead(device, buffer, length);
        default: return 0;
    }
}

// 1 only for a remembered handle of product kReportIdProduct. A node that uses report ids under
// another product still gives 0 here.
QV_API int hid_get_report_id(HANDLE device) {
    std::lock_guard lock(HandlesMutex());
    auto it = Handles().find(device);
    return it != Handles().end() && it->second.productId == kReportIdProduct ? 1 : 0;
}

// Accepts only the enumerator "USB", in any case. It returns a malloc'd copy of one listed device
// path, or null when there is none or the allocation fails. The caller releases the copy with
// free.
QV_API char* tch_get_usb_path_by_id(const char* enumerator) {
    if (!enumerator || !EqualsNoCase(enumerator, "USB")) return nullptr;
    std::vector<std::string> devices;
    if (!qvp::backend().listUsbDevices(kVendorId, &devices)) return nullptr;
    const std::string* last = nullptr;
    for (const auto& d : devices) {
        debug_log_msg(kDbgBytes, "Check USB device : %s\n", d.c_str());
        // Each device is logged, and the one listed last is the one returned.
        last = &d;
    }
    if (!last) return nullptr;
    char* out = static_cast<char*>(std::malloc(last->size() + 1));
    if (out) std::memcpy(out, last->c_str(), last->size() + 1);
    return out;
}

}  // extern "C"
