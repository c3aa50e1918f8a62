// The Process Config page: the item list in clicking order, the checks of a
// save in their order, the results of a load, and its engineer controls.
#include "line/proc_cfg_dlg.h"

#include "line/gs_set_dlg.h"

#include "core/controller_api.h"
#include "core/process_items.h"
#include "core/program_hooks.h"
#include "core/program_state.h"
#include "core/strings.h"
#include "params/firmware_file.h"
#include "text/ini_file.h"
#include "ui/control_ids.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/string_table.h"
#include "ui/window_message.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Page = vcx::CQVPrcoCfgDlg;

// Fixture that builds the page over a temporary configuration folder, answers each message box it
// is shown with Ok while recording its text and caption, and puts the program state back
// afterwards.
class ProcConfig : public ::testing::Test {
protected:
    void SetUp() override {
        vcx::addProgramStrings();
        ASSERT_TRUE(dir_.isValid());
        // The whole program state is copied before the tool path is pointed at the temporary
        // folder, so TearDown restores every field a test changes, engineer mode included.
        saved_ = vcx::programState();
        vcx::programState().toolPaths[vcx::kProcCfgFolder] = dir_.path();
        // The report folder root is global as well; TearDown clears it rather than restoring an
        // earlier value.
        vcx::ProcessReportFolderRoot() = dir_.path();
        // Recording each box as text plus caption lets a test compare the exact messages of a save
        // or load in the order they appeared.
        boxes_ = std::make_unique<qvui::MessageBoxResponder>([this](const qvui::MessageBoxRequest& r) {
            shown_.push_back({r.text, r.caption});
            return qvui::MessageAnswer::Ok;
        });
        // The page is shown at once, so the visibility checks of the engineer-mode test see real
        // widget state.
        page_ = std::make_unique<Page>(c_, fw_, nullptr);
        page_->show();
    }
    void TearDown() override {
        page_.reset();
        vcx::programState() = saved_;
        vcx::ProcessReportFolderRoot().clear();
    }
    // Clicking through the widget runs the page's own handler as a user's click would, toggling
    // check boxes and choosing radio buttons.
    void click(int id) { qvui::findControl<QAbstractButton>(page_.get(), id)->click(); }
    // Reads the first column of the item table, one name per row from the top, for comparison with
    // the expected item order.
    std::vector<QString> rows() const {
        auto* t = qvui::findControl<QTableWidget>(page_.get(), Page::kIdList);
        std::vector<QString> out;
        for (int r = 0; r < t->rowCount(); ++r) out.push_back(t->item(r, 0)->text());
        return out;
    }
    // In these tests action 1 saves the configuration through a file chooser and action 0 loads
    // one.
    void toolbar(int action) { qvui::sendMessage(page_.get(), qvui::WM_TOOLBAR_ACTION, 0, action); }
    void loadPackage() {
        fw_.szFirmwarePath = dir_.filePath("pkg.pfp");
        // Fills the firmware record's path, version text and parameter CRC directly and asks the
        // page to show them, without any file being read; a save then names the package by its
        // file name alone, pkg.pfp.
        fw_.LoadedFirmware[0].versionText = "2105A.2.05";
        fw_.PfpPara.crc = 0xBEEF;
        page_->ShowConfigPackageInfo();
    }

    // Defaulted equality lets whole sequences of recorded boxes be compared in one expectation.
    struct Box {
        QString text, caption;
        bool operator==(const Box&) const = default;
    };
    QTemporaryDir dir_;
    vcx::Controller c_;
    vcx::LoadedFirmware fw_;
    vcx::ProgramState saved_;
    std::unique_ptr<qvui::MessageBoxResponder> boxes_;
    std::vector<Box> shown_;
    std::unique_ptr<Page> page_;
};

