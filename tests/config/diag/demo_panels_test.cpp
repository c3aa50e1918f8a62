// The controllers a user first starts the program on (demo, full) and the two
// diagnostic panels pass every test the Diagnostic page offers them, through
// the page as the toolbar reaches it: the open/short test and the noise test
// with every pattern, graded against the controller's finger threshold. A
// fault injected afterwards fails them (so the passes are not the tests' own
// doing).
#include "diag/diag_dlg.h"
#include "diag/noise/noise_scan_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "scan_support.h"

#include "core/program_state.h"
#include "ui/control_ids.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vcx::CScanNoiseDlg;
using vcx::CVCXScanDlg;

class DemoPanels : public diagtest::DiagPageBench, public ::testing::WithParamInterface<const char*> {
protected:
    void prepare() { preparePage(GetParam(), false); }

    // The open/short test from its Start button to its verdict.
    bool openShortPasses() {
        CVCXScanDlg& v = *page->scanView();
        toolbar(0);
        for (int i = 0; i < 10 && v.timers().isActive(CVCXScanDlg::kTimerPoll); ++i) qvui::fireTimer(&v, 1);
        v.OnBnClickedStart();
        for (int guard = 0; guard < 400; ++guard) {
            if (v.requestInFlight()) {
                QDeadlineTimer deadline(20000);
                while (v.requestInFlight() && !deadline.hasExpired()) {
                    QCoreApplication::sendPostedEvents();
                    if (v.requestInFlight()) QThread::msleep(1);
                }
                continue;
            }
            bool ticked = false;
            for (int id : {1, 5, 6, 7})
                if ((ticked = qvui::fireTimer(&v, id))) break;
            if (!ticked) break;
        }
        return s.g_bScanPass && v.listRows() == QStringList{"PASS"};
    }

    // The noise test with pattern `pattern` (0 None .. 3 Checkerboard) to its grade.
    const vcx::NoiseGradeResult& noiseGrade(int pattern) {
        toolbar(1);
        CScanNoiseDlg& v = *page->noiseScan();
        qvui::findControl<QComboBox>(&v, CScanNoiseDlg::kIdPattern)->setCurrentIndex(pattern);
        v.OnBnClickedStart();
        for (int guard = 0; guard < 5000 && v.running(); ++guard)
            if (!qvui::fireTimer(&v, CScanNoiseDlg::kTimerSample) &&
                !qvui::fireTimer(&v, CScanNoiseDlg::kTimerSettlePoll) &&
                !qvui::fireTimer(&v, CScanNoiseDlg::kTimerSettleStart))
                break;
        EXPECT_FALSE(v.running());
        return v.result();
    }
};

TEST_P(DemoPanels, PassEveryDiagnosticTestUntilAFaultIsInjected) {
    prepare();
    // The threshold the noise grade and the flatness check are taken against.
    EXPECT_GT(c.records.finger.info[0], 0);
    EXPECT_TRUE(openShortPasses());
    for (int pattern = 0; pattern < vcx::kNoisePatternCount; ++pattern) {
        SCOPED_TRACE(pattern);
        const vcx::NoiseGradeResult& r = noiseGrade(pattern);
        EXPECT_LE(r.grade, vcx::kNoiseOK);
        EXPECT_EQ(r.noisy, 0.0);
    }

    // An open column fails the open/short test; noisy raw counts the noise test.
    std::string error;
    ASSERT_TRUE(qvsim::setControllerKey(ctl(), "openColumn", "5 0 pattern1", &error)) << error;
    EXPECT_FALSE(openShortPasses());
    ASSERT_TRUE(qvsim::setControllerKey(ctl(), "noise", "60", &error)) << error;
    EXPECT_EQ(noiseGrade(1).grade, vcx::kNoiseBad);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DemoPanels, ::testing::Values("demo", "full", "diag", "diag-old"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
