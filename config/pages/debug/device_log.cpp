/*
 * Writes a text report about the connected controller, appended to one file.
 * WriteLogDeviceInterface writes the header, interface, state words, feature flags, time stamps
 * and parameter lists, and reads any event-halt frame. startSteps and then repeated LogStep calls
 * each write one frame or one frequency selection: baseline, mode diffs, event halt, then raw
 * counts under each frequency-hopping mode. endLog restores the controller, appends the collected
 * failure lines, closes the file and notifies. The frame helpers turn a flat uint16_t array into
 * comma-separated rows, optionally followed by a difference block against the saved baseline.
 * WriteLogICRegisters separately dumps config words and two memory areas through E7 commands.
 */
#include "pages/debug/device_log.h"

#include "core/controller_api.h"
#include "core/device_text.h"
#include "core/report_header.h"
#include "diag/diag_state.h"
#include "diag/scan/scan_dlg.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace vcx {

// ---- Frame text ----------------------------------------------------------------

FrameShape FrameShapeOf(const DiagnosticInfo& info, int wholeCount) {
    // Each row takes wholeCount / rows values and the remainder is dropped; columns and extra
    // columns are capped to fit in one row. Example: rows 10, wholeCount 205, columns 16,
    // extraColumns 8 gives perRow 20, columns 16 and extraColumns 4. Zero rows, a non-positive
    // count, or fewer values than rows all give a default FrameShape.
    FrameShape s;
    if (info.rows == 0 || wholeCount <= 0) return s;
    s.rows = info.rows;
    s.perRow = wholeCount / s.rows;
    if (s.perRow == 0) return FrameShape{};
    s.columns = std::min<int>(info.columns, s.perRow);
    s.extraColumns = std::min<int>(info.extraColumns, s.perRow - s.columns);
    return s;
}

namespace {

// Formats one int through a 32-byte buffer; snprintf truncates anything longer.
void appendf(std::string& out, const char* format, int value) {
    char b[32];
    std::snprintf(b, sizeof b, format, value);
    out += b;
}

// "%d, " for every fifth column number, ", " for the others, columns 1..n-1.
void columnLabels(std::string& out, int n) {
    for (int i = 1; i < n; ++i) {
        if (i % 5 == 0)
            appendf(out, "%d, ", i);
        else
            out += ", ";
    }
}

// "index" plus the columns-1 labels makes one cell per column, and "Sector" plus its labels makes
// one cell per extra column. The header therefore has columns + extraColumns cells, which equals
// perRow when the two fill the row.
void labels(std::string& out, const FrameShape& s) {
    out += "index, ";
    columnLabels(out, s.columns);
    out += "Sector, ";
    columnLabels(out, s.extraColumns);
}

} // namespace

std::string FrameColumnLine(const FrameShape& s, bool differenceBlock) {
    std::string out;
    labels(out, s);
    if (differenceBlock) {
        // A single comma separates the two blocks when the labels cover the whole row; otherwise
        // two commas are used.
        out += s.perRow == s.columns + s.extraColumns ? ",index, " : ",,index, ";
        columnLabels(out, s.columns);
        out += "Sector, ";
        columnLabels(out, s.extraColumns);
    }
    out += "\n";
    return out;
}

