/*
 * Collects per-node statistics from 16-bit raw frames of three array kinds (mutual, sector, self)
 * and grades the noise they show. A NoiseSampler is sized by Reset with clamped counts and then
 * fed with Add once per round, numbered 0, 1, 2 and so on. From kNoiseFirstDeviation onward each
 * round stores the nodes' standard deviations in a ring slot, and Stable judges whether the ring
 * has settled. ComputeNoiseGrade takes the newest slot, sorts mutual nodes into best, normal and
 * noisy against a threshold, and maps the percentages to one of five grades. The remaining
 * functions lay out the drawn grid and legend and write the result as comma-separated text
 * reports.
 */
#include "diag/noise/noise_scan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vcx {

namespace {

// Bit of panelFlags that swaps the drawn rows and columns in LayoutNoiseGrid.
constexpr uint16_t kExchanged = 0x0001;

// Returns zero when the array is missing or either count is not positive, otherwise the record's
// count capped at the limit; count 300 with limit 240 gives 240.
int clampCount(const uint16_t* array, int32_t count, int limit) {
    if (!array || count <= 0 || limit <= 0) return 0;
    return std::min<int>(count, limit);
}

// An index past the end reads as 0.0, so the report table can be written from deviation vectors
// shorter than the counts.
double at(const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : 0.0; }

// An empty vector returns the defaults of NoiseKindStats. The minimum is seeded with 65535, the
// largest 16-bit sample, so the first smaller value replaces it.
NoiseKindStats statsOf(const std::vector<double>& v) {
    NoiseKindStats s;
    if (v.empty()) return s;
    double sum = 0.0;
    s.minimum = 65535.0;
    for (double x : v) {
        sum += x;
        s.maximum = std::max(s.maximum, x);
        s.minimum = std::min(s.minimum, x);
    }
    s.average = sum / double(v.size());
    return s;
}

}  // namespace

// An index outside 0 to kNoisePatternCount - 1 yields an empty string rather than reading past the
// table.
const char* NoisePatternName(int pattern) {
    static const char* const names[kNoisePatternCount] = {"None", "White", "Black", "Checkerboard"};
    return pattern >= 0 && pattern < kNoisePatternCount ? names[pattern] : "";
}

const char* NoiseGradeName(int grade) {
    static const char* const names[] = {"Great", "Good", "OK", "Poor", "Bad"};
    return grade >= 0 && grade <= kNoiseBad ? names[grade] : "";
}

// Negative dimensions become zero. Each kind's count is the frame's own count capped at the grid:
// rows x columns for mutual, rows x extraColumns for sector, one per row for self. With 10 rows,
// 16 columns and a mutualCount of 200, mutual gets 160.
NoiseCounts ClampNoiseCounts(int rows, int columns, int extraColumns, const NewRawArray& frame) {
    NoiseCounts c;
    c.rows = std::max(rows, 0);
    c.columns = std::max(columns, 0);
    c.extraColumns = std::max(extraColumns, 0);
    c.n[kKindMutual] = clampCount(frame.mutual, frame.mutualCount, c.rows * c.columns);
    c.n[kKindSector] = clampCount(frame.extra, frame.extraCount, c.rows * c.extraColumns);
    c.n[kKindSelf] = clampCount(frame.last, frame.lastCount, c.rows);
    return c;
}

double NoiseDeviation(uint64_t sum, uint64_t sumSq, int n) {
    // n is the zero-based round index, so n + 1 samples are summed; fewer than two samples have no
    // deviation.
    if (n < 1) return 0.0;
    // (n + 1) x SumSq - Sum^2 over (n + 1) x n: the same as (SumSq - Sum^2 / (n + 1)) / n,
    // exact in integers for up to 100 samples of 16-bit values.
    const uint64_t count = uint64_t(n) + 1;
    const uint64_t scaled = count * sumSq, square = sum * sum;
    // Guards the unsigned subtraction: equality means every sample was the same. For the samples
    // 10 and 14 (n = 1): sum 24, sumSq 296, scaled 592, square 576, and sqrt(16 / 2) is about
    // 2.83.
    if (scaled <= square) return 0.0;
    return std::sqrt(double(scaled - square) / (double(count) * double(n)));
}

