/*
 * Writes scan results as comma-separated text with carriage-return line ends, and saves pictures
 * of a window. WriteScanReport is the manual save: it appends to a file named from the model, both
 * batches and the time. The two process reports append to fixed names in the report folder and
 * then save a PNG named PASS or FAIL with a serial-number band under it. AppendOpenShortResult
 * appends to a given log and saves its picture beside it. Every report builds its tables with
 * WriteMatrix, mostly through writeFrames. Intermediate write failures are not checked; each
 * writer reports through w.ok() or the result of closing.
 */
#include "diag/scan/scan_report.h"

#include "core/controller_api.h"
#include "core/device_text.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace vcx {

namespace {


const char* passText(bool pass) { return pass ? "Pass" : "Fail"; }
const char* codeText(bool pass) { return pass ? "PASS" : "FAIL"; }

// Indices past the end read as 0, so a frame shorter than the table prints zeros instead of
// reading past its end.
int16_t at(const Frame& f, size_t i) { return i < f.size() ? int16_t(f[i]) : int16_t(0); }
uint8_t byteAt(const std::vector<uint8_t>& v, size_t i) { return i < v.size() ? v[i] : 0; }

// The path prefix of a file: everything before its extension.
std::string withoutExtension(const std::string& path) {
    // Only a dot in the last path component counts: "logs/a.b/run" is returned whole, while
    // "logs/run.txt" becomes "logs/run".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

void writeOpenShortLevels(qvtext::TextWriter& w, const ThresholdSet& t) {
    w.printf("Debounce Level:,%u,Driver Level:,%u,Sensor Level:,%u,Absolute Level:,%u\r\r", t.Debounce, t.Driver,
             t.Sensor, t.Absolute);
}

// The frames of a scan result; `manual` picks the manual save's titles.
void writeFrames(qvtext::TextWriter& w, const ReportContext& r, const DiagState& s, bool manual) {
    // Each raw and scan frame is its own table, with mark mode 0 taking its marks from
    // NodeFailMask.
    for (const Frame& f : s.RawFrame) WriteMatrix(w, r, s, f, "[RawData]\r", 0, kMatrixMarks);
    for (const Frame& f : s.ScanFrame) WriteMatrix(w, r, s, f, "[PDData]\r", 0, kMatrixMarks);
    WriteMatrix(w, r, s, s.ExtraFrame, "[SectData]\r", 0, kMatrixExtra);
    WriteMatrix(w, r, s, s.LastColumn, "[SelfData]\r", 0, kMatrixOneLine);
    // The near-raw tables reuse the first raw frame, marking fail-map bit 0x01 under the Sensor
    // title and 0x02 under the Driver title.
    WriteMatrix(w, r, s, s.RawFrame[0], "\r[Raw data near]\rSensor :\r", 0x01, kMatrixMarks);
    WriteMatrix(w, r, s, s.RawFrame[0], manual ? "\rDriver :\r" : "Driver :\r", 0x02, kMatrixMarks);
    w.printf(manual ? "\r[Base Flat]\rMax TH : %d\rCount TH : 22\r" : "[Base Flat]\rMax TH : %d\rCount TH : 22\r",
             int(s.BaseFlatMaxLimit));
    // The mode count is capped at kMaxFreqModes so the per-mode arrays are never indexed beyond
    // it.
    const int modes = std::min<int>(s.g_nFreqModeCount, kMaxFreqModes);
    for (int k = 0; k < modes; ++k) {
        w.printf("\rFrequency Mode %d\r", k);
        // Mode k marks fail-map bit k + 4 (mode 0 is 0x10, mode 2 is 0x40); because these values
        // are 0x10 or more, they also turn on the boundary-column sign in WriteMatrix.
        WriteMatrix(w, r, s, s.ModeFrame[size_t(k)], "", 1 << (k + 4), kMatrixMarks);
        w.printf(manual ? "Max : %d\nCount : %d\r" : "Max : %d\rCount : %d\r", s.BaseFlatMax[size_t(k)],
                 s.BaseFlatCount[size_t(k)]);
        // Bit k of BaseFlatFailModes adds a "*Fail" line under that mode.
        if (s.BaseFlatFailModes & (1u << k)) w.write("*Fail\r");
    }
}

bool finish(qvtext::TextWriter& w) { return w.close(); }

// Creates the file's parent folder; mkpath also returns true when the folder already exists.
bool folderFor(const std::string& path) {
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    return QDir().mkpath(folder);
}

} // namespace

// Process reports carry only version and panel lines, without the time, application and function
// lines of WriteReportHeader.
void WriteProcessVersions(qvtext::TextWriter& w, const ReportDevice& d) {
    ReportHeader header(w, '\r');
    header.WriteVersions(VersionLayout::ProcessReport, {d.firmwareVersion, d.slaves, d.testFirmware, false});
    header.WriteCoreVersion(d.core, d.coreMinor, d.coreBuild);
    header.WritePanel(d.panelInformation, d.coverLens);
}

// All three texts come from one clock reading so they agree: t0 "HHMMSS" for file names, t1
// "YYYY/MM/DD HH:MM:SS", and t2 "HH:MM:SS".
ReportTimes TakeTimeTexts() {
    const qvtext::LocalTime t = qvtext::localTimeNow();
    char b0[16], b1[32], b2[16];
    std::snprintf(b0, sizeof b0, "%02d%02d%02d", t.hour, t.minute, t.second);
    std::snprintf(b1, sizeof b1, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::snprintf(b2, sizeof b2, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return {b0, b1, b2};
}

// The folder is joined directly, so it must already end in a separator.
std::string BuildCsvName(const std::string& folder, const ReportContext& r, const std::string& suffix) {
    return folder + r.device.modelName + suffix + ".csv";
}

std::string BuildPngName(const std::string& folder, const ReportContext& r, const std::string& suffix) {
    return folder + r.device.modelName + suffix + ".png";
}

// Example: batches "A" and "B" at 14:25:01 give "_A_B_142501".
std::string SaveSuffix(const ReportContext& r) { return "_" + r.batch1 + "_" + r.batch2 + "_" + r.times.t0; }

bool WriteReportHeader(qvtext::TextWriter& w, const ReportContext& r, const char* function) {
    const ReportDevice& d = r.device;
    ReportHeader header(w, '\r');
    header.WriteTime(r.times.t1);
    header.WriteApplicationVersion();
    header.WriteFunction(function);
    header.WriteVersions(VersionLayout::ScanReport, {d.firmwareVersion, d.slaves, d.testFirmware, false});
    header.WriteCoreVersion(d.core, d.coreMinor, d.coreBuild);
    header.WriteParametersCrc(d.crcValid, d.crc);
    header.WritePanel(d.panelInformation, d.coverLens);
    w.printf("\rBatch1:, %s\r", r.batch1.c_str());
    w.printf("\rBatch2:, %s\r", r.batch2.c_str());
    return w.ok();
}

bool WriteMatrix(qvtext::TextWriter& w, const ReportContext& r, const DiagState& s, const Frame& data,
                 const char* title, int markMode, int layout) {
    // Negative dimensions count as 0, which gives a header row and no table rows.
    const int a = std::max(r.rows, 0), b = std::max(r.columns, 0), c = std::max(r.extraColumns, 0);
    const bool oneLine = layout & kMatrixOneLine;
    // The one-line layout numbers its a values 0..a-1; a grid prints columns + 1 numbers, the
    // first standing over the row-number column (3 columns print "0,1,2,3,").
    const int n = oneLine ? a - 1 : (layout & kMatrixExtra) ? c : b;
    w.write(title);
    for (int i = 0; i <= n; ++i) w.printf("%d,", i);
    w.write("\r");
    if (oneLine) {
        for (int i = 0; i < a; ++i) w.printf("%d,", at(data, size_t(i)));
        w.write("\r");
    } else {
        const int columns = (layout & kMatrixExtra) ? c : b;
        // Marks and the boundary-column sign belong to the A x B frames only.
        const bool grid = !(layout & kMatrixExtra);
        for (int row = 0; row < a; ++row) {
            w.printf("%d,", row + 1);
            for (int col = 0; col < columns; ++col) {
                const size_t i = size_t(row) * size_t(columns) + size_t(col);
                bool boundary = false, marked = false;
                if (grid) {
                    // The "_" sign appears only for mark modes of 0x10 or more and columns whose
                    // flag byte is exactly 1.
                    boundary = markMode >= 0x10 && byteAt(s.g_ColumnFlags, size_t(col)) == 1;
                    if (layout & kMatrixMarks)
                        marked = markMode == 0 ? at(s.NodeFailMask, i) != 0 : (byteAt(s.g_FailMap, i) & markMode) != 0;
                }
                // Example: a boundary column that is also marked, with value 12, prints "_*12,".
                const char* form = boundary ? (marked ? "_*%d," : "_%d,") : (marked ? "*%d," : "%d,");
                w.printf(form, at(data, i));
            }
            w.write("\r");
        }
    }
    w.write("\r");
    return w.ok();
}

// runState 0 is open/short only; an odd runState is the control board; any other nonzero runState
// is diagnostic followed by the open/short levels.
bool WriteThresholds(qvtext::TextWriter& w, const DiagState& s, int runState) {
    w.write("\r[Threshold]");
    // Only the low byte of the FH mode is printed.
    w.printf("\rFH mode:, %d", int(s.g_nFHMode & 0xFF));
    if (runState == 0) {
        w.write("\r[Open Short Test Threshold]\r");
        writeOpenShortLevels(w, s.ScanTh);
    } else if (runState & 1) {
        w.printf("\r[Control Board Test Threshold]\rMinus Level:,%u,Debounce Level:,%u\r\r", s.CBTh.Minus,
                 s.CBTh.Debounce);
    } else {
        w.printf("\r[Diagnostic Test Threshold]\rMinus Level:,%u,Debounce Level:,%u,Node Level:,%u,\r", s.DiagTh.Minus,
                 s.DiagTh.Debounce, s.DiagTh.Node);
        w.write("[Open Short Test Threshold]\r");
        writeOpenShortLevels(w, s.ScanTh);
    }
    return w.ok();
}

bool WriteScanResult(qvtext::TextWriter& w, const ReportContext& r, const DiagState& s, int runState) {
    w.write("\r[Result]\rDiagnose:, ");
    w.write(s.g_bScanPass ? "Pass\r" : "Fail\r");
    WriteThresholds(w, s, runState);
    writeFrames(w, r, s, false);
    return w.ok();
}

// Each set bit i below kFailBitCount prints its own text line.
bool WriteAbnormalIndex(qvtext::TextWriter& w, const DiagState& s) {
    static const char* const kTexts[kFailBitCount] = {
        "Check Same Data Fail",   "Check Debounce Fail",      "Check Driver Abnormal Fail",
        "Check Sensor Abnormal Fail", "Check Node Data Fail", "Check Absolute Data Fail",
        "Check Near Raw Fail",    "Check Base Flat Fail",     "Check MinusData Fail",
        "Check Firmware Version Fail", "Check Interface Fail",
    };
    for (int i = 0; i < kFailBitCount; ++i)
        if (s.g_wFailBits & (1u << i)) w.printf("\r%s\r", kTexts[i]);
    // Lists the zero-based indices of the nonzero mask entries on one comma-terminated line; a
    // mask with none prints an empty line.
    const auto indexLine = [&](const char* heading, const Frame& mask) {
        w.write(heading);
        std::string line;
        char number[16];
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i] != 0) {
                std::snprintf(number, sizeof number, "%d,", int(i));
                line += number;
            }
        w.printf("%s\r", line.c_str());
    };
    if (s.g_wFailBits & kFailDriver) indexLine("Driver Abnormal Index :\r", s.DriverFailMask);
    if (s.g_wFailBits & kFailSensor) indexLine("Sensor Abnormal Index :\r", s.SensorFailMask);
    return w.ok();
}

// Append mode means a second save in the same second, with the same batches, adds to the same
// file.
bool WriteScanReport(const std::string& folder, const ReportContext& r, const DiagState& s) {
    const std::string path = BuildCsvName(folder, r, SaveSuffix(r));
    qvtext::TextWriter w(path.c_str(), qvtext::TextWriter::Mode::Append);
    if (!w.isOpen()) return false;
    WriteReportHeader(w, r, "Open Short Test");
    // Unlike WriteThresholds, the manual save has no FH mode line and always writes the open/short
    // levels.
    w.printf("[Result]\rDiagnose:, %s\r\r", passText(s.g_bScanPass));
    // The manual save's threshold block: the open/short levels alone.
    w.write("\r[Threshold]");
    w.write("\r[Open Short Test Threshold]\r");
    writeOpenShortLevels(w, s.ScanTh);
    writeFrames(w, r, s, true);
    return finish(w);
}

bool WriteOpenShortProcessReport(const std::string& reportFolder, const ReportContext& r, const DiagState& s,
                                 QWidget* window, const QString& serialNumber) {
    const std::string path = reportFolder + "OpenShortTestReport.csv";
    if (!folderFor(path)) return false;
    qvtext::TextWriter w(path.c_str(), qvtext::TextWriter::Mode::Append);
    if (!w.isOpen()) return false;
    w.write("\r[ Open Short Test Result ]\r");
    WriteProcessVersions(w, r.device);
    WriteScanResult(w, r, s, 0);
    // The text file is closed before the picture is taken; the picture is still saved when the
    // text failed, and both must succeed.
    const bool written = finish(w);
    const QString picture =
        QString::fromStdString(reportFolder) + QStringLiteral("OpenShortTest(%1).png").arg(codeText(s.g_bScanPass));
    const bool saved = SaveWindowPictureWithCode(window, picture, serialNumber);
    return written && saved;
}

bool WriteDiagnosticProcessReport(const std::string& reportFolder, int runState, const ReportContext& r,
                                  const DiagState& s, QWidget* window, const QString& serialNumber) {
    const std::string path = reportFolder + "DiagnosticTestReport.csv";
    if (!folderFor(path)) return false;
    qvtext::TextWriter w(path.c_str(), qvtext::TextWriter::Mode::Append);
    if (!w.isOpen()) return false;
    w.write("\r[ Diagnostic Test Result ]\r");
    WriteProcessVersions(w, r.device);
    WriteScanResult(w, r, s, runState);
    // Layout 0 with mark mode 0 prints plain tables, with neither marks nor boundary signs.
    WriteMatrix(w, r, s, s.BaseFrame, "\r[GoldenSample]\r", 0, 0);
    for (const Frame& f : s.DiffFrame) WriteMatrix(w, r, s, f, "[MinusData]\r", 0, 0);
    WriteAbnormalIndex(w, s);
    const bool written = finish(w);
    const QString picture =
        QString::fromStdString(reportFolder) + QStringLiteral("DiagnosticTest(%1).png").arg(codeText(s.g_bScanPass));
    const bool saved = SaveWindowPictureWithCode(window, picture, serialNumber);
    return written && saved;
}

bool AppendOpenShortResult(const std::string& logPath, const ReportContext& r, const DiagState& s, QWidget* window) {
    qvtext::TextWriter w(logPath.c_str(), qvtext::TextWriter::Mode::Append);
    if (!w.isOpen()) return false;
    w.write("\r[ Open Short Test Result ]\r");
    WriteScanResult(w, r, s, 0);
    w.write("\r[ Open Short Test Result Finish ]\r");
    const bool written = finish(w);
    // Example: log "logs/run.txt" with a pass gives "logs/run_OpenShortTest(PASS).png".
    const QString picture = QString::fromStdString(withoutExtension(logPath)) +
                            QStringLiteral("_OpenShortTest(%1).png").arg(codeText(s.g_bScanPass));
    // SaveWindowPicture is called first, so the picture is saved even when the text write failed.
    return SaveWindowPicture(window, picture) && written;
}

namespace {

QImage clientImage(QWidget* window) {
    if (!window) return {};
    // A null window gives a null image, which makes both picture savers return false.
    return window->grab(window->rect()).toImage();
}

} // namespace

bool SaveWindowPicture(QWidget* window, const QString& path) {
    const QImage image = clientImage(window);
    if (image.isNull()) return false;
    return image.save(path, "PNG");
}

bool SaveWindowPictureWithCode(QWidget* window, const QString& path, const QString& code) {
    QImage client = clientImage(window);
    if (client.isNull()) return false;
    // With a ratio of 1, painting works in the grab's device pixels, so the band height is counted
    // in device pixels too.
    client.setDevicePixelRatio(1);
    // The picture keeps the client area's device pixels; the band is 50 of them.
    QImage image(client.width(), client.height() + kPictureBandHeight, QImage::Format_RGB32);
    // The fill with the Button colour shows only in the band below the drawn client image.
    image.fill(window->palette().color(QPalette::Button));
    {
        QPainter p(&image);
        p.drawImage(0, 0, client);
        p.setPen(window->palette().color(QPalette::ButtonText));
        p.drawText(QRect(0, client.height(), client.width(), kPictureBandHeight), Qt::AlignCenter | Qt::TextSingleLine,
                   QStringLiteral("Serial Number / Bar Code : %1").arg(code));
    }
    return image.save(path, "PNG");
}

}  // namespace vcx