// The header ends in "\n" and each row starts with "\n", so a blank line comes before the first
// row. Row r is read from r * perRow, so frame and baseline must each hold rows * perRow values.
// In the difference block, frame 120 against base 100 prints 20, or -20 when baselineMinusFrame is
// set.
std::string FrameText(const FrameShape& s, const uint16_t* frame, const uint16_t* baseline, FrameValueForm form,
                      bool baselineMinusFrame) {
    std::string out = FrameColumnLine(s, baseline != nullptr);
    for (int r = 0; r < s.rows; ++r) {
        out += "\n";
        const uint16_t* row = frame + size_t(r) * size_t(s.perRow);
        for (int i = 0; i < s.perRow; ++i) {
            const int v = row[i];
            switch (form) {
            // Values above 0x8000 are read as negative 16-bit numbers: 0xFFFF prints -1, while
            // 0x8000 itself prints 32768.
            case FrameValueForm::Signed: appendf(out, "%d, ", v > 0x8000 ? v - 0x10000 : v); break;
            case FrameValueForm::Unsigned: appendf(out, "%d, ", v); break;
            case FrameValueForm::Hex: appendf(out, "0x%04X, ", v); break;
            }
        }
        if (!baseline) continue;
        out += ", ";
        const uint16_t* base = baseline + size_t(r) * size_t(s.perRow);
        for (int i = 0; i < s.perRow; ++i)
            appendf(out, "%d, ", baselineMinusFrame ? int(base[i]) - int(row[i]) : int(row[i]) - int(base[i]));
    }
    return out;
}

// ---- Steps ---------------------------------------------------------------------

FrequencyStep FrequencyStepOf(int k, uint8_t currentFrequency, int modeCount) {
    // Intended for the frequency steps (k >= 9, k % 3 == 0): k 9, 12 and 15 give mode 0 with
    // phases 0, 1 and 2, and k 18 gives mode 1 with phase 0. Phase 0 keeps the upper six bits of
    // the current frequency and adds the mode (0x2D with mode 1 gives 0x2D). Phase 1 sends the
    // mode alone. Phase 2 sends 4 * (modeCount - 1) + mode, so modeCount 3 with mode 1 gives 9.
    FrequencyStep f;
    f.mode = (k - 9) / 9;
    f.phase = ((k - 9) % 9) / 3;
    switch (f.phase) {
    case 0: f.value = uint8_t((currentFrequency & 0xFC) + f.mode); break;
    case 1: f.value = uint8_t(f.mode); break;
    default: f.value = uint8_t(4 * (modeCount - 1) + f.mode); break;
    }
    return f;
}

// Produces one character per byte: bytes 0x20..0x7E are kept and every other byte shows as '.'.
std::string PrintableBytes(const uint8_t* bytes, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    return out;
}

// ---- The log -------------------------------------------------------------------

DeviceLog::DeviceLog(Controller& c, Notify notify) : c_(c), notify_(std::move(notify)) {}

// path_ is stored only on success, so resumeAfterOpenShort reopens the same file in append mode.
bool DeviceLog::open(const std::string& path) {
    if (!file_.open(path.c_str(), qvtext::TextWriter::Mode::Append)) return false;
    path_ = path;
    return true;
}

void DeviceLog::close() {
    if (file_.isOpen()) file_.close();
}

uint8_t DeviceLog::generation() const { return c_.records.diagInfo.capability[3]; }

int DeviceLog::deviceModeCount() const { return diagState().g_nFreqModeCount; }

// A non-zero paraVersion enables the F6 abnormal-level query and the abnormal frequency-hopping
// lines.
bool DeviceLog::itemProtocol() const { return c_.dev.paraVersion != 0; }

// Both words are what WriteLogFrequencyHopping prints. The 0x0F word is also what LogStep uses at
// step 9 as the frequency to select and later restore.
void DeviceLog::readFrequencies() {
    diagState().g_nFHMode = uint32_t(SendCmdReadF5(c_, 0x0F));
    abnormalFrequencyWord_ = uint16_t(SendCmdReadF5(c_, 0x0E));
}

// A negative count gives empty vectors. Both vectors are zero-filled, and their sizes bound every
// later copy into them.
void DeviceLog::allocateFrames(int wholeCount) {
    const size_t n = size_t(std::max(wholeCount, 0));
    baseline_.assign(n, 0);
    haltFrame_.assign(n, 0);
}

void DeviceLog::freeFrames() {
    baseline_.clear();
    haltFrame_.clear();
}

// A missing API pointer skips the call without any failure being recorded.
void DeviceLog::stopScanning() {
    if (generation() == 0) {
        if (c_.api.EnablePCAPScan) c_.api.EnablePCAPScan(c_.dev.device, 0);
    } else if (c_.api.EnterDiagnosticMode) {
        c_.api.EnterDiagnosticMode(c_.dev.device, 1);
    }
}

