/*
 * Holds the noise log's arithmetic and its CSV block. A run is stored frame after frame, with node
 * n of frame f at f × nodes + n. From a run, ComputeNoiseStats gives each node's mean and sample
 * deviation. ShareNoiseNodes sorts the deviations into good, fair and bad against a threshold, and
 * GradeNoise turns those shares into one grade. WriteNoiseLogBlock prints the raw frames, the
 * deviation table, the summary and the grade line.
 */
#include "diag/noise/noise_log.h"

#include <algorithm>
#include <cmath>

namespace vcx {

// Keeps the columns and cuts the rows to what one read delivers. For rows 40, columns 30 and 900
// values, fit = min(40, 255, 900 / 30) = 30, giving 30 × 30. More than 255 columns, or fewer
// values than one row, give the empty geometry.
NoiseGeometry ClampNoiseGeometry(int rows, int columns, int delivered) {
    constexpr int kMaxLines = 255;  // a controller reports rows and columns in one byte each
    if (rows <= 0 || columns <= 0 || delivered <= 0 || columns > kMaxLines) return {};
    const int fit = std::min({rows, kMaxLines, delivered / columns});
    if (fit <= 0) return {};
    return {fit, columns};
}

// Fewer than 2 frames return empty stats, because the sample deviation divides by frames − 1.
NoiseStats ComputeNoiseStats(const uint16_t* samples, int frames, int nodes) {
    NoiseStats s;
    if (!samples || frames < 2 || nodes <= 0) return s;
    s.mean.assign(size_t(nodes), 0.0);
    s.deviation.assign(size_t(nodes), 0.0);
    double total = 0.0;
    for (int n = 0; n < nodes; ++n) {
        double sum = 0.0;
        for (int f = 0; f < frames; ++f) sum += samples[size_t(f) * size_t(nodes) + size_t(n)];
        const double mean = sum / double(frames);
        double squares = 0.0;
        for (int f = 0; f < frames; ++f) {
            const double d = samples[size_t(f) * size_t(nodes) + size_t(n)] - mean;
            squares += d * d;
        }
        // For one node with samples 10 and 12: mean 11, squares 1 + 1 = 2, deviation √(2 / 1) ≈
        // 1.41.
        const double deviation = std::sqrt(squares / double(frames - 1));
        s.mean[size_t(n)] = mean;
        s.deviation[size_t(n)] = deviation;
        total += deviation;
        s.maximum = std::max(s.maximum, deviation);
        s.minimum = std::min(s.minimum, deviation);
    }
    s.average = total / double(nodes);
    return s;
}

NoiseShares ShareNoiseNodes(const std::vector<double>& deviation, int threshold) {
    if (deviation.empty()) return {};
    int good = 0, fair = 0, bad = 0;
    const double p = threshold;
    // For threshold 60: d = 10 is good (60 ≤ 60), d = 12 is fair (72 > 60 but 48 ≤ 60), and d = 16
    // is bad (64 > 60).
    for (double d : deviation) {
        if (6.0 * d <= p) ++good;
        else if (4.0 * d <= p) ++fair;
        else ++bad;
    }
    // Multiplied first, so a share that is a whole percentage comes out exact.
    const double n = double(deviation.size());
    return {100.0 * good / n, 100.0 * fair / n, 100.0 * bad / n};
}

// The tests run in order and the first match wins. Good 80, fair 20, bad 0 gives OK. Good 50, fair
// 20, bad 30 fails OK (good < 75) and gives Poor.
NoiseGrade GradeNoise(const NoiseShares& s) {
    if (s.good == 100.0) return NoiseGrade::Great;
    if (s.good >= 95.0 && s.fair <= 5.0 && s.bad == 0.0) return NoiseGrade::Good;
    if (s.good >= 75.0 && s.fair <= 24.0) return NoiseGrade::OK;
    if (s.fair >= 18.0 && s.bad <= 81.0) return NoiseGrade::Poor;
    return NoiseGrade::Bad;
}

const char* NoiseGradeLine(NoiseGrade grade) {
    switch (grade) {
    case NoiseGrade::Great: return "\nNoise Level : Great\n";
    case NoiseGrade::Good: return "\nNoise Level : Good\n";
    case NoiseGrade::OK: return "\nNoise Level : OK\n";
    case NoiseGrade::Poor: return "\nNoise Level : Poor\n";
    // Bad leaves the switch, so a value outside the enum also prints "Bad".
    case NoiseGrade::Bad: break;
    }
    return "\nNoise Level : Bad\n";
}

bool WriteNoiseLogBlock(qvtext::TextWriter& w, bool touched, const uint16_t* samples, int frames,
                        NoiseGeometry g, const NoiseStats& stats, std::optional<NoiseGrade> grade) {
    w.write(touched ? "\n[Touched Result]" : "\n[No Touch Result]");
    // A negative node count is treated as 0.
    const size_t nodes = size_t(std::max(g.nodes(), 0));
    if (samples) {
        // At most kNoiseLogRawFrames frames are printed, each row ending in ",,".
        for (int f = 0; f < std::min(frames, kNoiseLogRawFrames); ++f) {
            w.printf("\nRaw Count %d :\n", f + 1);
            const uint16_t* frame = samples + size_t(f) * nodes;
            for (int r = 0; r < g.rows; ++r) {
                for (int c = 0; c < g.columns; ++c) w.printf("%d,", int(frame[size_t(r) * size_t(g.columns) + size_t(c)]));
                w.write(",\n");
            }
        }
    }
    w.write("\nSTDEV:,");
    // The header row numbers the columns from 00.
    for (int c = 0; c < g.columns; ++c) w.printf("%02d,", c);
    w.write(",\n");
    // Stats with fewer deviations than nodes print the header without rows.
    if (stats.deviation.size() >= nodes) {
        for (int r = 0; r < g.rows; ++r) {
            w.printf("%02d,", r);
            for (int c = 0; c < g.columns; ++c) w.printf("%.2f,", stats.deviation[size_t(r) * size_t(g.columns) + size_t(c)]);
            w.write(",\n");
        }
    }
    w.printf("AVG:%.2f,MAX:%.2f,MIN:%.2f,\n", stats.average, stats.maximum, stats.minimum);
    // Only a graded block gets the level line.
    if (grade) w.write(NoiseGradeLine(*grade));
    return w.ok();
}

}  // namespace vcx
