// The drawing window offscreen: strokes from decoded reports and from Qt touch
// events, the snapshot, the keys' tests and the sibling messages.
#include "draw_window.h"
#include "hidraw_input.h"
#include "qt_support.h"

#include "ui/named_window.h"
#include "ui/window_message.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace qvdraw;

namespace {

// One call to a sibling window as the window's sender hands it over: target title, message number
// and the two parameters, compared whole so that a list of calls can be checked in order.
struct Sent {
    QString title;
    quint32 message;
    quint64 wParam;
    qint64 lParam;
    bool operator==(const Sent&) const = default;
};

// Each test gets a fresh 800x600 window whose outgoing sibling messages are recorded in sent
// instead of being delivered.
class DrawWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the window's sender, so every message the window would send to another program
        // is appended to sent and can be compared afterwards.
        window.setSender([this](const QString& t, quint32 m, quint64 w, qint64 l) { sent.push_back({t, m, w, l}); });
        window.resize(800, 600);
        window.show();
        // Every pixel coordinate in these tests assumes the canvas has taken the window's 800x600
        // size; stopping here keeps the later checks from reading outside it.
        ASSERT_EQ(window.canvas().size(), QSize(800, 600));
    }
    // Reads the canvas pixel at window coordinates; the canvas is white wherever nothing was
    // drawn.
    QColor at(int x, int y) const { return window.canvas().pixelColor(x, y); }

    DrawWindow window;
    std::vector<Sent> sent;
};

// Builds a raw report of report id 1 with one contact: the status byte, then X and Y as
// little-endian 16-bit values, e.g. x = 1000 gives 0xE8, 0x03.
std::vector<uint8_t> reportWith(uint8_t status, int x, int y) {
    return {1, status, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
}

// Decodes the bytes as the reader would and hands them to the window with a maximum of 2000, so
// that (1000, 500) maps to (1000*800/2000, 500*600/2000) = (400, 150).
void feed(DrawWindow& w, uint8_t status, int x, int y, int orientation = 0) {
    auto bytes = reportWith(status, x, y);
    w.reportDecoded(decodeReport(bytes), 2000, orientation);
}

} // namespace

TEST_F(DrawWindowTest, DecodedContactsDrawMarkersAndLinesInTheirColour) {
    // Status 0x72 carries contact id 2 in its low nibble with the touching bits set; 0x42 below
    // keeps the id but lifts it.
    feed(window, 0x72, 1000, 500);  // id 2 at (400, 150)
    feed(window, 0x72, 1200, 500);  // to (480, 150)
    EXPECT_EQ(at(400, 150), contactColour(2));
    EXPECT_EQ(at(440, 150), contactColour(2)) << "line from the previous point";
    EXPECT_EQ(at(480, 150), contactColour(2));
    // The track remembers the last screen point, so the next report of the same contact draws a
    // line from there.
    EXPECT_EQ(window.recorder().track(2).previous, (ScreenPoint{400, 150}));
    feed(window, 0x42, 1200, 500);  // lifted
    EXPECT_FALSE(window.recorder().track(2).active());

    // Orientation 2 mirrors both axes.
    feed(window, 0x74, 500, 500, 2); // id 4 at (600, 450)
    // Mirrored: 800 - 200 = 600 and 600 - 150 = 450, where unmirrored the point would be (200,
    // 150).
    EXPECT_EQ(at(600, 450), contactColour(4));

    // Ids beyond the per-contact arrays draw nothing and do not crash.
    const QImage before = window.canvas();
    // Status 0x7C and 0x4F carry contact ids 12 and 15; the canvas must stay exactly as it was.
    feed(window, 0x7C, 100, 100);
    feed(window, 0x4F, 100, 100);
    EXPECT_EQ(window.canvas(), before);

    feed(window, 0x8A, 0, 0);
    feed(window, 0x8A, 0, 0);
    // Each 0x8A report raises the watchdog count by one; key W sets it back to 0.
    EXPECT_EQ(window.recorder().watchdogCount(), 2);
    window.runKey(Qt::Key_W);
    EXPECT_EQ(window.recorder().watchdogCount(), 0);
}

