#include "line/process_report.h"

#include "format/checksum.h"
#include "text/ini_file.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vcx {

namespace {

QString path(const std::string& p) { return QFile::decodeName(QByteArray::fromStdString(p)); }

constexpr const char* kCounterKeys[3] = {"Test Count", "Pass Count", "Fail Count"};
// The line that ends the summary's head.
constexpr char kColumnTitles[] = "Batch Number,Batch Number 2,Firmware Version,Parameters CRC,Time,Result,Note";

constexpr qint64 kHeadBlock = 4096;
constexpr qint64 kCopyBlock = 1 << 20;

// The summary's head: up to the end of the column titles' line (the whole
// file when there is none). It is read block by block up to that line only, so
// a summary of many rows costs what its head does. The file is left positioned
// at the end of the head; false on a read error.
bool readHead(QFile& f, QByteArray* head) {
    constexpr qsizetype titlesLength = sizeof kColumnTitles - 1;
    QByteArray bytes;
    qsizetype titles = -1;
    for (;;) {
        const QByteArray block = f.read(kHeadBlock);
        if (block.isEmpty()) {
            if (f.error() != QFileDevice::NoError) return false;
            break;  // the end of the file
        }
        // The titles may straddle two blocks.
        const qsizetype from = std::max<qsizetype>(0, bytes.size() - titlesLength);
        bytes += block;
        if (titles < 0) titles = bytes.indexOf(kColumnTitles, from);
        if (titles >= 0) {
            if (const qsizetype lineEnd = bytes.indexOf('\n', titles + titlesLength); lineEnd >= 0) {
                if (!f.seek(lineEnd + 1)) return false;
                bytes.truncate(lineEnd + 1);
                break;
            }
        }
    }
    *head = std::move(bytes);
    return true;
}

bool hasCounterKeys(const qvui::IniFile& ini) {
    for (const char* key : kCounterKeys)
        if (!ini.hasKey(QLatin1String(key), QLatin1String(key))) return false;
    return true;
}

}  // namespace

std::string ProcessItemReportPath(const std::string& prefix, int item) {
    const std::string name = ProcessItemReportName(item);
    return name.empty() ? std::string() : prefix + name;
}

std::string SummaryHeaderText(const std::string& date, const std::string& workOrder, const std::string& company) {
    std::string s = "Date,," + date + "\n\n";
    s += "AP,,Quorvane VCXMSet 2.7.3.13\n\n";
    s += "\nWork Order Number," + workOrder + "\nCompany," + company + "\n";
    s += "[Test Count]\nTest Count=0\n\n[Pass Count]\nPass Count=0\n\n[Fail Count]\nFail Count=0\n\n";
    s += kColumnTitles;
    s += "\n";
    return s;
}

uint16_t ProcessRowCheckValue(const SummaryRow& row) {
    char crc[8];
    std::snprintf(crc, sizeof crc, "x%04X", row.parameterCrc);
    const QString text = QString::fromUtf8(row.numbering + row.firmware + crc + row.time + row.result + row.failedItem);
    // The text's UTF-16LE bytes, of which only the first N (N characters) count.
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(text.size()) * 2);
    for (QChar ch : text) {
        bytes.push_back(uint8_t(ch.unicode() & 0xFF));
        bytes.push_back(uint8_t(ch.unicode() >> 8));
    }
    bytes.resize(size_t(text.size()));
    return qvfmt::Checksum16(0xFFFF, bytes);
}

std::string SummaryRowText(const SummaryRow& row) {
    char crc[8], check[8];
    std::snprintf(crc, sizeof crc, "x%04X", row.parameterCrc);
    std::snprintf(check, sizeof check, "x%04X", ProcessRowCheckValue(row));
    return row.numbering + "," + row.firmware + "," + crc + "," + row.time + "," + row.result + "," + row.failedItem +
           "," + check + "\n";
}

SummaryCounters ReadSummaryCounters(const std::string& file) {
    SummaryCounters c;
    QFile f(path(file));
    if (!f.open(QIODevice::ReadOnly)) return c;
    QByteArray head;
    if (!readHead(f, &head)) return c;
    qvui::IniFile ini(head);
    if (!hasCounterKeys(ini)) {
        // A key below the column titles still counts, as a private-profile read finds it.
        const QByteArray rest = f.readAll();
        if (f.error() != QFileDevice::NoError) return c;
        ini = qvui::IniFile(head + rest);
    }
    c.test = uint32_t(ini.intValue(QStringLiteral("Test Count"), QStringLiteral("Test Count"), 0));
    c.pass = uint32_t(ini.intValue(QStringLiteral("Pass Count"), QStringLiteral("Pass Count"), 0));
    c.fail = c.test > c.pass ? c.test - c.pass : 0;
    return c;
}

