// Diagnostic frames: the bulk and word-wise readers against the frame the
// simulated sensor holds, the split into mutual/extra/last-column arrays, the
// mode sequences of both scan-control generations and the record checks.
#include "library_support.h"

#include <cstring>

namespace qvtest {
namespace {

using qvsim::ControllerProfile;

// Any nonzero generation byte gets the newer expectations in the tests below, which pick with gen
// ? newer : older; generation 0 gets the older ones.
constexpr uint8_t kGenNew = 0x1E;  // scan-control generation of newer firmware

// Builds the simulated controller. flags and generation fill the last two capability bytes, and
// report sets the bulk transfer size. The sensor seed comes from the geometry: 6 rows by 9 columns
// gives 7 + 6*131 + 9 = 802 and 5 by 7 gives 669, so each parameterised case below has its own
// seed.
ControllerProfile Sensor(uint8_t rows, uint8_t columns, uint8_t extra, uint8_t flags, uint8_t generation,
                         uint16_t report = 8) {
    ControllerProfile p;
    p.capability = std::array<uint8_t, 4>{0x00, 0x00, flags, generation};
    p.reportLength = report;
    p.rows = rows;
    p.columns = columns;
    p.extraColumns = extra;
    p.sensor = qvsim::SensorProfile{};
    p.sensor->seed = 7u + rows * 131u + columns;
    return p;
}

// Chooses which reader delivers the frame. HidBulk and DriverBulk read in bulk. WordWise is a
// driver link whose bulk probe fails, so the library reads word by word.
enum class Path { HidBulk, DriverBulk, WordWise };

// Fixture holding one simulated controller and the handle the library uses for it. attach must run
// before any call on h. Tests that attach a second controller call SetUp between the two attaches.
class DiagTest : public LibTest {
protected:
    // Shared with the bench the device is added to; the tests read its trace and profile through
    // this pointer.
    std::shared_ptr<qvsim::Controller> ctl;
    HANDLE h = INVALID_HANDLE_VALUE;