// Must be called before Add, because Add walks sum_ by its size. Every sum and every ring slot is
// resized to the kind's count and zeroed, so stale deviations from an earlier run cannot reach
// Stable.
void NoiseSampler::Reset(const NoiseCounts& counts) {
    counts_ = counts;
    for (int k = 0; k < kNoiseKinds; ++k) {
        const size_t n = size_t(counts.n[size_t(k)]);
        sum_[size_t(k)].assign(n, 0);
        sumSq_[size_t(k)].assign(n, 0);
        for (auto& slot : ring_[size_t(k)]) slot.assign(n, 0.0);
    }
}

// Round 0 zeroes the sums so that a new run restarts accumulation. A null array still counts as a
// sample, adding 0 for every node. A non-null array must hold at least as many values as the
// kind's count.
void NoiseSampler::Add(int n, const uint16_t* mutual, const uint16_t* sector, const uint16_t* self) {
    const uint16_t* arrays[kNoiseKinds] = {mutual, sector, self};
    for (size_t k = 0; k < size_t(kNoiseKinds); ++k) {
        std::vector<uint64_t>& sum = sum_[k];
        std::vector<uint64_t>& sumSq = sumSq_[k];
        if (n == 0) {
            std::fill(sum.begin(), sum.end(), 0);
            std::fill(sumSq.begin(), sumSq.end(), 0);
        }
        for (size_t i = 0; i < sum.size(); ++i) {
            const uint64_t v = arrays[k] ? arrays[k][i] : 0;
            sum[i] += v;
            sumSq[i] += v * v;
        }
        // From kNoiseFirstDeviation on, the deviation over n + 1 samples overwrites slot n %
        // kNoiseRingSlots. The ring therefore always holds the latest kNoiseRingSlots rounds, and
        // round 23 writes slot 23 % kNoiseRingSlots.
        if (n >= kNoiseFirstDeviation) {
            std::vector<double>& slot = ring_[k][size_t(n % kNoiseRingSlots)];
            for (size_t i = 0; i < sum.size(); ++i) slot[i] = NoiseDeviation(sum[i], sumSq[i], n);
        }
    }
}

// The tolerance p is the round number itself, at least 30 percent. Every node of every kind must
// keep the ring's lowest and highest values within ±p% of their average. At n = 40 with an average
// of 2.0 the band is 1.2 to 2.8. From n = 100 the lower bound is zero, so only the upper bound can
// fail.
bool NoiseSampler::Stable(int n) const {
    if (n < kNoiseFirstStability) return false;
    const double p = n > 29 ? double(n) : 30.0;
    for (size_t k = 0; k < size_t(kNoiseKinds); ++k)
        for (size_t i = 0; i < sum_[k].size(); ++i) {
            double sum = 0.0, lo = 0.0, hi = 0.0;
            for (size_t s = 0; s < size_t(kNoiseRingSlots); ++s) {
                const double v = ring_[k][s][i];
                sum += v;
                lo = s == 0 ? v : std::min(lo, v);
                hi = s == 0 ? v : std::max(hi, v);
            }
            const double average = sum / kNoiseRingSlots;
            if (hi > average * (100.0 + p) / 100.0 || lo < average * (100.0 - p) / 100.0) return false;
        }
    return true;
}

bool NoiseGradeResult::anyNoisy() const {
    return std::any_of(classes.begin(), classes.end(), [](uint8_t c) { return c == kNodeNoisy; });
}