void DeviceLog::WriteLogDeviceInterface(int kind) { WriteLogDeviceInterface(file_, kind); }

void DeviceLog::WriteLogDeviceInterface(qvtext::TextWriter& f, int kind) {
    const ProgramRecords& r = c_.records;
    const std::array<uint8_t, 8>& ff = c_.dev.featureFlags;
    // A new log: nothing has failed yet.
    failure_.clear();
    failureLines_.clear();
    WriteLogHeader(f, c_, kind);
    f.printf("\nOS Version : %s\n", OsVersionText().c_str());

    f.printf("\r\nDevice Interface : %s\n",
             interfaceName(c_.dev.deviceType, r.fwInformation.interfaceBits).toUtf8().constData());
    const uint32_t type = c_.dev.deviceType;
    // The first matching bit wins, in this order: HID, RS232, then the driver group. Within the
    // driver group, DRIVER prints USB, DRIVER_EX prints RS232 and bit 0x10 alone prints I2C.
    // Without GetQVDriverVersionEx, the driver version prints as 0.0.0.0.
    if (type & QV_DEVICE_HID) {
        f.write("\nHost Interface : USB (Hid Driver)\n");
    } else if (type & QV_DEVICE_RS232) {
        f.write("\nHost Interface : RS232 (Com Port)\n");
    } else if (type & (QV_DEVICE_DRIVER | QV_DEVICE_DRIVER_EX | 0x10)) {
        f.write(type & QV_DEVICE_DRIVER ? "\nHost Interface : USB" : type & QV_DEVICE_DRIVER_EX ? "\nHost Interface : RS232"
                                                                                              : "\nHost Interface : I2C");
        uint32_t v[4] = {0, 0, 0, 0};
        if (c_.api.GetQVDriverVersionEx) c_.api.GetQVDriverVersionEx(c_.dev.device, v);
        f.printf(" (Quorvane Driver : %u.%u.%u.%u)\n", v[0], v[1], v[2], v[3]);
    }

    if (ff[4] & 0x01) {
        const uint16_t status = diagState().g_wSRVersion;
        // The version is stored in hundreds, so 215 prints "2.15".
        f.printf("\r\nSystem Reference Version : %d.%d\n", status / 100, status % 100);
        const int ready = SendCmdQueryE0(c_, 0xF7, 1);
        // A negative answer or a clear bit 0 means the base is not initialised. Otherwise the E4
        // status bit 0 decides between "Not Initialized" (set) and "Active" (clear).
        if (ready < 0 || !(ready & 0x01)) {
            f.write("\nSystem Reference State : Base not Initialed.\n");
        } else {
            uint16_t state = 0;
            if (!SendCmdGetStatusE4(c_, &state))
                f.write("\nSystem Reference State : Get State Failed.\n");
            else
                f.write(state & 0x01 ? "\nSystem Reference State : Not Initialized.\n"
                                     : "\nSystem Reference State : Active.\n");
        }
    }

    StateFlagEx& st = c_.records.stateFlagEx;
    // The size field is set before every call. The struct lives in the controller's records, so
    // the values read stay there after the log.
    st.size = sizeof st;
    if (c_.api.GetStateFlagEx && c_.api.GetStateFlagEx(c_.dev.device, &st))
        f.printf("\r\nVCXM_FLAG = 0x%04X VCXM_STAT = 0x%04X VCXM_STAT2 = 0x%04X VCXM_DIAG = 0x%04X\n", st.flag, st.status,
                 st.status2, st.diagnostic);
    else
        f.write("\r\nGet State and Flag Failed.\r\n");

    f.printf("\nFeature Flag1 = 0x%02X Feature Flag2 = 0x%02X Feature Flag3 = 0x%02X Feature Flag4 = 0x%02X\n", ff[0],
             ff[1], ff[2], ff[3]);
    // Flags 5 to 8 are printed only when at least one of them is non-zero.
    if (ff[4] || ff[5] || ff[6] || ff[7])
        f.printf("\nFeature Flag5 = 0x%02X Feature Flag6 = 0x%02X Feature Flag7 = 0x%02X Feature Flag8 = 0x%02X\n",
                 ff[4], ff[5], ff[6], ff[7]);
    // The time values print as the C library's ctime text, its line end kept.
    // (asctime's day and month names are the C locale's whatever the program's locale).
    auto stamp = [&f](const char* format, uint32_t value) {
        // A zero time value prints nothing, and a null ctime result prints an empty time.
        if (value == 0) return;
        const std::time_t t = std::time_t(value);
        const char* text = std::ctime(&t);
        f.printf(format, text ? text : "");
    };
    stamp("\nFirmware Time Stamp : %s\n", r.fwInformation.controllerWord[0]);
    stamp("Slave Time Stamp : %s\n", r.fwInformation.controllerWord[1]);

    // Scanning is stopped before the queries that follow; WriteLogEventHalt restarts it for
    // generations 1 to 31.
    stopScanning();
    if (ff[1] & 0x40) WriteLogFrequencyHopping(f);
    uint8_t maximum = 0, level = 0;
    if (itemProtocol() && (ff[0] & 0x80) && SendCmdQueryF6(c_, &maximum, &level)) f.printf("\nAbnormal Level = %d\n", level);
    if (c_.dev.paraVersion > 0) f.printf("\n0xF6 Version : %d.%d\n", c_.dev.paraVersion / 100, c_.dev.paraVersion % 100);
    // The generation prints its high nibble and low nibble, so 0x23 prints "2.3".
    if (generation() != 0) f.printf("\n0xF9 Version : %d.%d\n", generation() >> 4, generation() & 15);

    WriteLogParameterLists(f);
    WriteLogEventHalt(f);
}

