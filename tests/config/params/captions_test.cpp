// What the parameter pages show beside their controls: every captioned control
// has its caption, a caption stands exactly when its control does, and the
// number beside a slider follows the slider while it moves.
#include "params/finger_base_dlg.h"
#include "params/old_finger_dlg.h"
#include "params/para_dlg.h"
#include "params_page_support.h"
#include "core/app_settings.h"

#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using paramtest::PageBench;

// The caption of a control: the label that names it as its buddy.
QLabel* captionOf(QWidget* page, QWidget* control) {
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->buddy() == control) return l;
    return nullptr;
}

struct Captioned {
    int page;  // template
    int control;
    const char* caption;
};

TEST_F(PageBench, EveryCaptionedControlHasItsCaptionAndTheyShowTogether) {
    const Captioned cases[] = {
        {165, 510, "Palm Rejection :"},
        {165, 511, "Palm on edge enable :"},
        {165, 520, "Palm size :"},
        {165, 521, "Disable range near palm :"},
        {165, 522, "Palm-Up debouncing :"},
        {169, 510, "Enhanced Driving :"},
        {169, 511, "Frequency Hopping :"},
        {169, 512, "Inhibit Frequency Change :"},
        {169, 520, "Noise threshold :"},
        {169, 521, "Noise threshold step :"},
        {169, 460, "Median Filter"},
        {169, 463, "Median Filter"},
        {169, 465, "Frequency Hopping Select"},
        {169, 468, "Frequency Hopping Select"},
        {161, 502, "Panel Size :"},
        {161, 503, "Cover Lens :"},
        {161, 520, "Skip Sensor :"},
        {161, 521, "Skip Driver :"},
        {161, 522, "Used Sensor :"},
        {161, 523, "Used Driver :"},
        {161, 322, "Unused Sensor :"},
        {161, 323, "Unused Driver :"},
        {160, 520, "I2C Address :   0x"},
    };
    vcx::appSettings().paraIdx = vcx::kTabPalm;
    for (bool engineer : {false, true}) {
        SCOPED_TRACE(engineer ? "engineer mode" : "user mode");
        vcx::programState().engineerMode = engineer;
        c.dev.parametersRead = true;
        vcx::CQVParaDlg sheet(c, nullptr);
        sheet.UpdateDlgItem();
        for (const Captioned& k : cases) {
            SCOPED_TRACE(testing::Message() << "page " << k.page << " control " << k.control);
            QWidget* page = sheet.page(k.page);
            QWidget* control = at(page, k.control);
            QLabel* caption = captionOf(page, control);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text(), k.caption);
            EXPECT_EQ(caption->isVisibleTo(page), control->isVisibleTo(page));
        }
        // Whatever a page shows or hides, no caption is left alone, nor hidden beside its control.
        for (int id = 160; id <= 185; ++id) {
            QWidget* page = sheet.page(id);
            if (!page) continue;
            for (QLabel* l : page->findChildren<QLabel*>()) {
                if (!l->buddy()) continue;
                EXPECT_EQ(l->isVisibleTo(page), l->buddy()->isVisibleTo(page)) << id << " " << l->text().toStdString();
            }
        }
        // The Palm tab of the full controller presents the rejection switch alone; the
        // Anti-Noise tab one radio row of each pair; the Panel tab its counts in engineer mode.
        QWidget* palm = sheet.page(165);
        EXPECT_EQ(shownOf(palm, {510, 511, 520, 521, 522}), std::vector<int>{510});
        QWidget* noise = sheet.page(169);
        EXPECT_EQ(shownOf(noise, {460, 463}).size(), 1u);
        EXPECT_EQ(shownOf(noise, {465, 468}).size(), 1u);
        EXPECT_EQ(at(sheet.page(161), 323)->isVisibleTo(sheet.page(161)), engineer);
    }
}

// A slider page, its sensitivity slider (504) and what label 320 shows for a position.
struct SliderPage {
    const char* name;
    std::function<std::unique_ptr<vcx::CQVParaParentDlg>(vcx::Controller&)> make;
};

TEST_F(PageBench, TheLevelBesideTheSensitivitySliderFollowsItWhileTheValueWaitsForTheEnd) {
    // Sensitivity 7 of 0..14: level 0 in the middle.
    const SliderPage pages[] = {
        {"Finger tab", [](vcx::Controller& c) { return std::make_unique<vcx::CQVOldFingerDlg>(c, nullptr); }},
        {"newer finger page", [](vcx::Controller& c) { return std::make_unique<vcx::CQVxF6FingerDlg>(c, nullptr); }},
    };
    for (const SliderPage& p : pages) {
        SCOPED_TRACE(p.name);
        c.records.finger.item0[0].value = 7;
        std::unique_ptr<vcx::CQVParaParentDlg> page = p.make(c);
        page->LoadDlgItem();
        auto* slider = at<QSlider>(page.get(), 504);
        auto* level = at<QLabel>(page.get(), 320);
        ASSERT_EQ(slider->sliderPosition(), 7);
        EXPECT_EQ(level->text(), "0");
        // A drag to 11, then back to 2: the level follows, the item keeps its value.
        slider->setSliderDown(true);
        slider->setSliderPosition(11);
        EXPECT_EQ(level->text(), "4");
        slider->setSliderPosition(2);
        EXPECT_EQ(level->text(), "-5");
        EXPECT_EQ(c.records.finger.item0[0].value, 7);
        // The drag ends: the item takes the position.
        slider->setSliderDown(false);
        EXPECT_EQ(c.records.finger.item0[0].value, 2);
        EXPECT_EQ(level->text(), "-5");
    }
}

}  // namespace
