// The pictures of the README and docs/: VCXMSet's pages and views on the
// simulated controllers, painted by the real widgets on a real X server
// (xvfb-run, the xcb platform, Mesa's software OpenGL for the 3-D view) and
// saved as PNG files into $QV_PICTURES_DIR. Each scene is one test and runs in
// a process of its own with the simulated profile it needs in QV_SIM (the list
// is tests/pictures/scenes.txt, read by the build and by scripts/pictures).
// The program runs with its own timers here, as a user sees it; the
// simulator's protocol sleeps stay on its virtual clock. A page that does not
// open, a view that does not reach the state the picture shows, an unanswered
// dialog or an empty picture fails the scene.
#include "diag/diag_dlg.h"
#include "diag/draw/draw_window.h"
#include "line/proc_dlg.h"
#include "diag/reference/factory_base_dlg.h"
#include "diag/log_dlg.h"
#include "diag/noise/noise_scan_dlg.h"
#include "diag/scan/scan_dlg.h"
#include "diag/noise/show3d_dlg.h"
#include "core/app_settings.h"
#include "core/command_line.h"
#include "core/chd_parent_dlg.h"
#include "core/main_ids.h"
#include "core/program_state.h"
#include "params/para_dlg.h"
#include "shell/utility_dlg.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/modal_dialog.h"
#include "ui/window_message.h"
#include "line_support.h"
#include "qt_support.h"
#include "draw_window.h"
#include "touch_decoder.h"
#include "vcx_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("test_pictures", [] {
    const QTemporaryDir& home = useTemporaryHome();
    if (qEnvironmentVariableIsEmpty("QV_SIM_CONTROL"))
        qputenv("QV_SIM_CONTROL", home.filePath("sim-control").toLocal8Bit());
}));

// Runs the program's event loop (its timers included) until `done` holds; false after `ms`.
bool runUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
void settle(int ms = 300) {
    runUntil([] { return false; }, ms);
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the pictures are taken on an X display (xvfb-run)";
        out_ = qEnvironmentVariable("QV_PICTURES_DIR");
        ASSERT_FALSE(out_.isEmpty()) << "QV_PICTURES_DIR names the folder the pictures go to";
        ASSERT_TRUE(QDir().mkpath(out_));
        const vcx::SettingsEnvironment env = vcx::SettingsEnvironment::forThisProgram();
        QFile::remove(env.systemStore);
        QFile::remove(env.userStore);
        // Every box and dialog is answered here and noted; the scene says which it expects.
        boxes_ = std::make_unique<qvui::MessageBoxResponder>([this](const qvui::MessageBoxRequest& r) {
            boxTexts_ << r.text;
            return qvui::MessageAnswer::Ok;
        });
        dialogs_ = std::make_unique<qvui::DialogResponder>([this](QDialog& d) {
            dialogNames_ << d.metaObject()->className();
            if (answerDialog_) return answerDialog_(d);
            return qvui::DialogChoice::Reject;
        });
    }
    void TearDown() override {
        if (dlg_) dlg_->ExitDlg();
        dlg_.reset();
        simControl(QStringLiteral("clear /sim/hidraw0"));
    }
    void start() {
        dlg_ = std::make_unique<vcx::CVCXUtilityDlg>();
        ASSERT_TRUE(dlg_->initDialog()) << dlg_->error().toStdString();
        dlg_->show();
        ASSERT_TRUE(runUntil([&] { return dlg_->isVisible() && !dlg_->fieldText(308).isEmpty(); }))
            << "the main window shows no controller";
        settle();
    }
    void showPage(int page) {
        auto* button = qobject_cast<QAbstractButton*>(qvui::findControl(dlg_.get(), vcx::pageButtonId(page)));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << "page " << page << " cannot be opened";
        button->click();
        ASSERT_TRUE(runUntil([&] { return dlg_->currentPage() == page; })) << "page " << page << " did not open";
        settle();
    }
    vcx::CQVDiagDlg* diag() { return qobject_cast<vcx::CQVDiagDlg*>(dlg_->page(vcx::kPageDiagnostic)); }
    // The picture of `window` as the X server shows it (a full-screen window: the screen).
    void save(QWidget* window, const QString& name) {
        settle();
        ASSERT_TRUE(window && window->isVisible()) << name.toStdString() << ": nothing shown";
        const QPixmap shot = window->grab();
        ASSERT_FALSE(shot.isNull()) << name.toStdString();
        const QImage image = shot.toImage();
        // A picture of one colour is a window that did not paint.
        const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 7)
            for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied) << name.toStdString() << " is one colour";
        ASSERT_TRUE(shot.save(out_ + u'/' + name + ".png")) << name.toStdString();
    }
    // Runs the Diagnostic page's open/short test as the operator does: Start,
    // then the batch numbers asked for at the end.
    void runOpenShort() {
        showPage(vcx::kPageDiagnostic);
        diag()->ShowScanView();
        vcx::CVCXScanDlg* scan = diag()->scanView();
        answerDialog_ = [](QDialog& d) {
            for (QLineEdit* e : d.findChildren<QLineEdit*>()) e->setText("A01");
            return qvui::DialogChoice::Accept;
        };
        scan->OnBnClickedStart();
        ASSERT_TRUE(runUntil([&] { return scan->frame() > 0 || scan->runState() != 0; }));
        ASSERT_TRUE(runUntil([&] { return scan->runState() == 0 && !scan->requestInFlight(); }))
            << "the open/short test did not end";
        settle(500);
    }

    QString out_;
    QStringList boxTexts_, dialogNames_;
    std::function<qvui::DialogChoice(QDialog&)> answerDialog_;
    std::unique_ptr<qvui::MessageBoxResponder> boxes_;
    std::unique_ptr<qvui::DialogResponder> dialogs_;
    std::unique_ptr<vcx::CVCXUtilityDlg> dlg_;
};