    // The HID path registers through addHid. The driver path opens the driver node through the
    // backend, fails the test if that gives INVALID_HANDLE_VALUE, and registers the record itself.
    void attach(const ControllerProfile& p, Path path) {
        ctl = std::make_shared<qvsim::Controller>(p);
        if (path == Path::HidBulk) {
            h = addHid(ctl, "/sim/hidraw0", "HID0", CurrentIdentity(6020, 1, 0));
        } else {
            qvsim::DriverInfo info;
            info.path = "/sim/qvdrv0";
            info.kind = 0;
            info.ioctlPair = 0;
            // A driver without bulk reads fails the probe read: frames go word-wise.
            info.bulkReads = path == Path::DriverBulk;
            bench->addDriver(ctl, info);
            qvlib::DevInfo rec = Scratch(info.path, "DRV0", QV_DEVICE_DRIVER, 0);
            rec.hDevice = qvp::backend().open(info.path, qvp::DeviceKind::Driver);
            ASSERT_NE(rec.hDevice, INVALID_HANDLE_VALUE);
            qvlib::RegisterDeviceSlot(rec);
            h = rec.hDevice;
        }
        // Drops the commands sent while attaching, so Received(*ctl) holds only what the calls
        // under test sent.
        ctl->clearTrace();
    }
    // The controller's current profile, which library calls can change, for example the scan mode
    // that GetNewRawCount writes.
    const ControllerProfile& profile() { return ctl->profile(); }
};

// One geometry and link per instance; name becomes the instance's test-name suffix.
struct FrameCase {
    const char* name;
    Path path;
    uint8_t rows, columns, extra;
    uint16_t report;  // bytes per bulk transfer (odd: words split across transfers)
};

class DiagFrameRead : public DiagTest, public ::testing::WithParamInterface<FrameCase> {};

// Every path must deliver the sensor's frame unchanged and split it by row.
TEST_P(DiagFrameRead, EqualsTheSensorFrameAndSplitsEachRow) {
    const FrameCase& fc = GetParam();
    attach(Sensor(fc.rows, fc.columns, fc.extra, 0x00, kGenNew, fc.report), fc.path);
    DiagnosticInfo info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(GetDiagnosticInfo(h, &info), 1);
    // The word-wise path reports a bulk size of 0, and the bulk paths report the transfer size the
    // profile set.
    EXPECT_EQ(info.bulkSize, fc.path == Path::WordWise ? 0 : fc.report);
    ASSERT_EQ(info.rows, fc.rows);

    NewRawArray a{};
    ASSERT_EQ(BuildNewRawArray(h, &a), 1);
    // Words per row are the mutual columns, the extra columns and one last-column word. For
    // HidOddReportSplitsWords that is 7 + 3 + 1 = 11, so 5 rows hold 55 words, or 110 bytes,
    // carried in 7-byte transfers.
    const int m = fc.columns + fc.extra + 1;
    ASSERT_EQ(a.wholeCount, fc.rows * m);
    ASSERT_EQ(StartNewDiagnosticScan(h, 0, 0), 1);  // loads scan 1's raw counts
    ASSERT_EQ(GetNewDiagnosticScanResult(h, &a), 1);

    // The expected frame is the sensor's raw counts of scan 1, the scan that
    // StartNewDiagnosticScan loaded.
    const std::vector<uint16_t> want = qvsim::SensorFrame(profile(), qvsim::kSensorRaw, 1);
    ASSERT_EQ(std::vector<uint16_t>(a.whole, a.whole + a.wholeCount), want);
    // Row i starts at i * m. Its first columns words go to mutual, the next extra words to extra
    // and the final word to last[i]. Each array is packed row after row.
    for (int i = 0; i < fc.rows; ++i) {
        for (int k = 0; k < fc.columns; ++k) ASSERT_EQ(a.mutual[i * fc.columns + k], want[i * m + k]) << i << "," << k;
        for (int k = 0; k < fc.extra; ++k)
            ASSERT_EQ(a.extra[i * fc.extra + k], want[i * m + fc.columns + k]) << i << "," << k;
        ASSERT_EQ(a.last[i], want[i * m + m - 1]) << i;
    }
    if (fc.path == Path::WordWise) {
        // Column pairs, the odd last column read alone with c = c2.
        const auto sent = Hex(Received(*ctl));
        size_t words = 0;
        // Counts the word-wise reads by their leading command byte; rfind(..., 0) == 0 is a prefix
        // test.
        for (const auto& s : sent) words += s.rfind("E8", 0) == 0;
        // Each row takes (m + 1) / 2 reads. WordWiseOddRow has m = 9, so 5 reads per row and 15 in
        // all; WordWiseEvenRow has m = 8, so 4 and 12.
        EXPECT_EQ(words, size_t(fc.rows) * size_t((m + 1) / 2));
        if (m % 2) {
            // With m = 9 the expected packet is row 1's read of column 8, which carries 8 in both
            // column bytes.
            Packet lastOfRow1 = P(0xE8, 1, uint8_t(m - 1), 1, uint8_t(m - 1));
            EXPECT_NE(std::find(sent.begin(), sent.end(), Hex(lastOfRow1)), sent.end());
        }
    }
    FreeNewRawArray(h, &a);
    EXPECT_EQ(a.whole, nullptr);
}

// The report sizes 7 and 13 are odd, so in those cases some 2-byte words are split across two
// transfers and must be rejoined.
INSTANTIATE_TEST_SUITE_P(
    Paths, DiagFrameRead,
    ::testing::Values(FrameCase{"HidEvenReport", Path::HidBulk, 6, 9, 2, 8},
                      FrameCase{"HidOddReportSplitsWords", Path::HidBulk, 5, 7, 3, 7},
                      FrameCase{"DriverOddReport", Path::DriverBulk, 4, 11, 1, 13},
                      FrameCase{"WordWiseOddRow", Path::WordWise, 3, 6, 2, 8},
                      FrameCase{"WordWiseEvenRow", Path::WordWise, 3, 5, 2, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Controllers without extra or last-column arrays: NULL pointers, zero counts,
// and the mutual values still come from the right positions of each row.
TEST_F(DiagTest, MissingExtraAndLastColumnArrays) {
    // By the expectations, flag 0x08 drops the extra array, 0x04 drops the last-column array and
    // 0x0C drops both.
    const struct {
        uint8_t flags;
        bool extra, last;
    } cases[] = {{0x0C, false, false}, {0x08, false, true}, {0x04, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.flags));
        // SetUp and TearDown bracket each case so every flag set gets its own controller.
        SetUp();
        attach(Sensor(4, 6, 3, c.flags, kGenNew), Path::HidBulk);
        RawArray r{};
        r.cbSize = QV_RAWARRAY_SIZE;
        ASSERT_EQ(BuildRawArray(h, &r), 1);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.extra != nullptr, c.extra);
        // 12 = 4 rows x 3 extra columns, and 4 is one last-column word per row; either count is 0
        // when its flag drops the array.
        EXPECT_EQ(r.extraCount, c.extra ? 12 : 0);
        EXPECT_EQ(r.last != nullptr, c.last);
        EXPECT_EQ(r.lastCount, c.last ? 4 : 0);
        ASSERT_EQ(StartNewDiagnosticScan(h, 0, 0), 1);
        ASSERT_EQ(GetDiffMutu(h, &r), 1);
        const auto want = qvsim::SensorFrame(profile(), qvsim::kSensorRaw, 1);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 6; ++k) ASSERT_EQ(r.mutual[i * 6 + k], want[i * 10 + k]);
        // Cleared so the check below sees only what FreeRawArray sends: one command, the same one
        // the older generation's leave step sends in the table further down.
        ctl->clearTrace();
        EXPECT_EQ(FreeRawArray(h, &r), 1);
        EXPECT_EQ(r.mutual, nullptr);
        EXPECT_EQ(Hex(Received(*ctl)), std::vector<std::string>{"F9 00 00 00 00"});
        TearDown();
    }
}

// Two checks. Scan-mode bits on the older record blank the mutual and last-column copies while
// extra is still filled, and a controller with zero rows makes BuildRawArray fail.
TEST_F(DiagTest, OlderRecordScanModeSuppressesCopiesAndNoRowsAllocatesNothing) {
    attach(Sensor(3, 4, 1, 0x00, kGenNew), Path::HidBulk);
    RawArray r{};
    r.cbSize = QV_RAWARRAY_SIZE;
    ASSERT_EQ(BuildRawArray(h, &r), 1);
    r.scanMode = 0x02 | 0x01;  // no mutual, no last-column copy
    ASSERT_EQ(StartNewDiagnosticScan(h, 0, 0), 1);
    ASSERT_EQ(GetDiffMutu(h, &r), 1);
    const auto want = qvsim::SensorFrame(profile(), qvsim::kSensorRaw, 1);
    for (int i = 0; i < 3; ++i) {
        // Rows here are 4 + 1 + 1 = 6 words, so row i's extra value sits at i * 6 + 4.
        EXPECT_EQ(r.mutual[i * 4], 0);
        EXPECT_EQ(r.last[i], 0);
        EXPECT_EQ(r.extra[i], want[i * 6 + 4]);
    }
    FreeRawArray(h, &r);

    // A fresh attach with 0 rows makes BuildRawArray return 0 and leaves both pointers null.
    SetUp();
    attach(Sensor(0, 4, 1, 0x00, kGenNew), Path::HidBulk);
    RawArray none{};
    none.cbSize = QV_RAWARRAY_SIZE;
    EXPECT_EQ(BuildRawArray(h, &none), 0);
    EXPECT_EQ(none.whole, nullptr);
    EXPECT_EQ(none.mutual, nullptr);
}

// The command sequences of both scan-control generations.
TEST_F(DiagTest, EnterLeaveScanAndLoadCommandsOfBothGenerations) {
    // On the newer generation every step returns 1 and sends its newer line. On the older
    // generation it returns olderResult and sends the older list.
    struct Step {
        const char* name;
        int (*call)(HANDLE);
        std::vector<std::string> newer, older;  // empty older: refused without a command
        int olderResult;
    };
    // The scan and load arguments appear as the newer command's last two bytes;
    // LoadNewDiagnosticData(x, 4, 1) sends 04 01. On the older generation, a nonzero first
    // argument and the notify step are refused.
    const Step steps[] = {
        {"enter", [](HANDLE x) { return EnterDiagnosticMode(x, 5); }, {"F9 FF 90 00 01"}, {"F9 00 00 C0 01"}, 1},
        {"leave", [](HANDLE x) { return EnterDiagnosticMode(x, 0); }, {"F9 FF 90 00 00"}, {"F9 00 00 00 00"}, 1},
        {"scan", [](HANDLE x) { return StartNewDiagnosticScan(x, 0, 3); }, {"F9 FF 91 00 03"}, {"F9 00 00 C0 01"}, 1},
        {"scan arg", [](HANDLE x) { return StartNewDiagnosticScan(x, 2, 3); }, {"F9 FF 91 02 03"}, {}, 0},
        {"load", [](HANDLE x) { return LoadNewDiagnosticData(x, 0, 1); }, {"F9 FF 92 00 01"}, {"F9 00 AA 00 01"}, 1},
        {"load arg", [](HANDLE x) { return LoadNewDiagnosticData(x, 4, 1); }, {"F9 FF 92 04 01"}, {}, 0},
        {"notify", [](HANDLE x) { return SetNewDiagnosticNotify(x, 9); }, {"F9 FF 93 00 01"}, {}, 0},
    };
    // kGenNew first, then generation 0. SetUp and TearDown give each generation its own
    // controller.
    for (uint8_t gen : {kGenNew, uint8_t(0)}) {
        SetUp();
        attach(Sensor(2, 2, 0, 0x00, gen), Path::HidBulk);
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.name) + (gen ? " newer" : " older"));
            // Cleared per step so each expectation holds that one call's commands only.
            ctl->clearTrace();
            EXPECT_EQ(s.call(h), gen ? 1 : s.olderResult);
            EXPECT_EQ(Hex(Received(*ctl)), gen ? s.newer : s.older);
        }
        TearDown();
    }
}

