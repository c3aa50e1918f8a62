// The main window on the full controller, unplugged through the simulator's
// control socket: without a test running it shows the Information page, which
// says there is no controller; unplugged during the echo test or the noise
// test, the page that ran it stays in view with its reason, idle again.
#include "diag/diag_dlg.h"
#include "diag/diag_state.h"
#include "diag/noise/noise_scan_dlg.h"
#include "pages/about_dlg.h"
#include "pages/debug/debug_dlg.h"
#include "pages/debug/echo_dlg.h"
#include "core/main_ids.h"
#include "core/program_state.h"
#include "shell/utility_dlg.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"
#include "vcx_support.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The device events reach the window, no timer of its own fires: every tick
// is the test's.
constexpr SimControlEvents kStepped = SimControlEvents::PostedOnly;

void tick(QObject* window, int timer, int times = 1) {
    for (int i = 0; i < times; ++i) qvui::sendMessage(window, qvui::WM_TIMER, quint64(timer), 0);
}

class VcxFullRemoval : public ::testing::Test {
protected:
    std::unique_ptr<qvui::MessageBoxResponder> boxes;
    std::unique_ptr<vcx::CVCXUtilityDlg> dlg;

    void SetUp() override {
        boxes = std::make_unique<qvui::MessageBoxResponder>([](const qvui::MessageBoxRequest& q) {
            ADD_FAILURE() << "unexpected box: " << q.text.toStdString();
            return qvui::MessageAnswer::Ok;
        });
        dlg = std::make_unique<vcx::CVCXUtilityDlg>();
        ASSERT_TRUE(dlg->initDialog()) << dlg->error().toStdString();
        ASSERT_NE(vcx::controller().dev.device, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        vcx::programState().engineerMode = false;
        if (simControl("plug /sim/hidraw0", kStepped) == "ok") tick(dlg.get(), 12, 3);
        dlg->ExitDlg();
        dlg.reset();
    }
    // Unplugged, and the main window's three removal ticks.
    void unplug() {
        ASSERT_EQ(simControl("unplug /sim/hidraw0", kStepped), "ok");
        tick(dlg.get(), 13, 3);
        ASSERT_EQ(vcx::controller().dev.device, INVALID_HANDLE_VALUE);
    }
    QWidget* noControllerLine() {
        return qvui::findControl(dlg->page(vcx::kPageInformation), vcx::CQVAboutDlg::kIdNoController);
    }
    void selectPage(int page) {
        qobject_cast<QPushButton*>(qvui::findControl(dlg.get(), vcx::pageButtonId(page)))->click();
        ASSERT_EQ(dlg->currentPage(), page);
    }
};

TEST_F(VcxFullRemoval, TheInformationPageSaysThereIsNoController) {
    ASSERT_NE(noControllerLine(), nullptr);
    EXPECT_FALSE(noControllerLine()->isVisibleTo(dlg->page(vcx::kPageInformation)));
    selectPage(vcx::kPageDiagnostic);
    unplug();
    EXPECT_EQ(dlg->currentPage(), vcx::kPageInformation);
    EXPECT_TRUE(noControllerLine()->isVisibleTo(dlg->page(vcx::kPageInformation)));
    EXPECT_EQ(qobject_cast<QLabel*>(noControllerLine())->text(), vcx::CQVAboutDlg::kNoControllerText);
    ASSERT_EQ(simControl("plug /sim/hidraw0", kStepped), "ok");
    tick(dlg.get(), 12, 3);
    ASSERT_NE(vcx::controller().dev.device, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(noControllerLine()->isVisibleTo(dlg->page(vcx::kPageInformation)));
}

TEST_F(VcxFullRemoval, TheEchoTestsPageStaysInView) {
    selectPage(vcx::kPageDebug);
    auto* debug = qobject_cast<vcx::CQVDebugDlg*>(dlg->page(vcx::kPageDebug));
    ASSERT_NE(debug, nullptr);
    // The tools are an engineer's.
    vcx::programState().engineerMode = true;
    debug->ShowToolsForMode();
    vcx::CQVEchoDlg* echo = debug->echo();
    ASSERT_TRUE(echo->isVisibleTo(debug));
    qobject_cast<QPushButton*>(qvui::findControl(echo, vcx::CQVEchoDlg::kIdStart))->click();
    ASSERT_TRUE(echo->running());
    ASSERT_TRUE(dlg->pageBusy());
    for (int i = 0; i < 5; ++i) qvui::sendMessage(echo, qvui::WM_TIMER, vcx::CQVEchoDlg::kTimerEcho, 0);
    unplug();
    EXPECT_EQ(dlg->currentPage(), vcx::kPageDebug);
    EXPECT_TRUE(echo->isVisibleTo(debug));
    EXPECT_FALSE(echo->running());
    EXPECT_FALSE(dlg->pageBusy());
    // The other pages are out of reach; Information is one click away and says why.
    EXPECT_TRUE(qvui::findControl(dlg.get(), vcx::pageButtonId(vcx::kPageInformation))->isEnabled());
    selectPage(vcx::kPageInformation);
    EXPECT_TRUE(noControllerLine()->isVisibleTo(dlg->page(vcx::kPageInformation)));
}

TEST_F(VcxFullRemoval, TheNoiseTestsViewStaysInViewSayingWhy) {
    selectPage(vcx::kPageDiagnostic);
    auto* diag = qobject_cast<vcx::CQVDiagDlg*>(dlg->page(vcx::kPageDiagnostic));
    ASSERT_NE(diag, nullptr);
    // "Noise Level", the page's second command button.
    qobject_cast<QPushButton*>(qvui::findControl(dlg.get(), vcx::kIdFirstCommand + 1))->click();
    vcx::CScanNoiseDlg* noise = diag->noiseScan();
    ASSERT_TRUE(diag->noiseView()->isVisibleTo(diag));
    noise->OnBnClickedStart();
    ASSERT_TRUE(dlg->pageBusy());
    for (int i = 0; i < 5; ++i) qvui::fireTimer(noise, vcx::CScanNoiseDlg::kTimerSample);
    unplug();
    EXPECT_EQ(dlg->currentPage(), vcx::kPageDiagnostic);
    EXPECT_TRUE(diag->noiseView()->isVisibleTo(diag));
    EXPECT_FALSE(noise->running());
    EXPECT_FALSE(dlg->pageBusy());
    EXPECT_EQ(qvui::findControl<QLabel>(noise, vcx::CScanNoiseDlg::kIdPercent)->text(), vcx::kTestStoppedByRemoval);
    // Nothing on the page starts a test without a controller.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(qvui::findControl(dlg.get(), vcx::kIdFirstCommand + i)->isEnabled()) << i;
    // Plugged in again: the page's tests can start again.
    ASSERT_EQ(simControl("plug /sim/hidraw0", kStepped), "ok");
    tick(dlg.get(), 12, 3);
    ASSERT_NE(vcx::controller().dev.device, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(qvui::findControl(dlg.get(), vcx::kIdFirstCommand)->isEnabled());
    EXPECT_TRUE(qvui::findControl(noise, vcx::CScanNoiseDlg::kIdStart)->isEnabled());
}

}  // namespace
