// The process-list INI: its values and their limits, the package found by
// identity or by name, and the save with the package copied beside it.
#include "firmware_file_support.h"

#include "line/process_config.h"
#include "ui/file_chooser.h"
#include "text/ini_file.h"

namespace {

using namespace fwfiletest;

// Builds a minimal INI that parses: a work order, a company, the package name, a report folder,
// the given process list and flag 4. The optional text, such as an ODM section, goes after the
// last key, and every line ends in CRLF.
QByteArray Ini(const QString& list, const QString& odm = {}, const QString& name = QStringLiteral("pkg.pfp")) {
    return QStringLiteral("[Process List Config]\r\nWork Order Number=WO-1\r\nCompany=Acme\r\nPFP file name=%1\r\n"
                          "Report folder path=/tmp/r\r\nProcess List=%2\r\nProcess List Flag=4\r\n%3")
        .arg(name, list, odm)
        .toUtf8();
}

// Wraps the text in an IniFile and returns ParseProcessConfig's code. The tables below expect 0
// when the text is accepted and 2 when a value is rejected.
int Parse(const QByteArray& text, vcx::ProcessListConfig* r) { return vcx::ParseProcessConfig(qvui::IniFile(text), r); }

// Accepted lists hold only the digits 1 to 9, and at most ten of them. "1203", "10", "0", "-5", ""
// and an eleven-digit list all give 2.
TEST(ProcessConfig, ProcessListDigits) {
    const struct {
        const char* list;
        int result;
        std::vector<uint8_t> digits;
    } rows[] = {
        {"123", 0, {3, 2, 1}},
        {"5", 0, {5}},
        {"1203", 2, {}},
        {"10", 2, {}},
        {"0", 2, {}},
        {"-5", 2, {}},
        {"", 2, {}},
        {"9876543219", 0, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"19876543219", 2, {}},
        {"4294967297", 0, {7, 9, 2, 7, 6, 9, 4, 9, 2, 4}},  // past 32 bits, read whole
    };
    for (const auto& r : rows) {
        vcx::ProcessListConfig c;
        EXPECT_EQ(Parse(Ini(QLatin1String(r.list)), &c), r.result) << r.list;
        // After a rejected parse the config's contents are not checked.
        if (r.result) continue;
        std::vector<uint8_t> got;
        // Zero entries are skipped, so only the stored digits are compared. They come back lowest
        // first: "123" gives 3, 2, 1.
        for (uint8_t d : c.processList)
            if (d) got.push_back(d);
        EXPECT_EQ(got, r.digits) << r.list;
        // ProcessListValue rebuilds the number from the digits. stoull lets 4294967297 be compared
        // whole, past 32 bits.
        EXPECT_EQ(vcx::ProcessListValue(c), std::stoull(r.list)) << r.list;
        EXPECT_EQ(c.processListFlag, 4);
        EXPECT_EQ(c.workOrderNumber, QStringLiteral("WO-1"));
        EXPECT_EQ(c.reportFolderPath, QStringLiteral("/tmp/r"));
    }
}

// Each code is (subType x 1000 + version) x 10000 + product. For subtype 1, version 5 and product
// 2081 that is 1005 x 10000 + 2081 = 10052081. The product is limited to 65535, the subtype and
// version to 255, and the count to 0 through 64. With a count of 0 the out-of-range product
// 99999999 and subtype 999 are still accepted.
TEST(ProcessConfig, OdmCodesAndTheirLimits) {
    const QString head = QStringLiteral("[ODM List Config]\r\nODM FW Count=%1\r\nODM Product Number=%2\r\nODM SubType=%3\r\n");
    const struct {
        const char* count;
        const char* product;
        const char* subType;
        const char* versions;
        int result;
        std::vector<uint32_t> codes;
    } rows[] = {
        {"2", "2081", "1", "ODM Version 1=5\r\nODM Version 2=6\r\n", 0, {10052081u, 10062081u}},
        {"0", "99999999", "999", "", 0, {}},
        {"1", "65535", "255", "ODM Version 1=255\r\n", 0, {(255u * 1000 + 255) * 10000 + 65535}},
        {"1", "65536", "1", "ODM Version 1=5\r\n", 2, {}},
        {"1", "4294969377", "1", "ODM Version 1=5\r\n", 2, {}},  // 2^32 + 2081 would wrap to 2081
        {"1", "2081", "256", "ODM Version 1=5\r\n", 2, {}},
        {"1", "2081", "-1", "ODM Version 1=5\r\n", 2, {}},
        {"1", "2081", "1", "ODM Version 1=256\r\n", 2, {}},
        {"65", "2081", "1", "", 2, {}},
        {"-1", "2081", "1", "", 2, {}},
        {"64", "2081", "1", "", 0, std::vector<uint32_t>(64, 10002081u)},  // missing versions read as 0
    };
    for (const auto& r : rows) {
        vcx::ProcessListConfig c;
        const QString odm = head.arg(QLatin1String(r.count), QLatin1String(r.product), QLatin1String(r.subType)) +
                            QLatin1String(r.versions);
        // The list "12" is valid, so any failure here comes from the ODM section.
        EXPECT_EQ(Parse(Ini(QStringLiteral("12"), odm), &c), r.result) << r.count << " " << r.product;
        if (r.result == 0) {
            EXPECT_EQ(c.odmCodes, r.codes) << r.count << " " << r.product;
        }
    }
}

// The package name must be a plain file name: a path part, a control character or an empty name
// gives 2. The same config object is reused because only the codes are compared.
TEST(ProcessConfig, RequiredValuesAndPlainPackageNames) {
    vcx::ProcessListConfig c;
    for (const char* name : {"../pkg.pfp", "sub/pkg.pfp", "sub\\pkg.pfp", "a\x01.pfp", ""})
        EXPECT_EQ(Parse(Ini(QStringLiteral("12"), {}, QString::fromLatin1(name)), &c), 2) << name;
    // No Work Order Number.
    EXPECT_EQ(Parse("[Process List Config]\r\nCompany=Acme\r\nPFP file name=p.pfp\r\nProcess List=1\r\n", &c), 2);
    // No Company.
    EXPECT_EQ(Parse("[Process List Config]\r\nWork Order Number=1\r\nPFP file name=p.pfp\r\nProcess List=1\r\n", &c), 2);
    QByteArray bigFlag = Ini(QStringLiteral("12"));
    bigFlag.replace("Process List Flag=4", "Process List Flag=260");
    // A flag of 260 is rejected.
    EXPECT_EQ(Parse(bigFlag, &c), 2);
}

class ProcessConfigFile : public FirmwareFileTest {
protected:
    // Writes the text to process.ini in the test folder and returns its path. The QFile closes
    // when it leaves scope, so the file is complete before the path is used.
    QString ini(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("process.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }
    // A handle value other than INVALID_HANDLE_VALUE makes the controller count as open. The
    // letter, customer code and product number are the identity the loader compares with the
    // images in packages.
    void openController(uint8_t letter, uint16_t customer, uint16_t product) {
        c.dev.device = reinterpret_cast<HANDLE>(intptr_t(1));
        c.records.fwInformation.productLetter = letter;
        c.records.fwInformation.customerCode = customer;
        c.records.fwInformation.productNumber = product;
    }
    // Puts the handle back before the base teardown, so the value 1 set by openController does not
    // outlive the test.
    void TearDown() override {
        c.dev.device = INVALID_HANDLE_VALUE;
        FirmwareFileTest::TearDown();
    }
};

// zz-odm.pfp holds an image with the controller's identity; pkg.pfp is the file the INI names. An
// identity match picks zz-odm.pfp over the named file.
TEST_F(ProcessConfigFile, PackageByIdentityForAnOdmControllerElseByName) {
    Image odm;
    odm.letter = 1;
    odm.customer = 5;
    odm.product = 2081;
    Package byId;
    byId.images = {odm};
    write(QStringLiteral("zz-odm.pfp"), package(byId));
    write(QStringLiteral("pkg.pfp"), package({}));
    const QString odmSection =
        QStringLiteral("[ODM List Config]\r\nODM FW Count=1\r\nODM Product Number=2081\r\nODM SubType=1\r\nODM Version 1=5\r\n");
    QString path = ini(Ini(QStringLiteral("21"), odmSection));

    vcx::ProcessListConfig r;
    // Starting the flag at 0 shows that the load copies the INI's flag 4 into it.
    vcx::g_ProcessListFlag = 0;
    openController(1, 5, 2081);
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, false, &path, &r), 0);
    EXPECT_EQ(fw.szFirmwarePath, dir.filePath(QStringLiteral("zz-odm.pfp")));
    EXPECT_EQ(vcx::g_ProcessListFlag, 4);