TEST_F(DiagTest, DiagDataEntersAndLeavesTheModeItEntered) {
    // Newer firmware outside diagnostic mode.
    attach(Sensor(2, 3, 0, 0x00, kGenNew), Path::HidBulk);
    NewRawArray a{};
    ASSERT_EQ(BuildNewRawArray(h, &a), 1);
    // The first field is the request's size (7 is refused further down) and the last is the
    // reserved byte. The third and fourth values come out as the load command's last two bytes, 01
    // 02 here.
    NewDiagRequest q{8, 0, 1, 2, 0};
    ASSERT_EQ(GetNewDiagData(h, &a, &q), 1);
    // Outside diagnostic mode the library reads the mode register, enters, loads, reads the frame
    // and leaves again, so the controller ends in the mode it started in.
    EXPECT_EQ(Hex(Received(*ctl)), (std::vector<std::string>{"E0 00 FF 00 01", "F9 FF 90 00 01", "F9 FF 92 01 02",
                                                              "FA 00 55 00 00", "F9 FF 90 00 00"}));
    EXPECT_EQ(std::vector<uint16_t>(a.whole, a.whole + a.wholeCount), qvsim::SensorFrame(profile(), qvsim::kSensorDifference, 0));
    // Already in diagnostic mode: it stays there.
    ASSERT_EQ(EnterDiagnosticMode(h, 1), 1);
    ctl->clearTrace();
    ASSERT_EQ(GetNewDiagData(h, &a, &q), 1);
    // Already in the mode, the enter and leave commands are dropped and the rest stays the same.
    EXPECT_EQ(Hex(Received(*ctl)), (std::vector<std::string>{"E0 00 FF 00 01", "F9 FF 92 01 02", "FA 00 55 00 00"}));
    FreeNewRawArray(h, &a);

    // Older firmware that is scanning, baseline kind 0 with the load capability.
    SetUp();
    // The last byte of stateF0 set gives the scanning state; flags 0x02 gives the load capability.
    ControllerProfile p = Sensor(2, 3, 0, 0x02, 0);
    p.stateF0 = {0, 0, 0, 0x01};
    attach(p, Path::HidBulk);
    ASSERT_EQ(BuildNewRawArray(h, &a), 1);
    NewDiagRequest q0{8, 0, 0, 0, 0};
    ASSERT_EQ(GetNewDiagData(h, &a, &q0), 1);
    // The idle older baseline in OlderRecordReadsSendTheirSequences sends only three commands.
    // Here the scanning state adds one command before the load and three after the frame read.
    EXPECT_EQ(Hex(Received(*ctl)),
              (std::vector<std::string>{"E0 00 F0 00 00", "F0 00 00 00 00", "F9 00 AA 00 00", "FA 00 55 00 00",
                                        "F9 00 00 C0 01", "F1 00 00 00 00", "F9 00 00 00 00"}));
    // A data kind other than 0 needs the per-mode capability on older firmware.
    ctl->clearTrace();
    NewDiagRequest q3{8, 0, 0, 3, 0};
    EXPECT_EQ(GetNewDiagData(h, &a, &q3), 0);
    EXPECT_TRUE(Received(*ctl).empty());
    FreeNewRawArray(h, &a);
}