TEST_F(DrawWindowTest, TouchModeDrawsDiscsAndLiftErasesThem) {
    // Key T switches to touch mode, where a contact draws a filled disc that moves with it instead
    // of a line.
    window.runKey(Qt::Key_T);
    ASSERT_TRUE(window.touchMode());
    window.contactEvent(300, 300, 1, true);
    EXPECT_EQ(at(300 + 20, 300), contactColour(1));
    window.contactEvent(320, 300, 1, true);
    EXPECT_EQ(at(320 + 25, 300), contactColour(1));
    // Moving the contact erases the disc at its old place: 25 pixels left of the first point is
    // white again, while 25 right of the new point is inked.
    EXPECT_EQ(at(300 - 25, 300), QColor(Qt::white)) << "the move's old disc is erased";
    window.contactEvent(0, 0, 1, false);
    // Lifting the contact (the false flag) erases its disc; the coordinates passed with the lift
    // are not used for this check.
    EXPECT_EQ(at(320, 300), QColor(Qt::white));
}

TEST_F(DrawWindowTest, PenUpMarksOutlineFirstAndLastPoints) {
    // Key Q turns on the pen-up marks: a square at the first point and a circle at the last, in
    // the contact's colour.
    window.runKey(Qt::Key_Q);
    window.contactEvent(200, 200, 3, true);   // 16x16 square from (192, 192)
    EXPECT_EQ(at(192, 200), contactColour(3));
    window.contactEvent(260, 200, 3, true);
    // The lift marks the last point (260, 200), so the circle of radius 8 passes through (260,
    // 208).
    window.contactEvent(0, 0, 3, false);      // circle of radius 8 at (260, 200)
    EXPECT_EQ(at(260, 208), contactColour(3));
}

TEST_F(DrawWindowTest, QtTouchEventsDrawStrokes) {
    // One device for the whole program: Qt keeps it registered until exit.
    static QPointingDevice* const device = QTest::createTouchDevice();
    QTest::touchEvent(&window, device).press(0, QPoint(100, 100));
    QTest::touchEvent(&window, device).move(0, QPoint(160, 100));
    // Qt touch points go to the same recorder as decoded reports, using the touch point id as the
    // contact id.
    EXPECT_TRUE(window.recorder().track(0).active());
    // (130, 100) lies halfway along the stroke from x = 100 to x = 160.
    EXPECT_EQ(at(130, 100), contactColour(0));
    QTest::touchEvent(&window, device).release(0, QPoint(160, 100));
    EXPECT_FALSE(window.recorder().track(0).active());

    // A second finger gets its own colour.
    QTest::touchEvent(&window, device).press(0, QPoint(300, 300)).press(5, QPoint(400, 400));
    QTest::touchEvent(&window, device).move(0, QPoint(300, 340)).move(5, QPoint(440, 400));
    EXPECT_EQ(at(300, 320), contactColour(0));
    EXPECT_EQ(at(420, 400), contactColour(5));
    QTest::touchEvent(&window, device).release(0, QPoint(300, 340)).release(5, QPoint(440, 400));
}

TEST_F(DrawWindowTest, SnapshotIsAPngOfTheWindowSize) {
    window.contactEvent(50, 50, 1, true);
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    QString error;
    // The error text is only filled on failure, so it is printed only to explain a failed save.
    ASSERT_TRUE(window.saveSnapshot(path, &error)) << error.toStdString();
    QImageReader reader(path);
    // The reader detects the format from the file's content, so this checks that PNG data was
    // written, whatever the file name says.
    EXPECT_EQ(reader.format(), "png");
    QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), window.size());
    EXPECT_EQ(image.pixelColor(50, 50), contactColour(1));

    // A path in a directory that does not exist fails, and the error text names the missing part
    // of the path.
    EXPECT_FALSE(window.saveSnapshot(dir.filePath("missing/shot.png"), &error));
    EXPECT_TRUE(error.contains("missing")) << error.toStdString();
}

