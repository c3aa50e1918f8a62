// A controller unplugged while a view of the Diagnostic page tests it: the
// page, told by the main window that the device is gone (its ClearDlgItem),
// keeps that view on show, and the view says that its test stopped because
// the controller was removed; the main window hears the page is idle. The
// controller is pulled from the simulated bench the way the control socket's
// "unplug" pulls it.
#include "diag/diag_dlg.h"
#include "diag/reference/factory_base_dlg.h"
#include "diag/reference/new_fb_build_dlg.h"
#include "diag/noise/noise_scan_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "diag/noise/show3d_dlg.h"
#include "scan_support.h"

#include "core/program_state.h"
#include "core/strings.h"
#include "ui/control_ids.h"
#include "ui/string_table.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using diagtest::Message;
using vcx::CQVFactoryBaseDlg;
using vcx::CScanNoiseDlg;
using vcx::CVCXScanDlg;
using vcx::CVCXShowDlg;

class DiagRemoval : public diagtest::DiagPageBench {
protected:
    void prepare(const char* profile = "diag") {
        vcx::addProgramStrings();
        preparePage(profile, true);
    }
    // The controller is pulled; the main window, three ticks later, clears the page.
    void unplugAndClear() {
        ASSERT_TRUE(bench->remove("/sim/hidraw0"));
        main.messages.clear();
        page->ClearDlgItem();
    }
    bool toldIdle() const {
        return main.of(qvui::WM_PAGE_STATE) == std::vector<Message>{{qvui::WM_PAGE_STATE, 0, 105}};
    }
    // The views that are on show.
    std::vector<QWidget*> shown() const {
        std::vector<QWidget*> out;
        for (QWidget* v : {static_cast<QWidget*>(page->scanView()), page->noiseView(),
                           static_cast<QWidget*>(page->factoryView())})
            if (v->isVisibleTo(page.get())) out.push_back(v);
        return out;
    }
    QString percentText() {
        return qvui::findControl<QLabel>(page->noiseScan(), CScanNoiseDlg::kIdPercent)->text();
    }
    bool noiseTick() { return qvui::fireTimer(page->noiseScan(), CScanNoiseDlg::kTimerSample); }
};

TEST_F(DiagRemoval, TheOpenShortTestSaysItInItsList) {
    prepare();
    CVCXScanDlg& v = *page->scanView();
    toolbar(0);
    for (int i = 0; i < 10 && v.timers().isActive(CVCXScanDlg::kTimerPoll); ++i) qvui::fireTimer(&v, 1);
    v.OnBnClickedStart();
    ASSERT_TRUE(vcx::scanShared().g_bScanRunning);
    unplugAndClear();
    EXPECT_FALSE(vcx::scanShared().g_bScanRunning);
    EXPECT_TRUE(toldIdle());
    EXPECT_EQ(v.listRows(), QStringList{vcx::kTestStoppedByRemoval});
    EXPECT_EQ(v.status(), CVCXScanDlg::kStatusCancel);
    EXPECT_EQ(shown(), std::vector<QWidget*>{&v});
    EXPECT_TRUE(page->showsRemovalStop());
    // Plugged in again: the view starts afresh.
    ASSERT_TRUE(bench->replug("/sim/hidraw0"));
    page->UpdateDlgItem();
    EXPECT_FALSE(page->showsRemovalStop());
    EXPECT_TRUE(v.listRows().isEmpty());
}

// Unplugged during its sampling, or just before the main window noticed (the
// reads ran out and the pattern was graded on the cut run): the noise view
// shows no grade but the reason.
TEST_F(DiagRemoval, TheNoiseTestSaysItInsteadOfAGrade) {
    for (bool readsRanOutFirst : {false, true}) {
        SCOPED_TRACE(readsRanOutFirst ? "reads ran out first" : "while sampling");
        prepare();
        CScanNoiseDlg& v = *page->noiseScan();
        toolbar(1);
        v.OnBnClickedStart();
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(noiseTick());
        if (readsRanOutFirst) {
            ASSERT_TRUE(bench->remove("/sim/hidraw0"));
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(noiseTick());
            ASSERT_FALSE(v.running());  // graded on what was gathered
            ASSERT_TRUE(bench->replug("/sim/hidraw0"));
        }
        unplugAndClear();
        EXPECT_FALSE(v.running());
        EXPECT_FALSE(v.timers().isActive(CScanNoiseDlg::kTimerSample));
        EXPECT_FALSE(v.patternWindow()->isVisible());
        EXPECT_EQ(percentText(), vcx::kTestStoppedByRemoval);
        EXPECT_FALSE(qvui::findControl(&v, CScanNoiseDlg::kIdGrade)->isVisibleTo(&v));
        EXPECT_FALSE(qvui::findControl(&v, CScanNoiseDlg::kIdSave)->isEnabled());
        EXPECT_FALSE(qvui::findControl(&v, CScanNoiseDlg::kIdStart)->isEnabled());
        EXPECT_EQ(shown(), std::vector<QWidget*>{page->noiseView()});
        EXPECT_TRUE(page->showsRemovalStop());
        if (!readsRanOutFirst) {
            EXPECT_TRUE(toldIdle());
        }
        TearDown();
    }
}

