// The panel scan checks as pure functions: one table per check with its edge
// cases (the integer A/3 count, the doubled threshold at drive-IC columns, the
// skipped slave row, the one panel with a row-0 limit of 100, the absolute range,
// the near-raw shifts, the base-flat threshold, limit and count), and every
// failing position reported.
#include "diag/scan/scan_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vcx::CheckResult;
using vcx::Frame;
using vcx::FrameSet;
using vcx::ScanGrid;
using vcx::ScanReport;
using Reports = std::vector<ScanReport>;

// Each frame is row-major with g.nodes() entries, so every check under test reads a full panel
// unless a case shortens it on purpose.
Frame Fill(ScanGrid g, uint16_t v) { return Frame(g.nodes(), v); }
// Node (r, c) sits at r * columns + c. The int is cut to uint16_t, so -1 is stored as 65535 and -2
// as 65534; the signed cases below depend on the check reading that back as a signed difference.
void Set(Frame& f, ScanGrid g, int r, int c, int v) { f[size_t(r) * size_t(g.columns) + size_t(c)] = uint16_t(v); }
// Most checks take three frames. Repeating one frame means a fault in it is reported once per
// frame; that is why many expected report lists repeat themselves three times.
FrameSet Three(const Frame& f) { return {f, f, f}; }

// Reports become "(wParam,lParam)" pairs strung together, so a whole report list can be compared
// as one string. No reports gives "", which the tables test with *k.reports == 0.
std::string Show(const Reports& r) {
    std::string s;
    for (const ScanReport& p : r) s += "(" + std::to_string(p.wParam) + "," + std::to_string(p.lParam) + ")";
    return s;
}

// A single report of (253,0) is expected only when all three frames are identical. A one-count
// change at the last node, (2,3), in any one frame is enough to pass with no reports.
TEST(DiagCheckSameData, OnlyThreeEqualFramesFailWithOneReport) {
    const ScanGrid g{3, 4};
    const Frame f = Fill(g, 1000);
    const CheckResult same = vcx::CheckSameData(g, Three(f));
    EXPECT_FALSE(same.pass);
    EXPECT_EQ(Show(same.reports), "(253,0)");
    for (int frame : {0, 1, 2}) {
        SCOPED_TRACE(frame);
        FrameSet s = Three(f);
        Set(s[size_t(frame)], g, 2, 3, 1001);
        const CheckResult r = vcx::CheckSameData(g, s);
        EXPECT_TRUE(r.pass);
        EXPECT_TRUE(r.reports.empty());
    }
}

