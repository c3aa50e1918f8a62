// The N4 family's exports: each one that talks to a controller opens it (the
// serial port set, else the USB HID search), runs its commands and closes it
// again; the virtual-key exports may instead go through the caller's own
// send callbacks. The commands themselves are the protocol's operations.
#include "n4_internal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qvlib::n4 {
namespace {

// Set by QuorvaneN4_SetupSendCmdCallBack and loaded by KeyChannel whenever a virtual-key export
// gets a HANDLE above 0. Being atomic, a callback stored on one thread is seen whole by an export
// running on another.
std::atomic<QVN4SendCmdCallBack> g_sendCmd{nullptr};
std::atomic<QVN4SendCmdOnlyCallBack> g_sendCmdOnly{nullptr};
// Stored by QuorvaneN4_UseI2CAddress exactly as given, with no range check.
std::atomic<uint8_t> g_i2cAddress{0};

// Runs work on a freshly opened controller and closes it again; the open holds
// the controller's conversation lock until the close, so the whole sequence is
// one conversation. openFailed is what the export returns when nothing opens.
template <class Work> int WithController(int openFailed, Work work) {
    // Close runs even when Open fails, so a failed attempt ends the same way as a finished one
    // before openFailed is returned.
    DevInfo ctx = NewContext();
    if (Open(ctx) != 1) {
        Close(ctx);
        return openFailed;
    }
    // The work's result is kept and returned only after Close, so the conversation has ended by
    // the time the export returns.
    const int result = work(ctx);
    Close(ctx);
    return result;
}

// True only when Exchange reports kExchangeOk. Callers that need no answer pass no reply, and the
// answer lands in a local buffer.
bool Answered(DevInfo& ctx, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3, uint8_t c4, uint8_t* reply = nullptr) {
    uint8_t local[5] = {};
    return Exchange(ctx, c0, c1, c2, c3, c4, reply ? reply : local) == kExchangeOk;
}

// Logged at error level, so the name is written whenever logging is on at any level.
void LogName(const char* name) { debug_log_msg(kDbgError, "%s\r\n", name); }

// ---- settings ---------------------------------------------------------------------

bool IsAcceptedRate(uint32_t rate) {
    // Any other rate is turned down: for example, 14400 makes QuorvaneN4_SetBaudRate return 0 and
    // leaves the stored rate as it was.
    static constexpr uint32_t kRates[] = {9600, 19200, 38400, 57600, 115200};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// An empty path clears the stored serial path. Any other path must fit kMaxUartPath and must open
// as a serial port before it is stored. On failure the reason is logged, 0 is returned and the
// earlier path stays.
int KeepSerialPath(const std::string& path) {
    if (path.empty()) return SetUartPath("") ? 1 : 0;
    if (path.size() > kMaxUartPath) return 0;
    if (!qvp::backend().testOpenSerial(path)) {
        debug_log_msg(kDbgError, "Cannot open \"%s\": %s\r\n", path.c_str(), qvp::lastError().text.c_str());
        return 0;
    }
    return SetUartPath(path) ? 1 : 0;
}

// ---- parameter banks --------------------------------------------------------------

int SetParamIn(uint8_t bank, uint8_t limit, uint8_t index, uint8_t value) {
    // The index is checked before anything is opened: with limit 80, index 79 is written and index
    // 80 returns 0.
    if (index >= limit) return 0;
    return WithController(0, [&](DevInfo& ctx) {
        // The update lock is released even when the write failed, so the controller is not left
        // locked. The result is 1 only when both the write and the unlock succeeded.
        if (UpdateLock(ctx, 1) < 0) return 0;
        const bool written = WriteParameter(ctx, bank, index, value) >= 0;
        const bool unlocked = UpdateLock(ctx, 0) >= 0;
        return written && unlocked ? 1 : 0;
    });
}

// The name is logged before the null check, so even a rejected call leaves its line in the log.
int GetParamIn(const char* name, uint8_t bank, uint8_t index, uint8_t* value) {
    LogName(name);
    if (!value) return 0;
    return WithController(0, [&](DevInfo& ctx) { return ReadParameter(ctx, bank, index, value) >= 0 ? 1 : 0; });
}

// ---- parameter CRC -------------------------------------------------------------------

// The CRC over the touch and boot lists as the controller holds them. The
// lists go into zero-filled buffers of at least 128 and 64 bytes, so clearing
// the positions that hold no parameter never reaches past a shorter list.
int ComputedParamCrc(DevInfo& ctx) {
    // The list lengths as ListLengths reads them, with the item-protocol check
    // (which also picks the banks) asked once.
    const int items = ItemProtocol(ctx);
    // These defaults of 128 and 64 stay when ItemProtocol is negative, or when it is positive but
    // E0 00 FB gets no answer. A result of 0 gives the shorter lists of 64 and 16.
    uint32_t touchLength = 128, bootLength = 64;
    uint8_t reply[5] = {};
    if (items == 0) {
        touchLength = 64;
        bootLength = 16;
    } else if (items > 0 && Answered(ctx, 0xE0, 0x00, 0xFB, 0x00, 0x00, reply)) {
        touchLength = reply[4];
        bootLength = reply[3];
    }
    // Each buffer is at least 128 or 64 bytes, so the clearing below at touch 127 and boot 63
    // stays inside the buffer even for a list of 16 bytes.
    std::vector<uint8_t> touch(std::max<size_t>(touchLength, 128), 0);
    std::vector<uint8_t> boot(std::max<size_t>(bootLength, 64), 0);
    for (uint32_t i = 0; i < touchLength; ++i) {
        // With the item protocol (1), touch and boot lists come from banks 0x80 and 0x90, each
        // indexed from 0. Otherwise both come from bank 0, with the boot list from index 0x40 on.
        // Any failed read ends with -1.
        const int r = items == 1 ? ReadParameter(ctx, 0x80, uint8_t(i), &touch[i])
                                 : ReadParameter(ctx, 0x00, uint8_t(i), &touch[i]);
        if (r < 0) return -1;
    }
    for (uint32_t i = 0; i < bootLength; ++i) {
        const int r = items == 1 ? ReadParameter(ctx, 0x90, uint8_t(i), &boot[i])
                                 : ReadParameter(ctx, 0x00, uint8_t(0x40 + i), &boot[i]);
        if (r < 0) return -1;
    }
    // Touch bytes 61 and 63 are always cleared; byte 127 only when the touch list is longer than
    // 64. Boot byte 15 is always cleared; bytes 61 and 63 only when the boot list is longer than
    // 16. A boot byte 0 of 64 or more keeps only its top two bits, so 0x5A becomes 0x40.
    touch[61] = touch[63] = 0;
    if (touchLength > 64) touch[127] = 0;
    boot[15] = 0;
    if (bootLength > 16) boot[61] = boot[63] = 0;
    if (boot[0] > 63) boot[0] &= 0xC0;
    // The CRC starts at 0xFFFF and runs over the touch list, then continues over the boot list. It
    // covers the list lengths only, not the zero padding. A 16-bit result fits in the int, so -1
    // still marks failure.
    const uint16_t crc = ChecksumBytes(0xFFFF, touch.data(), touchLength);
    return ChecksumBytes(crc, boot.data(), bootLength);
}

// ---- system reference --------------------------------------------------------------

// E0 00 FC: whether the controller builds a system reference (bit 0 of byte 1).
bool SupportsSystemReference(DevInfo& ctx) {
    // False both when E0 00 FC gets no answer and when bit 0 of its byte 1 is clear.
    uint8_t reply[5] = {};
    return Answered(ctx, 0xE0, 0x00, 0xFC, 0x00, 0x00, reply) && (reply[1] & 0x01);
}

// ---- virtual keys ---------------------------------------------------------------------

// Where a virtual-key export sends its commands: the caller's callbacks for a
// HANDLE above 0, else a controller opened for the call.
class KeyChannel {
public:
    explicit KeyChannel(HANDLE h) : handle_(h) {}
    // The handle is compared as a signed integer, so null and negative handle values choose a
    // controller opened for the call.
    bool viaCallbacks() const { return reinterpret_cast<intptr_t>(handle_) > 0; }
    // On the own-controller path this must be called before any command, since ctx_ starts out
    // null.
    void attach(DevInfo& ctx) { ctx_ = &ctx; }

    // A command and its answer: answered with the command's code, no refusal.
    bool exchange(const std::array<uint8_t, 5>& cmd, uint8_t reply[5]) {
        // The reply is cleared first, so a failed exchange leaves zeros rather than an older
        // answer.
        std::memset(reply, 0, 5);
        if (viaCallbacks()) {
            // The callback is loaded once, so a change made meanwhile by
            // QuorvaneN4_SetupSendCmdCallBack cannot swap it between the null check and the call.
            const auto send = g_sendCmd.load();
            if (!send || !send(handle_, cmd.data(), reply)) return false;
        } else if (Exchange(*ctx_, cmd.data(), reply) != kExchangeOk) {
            return false;
        }
        // An answer counts only when byte 0 echoes the command code and neither the group echo nor
        // the item echo is 0xFF.
        return reply[0] == cmd[0] && !ItemRefused(reply);
    }
    // A command whose answer is not needed. A serial controller answers every
    // frame all the same: its answer is read and dropped, or the next command
    // would take it for its own.
    bool sendOnly(const std::array<uint8_t, 5>& cmd) {
        if (viaCallbacks()) {
            const auto send = g_sendCmdOnly.load();
            return send && send(handle_, cmd.data());
        }
        if (Send(*ctx_, cmd.data()) != 0) return false;
        // Only a serial controller gets its answer drained here. Other transports return straight
        // after the send.
        if (IsUart(*ctx_)) {
            uint8_t dropped[5];
            Receive(*ctx_, dropped);
        }
        return true;
    }
    // A command whose answer is read after waitMs on an own controller (the
    // callbacks send and read in one go).
    bool exchangeAfter(const std::array<uint8_t, 5>& cmd, uint32_t waitMs, uint8_t reply[5]) {
        // Over the callbacks the wait is skipped: the exchange callback sends and reads in one
        // call.
        if (viaCallbacks()) return exchange(cmd, reply);
        std::memset(reply, 0, 5);
        if (Send(*ctx_, cmd.data()) != 0) return false;
        // The wait lies between send and receive, giving the controller time to finish before its
        // answer is read (200 ms for the flash write, 100 ms per key entry).
        qvp::sleepMs(waitMs);
        if (Receive(*ctx_, reply) != 0) return false;
        return reply[0] == cmd[0] && !ItemRefused(reply);
    }

private:
    HANDLE handle_;
    DevInfo* ctx_ = nullptr;
};

// Runs a virtual-key operation over its channel: the callbacks (which must be
// there: needsOnly adds the send-only one), or a controller opened for it.
template <class Work> int WithKeys(HANDLE h, bool needsOnly, Work work) {
    // The callbacks are checked before any work is done: a missing exchange callback, or a missing
    // send-only one when needsOnly is set, makes the export return 0.
    KeyChannel ch(h);
    if (ch.viaCallbacks()) {
        if (!g_sendCmd.load() || (needsOnly && !g_sendCmdOnly.load())) return 0;
        return work(ch);
    }
    return WithController(0, [&](DevInfo& ctx) {
        ch.attach(ctx);
        return work(ch);
    });
}

// Sends F6 0F code b3 b4. When the caller asks for it, byte 4 of the answer goes to result.
int KeyControlOn(KeyChannel& ch, uint8_t code, uint8_t b3, uint8_t b4, uint8_t* result = nullptr) {
    uint8_t reply[5];
    if (!ch.exchange({0xF6, 0x0F, code, b3, b4}, reply)) return 0;
    if (result) *result = reply[4];
    return 1;
}

int KeyControl(HANDLE h, uint8_t code, uint8_t b3, uint8_t b4, uint8_t* result = nullptr) {
    return WithKeys(h, false, [&](KeyChannel& ch) { return KeyControlOn(ch, code, b3, b4, result); });
}

int WriteKeysToFlash(KeyChannel& ch) {
    uint8_t reply[5];
    // F6 0F 93 AA 55, with its answer read 200 ms after the send.
    return ch.exchangeAfter({0xF6, 0x0F, 0x93, 0xAA, 0x55}, 200, reply) ? 1 : 0;
}

int ReadKeyTable(KeyChannel& ch, VButtonTable* t) {
    // The table is cleared first, so usedCount starts at 0, and entries or words that are never
    // read stay zero.
    std::memset(t, 0, sizeof *t);
    uint8_t reply[5];
    if (!ch.exchange({0xF6, 0x0F, 0x02, 0, 0}, reply)) return 0;
    // F6 0F 02 answers with the entry size in byte 3 and the entry count in byte 4.
    const uint8_t size = reply[3];
    // The table holds 16 entries of 12 bytes; a controller naming more gets no more.
    const uint8_t count = std::min<uint8_t>(reply[4], 16);
    for (uint8_t e = 0; e < count; ++e) {
        // Sized for the largest entry size a byte can name: for size 255 the last word is w = 63,
        // which writes bytes 252..255 and stays inside the 260 bytes.
        uint8_t entry[256 + 4] = {};
        for (unsigned w = 0; 4 * w < size; ++w)
            if (ch.exchange({0xF6, 0x0F, 0xA0, e, uint8_t(w)}, reply)) std::memcpy(entry + 4 * w, reply + 1, 4);
        std::memcpy(t->entry[e], entry, std::min<size_t>(size, 12));
    }
    // The CRC is byte 3 low and byte 4 high, so 0x34 and 0x12 give 0x1234. When the exchange fails
    // the CRC stays 0 and the call still returns 1.
    if (ch.exchange({0xF6, 0x0F, 0x03, 0, 0}, reply)) t->crc = uint16_t(reply[4] << 8 | reply[3]);
    t->entrySize = size;
    // An entry counts as used when byte 8 or byte 9 is non-zero, checked among the first count
    // entries, whether or not the used ones are contiguous.
    for (uint8_t e = 0; e < count; ++e)
        if (t->entry[e][8] | t->entry[e][9]) ++t->usedCount;
    return 1;
}

// The controller's own size and count (from F6 0F 02) decide how much is sent. The table's
// entrySize and usedCount are not consulted.
int WriteKeyTable(KeyChannel& ch, const VButtonTable* t) {
    uint8_t reply[5];
    if (!ch.exchange({0xF6, 0x0F, 0x02, 0, 0}, reply)) return 0;
    const uint8_t size = reply[3];
    const uint8_t count = std::min<uint8_t>(reply[4], 16);
    for (uint8_t e = 0; e < count; ++e) {
        // Each entry is opened with F6 0F B0 e. Its words follow as send-only packets (w, then 4
        // bytes), and F6 0F B1 e, read 100 ms later, closes the entry.
        if (!ch.exchange({0xF6, 0x0F, 0xB0, e, 0}, reply)) return 0;
        for (unsigned w = 0; 4 * w < size; ++w) {
            std::array<uint8_t, 5> packet{uint8_t(w), 0, 0, 0, 0};
            for (unsigned k = 0; k < 4; ++k)
                if (4 * w + k < 12) packet[1 + k] = t->entry[e][4 * w + k];
            if (!ch.sendOnly(packet)) return 0;
        }
        if (!ch.exchangeAfter({0xF6, 0x0F, 0xB1, e, 0}, 100, reply)) return 0;
    }
    return 1;
}

// The table written under the item lock.
int WriteKeysLocked(KeyChannel& ch, const VButtonTable* t) {
    uint8_t reply[5];
    // F6 00 9F 00 01 takes the item lock and 00 00 releases it. The release is tried even after a
    // failed write, and both steps must succeed for a result of 1.
    if (!ch.exchange({0xF6, 0x00, 0x9F, 0x00, 0x01}, reply)) return 0;
    const int written = WriteKeyTable(ch, t);
    const bool unlocked = ch.exchange({0xF6, 0x00, 0x9F, 0x00, 0x00}, reply);
    return written && unlocked ? 1 : 0;
}

KeyChannel ChannelOn(DevInfo& ctx) {
    // A null handle never selects the callbacks, so this channel always talks through ctx.
    KeyChannel ch(nullptr);
    ch.attach(ctx);
    return ch;
}

}  // namespace

// The virtual-key operations on a context the caller holds open.

int KeysClearOn(DevInfo& ctx, uint8_t flag) {
    // Neither opens nor closes anything: these operations use the context that the caller keeps
    // open for them.
    KeyChannel ch = ChannelOn(ctx);
    return KeyControlOn(ch, 0x90, 0, flag);
}

int KeysInitOn(DevInfo& ctx, uint8_t* result) {
    KeyChannel ch = ChannelOn(ctx);
    return KeyControlOn(ch, 0x91, 0, 0, result);
}

int KeysWriteFlashOn(DevInfo& ctx) {
    KeyChannel ch = ChannelOn(ctx);
    return WriteKeysToFlash(ch);
}

int KeysReadOn(DevInfo& ctx, VButtonTable* table) {
    KeyChannel ch = ChannelOn(ctx);
    return ReadKeyTable(ch, table);
}

int KeysWriteOn(DevInfo& ctx, const VButtonTable* table) {
    KeyChannel ch = ChannelOn(ctx);
    return WriteKeysLocked(ch, table);
}

namespace {

// ---- user settings ------------------------------------------------------------------

constexpr uint8_t kLastItem = 0x0F;

// Refused with -1 before any open. Once the controller is open, a refused item lock also gives -1,
// and an open that fails gives 0.
int SetUserSetting(uint8_t group, uint8_t item, uint8_t v1, uint8_t v2) {
    // Item codes above 15 would reach the group's control items (reload, lock,
    // write to flash): refused.
    if (item > kLastItem) return -1;
    return WithController(0, [&](DevInfo& ctx) {
        if (!Answered(ctx, 0xF6, 0x00, 0x9F, 0x00, 0x01)) return -1;
        const int changed = WriteUserSetting(ctx, group, item, v1, v2);
        // The unlock's answer is ignored: the result is what WriteUserSetting returned.
        Answered(ctx, 0xF6, 0x00, 0x9F, 0x00, 0x00);
        return changed;
    });
}

// Logs at error level and always returns 0.
int Unsupported(const char* what) {
    debug_log_msg(kDbgError, "QuorvaneN4_%s() is not supported !\r\n", what);
    return 0;
}

}  // namespace

QVN4SendCmdCallBack SendCmdCallback() { return g_sendCmd.load(); }
QVN4SendCmdOnlyCallBack SendCmdOnlyCallback() { return g_sendCmdOnly.load(); }

// The full path name of a path: relative names taken from the working
// directory, "." and ".." resolved by name only (the file need not exist). ""
// when the working directory cannot be had.
std::string FullPathName(const std::string& path) {
    // For example, a working directory of /a/b turns "../com" into "/a/com". When the working
    // directory cannot be had, "" is returned.
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (ec) return {};
        p = cwd / p;
    }
    return p.lexically_normal().string();
}

}  // namespace qvlib::n4