TEST_F(DrawWindowTest, CountMessagesBannersAndExclusiveCountModes) {
    using qvui::WM_USER;
    // Message WM_USER + 1 with wParam 2 shows the banner; sendMessage returns 1 when the window
    // handles the code.
    EXPECT_EQ(qvui::sendMessage(&window, WM_USER + 1, 2, 1), 1);
    EXPECT_TRUE(window.bannerShown());
    EXPECT_EQ(qvui::sendMessage(&window, WM_USER + 1, 0, 0), 1);
    EXPECT_FALSE(window.bannerShown()) << "a count line clears the banner";
    EXPECT_EQ(window.countLines(), 1);
    // wParam 1 removes every count line and paints red at (400, 100).
    qvui::sendMessage(&window, WM_USER + 1, 1, 0); // STOP
    EXPECT_EQ(window.countLines(), 0);
    EXPECT_EQ(at(400, 100), QColor(0xFF, 0, 0));
    EXPECT_EQ(qvui::sendMessage(&window, WM_USER + 1, 9, 0), 0) << "unknown count code is not handled";

    // J and P are exclusive count modes: either toggles only while the other is off, and each
    // accepted toggle sends its bit (64 for J, 128 for P) to the debug window, both on and off, as
    // the expected list below shows.
    window.runKey(Qt::Key_J);
    window.runKey(Qt::Key_P); // J on: P does nothing
    EXPECT_EQ(window.countModeBits(), 0x40);
    window.runKey(Qt::Key_J);
    window.runKey(Qt::Key_P);
    EXPECT_EQ(window.countModeBits(), 0x80);
    window.runKey(Qt::Key_J); // P on: J does nothing
    EXPECT_EQ(window.countModeBits(), 0x80);
    const std::vector<Sent> expected = {{kDebugTitle, WM_USER + 1, 64, 0},
                                        {kDebugTitle, WM_USER + 1, 64, 0},
                                        {kDebugTitle, WM_USER + 1, 128, 0}};
    EXPECT_EQ(sent, expected);

    // WM_USER + 3 sets a live value chosen by wParam: 1 the pass count, 2 the fail count, 3 the
    // connected flag, each taken from lParam.
    qvui::sendMessage(&window, WM_USER + 3, 1, 17);
    qvui::sendMessage(&window, WM_USER + 3, 2, 3);
    qvui::sendMessage(&window, WM_USER + 3, 3, 1);
    EXPECT_EQ(std::tuple(window.livePass(), window.liveFail(), window.liveConnected()), std::tuple(17, 3, true));

    sent.clear();
    // Closing sends a goodbye to each of four siblings: WM_USER + 2 to the debug window, WM_USER +
    // 3 with lParam 2 to the others, in this order.
    window.close();
    const std::vector<Sent> goodbye = {{kDebugTitle, WM_USER + 2, 0, 0},
                                       {kDiagTitle, WM_USER + 3, 0, 2},
                                       {kScanTitle, WM_USER + 3, 0, 2},
                                       {kScan2Title, WM_USER + 3, 0, 2}};
    EXPECT_EQ(sent, goodbye);
}