// rounds counts the samples added, so the last Add used n = rounds - 1, and its slot is (rounds -
// 1) % kNoiseRingSlots. rounds = 25 reads slot 24 % kNoiseRingSlots. A non-positive rounds is
// taken as 1, and runs shorter than the ring grade all-zero vectors of each kind's size.
NoiseGradeResult ComputeNoiseGrade(const NoiseSampler& sampler, int rounds, int threshold, const DiagConfig& grades) {
    NoiseDeviations deviation;
    const int slot = ((rounds > 0 ? rounds : 1) - 1) % kNoiseRingSlots;
    for (int k = 0; k < kNoiseKinds; ++k)
        deviation[size_t(k)] = rounds >= kNoiseRingSlots
                                   ? sampler.slot(k, slot)
                                   : std::vector<double>(size_t(sampler.counts().n[size_t(k)]), 0.0);
    return ComputeNoiseGrade(deviation, rounds, threshold, grades);
}

NoiseGradeResult ComputeNoiseGrade(const NoiseDeviations& deviation, int rounds, int threshold,
                                   const DiagConfig& grades) {
    NoiseGradeResult g;
    g.rounds = rounds;
    g.deviation = deviation;
    const size_t mutual = deviation[kKindMutual].size();
    // All nodes start as best, so a short run returns a full class array for painting.
    g.classes.assign(mutual, kNodeBest);
    // Below ten samples no slot holds a deviation of this pattern: nothing is graded.
    if (rounds < kNoiseRingSlots) {
        for (auto& d : g.deviation) std::fill(d.begin(), d.end(), 0.0);
        // Stats stay at their defaults and every deviation reads 0.
        g.grade = kNoiseBad;
        return g;
    }
    for (size_t k = 0; k < size_t(kNoiseKinds); ++k) g.stats[k] = statsOf(g.deviation[k]);
    const double t = double(threshold);
    size_t best = 0, normal = 0, noisy = 0;
    for (size_t i = 0; i < mutual; ++i) {
        const double sigma = g.deviation[kKindMutual][i];
        // With threshold 30: sigma 8 gives 32 and is noisy; sigma 6 gives 24, but 36 is above 30,
        // so it is normal; sigma 4 gives 16 and 24 and is best.
        if (4.0 * sigma > t) {
            g.classes[i] = kNodeNoisy;
            ++noisy;
        } else if (6.0 * sigma > t) {
            g.classes[i] = kNodeNormal;
            ++normal;
        } else {
            ++best;
        }
    }
    // With no mutual nodes the percentages keep their defaults.
    if (mutual > 0) {
        g.best = double(best) * 100.0 / double(mutual);
        g.normal = double(normal) * 100.0 / double(mutual);
        g.noisy = double(noisy) * 100.0 / double(mutual);
    }
    // NoiseOK and NoisePoor each pack two limits: the last two decimal digits are the minimum best
    // percentage and the rest is the maximum noisy percentage. A value of 590 means best ≥ 90% and
    // noisy ≤ 5%. Great and Good demand no noisy node at all, and the first matching grade from
    // Great down wins.
    const double okBest = grades.NoiseOK % 100, okNoisy = grades.NoiseOK / 100;
    const double poorBest = grades.NoisePoor % 100, poorNoisy = grades.NoisePoor / 100;
    if (g.best >= double(grades.NoiseGreat) && g.noisy == 0.0)
        g.grade = kNoiseGreat;
    else if (g.best >= double(grades.NoiseGood) && g.noisy == 0.0)
        g.grade = kNoiseGood;
    else if (g.best >= okBest && g.noisy <= okNoisy)
        g.grade = kNoiseOK;
    else if (g.best >= poorBest && g.noisy <= poorNoisy)
        g.grade = kNoisePoor;
    else
        g.grade = kNoiseBad;
    return g;
}

// ---- drawing ----------------------------------------------------------------------------------

QRect NoisePatternRect(const std::vector<QRect>& screens, QPoint at) {
    // Returns the first screen containing the point, else the first screen, else an empty
    // rectangle when there are no screens.
    for (const QRect& r : screens)
        if (r.contains(at)) return r;
    return screens.empty() ? QRect() : screens.front();
}