// With flags 0x00 GetModeDiff is refused before any command. With flags 0x12 it runs, and the mode
// 0x82 is both the load command's last byte and the kind of frame the simulator serves.
TEST_F(DiagTest, ModeDiffNeedsItsCapabilityAndReadsTheModeFrame) {
    attach(Sensor(3, 3, 1, 0x00, kGenNew), Path::HidBulk);
    RawArray r{};
    r.cbSize = QV_RAWARRAY_SIZE;
    ASSERT_EQ(BuildRawArray(h, &r), 1);
    EXPECT_EQ(GetModeDiff(h, &r, 2), 0);
    EXPECT_TRUE(Received(*ctl).empty());
    FreeRawArray(h, &r);

    SetUp();
    attach(Sensor(3, 3, 1, 0x12, kGenNew), Path::HidBulk);
    ASSERT_EQ(BuildRawArray(h, &r), 1);
    ASSERT_EQ(GetModeDiff(h, &r, 0x82), 1);
    EXPECT_EQ(Hex(Received(*ctl)), (std::vector<std::string>{"E0 00 FF 00 01", "F9 FF 90 00 01", "F9 FF 92 00 82",
                                                              "FA 00 55 00 00", "F9 FF 90 00 00"}));
    EXPECT_EQ(std::vector<uint16_t>(r.whole, r.whole + r.wholeCount), qvsim::SensorFrame(profile(), 0x82, 0));
    FreeRawArray(h, &r);
}