void DeviceLog::WriteLogFrequencyHopping(qvtext::TextWriter& f) {
    const uint32_t word = diagState().g_nFHMode;
    // A word of 0xFF00 is treated as a failed read. Otherwise the mode is the low two bits and the
    // whole word is printed as the frequency: 0x2D gives mode 1 and Frequency 45.
    if (word == 0xFF00)
        f.write("\nGet Frequence Hopping mode failed.\n");
    else
        f.printf("\nFrequence Hopping mode : %u\nFrequency : %u\n", word & 3, word);
    if (!itemProtocol() || !(c_.dev.featureFlags[3] & 0x20)) return;
    if (abnormalFrequencyWord_ == 0xFF00)
        f.write("\nGet Abnormal Scan Frequence Hopping mode failed.\n");
    else
        f.printf("\nAbnormal Scan Frequence Hopping mode = %d\nFrequency : %d\n", abnormalFrequencyWord_ & 3,
                     abnormalFrequencyWord_);
}

void DeviceLog::WriteLogParameterLists(qvtext::TextWriter& f) {
    const ParameterList& l = c_.records.paraList;
    // Without lists read, only the failure line is written; no CRC and no lists follow.
    if (!c_.dev.listsRead) {
        f.write("\r\nGet Parameters List Failed.\n");
        return;
    }
    f.printf("\r\nParameters CRC : x%04X\n", unsigned(c_.dev.parameterCrc));
    auto list = [&f](const char* heading, const uint8_t* bytes, int length) {
        // Null or empty lists are skipped. Each group of 16 bytes starts on a new line, so the
        // heading's own trailing newline leaves a blank line before the bytes.
        if (!bytes || length <= 0) return;
        f.write(heading);
        for (int i = 0; i < length; ++i) {
            if (i % 16 == 0) f.write("\n");
            f.printf("0x%02X, ", bytes[i]);
        }
        f.write("\n");
    };
    list("\nAP Parameters :\n", l.touchList, l.touchLength);
    list("\nBoot Parameters :\n", l.bootList, l.bootLength);
    list("\nDebug Parameters :\n", l.debugList, l.debugLength);
    // At most four slave lists are printed, and every slave uses the one shared slaveLength.
    const int slaves = std::clamp(int(c_.records.fwVersion.slaveCount), 0, 4);
    for (int i = 0; i < slaves; ++i) {
        if (!l.slaveList[i] || l.slaveLength == 0) continue;
        char heading[40];
        std::snprintf(heading, sizeof heading, "\nSlave %d Parameters :\n", i + 1);
        list(heading, l.slaveList[i], l.slaveLength);
    }
}