TEST_F(DiagRemoval, TheThreeDViewStaysSayingItUntilEsc) {
    prepare();
    toolbar(2);
    CVCXShowDlg& v = *page->view3D();
    ASSERT_TRUE(v.running());
    ASSERT_TRUE(qvui::fireTimer(&v, CVCXShowDlg::kTimerFrame));
    unplugAndClear();
    EXPECT_FALSE(v.running());
    EXPECT_FALSE(v.timers().isActive(CVCXShowDlg::kTimerFrame));
    EXPECT_TRUE(toldIdle());
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.windowTitle(), CVCXShowDlg::kStoppedCaption);
    EXPECT_TRUE(page->showsRemovalStop());
    QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &esc);
    EXPECT_FALSE(v.isVisible());
    EXPECT_FALSE(page->showsRemovalStop());
}

// Both procedures: the result line says the build failed because the device
// was unplugged, and keeps saying it after the controller is back.
TEST_F(DiagRemoval, TheReferenceBuildSaysItAndKeepsItAfterTheReplug) {
    for (const char* profile : {"diag", "diag-old"}) {
        SCOPED_TRACE(profile);
        prepare(profile);
        CQVFactoryBaseDlg& v = *page->factoryView();
        toolbar(3);
        v.OnBnClickedStart();
        QWidget* procedure = profile == std::string("diag") ? static_cast<QWidget*>(&v.newerBuild())
                                                            : static_cast<QWidget*>(&v.olderBuild());
        for (int id = 11; id <= 20; ++id)
            if (qvui::fireTimer(procedure, id)) break;
        unplugAndClear();
        // The procedure ends at its next tick.
        for (int guard = 0; guard < 20; ++guard) {
            bool ticked = false;
            for (int id = 11; id <= 20 && !ticked; ++id) ticked = qvui::fireTimer(procedure, id);
            if (!ticked) break;
        }
        const QString result = qvui::findControl<QLabel>(&v, CQVFactoryBaseDlg::kIdResult)->text();
        EXPECT_EQ(result, qvui::loadString(1144));
        EXPECT_EQ(result.toStdString(), "Error : Build failed. Device plug out.");
        EXPECT_TRUE(toldIdle());
        EXPECT_EQ(shown(), std::vector<QWidget*>{&v});
        EXPECT_TRUE(page->showsRemovalStop());
        ASSERT_TRUE(bench->replug("/sim/hidraw0"));
        page->UpdateDlgItem();
        EXPECT_EQ(qvui::findControl<QLabel>(&v, CQVFactoryBaseDlg::kIdResult)->text(), qvui::loadString(1144));
        EXPECT_FALSE(page->showsRemovalStop());
        TearDown();
    }
}

// Pulled while the build starts: it fails at once (the firmware did not take
// the start) before the main window notices the removal; noticed while the
// view still waits for the controller to come ready, the result says why.
TEST_F(DiagRemoval, ABuildThatFailedAsTheControllerWentSaysWhy) {
    prepare();
    CQVFactoryBaseDlg& v = *page->factoryView();
    toolbar(3);
    v.OnBnClickedStart();
    ASSERT_TRUE(bench->remove("/sim/hidraw0"));
    for (int guard = 0; guard < 20 && v.newerBuild().running(); ++guard)
        for (int id = 11; id <= 20; ++id) qvui::fireTimer(&v.newerBuild(), id);
    ASSERT_FALSE(v.newerBuild().running());
    ASSERT_NE(v.resultCode(), 0);
    ASSERT_TRUE(v.timers().isActive(CQVFactoryBaseDlg::kTimerReady));
    page->ClearDlgItem();
    EXPECT_EQ(qvui::findControl<QLabel>(&v, CQVFactoryBaseDlg::kIdResult)->text(), qvui::loadString(1144));
    EXPECT_FALSE(v.savePending());
    EXPECT_EQ(shown(), std::vector<QWidget*>{&v});
    EXPECT_TRUE(page->showsRemovalStop());
}

// A device that goes while no test runs leaves nothing to say.
TEST_F(DiagRemoval, NothingRunningNothingSaid) {
    prepare();
    unplugAndClear();
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(page->showsRemovalStop());
    EXPECT_TRUE(main.messages.empty());
}

}  // namespace