TEST_F(ProcConfig, TheListKeepsTheClickingOrderAndClosesGaps) {
    struct Case {
        std::vector<int> clicks;  // item numbers
        std::array<uint8_t, 10> list;
    };
    // Each case lists item numbers clicked in order and the ten-entry list the page must hold: a
    // second click on an item removes it and the later items move up, so clicks 1,2,3,2 leave
    // {1,3}; unused entries stay zero.
    const Case cases[] = {
        {{3, 1, 6}, {3, 1, 6}},
        {{1, 2, 3, 2}, {1, 3}},
        {{1, 2, 3, 1}, {2, 3}},
        {{4, 4}, {}},
        {{7, 6, 5, 4, 3, 2, 1, 7}, {6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        // A fresh page per case, so each starts from an empty list.
        page_ = std::make_unique<Page>(c_, fw_, nullptr);
        page_->initDialog();
        // Item n's box has id kIdFirstItem + n - 1, numbering the boxes from one as the list does.
        for (int item : c.clicks) click(Page::kIdFirstItem + item - 1);
        EXPECT_EQ(page_->record().processList, c.list);
        std::vector<QString> names;
        // Zero entries get no table row; the rows follow the list's order, not the boxes' order.
        for (uint8_t item : c.list)
            if (item) names.push_back(QLatin1String(vcx::ProcessItemName(item)));
        EXPECT_EQ(rows(), names);
    }
}

TEST_F(ProcConfig, SaveChecksInOrderAndTakesTheFlagsFromTheControls) {
    const QString caption = "Save Configure Failed";
    // With nothing ticked the save stops at its first check and puts the focus on the first item
    // box.
    toolbar(1);
    EXPECT_EQ(shown_, (std::vector<Box>{{"Please select Process List Item.", caption}}));
    EXPECT_EQ(page_->focusWidget(), qvui::findControl(page_.get(), Page::kIdFirstItem));

    // Ticks item 2, the one item of the list saved below; the next save then fails on the missing
    // package before the work order is looked at.
    click(Page::kIdFirstItem + 1);
    // No package: asked for before the work order is looked at.
    toolbar(1);
    EXPECT_EQ(shown_.back(), (Box{"Please select PFP file.", caption}));
    loadPackage();
    // The CRC 0xBEEF is shown as "xBEEF", an x followed by the hexadecimal digits.
    EXPECT_EQ(vcx::GetDlgItemText(page_.get(), Page::kIdParaCrc), "xBEEF");

    auto* workOrder = qvui::findControl<QLineEdit>(page_.get(), Page::kIdWorkOrder);
    auto* company = qvui::findControl<QLineEdit>(page_.get(), Page::kIdCompany);
    struct Step {
        QString workOrder, company, message;
        int focus;
    };
    // Each step is one refused save: an empty work order is caught before the company, and a work
    // order with a path part or a company with a backslash gets the same message as an empty one,
    // with the focus on that field.
    const Step steps[] = {
        {"", "", "Please input work order number.", Page::kIdWorkOrder},
        {"WO7", "", "Please input company.", Page::kIdCompany},
        {"../WO7", "ACME", "Please input work order number.", Page::kIdWorkOrder},
        {"WO7", "A\\B", "Please input company.", Page::kIdCompany},
    };
    for (const Step& s : steps) {
        workOrder->setText(s.workOrder);
        company->setText(s.company);
        toolbar(1);
        EXPECT_EQ(shown_.back(), (Box{s.message, caption}));
        EXPECT_EQ(page_->focusWidget(), qvui::findControl(page_.get(), s.focus)) << s.message.toStdString();
    }
    // Every save below must add no box, so this count marks the end of the refusals.
    const size_t refusals = shown_.size();

    // Batch numbers with a second one, then back to serial numbers: the second
    // batch box keeps its tick but no longer counts.
    workOrder->setText("WO7");
    company->setText("ACME");
    click(Page::kIdBatch);
    click(Page::kIdBatch2);
    // Choosing serial numbers disables the second batch box but keeps its tick; the saved flag
    // then leaves it out.
    click(Page::kIdSerial);
    EXPECT_FALSE(qvui::findControl(page_.get(), Page::kIdBatch2)->isEnabled());
    EXPECT_TRUE(qvui::findControl<QCheckBox>(page_.get(), Page::kIdBatch2)->isChecked());
    click(Page::kIdLowerAccuracy);
    const QString saved = dir_.filePath("line.ini");
    // The chooser hands back this path, so the save writes here without a user.
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest&) { return saved; });
    toolbar(1);
    EXPECT_EQ(shown_.size(), refusals);
    const QString section = QLatin1String(vcx::kProcessSection);
    // Serial numbers with lower accuracy save as flag 4; batch, second batch and lower accuracy
    // save as 7, as checked below.
    EXPECT_EQ(qvui::IniFile::readString(saved, section, "Process List Flag"), "4");
    // The list {2} saves as the single digit "2"; the report folder saved is the root set in
    // SetUp.
    EXPECT_EQ(qvui::IniFile::readString(saved, section, "Process List"), "2");
    EXPECT_EQ(qvui::IniFile::readString(saved, section, "PFP file name"), "pkg.pfp");
    EXPECT_EQ(qvui::IniFile::readString(saved, section, "Report folder path"), dir_.path());

    // Batch enables the second batch box again, and its kept tick counts once more.
    click(Page::kIdBatch);
    toolbar(1);
    EXPECT_EQ(qvui::IniFile::readString(saved, section, "Process List Flag"), "7");
}