// Records of the wrong size, a request with its reserved byte set, and a record
// built for another geometry are refused before any command is sent.
TEST_F(DiagTest, SizeAndGeometryRefusalsSendNothing) {
    // Sizes used below: DiagnosticInfo needs 16 (15 is refused), RawArray needs QV_RAWARRAY_SIZE
    // (44 is refused) and NewDiagRequest needs 8 (7 is refused).
    attach(Sensor(4, 5, 2, 0x00, kGenNew), Path::HidBulk);
    DiagnosticInfo info{};
    info.cbSize = 15;
    RawArray r{};
    r.cbSize = 44;
    NewRawArray a{};
    ASSERT_EQ(BuildNewRawArray(h, &a), 1);
    NewDiagRequest badSize{7, 0, 0, 0, 0}, badReserved{8, 0, 0, 0, 1};
    EXPECT_EQ(GetDiagnosticInfo(h, &info), 0);
    EXPECT_EQ(BuildRawArray(h, &r), 0);
    // The refused build leaves whole null, and the reads on that unbuilt record are refused as
    // well.
    EXPECT_EQ(r.whole, nullptr);
    EXPECT_EQ(GetRawCount(h, &r), 0);
    EXPECT_EQ(GetBaseLine(h, &r), 0);
    EXPECT_EQ(ChangeDiagnosticScan(h, &r), 0);
    EXPECT_EQ(GetNewRawCount(h, &a, &badSize), 0);
    EXPECT_EQ(GetNewRawCount(h, &a, &badReserved), 0);
    EXPECT_EQ(GetNewDiagData(h, &a, &badReserved), 0);
    EXPECT_EQ(GetNewRawCount(h, &a, nullptr), 0);
    // A record whose counts do not match the controller would be overrun.
    NewRawArray small = a;
    // The record must hold rows x m = 4 x (5 + 2 + 1) = 32 words; one fewer is refused.
    small.wholeCount -= 1;
    EXPECT_EQ(GetNewDiagnosticScanResult(h, &small), 0);
    small = a;
    // The matching mutual count is 4 rows x 5 columns = 20.
    small.mutualCount = 4;
    EXPECT_EQ(GetNewDiagnosticScanResult(h, &small), 0);
    // None of the refusals above reached the controller.
    EXPECT_TRUE(Received(*ctl).empty());
    // A handle the library never registered is refused too.
    EXPECT_EQ(GetDiagnosticInfo(reinterpret_cast<HANDLE>(0x7777), &info), 0);
    FreeNewRawArray(h, &a);
}