TEST_F(DrawWindowTest, OuterDetectRunAppendsItsLog) {
    QTemporaryDir dir;
    window.setOuterDetectLogPath(dir.filePath(kOuterDetectLogName));
    // With one pixel per millimetre the detection radius r is 20 pixels, so the 40-pixel move
    // below is 40 mm and lands on ring 2.
    window.setPixelsPerMm(1.0); // r = 20 pixels
    // Key O selects outer detection and key C starts it; pressing C again stops the run and
    // appends its results to the log.
    window.runKey(Qt::Key_O);
    window.runKey(Qt::Key_C);
    ASSERT_TRUE(window.outerDetectRunning());
    window.contactEvent(300, 300, 0, true);
    window.contactEvent(300, 340, 0, true); // exactly 2r: ring 2
    window.runKey(Qt::Key_C);
    EXPECT_FALSE(window.outerDetectRunning());
    QFile log(window.outerDetectLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Point 0 Noise Level : 2 / 1\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Outer Range : 40 (mm), Count : 1\r\n")) << text.toStdString();
    // Log lines end in CRLF, and a run's entry opens with an empty line before its elapsed time.
    EXPECT_TRUE(text.startsWith("\r\nElapsed Time : ")) << text.toStdString();
}

TEST_F(DrawWindowTest, EscQuitsOnlyWhenPressedAndReleasedOnTheWindow) {
    // Keys are sent through the native window handle so that they go the way real key presses do,
    // including to a popup menu that has focus.
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    // Esc on the open menu closes the menu; its release, which reaches the
    // window, leaves the window open.
    window.menu()->popup(QPoint(200, 200));
    ASSERT_TRUE(window.menu()->isVisible());
    QTest::keyPress(handle, Qt::Key_Escape);
    EXPECT_FALSE(window.menu()->isVisible());
    QTest::keyRelease(handle, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());

    // Nor does a release alone, or an auto-repeated one.
    QTest::keyRelease(handle, Qt::Key_Escape);
    // The last constructor argument marks the event as auto-repeated.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&window, &repeat);
    EXPECT_TRUE(window.isVisible());
    // The window sends its goodbyes only when it quits, so an empty list means none of these Esc
    // events quit it.
    EXPECT_TRUE(sent.empty()) << "no goodbye messages";

    // Pressed and released on the window: the program ends, saying goodbye.
    QTest::keyClick(handle, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (Sent{kDebugTitle, qvui::WM_USER + 2, 0, 0}));
}

// The program in its own process receives a sibling's message and answers it.
TEST(DrawProgram, AnswersASiblingMessageAcrossProcesses) {
    // The built program runs offscreen in its own session, so its window can be found by title
    // without a display.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QVDRAW_NORMAL_WINDOW", "1");
    QTemporaryDir session;
    // Returns the runtime folder of that session, where the program registers its window.
    const QString runtime = useOwnSession(env, session.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(session.path());
    program.start(QStringLiteral(QV_BINARY_DIR "/bin/QVDraw3"), {});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    {
        // For this scope, lookups from this test go to the program's runtime folder, so findWindow
        // sees the program's window.
        const ScopedRuntimeFolder programsWindows(runtime);  // where this process finds the program's window
        const auto up = [] { return qvui::findWindow(kDrawTitle); };
        // Polls until the window is registered or the program has exited; waitForFinished(50) is
        // the pause between polls.
        qvtest::waitUntil([&] { return up() || program.state() != QProcess::Running; },
                          [&] { program.waitForFinished(50); });  // returns at once when the program ends
        const bool found = up();
        EXPECT_TRUE(found) << program.readAllStandardError().toStdString();
        if (found) {
            // Code 1 of WM_USER + 3 is handled and returns 1; code 9 is still delivered (ok) but
            // returns 0 as unhandled.
            auto handled = qvui::sendWindowMessage(kDrawTitle, qvui::WM_USER + 3, 1, 42);
            EXPECT_TRUE(handled.ok) << handled.error.toStdString();
            EXPECT_EQ(handled.result, 1);
            auto unknown = qvui::sendWindowMessage(kDrawTitle, qvui::WM_USER + 3, 9, 0);
            EXPECT_TRUE(unknown.ok) << unknown.error.toStdString();
            EXPECT_EQ(unknown.result, 0);
        }
    }
    // The program does not quit on its own, so it is killed and reaped before its session folder
    // is removed.
    program.kill();
    program.waitForFinished(5000);
}

// The touch source is said in the window's status line: the digitizer nodes
// read, or that none was found and Qt's touch events are read instead.
TEST_F(DrawWindowTest, StatusLineSaysWhichTouchSourceIsRead) {
    struct Case {
        QStringList nodes;
        QString text;
    };
    const Case cases[] = {
        {{}, "touch input: Qt touch events (no digitizer node found)"},
        {{"/dev/hidraw3"}, "touch input: digitizer node /dev/hidraw3"},
        {{"/dev/hidraw3", "/dev/hidraw5"}, "touch input: digitizer nodes /dev/hidraw3, /dev/hidraw5"},
    };
    // The text names no node, one node in the singular, or several nodes joined by a comma and
    // space.
    for (const auto& c : cases) EXPECT_EQ(touchSourceText(c.nodes), c.text) << c.text.toStdString();

    // Counts non-white pixels in the strip where the status line is drawn, rows 0 to 17 and
    // columns 10 to 399.
    auto inked = [this] {
        int n = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 10; x < 400; ++x) n += at(x, y) != QColor(Qt::white);
        return n;
    };
    ASSERT_EQ(inked(), 0);
    window.setTouchSource(touchSourceText({}));
    EXPECT_EQ(window.touchSource(), cases[0].text);
    EXPECT_GT(inked(), 0) << "the status line is drawn";
    // Space clears the drawing, but the status line is drawn again, so ink remains.
    window.runKey(Qt::Key_Space);  // a clear keeps it
    EXPECT_GT(inked(), 0);
}

// The program says on stderr which touch source it reads: the touch-screen
// nodes of /dev it finds, or that there is none.
TEST(DrawProgram, SaysWhichTouchSourceItReadsOnStderr) {
    // Opens the nodes here the way the program will, so the expected line names the same nodes the
    // program finds.
    qvdraw::HidrawReader here;
    here.start();
    const QString expected = "QVDraw3: " + touchSourceText(here.openNodeNames());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QVDRAW_NORMAL_WINDOW", "1");
    QTemporaryDir session;
    useOwnSession(env, session.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(session.path());
    program.start(QStringLiteral(QV_BINARY_DIR "/bin/QVDraw3"), {});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    QString err;
    // Standard error arrives in pieces, so it is read and appended until the expected text shows
    // up or the program exits.
    qvtest::waitUntil([&] { return err.contains(expected) || program.state() != QProcess::Running; },
                      [&] {
                          program.waitForReadyRead(50);
                          err += QString::fromLocal8Bit(program.readAllStandardError());
                      });
    // Splitting into lines requires the expected text to be a whole line, not part of a longer
    // one.
    EXPECT_TRUE(err.split('\n').contains(expected)) << err.toStdString();
    program.kill();
    program.waitForFinished(5000);
}
