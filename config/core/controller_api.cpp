/*
 * Loads the controller library with dlopen, binds its exports into ControllerApi by name, refuses
 * versions below the required one and registers for device notifications; unloading unregisters
 * before dlclose. The slot list macro VCX_CONTROLLER_SLOTS expands for counting, naming, lookup by
 * index and binding, so each use walks the slots in one order. The command helpers build a 5-byte
 * packet whose first byte is the command, send it through SendCmdPacket on the current device and
 * read the reply that overwrites the same bytes. The library handle, slots, records, device state
 * and notification gate live in a Controller.
 */
#include "core/controller_api.h"

#include "ui/gui_call.h"
#include "ui/message_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>

namespace vcx {

namespace {

// Counts the slots by expanding the list into a sum of +1 terms; the assert keeps the declared
// count equal to the list length.
constexpr int kSlotsListed = 0
#define VCX_COUNT_SLOT(name, type) +1
    VCX_CONTROLLER_SLOTS(VCX_COUNT_SLOT)
#undef VCX_COUNT_SLOT
    ;
static_assert(kSlotsListed == ControllerApi::kSlotCount);

using Packet = uint8_t[5];

// One command on the current device; the reply comes back into `p`.
bool send(Controller& c, Packet& p) { return SendCmdPacket(c, p); }

// Bytes 1 to 4 of a reply, byte 1 lowest: {cmd, 0x78, 0x56, 0x34, 0x12} gives 0x12345678.
uint32_t littleEndian(const Packet& p) {
    return uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
}


// The library calls this on its own thread; the broadcast record lives only
// for the call, so the message is sent, not posted, and waited for.
void deliverNotification(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* c = static_cast<Controller*>(context);
    // Before the owner window is set, or while no gate exists, notifications are dropped.
    if (!c->notifyGate || !c->notifyWindow) return;
    c->notifyGate->sendMessage(c->notifyWindow, message, wParam, lParam);
}

void resumeScanning(Controller& c) {
    // At 32 or above, scanning resumes by leaving diagnostic mode; below it, by enabling the scan.
    // Each call is skipped when its export is missing.
    if (c.records.diagInfo.capability[3] >= 32) {
        if (c.api.EnterDiagnosticMode) c.api.EnterDiagnosticMode(c.dev.device, 0);
    } else {
        if (c.api.EnablePCAPScan) c.api.EnablePCAPScan(c.dev.device, 1);
    }
}

} // namespace

void programSleep(Controller& c, int ms) {
    // An installed sleepMs hook comes first, then the library's own sleep, then the standard
    // thread sleep; after unloading only the first and last remain.
    if (c.sleepMs)
        c.sleepMs(ms);
    else if (c.platformSleep)
        c.platformSleep(uint32_t(ms));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QString libraryFailureReason(Controller& c) {
    if (!c.lastErrorText) return {};
    // A reason is a line of context, never a whole file: a longer one is cut.
    constexpr uint32_t kMaxReason = 1024;
    // One byte longer than the limit and zero-filled, so the text ends in a zero even when the
    // library fills the whole buffer.
    char text[kMaxReason + 1] = {};
    c.lastErrorText(text, sizeof text);
    text[kMaxReason] = 0;
    QString reason = QString::fromUtf8(text);
    // Control characters such as newlines and tabs become spaces, so the reason stays on one line.
    for (QChar& ch : reason)
        if (ch.category() == QChar::Other_Control) ch = u' ';
    return reason.trimmed();
}

void writeCommandLog(Controller& c, const char16_t* text) {
    if (c.api.WriteCommandLogW) c.api.WriteCommandLogW(text);
}

// Stops at the first zero or after maxChars, whichever comes first, so a field filled to its end
// is read only within its bounds.
QString wideField(const QVWCHAR* text, int maxChars) {
    if (!text) return {};
    int n = 0;
    while (n < maxChars && text[n]) ++n;
    return QString::fromUtf16(text, n);
}

const std::array<const char*, ControllerApi::kSlotCount>& ControllerApi::slotNames() {
    static const std::array<const char*, kSlotCount> names{{
#define VCX_SLOT_NAME(name, type) #name,
        VCX_CONTROLLER_SLOTS(VCX_SLOT_NAME)
#undef VCX_SLOT_NAME
    }};
    return names;
}

// Walks the same macro list as slotNames, so slot(i) and slotNames()[i] name the same export; an
// index outside the list returns null.
const void* ControllerApi::slot(int i) const {
    int at = 0;
    const void* found = nullptr;
#define VCX_SLOT_AT(name, type) \
    if (at++ == i) found = reinterpret_cast<const void*>(name);
    VCX_CONTROLLER_SLOTS(VCX_SLOT_AT)
#undef VCX_SLOT_AT
    return found;
}

// The number of exports the loaded library supplied.
int ControllerApi::boundCount() const {
    int n = 0;
    for (int i = 0; i < kSlotCount; ++i) n += slot(i) != nullptr;
    return n;
}

void bindControllerApi(ControllerApi& api, const std::function<void*(const char*)>& lookup) {
// A missing export leaves its slot null, which callers test before use.
#define VCX_SLOT_BIND(name, type) api.name = reinterpret_cast<type>(lookup(#name));
    VCX_CONTROLLER_SLOTS(VCX_SLOT_BIND)
#undef VCX_SLOT_BIND
}

void stampProgramRecords(ProgramRecords& r) {
    // Zeroed first so every pointer and field not set below starts empty; each record's size
    // member then receives its byte size.
    std::memset(&r, 0, sizeof r);
    r.fwInformation.size = sizeof(FirmwareInformationW);
    r.diagInfo.cbSize = sizeof(DiagnosticInfo);
    r.newDiagRequest.cbSize = sizeof(NewDiagRequest);
    // Sized for 53 entries, the table later handed to SetupParameterFunctionPointer.
    r.paraFuncTable.cbSize = QV_PARAMETER_TABLE_SIZE(53);
    r.stateFlagEx.size = sizeof(StateFlagEx);
    const auto stamp = [](auto& group) { group.cbSize = sizeof group; };
    stamp(r.generalInfo);
    stamp(r.hostInterface);
    stamp(r.panel);
    stamp(r.finger);
    stamp(r.palm);
    stamp(r.base);
    stamp(r.water);
    stamp(r.antiNoise);
    stamp(r.coordinate);
    stamp(r.calibrationCoordinate);
    stamp(r.powerSaving);
    stamp(r.normalScan);
    stamp(r.abnormalScan);
    stamp(r.misc);
    stamp(r.driveIC);
    stamp(r.debug);
    stamp(r.vButton);
    stamp(r.custom);
}
// A change to either struct's size stops the build, since the size fields set above carry these
// values.
static_assert(sizeof(FirmwareInformationW) == 208);
static_assert(sizeof(StateFlagEx) == 12);

Controller::Controller() {
    stampProgramRecords(records);
    // The sink keeps this object's address, which deliverNotification casts back; controller()
    // keeps one instance for the program's life.
    notifySink.send = &deliverNotification;
    notifySink.context = this;
}

Controller::~Controller() = default;

Controller& controller() {
    static Controller instance;
    return instance;
}

// Tried in this order: the program folder, its sibling lib folder, then the loader's search by
// name.
QStringList libraryCandidates(const QString& programFolder) {
    const QDir dir(programFolder);
    // Last the versioned name, which a run-time-only installation has without
    // the unversioned link.
    return {dir.filePath(QLatin1String(kLibraryFileName)),
            QDir::cleanPath(dir.filePath(QStringLiteral("../lib/") + QLatin1String(kLibraryFileName))),
            QLatin1String(kLibraryFileName), QLatin1String(kLibrarySoname)};
}

QString versionMissingText() {
    return QString::asprintf("Your Quorvane library (%s) version is too old; update your libarary version to : "
                             "%d.%d.%d.0.",
                             kLibraryFileName, kRequiredMajor, kRequiredMinor, kRequiredBuild);
}

QString versionTooOldText(int major, int minor, int build, int revision) {
    return QString::asprintf("Your Quorvane library (%s) version : %d.%d.%d.%d is too old; update your libarary "
                             "version to : %d.%d.%d.0.",
                             kLibraryFileName, major, minor, build, revision, kRequiredMajor, kRequiredMinor,
                             kRequiredBuild);
}

bool versionAccepted(int major, int minor, int build) {
    // Compares major, then minor, then build; the revision is never looked at, so with an equal
    // major a higher minor passes whatever the build.
    return std::tie(major, minor, build) >= std::tie(kRequiredMajor, kRequiredMinor, kRequiredBuild);
}

bool loadControllerLibrary(QWidget* owner, Controller& c, const QStringList& candidates) {
    QStringList reasons;
    for (const QString& candidate : candidates) {
        // A path with a folder is opened as it is; a plain name goes to the loader's search.
        const bool plain = !candidate.contains(u'/');
        // A missing file is recorded as "not found" and skipped without calling dlopen.
        if (!plain && !QFileInfo::exists(candidate)) {
            reasons << candidate + QStringLiteral(": not found");
            continue;
        }
        // RTLD_NOW resolves every symbol now, so a library with unresolved symbols fails here and
        // the next candidate is tried; RTLD_LOCAL keeps its symbols out of later lookups.
        void* module = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            reasons << candidate + QStringLiteral(": ") + QString::fromLocal8Bit(why ? why : "cannot be loaded");
            continue;
        }
        c.libraryPath = candidate;
        c.loadError.clear();
        // The first candidate that opens ends the search: a version refusal from bindLoadedLibrary
        // returns false without trying the rest.
        return bindLoadedLibrary(owner, c, module);
    }
    // Example: "<name> could not be loaded (a: not found; b: <loader message>)", one entry per
    // candidate tried.
    c.loadError = QStringLiteral("%1 could not be loaded (%2)")
                      .arg(QLatin1String(kLibraryFileName), reasons.join(QStringLiteral("; ")));
    return false;
}

bool bindLoadedLibrary(QWidget* owner, Controller& c, void* module) {
    // Stored before the checks, so after a refusal the handle is still set and
    // unloadControllerLibrary closes it.
    c.library = module;
    bindControllerApi(c.api, [module](const char* name) { return dlsym(module, name); });
    c.platformSleep = reinterpret_cast<void (*)(uint32_t)>(dlsym(module, "QVPlatformSleep"));
    c.platformTickCount = reinterpret_cast<uint32_t (*)()>(dlsym(module, "QVPlatformTickCount"));
    c.lastErrorText = reinterpret_cast<uint32_t (*)(char*, uint32_t)>(dlsym(module, "QVGetLastErrorTextA"));
    // Restamped so values left by an earlier library are cleared before this one fills them.
    stampProgramRecords(c.records);

    QString refusal;
    // A library without the version export counts as too old and gets its own message.
    if (!c.api.GetLibraryVersion) {
        refusal = versionMissingText();
    } else {
        int major = 0, minor = 0, build = 0, revision = 0;
        c.api.GetLibraryVersion(&major, &minor, &build, &revision);
        if (!versionAccepted(major, minor, build)) refusal = versionTooOldText(major, minor, build, revision);
    }
    if (!refusal.isEmpty()) {
        qvui::showMessageBox(owner, refusal, QLatin1String(kVersionCaption), qvui::MessageIcon::Warning);
        return false;
    }

    // The whole table: 53 entry points (216 bytes on a 32-bit build, 428 here).
    // Its result is not looked at: a library that takes fewer entries leaves the rest empty.
    if (c.api.SetupParameterFunctionPointer) c.api.SetupParameterFunctionPointer(&c.records.paraFuncTable);
    if (c.api.RegisterNotify) {
        c.notifyWindow = owner;
        // A gate closed by unregisterNotifications is not reused; a fresh one is made.
        if (!c.notifyGate || c.notifyGate->isClosed()) c.notifyGate = std::make_unique<qvui::GuiCallGate>();
        // Fills the three devNotify handles that unregisterNotifications later hands back.
        c.api.RegisterNotify(&c.notifySink, &c.devNotify[0], &c.devNotify[1], &c.devNotify[2]);
    }
    return true;
}

void unregisterNotifications(Controller& c) {
    // Closed first: a notification thread blocked in its call to the window is
    // let go, so the unsubscribe below cannot wait on it forever.
    if (c.notifyGate) c.notifyGate->close();
    // The touch threads are joined here: one blocked in its send was let go above.
    if (c.touchRegistered && c.api.UnRegisterTouchNotify) c.api.UnRegisterTouchNotify();
    // Cleared whether or not the unregister export exists.
    c.touchRegistered = false;
    if (c.api.UnRegisterNotify && (c.devNotify[0] || c.devNotify[1] || c.devNotify[2]))
        c.api.UnRegisterNotify(c.devNotify[0], c.devNotify[1], c.devNotify[2]);
    // Cleared so a second call makes no second UnRegisterNotify.
    c.devNotify[0] = c.devNotify[1] = c.devNotify[2] = nullptr;
}

void unloadControllerLibrary(Controller& c) {
    unregisterNotifications(c);
    // The dlsym pointers are dropped before dlclose; programSleep then falls back to the standard
    // sleep.
    c.platformSleep = nullptr;
    c.platformTickCount = nullptr;
    c.lastErrorText = nullptr;
    if (c.library) dlclose(c.library);
    c.library = nullptr;
}

// ---- Command helpers ---------------------------------------------------------

int SendCmdReadE0(Controller& c, uint8_t index, int n) {
    // Byte 0 is the command; the reply overwrites p, and its byte n is returned.
    Packet p{0xE0, 0x00, index, 0x00, 0x00};
    // Failure and a bad n both give 0, which is also a possible reply byte; SendCmdQueryE0 returns
    // -1 instead.
    if (!send(c, p) || n < 0 || n > 4) return 0;
    return p[n];
}

int SendCmdWriteE1(Controller& c, uint8_t index, uint8_t value, uint8_t bank) {
    Packet p{0xE1, bank, index, 0x00, value};
    return send(c, p);
}

int SendCmdGetStatusE4(Controller& c, uint16_t* out) {
    Packet p{0xE4, 0x00, 0x00, 0x00, 0x00};
    if (!send(c, p)) {
        *out = 0;
        return 0;
    }
    *out = uint16_t(p[3] << 8 | p[4]);
    return 1;
}

int SendCmdSetModeE4(Controller& c, uint8_t mode) {
    Packet p{0xE4, 0x01, 0x00, 0x00, mode};
    // Only mode 2 takes the delayed send and the polling below; any other mode is one plain
    // command.
    if (mode != 2) return send(c, p);

    // The system-reference save: wait until the busy bit 0x200 reads clear twice.
    if (!c.api.SendDelayCmd || !c.api.SendDelayCmd(c.dev.device, p, p, 50)) return 0;
    int polls = 4;
    int k = 1;
    bool clearOnce = false;
    // Each busy reading lengthens the next wait by 50 ms: 100, 150, 200, 250. A clear reading adds
    // one poll at the same wait, and a second clear reading returns 1, e.g. busy, clear, clear
    // sleeps 100, 150, 150 ms. Four busy readings in a row end in failure.
    for (int poll = 0; poll < polls; ++poll) {
        programSleep(c, (k + 1) * 50);
        uint16_t status = 0;
        const bool busy = !SendCmdGetStatusE4(c, &status) || (status & 0x200);
        if (!busy) {
            if (clearOnce) return 1;
            clearOnce = true;
            ++polls; // one extra poll, after the same wait again
            continue;
        }
        ++k;
    }
    return 0;
}

int SendCmdE7(Controller& c, uint8_t selector, uint32_t value, uint32_t* out) {
    // The low 24 bits of value go out big-endian in bytes 2 to 4, e.g. 0x123456 as 0x12, 0x34,
    // 0x56; higher bits are dropped. The reply is read little-endian.
    Packet p{0xE7, selector, uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    if (!send(c, p)) return 0;
    *out = littleEndian(p);
    return 1;
}

void SendCmdReadE7(Controller& c) {
    Packet p{0xE7, 0x00, 0x00, 0x00, 0x00};
    // A failed read stores 0.
    c.dev.e7Value = send(c, p) ? littleEndian(p) : 0;
}

void SendCmdE9(Controller& c) {
    Packet p{0xE9, 0x00, 0xAD, 0x00, 0x00};
    // Its result is not looked at.
    send(c, p);
}

int SendCmdWriteF2(Controller& c, uint8_t value) {
    Packet p{0xF2, 0x00, 0x00, 0x00, value};
    return send(c, p);
}

int SendCmdF4(Controller& c, uint8_t a, uint8_t b) {
    Packet p{0xF4, 0x00, a, 0x00, b};
    return send(c, p);
}

int SendCmdF5(Controller& c, uint8_t value) {
    Packet p{0xF5, 0x00, 0xFF, 0x00, value};
    // Older firmware gets the value less 0x10 in byte 2 and zero in byte 4: value 0x15 sends 0x05;
    // the subtraction wraps in 8 bits, so 0x05 sends 0xF5.
    if (!c.dev.newFirmware) {
        p[2] = uint8_t(value - 0x10);
        p[4] = 0x00;
    }
    return send(c, p);
}

int SendCmdReadF5(Controller& c, uint8_t index) {
    Packet p{0xF5, 0x00, index, 0x00, 0x00};
    // A reply byte lies in 0 to 255, so the failure value 0xFF00 cannot be mistaken for one.
    return send(c, p) ? p[4] : 0xFF00;
}

int SendCmdQueryF5(Controller& c, uint8_t index, uint32_t* out) {
    Packet p{0xF5, 0x00, index, 0x00, 0x00};
    if (!send(c, p)) return 0;
    *out = littleEndian(p);
    return 1;
}

int SendCmdQueryF6(Controller& c, uint8_t* maximum, uint8_t* value) {
    Packet p{0xF6, 0x06, 0x01, 0x00, 0x00};
    // 0xFF in byte 1 or 2 of the reply counts as a refusal; the outputs are left untouched then.
    if (!send(c, p) || p[1] == 0xFF || p[2] == 0xFF) return 0;
    *maximum = p[3];
    *value = p[4];
    return 1;
}

int SendCmdF3OrFD(Controller& c, uint8_t value) {
    Packet p{0xFD, 0x00, 0x00, 0x00, value};
    // Bit 0x2000 of the scan control word selects the F3 form with 0x0D in byte 2; otherwise the
    // FD form is sent.
    if (c.dev.scanControlWord & 0x2000) {
        p[0] = 0xF3;
        p[2] = 0x0D;
    }
    return send(c, p);
}

int ResetAndCloseDevice(Controller& c) {
    // Only after a successful reset is the key remembered and the device closed; the handle is
    // marked invalid even if CloseDevice is missing.
    if (!c.api.ResetMPU || !c.api.ResetMPU(c.dev.device)) return 0;
    c.dev.rememberedKey = c.dev.currentKey;
    if (c.api.CloseDevice) c.api.CloseDevice(c.dev.device);
    c.dev.device = INVALID_HANDLE_VALUE;
    return 1;
}

void SetDiagnosticScanState(Controller& c) {
    // With event halt support, a halted state (above 0) resumes scanning and clears the halt;
    // without GetEventHalt in the parameter table nothing happens.
    if (c.dev.eventHaltSupported) {
        uint8_t state = 0;
        if (!c.records.paraFuncTable.GetEventHalt) return;
        c.records.paraFuncTable.GetEventHalt(c.dev.device, &state);
        if (state > 0) {
            resumeScanning(c);
            if (c.records.paraFuncTable.ClearEventHalt) c.records.paraFuncTable.ClearEventHalt(c.dev.device);
        }
        return;
    }
    // Otherwise a clear flag bit 0x1 resumes scanning; a failed flag read does nothing.
    if (c.api.GetStateFlagEx && c.api.GetStateFlagEx(c.dev.device, &c.records.stateFlagEx) &&
        !(c.records.stateFlagEx.flag & 0x1))
        resumeScanning(c);
}

void RestartScan(Controller& c) {
    // Enter, enable, leave, in that order; each step is skipped when its export is missing.
    if (c.api.EnterDiagnosticMode) c.api.EnterDiagnosticMode(c.dev.device, 1);
    if (c.api.EnablePCAPScan) c.api.EnablePCAPScan(c.dev.device, 1);
    if (c.api.EnterDiagnosticMode) c.api.EnterDiagnosticMode(c.dev.device, 0);
}

int SendCmdQueryScanControlF3(Controller& c, uint16_t* word) {
    Packet p{0xF3, 0x00, 0x0F, 0x00, 0x00};
    // Byte 1 must echo 0xAA. Unlike the E4 status, the word is little-endian: bytes 0x00 and 0x20
    // give 0x2000, the bit SendCmdF3OrFD tests.
    if (!send(c, p) || p[1] != 0xAA) return 0;
    *word = uint16_t(p[4] << 8 | p[3]);
    return 1;
}

int SendCmdQueryReferenceVersionE4(Controller& c, uint16_t* version) {
    Packet p{0xE4, 0x00, 0x00, 0x00, 0x00};
    if (!send(c, p)) return 0;
    *version = uint16_t(p[2] * 100 + p[1]);
    return 1;
}

int SendCmdQueryInterfaceFB(Controller& c, uint8_t* status) {
    Packet p{0xFB, 0x00, 0x00, 0x00, 0x00};
    if (!send(c, p)) return 0;
    *status = p[4];
    return 1;
}

bool SendCmdPacket(Controller& c, uint8_t packet[5]) {
    if (!c.api.SendCmd) return false;
    // Request and reply share the buffer, so the caller's packet is overwritten by the reply.
    return c.api.SendCmd(c.dev.device, packet, packet) != 0;
}

int SendCmdQueryE0(Controller& c, uint8_t index, int n) {
    Packet p{0xE0, 0x00, index, 0x00, 0x00};
    // Returns -1 on failure, so a reply byte of 0 stays distinguishable.
    if (!send(c, p) || n < 0 || n > 4) return -1;
    return p[n];
}

int SendCmdReadParameterVersionF6(Controller& c) {
    Packet p{0xF6, 0x00, 0x10, 0x00, 0x00};
    // The reply must echo 0x00 and 0x10 in bytes 1 and 2; the version is byte 3 times 100 plus
    // byte 4, e.g. 1 and 5 give 105, and 0 means failure.
    if (!send(c, p) || p[1] != 0x00 || p[2] != 0x10) return 0;
    return p[3] * 100 + p[4];
}

void StopTouchScanning(Controller& c) {
    // Below 29 the scan is switched off; from 29 on, entering diagnostic mode stops it.
    // ResumeTouchScanning uses the same threshold.
    if (c.records.diagInfo.capability[3] < 29) {
        if (c.api.EnablePCAPScan) c.api.EnablePCAPScan(c.dev.device, 0);
    } else if (c.api.EnterDiagnosticMode) {
        c.api.EnterDiagnosticMode(c.dev.device, 1);
    }
}

bool ResumeTouchScanning(Controller& c) {
    // A library without the export has no such step to take.
    const auto diagnosticMode = [&](int on) {
        return !c.api.EnterDiagnosticMode || c.api.EnterDiagnosticMode(c.dev.device, on) != 0;
    };
    if (c.records.diagInfo.capability[3] < 29) {
        // Every step is sent even after one fails: as much of normal scanning comes back as can.
        const bool in = diagnosticMode(1);
        const bool scan = !c.api.EnablePCAPScan || c.api.EnablePCAPScan(c.dev.device, 1) != 0;
        const bool out = diagnosticMode(0);
        return in && scan && out;
    }
    // From 29 on, leaving diagnostic mode is the only step.
    return diagnosticMode(0);
}

bool SelectSlaveF4(Controller& c, uint8_t index) {
    for (int attempt = 0; attempt < kSlaveSelectTries; ++attempt) {
        // The gap comes between tries, not before the first.
        if (attempt) programSleep(c, kSlaveSelectGapMs);
        if (SendCmdF4(c, index, 0x01)) return true;
    }
    return false;
}

} // namespace vcx
