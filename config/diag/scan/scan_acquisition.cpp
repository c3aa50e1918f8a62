/*
 * Steps a scan through its frames as a state machine driven by frame_. Begin resets the state;
 * before each frame Next returns a Read that says how to fetch it, and after it FrameArrived
 * copies the frame into DiagState, advances frame_ and returns an After value whose flag is set at
 * the final frame. A control-board scan keeps three frames taken under its pattern. The other kind
 * keeps raw frames, extra and last-column data, then open/short pattern frames, then
 * per-frequency-mode frames when the device supports them. Finish leaves diagnostic mode and
 * Cancel also clears the pattern; failed restores build up as bits in restoreFailures_.
 */
#include "diag/scan/scan_acquisition.h"

#include "core/controller_api.h"

#include <algorithm>

namespace vcx {

namespace {

constexpr uint8_t kModeFrameFlags = 0x12;  // capability byte 2 bits 1 and 4: frequency-mode frames

// Copies up to n values of a library array, zeroing what it lacks: a NULL
// array or a short count leaves zeros, never a read past the array.
void copyFrame(Frame& to, size_t n, const uint16_t* from, int32_t count) {
    to.assign(n, 0);
    if (!from || count <= 0) return;
    const size_t k = std::min(n, size_t(count));
    std::copy(from, from + k, to.begin());
}

} // namespace

bool ScanAcquisition::PanelReady() { return SendCmdReadE0(c_, 0xF7, 1) & 0x01; }

// Must be called before the first Next: frame_ at 0 is what makes Next enter diagnostic mode, and
// restoreFailures_ starts clear for the new scan.
void ScanAcquisition::Begin(Kind kind) {
    kind_ = kind;
    frame_ = 0;
    restoreFailures_ = 0;
}

bool ScanAcquisition::diagnosticMode(int on) {
    // Reports failure without calling anything when the library lacks the entry point.
    return c_.api.EnterDiagnosticMode && c_.api.EnterDiagnosticMode(c_.dev.device, on);
}

void ScanAcquisition::patternOff() {
    // A failed clear is recorded instead of stopping the scan.
    if (!SendCmdF3OrFD(c_, kPatternNone)) restoreFailures_ |= kRestorePattern;
}

// Both capability bits must be set and the state must report at least one mode.
bool ScanAcquisition::modeFrames() const {
    return (c_.records.diagInfo.capability[2] & kModeFrameFlags) == kModeFrameFlags && s_.g_nFreqModeCount > 0;
}

// Never more modes than ModeFrame has room for.
int ScanAcquisition::modeCount() const { return std::min<int>(s_.g_nFreqModeCount, kMaxFreqModes); }

ScanAcquisition::Read ScanAcquisition::Next() {
    // A control-board scan enters diagnostic mode and sets its pattern at frame 0, then returns a
    // default Read for every frame.
    if (kind_ == Kind::ControlBoard) {
        if (frame_ == 0) {
            diagnosticMode(1);
            SendCmdF3OrFD(c_, kPatternControlBoard);
        }
        return {};
    }
    if (frame_ == 0) diagnosticMode(1);
    if (frame_ < kFrameFirstMode) return {};
    const int m = frame_ - kFrameFirstMode;
    // The first mode frame uses the default Read; each later mode m asks for DiagWithKind with m
    // in the low bits and bit 7 set, so mode 2 sends 0x82.
    if (modeFrames() && m < modeCount()) {
        if (m == 0) return {};
        return {false, DiagDataWorker::Request::DiagWithKind, uint8_t(m | 0x80)};
    }
    return {true};
}

ScanAcquisition::After ScanAcquisition::FrameArrived() {
    const NewRawArray& raw = c_.records.newRawArray;
    const DiagnosticInfo& info = c_.records.diagInfo;
    // Frame length comes from the grid size reported when the frame arrives.
    const size_t n = size_t(info.rows) * size_t(info.columns);
    if (kind_ == Kind::ControlBoard) {
        // Only frames 0 to 2 are kept; the third arrival clears the pattern and sets the flag.
        if (frame_ < 3) copyFrame(s_.ScanFrame[size_t(frame_)], n, raw.mutual, raw.mutualCount);
        ++frame_;
        if (frame_ >= 3) {
            patternOff();
            return {true, 10};
        }
        return {false, 10};
    }
    // Frames before kFrameFirstRaw are counted but not kept.
    if (frame_ < kFrameFirstScan - 1) {
        if (frame_ >= kFrameFirstRaw)
            copyFrame(s_.RawFrame[size_t(frame_ - kFrameFirstRaw)], n, raw.mutual, raw.mutualCount);
        ++frame_;
        if (frame_ == kFrameFirstScan - 1) {
            // Extra and last-column data keep their existing sizes and are taken from the frame
            // that ends the raw run.
            copyFrame(s_.ExtraFrame, s_.ExtraFrame.size(), raw.extra, raw.extraCount);
            copyFrame(s_.LastColumn, s_.LastColumn.size(), raw.last, raw.lastCount);
            SendCmdF3OrFD(c_, kPatternOpenShort);
            // There is no frame 6: the pattern's first frame is frame 7.
            frame_ = kFrameFirstScan;
            return {false, 100};
        }
        return {false, 10};
    }
    if (frame_ < kFrameFirstMode) {
        copyFrame(s_.ScanFrame[size_t(frame_ - kFrameFirstScan)], n, raw.mutual, raw.mutualCount);
        ++frame_;
        // The pattern is cleared as soon as the last open/short frame is in, before any mode frame
        // is read.
        if (frame_ == kFrameFirstMode) {
            patternOff();
            return {false, 10};
        }
        return {false, 100};
    }
    const int m = frame_ - kFrameFirstMode;
    // Each mode frame is stored under its index m; the flag is set when frame_ reaches
    // kFrameFirstMode + kMaxFreqModes.
    if (modeFrames() && m < modeCount()) {
        copyFrame(s_.ModeFrame[size_t(m)], n, raw.mutual, raw.mutualCount);
        ++frame_;
        return {frame_ == kFrameFirstMode + kMaxFreqModes, 10};
    }
    return {false, 10};
}

void ScanAcquisition::Finish() {
    // A failure to leave diagnostic mode is recorded in restoreFailures_.
    if (!diagnosticMode(0)) restoreFailures_ |= kRestoreDiagnosticMode;
}

// Clears the pattern first and then leaves diagnostic mode; each failure is recorded.
void ScanAcquisition::Cancel() {
    patternOff();
    Finish();
}

}  // namespace vcx
