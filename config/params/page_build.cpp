/*
 * Provides the helpers the parameter pages build and load with. They find a page's row in the
 * field table by key, point edit, switch and step groups at the row's byte in the program records
 * with the range and presence the records give, copy the row's tip ids onto controls, and tie a
 * caption's visibility to its control. Every lookup by key goes through fieldRow, which ends the
 * program on an unknown key.
 */
#include "params/page_build.h"

#include <QEvent>

#include <algorithm>
#include <cstdlib>

namespace vcx::pagebuild {

namespace {
// Shows and hides a caption with the control it watches.
class CaptionFollower : public QObject {
public:
    // Parented to the caption, so the filter is deleted together with it.
    CaptionFollower(QLabel* caption) : QObject(caption), caption_(caption) {}
    // ShowToParent and HideToParent arrive when the control itself is shown or hidden, not an
    // ancestor. Returning false lets the control still handle the event.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShowToParent) caption_->setVisible(true);
        else if (e->type() == QEvent::HideToParent) caption_->setVisible(false);
        return false;
    }

private:
    QLabel* caption_;
};
} // namespace

QLabel* captionOf(QWidget* control, QLabel* caption) {
    caption->setBuddy(control);
    // isHidden reads the control's own flag, so a control not yet on screen counts as visible
    // unless it was explicitly hidden.
    caption->setVisible(!control->isHidden());
    control->installEventFilter(new CaptionFollower(caption));
    return caption;
}

const ParamField& fieldRow(const char* key) {
    const ParamField* f = FindField(key);
    if (!f) std::abort();  // a page names a row the table does not have
    return *f;
}

// Rebuilds both groups from scratch, one entry per key in key order. The maximum is capped at 255
// because each value is a single byte. The mask is overwritten for each key, so the last key's
// record decides it.
void fieldEdits(EditGroup& edits, SupportMask& support, ProgramRecords& r, std::span<const char* const> keys) {
    edits.values.clear();
    edits.minimum.clear();
    edits.maximum.clear();
    support.bits.clear();
    support.mask = 0;
    for (const char* key : keys) {
        const ParamField& f = fieldRow(key);
        const FieldRange shown = ShownRange(r, f);
        edits.values.push_back(FieldByte(r, f));
        edits.minimum.push_back(shown.minimum);
        edits.maximum.push_back(std::min(shown.maximum, 255));
        support.bits.push_back(uint8_t(f.supportBit));
        support.mask = RecordItemMask(r, f.record);
    }
}

void fieldSwitches(SwitchGroup& switches, ProgramRecords& r, std::span<const char* const> keys) {
    const size_t n = keys.size();
    switches.values.clear();
    switches.supported.clear();
    // The picture of value 0 for each switch, then of every other value: 0 shows on.
    switches.table.assign(2 * n, 0);
    size_t i = 0;
    for (const char* key : keys) {
        const ParamField& f = fieldRow(key);
        const bool zeroIsOn = f.polarity == Polarity::ZeroIsOn;
        switches.values.push_back(FieldByte(r, f));
        // For a zero-is-on switch at i = 1 of 3, table[1] = 0 and table[4] = 1, so value 0 shows
        // picture 204 and any other value 205; any other switch gets the opposite pair.
        switches.table[i] = zeroIsOn ? 0 : 1;
        switches.table[n + i] = zeroIsOn ? 1 : 0;
        switches.supported.push_back(uint32_t(FieldPresent(r, f)));
        ++i;
    }
}

FieldStep fieldStep(ProgramRecords& r, const char* key) {
    const ParamField& f = fieldRow(key);
    const FieldRange range = ValueRange(r, f);
    return {FieldByte(r, f), {range.minimum, range.maximum}, FieldPresent(r, f)};
}

// The row's four tips go to the feature, feature second, side and side second ids; a control that
// is not a tip picture gets nothing.
void switchTips(QWidget* page, int id, const char* key) {
    const ParamField& f = fieldRow(key);
    if (auto* b = dynamic_cast<CQVMyTipBMP*>(qvui::findControl(page, id))) {
        b->featureTipId = f.tips[0];
        b->featureSecondId = f.tips[1];
        b->sideTipId = f.tips[2];
        b->sideSecondId = f.tips[3];
    }
}

void editTips(QWidget* page, int firstId, std::span<const char* const> keys) {
    int id = firstId;
    for (const char* key : keys) {
        const ParamField& f = fieldRow(key);
        if (auto* e = dynamic_cast<CQVMyTipEdit*>(qvui::findControl(page, id))) e->SetTipIds(f.tips[0], f.tips[1]);
        ++id;
    }
}

void stepTips(QWidget* page, int firstId, const char* key) {
    const ParamField& f = fieldRow(key);
    // Control firstId gets tips 0 and 1, and firstId + 1 gets tips 2 and 3. A missing id or a
    // control of another type is skipped.
    for (int k = 0; k < 2; ++k)
        if (auto* b = dynamic_cast<CQVMyTipButton*>(qvui::findControl(page, firstId + k))) {
            b->featureTipId = f.tips[2 * k];
            b->sideTipId = f.tips[2 * k + 1];
        }
}

void choiceTips(QWidget* page, int firstId, const char* key, int count) {
    const ParamField& f = fieldRow(key);
    // Stops after `count` controls, or earlier when the row has no further pair of tips.
    for (int k = 0; k < count && 2 * k + 1 < int(std::size(f.tips)); ++k)
        if (auto* b = dynamic_cast<CQVMyTipBMP*>(qvui::findControl(page, firstId + k))) {
            b->featureTipId = f.tips[2 * k];
            b->sideTipId = f.tips[2 * k + 1];
        }
}

} // namespace vcx::pagebuild