void DeviceLog::WriteLogEventHalt(qvtext::TextWriter& f) {
    // Returning early here (invalid debug record, no API, failed call, or kind 0) leaves haltKind_
    // and haltFrameRead_ unchanged.
    if (!c_.records.debug.valid) return;
    const ParameterFunctionTable& t = c_.records.paraFuncTable;
    uint8_t kind = 0;
    if (!t.GetEventHalt || !t.GetEventHalt(c_.dev.device, &kind) || kind == 0) return;
    // The kind stays set whether or not the frame reads: the halt is released on it.
    haltKind_ = kind;
    haltFrameRead_ = false;
    const uint8_t gen = generation();
    // Generations 1 to 31 re-enter diagnostic mode, enable scanning and wait 300 before the frame
    // is read.
    if (gen >= 1 && gen <= 31) {
        if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, 1);
        if (c_.api.EnablePCAPScan) c_.api.EnablePCAPScan(c_.dev.device, 1);
        programSleep(c_, 300);
    }
    NewRawArray& a = c_.records.newRawArray;
    // A failure is written to the file at once and also queued by fail, so it is repeated at
    // endLog.
    if (!c_.api.GetNewDiffMutu || !a.whole || !c_.api.GetNewDiffMutu(c_.dev.device, &a)) {
        f.write("\nGet Event Halt Failed.\n");
        fail("Get Event Halt Failed.");
        return;
    }
    // The copy is bounded by haltFrame_'s size. Without allocateFrames this copies nothing, and
    // WriteLogRawData then treats the empty frame as unread.
    const size_t n = std::min(haltFrame_.size(), size_t(std::max(a.wholeCount, 0)));
    std::copy(a.whole, a.whole + n, haltFrame_.begin());
    haltFrameRead_ = true;
}