using namespace qvlib;
using namespace qvlib::n4;

extern "C" {

// The library version is fixed in code. Both outputs are required, or 0 is returned without
// writing either.
QV_API int QuorvaneN4_GetLibVersion(uint32_t* major, uint32_t* minor) {
    if (!major || !minor) return 0;
    *major = 2;
    *minor = 4;
    return 1;
}

QV_API int QuorvaneN4_GetLibVersionEx(uint32_t* major, uint32_t* minor, uint32_t* release, uint32_t* build) {
    if (!major || !minor || !release || !build) return 0;
    *major = 2;
    *minor = 4;
    *release = 5;
    *build = 11;
    return 1;
}

QV_API int QuorvaneN4_GetDrvVersion(uint32_t* major, uint32_t* minor, uint32_t* release, uint32_t* build) {
    // A controller is opened only to check that one answers; the outputs are set to 0. A null
    // output is skipped, and an open that fails returns 0 with nothing written.
    return WithController(0, [&](DevInfo&) {
        qvp::sleepMs(20);
        for (uint32_t* out : {major, minor, release, build})
            if (out) *out = 0;
        return 1;
    });
}

// The narrow path is kept exactly as given. Only the wide form is expanded to a full path.
QV_API int QuorvaneN4_SetDevPathA(const char* path) { return path ? KeepSerialPath(path) : 0; }

QV_API int QuorvaneN4_SetDevPathW(const QVWCHAR* path) {
    if (!path) return 0;
    // An empty wide string clears the path, just as an empty narrow one does.
    if (!*path) return KeepSerialPath("");
    const std::string narrow = WideToUtf8(path);
    const std::string full = FullPathName(narrow);
    // When the full path cannot be formed, nothing is stored and 0 is returned.
    return full.empty() ? 0 : KeepSerialPath(full);
}

// Stored without a check, and always reported as 1 (as is the IRQ below).
QV_API int QuorvaneN4_SetDevIOPort(uint32_t port) {
    SetIoPort(port);
    return 1;
}

QV_API int QuorvaneN4_SetDevIRQ(uint32_t irq) {
    SetIrq(irq);
    return 1;
}

QV_API int QuorvaneN4_UseI2CAddress(uint8_t address) {
    g_i2cAddress = address;
    return 1;
}

QV_API int QuorvaneN4_SetBaudRate(uint32_t rate) {
    if (!IsAcceptedRate(rate)) return 0;
    // The rate is stored only after it has passed the accepted list.
    n4::SetBaudRate(rate);
    return 1;
}

QV_API int QuorvaneN4_GetDevVersionStrA(char* out) {
    if (!out) return 0;
    // Any GetIdentity result of 0 or more counts as success, and the text lands in out.
    return WithController(0, [&](DevInfo& ctx) { return GetIdentity(ctx, out) >= 0 ? 1 : 0; });
}

QV_API int QuorvaneN4_GetDevVersionStrW(QVWCHAR* out, int count) {
    LogName("QuorvaneN4_GetDevVersionStrW");
    if (!out || count <= 0) return 0;
    char text[kVersionTextSize] = {};
    // The A export opens and closes the controller itself, filling a local buffer of
    // kVersionTextSize.
    const int ok = QuorvaneN4_GetDevVersionStrA(text);
    // The copy is bounded by the smaller of count and the local buffer: count 8 gives 7 characters
    // and a terminator.
    if (ok) CopyWide(out, std::min<size_t>(size_t(count), kVersionTextSize), Utf8ToWide(text).c_str());
    return ok;
}

QV_API int QuorvaneN4_GloveMode(uint8_t mode) {
    LogName("QuorvaneN4_GloveMode");
    // F3 00 01 00 mode. Any mode byte is passed through unchecked.
    return WithController(0, [&](DevInfo& ctx) { return Answered(ctx, 0xF3, 0x00, 0x01, 0x00, mode) ? 1 : 0; });
}

QV_API int QuorvaneN4_DeviceReset(void) {
    return WithController(0, [&](DevInfo& ctx) { return Reset(ctx) >= 0 ? 1 : 0; });
}

QV_API int QuorvaneN4_SetParam(uint8_t index, uint8_t value) { return SetParamIn(0x00, 80, index, value); }
QV_API int QuorvaneN4_SetParamAP(uint8_t index, uint8_t value) { return SetParamIn(0x80, 80, index, value); }
QV_API int QuorvaneN4_SetParamBT(uint8_t index, uint8_t value) { return SetParamIn(0x90, 64, index, value); }

QV_API int QuorvaneN4_GetParam(uint8_t index, uint8_t* value) {
    return GetParamIn("QuorvaneN4_GetParam", 0x00, index, value);
}
QV_API int QuorvaneN4_GetParamAP(uint8_t index, uint8_t* value) {
    return GetParamIn("QuorvaneN4_GetParamAP", 0x80, index, value);
}
QV_API int QuorvaneN4_GetParamBT(uint8_t index, uint8_t* value) {
    return GetParamIn("QuorvaneN4_GetParamBT", 0x90, index, value);
}

QV_API int QuorvaneN4_GetParamCRC(void) {
    return WithController(0, [&](DevInfo& ctx) {
        uint8_t reply[5] = {};
        // Bit 4 of byte 1 in the E0 00 FC answer means the controller keeps its own CRC, so it is
        // read rather than computed. An open that fails returns 0, while the other failures return
        // -1.
        if (!Answered(ctx, 0xE0, 0x00, 0xFC, 0x00, 0x00, reply)) return -1;
        if (reply[1] & 0x10) {
            // The controller keeps its own.
            uint16_t crc = 0;
            return ReadParamCrc(ctx, &crc) >= 0 ? int(crc) : -1;
        }
        // The CRC is computed only when GetIdentity returns exactly 0.
        if (GetIdentity(ctx) != 0) return -1;  // in the boot loader, or no answer
        return ComputedParamCrc(ctx);
    });
}

QV_API int QuorvaneN4_GetSRStatus(void) {
    // An open that fails and a controller without system-reference support both give -1. Otherwise
    // bit 0 of byte 4 in the E4 answer gives the result: clear → 1, set → 0.
    return WithController(-1, [&](DevInfo& ctx) {
        if (!SupportsSystemReference(ctx)) return -1;
        uint8_t reply[5] = {};
        if (!Answered(ctx, 0xE4, 0x00, 0x00, 0x00, 0x00, reply)) return -1;
        return (reply[4] & 0x01) ? 0 : 1;
    });
}

QV_API int QuorvaneN4_ResetSR(void) {
    return WithController(-1, [&](DevInfo& ctx) {
        if (!SupportsSystemReference(ctx)) return -1;
        const bool accepted = Answered(ctx, 0xE4, 0x01, 0x00, 0x00, 0xFF);
        // The 500 ms wait comes whether or not the reset was accepted.
        qvp::sleepMs(500);
        return accepted ? 1 : 0;
    });
}

QV_API int QuorvaneN4_InitSR(void) {
    return WithController(-1, [&](DevInfo& ctx) {
        if (!SupportsSystemReference(ctx)) return -1;
        // Only a StartSystemReference result of exactly 1 counts as success.
        return StartSystemReference(ctx) == 1 ? 1 : 0;
    });
}

QV_API int QuorvaneN4_SetupSendCmdCallBack(QVN4SendCmdCallBack callback) {
    // Storing null removes the callback, so later virtual-key calls with a HANDLE above 0 return
    // 0. This export always returns 0.
    g_sendCmd = callback;
    return 0;
}

QV_API int QuorvaneN4_SetupSendCmdOnlyCallBack(QVN4SendCmdOnlyCallBack callback) {
    g_sendCmdOnly = callback;
    return 0;
}

QV_API int QuorvaneN4_VKeyGetCRC(HANDLE handle, uint16_t* crc) {
    if (!crc) return 0;
    uint8_t reply[5] = {};
    return WithKeys(handle, false, [&](KeyChannel& ch) {
        // Read over the same channel rule as the other key exports, giving a little-endian CRC
        // from bytes 3 and 4.
        if (!ch.exchange({0xF6, 0x0F, 0x03, 0, 0}, reply)) return 0;
        *crc = uint16_t(reply[4] << 8 | reply[3]);
        return 1;
    });
}

// 0x90 clears the keys, 0x91 initialises them (its result is required), and 0x92 loads settings.
// Each goes through KeyControl.
QV_API int QuorvaneN4_VKeyClear(HANDLE handle, uint8_t flag) { return KeyControl(handle, 0x90, 0, flag); }

QV_API int QuorvaneN4_VKeyInit(HANDLE handle, uint8_t* result) {
    return result ? KeyControl(handle, 0x91, 0, 0, result) : 0;
}

QV_API int QuorvaneN4_VKeyLoadSetting(HANDLE handle, uint8_t flag) { return KeyControl(handle, 0x92, 0, flag); }

QV_API int QuorvaneN4_VKeyWriteFlash(HANDLE handle) {
    return WithKeys(handle, false, [&](KeyChannel& ch) { return WriteKeysToFlash(ch); });
}

QV_API int QuorvaneN4_VKeyRead(HANDLE handle, VButtonTable* table) {
    if (!table) return 0;
    return WithKeys(handle, false, [&](KeyChannel& ch) { return ReadKeyTable(ch, table); });
}

QV_API int QuorvaneN4_VKeyWrite(HANDLE handle, const VButtonTable* table) {
    if (!table) return 0;
    // needsOnly is set because WriteKeyTable sends its data words through the send-only callback.
    return WithKeys(handle, true, [&](KeyChannel& ch) { return WriteKeysLocked(ch, table); });
}

QV_API int QuorvaneN4_GetUserSetting8(uint8_t group, uint8_t item, uint8_t* value, uint8_t* maximum) {
    return WithController(0, [&](DevInfo& ctx) {
        // Returns -1 when the controller does not use the item protocol and 0 when the read fails.
        // Both outputs are optional.
        if (ItemProtocol(ctx) != 1) return -1;
        uint8_t v = 0, m = 0;
        if (ReadUserSetting(ctx, group, item, &v, &m) < 0) return 0;
        if (value) *value = v;
        if (maximum) *maximum = m;
        return 1;
    });
}

QV_API int QuorvaneN4_GetUserSetting16(uint8_t group, uint8_t item, uint16_t* value) {
    if (!value) return 0;
    return WithController(0, [&](DevInfo& ctx) {
        if (ItemProtocol(ctx) != 1) return -1;
        uint8_t low = 0, high = 0;
        if (ReadUserSettingBytes(ctx, group, item, &low, &high) < 0) return 0;
        *value = uint16_t(high << 8 | low);
        return 1;
    });
}

QV_API int QuorvaneN4_SetUserSetting8(uint8_t group, uint8_t item, uint8_t value) {
    // The 8-bit value goes in v2 with v1 zero. The 16-bit form below splits 0x1234 into v1 0x34
    // and v2 0x12.
    return SetUserSetting(group, item, 0, value);
}

QV_API int QuorvaneN4_SetUserSetting16(uint8_t group, uint8_t item, uint16_t value) {
    return SetUserSetting(group, item, uint8_t(value & 0xFF), uint8_t(value >> 8));
}

QV_API int QuorvaneN4_EnterSleepMode(int enter) {
    return WithController(0, [&](DevInfo& ctx) {
        qvp::sleepMs(20);
        // E2 enters sleep and FC leaves it, each after a 20 ms wait once the controller is open.
        return Answered(ctx, enter ? 0xE2 : 0xFC, 0x00, 0x00, 0x00, 0x00) ? 1 : 0;
    });
}

QV_API int QuorvaneN4_EnableTouchScan(int enable) {
    return WithController(0, [&](DevInfo& ctx) {
        qvp::sleepMs(20);
        return (enable ? StartScanning(ctx) : StopScanning(ctx)) >= 0 ? 1 : 0;
    });
}

QV_API int QuorvaneN4_ChangeI2CAddress(uint8_t address) {
    // The address goes out shifted left by one: above 0x7F it would wrap.
    if (address > 0x7F) return 0;
    return WithController(0, [&](DevInfo& ctx) { return n4::ChangeI2CAddress(ctx, address) >= 0 ? 1 : 0; });
}

QV_API int QuorvaneN4_GetDevStatus(void) {
    // A controller is opened and closed, but the export still reports unsupported and returns 0
    // whatever the open gave.
    WithController(0, [](DevInfo&) { return 0; });
    return Unsupported("GetDevStatus");
}

QV_API int QuorvaneN4_InitSRExW(void) { return Unsupported("InitSRExW"); }
QV_API int QuorvaneN4_InitSRExA(void) { return Unsupported("InitSRExA"); }
QV_API int QuorvaneN4_GetInterface(void) { return Unsupported("GetInterface"); }
QV_API int QuorvaneN4_GetIdleMode(void) { return Unsupported("IdleMode"); }
QV_API int QuorvaneN4_SetIdleMode(void) { return Unsupported("IdleMode"); }
QV_API int QuorvaneN4_GetSleepMode(void) { return Unsupported("SleepMode"); }
QV_API int QuorvaneN4_SetSleepMode(void) { return Unsupported("SleepMode"); }
QV_API int QuorvaneN4_GetTouchPoint(void) { return Unsupported("TouchPoint"); }
QV_API int QuorvaneN4_SetTouchPoint(void) { return Unsupported("TouchPoint"); }
QV_API int QuorvaneN4_GetActiveWaterSolution(void) { return Unsupported("WaterSwitch"); }
QV_API int QuorvaneN4_GetSupportedWaterSolution(void) { return Unsupported("WaterSwitch"); }
QV_API int QuorvaneN4_GetWaterSolution(void) { return Unsupported("WaterSwitch"); }
QV_API int QuorvaneN4_WaterEnable(void) { return Unsupported("WaterSwitch"); }
QV_API int QuorvaneN4_GetWaterNotification(void) { return Unsupported("WaterNotification"); }
QV_API int QuorvaneN4_SetWaterNotification(void) { return Unsupported("WaterNotification"); }
QV_API int QuorvaneN4_GetWaterPerfLevel(void) { return Unsupported("WaterPerfLevel"); }
QV_API int QuorvaneN4_SetWaterPerfLevel(void) { return Unsupported("WaterPerfLevel"); }
QV_API int QuorvaneN4_GetAntiNoise(void) { return Unsupported("AntiNoise"); }
QV_API int QuorvaneN4_SetAntiNoise(void) { return Unsupported("AntiNoise"); }
QV_API int QuorvaneN4_GetEdgeCompsate(void) { return Unsupported("EdgeCompensate"); }
QV_API int QuorvaneN4_SetEdgeCompsate(void) { return Unsupported("EdgeCompensate"); }
QV_API int QuorvaneN4_GetPanelActiveArea(void) { return Unsupported("PanelActiveArea"); }
QV_API int QuorvaneN4_SetPanelActiveArea(void) { return Unsupported("PanelActiveArea"); }
QV_API int QuorvaneN4_GetScreenActiveArea(void) { return Unsupported("PanelActiveArea"); }
QV_API int QuorvaneN4_SetScreenActiveArea(void) { return Unsupported("PanelActiveArea"); }
QV_API int QuorvaneN4_GetPanelOrient(void) { return Unsupported("PanelOrient"); }
QV_API int QuorvaneN4_SetPanelOrient(int angle) {
    // Only an orientation the panel could have is worth the line.
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return 0;
    return Unsupported("PanelOrient");
}
QV_API int QuorvaneN4_GetSensitivity(void) { return Unsupported("Sensitivity"); }
QV_API int QuorvaneN4_SetSensitivity(void) { return Unsupported("Sensitivity"); }
QV_API int QuorvaneN4_MonitorAbnStatus(void) { return Unsupported("MonitorAbnStatus"); }
QV_API int QuorvaneN4_ReloadParam(void) { return Unsupported("ReloadParam"); }

}  // extern "C"