NoiseGridLayout LayoutNoiseGrid(int scale, int cell, int rows, int columns, uint16_t panelFlags, LabelSize gridLabel,
                                QSize legendText) {
    NoiseGridLayout g;
    // The default layout has cell 0, which paintEvent takes as nothing to draw.
    if (rows <= 0 || columns <= 0 || cell <= 0) return g;
    const bool exchanged = panelFlags & kExchanged;
    g.cell = cell;
    g.radius = std::clamp(cell / 3, 3, 8);
    g.drawColumns = exchanged ? rows : columns;
    g.drawRows = exchanged ? columns : rows;
    // Positions scale as percentages, and the frame adds a 20-pixel margin on each side. With
    // scale 100, cell 30, 10 rows and 16 columns (not exchanged), the origin is (210, 10), the
    // frame is 520 x 340 and the first node centre is (245, 45).
    const QPoint origin(scale * 210 / 100, scale * 10 / 100);
    g.frame = QRect(origin, QSize(g.drawColumns * cell + 40, g.drawRows * cell + 40));
    const QPoint first(origin.x() + 20 + cell / 2, origin.y() + 20 + cell / 2);
    g.grid = LayoutSensorGrid(cell, first, gridLabel, rows, columns, panelFlags);
    // The legend: a row below the frame, each mark followed by its label.
    const int markRadius = std::max(g.radius, 5);
    // The legend row sits 8 pixels below the frame, centred on the taller of the text and the
    // mark. Each following mark starts 12 pixels after the previous label plus one mark radius.
    const int y = g.frame.bottom() + 8 + std::max(legendText.height(), 2 * markRadius) / 2;
    int x = g.frame.left() + markRadius;
    for (NoiseLegendItem& item : g.legend) {
        item.mark = QPoint(x, y);
        item.label = QRect(QPoint(x + markRadius + 4, y - legendText.height() / 2), legendText);
        x = item.label.right() + 12 + markRadius;
    }
    return g;
}

// ---- reports ----------------------------------------------------------------------------------

namespace {

// The format receives average, maximum and minimum in that order.
void writeStats(qvtext::TextWriter& w, const char* format, const NoiseKindStats& s) {
    w.printf(format, s.average, s.maximum, s.minimum);
}

// Creates the parent folder of path along with any missing ancestors, and returns false if that
// fails.
bool ensureFolderOf(const std::string& path) {
    return QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
}

bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

}  // namespace

// Writes a header of M01… per column, Sr01… per extra column and Self only when self values exist,
// then one S01… line per row, all ended by "\r". Mutual values are read row-major at r x columns +
// j. Noisy nodes are wrapped with {R} before the value and normal nodes with [B] after it.
void WriteNoiseTable(qvtext::TextWriter& w, const NoiseGradeResult& g, const NoiseCounts& counts) {
    const int a = counts.rows, b = counts.columns, c = counts.extraColumns;
    const bool self = counts.n[kKindSelf] > 0;
    for (int j = 1; j <= b; ++j) w.printf("M%02d,", j);
    for (int j = 1; j <= c; ++j) w.printf("Sr%02d,", j);
    if (self) w.write("Self,");
    w.write("\r");
    for (int r = 0; r < a; ++r) {
        w.printf("S%02d,", r + 1);
        for (int j = 0; j < b; ++j) {
            const size_t i = size_t(r) * size_t(b) + size_t(j);
            const double v = at(g.deviation[kKindMutual], i);
            const uint8_t cls = i < g.classes.size() ? g.classes[i] : uint8_t(kNodeBest);
            if (cls == kNodeNoisy)
                w.printf("{R}%.02f,", v);
            else if (cls == kNodeNormal)
                w.printf("%.02f[B],", v);
            else
                w.printf("%.02f,", v);
        }
        for (int j = 0; j < c; ++j) w.printf("%.02f,", at(g.deviation[kKindSector], size_t(r) * size_t(c) + size_t(j)));
        if (self) w.printf("%.02f,", at(g.deviation[kKindSelf], size_t(r)));
        w.write("\r");
    }
    w.write("\r");
}

// Plain concatenation: reportFolder must already end with a separator.
std::string NoiseProcessReportPath(const std::string& reportFolder) { return reportFolder + "NoiseLevelReport.csv"; }