TEST_F(DiagTest, RawCountOnOlderFirmwareWritesTheScanModeOnlyWhenItDiffers) {
    // Flags 0x01 on generation 0, with the controller already in scan mode 4.
    ControllerProfile p = Sensor(2, 3, 0, 0x01, 0);
    p.scanMode = 4;
    attach(p, Path::HidBulk);
    NewRawArray a{};
    ASSERT_EQ(BuildNewRawArray(h, &a), 1);
    // Kind 4 equals the current scan mode, so no command starting E1 is sent.
    NewDiagRequest same{8, 0, 0, 4, 0};
    ASSERT_EQ(GetNewRawCount(h, &a, &same), 1);
    for (const auto& s : Hex(Received(*ctl))) EXPECT_NE(s.substr(0, 2), "E1") << s;

    ctl->clearTrace();
    // Kind 6 differs. One E1 command carrying 06 is sent between two F3 commands, the controller's
    // scan mode becomes 6, and GetDiagnosticInfo then reports 6.
    NewDiagRequest other{8, 0, 0, 6, 0};
    ASSERT_EQ(GetNewRawCount(h, &a, &other), 1);
    const auto sent = Hex(Received(*ctl));
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
              (std::vector<std::string>{"F3 00 07 00 01", "E1 00 4E 00 06", "F3 00 07 00 00"}));
    EXPECT_EQ(ctl->profile().scanMode, 6);
    DiagnosticInfo info{};
    info.cbSize = 16;
    ASSERT_EQ(GetDiagnosticInfo(h, &info), 1);
    EXPECT_EQ(info.scanMode, 6);
    // The frame read is the scan the controller just made (raw counts of the second scan).
    EXPECT_EQ(std::vector<uint16_t>(a.whole, a.whole + a.wholeCount), qvsim::SensorFrame(profile(), qvsim::kSensorRaw, 2));
    FreeNewRawArray(h, &a);
}

// The adaptive wait: a scan already complete at the first poll ends it at once;
// a slower scan is polled until it reports done, within five polls.
TEST_F(DiagTest, ProgressWaitAdaptsToTheScan) {
    // scanMs is how long the simulated scan takes, polls is the expected number of poll commands,
    // and waitedMs is the clock time GetNewRawCount spends.
    const struct {
        uint32_t scanMs;
        size_t polls;
        uint64_t waitedMs;
    } cases[] = {{0, 1, 50}, {160, 2, 50 + 150}};  // 2 of 8 done at 50 ms: wait 50 x 6 / 2
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanMs);
        SetUp();
        ControllerProfile p = Sensor(2, 2, 0, 0x01, kGenNew);
        // A 160 ms scan of 8 steps is 2.5 steps done at 50 ms, reported as 2. The second poll then
        // falls at 50 + 150 = 200 ms, past 160, and finds the scan done.
        p.sensor->scanMs = c.scanMs;
        p.sensor->progressTotal = 8;
        attach(p, Path::HidBulk);
        NewRawArray a{};
        ASSERT_EQ(BuildNewRawArray(h, &a), 1);
        NewDiagRequest q{8, 0, 0, 0, 0};
        // now() is the fixture's clock, and the equality below needs the wait to be exactly the
        // computed sum.
        const uint64_t t0 = now();
        ASSERT_EQ(GetNewRawCount(h, &a, &q), 1);
        const uint64_t waited = now() - t0;
        size_t polls = 0;
        // A poll counts only on an exact match of the poll command.
        for (const auto& s : Hex(Received(*ctl))) polls += s == "F9 FF 10 00 00";
        EXPECT_EQ(polls, c.polls);
        EXPECT_EQ(waited, c.waitedMs);
        FreeNewRawArray(h, &a);
        TearDown();
    }
}

TEST_F(DiagTest, BulkFrameIsDumpedIntoTheCommandLog) {
    // 18 columns, no extra columns and the last column make 19 words per row.
    attach(Sensor(2, 18, 0, 0x00, kGenNew), Path::HidBulk);
    NewRawArray a{};
    ASSERT_EQ(BuildNewRawArray(h, &a), 1);
    openLog();
    ASSERT_EQ(StartNewDiagnosticScan(h, 0, 0), 1);
    ASSERT_EQ(GetNewDiffMutu(h, &a), 1);
    const std::string log = closeLogAndRead();
    // The log section is tagged [GetDiffMutu] even though GetNewDiffMutu was called.
    EXPECT_NE(log.find("[GetDiffMutu]"), std::string::npos);
    for (int i = 0; i < 2; ++i) {
        std::string row;
        // Each row must appear in the log as its 19 decimal values, each followed by a comma.
        for (int k = 0; k < 19; ++k) row += std::to_string(a.whole[i * 19 + k]) + ",";
        EXPECT_NE(log.find(row), std::string::npos) << row;
    }
    FreeNewRawArray(h, &a);
}

