/*
 * Builds, names, reads and writes the golden-sample CSV files for one controller.
 * GoldenSampleDeviceOf takes a snapshot of the data folder, product name, parameter CRC, firmware
 * version and grid size, and the path and file helpers work only from that snapshot.
 * ReadGoldenSampleFile passes file text of bounded size to the parser, which refuses a file made
 * for another firmware or CRC. CreateGoldenSampleFiles averages three scan frames into a new
 * numbered sample and folds that sample into the running average file. It and
 * LoadAverageGoldenSample then put the average into DiagState as BaseFrame, together with its
 * version, CRC and count.
 */
#include "diag/scan/golden_sample.h"

#include "core/controller_api.h"
#include "core/device_text.h"
#include "core/program_state.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace vcx {

namespace {

// A golden-sample file is a few hundred kilobytes at most.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Free when it cannot be opened for reading.
bool isFree(const QString& path) {
    // A path counts as free whenever opening it for reading fails, for any reason, not only when
    // no file exists.
    QFile f(path);
    return !f.open(QIODevice::ReadOnly);
}

// The path is converted to the local 8-bit encoding for the C-string writer; rows and columns come
// from the device, so the formatter refuses a grid of any other size.
bool writeFile(const QString& path, const GoldenSampleFile& file, const GoldenSampleDevice& d) {
    return WriteGoldenSampleFile(QFile::encodeName(path).constData(), file, d.rows, d.columns);
}

} // namespace

// Gathers everything the golden-sample helpers need into one value, so the path, read and write
// functions below never touch the controller or program state.
GoldenSampleDevice GoldenSampleDeviceOf(const Controller& c, const ProgramState& ps) {
    GoldenSampleDevice d;
    d.dataFolder = ps.dataFolder;
    d.productName = GetProductNameString(c.records.fwInformation);
    d.parametersCrc = c.dev.parameterCrc;
    d.firmwareVersion = wideField(c.records.fwVersion.master, 50).toStdString();
    d.rows = c.records.diagInfo.rows;
    d.columns = c.records.diagInfo.columns;
    return d;
}

// Joins the folder, the product name and the CRC as four upper-case hex digits, e.g. folder
// "data/", product "X" and CRC 0x1A2 give "data/GoldenSample/QVX_x01A2"; no separator is added
// after dataFolder.
QString GoldenSampleBaseName(const GoldenSampleDevice& d) {
    return QStringLiteral("%1GoldenSample/QV%2_x%3")
        .arg(d.dataFolder, d.productName, QString::asprintf("%04X", unsigned(d.parametersCrc)));
}

// The number is zero-padded to two digits, so 7 gives "..._GoldenSample_07.csv".
QString GoldenSamplePath(const GoldenSampleDevice& d, int number) {
    return GoldenSampleBaseName(d) + QString::asprintf("_GoldenSample_%02d.csv", number);
}

QString AverageGoldenSamplePath(const GoldenSampleDevice& d) { return GoldenSampleBaseName(d) + "_AverageGS.csv"; }

// The size check before reading and the read of one byte past the limit both refuse an oversized
// file, so a file that grows between the two steps is still caught.
bool ReadGoldenSampleFile(const QString& path, const GoldenSampleDevice& d, GoldenSampleFile* out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes) return false;
    const QByteArray bytes = f.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) return false;
    return ParseGoldenSampleText(std::string_view(bytes.constData(), size_t(bytes.size())), d.rows, d.columns,
                                 d.firmwareVersion, d.parametersCrc, out);
}

// On success BaseFrame takes the average grid and golden takes its version, CRC and count; on any
// failure s is left as it was.
bool LoadAverageGoldenSample(const GoldenSampleDevice& d, DiagState& s) {
    GoldenSampleFile file;
    if (!ReadGoldenSampleFile(AverageGoldenSamplePath(d), d, &file)) return false;
    s.golden = {file.firmwareVersion, file.parametersCrc, file.averageCount};
    s.BaseFrame = std::move(file.grid);
    return true;
}

