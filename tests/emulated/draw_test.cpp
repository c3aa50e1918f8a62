// QVDraw3's hidraw input on emulated digitizers: the reader finds the touch
// screens among the hidraw nodes by their report descriptors (HIDIOCGRDESC),
// decodes the input reports the nodes deliver through read(), takes the
// coordinate range by vendor, product and descriptor, and reopens the nodes
// when udev tells of a hidraw arrival or removal.
#include "draw_window.h"
#include "hidraw_input.h"
#include "emulated_bed_support.h"
#include "qt_support.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("test_mock"));

namespace qvmock {
namespace {

// A report of report id `id` with one slot per contact: status 0x70 | contact id, X, Y.
struct Contact {
    int id, x, y;
};
Bytes TouchReport(uint8_t id, const std::vector<Contact>& contacts) {
    Bytes r{id};
    for (const auto& c : contacts)
        r.insert(r.end(), {uint8_t(0x70 | c.id), uint8_t(c.x), uint8_t(c.x >> 8), uint8_t(c.y), uint8_t(c.y >> 8)});
    return r;
}

struct Decoded {
    qvdraw::Report report;
    int maximum;
};

class MockDrawInput : public EmulatedBedTest {
protected:
    std::vector<Decoded> decoded;
    int changes = 0;

    // Runs the Qt event loop until n reports were decoded.
    bool decodedCount(size_t n) {
        return processUntil([&] { return decoded.size() >= n; });
    }
};

TEST_F(MockDrawInput, DecodesTheTouchScreensReportsAndFollowsTheirArrival) {
    const Interface controller = ControllerA(std::make_shared<qvsim::Controller>(CurrentControllerProfile()));
    const std::string vendorNode = bed->add(controller);
    // The controller's own touch screen: a report id other than 0 runs to 4095.
    const std::string touchA = bed->add(Digitizer(controller, 2, 1000, 2));
    // A slot-counted controller: up to two slots the descriptor's range counts.
    Interface slotCounted;
    slotCounted.usb.ports = "4";
    slotCounted.usb.productId = 0x3508;
    slotCounted.usb.serial = "QV35080001";
    slotCounted.descriptor = touchScreenDescriptor(1, 32767, 3);
    const std::string touchB = bed->add(slotCounted);

    qvdraw::HidrawReader reader;
    QObject::connect(&reader, &qvdraw::HidrawReader::reportDecoded,
                     [&](const qvdraw::Report& r, int maximum) { decoded.push_back({r, maximum}); });
    QObject::connect(&reader, &qvdraw::HidrawReader::devicesChanged, [&] { ++changes; });
    ASSERT_EQ(reader.start(QStringLiteral("/dev")), 2) << reader.errors().join('\n').toStdString();
    // The controller's own interface was asked what it is, and left alone.
    const auto asked = bed->calls(vendorNode);
    EXPECT_FALSE(asked.empty());
    for (const auto& c : asked) EXPECT_TRUE(c.call == Call::Info || c.call == Call::Descriptor) << callName(c.call);

    bed->queueInput(touchA, TouchReport(2, {{0, 100, 200}, {3, 900, 40}}));
    ASSERT_TRUE(decodedCount(1));
    ASSERT_EQ(decoded[0].report.contacts.size(), 2u);
    EXPECT_EQ(decoded[0].report.reportId, 2);
    EXPECT_EQ(decoded[0].report.contacts[0].id, 0);
    EXPECT_EQ(decoded[0].report.contacts[0].x, 100);
    EXPECT_EQ(decoded[0].report.contacts[0].y, 200);
    EXPECT_TRUE(decoded[0].report.contacts[0].touching);
    EXPECT_EQ(decoded[0].report.contacts[1].id, 3);
    EXPECT_EQ(decoded[0].report.contacts[1].x, 900);
    EXPECT_EQ(decoded[0].maximum, 4095);

    bed->queueInput(touchB, TouchReport(1, {{1, 30000, 20000}, {2, 5, 6}}));
    bed->queueInput(touchB, TouchReport(1, {{1, 4000, 3000}, {2, 5, 6}, {4, 7, 8}}));
    ASSERT_TRUE(decodedCount(3));
    EXPECT_EQ(decoded[1].report.contacts[0].x, 30000);
    EXPECT_EQ(decoded[1].maximum, 32767) << "two slots: the descriptor's logical maximum";
    EXPECT_EQ(decoded[2].report.slotCount, 3);
    EXPECT_EQ(decoded[2].maximum, 4095) << "more than two slots";

    // A touch screen arrives: the reader reopens the nodes and finds three.
    Interface third;
    third.usb.ports = "6";
    third.usb.productId = 0x3508;
    third.usb.serial = "QV35080002";
    third.descriptor = touchScreenDescriptor(1, 4095, 2);
    const std::string touchC = bed->add(third);  // announced by its "add" uevent
    ASSERT_TRUE(processUntil([&] { return changes >= 1 && reader.openCount() == 3; }));
    EXPECT_TRUE(reader.processor().caches().empty());
    bed->queueInput(touchC, TouchReport(1, {{5, 11, 12}}));
    ASSERT_TRUE(decodedCount(4));
    EXPECT_EQ(decoded[3].report.contacts[0].id, 5);

    // One leaves: two are read again.
    const int before = changes;
    bed->uevent(touchB, "remove");
    bed->vanish(touchB);
    ASSERT_TRUE(processUntil([&] { return changes > before; }));
    EXPECT_EQ(reader.openCount(), 2);
    EXPECT_TRUE(reader.errors().join('\n').contains(QString::fromStdString(touchB)))
        << reader.errors().join('\n').toStdString();
}

TEST_F(MockDrawInput, ANodeThatCannotBeAskedIsNamedWithTheFailedCall) {
    const Interface controller = ControllerA(std::make_shared<qvsim::Controller>(CurrentControllerProfile()));
    bed->add(controller);
    const std::string touch = bed->add(Digitizer(controller, 2, 1000, 2));
    bed->fail(touch, Call::Descriptor, EIO);

    qvdraw::HidrawReader reader;
    EXPECT_EQ(reader.start(QStringLiteral("/dev")), 0);
    const QString expected =
        QString::fromStdString("ioctl (HIDIOCGRDESCSIZE) " + touch + ": " + std::strerror(EIO));
    EXPECT_TRUE(reader.errors().contains(expected)) << reader.errors().join('\n').toStdString();
}

// QVDraw3's reader and window as the program joins them, on a digitizer that
// declares an absolute mouse beside its touch screen and on one without
// report ids: a stroke is drawn where it was played (in the touch screen's
// own range), and the mouse's reports draw nothing.
TEST_F(MockDrawInput, StrokesAreDrawnWherePlayedBesideAMouseAndWithoutReportIds) {
    struct Case {
        const char* what;
        bool reportIds;
    };
    const Case cases[] = {{"touch screen and mouse", true}, {"no report ids", false}};
    int port = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The simulated controller's node: its command interface, its touch
        // screen of 0..32767 and, with report ids, an absolute mouse of 0..4095.
        qvsim::HidInfo info;
        info.reportId = c.reportIds ? 1 : 0;
        info.inputReportIds = c.reportIds;
        info.touchReportId = 2;
        info.inputReportLength = 11;  // two contacts
        info.touchLogicalMax = 32767;
        info.mouse = qvsim::HidInfo::Mouse::Absolute;
        info.mouseReportId = 3;
        info.mouseLogicalMax = 4095;
        Interface digitizer;
        digitizer.usb.ports = std::to_string(port++);
        digitizer.usb.vendorId = 0x1234;  // another maker: the descriptor's range counts
        digitizer.usb.serial = std::string("D") + c.what;
        digitizer.descriptor = qvsim::ReportDescriptor(info);
        const std::string node = bed->add(digitizer);

        qvdraw::DrawWindow window;
        window.resize(800, 600);
        window.show();
        qvdraw::HidrawReader reader;
        QObject::connect(&reader, &qvdraw::HidrawReader::reportDecoded,
                         [&](const qvdraw::Report& r, int maximum) { window.reportDecoded(r, maximum, 0); });
        QObject::connect(&reader, &qvdraw::HidrawReader::reportDecoded,
                         [&](const qvdraw::Report& r, int maximum) { decoded.push_back({r, maximum}); });
        ASSERT_GE(reader.start(QStringLiteral("/dev")), 1) << reader.errors().join('\n').toStdString();
        decoded.clear();

        auto touch = [&](uint8_t status, int x, int y) {
            Bytes r = TouchReport(info.touchReportId, {{1, x, y}});
            r[1] = status;
            r.insert(r.end(), 5, 0);  // the second contact's slot, empty
            if (!c.reportIds) r.erase(r.begin());  // hidraw gives such a report without an id byte
            bed->queueInput(node, r);
        };
        // Contact 1 from the middle of the panel to three quarters across and a quarter down.
        touch(0x71, 16384, 16384);
        if (c.reportIds) bed->queueInput(node, qvsim::MouseReport(info, 1, 4095, 4095));
        touch(0x71, 24576, 8192);
        touch(0x41, 24576, 8192);
        ASSERT_TRUE(decodedCount(3));
        EXPECT_EQ(decoded.size(), 3u) << "the mouse's report is not drawn";
        for (const auto& d : decoded) EXPECT_EQ(d.maximum, 32767);

        // The line runs from (400, 300) to (600, 150): ink on its middle, none far from it.
        const QImage& canvas = window.canvas();
        auto inked = [&](int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (canvas.pixelColor(x + dx, y + dy) != QColor(Qt::white)) return true;
            return false;
        };
        EXPECT_TRUE(inked(400, 300));
        // Read as a touch report, the mouse's would lift contact 1 between the two points.
        EXPECT_TRUE(inked(500, 225)) << "the line is whole";
        EXPECT_TRUE(inked(600, 150));
        EXPECT_FALSE(inked(100, 500));
        bed->uevent(node, "remove");
        bed->vanish(node);
    }
}

}  // namespace
}  // namespace qvmock