    // Customer 6 does not match the image, so the package named in the INI is loaded.
    openController(1, 6, 2081);  // not an ODM firmware: by name
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, false, &path, &r), 0);
    EXPECT_EQ(fw.szFirmwarePath, dir.path() + QStringLiteral("/pkg.pfp"));

    path = ini(Ini(QStringLiteral("21"), odmSection, QStringLiteral("missing.pfp")));
    // A named package that does not exist gives 3.
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, false, &path, &r), 3);

    // Without a controller nothing is loaded.
    c.dev.device = INVALID_HANDLE_VALUE;
    // Clearing fw first means an empty version text shows that this load added nothing.
    vcx::ClearFirmwareFileData(fw, true);
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, false, &path, &r), 0);
    EXPECT_TRUE(fw.LoadedFirmware[0].versionText.isEmpty());

    QString none = dir.filePath(QStringLiteral("none.ini"));
    // An INI file that does not exist gives 2.
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, false, &none, &r), 2);
}

// When asked, the chooser supplies the INI path and must offer the INI filter. The chosen file's
// folder replaces the stored process-config folder. An empty reply, which is a cancel, gives 1.
TEST_F(ProcessConfigFile, AskedFileAndCancel) {
    QString reply = ini(Ini(QStringLiteral("3")));
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest& r) {
        EXPECT_EQ(r.filter, QStringLiteral("INI File (*.ini)"));
        return reply;
    });
    vcx::programState().toolPaths[vcx::kProcCfgFolder] = QStringLiteral("/elsewhere");
    QString path;
    vcx::ProcessListConfig r;
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, true, &path, &r), 0);
    // The chosen path is written back through the pointer.
    EXPECT_EQ(path, reply);
    EXPECT_EQ(vcx::programState().toolPaths[vcx::kProcCfgFolder], dir.path());
    reply.clear();
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, true, &path, &r), 1);
}