// When why is not null it receives the reason for any refusal; s changes only on success.
bool CreateGoldenSampleFiles(const GoldenSampleDevice& d, DiagState& s, QString* why) {
    const auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    // The node count is zero when either dimension is zero or negative, which is refused like a
    // short frame.
    const size_t n = d.rows > 0 && d.columns > 0 ? size_t(d.rows) * size_t(d.columns) : 0;
    if (n == 0 || std::any_of(s.ScanFrame.begin(), s.ScanFrame.end(), [n](const Frame& f) { return f.size() < n; }))
        return refuse(QStringLiteral("Not every frame of the scan was read."));
    const QString folder = d.dataFolder + QStringLiteral("GoldenSample");
    // An empty data folder is refused, so the folder is never created relative to the working
    // directory.
    if (d.dataFolder.isEmpty() || !QDir().mkpath(folder)) return refuse(QStringLiteral("Cannot make %1").arg(folder));
    // Takes the lowest free number, so the number of a deleted sample is used again.
    int number = 0;
    while (number < kMaxGoldenSamples && !isFree(GoldenSamplePath(d, number))) ++number;
    if (number == kMaxGoldenSamples)
        return refuse(QStringLiteral("All %1 golden sample numbers are taken in %2").arg(kMaxGoldenSamples).arg(folder));

    GoldenSampleFile sample;
    // Stored without the boot part, in the form the reader compares.
    sample.firmwareVersion = StripBootVersionText(d.firmwareVersion);
    sample.parametersCrc = d.parametersCrc;
    sample.averageCount = 1;
    sample.grid.resize(n);
    // Each node is the integer mean of the three scan frames, summed in 32 bits so that three
    // values of up to 65535 cannot wrap: 100, 101 and 103 give 304 / 3 = 101.
    for (size_t i = 0; i < n; ++i)
        sample.grid[i] = uint16_t((uint32_t(s.ScanFrame[0][i]) + s.ScanFrame[1][i] + s.ScanFrame[2][i]) / 3);

    // The average is read first, so that a failing one leaves no sample behind.
    GoldenSampleFile average = sample;
    const QString averagePath = AverageGoldenSamplePath(d);
    // With no average file yet, the new sample becomes the average with a count of 1.
    if (!isFree(averagePath)) {
        GoldenSampleFile old;
        if (!ReadGoldenSampleFile(averagePath, d, &old)) return refuse(QStringLiteral("Cannot read %1").arg(averagePath));
        const uint64_t count = old.averageCount;
        // Running mean weighted by the stored count and rounded down: an old value of 100 over 3
        // samples plus a new 120 gives (300 + 120) / 4 = 105.
        for (size_t i = 0; i < n; ++i)
            average.grid[i] = uint16_t((uint64_t(old.grid[i]) * count + sample.grid[i]) / (count + 1));
        // The count stops at 0xFFFF, the largest value the 16-bit field and the parser accept.
        average.averageCount = uint16_t(std::min<uint64_t>(count + 1, 0xFFFF));
    }

    const QString samplePath = GoldenSamplePath(d, number);
    // A partly written sample is removed so that its number stays free.
    if (!writeFile(samplePath, sample, d)) {
        QFile::remove(samplePath);
        return refuse(QStringLiteral("Cannot write %1").arg(samplePath));
    }
    // The average of all earlier samples is replaced whole or not at all.
    const QString written = averagePath + QStringLiteral(".new");
    // The new average is written beside the old one and then renamed over it, so a failed write
    // leaves the old average in place.
    if (!writeFile(written, average, d) ||
        std::rename(QFile::encodeName(written).constData(), QFile::encodeName(averagePath).constData()) != 0) {
        QFile::remove(written);
        QFile::remove(samplePath);  // no sample without its share of the average
        return refuse(QStringLiteral("Cannot write %1").arg(averagePath));
    }
    // The state takes the new average only after both files are in place.
    s.golden = {average.firmwareVersion, average.parametersCrc, average.averageCount};
    s.BaseFrame = std::move(average.grid);
    return true;
}

} // namespace vcx