// In Chinese the check boxes and the list show the same translated names, and
// an item is found in the list by its number: a loaded list's item is removed
// by its box, never added twice, and the list saves as it shows.
TEST_F(ProcConfig, ChineseTextsToggleAndSaveByTheItemsNumber) {
    // Puts the string table's language back when the test ends, even after a failed assertion
    // returns early.
    struct LanguageBack {
        qvui::Language saved = qvui::StringTable::instance().language();
        ~LanguageBack() { qvui::StringTable::instance().setLanguage(saved); }
    } back;
    // The language is set before the page is made, so the boxes take their translated texts at
    // construction.
    qvui::StringTable::instance().setLanguage(qvui::Language::SimplifiedChinese);
    page_ = std::make_unique<Page>(c_, fw_, nullptr);
    auto boxText = [&](int item) {
        return qvui::findControl<QCheckBox>(page_.get(), Page::kIdFirstItem + item - 1)->text();
    };
    EXPECT_EQ(boxText(1), qvui::loadString(1453));
    EXPECT_NE(boxText(1), QLatin1String(vcx::ProcessItemName(1)));

    QFile ini(dir_.filePath("line.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The list is stored as digits with the first item last: "41" loads as item 1 then item 4, and
    // {1,4,2} saves as "241".
    ini.write("[Process List Config]\nWork Order Number=WO7\nCompany=ACME\nPFP file name=pkg.pfp\nProcess List=41\n");
    ini.close();
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest&) { return ini.fileName(); });
    toolbar(0);
    ASSERT_EQ(page_->record().processList, (std::array<uint8_t, 10>{1, 4}));
    EXPECT_EQ(rows(), (std::vector<QString>{boxText(1), boxText(4)}));
    // Unticking item 4 removes it by its number although the rows hold translated names; ticking
    // it again appends it after item 1, and item 2 follows.
    click(Page::kIdFirstItem + 3);
    EXPECT_EQ(page_->record().processList, (std::array<uint8_t, 10>{1}));
    EXPECT_EQ(rows(), (std::vector<QString>{boxText(1)}));
    click(Page::kIdFirstItem + 3);
    click(Page::kIdFirstItem + 1);
    EXPECT_EQ(page_->record().processList, (std::array<uint8_t, 10>{1, 4, 2}));
    EXPECT_EQ(rows(), (std::vector<QString>{boxText(1), boxText(4), boxText(2)}));
    loadPackage();
    toolbar(1);
    // A list, a package and the loaded work order and company are all a save needs, so no box
    // appears.
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(qvui::IniFile::readString(ini.fileName(), QLatin1String(vcx::kProcessSection), "Process List"), "241");
}

// A file that cannot be written is said, and the page keeps the configuration
// it had; a cancelled choice says nothing.
TEST_F(ProcConfig, ASaveThatCannotBeWrittenSaysSo) {
    click(Page::kIdFirstItem);
    loadPackage();
    qvui::findControl<QLineEdit>(page_.get(), Page::kIdWorkOrder)->setText("WO7");
    qvui::findControl<QLineEdit>(page_.get(), Page::kIdCompany)->setText("ACME");
    // A plain file stands where the chosen path needs a folder, so writing the configuration
    // inside it fails.
    QFile notAFolder(dir_.filePath("file"));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    QString chosen = dir_.filePath("file/line.ini");  // inside a file: never written
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest&) { return chosen; });
    toolbar(1);
    // The failed write gives a single box, and the page's record keeps its earlier empty work
    // order rather than the one typed.
    EXPECT_EQ(shown_, (std::vector<Box>{{"Save Configure Failed.", "Save Configure Failed"}}));
    EXPECT_EQ(page_->record().workOrderNumber, "");
    // An empty choice is a cancelled dialog: no box, nothing saved.
    chosen.clear();
    toolbar(1);
    EXPECT_EQ(shown_.size(), 1u);
    chosen = dir_.filePath("line.ini");
    toolbar(1);
    EXPECT_EQ(shown_.size(), 1u);
    // Only a save that was written takes the typed work order into the record.
    EXPECT_EQ(page_->record().workOrderNumber, "WO7");
}

