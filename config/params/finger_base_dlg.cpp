/*
 * Three parameter pages, each built on one grid and filled from the controller's records through
 * the field table. The first finger page has a sensitivity slider with its "-" / "+" pair and six
 * edits. The second finger page has two switches and three edits. The base page has four update
 * edits. Each constructor lays out controls by id, wires their handlers, then calls initDialog.
 * LoadDlgItem later reads the records into the controls, and the handlers write each user change
 * straight back into the record byte the field table points at.
 */
#include "params/finger_base_dlg.h"

#include "params/page_build.h"
#include "params/param_bitmaps.h"
#include "params/param_units.h"
#include "core/controller_api.h"
#include "core/program_state.h"

#include <QPushButton>
#include <QSlider>

#include <algorithm>

namespace vcx {

using namespace pagebuild;

namespace {
constexpr const char* kSensitivity = "finger.sensitivity";
// Keys are listed in the order of edits 520..525 (520..523 for kBaseEdits), because fieldEdits and
// editTips pair keys[i] with id 520 + i; reordering a list without its captions puts values under
// the wrong captions.
const char* const kFingerEdits[] = {"finger.maxContacts", "finger.windowLockSlow", "finger.fastMotion",
                                    "finger.downDebounce", "finger.upDebounce", "finger.sampleRate"};
const char* const kBaseEdits[] = {"base.driverNumber", "base.startDelay", "base.inactiveCount", "base.activeCount"};
} // namespace

CQVxF6FingerDlg::CQVxF6FingerDlg(Controller& c, QWidget* parent) : CQVParaParentDlg(c, kTemplate, parent) {
    auto* grid = new QGridLayout(this);
    auto* minus = button(this, grid, 0, 0, 450, "Insensitive ( - )");
    auto* sl = slider(this, grid, 0, 1, 504);
    auto* plus = button(this, grid, 0, 2, 451, "( + ) Sensitive");
    label(this, grid, 0, 3, 320);
    const char* captions[] = {"Max contact number :", "Window lock (slow) :", "Fast motion threshold :",
                              "Down debouncing :",    "Up debouncing :",      "Sample rate limit :"};
    const char* units[] = {"", "", "", "x 2 ms", "x 2 ms", "ms"};
    for (int i = 0; i < 6; ++i) {
        caption(this, grid, 1 + i, 0, captions[i]);
        edit(this, grid, 1 + i, 1, 520 + i);
        // Rows 1 and 2 get labels 321 and 322 instead of fixed unit captions, because their units
        // depend on the area pitch and LoadDlgItem writes them.
        if (i == 1 || i == 2) label(this, grid, 1 + i, 2, 320 + i);
        else caption(this, grid, 1 + i, 2, units[i]);
    }
    caption(this, grid, 7, 0, "Finger Recognize :");
    ConnectClick(picture(this, grid, 7, 1, 510), [this] { clickSwitch(); });
    grid->setRowStretch(8, 1);
    connect(minus, &QPushButton::clicked, this, [this] { step(false); });
    connect(plus, &QPushButton::clicked, this, [this] { step(true); });
    ConnectSliderEnd(sl, [this](int p) { sliderEnded(p); });
    // While the slider is dragged, only label 320 follows it; the record byte is written once the
    // drag ends, in sliderEnded.
    ConnectSliderMoved(sl, [this](int p) {
        const FieldStep s = fieldStep(c_.records, kSensitivity);
        if (s.present) setText(this, 320, QString::number(SensitivityLevelOf(p, s.range.maximum)));
    });
    ConnectEditGroup(this, edits_, 6);
    initDialog();
}

void CQVxF6FingerDlg::showLevel() {
    const FieldStep s = fieldStep(c_.records, kSensitivity);
    // The value is dereferenced without checking present, so every caller checks present first.
    setText(this, 320, QString::number(SensitivityLevelOf(*s.value, s.range.maximum)));
}

void CQVxF6FingerDlg::LoadDlgItem() {
    ProgramRecords& r = c_.records;
    const FieldStep s = fieldStep(r, kSensitivity);
    auto* sl = qvui::findControl<QSlider>(this, 504);
    {
        // Blocked so that setting the range and position while loading does not run the slider
        // handlers and write to the record.
        QSignalBlocker quiet(sl);
        sl->setRange(s.range.minimum, s.range.maximum);
        sl->setTickInterval(1);
        sl->setSliderPosition(*s.value);
    }
    sl->setEnabled(s.present);
    if (s.present) {
        showLevel();
        EnableStepPair(*s.value, s.range, 450, this);
    } else {
        setText(this, 320, QString());
        enableId(this, 450, false);
        enableId(this, 451, false);
    }
    fieldEdits(edits_, support_, r, kFingerEdits);
    loadEditsQuiet(this, support_, edits_);
    SetRangeTips(this, edits_);
    fieldSwitches(recognize_, r, {"finger.recognize"});
    LoadSwitchGroup(recognize_, this);
    // The pitch sets the unit text of window lock (321) and fast motion (322).
    const double p = AreaPitch(r, c_.dev.paraVersion, c_.dev.featureFlags, true);
    setText(this, 321, WindowLockUnit(p));
    setText(this, 322, FastMotionUnit(p));
}

void CQVxF6FingerDlg::sliderEnded(int position) {
    const FieldStep s = fieldStep(c_.records, kSensitivity);
    if (!s.present) return;
    *s.value = uint8_t(std::clamp(position, s.range.minimum, s.range.maximum));
    showLevel();
    EnableStepPair(*s.value, s.range, 450, this);
}

void CQVxF6FingerDlg::step(bool up) {
    const FieldStep s = fieldStep(c_.records, kSensitivity);
    if (!s.present) return;
    StepValue(*s.value, s.range, 450, this, up);
    showLevel();
    // Moves the slider to the value the buttons just changed, so the two controls agree.
    qvui::findControl<QSlider>(this, 504)->setSliderPosition(*s.value);
}

void CQVxF6FingerDlg::clickSwitch() {
    // The recognize group holds a single switch, so the index is always 0.
    recognize_.index = 0;
    ToggleSwitch(recognize_, this);
}

void CQVxF6FingerDlg::SetDlgItemTip() {
    stepTips(this, 450, kSensitivity);
    editTips(this, 520, kFingerEdits);
    SetRangeTips(this, edits_);
}

CQVxF6Finger2Dlg::CQVxF6Finger2Dlg(Controller& c, QWidget* parent) : CQVParaParentDlg(c, kTemplate, parent) {
    auto* grid = new QGridLayout(this);
    caption(this, grid, 0, 0, "Dynamic threshold :");
    ConnectClick(picture(this, grid, 0, 1, 510), [this] { clickSwitch(0); });
    caption(this, grid, 1, 0, "Lower threshold :");
    ConnectClick(picture(this, grid, 1, 1, 511), [this] { clickSwitch(1); });
    const char* captions[] = {"Window lock (post) :", "Mutual threshold :", "Sector threshold :"};
    for (int i = 0; i < 3; ++i) {
        caption(this, grid, 2 + i, 0, captions[i]);
        edit(this, grid, 2 + i, 1, 520 + i);
    }
    grid->setRowStretch(5, 1);
    ConnectEditGroup(this, edits_, 3);
    initDialog();
}

void CQVxF6Finger2Dlg::LoadDlgItem() {
    ProgramRecords& r = c_.records;
    fieldSwitches(switches_, r, {"finger.dynamicThreshold", "finger.lowerThreshold"});
    LoadSwitchGroup(switches_, this);
    fieldEdits(edits_, support_, r, {"finger.windowLockPost", "finger.mutual", "finger.sector"});
    loadEditsQuiet(this, support_, edits_);
    SetRangeTips(this, edits_);
}

void CQVxF6Finger2Dlg::clickSwitch(int index) {
    // Only switch 0 (picture 510) and switch 1 (picture 511) exist; any other index is ignored.
    if (index < 0 || index > 1) return;
    switches_.index = index;
    ToggleSwitch(switches_, this);
}

CQVxF6BaseDlg::CQVxF6BaseDlg(Controller& c, QWidget* parent) : CQVParaParentDlg(c, kTemplate, parent) {
    auto* grid = new QGridLayout(this);
    const char* captions[] = {"Update driver number :", "Start update delay time :", "Inactive update delay count :",
                              "Active update delay count :"};
    for (int i = 0; i < 4; ++i) {
        caption(this, grid, i, 0, captions[i]);
        edit(this, grid, i, 1, 520 + i);
    }
    label(this, grid, 1, 2, 321)->setText(QStringLiteral("* 100ms"));
    grid->setRowStretch(4, 1);
    ConnectEditGroup(this, edits_, 4, [this](int i) {
        // Edit 0 shows driverShown_ rather than the record byte, so its change is written back
        // minus one: typing 8 stores 7.
        if (i == 0) *FieldByte(c_.records, fieldRow(kBaseEdits[0])) = uint8_t(driverShown_ - 1);
    });
    initDialog();
}

void CQVxF6BaseDlg::LoadDlgItem() {
    fieldEdits(edits_, support_, c_.records, kBaseEdits);
    // Shown as value + 1 in a byte: 1..255 (values 0..254), a value of 255 shown as 255.
    driverShown_ = uint8_t(std::min(*edits_.values[0] + 1, 255));
    // From here on, edit 0 reads and writes driverShown_, and the constructor's handler carries
    // each change back to the record.
    edits_.values[0] = &driverShown_;
    loadEditsQuiet(this, support_, edits_);
    SetRangeTips(this, edits_);
    EnableDlgItem();
}

void CQVxF6BaseDlg::EnableDlgItem() {
    const FieldStep mode = fieldStep(c_.records, "water.mode");
    // Without the mode row, the enable states stay as they are.
    if (!mode.present) return;
    // Mask 0xEF ignores bit 4. A mode of 0 or 0x10 enables the two delay counts; a mode of 0x01
    // disables them unless engineer mode is on.
    const bool on = programState().engineerMode || (*mode.value & 0xEF) == 0;
    // Only edits 522 and 523 depend on the mode, and an unsupported row is not touched.
    for (int i = 2; i < 4; ++i)
        if (support_.supports(size_t(i))) enableId(this, 520 + i, on);
}

void CQVxF6BaseDlg::SetDlgItemTip() {
    editTips(this, 520, kBaseEdits);
    SetRangeTips(this, edits_);
}

} // namespace vcx