// A 2 x 3 grid at 500 with only node (1,2) varying, threshold 100. A move of exactly 100 passes
// and 101 fails. Each failing neighbour pair (frames 0/1, frames 1/2) adds one report, so a node
// that jumps out and back is reported twice.
TEST(DiagCheckDebounce, NodesThatMoveMoreThanTheThresholdBetweenFrames) {
    const ScanGrid g{2, 3};
    struct Case {
        const char* name;
        uint16_t f0, f1, f2;
        const char* reports;
    };
    const Case cases[] = {
        {"still", 1000, 1000, 1000, ""},
        {"exactly the threshold", 1000, 1100, 1000, ""},
        {"one more in the first pair", 1000, 1101, 1101, "(1,2)"},
        {"in both pairs", 1000, 1101, 1000, "(1,2)(1,2)"},
        {"in the second pair, downwards", 1000, 1000, 899, "(1,2)"},
        {"raw counts are unsigned", 0, 65535, 65535, "(1,2)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FrameSet s = Three(Fill(g, 500));
        Set(s[0], g, 1, 2, k.f0);
        Set(s[1], g, 1, 2, k.f1);
        Set(s[2], g, 1, 2, k.f2);
        Frame mask = Fill(g, 0);
        const CheckResult r = vcx::CheckDebounce(g, s, mask, 100);
        EXPECT_EQ(Show(r.reports), k.reports);
        EXPECT_EQ(r.pass, *k.reports == 0);
        // Index 5 is node (1,2) in a three-column grid. The mask gets 1 there only when that node
        // was reported.
        EXPECT_EQ(mask[5], *k.reports ? 1 : 0);
    }
}

// A 2 x 4 grid with threshold 30, where a change sits in one of the three frames. Reports name the
// frame and the column: a 31 at column 2 of row 1 in frame 2 gives (1,0), because column 0 is
// compared with column 2.
TEST(DiagCheckNodeData, TwoColumnsApartInEachDifferenceFrame) {
    const ScanGrid g{2, 4};
    struct Case {
        const char* name;
        int frame, r, c, value;
        const char* reports;
    };
    const Case cases[] = {
        {"quiet", 0, 0, 0, 0, ""},
        {"30 is not above 30", 1, 0, 0, 30, ""},
        // The node two columns left of a change fails, and the change against the node two right of it.
        {"31 at column 2", 2, 1, 2, 31, "(1,0)"},
        {"31 at column 1", 0, 0, 1, 31, "(0,1)"},
        {"31 at column 3", 0, 0, 3, 31, "(0,1)"},
        // Differences are signed: -1 against 29 is 30 apart, not 65506.
        {"a negative difference", 0, 0, 0, -1, ""},
        {"-2 against 29", 0, 0, 0, -2, "(0,0)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FrameSet s = Three(Fill(g, 0));
        // For the signed cases, column 2 of row 0 holds 29 in every frame and column 0 gets the
        // negative value in one frame. Then 29 - (-1) = 30 is not above 30, while 29 - (-2) = 31
        // fails at (0,0).
        if (k.value < 0) {
            for (Frame& f : s) Set(f, g, 0, 2, 29);
            Set(s[size_t(k.frame)], g, 0, 0, k.value);
        } else {
            Set(s[size_t(k.frame)], g, k.r, k.c, k.value);
        }
        Frame mask = Fill(g, 0);
        const CheckResult r = vcx::CheckNodeData(g, s, mask, 30);
        EXPECT_EQ(Show(r.reports), k.reports);
        EXPECT_EQ(r.pass, *k.reports == 0);
    }
}

// Differences are taken against the base per node. Frame 0 gives {0,100,100}, and frame 1 and
// frame 2 both give 101 at node 0 (1101 and 899 against 1000). Only those two 101s exceed 100,
// which yields two (0,0) reports. The diff frames are prefilled with 7, which shows zeros are
// written too.
TEST(DiagCheckMinusData, WritesEveryDifferenceAndFailsAboveTheThreshold) {
    const ScanGrid g{1, 3};
    const Frame base = {1000, 1000, 1000};
    FrameSet scan = {Frame{1000, 1100, 900}, Frame{1101, 1000, 1000}, Frame{899, 1000, 1000}};
    FrameSet diff = Three(Fill(g, 7));
    Frame mask = Fill(g, 0);
    const CheckResult r = vcx::CheckMinusData(g, scan, base, diff, mask, 100);
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(Show(r.reports), "(0,0)(0,0)");
    EXPECT_EQ(diff[0], (Frame{0, 100, 100}));
    EXPECT_EQ(diff[1], (Frame{101, 0, 0}));
    EXPECT_EQ(diff[2], (Frame{101, 0, 0}));
    EXPECT_EQ(mask, (Frame{1, 0, 0}));
    // Without a base frame of the panel's size nothing is compared.
    EXPECT_FALSE(vcx::CheckMinusData(g, scan, Frame{}, diff, mask, 100).pass);
}

// A 12 x 4 grid with threshold 100; columns 2 and 3 are raised in the first k.rows rows. The flags
// vector is indexed by column, so flag1 sets column 1's flag. With flag 1 a step of 200 still
// passes and 201 fails; with flag 2 a step of 101 fails as if unflagged. A failing pair reports
// both of its columns in each of the three frames.
TEST(DiagCheckDriver, MoreThanAThirdOfTheRowsFailAColumnPair) {
    const ScanGrid g{12, 4};
    struct Case {
        const char* name;
        int rows;       // rows where columns 1 and 2 differ
        int step;       // by this much
        uint8_t flag1;  // g_ColumnFlags[1]
        const char* reports;
    };
    const Case cases[] = {
        {"4 of 12 rows is not more than 12/3", 4, 101, 0, ""},
        {"5 of 12 rows", 5, 101, 0, "(255,1)(255,2)(255,1)(255,2)(255,1)(255,2)"},
        {"a drive-IC column takes twice the threshold", 12, 200, 1, ""},
        {"above twice the threshold", 12, 201, 1, "(255,1)(255,2)(255,1)(255,2)(255,1)(255,2)"},
        {"an edge column takes the threshold", 12, 101, 2, "(255,1)(255,2)(255,1)(255,2)(255,1)(255,2)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Frame f = Fill(g, 1000);
        for (int r = 0; r < k.rows; ++r) Set(f, g, r, 2, 1000 + k.step);
        // Column 3 follows column 2, so only the pair (1, 2) differs.
        for (int r = 0; r < k.rows; ++r) Set(f, g, r, 3, 1000 + k.step);
        // The mask has one entry per column, and both columns of a failing pair are set.
        Frame mask(4, 0);
        const CheckResult r = vcx::CheckDriverAbnormal(g, Three(f), {2, k.flag1, 2, 0}, mask, 100);
        EXPECT_EQ(Show(r.reports), k.reports);
        EXPECT_EQ(mask, *k.reports ? (Frame{0, 1, 1, 0}) : (Frame{0, 0, 0, 0}));
    }
}

// An open column 5 breaks both of its pairs, in each of the three frames.
TEST(DiagCheckDriver, AnOpenColumnFailsBothItsPairsInEveryFrame) {
    // Column 5 at 0 against 1000 in all 16 rows breaks pair (4,5) and pair (5,6) in every row.
    // Each frame therefore reports 4,5 then 5,6, and the column mask marks 4, 5 and 6.
    const ScanGrid g{16, 28};
    Frame f = Fill(g, 1000);
    for (int r = 0; r < g.rows; ++r) Set(f, g, r, 5, 0);
    Frame mask(28, 0);
    const CheckResult r = vcx::CheckDriverAbnormal(g, Three(f), std::vector<uint8_t>(28, 0), mask, 100);
    EXPECT_EQ(Show(r.reports), "(255,4)(255,5)(255,5)(255,6)(255,4)(255,5)(255,5)(255,6)(255,4)(255,5)(255,5)(255,6)");
    Frame want(28, 0);
    want[4] = want[5] = want[6] = 1;
    EXPECT_EQ(mask, want);
}

// Threshold 200 on 12 x 20. Every row below k.row is raised in its first k.columns columns by
// step. The pair's upper row is the one marked in the per-row mask and reported with its lower
// row, once per frame.
TEST(DiagCheckSensor, RowPairsCountedAgainstAThirdOfTheRows) {
    // 12 rows, 20 columns: a pair fails at 5 columns (A/3 = 4), not at 4.
    const ScanGrid g{12, 20};
    struct Case {
        const char* name;
        int columns, step;
        // In the table, the first rule field names row 6 as skipped, so pair (6,7) goes unreported
        // while pair (5,6) still fails. A true second field gives row 0 a limit of 100, so a step
        // of 101 fails there but not at row 1.
        vcx::SensorRowRules rules;
        int row;  // the pair (row, row + 1)
        const char* reports;
    };
    const Case cases[] = {
        {"4 columns", 4, 201, {}, 3, ""},
        {"5 columns", 5, 201, {}, 3, "(254,3)(254,4)(254,3)(254,4)(254,3)(254,4)"},
        {"the slave row is skipped", 5, 201, {6, false}, 6, ""},
        {"another row is not", 5, 201, {6, false}, 5, "(254,5)(254,6)(254,5)(254,6)(254,5)(254,6)"},
        {"row 0 of the one panel takes 100", 5, 101, {std::nullopt, true}, 0,
         "(254,0)(254,1)(254,0)(254,1)(254,0)(254,1)"},
        {"row 0 of other panels takes the threshold", 5, 101, {}, 0, ""},
        {"row 1 of the one panel takes the threshold", 5, 101, {std::nullopt, true}, 1, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Rows after the pair follow its lower row, so only that pair differs.
        Frame f = Fill(g, 1000);
        for (int r = k.row + 1; r < g.rows; ++r)
            for (int c = 0; c < k.columns; ++c) Set(f, g, r, c, 1000 + k.step);
        Frame mask(12, 0);
        const CheckResult r = vcx::CheckSensorAbnormal(g, Three(f), mask, 200, k.rules);
        EXPECT_EQ(Show(r.reports), k.reports);
        EXPECT_EQ(mask[size_t(k.row)], *k.reports ? 1 : 0);
    }
}

// The table has no register value (refused), 0 and 1 all giving 2030, and 3 giving 6090, three
// times as much.
TEST(DiagCheckAbsolute, LimitFromRegister17OrTheRange) {
    EXPECT_EQ(vcx::AbsoluteLimit(std::nullopt), 2030u);  // E0 00 17 refused
    EXPECT_EQ(vcx::AbsoluteLimit(0), 2030u);
    EXPECT_EQ(vcx::AbsoluteLimit(1), 2030u);
    EXPECT_EQ(vcx::AbsoluteLimit(3), 6090u);
    const ScanGrid g{1, 1};
    struct Case {
        bool range;
        uint32_t limit;
        uint16_t value;
        bool pass;
    };
    // Without the range flag, a value equal to the limit passes and one above fails. With it, 99
    // and 4097 fail while 100 and 4096 pass, even though 4096 is above the 2030 limit passed in.
    const Case cases[] = {
        {false, 2030, 2030, true}, {false, 2030, 2031, false}, {false, 6090, 6090, true},
        {false, 6090, 6091, false}, {false, 2030, 0, true},
        {true, 2030, 99, false},   {true, 2030, 100, true},    {true, 2030, 4096, true},
        {true, 2030, 4097, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.range << " " << k.limit << " " << k.value);
        Frame mask(1, 0);
        // A 1 x 1 grid, so a failing value gives exactly one report per frame, three in all, and
        // marks the single mask entry.
        const CheckResult r = vcx::CheckAbsolute(g, Three(Frame{k.value}), mask, k.range, 100, k.limit);
        EXPECT_EQ(r.pass, k.pass);
        EXPECT_EQ(r.reports.size(), k.pass ? 0u : 3u);  // each of the three frames
        EXPECT_EQ(mask[0], k.pass ? 0 : 1);
    }
}

// One column of k.rows nodes. Rows up to pairRow hold a and the rows after hold b, so only the
// pair (pairRow, pairRow + 1) differs. A failure is reported at the pair's upper row and marks its
// node with 1.
TEST(DiagCheckNearRaw, AcrossRowsFirstAndLastPairsShiftByOne) {
    struct Case {
        const char* name;
        int rows;      // a column of this many rows
        int pairRow;   // the pair (pairRow, pairRow + 1) holds a and b; the rest follow
        int a, b;
        std::optional<int> skip;
        bool pass;
    };
    const Case cases[] = {
        {"first pair 1000/1600: 800 is not below 600", 4, 0, 1000, 1600, {}, true},
        {"first pair 1000/2100: 1050 is below 1100", 4, 0, 1000, 2100, {}, false},
        {"inside 1000/1300: 325 is not below 300", 4, 1, 1000, 1300, {}, true},
        {"inside 1000/1400: 350 is below 400", 4, 1, 1000, 1400, {}, false},
        {"last pair 1000/1600", 4, 2, 1000, 1600, {}, true},
        {"last pair 1000/2100", 4, 2, 1000, 2100, {}, false},
        {"the other way round", 4, 1, 1400, 1000, {}, false},
        // Signed: -50 over -100 has hi >> 1 = -25, below the step 50 (unsigned it would pass).
        {"a negative pair", 2, 0, -100, -50, {}, false},
        {"a negative pair close together", 2, 0, -100, -99, {}, false},
        {"the skipped slave row", 4, 1, 1000, 1400, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ScanGrid g{k.rows, 1};
        // Fill and Set both cut to uint16_t, so the negative cases store wrapped values and rely
        // on the check's signed reading.
        Frame f = Fill(g, uint16_t(k.a));
        for (int r = k.pairRow + 1; r < k.rows; ++r) Set(f, g, r, 0, k.b);
        std::vector<uint8_t> failMap(g.nodes(), 0);
        const CheckResult r = vcx::CheckNearRawData(g, f, failMap, {}, k.skip);
        EXPECT_EQ(r.pass, k.pass);
        EXPECT_EQ(Show(r.reports), k.pass ? "" : "(" + std::to_string(k.pairRow) + ",0)");
        EXPECT_EQ(failMap[size_t(k.pairRow)], k.pass ? 0 : 1);
    }
}

// Two nodes side by side, with the flag given for column 0. A failure here marks node 0 with 2,
// not 1. Flag 1 lets 1000/1400 pass where it fails unflagged; flag 2 lets 1000/2000 pass.
TEST(DiagCheckNearRaw, AcrossColumnsShiftByOneAtFlaggedColumns) {
    struct Case {
        int a, b;
        uint8_t flag;
        bool pass;
    };
    const Case cases[] = {
        {1000, 1300, 0, true},  {1000, 1400, 0, false}, {1400, 1000, 0, false},
        {1000, 1400, 1, true},  {1000, 2100, 1, false}, {1000, 2000, 2, true},
    };
    const ScanGrid g{1, 2};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.a << "/" << k.b << " flag " << int(k.flag));
        std::vector<uint8_t> failMap(2, 0);
        const CheckResult r = vcx::CheckNearRawData(g, Frame{uint16_t(k.a), uint16_t(k.b)}, failMap, {k.flag, 0}, {});
        EXPECT_EQ(r.pass, k.pass);
        EXPECT_EQ(failMap[0], k.pass ? 0 : 2);
    }
}

// ---- base flat ---------------------------------------------------------------------------

// A 3 x 28 mode frame whose row 1 climbs by `step` from column c to c + 1 at
// each column in `at`, flat elsewhere: d = step exactly there.
Frame Staircase(const std::vector<std::pair<int, int>>& steps) {
    // Row 1 takes the current level before the step at column c is added. The climb therefore lies
    // between c and c + 1, and rows 0 and 2 stay at 0.
    const ScanGrid g{3, 28};
    Frame f = Fill(g, 0);
    int level = 0;
    for (int c = 0; c < 28; ++c) {
        Set(f, g, 1, c, level);
        for (auto [at, step] : steps)
            if (at == c) level += step;
    }
    return f;
}
// Count steps of equal size at consecutive columns starting at first, which defaults to 1, inside
// the examined span.
std::vector<std::pair<int, int>> Steps(int count, int step, int first = 1) {
    std::vector<std::pair<int, int>> s;
    for (int i = 0; i < count; ++i) s.push_back({first + i, step});
    return s;
}

// Only mode 0 is given a frame. The params are the threshold, the panel byte and the k6150 switch.
// The expected limits, 80 at T = 60 and 120 at the raised T = 90, are both four thirds of the
// threshold in use. A step of 120 at flagged column 5 is recorded as 80, two thirds of it.
TEST(DiagCheckBaseFlat, ThresholdLimitAndCount) {
    const ScanGrid g{3, 28};
    struct Case {
        const char* name;
        Frame frame;
        vcx::BaseFlatParams params;
        std::vector<uint8_t> columnFlags;
        bool pass;
        int max, count, limit;
    };
    const vcx::BaseFlatParams t60{60, 0, false};
    const std::vector<uint8_t> none(28, 0);
    std::vector<uint8_t> flagged(28, 0);
    flagged[5] = 1;
    const Case cases[] = {
        {"22 steps at T: count 22 passes", Staircase(Steps(22, 60)), t60, none, true, 60, 22, 80},
        {"23 steps at T: count 23 fails", Staircase(Steps(23, 60)), t60, none, false, 60, 23, 80},
        {"steps below T are not counted", Staircase(Steps(25, 59)), t60, none, true, 59, 0, 80},
        {"a step at the limit passes", Staircase({{3, 80}}), t60, none, true, 80, 1, 80},
        {"a step above the limit fails", Staircase({{3, 81}}), t60, none, false, 81, 1, 80},
        {"downward steps count alike", Staircase({{3, -81}}), t60, none, false, 81, 1, 80},
        {"panel byte 75 & 3 = 1 raises T by half", Staircase({{3, 89}}), {60, 0x01, false}, none, true, 89, 0, 120},
        {"panel byte 75 & 12 = 4 as well", Staircase({{3, 121}}), {60, 0x04, false}, none, false, 121, 1, 120},
        {"a drive-IC column weighs 2/3", Staircase({{5, 120}}), t60, flagged, true, 80, 1, 80},
        {"unflagged the same step fails", Staircase({{5, 120}}), t60, none, false, 120, 2, 80},
        {"a k6150 panel halves row 1", Staircase({{3, 160}}), {60, 0, true}, none, true, 80, 1, 80},
        {"the last pair inside is c = B-3", Staircase({{25, 100}}), t60, none, false, 100, 1, 80},
        {"c = B-2 lies outside", Staircase({{26, 500}}), t60, none, true, 0, 0, 80},
        {"c = 0 lies outside", Staircase({{0, 500}}), t60, none, true, 0, 0, 80},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> failMap(g.nodes(), 0);
        vcx::BaseFlatStats stats;
        const vcx::BaseFlatResult r =
            vcx::CheckBaseFlat(g, {k.frame, Frame{}, Frame{}}, 1, failMap, k.columnFlags, k.params, stats);
        EXPECT_EQ(r.pass, k.pass);
        EXPECT_EQ(r.failedModes, k.pass ? 0 : 1);
        EXPECT_EQ(stats.max[0], k.max);
        EXPECT_EQ(stats.count[0], k.count);
        EXPECT_EQ(stats.maxLimit, k.limit);
        // Every node at or above T is marked with the mode's bit and reported.
        size_t marked = 0;
        // Mode 0 marks its nodes with 0x10. Every marked node must have a matching report, no more
        // and no fewer.
        for (uint8_t b : failMap) marked += b == 0x10;
        EXPECT_EQ(r.reports.size(), marked);
    }
}

// Each mode has its own bit: mode m sets bit m in failedModes and 0x10 << m in failMap. Node 28 +
// 3 is row 1, column 3 of this grid.
TEST(DiagCheckBaseFlat, ModesEdgesAndAMissingThreshold) {
    const ScanGrid g{3, 28};
    const Frame flat = Fill(g, 0), rough = Staircase({{3, 200}});
    const std::vector<uint8_t> none(28, 0);
    const vcx::BaseFlatParams t60{60, 0, false};
    {
        SCOPED_TRACE("mode 1 fails with its own bit");
        std::vector<uint8_t> failMap(g.nodes(), 0);
        vcx::BaseFlatStats stats;
        const auto r = vcx::CheckBaseFlat(g, {flat, rough, flat}, 3, failMap, none, t60, stats);
        EXPECT_EQ(r.failedModes, 0x02);
        EXPECT_EQ(failMap[size_t(28 + 3)], 0x20);
        EXPECT_EQ(Show(r.reports), "(1,3)");
        EXPECT_EQ(stats.max, (std::array<int32_t, 3>{0, 200, 0}));
    }
    {
        SCOPED_TRACE("a device with five modes: three are checked, none read past");
        std::vector<uint8_t> failMap(g.nodes(), 0);
        vcx::BaseFlatStats stats;
        // Five modes are declared but only three frames are given. The bits stop at 0x07 and 0x70,
        // which shows only three modes are checked.
        const auto r = vcx::CheckBaseFlat(g, {rough, rough, rough}, 5, failMap, none, t60, stats);
        EXPECT_EQ(r.failedModes, 0x07);
        EXPECT_EQ(failMap[size_t(28 + 3)], 0x70);
    }
    {
        SCOPED_TRACE("no modes pass");
        std::vector<uint8_t> failMap(g.nodes(), 0);
        vcx::BaseFlatStats stats;
        EXPECT_TRUE(vcx::CheckBaseFlat(g, {}, 0, failMap, none, t60, stats).pass);
    }
    {
        SCOPED_TRACE("fewer than 3 rows examine no node");
        const ScanGrid two{2, 28};
        std::vector<uint8_t> failMap(two.nodes(), 0);
        vcx::BaseFlatStats stats;
        const Frame f = Fill(two, 0);
        Frame wild = f;
        for (int c = 0; c < 28; c += 2) Set(wild, two, 1, c, 3000);
        // With two rows no node is examined, so the alternating 3000s go unseen. The max stays at
        // -1 and the count at 0.
        const auto r = vcx::CheckBaseFlat(two, {wild, f, f}, 1, failMap, none, t60, stats);
        EXPECT_TRUE(r.pass);
        EXPECT_EQ(stats.count[0], 0);
        EXPECT_EQ(stats.max[0], -1);
        EXPECT_TRUE(r.reports.empty());
    }
    {
        SCOPED_TRACE("T = 0 fails the mode without dividing");
        std::vector<uint8_t> failMap(g.nodes(), 0);
        vcx::BaseFlatStats stats;
        // A zero threshold fails mode 0 at once, leaving count and maxLimit at 0.
        const auto r = vcx::CheckBaseFlat(g, {flat, flat, flat}, 1, failMap, none, {0, 0, false}, stats);
        EXPECT_FALSE(r.pass);
        EXPECT_EQ(r.failedModes, 1);
        EXPECT_EQ(stats.count[0], 0);
        EXPECT_EQ(stats.maxLimit, 0);
    }
}

// Each check is given a three-node frame where the 4 x 4 panel needs 16, and each must fail. The
// last call keeps full frames but gives a three-entry mask, and that fails too.
TEST(DiagChecks, FramesSmallerThanThePanelFailUnread) {
    const ScanGrid g{4, 4};
    const FrameSet small = Three(Frame(3, 0));
    Frame mask(16, 0), lines(4, 0);
    std::vector<uint8_t> failMap(16, 0);
    EXPECT_FALSE(vcx::CheckSameData(g, small).pass);
    EXPECT_FALSE(vcx::CheckDebounce(g, small, mask, 1).pass);
    EXPECT_FALSE(vcx::CheckNodeData(g, small, mask, 1).pass);
    EXPECT_FALSE(vcx::CheckDriverAbnormal(g, small, {}, lines, 1).pass);
    EXPECT_FALSE(vcx::CheckSensorAbnormal(g, small, lines, 1, {}).pass);
    EXPECT_FALSE(vcx::CheckAbsolute(g, small, mask, false, 1, 1).pass);
    EXPECT_FALSE(vcx::CheckNearRawData(g, Frame(3, 0), failMap, {}, {}).pass);
    vcx::BaseFlatStats stats;
    EXPECT_FALSE(vcx::CheckBaseFlat(g, small, 1, failMap, {}, {60, 0, false}, stats).pass);
    Frame shortMask(3, 0);
    EXPECT_FALSE(vcx::CheckDebounce(g, Three(Frame(16, 0)), shortMask, 1).pass);
}

}  // namespace