TEST_F(ProcConfig, LoadResultsAndWhatALoadLeavesAlone) {
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    // A full configuration: list "73" means items 3 then 7, flag 7 ticks batch, second batch and
    // lower accuracy, and the package need not exist while no controller is open.
    const QByteArray good = "[Process List Config]\nWork Order Number=WO7\nCompany=ACME\nPFP file name=none.pfp\n"
                            "Report folder path=" + dir_.path().toUtf8() + "\nProcess List=73\nProcess List Flag=7\n";
    const QString valid = write("good.ini", good);
    // A list of "0" holds no item, which makes the file not valid.
    const QString invalid = write("bad.ini", "[Process List Config]\nProcess List=0\n");
    QString chosen;
    qvui::FileChooserResponder chooser([&](const qvui::FileChooserRequest&) { return chosen; });

    click(Page::kIdFirstItem);  // a box ticked before the load stays ticked
    chosen = valid;
    toolbar(0);
    EXPECT_TRUE(shown_.empty());
    // The load sets the list and the table but not the item boxes: item 1's box stays ticked and
    // item 3's stays clear.
    EXPECT_EQ(rows(), (std::vector<QString>{"Build System Reference", "Diagnostic Test"}));
    EXPECT_TRUE(qvui::findControl<QCheckBox>(page_.get(), Page::kIdFirstItem)->isChecked());
    EXPECT_FALSE(qvui::findControl<QCheckBox>(page_.get(), Page::kIdFirstItem + 2)->isChecked());
    EXPECT_TRUE(qvui::findControl<QRadioButton>(page_.get(), Page::kIdBatch)->isChecked());
    EXPECT_TRUE(qvui::findControl<QCheckBox>(page_.get(), Page::kIdBatch2)->isChecked());
    EXPECT_TRUE(qvui::findControl<QCheckBox>(page_.get(), Page::kIdLowerAccuracy)->isChecked());
    EXPECT_EQ(vcx::GetDlgItemText(page_.get(), Page::kIdWorkOrder), "WO7");

    // A file that is not valid shows its box and clears the page: no rows and an empty work order.
    chosen = invalid;
    toolbar(0);
    EXPECT_EQ(shown_.back(), (Box{"Configure file not valid.", "Load Configure Failed"}));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(vcx::GetDlgItemText(page_.get(), Page::kIdWorkOrder), "");

    // With a controller open the package must be found.
    c_.dev.device = reinterpret_cast<HANDLE>(intptr_t(0x42));
    // With a device handle set the load looks for the package, which is missing; the handle is put
    // back right after the load.
    chosen = valid;
    toolbar(0);
    c_.dev.device = INVALID_HANDLE_VALUE;
    EXPECT_EQ(shown_.back(), (Box{"PFP file path in Configure file not found.", "Load Configure Failed"}));

    const size_t before = shown_.size();
    chosen.clear();  // cancelled
    toolbar(0);
    EXPECT_EQ(shown_.size(), before);
}

TEST_F(ProcConfig, DiagnosticItemAndGoldenSampleOnlyInEngineerMode) {
    // Engineer mode goes off, on and off again so both directions of the hook are seen; item 7's
    // box and the golden sample button follow it.
    for (bool engineer : {false, true, false}) {
        vcx::programState().engineerMode = engineer;
        vcx::programHooks().engineerModeChanged();
        EXPECT_EQ(qvui::findControl(page_.get(), Page::kIdFirstItem + 6)->isVisible(), engineer);
        EXPECT_EQ(qvui::findControl(page_.get(), Page::kIdGoldenSample)->isVisible(), engineer);
    }
    vcx::programState().engineerMode = true;
    vcx::programHooks().engineerModeChanged();
    page_->UpdateDlgItem();
    // The golden sample button shows its view; ClearDlgItem then disables the button and hides
    // that view.
    click(Page::kIdGoldenSample);
    QWidget* golden = page_->goldenSampleView();
    EXPECT_TRUE(golden->isVisible());
    page_->ClearDlgItem();
    EXPECT_FALSE(qvui::findControl(page_.get(), Page::kIdGoldenSample)->isEnabled());
    EXPECT_FALSE(golden->isVisible());
}

}  // namespace
