// What the production-line tests share: the files a run writes read back
// whole, a file written for a run, and the parts of a package that an
// engineer takes from the panel's controller (its parameter lists in the
// controller's CRC mode, and an empty virtual-key table).
#pragma once

#include "firmware_writer_support.h"
#include "core/controller_api.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace linetest {

inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// The controller's touch and boot lists as the program reads them, in the
// controller's reading of the CRC (mode 1).
inline fwtest::Para controllerPara(vcx::Controller& c) {
    ParameterList lists{};
    EXPECT_TRUE(c.api.GetAPBTParaList && c.api.GetAPBTParaList(c.dev.device, &lists));
    fwtest::Para para;
    para.flags = 0x02;
    if (lists.touchList) para.touch.assign(lists.touchList, lists.touchList + lists.touchLength);
    if (lists.bootList) para.boot.assign(lists.bootList, lists.bootList + lists.bootLength);
    return para;
}

// A virtual-key table without keys: the empty first entry.
inline fwtest::Vkey emptyKeyTable() {
    fwtest::Vkey keys;
    keys.entries = {fwtest::Bytes(12, 0)};
    keys.crc = fwtest::vkeyCrc(keys.entries);
    return keys;
}

}  // namespace linetest