TEST_F(Pictures, Information) {
    start();
    showPage(vcx::kPageInformation);
    save(dlg_.get(), "vcxmset-information");
    EXPECT_TRUE(boxTexts_.isEmpty()) << boxTexts_.join('|').toStdString();
}

TEST_F(Pictures, Parameters) {
    start();
    showPage(vcx::kPageParameters);
    auto* sheet = qobject_cast<vcx::CQVParaDlg*>(dlg_->page(vcx::kPageParameters));
    ASSERT_NE(sheet, nullptr);
    for (int i = 0; i < sheet->tabBar()->count(); ++i)
        if (sheet->tabBar()->tabText(i) == "Finger") sheet->tabBar()->setCurrentIndex(i);
    ASSERT_EQ(sheet->tabBar()->tabText(sheet->tabBar()->currentIndex()), "Finger");
    save(dlg_.get(), "vcxmset-parameters");
    EXPECT_TRUE(boxTexts_.isEmpty()) << boxTexts_.join('|').toStdString();
}

TEST_F(Pictures, OpenShortPass) {
    start();
    runOpenShort();
    save(dlg_.get(), "vcxmset-open-short-pass");
}

TEST_F(Pictures, OpenShortFail) {
    start();
    ASSERT_EQ(simControl(QStringLiteral("set /sim/hidraw0 openColumn 5 0")), "ok");
    runOpenShort();
    save(dlg_.get(), "vcxmset-open-short-fail");
}


TEST_F(Pictures, NoiseLevel) {
    start();
    showPage(vcx::kPageDiagnostic);
    diag()->ShowNoiseView();
    vcx::CScanNoiseDlg* noise = diag()->noiseScan();
    ASSERT_NE(noise, nullptr);
    // Without a test pattern: the view itself shows while it samples.
    qvui::findControl<QComboBox>(noise, vcx::CScanNoiseDlg::kIdPattern)->setCurrentIndex(0);
    noise->OnBnClickedStart();
    ASSERT_TRUE(noise->running());
    ASSERT_TRUE(runUntil([&] { return !noise->running(); }, 90000)) << "the noise-level test did not end";
    save(dlg_.get(), "vcxmset-noise-level");
}

TEST_F(Pictures, Tessaly) {
    start();
    showPage(vcx::kPageDiagnostic);
    diag()->Show3DView();
    vcx::CVCXShowDlg* view = diag()->view3D();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runUntil([&] { return view->running() && view->isVisible(); })) << "the 3-D view did not start";
    settle(1500);
    save(view, "vcxmset-tessaly");
    view->Close();
}

TEST_F(Pictures, SystemReference) {
    start();
    showPage(vcx::kPageDiagnostic);
    diag()->ShowFactoryBuildView();
    vcx::CQVFactoryBaseDlg* view = diag()->factoryView();
    ASSERT_NE(view, nullptr);
    auto* startButton = qvui::findControl<QAbstractButton>(view, vcx::CQVFactoryBaseDlg::kIdStart);
    ASSERT_TRUE(runUntil([&] { return startButton->isEnabled(); })) << "the build cannot start";
    view->OnBnClickedStart();
    ASSERT_TRUE(runUntil([&] {
        return startButton->isEnabled() && !vcx::GetDlgItemText(view, vcx::CQVFactoryBaseDlg::kIdResult).isEmpty();
    }, 90000)) << "the reference build did not end";
    save(dlg_.get(), "vcxmset-system-reference");
}