// Appends one pattern's block to the process report. Only pattern 1, the first pattern of a
// process run, writes the heading and device versions. Success is the result of closing the file.
bool WriteNoiseProcessReport(const std::string& path, int pattern, const ReportContext& r, const NoiseGradeResult& g,
                             const NoiseCounts& counts) {
    if (!ensureFolderOf(path)) return false;
    qvtext::TextWriter w(path.c_str(), qvtext::TextWriter::Mode::Append);
    if (!w.isOpen()) return false;
    if (pattern == 1) {
        w.write("\r[ Noise Level Result ]\r");
        WriteProcessVersions(w, r.device);
    }
    w.printf("\rTest Pattern : %s\r[Result] : %s\r", NoisePatternName(pattern), NoiseGradeName(g.grade));
    w.printf("\rTotal Test Count : %d\r", g.rounds);
    writeStats(w, "\rMutual,A:%.02f,M:%.02f,m:%.02f", g.stats[kKindMutual]);
    writeStats(w, "\rSector,A:%.02f,M:%.02f,m:%.02f", g.stats[kKindSector]);
    writeStats(w, "\rSelf(Abn),A:%.02f,M:%.02f,m:%.02f\r,", g.stats[kKindSelf]);
    WriteNoiseTable(w, g, counts);
    return w.close();
}

// Builds "_<batch1>[_<batch2>]_<month><day>_STDEV", taking characters 5–6 and 8–9 of times.t1; a
// shorter time string gives "0000".
std::string NoiseReportSuffix(const ReportContext& r, bool needBatch2) {
    std::string suffix = "_" + r.batch1;
    if (needBatch2) suffix += "_" + r.batch2;
    // "%m%d" of the save's date ("%Y/%m/%d %H:%M:%S").
    const std::string& t = r.times.t1;
    suffix += "_" + (t.size() >= 10 ? t.substr(5, 2) + t.substr(8, 2) : std::string("0000"));
    return suffix + "_STDEV";
}

// Joins a "Noise Level/" subfolder, adding "/" when needed, and creates it. The first unused name
// numbered _00 to kNoiseReportNames - 1 is taken. An empty string is returned when every number is
// in use or any step fails; otherwise the written path is returned.
std::string WriteNoiseReport(const std::string& noiseFolder, const ReportContext& r, bool needBatch2, int pattern,
                             const NoiseGradeResult& g, const NoiseCounts& counts) {
    const std::string folder = noiseFolder + (noiseFolder.empty() || noiseFolder.back() == '/' ? "" : "/") +
                               "Noise Level/";
    if (!QDir().mkpath(QString::fromStdString(folder))) return {};
    const std::string suffix = NoiseReportSuffix(r, needBatch2);
    std::string path;
    for (int k = 0; k < kNoiseReportNames && path.empty(); ++k) {
        char number[8];
        std::snprintf(number, sizeof number, "_%02d", k);
        const std::string candidate = BuildCsvName(folder, r, suffix + number);
        if (!exists(candidate)) path = candidate;
    }
    if (path.empty()) return {};
    qvtext::TextWriter w(path.c_str(), qvtext::TextWriter::Mode::Create);
    if (!w.isOpen()) return {};
    w.printf("\rNoise Level Result : %s\r", NoiseGradeName(g.grade));
    w.printf("Total Test Count : %d\r", g.rounds);
    w.printf("Test Pattern : %s\r", NoisePatternName(pattern));
    writeStats(w, "Mutual,A:%.02f,M:%.02f,m:%.02f\r", g.stats[kKindMutual]);
    writeStats(w, "Sector,A:%.02f,M:%.02f,m:%.02f\r", g.stats[kKindSector]);
    writeStats(w, "Self(Abn),A:%.02f,M:%.02f,m:%.02f\r", g.stats[kKindSelf]);
    WriteNoiseTable(w, g, counts);
    if (!w.close()) return {};
    return path;
}

}  // namespace vcx