// On this controller both open/short variants return 0 and set result to 255. The A variant spends
// 6 x 500 = 3000 ms of the clock; once register 0x00/0xF7 is set as below, the W variant spends
// 500 ms.
TEST_F(DiagTest, OpenShortPollNeverReportsAResult) {
    attach(Sensor(2, 2, 0, 0x00, kGenNew), Path::HidBulk);
    uint8_t result = 0;
    const uint64_t t0 = now();
    EXPECT_EQ(OpenShortTestA(h, nullptr, nullptr, nullptr, &result), 0);
    EXPECT_EQ(result, 255);
    EXPECT_EQ(now() - t0, 6u * 500u);
    ctl->setReg(0x00, 0xF7, {0x00, 0x01, 0x00, 0x00});
    result = 0;
    const uint64_t t1 = now();
    EXPECT_EQ(OpenShortTestW(h, nullptr, nullptr, nullptr, &result), 0);
    EXPECT_EQ(result, 255);
    EXPECT_EQ(now() - t1, 500u);
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

// The older record's reads: raw-count scan with its poll, baseline with the mode
// change undone, scan-mode selection.
TEST_F(DiagTest, OlderRecordReadsSendTheirSequences) {
    // kind 0xFF marks the cases whose frame is not checked; scan is the sensor scan the frame must
    // match.
    struct Case {
        const char* name;
        uint8_t flags, generation;
        std::array<uint8_t, 4> stateF0;
        int (*call)(HANDLE, RawArray*);
        std::vector<std::string> sent;
        uint8_t kind;  // the frame expected in the record
        uint32_t scan;
    };
    // The polled raw count (flags 0x01) sends one command more than the fixed wait. The scanning
    // baseline sends four more than the idle one. The newer baseline puts enter and leave around
    // its load. Same scan mode sends only the read, the newer generation sends nothing, and
    // another mode adds three commands carrying 09.
    const Case cases[] = {
        {"raw count polled", 0x01, 0, {0, 0, 0, 0}, GetRawCount,
         {"F9 00 00 C0 00", "F9 00 00 80 00", "FA 00 55 00 00"}, qvsim::kSensorRaw, 1},
        {"raw count fixed wait", 0x00, 0, {0, 0, 0, 0}, GetRawCount, {"F9 00 00 C0 00", "FA 00 55 00 00"}, qvsim::kSensorRaw, 1},
        {"baseline older scanning", 0x02, 0, {0, 0, 0, 1}, GetBaseLine,
         {"E0 00 F0 00 00", "F0 00 00 00 00", "F9 00 AA 00 00", "FA 00 55 00 00", "F9 00 00 C0 01",
          "F1 00 00 00 00", "F9 00 00 00 00"},
         qvsim::kSensorBaseline, 0},
        {"baseline older idle", 0x02, 0, {0, 0, 0, 0}, GetBaseLine,
         {"E0 00 F0 00 00", "F9 00 AA 00 00", "FA 00 55 00 00"}, 0, 0},
        {"baseline newer", 0x02, kGenNew, {0, 0, 0, 0}, GetBaseLine,
         {"E0 00 FF 00 01", "F9 FF 90 00 01", "F9 FF 92 00 00", "FA 00 55 00 00", "F9 FF 90 00 00"}, 0, 0},
        {"scan mode same", 0x00, 0, {0, 0, 0, 0}, [](HANDLE x, RawArray* r) { return ChangeDiagnosticScan(x, r); },
         {"E0 00 4E 00 00"}, 0xFF, 0},
        {"scan mode newer", 0x00, kGenNew, {0, 0, 0, 0},
         [](HANDLE x, RawArray* r) {
             r->scanMode = 9;
             return ChangeDiagnosticScan(x, r);
         },
         {}, 0xFF, 0},
        {"scan mode other", 0x00, 0, {0, 0, 0, 0},
         [](HANDLE x, RawArray* r) {
             r->scanMode = 9;
             return ChangeDiagnosticScan(x, r);
         },
         {"E0 00 4E 00 00", "F3 00 07 00 01", "E1 00 4E 00 09", "F3 00 07 00 00"}, 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ControllerProfile p = Sensor(3, 4, 1, c.flags, c.generation);
        // Every case starts with the controller in scan mode 5.
        p.scanMode = 5;
        p.stateF0 = c.stateF0;
        attach(p, Path::HidBulk);
        RawArray r{};
        r.cbSize = QV_RAWARRAY_SIZE;
        ASSERT_EQ(BuildRawArray(h, &r), 1);
        r.scanMode = 0;  // copy every array
        // The scan-mode cases set the record to 5, the controller's mode; the two that change it
        // overwrite it with 9 inside their call.
        if (c.kind == 0xFF) r.scanMode = 5;
        ASSERT_EQ(c.call(h, &r), 1);
        EXPECT_EQ(Hex(Received(*ctl)), c.sent);
        if (c.kind != 0xFF) {
            EXPECT_EQ(std::vector<uint16_t>(r.whole, r.whole + r.wholeCount), qvsim::SensorFrame(profile(), c.kind, c.scan));
        }
        FreeRawArray(h, &r);
        TearDown();
    }
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

// Ostra and Melk controllers have no diagnostics; a read that fails after
// entering diagnostic mode reports 0 and leaves the controller in it.
// The arrays are the caller's: a handle closed meanwhile (on another thread, or
// the controller unplugged) still gets them freed, and only the device's part
// (leaving diagnostic mode) fails.
TEST_F(DiagTest, FreeExportsFreeTheArraysOfAHandleClosedMeanwhile) {
    attach(Sensor(4, 6, 2, 0x00, kGenNew), Path::HidBulk);
    RawArray r{};
    r.cbSize = QV_RAWARRAY_SIZE;
    NewRawArray n{};
    ASSERT_EQ(BuildRawArray(h, &r), 1);
    ASSERT_EQ(BuildNewRawArray(h, &n), 1);
    ASSERT_NE(r.whole, nullptr);
    ASSERT_NE(n.whole, nullptr);
    // Closed before freeing, so the free calls below find no device.
    ASSERT_EQ(CloseDevice(h), 1);
    ctl->clearTrace();

    EXPECT_EQ(FreeRawArray(h, &r), 0);
    EXPECT_EQ(FreeNewRawArray(h, &n), 0);
    for (const auto* a : {r.mutual, r.extra, r.last, r.whole, n.mutual, n.extra, n.last, n.whole})
        EXPECT_EQ(a, nullptr);
    EXPECT_EQ(r.wholeCount + r.mutualCount + n.wholeCount + n.mutualCount, 0);
    EXPECT_TRUE(Received(*ctl).empty());  // no device to leave diagnostic mode on
    // A record of the wrong size is still refused untouched.
    RawArray wrong{};
    wrong.cbSize = QV_RAWARRAY_SIZE + 1;
    EXPECT_EQ(FreeRawArray(h, &wrong), 0);
}

TEST_F(DiagTest, SeriesRefusalAndAFailedLoadLeavesTheModeOn) {
    // A controller of another series, added with its own identity; every diagnostic call below is
    // refused before any command.
    ControllerProfile ostra = Sensor(2, 2, 0, 0x00, kGenNew);
    ostra.series = qvsim::Series::Ostra;
    ctl = std::make_shared<qvsim::Controller>(ostra);
    h = addHid(ctl, "/sim/hidraw0", "HID0", OstraIdentity(3100, 1));
    ctl->clearTrace();
    DiagnosticInfo info{};
    info.cbSize = 16;
    NewRawArray a{};
    EXPECT_EQ(GetDiagnosticInfo(h, &info), 0);
    EXPECT_EQ(BuildNewRawArray(h, &a), 0);
    EXPECT_EQ(EnterDiagnosticMode(h, 1), 0);
    EXPECT_TRUE(Received(*ctl).empty());

    SetUp();
    attach(Sensor(2, 2, 0, 0x00, kGenNew), Path::HidBulk);
    ASSERT_EQ(BuildNewRawArray(h, &a), 1);
    // Refusing code 0xFA fails the frame read, so that read is the last command sent and the
    // export returns 0.
    ctl->refuse(0xFA);
    NewDiagRequest q{8, 0, 1, 0, 0};
    EXPECT_EQ(GetNewDiagData(h, &a, &q), 0);
    const auto sent = Hex(Received(*ctl));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "FA 00 55 00 00");
    // Asks the controller directly, not through the library. Bit 0x80 of byte 2 is the flag the
    // failure message refers to.
    const Packet page1 = *ctl->handle(P(0xE0, 0, 0xFF, 0, 1), qvsim::Link::Hid, now());
    EXPECT_TRUE(page1[2] & 0x80) << "still in diagnostic mode";
    FreeNewRawArray(h, &a);
}

}  // namespace
}  // namespace qvtest
