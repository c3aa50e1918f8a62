// The production line through the whole main window on the simulated diag
// panel, as the line tests share it: the program's library loaded once (its
// bench and control socket stay between windows), no stored settings, every
// unexpected box a failure, one main window at a time, and a product's run
// driven by ticking the items' timers by hand, first running timer first,
// delivering only posted events (the clock stands still).
#pragma once

#include "diag/diag_dlg.h"
#include "diag/noise/noise_scan_dlg.h"
#include "diag/reference/factory_base_dlg.h"
#include "diag/reference/new_fb_build_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "core/app_settings.h"
#include "core/command_line.h"
#include "core/device_text.h"
#include "core/main_ids.h"
#include "core/program_state.h"
#include "core/report_header.h"
#include "line/proc_dlg.h"
#include "shell/utility_dlg.h"
#include "text/text_file.h"
#include "ui/message_box.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"
#include "update/update_dlg.h"
#include "vcx_support.h"
#include "window_timers_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace linetest {

class LineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static void* const library = dlopen(VCX_REAL_LIBRARY, RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        ASSERT_TRUE(dir_.isValid());
        const vcx::SettingsEnvironment env = vcx::SettingsEnvironment::forThisProgram();
        QFile::remove(env.systemStore);
        QFile::remove(env.userStore);
        boxes_ = std::make_unique<qvui::MessageBoxResponder>([](const qvui::MessageBoxRequest& r) {
            ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
            return qvui::MessageAnswer::Ok;
        });
        vcx::startupState().options = vcx::CommandLineOptions{};
    }
    void TearDown() override {
        if (dlg_) dlg_->ExitDlg();
        dlg_.reset();
        vcx::startupState().fileArg.clear();
    }
    void start() {
        if (dlg_) dlg_->ExitDlg();
        dlg_.reset();  // one main window at a time: its pages own the program's hooks
        dlg_ = std::make_unique<vcx::CVCXUtilityDlg>();
        ASSERT_TRUE(dlg_->initDialog()) << dlg_->error().toStdString();
        ASSERT_NE(vcx::controller().dev.device, INVALID_HANDLE_VALUE);
    }
    vcx::CQVDiagDlg* diagPage() const { return qobject_cast<vcx::CQVDiagDlg*>(dlg_->page(vcx::kPageDiagnostic)); }
    vcx::CQVUpdateDlg* updatePage() const {
        return qobject_cast<vcx::CQVUpdateDlg*>(dlg_->page(vcx::kPageFieldUpdate));
    }

    // Runs the timers of the views the items use, first running timer first,
    // until the product's run is over; a scan's read in flight is waited for.
    // `fault` sees every step first and may pull the controller (it says so
    // by returning true, once); `onFault` then does it.
    void runProduct(const std::function<bool()>& fault = {}, const std::function<void()>& onFault = {}) {
        vcx::CQVProcDlg* proc = dlg_->processDialog();
        vcx::CQVDiagDlg* diag = diagPage();
        vcx::CQVFactoryBaseDlg* factory = diag->factoryView();
        vcx::CVCXScanDlg* scan = proc->scanView();
        const std::vector<std::pair<QObject*, std::vector<int>>> timers = {
            {scan, {1, 5, 6, 7, 2}},
            {&factory->newerBuild(), {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
            {factory, {vcx::CQVFactoryBaseDlg::kTimerReady, vcx::CQVFactoryBaseDlg::kTimerReport}},
            {diag->noiseScan(), {vcx::CScanNoiseDlg::kTimerSample, vcx::CScanNoiseDlg::kTimerSettlePoll,
                                 vcx::CScanNoiseDlg::kTimerSettleStart}},
        };
        QDeadlineTimer deadline(120000);
        faulted_ = false;
        while (proc->busy() && !deadline.hasExpired()) {
            if (fault && !faulted_ && fault()) {
                faulted_ = true;
                if (onFault) onFault();
                continue;
            }
            if (scan->requestInFlight()) {
                QCoreApplication::sendPostedEvents();
                QThread::msleep(1);
                continue;
            }
            bool ticked = false;
            for (const auto& [window, ids] : timers) {
                for (int id : ids)
                    if ((ticked = qvui::fireTimer(window, id))) break;
                if (ticked) break;
            }
            // The Field Update page's steps (the update item), its soonest timer first.
            if (!ticked) {
                int ms = 0;
                const int next = qvtest::SoonestTimer(*updatePage()->timers(), 40, &ms);
                if (next > 0) ticked = qvui::fireTimer(updatePage(), next);
            }
            if (!ticked) QCoreApplication::sendPostedEvents();
        }
        ASSERT_FALSE(proc->busy()) << "the product's run never ended";
    }

    QTemporaryDir dir_;
    std::unique_ptr<qvui::MessageBoxResponder> boxes_;
    std::unique_ptr<vcx::CVCXUtilityDlg> dlg_;
    bool faulted_ = false;  // the last runProduct's fault came
    qvtext::ScopedClock clock_{qvtext::LocalTime{2025, 2, 1, 12, 34, 56, 0}};
    vcx::ScopedOsVersionText os_{"Test System 1.0"};
};

}  // namespace linetest