bool WriteSummaryCounters(const std::string& file, const SummaryCounters& counters) {
    QFile f(path(file));
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray head;
    if (!readHead(f, &head)) return false;
    qvui::IniFile ini(head);
    if (!hasCounterKeys(ini)) {
        // A key that is missing from the head goes where a private-profile
        // write puts it: the whole file is the INI then.
        const QByteArray rest = f.readAll();
        if (f.error() != QFileDevice::NoError) return false;
        head += rest;
        ini = qvui::IniFile(head);
    }
    const uint32_t values[3] = {counters.test, counters.pass, counters.fail};
    for (int i = 0; i < 3; ++i)
        if (!ini.setValue(QLatin1String(kCounterKeys[i]), QLatin1String(kCounterKeys[i]), QString::number(values[i])))
            return false;
    const QByteArray newHead = ini.bytes();
    if (newHead.size() == head.size()) {
        // Only digits changed: the head is overwritten where it stands and the
        // rows are not touched, whatever happens to this write.
        if (!f.seek(0)) return false;
        return f.write(newHead) == newHead.size() && f.flush();
    }
    // A count with one digit more moves the rows (once per power of ten): the
    // file is written anew beside the old one, which it replaces only once
    // complete, so a failed write or a crash leaves the old summary whole.
    const qint64 rowsAt = head.size();
    f.close();
    QFile old(path(file));
    if (!old.open(QIODevice::ReadOnly) || !old.seek(rowsAt)) return false;
    QSaveFile out(path(file));
    if (!out.open(QIODevice::WriteOnly) || out.write(newHead) != newHead.size()) return false;
    while (!old.atEnd()) {
        const QByteArray block = old.read(kCopyBlock);
        if (block.isEmpty() || out.write(block) != block.size()) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}

std::string DetailRunText(const DetailRun& run) {
    std::string s = "\nWork Order Number," + run.workOrder + "\nCompany," + run.company + "\n";
    if (run.batchNumbering) {
        s += "\nBatch Number," + run.batch1 + "\n";
        if (run.secondBatch) s += "Batch Number2," + run.batch2 + "\n";
    } else {
        s += "\nSerial Number," + std::to_string(run.serialNumber) + "\n";
    }
    bool allPassed = true;
    for (int p = 0; p < kProcessListLength && run.list[size_t(p)] != 0; ++p) {
        s += "\n";
        if (const char* name = ProcessItemName(run.list[size_t(p)])) s += name;
        if (allPassed) {
            allPassed = run.passed[size_t(p)];
            s += allPassed ? ",PASS" : ",FAIL";
        }
    }
    s += "\n";
    return s;
}

int FirstFailedItem(const DetailRun& run) {
    for (int p = 0; p < kProcessListLength && run.list[size_t(p)] != 0; ++p)
        if (!run.passed[size_t(p)]) return run.list[size_t(p)];
    return 0;
}

void AppendItemReports(const std::string& detailPath, const std::string& prefix, const DetailRun& run) {
    QFile detail(path(detailPath));
    if (!detail.open(QIODevice::Append)) return;
    for (int p = 0; p < kProcessListLength && run.list[size_t(p)] != 0; ++p) {
        // An item listed again wrote its second report into the same file,
        // which went in whole at the item's first place.
        const auto before = run.list.begin() + p;
        if (std::find(run.list.begin(), before, run.list[size_t(p)]) == before) {
            QFile item(path(ProcessItemReportPath(prefix, run.list[size_t(p)])));
            if (!item.open(QIODevice::ReadOnly)) break;
            detail.write(item.readAll());
            item.close();
            item.remove();
        }
        if (!run.passed[size_t(p)]) break;
    }
}

void RemoveItemReports(const std::string& prefix) {
    for (int item = 1; item <= kProcessItemCount; ++item) QFile::remove(path(ProcessItemReportPath(prefix, item)));
}

BannerPlace PlaceBanner(const WindowRect& page, const WindowRect& main) {
    const int mainWidth = main.right - main.left;
    const int d = (mainWidth - (page.right - page.left)) / 2;
    return {main.left - d, main.top - d, mainWidth + 2 * d, page.top - main.top};
}

}  // namespace vcx