bool DeviceLog::WriteLogRawData(Frame kind, int number) {
    NewRawArray& a = c_.records.newRawArray;
    NewDiagRequest& request = c_.records.newDiagRequest;
    request.cbSize = sizeof request;
    // The request is reset on every call, so no argument from an earlier frame carries over.
    request.scanArgument = request.loadArgument = request.reserved = 0;
    const bool arrays = a.whole && a.wholeCount > 0;
    bool read = false;
    const char* failed = "";
    char heading[64] = {};
    switch (kind) {
    case Frame::Baseline:
        request.dataKind = 0;
        read = arrays && c_.api.GetNewDiagData && c_.api.GetNewDiagData(c_.dev.device, &a, &request);
        std::snprintf(heading, sizeof heading, "\r\nBase Line :\n");
        failed = "\r\nGet Base Line Failed.\n";
        break;
    case Frame::ModeDiff:
        // Mode diff 2, for example, is requested with data kind 0x82.
        request.dataKind = uint8_t(0x80 | number);
        read = arrays && c_.api.GetNewDiagData && c_.api.GetNewDiagData(c_.dev.device, &a, &request);
        std::snprintf(heading, sizeof heading, "\r\nFrequence Hopping Mode Diff %d :\n", number);
        failed = "\r\nGet Mode Diff Failed.\n";
        break;
    case Frame::EventHalt:
        // failed stays empty here because the failure was already written when the halt frame was
        // read.
        read = haltFrameRead_ && !haltFrame_.empty();  // a frame not read was said at once
        std::snprintf(heading, sizeof heading, "%s",
                      haltKind_ & 0x01   ? "\r\nFinger Event Halt :\n"
                      : haltKind_ & 0x02 ? "\r\nWater Event Halt :\n"
                                         : "\r\nUnknown Event Halt :\n");
        break;
    case Frame::RawCount:
        request.dataKind = 0;
        read = arrays && c_.api.GetNewRawCount && c_.api.GetNewRawCount(c_.dev.device, &a, &request);
        std::snprintf(heading, sizeof heading, "\nRaw Count %d :\n", number);
        failed = "\nGet Raw Count Failed.\n";
        break;
    }
    // Every output of this method goes to file_, not to a writer passed to
    // WriteLogDeviceInterface.
    if (!read) {
        file_.write(failed);
        return false;
    }
    const int whole = kind == Frame::EventHalt ? int(haltFrame_.size()) : a.wholeCount;
    const FrameShape shape = FrameShapeOf(c_.records.diagInfo, whole);
    const uint16_t* frame = kind == Frame::EventHalt ? haltFrame_.data() : a.whole;
    // The saved baseline is what later raw-count frames are subtracted from, bounded by
    // baseline_'s size.
    if (kind == Frame::Baseline)
        std::copy(a.whole, a.whole + std::min(baseline_.size(), size_t(a.wholeCount)), baseline_.begin());
    // Raw frames, and a raw event-halt frame, show their difference to the baseline.
    const uint8_t choice = c_.records.debug.item[7].value;
    const bool haltRaw = kind == Frame::EventHalt && choice == 0;
    // The difference block appears only when baseline_ holds a full shape's worth of values, so
    // without allocateFrames raw frames print alone.
    const bool difference = (kind == Frame::RawCount || haltRaw) && baseline_.size() >= size_t(shape.count());
    // Frames other than event halt always print signed. For event-halt frames, debug item 7
    // selects the form: 1 gives hex, 0 gives unsigned, and any other value gives signed.
    const FrameValueForm form = kind != Frame::EventHalt ? FrameValueForm::Signed
                                : choice == 1            ? FrameValueForm::Hex
                                : choice == 0            ? FrameValueForm::Unsigned
                                                         : FrameValueForm::Signed;
    file_.write(heading);
    // Feature flag 2 bit 0 selects baseline minus frame instead of frame minus baseline.
    file_.write(FrameText(shape, frame, difference ? baseline_.data() : nullptr, form, c_.dev.featureFlags[1] & 0x01));
    notify_(1, 1);
    return true;
}

// failureLines_ is written into the file at endLog. failure_ joins the reasons with newlines for
// the failed callback, so two failures "A" and "B" give "A\nB".
void DeviceLog::fail(const std::string& what) {
    failureLines_.push_back("\nWrite Log Failed : " + what + "\n");
    failure_ += (failure_.empty() ? "" : "\n") + what;
}

void DeviceLog::startSteps() {
    step_ = 0;
    // A frequency of 0xFF tells endLog there is nothing to restore; step 9 replaces it with the
    // read frequency.
    frequency_ = 0xFF;
    // When the device reports no modes, three is assumed, so the mode diffs at steps 1 and 2 are
    // still tried.
    modeCount_ = deviceModeCount() ? deviceModeCount() : 3;
    // The first part's failures (the event-halt frame) stay: they are told at the end.
}