// The save writes the INI and copies the loaded package beside it under pfpFileName.
TEST_F(ProcessConfigFile, SaveWritesSixKeysAndCopiesThePackage) {
    ASSERT_TRUE(load(package({})));  // loaded from dir/file.bin
    const QString other = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(other);
    QString reply = other + QStringLiteral("/process.ini");
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest&) { return reply; });
    vcx::ProcessListConfig r;
    r.workOrderNumber = QStringLiteral("WO-9");
    r.company = QStringLiteral("Acme");
    r.pfpFileName = QStringLiteral("file.bin");
    r.reportFolderPath = QStringLiteral("/r");
    // The digits are stored lowest first, so {3, 2, 1} is written as "123".
    r.processList = {3, 2, 1};
    r.processListFlag = 6;
    ASSERT_EQ(vcx::SaveProcessConfigFile(nullptr, fw, r), vcx::kProcessConfigSaved);
    QFile copy(other + QStringLiteral("/file.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const Bytes pkg = package({});
    EXPECT_EQ(copy.readAll(), QByteArray(reinterpret_cast<const char*>(pkg.data()), qsizetype(pkg.size())));
    const QString section = QStringLiteral("Process List Config");
    EXPECT_EQ(qvui::IniFile::readString(reply, section, QStringLiteral("Process List")), QStringLiteral("123"));
    EXPECT_EQ(qvui::IniFile::readString(reply, section, QStringLiteral("Process List Flag")), QStringLiteral("6"));
    EXPECT_EQ(qvui::IniFile::readString(reply, section, QStringLiteral("Work Order Number")), QStringLiteral("WO-9"));
    EXPECT_EQ(qvui::IniFile::readString(reply, section, QStringLiteral("Report folder path")), QStringLiteral("/r"));
    qvui::IniFile written;
    ASSERT_TRUE(written.load(reply));
    // No ODM codes were set, so the saved file has no ODM section.
    EXPECT_FALSE(written.hasSection(QStringLiteral("ODM List Config")));
    vcx::ProcessListConfig back;
    QString again = reply;
    // Loading the saved INI gives back the same process list.
    EXPECT_EQ(vcx::LoadProcessConfigFile(nullptr, c, fw, false, &again, &back), 0);
    EXPECT_EQ(back.processList, r.processList);
    // No message box was shown.
    EXPECT_TRUE(boxes.empty());

    // The same file again: fine. Another file of that name: a message, nothing written.
    ASSERT_EQ(vcx::SaveProcessConfigFile(nullptr, fw, r), vcx::kProcessConfigSaved);
    // The INI is removed so the next save can be shown not to write it.
    QFile::remove(reply);
    copy.close();
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write("another package");
    copy.close();
    // A different file already at the copy's name refuses the save. It shows one message, leaves
    // that file as it was and writes no INI.
    EXPECT_EQ(vcx::SaveProcessConfigFile(nullptr, fw, r), vcx::kProcessConfigRefused);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(reply));
    QFile still(other + QStringLiteral("/file.bin"));
    ASSERT_TRUE(still.open(QIODevice::ReadOnly));
    EXPECT_EQ(still.readAll(), QByteArray("another package"));

    // Nothing loaded (the last load failed): nothing is copied, the INI is written.
    EXPECT_FALSE(load(Bytes(50, 0)));
    QFile::remove(dir.filePath(QStringLiteral("out/file.bin")));
    boxes.clear();
    // With nothing loaded, the INI is still written, no copy is made and no message is shown.
    EXPECT_EQ(vcx::SaveProcessConfigFile(nullptr, fw, r), vcx::kProcessConfigSaved);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/file.bin"))));
    EXPECT_TRUE(QFileInfo::exists(reply));
}

}  // namespace
