/*
 * Builds the two noise parameter pages. The older page has only the low-pass filter slider with
 * its "Strong" / "Weak" step pair. The newer page reuses that slider through buildSlider,
 * loadSlider, step and sliderEnded, and adds three switch pictures, two numeric edits and four
 * radio rows. Every control writes straight into the byte that fieldStep, fieldSwitches or
 * fieldEdits point to in the controller's records, so LoadDlgItem must run before any click, radio
 * or slider end is taken. The slider's value is stored only when a drag ends, while label 320
 * follows the slider during the drag.
 */
#include "params/noise_dlg.h"

#include "params/page_build.h"
#include "params/param_bitmaps.h"
#include "core/controller_api.h"
#include "core/program_state.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <utility>

namespace vcx {

using namespace pagebuild;

namespace {
constexpr const char* kLowPass = "noise.lowPass";
} // namespace

// Only the base part is made here; the derived page lays out its own grid.
CQVOldNoiseDlg::CQVOldNoiseDlg(Controller& c, int templateId, QWidget* parent) : CQVParaParentDlg(c, templateId, parent) {}

CQVOldNoiseDlg::CQVOldNoiseDlg(Controller& c, QWidget* parent) : CQVParaParentDlg(c, kTemplate, parent) {
    auto* grid = new QGridLayout(this);
    buildSlider(grid, 0);
    grid->setRowStretch(2, 1);
    initDialog();
}

// Lays out two rows from `row`: labels 320 (the current level) and 321 (the value read back, "DV")
// above, and "-" 450, slider 504 and "+" 451 below. Both noise pages use it, so loadSlider, step
// and sliderEnded find the same ids on either page.
void CQVOldNoiseDlg::buildSlider(QGridLayout* grid, int row) {
    caption(this, grid, row, 0, "LPF");
    label(this, grid, row, 1, 320);
    caption(this, grid, row, 2, "DV");
    label(this, grid, row, 3, 321);
    auto* minus = button(this, grid, row + 1, 0, 450, "Strong");
    auto* sl = slider(this, grid, row + 1, 1, 504);
    auto* plus = button(this, grid, row + 1, 2, 451, "Weak");
    connect(minus, &QPushButton::clicked, this, [this] { step(false); });
    connect(plus, &QPushButton::clicked, this, [this] { step(true); });
    ConnectSliderEnd(sl, [this](int pos) { sliderEnded(pos); });
    // The label follows a drag only when the item exists; the record keeps its old value until
    // sliderEnded.
    ConnectSliderMoved(sl, [this](int pos) {
        if (fieldStep(c_.records, kLowPass).present) setText(this, 320, QString::number(pos));
    });
}

void CQVOldNoiseDlg::loadSlider() {
    const FieldStep lpf = fieldStep(c_.records, kLowPass);
    auto* sl = qvui::findControl<QSlider>(this, 504);
    // Blocked so that setting the range and position while loading emits no slider signals to the
    // end and move handlers. The upper bound below is raised to the minimum when the maximum is
    // below it, so the range is never inverted: with minimum 1 and maximum 0 the slider spans
    // 1..1.
    QSignalBlocker quiet(sl);
    // The filter level is never below its minimum of 1.
    sl->setRange(lpf.range.minimum, std::max(lpf.range.minimum, lpf.range.maximum));
    sl->setTickInterval(1);
    sl->setSliderPosition(*lpf.value);
    // A missing item leaves the slider disabled, and the else branch empties both labels and
    // disables the pair.
    sl->setEnabled(lpf.present);
    if (lpf.present) {
        setText(this, 320, QString::number(*lpf.value));
        // 321 shows the row's stored value from ReadField rather than the edited byte, so after an
        // edit the two labels can differ.
        setText(this, 321, QString::number(ReadField(c_.records, fieldRow(kLowPass)).stored));
        EnableStepPair(*lpf.value, lpf.range, 450, this);
    } else {
        setText(this, 320, QString());
        setText(this, 321, QString());
        enableId(this, 450, false);
        enableId(this, 451, false);
    }
}

void CQVOldNoiseDlg::LoadDlgItem() { loadSlider(); }

// Takes a finished drag, click or key move. The position is clamped to the same never-inverted
// range loadSlider sets, e.g. 9 with range 1..7 stores 7, and the label and pair are then
// refreshed.
void CQVOldNoiseDlg::sliderEnded(int position) {
    const FieldStep lpf = fieldStep(c_.records, kLowPass);
    if (!lpf.present) return;
    *lpf.value = uint8_t(std::clamp(position, lpf.range.minimum, std::max(lpf.range.minimum, lpf.range.maximum)));
    setText(this, 320, QString::number(*lpf.value));
    EnableStepPair(*lpf.value, lpf.range, 450, this);
}

// StepValue changes the byte and the pair's enabled state; the label and slider are then moved to
// the new value so all three agree.
void CQVOldNoiseDlg::step(bool up) {
    const FieldStep lpf = fieldStep(c_.records, kLowPass);
    if (!lpf.present) return;
    StepValue(*lpf.value, lpf.range, 450, this, up);
    setText(this, 320, QString::number(*lpf.value));
    qvui::findControl<QSlider>(this, 504)->setSliderPosition(*lpf.value);
}

void CQVOldNoiseDlg::SetDlgItemTip() { stepTips(this, 450, kLowPass); }

// Layout: buildSlider at rows 0–1, switches 510..512 at rows 2–4, box 340 and edits 520/521 at
// rows 5–7, radio rows 8–11. The second and third switch captions get ids 330 and 331 so
// CheckDlgItem can hide them; the first switch's caption has no id.
CQVxF6NoiseDlg::CQVxF6NoiseDlg(Controller& c, QWidget* parent) : CQVOldNoiseDlg(c, kTemplate, parent) {
    auto* grid = new QGridLayout(this);
    buildSlider(grid, 0);
    const char* switches[] = {"Enhanced Driving :", "Frequency Hopping :", "Inhibit Frequency Change :"};
    for (int i = 0; i < 3; ++i) {
        CQVMyTipBMP* pic = picture(this, grid, 2 + i, 1, 510 + i);
        caption(this, grid, 2 + i, 0, switches[i], pic, i ? 329 + i : -1);  // 330, 331
        ConnectClick(pic, [this, i] { clickSwitch(i); });
    }
    box(this, grid, 5, 0, 340, "Frequency Hopping");
    caption(this, grid, 6, 0, "Noise threshold :", edit(this, grid, 6, 1, 520), 332);
    caption(this, grid, 7, 0, "Noise threshold step :", edit(this, grid, 7, 1, 521), 333);
    // Four radio rows, each after the caption of its group: the median filter's
    // level or switch, the frequency hopping's select or enhanced pair (one of
    // each pair is shown).
    const char* radios[] = {"OFF", "Half", "Full", "OFF", "ON", "0", "1", "2", "Normal", "Enhanced"};
    const int rows[] = {8, 8, 8, 9, 9, 10, 10, 10, 11, 11};
    QHBoxLayout* line[4] = {};
    for (int r = 0; r < 4; ++r) {
        line[r] = new QHBoxLayout;
        grid->addLayout(line[r], 8 + r, 1, 1, 3);
    }
    for (int i = 0; i < 10; ++i) {
        auto* r = withId(new QRadioButton(QString::fromUtf8(radios[i]), this), 460 + i);
        line[rows[i] - 8]->addWidget(r);
        connect(r, &QRadioButton::clicked, this, [this, i] { radioClicked(460 + i); });
    }
    for (QHBoxLayout* l : line) l->addStretch(1);
    const std::pair<int, const char*> groups[] = {
        {460, "Median Filter"}, {463, "Median Filter"}, {465, "Frequency Hopping Select"},
        {468, "Frequency Hopping Select"}};
    // Each row's caption is given its group's first radio (460, 463, 465 or 468). Two rows share a
    // caption text because LoadDlgItem shows only one row of each pair.
    for (int g = 0; g < 4; ++g) caption(this, grid, 8 + g, 0, groups[g].second, qvui::findControl(this, groups[g].first));
    grid->setRowStretch(12, 1);
    // Connected while the group is still empty; LoadDlgItem fills it later.
    ConnectEditGroup(this, edits_, 2);
    initDialog();
}

// Outside engineer mode this hides the hopping and inhibit switches with their captions, both
// threshold edits with theirs, and box 340. Switch 510 and the radios are not touched.
void CQVxF6NoiseDlg::CheckDlgItem() {
    const bool engineer = programState().engineerMode;
    for (int id : {511, 512, 520, 521, 330, 331, 332, 333, 340}) showId(this, id, engineer);
}

namespace {
// The radios of a group: first..last and the row they choose the value of.
struct RadioGroup {
    int first, last;
    const char* key;
};
// Median filter: the level radios when the level item is there, else the
// switch pair; frequency hopping: the select radios with item 15, else the
// enhanced pair of item 10.
constexpr RadioGroup kRadioGroups[] = {{460, 462, "noise.medianLevel"},
                                       {463, 464, "noise.medianSwitch"},
                                       {465, 467, "noise.hoppingSelect"},
                                       {468, 469, "noise.enhancedHopping"}};
const char* const kNoiseSwitches[] = {"noise.enhancedDriving", "noise.hopping", "noise.inhibitChange"};
const char* const kNoiseEdits[] = {"noise.threshold", "noise.thresholdStep"};
} // namespace

// Runs on every refresh. The switch and edit groups are pointed at the current records again
// before they are shown, and the range tips are rewritten because the ranges come from the
// records.
void CQVxF6NoiseDlg::LoadDlgItem() {
    loadSlider();
    ProgramRecords& r = c_.records;
    fieldSwitches(switches_, r, kNoiseSwitches);
    LoadSwitchGroup(switches_, this);
    fieldEdits(edits_, support_, r, kNoiseEdits);
    loadEditsQuiet(this, support_, edits_);
    SetRangeTips(this, edits_);

    // Each pair of groups: the first one's radios when its item is there, else the second one's.
    for (int pair = 0; pair < 2; ++pair) {
        // kRadioGroups is ordered in pairs: entries 0/1 are the median filter and 2/3 frequency
        // hopping. The second group's radios are shown only when the first item is missing, and
        // are disabled unless their own item is present.
        const RadioGroup& first = kRadioGroups[2 * pair];
        const RadioGroup& second = kRadioGroups[2 * pair + 1];
        const FieldStep a = fieldStep(r, first.key);
        const FieldStep b = fieldStep(r, second.key);
        for (int id = first.first; id <= first.last; ++id) showId(this, id, a.present);
        for (int id = second.first; id <= second.last; ++id) {
            showId(this, id, !a.present);
            enableId(this, id, b.present);
        }
        // The checked radio is the group's first id plus the byte, e.g. median level 2 checks 462
        // ("Full"); when neither item is present, -1 is passed.
        if (a.present) checkRadio(this, first.first, first.last, first.first + *a.value);
        else checkRadio(this, second.first, second.last, b.present ? second.first + *b.value : -1);
    }
}

// Indexes outside the loaded switches are ignored; otherwise ToggleSwitch flips switch `index`.
void CQVxF6NoiseDlg::clickSwitch(int index) {
    if (index < 0 || index >= switches_.count()) return;
    switches_.index = index;
    ToggleSwitch(switches_, this);
}

// A radio's offset in its group becomes the value only when the item exists and the offset is
// within the item's maximum. Otherwise the radio of the current value is checked again, so the
// click does not stick: clicking 467 ("2") when the hopping select maximum is 1 re-checks 465 plus
// the stored value. Nothing happens while the anti-noise record is not valid.
void CQVxF6NoiseDlg::radioClicked(int id) {
    ProgramRecords& r = c_.records;
    if (!RecordValid(r, ParamRecord::AntiNoise)) return;
    for (const RadioGroup& g : kRadioGroups) {
        if (id < g.first || id > g.last) continue;
        const FieldStep item = fieldStep(r, g.key);
        if (item.present && id - g.first <= item.range.maximum) *item.value = uint8_t(id - g.first);
        else checkRadio(this, g.first, g.last, item.present ? g.first + *item.value : -1);  // not taken
        // The groups do not overlap, so the first match is the only one.
        return;
    }
}

void CQVxF6NoiseDlg::SetDlgItemTip() {
    CQVOldNoiseDlg::SetDlgItemTip();
    for (int i = 0; i < 3; ++i) switchTips(this, 510 + i, kNoiseSwitches[i]);
    editTips(this, 520, kNoiseEdits);
    SetRangeTips(this, edits_);
}

} // namespace vcx