// Each call does one unit and returns true while more remains. Step 0 is the baseline, steps 1 and
// 2 the mode diffs, and step 3 the event halt and scan start. Steps 4 to 8 are raw counts 1 to 5.
// From step 9 on, each multiple of 3 selects a frequency and the next two steps are raw counts 1
// and 2 (step 10 gives 1, step 11 gives 2). The method returns false once endLog has run, or while
// paused for the open/short part.
bool DeviceLog::LogStep() {
    int& k = step_;
    if (k == 0) {
        // A failed baseline only writes its failure line; the steps continue either way.
        WriteLogRawData(Frame::Baseline, 0);
        k = 1;
    } else if (k == 1 || k == 2) {
        // A mode diff is written only when the mode count exceeds the step; the step advances
        // either way.
        if (k < modeCount_) WriteLogRawData(Frame::ModeDiff, k);
        ++k;
    } else if (k == 3) {
        if (haltKind_) WriteLogRawData(Frame::EventHalt, 0);
        bool ok = true;
        if (generation() == 0) {
            ok = c_.api.EnterDiagnosticMode && c_.api.EnterDiagnosticMode(c_.dev.device, 1);
            programSleep(c_, 300);
            ok = ok && c_.api.EnablePCAPScan && c_.api.EnablePCAPScan(c_.dev.device, 1);
        }
        if (!ok) {
            fail("Ended before Raw Count 1 : Start Scan Failed.");
            k = kLogStepEnd;
        } else {
            k = 4;
            // The caller resumes through resumeAfterOpenShort and then calls LogStep again from
            // step 4.
            if (startedByNoiseLog) {
                // The open/short part appends to the file: it is closed until the noise log resumes the steps.
                file_.close();
                scanShared().debugLogPath = path_;
                notify_(11, 0);
                return false;
            }
        }
    } else if (k >= 4 && k <= kLogLastStep) {
        if (k < 9 || k % 3 != 0) {
            const int number = k < 9 ? k - 3 : k % 3;
            if (WriteLogRawData(Frame::RawCount, number)) {
                ++k;
            } else {
                fail("Ended at Raw Count " + std::to_string(number) + " : Get Raw Count Failed.");
                k = kLogStepEnd;
            }
        } else {
            const FrequencyStep s = FrequencyStepOf(k, frequency_, modeCount_);
            const bool select = s.mode < modeCount_;
            // A mode at or past modeCount_ ends the log with no failure recorded.
            if (select && SendCmdF5(c_, s.value)) {
                if (s.phase == 0)
                    file_.printf("\nFrequence Hopping Mode %d (Frequence : %d)\n", s.mode, frequency_ >> 2);
                else if (s.phase == 1)
                    file_.printf("\nFrequence Hopping Mode %d and use Minimum Frequence :\n", s.mode);
                else
                    file_.printf("\nFrequence Hopping Mode %d and use Maximum Frequence :\n", s.mode);
                ++k;
            } else {
                // Past the last mode the log is complete; a refused selection ends it early.
                if (select) {
                    static const char* const kWhich[] = {"Current", "Minimum", "Maximum"};
                    fail("Ended at Frequence Hopping Mode " + std::to_string(s.mode) + " (" + kWhich[s.phase % 3] +
                         " Frequence) : Select Frequence Failed.");
                }
                k = kLogStepEnd;
            }
        }
    }
    // Step 9 is reached only right after step 8, so this runs once, before the first selection. A
    // successful read replaces the assumed mode count with the device's count and arms the
    // frequency restore in endLog.
    if (k == 9) {
        const uint32_t word = diagState().g_nFHMode;
        if (deviceModeCount() == 0 || word == 0xFF00) {
            // No frequency-hopping modes: complete; modes whose frequency was not read: ended early.
            if (deviceModeCount() != 0) fail("Ended before Frequence Hopping Mode 0 : Get Frequence Hopping mode failed.");
            k = kLogStepEnd;
        } else {
            modeCount_ = deviceModeCount();
            frequency_ = uint8_t(word);
        }
    }
    if (k > kLogLastStep) {
        endLog();
        return false;
    }
    return true;
}

// Clears the shared path that LogStep published, then reports whether the file reopened.
bool DeviceLog::resumeAfterOpenShort() {
    scanShared().debugLogPath.clear();
    return open(path_);
}