TEST_F(Pictures, DrawWindow) {
    start();
    auto* draw = qobject_cast<QPushButton*>(qvui::findControl(dlg_.get(), vcx::kIdDraw));
    ASSERT_TRUE(draw && draw->isEnabled());
    draw->click();
    vcx::CQVDrawWnd* w = vcx::DrawWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(runUntil([&] { return w->isVisible(); }));
    // Three strokes as the controller reports them (contact 0: 0x70 down and
    // moving, 0x40 up), in controller units across the panel.
    const auto stroke = [&](QPoint from, QPoint to) {
        constexpr int n = 24;
        for (int i = 0; i <= n; ++i) {
            const QPoint p = from + (to - from) * i / n;
            ASSERT_EQ(simControl(QStringLiteral("set /sim/hidraw0 touch 0x70 %1 %2").arg(p.x()).arg(p.y())), "ok");
        }
        ASSERT_EQ(simControl(QStringLiteral("set /sim/hidraw0 touch 0x40 %1 %2").arg(to.x()).arg(to.y())), "ok");
        ASSERT_TRUE(runUntil([&] { return w->lifted(0); }));
    };
    stroke({400, 400}, {3600, 3600});
    stroke({400, 3600}, {3600, 400});
    stroke({300, 2048}, {3800, 2048});
    save(w, "vcxmset-draw");
    w->close();
}

TEST_F(Pictures, ProductionLine) {
    // The operator's start: "VCXMSet line.ini", an open/short item and the
    // noise item per product, the reports into a folder of the run's own.
    const QString folder = QDir(out_).filePath("line-run");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder + "/results"));
    // The package the process names: the panel's firmware with the controller's
    // own parameter lists, as the engineer makes it from the controller.
    start();
    {
        fwtest::Package p;
        p.para = linetest::controllerPara(vcx::controller());
        p.vkey = linetest::emptyKeyTable();
        const fwtest::Bytes bytes = fwtest::package(p);
        linetest::writeFile(folder + "/line.pfp", QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
    dlg_->ExitDlg();
    dlg_.reset();
    QFile ini(folder + "/line.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Process List Config]\nWork Order Number=WO7\nCompany=ACME\nPFP file name=line.pfp\n"
              "Report folder path=" + QFile::encodeName(folder + "/results") +
              "\nProcess List=26\nProcess List Flag=0\n");
    ini.close();
    vcx::startupState().fileArg = folder + "/line.ini";
    start();
    ASSERT_TRUE(dlg_->processView()) << "the process configuration did not load: " << boxTexts_.join(u'|').toStdString();
    vcx::CQVProcDlg* proc = dlg_->processDialog();
    auto* startButton = qvui::findControl<QPushButton>(dlg_.get(), vcx::kIdFirstCommand + 1);
    ASSERT_TRUE(startButton && startButton->isEnabled());
    startButton->click();
    ASSERT_TRUE(proc->busy());
    // The run goes item by item; the picture shows the product's verdict.
    auto* list = qvui::findControl<QTableWidget>(proc, vcx::CQVProcDlg::kIdList);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(runUntil([&] { return list->item(0, 1) && !list->item(0, 1)->text().isEmpty(); }))
        << "the first item did not end";
    ASSERT_TRUE(proc->busy());
    ASSERT_TRUE(runUntil([&] { return !proc->busy(); }, 120000)) << "the production run did not end";
    save(dlg_.get(), "vcxmset-production-line");
    vcx::startupState().fileArg.clear();
    QDir(folder).removeRecursively();
}

// QVDraw3's window with three strokes, as its reader hands it the decoded
// reports of a touch screen at 0..4095 (contact 0: 0x70 down and moving, 0x40 up).
TEST_F(Pictures, QVDraw3) {
    qvdraw::DrawWindow window;
    window.setSender([](const QString&, quint32, quint64, qint64) {});
    window.resize(1024, 768);
    window.show();
    ASSERT_TRUE(runUntil([&] { return window.isVisible(); }));
    const auto report = [&](uint8_t status, QPoint p) {
        const std::vector<uint8_t> bytes = {1, status, uint8_t(p.x()), uint8_t(p.x() >> 8), uint8_t(p.y()),
                                            uint8_t(p.y() >> 8)};
        window.reportDecoded(qvdraw::decodeReport(bytes), 4095, 0);
    };
    const auto stroke = [&](QPoint from, QPoint to) {
        constexpr int n = 30;
        for (int i = 0; i <= n; ++i) report(0x70, from + (to - from) * i / n);
        report(0x40, to);
    };
    stroke({400, 400}, {3700, 3700});
    stroke({400, 3700}, {3700, 400});
    stroke({2048, 300}, {2048, 3800});
    save(&window, "qvdraw3-strokes");
}

}  // namespace