void DeviceLog::endLog() {
    // The controller is put back as the log found it; a step it refuses is the log's failure.
    if (frequency_ != 0xFF && !SendCmdF5(c_, frequency_)) {
        char what[64];
        std::snprintf(what, sizeof what, "Restore Frequence 0x%02X Failed.", frequency_);
        fail(what);
    }
    if (!c_.api.EnterDiagnosticMode || !c_.api.EnterDiagnosticMode(c_.dev.device, 0))
        fail("Leave Diagnostic Mode Failed.");
    // The failure lines are written after the restore and leave attempts, so failures of those two
    // are included too.
    for (const std::string& line : failureLines_) file_.write(line);
    close();
    // forSystemReference is cleared at every end; it selects notification code 7 instead of 1.
    const bool reference = forSystemReference;
    forSystemReference = false;
    if (failure_.empty()) {
        notify_(reference ? 7 : 1, 0xFFFF);
        return;
    }
    // Not "finished": the progress only ends, and the failure is told.
    notify_(reference ? 7 : 1, 0xFFFE);
    if (failed) failed(failure_, reference);
}

// ---- The register dump -----------------------------------------------------------

namespace {

// Reply bytes 1..4 of an E7 answer, as SendCmdE7 gives them (little-endian).
void replyBytes(uint32_t out, uint8_t b[4]) {
    // Byte i takes bits 8i..8i+7, so 0x44332211 gives 11 22 33 44.
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(out >> (8 * i));
}

// The size answer: reply bytes 2..4, big-endian.
uint32_t sizeOf(uint32_t out) {
    uint8_t b[4];
    replyBytes(out, b);
    // For example, out 0x00100000 gives bytes 00 00 10 00 and a size of 0x1000.
    return uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

} // namespace

// Returns false only when the size query fails, with nothing written. Once the heading is written
// it returns true, even if a read fails partway after writing the failed text. Each 16-byte line
// is read as four 4-byte reads at a + 4 * part, and a size that is not a multiple of 16 still
// reads a whole last line. Progress is notified every 0x100 bytes.
bool DeviceLog::dumpMemory(qvtext::TextWriter& w, uint8_t sizeSelector, uint8_t readSelector, const char* heading,
                           const char* failed) {
    uint32_t out = 0;
    if (!SendCmdE7(c_, sizeSelector, 0, &out)) return false;
    const uint32_t size = std::min(sizeOf(out), kMaxDumpBytes);
    w.write(heading);
    for (uint32_t a = 0; a < size; a += 16) {
        w.printf("[%04X] ", a);
        uint8_t bytes[16] = {};
        for (uint32_t part = 0; part < 4; ++part) {
            if (!SendCmdE7(c_, readSelector, a + 4 * part, &out)) {
                w.write(failed);
                return true;
            }
            replyBytes(out, bytes + 4 * part);
            w.printf("%02X %02X %02X %02X ", bytes[4 * part], bytes[4 * part + 1], bytes[4 * part + 2],
                     bytes[4 * part + 3]);
        }
        w.printf("%s\n", PrintableBytes(bytes, 16).c_str());
        if ((a + 16) % 0x100 == 0) notify_(1, 1);
    }
    return true;
}

void DeviceLog::WriteLogICRegisters(qvtext::TextWriter& w) {
    uint32_t out = 0;
    if (!SendCmdE7(c_, 0xB0, 0, &out)) return;
    // The word count is capped at kMaxConfigWords.
    const uint32_t count = std::min(sizeOf(out), kMaxConfigWords);
    w.write("\r\nGet IC Config :\n");
    for (uint32_t i = 0; i < count; ++i) {
        // The index goes in bits 16 to 23 of the argument, so i 3 is sent as 0x030000.
        if (!SendCmdE7(c_, 0x30, (i & 0xFF) << 16, &out)) {
            w.write("\nGet IC Config Failed.\n");
            break;
        }
        uint8_t b[4];
        replyBytes(out, b);
        w.printf("[%02X] 0x%02X%02X%02X%02X\n", i, b[0], b[1], b[2], b[3]);
    }
    // A failed SFR size query also skips the data RAM dump. A config read failure does not skip
    // either dump.
    if (!dumpMemory(w, 0xA0, 0x20, "\r\nGet SFR :\n", "\nGet SFR Failed.\n")) return;
    dumpMemory(w, 0x90, 0x10, "\r\nGet Data Ram :\n", "\nGet Data Ram Failed.\n");
}

} // namespace vcx
