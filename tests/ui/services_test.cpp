/*
 * Tests for the UI services: message boxes, modal dialogs, popup menus, file and folder choosers,
 * and the string table. Each test installs a scoped responder whose lambda answers in place of a
 * user, then checks both what request reached it and what the service returned. While an inner
 * responder lives it takes every request, and when it goes out of scope the outer one answers
 * again. Without any responder on the headless platform, each service is expected to return at
 * once with its cancel or escape result. NameDialog and TestMenu record what happened to them, so
 * the tests can check both results and side effects.
 */
#include "ui/control_ids.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/modal_dialog.h"
#include "ui/popup_menu.h"
#include "ui/string_table.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace qvui;

namespace {

// The outer responder answers Yes to everything and records each request, so the test can check
// that text, caption, icon and buttons arrive unchanged.
TEST(MessageBoxService, ResponderAnswersAndNests) {
    std::vector<MessageBoxRequest> seen;
    MessageBoxResponder outer([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return MessageAnswer::Yes;
    });
    EXPECT_EQ(showMessageBox(nullptr, "Overwrite?", "Save", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::Yes);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Overwrite?");
    EXPECT_EQ(seen[0].caption, "Save");
    EXPECT_EQ(seen[0].icon, MessageIcon::Question);
    EXPECT_EQ(seen[0].buttons, MessageButtons::YesNo);

    // "Yes" is not on an OK/Cancel box: the box closes with its escape answer.
    EXPECT_EQ(showMessageBox(nullptr, "t", "c", MessageIcon::Warning, MessageButtons::OkCancel), MessageAnswer::Cancel);
    {
        // While this inner responder lives the outer lambda is not called, so this box adds
        // nothing to seen.
        MessageBoxResponder inner([](const MessageBoxRequest&) { return MessageAnswer::Retry; });
        EXPECT_EQ(showMessageBox(nullptr, "t", "c", MessageIcon::Error, MessageButtons::RetryCancel), MessageAnswer::Retry);
    }
    EXPECT_EQ(showMessageBox(nullptr, "t", "c", MessageIcon::None, MessageButtons::YesNoCancel), MessageAnswer::Yes);
    // Three requests reached the outer responder: the two before the inner scope and the one after
    // it; the inner scope's box is not counted.
    EXPECT_EQ(seen.size(), 3u);
}

// Each button set has one escape answer: Cancel where the box has it, No for YesNo, and Ok for a
// lone Ok. The second check confirms that this answer is one the box offers.
TEST(MessageBoxService, UnansweredBoxOnTheHeadlessPlatformDoesNotBlock) {
    struct Case {
        MessageButtons buttons;
        MessageAnswer escape;
    } cases[] = {{MessageButtons::Ok, MessageAnswer::Ok},
                 {MessageButtons::OkCancel, MessageAnswer::Cancel},
                 {MessageButtons::YesNo, MessageAnswer::No},
                 {MessageButtons::YesNoCancel, MessageAnswer::Cancel},
                 {MessageButtons::RetryCancel, MessageAnswer::Cancel}};
    for (const Case& c : cases) {
        EXPECT_EQ(showMessageBox(nullptr, "Application cannot start.", "c", MessageIcon::Error, c.buttons), c.escape);
        EXPECT_TRUE(offersAnswer(c.buttons, c.escape));
    }
}

// A named default reaches the responder only when the box offers it; Retry on a YesNo box arrives
// as nullopt.
TEST(MessageBoxService, DefaultAnswerReachesTheResponderAndTheHeadlessFallback) {
    std::optional<MessageAnswer> seen;
    {
        MessageBoxResponder r([&](const MessageBoxRequest& q) {
            seen = q.defaultAnswer;
            return MessageAnswer::Yes;
        });
        showMessageBox(nullptr, "Overwrite?", "Save", MessageIcon::Question, MessageButtons::YesNo, MessageAnswer::No);
        EXPECT_EQ(seen, MessageAnswer::No);
        showMessageBox(nullptr, "Overwrite?", "Save", MessageIcon::Question, MessageButtons::YesNo);
        EXPECT_EQ(seen, std::nullopt); // none named
        showMessageBox(nullptr, "Overwrite?", "Save", MessageIcon::Question, MessageButtons::YesNo,
                       MessageAnswer::Retry);
        EXPECT_EQ(seen, std::nullopt); // not on the box: none taken
    }
    // Headless without a responder: the named default, else the escape answer.
    struct Case {
        MessageButtons buttons;
        std::optional<MessageAnswer> named;
        MessageAnswer expected;
    } cases[] = {
        {MessageButtons::YesNo, MessageAnswer::Yes, MessageAnswer::Yes},
        {MessageButtons::YesNo, std::nullopt, MessageAnswer::No},
        {MessageButtons::OkCancel, MessageAnswer::Ok, MessageAnswer::Ok},
        {MessageButtons::YesNoCancel, MessageAnswer::No, MessageAnswer::No},
        {MessageButtons::RetryCancel, MessageAnswer::Retry, MessageAnswer::Retry},
        {MessageButtons::RetryCancel, MessageAnswer::Yes, MessageAnswer::Cancel}, // not on the box
    };
    for (const Case& c : cases)
        EXPECT_EQ(showMessageBox(nullptr, "t", "c", MessageIcon::Warning, c.buttons, c.named), c.expected)
            << int(c.buttons);

    // firstAnswer is the leftmost answer of each set, for example Ok for OkCancel and Retry for
    // RetryCancel, which is not always the escape answer.
    const std::pair<MessageButtons, MessageAnswer> first[] = {
        {MessageButtons::Ok, MessageAnswer::Ok},          {MessageButtons::OkCancel, MessageAnswer::Ok},
        {MessageButtons::YesNo, MessageAnswer::Yes},      {MessageButtons::YesNoCancel, MessageAnswer::Yes},
        {MessageButtons::RetryCancel, MessageAnswer::Retry}};
    for (const auto& [buttons, answer] : first) EXPECT_EQ(firstAnswer(buttons), answer) << int(buttons);
}

// A dialog with a name field: filled when shown, taken on OK only when not
// empty (an empty name keeps the dialog open), and a button that opens a
// nested dialog.
class NameDialog : public QDialog {
public:
    // Control ids 1001 and 1002 are what the tests pass to findControl, so the responder can reach
    // the field and the button without holding pointers to them.
    explicit NameDialog(const QString& title) {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        qvui::setControlId(edit, 1001);
        layout->addWidget(edit);
        nested = new QPushButton("More", this);
        qvui::setControlId(nested, 1002);
        layout->addWidget(nested);
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // The nested dialog runs through execDialog like any other, so it also reaches the current
        // responder. Its result and taken name are copied out before it is destroyed at the end of
        // the lambda.
        connect(nested, &QPushButton::clicked, this, [this] {
            NameDialog more(QStringLiteral("More"));
            nestedResult = execDialog(more);
            nestedName = more.taken;
        });
    }
    // Returning without calling QDialog::accept on an empty field keeps the dialog open. The test
    // case that clears the field expects Rejected, with nothing taken.
    void accept() override {
        if (edit->text().isEmpty()) return;
        taken = edit->text();
        QDialog::accept();
    }

    QLineEdit* edit;
    QPushButton* nested;
    QDialogButtonBox* buttons;
    QString taken;
    // Counts showEvent calls. Tests expect 1 when a responder answered and 0 when headless
    // execDialog rejected without showing the dialog.
    int shown = 0;
    int nestedResult = -1;
    QString nestedName;

protected:
    // The field is filled here, so a responder that reads it sees "default": proof that the dialog
    // was shown before it was handed over.
    void showEvent(QShowEvent* e) override {
        ++shown;
        edit->setText(QStringLiteral("default"));
        QDialog::showEvent(e);
    }
};

// Each case lets the responder act on the live dialog and then return a choice. The dialog's own
// accept or reject logic decides the final code, which execDialog returns and result() repeats.
// The dialog must be hidden afterwards.
TEST(ModalDialogService, ResponderSetsControlsAndTheDialogsOwnAcceptRuns) {
    struct Case {
        const char* name;
        std::function<DialogChoice(QDialog&)> respond;
        int result;
        QString taken;
    } cases[] = {
        {"accept with a typed name",
         [](QDialog& d) {
             EXPECT_EQ(findControl<QLineEdit>(&d, 1001)->text(), "default"); // shown before the responder
             findControl<QLineEdit>(&d, 1001)->setText("QV6020");
             return DialogChoice::Accept;
         },
         QDialog::Accepted, "QV6020"},
        {"accept as shown", [](QDialog&) { return DialogChoice::Accept; }, QDialog::Accepted, "default"},
        {"reject", [](QDialog&) { return DialogChoice::Reject; }, QDialog::Rejected, ""},
        {"accept refused by the dialog",
         [](QDialog& d) {
             findControl<QLineEdit>(&d, 1001)->clear();
             return DialogChoice::Accept;
         },
         QDialog::Rejected, ""},
        {"own cancel click wins over the choice",
         [](QDialog& d) {
             // The Cancel click rejects the dialog before the responder returns, so the Accept it
             // then returns does not reopen or change the result.
             static_cast<NameDialog&>(d).buttons->button(QDialogButtonBox::Cancel)->click();
             return DialogChoice::Accept;
         },
         QDialog::Rejected, ""},
        {"closed with its own code",
         [](QDialog& d) {
             // A code set with done is passed through as is, rather than being replaced by
             // Accepted or Rejected.
             d.done(7);
             return DialogChoice::Reject;
         },
         7, ""},
    };
    // A fresh responder and dialog for each case, so shown, taken and the result start clean.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogResponder responder(c.respond);
        NameDialog dialog("Name");
        EXPECT_EQ(execDialog(dialog), c.result);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(dialog.taken, c.taken);
        EXPECT_EQ(dialog.shown, 1);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// Both windows are shown so that the owner has a real top-level window. The responder only records
// each dialog's modality as it sees it and rejects.
TEST(ModalDialogService, ADialogWithAnOwnerBlocksOnlyItsOwnersWindow) {
    // Another top-level window (the drawing window) keeps its input while a
    // page's dialog runs; a dialog that chose its modality keeps it.
    QWidget owner;
    QWidget beside;
    owner.show();
    beside.show();
    std::vector<Qt::WindowModality> seen;
    DialogResponder responder([&](QDialog& d) {
        seen.push_back(d.windowModality());
        return DialogChoice::Reject;
    });
    QDialog owned(&owner);
    execDialog(owned);
    QDialog chosen(&owner);
    chosen.setWindowModality(Qt::ApplicationModal);
    execDialog(chosen);
    // A parented dialog left at its default modality is seen as WindowModal, while one set to
    // ApplicationModal keeps that setting.
    EXPECT_EQ(seen, (std::vector<Qt::WindowModality>{Qt::WindowModal, Qt::ApplicationModal}));
}

// The responder clicks "More" inside "Outer", which runs the nested dialog through the same
// responder while the outer one is still open. The inner dialog gets "inner" typed and is
// accepted.
TEST(ModalDialogService, NestedDialogsReachTheResponderAndHeadlessOnesAreRejected) {
    std::vector<QString> seen;
    {
        DialogResponder responder([&](QDialog& d) {
            seen.push_back(d.windowTitle());
            if (d.windowTitle() == "Outer") findControl<QPushButton>(&d, 1002)->click(); // opens "More" inside
            else findControl<QLineEdit>(&d, 1001)->setText("inner");
            return DialogChoice::Accept;
        });
        NameDialog outer("Outer");
        EXPECT_EQ(execDialog(outer), QDialog::Accepted);
        EXPECT_EQ(outer.nestedResult, QDialog::Accepted);
        EXPECT_EQ(outer.nestedName, "inner");
        {
            // Its request does not reach the outer lambda, so "Other" is missing from seen.
            DialogResponder inner([](QDialog&) { return DialogChoice::Reject; });
            NameDialog other("Other");
            EXPECT_EQ(execDialog(other), QDialog::Rejected);
        }
        NameDialog again("Again");
        EXPECT_EQ(execDialog(again), QDialog::Accepted); // the outer responder is back
    }
    EXPECT_EQ(seen, (std::vector<QString>{"Outer", "More", "Again"}));

    // No responder on the headless platform: rejected at once, never shown, nothing taken.
    NameDialog alone("Alone");
    // Presetting Accepted shows that the headless path sets the result to Rejected rather than
    // leaving an old one.
    alone.setResult(QDialog::Accepted);
    EXPECT_EQ(execDialog(alone), QDialog::Rejected);
    EXPECT_EQ(alone.result(), QDialog::Rejected);
    EXPECT_EQ(alone.shown, 0);
    EXPECT_TRUE(alone.taken.isEmpty());
}

// A menu as the design builds them: numbered entries, a checkable one, a
// disabled one, a separator and a submenu.
struct TestMenu {
    QMenu menu;
    QMenu* sub = nullptr;
    std::vector<std::string> log; // signals in the order they came
    int liveState = 0;

    // Ids 200 to 202 are top-level entries, 210 is the submenu's own entry and 211 sits inside it.
    // The separator gets no id.
    TestMenu() {
        auto add = [this](QMenu* m, const char* text, int id) {
            QAction* a = m->addAction(QString::fromLatin1(text));
            setMenuId(a, id);
            QObject::connect(a, &QAction::triggered, [this, id] { log.push_back("action " + std::to_string(id)); });
            return a;
        };
        add(&menu, "Clear", 200);
        add(&menu, "Pen Up Marks", 201)->setCheckable(true);
        add(&menu, "APP ver", 202)->setEnabled(false);
        menu.addSeparator();
        sub = menu.addMenu("Modes");
        setMenuId(sub->menuAction(), 210);
        add(sub, "Linearity Test", 211);
        // Both menus log triggered with their origin. A pick inside the submenu is expected to log
        // the submenu first, then the top menu, then the action's own signal.
        for (QMenu* m : {&menu, sub})
            QObject::connect(m, &QMenu::triggered, [this, m](QAction* a) {
                log.push_back(std::string(m == sub ? "sub" : "top") + " triggered " + std::to_string(menuId(a)));
            });
        QObject::connect(&menu, &QMenu::aboutToShow, [this] {
            log.push_back("show");
            ++liveState; // what a menu refreshes when it opens
        });
        QObject::connect(&menu, &QMenu::aboutToHide, [this] { log.push_back("hide"); });
    }
};

// Covers lookup by id across submenus, then picks made by the responder. A pick must fire the same
// signals, in the same order, as a user's click.
TEST(PopupMenuService, ResponderPicksByMenuIdAsAClickWould) {
    TestMenu t;
    QAction* pen = findMenuAction(t.menu, 201);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(menuId(pen), 201);
    EXPECT_EQ(findMenuAction(t.menu, 211)->text(), "Linearity Test"); // inside the submenu
    EXPECT_EQ(findMenuAction(t.menu, 999), nullptr);
    // Id 0 is what menuId reports for an entry without one, so looking up 0 finds nothing.
    EXPECT_EQ(findMenuAction(t.menu, 0), nullptr);
    // Index 3 is the separator: Clear, Pen Up Marks and APP ver come first.
    EXPECT_EQ(menuId(t.menu.actions().at(3)), 0); // the separator has no id

    int pick = 201;
    std::vector<QPoint> at;
    PopupMenuResponder responder([&](const PopupMenuRequest& r) {
        EXPECT_EQ(r.menu, &t.menu);
        EXPECT_EQ(t.log.back(), "show"); // opened before the responder looks
        at.push_back(r.position);
        return pick;
    });
    EXPECT_EQ(popupMenu(t.menu, QPoint(40, 50)), pen);
    EXPECT_TRUE(pen->isChecked());
    // The menu opens and closes before the action fires, as it does on a click, and the checkable
    // entry toggles on.
    EXPECT_EQ(t.log, (std::vector<std::string>{"show", "hide", "top triggered 201", "action 201"}));
    EXPECT_EQ(at, (std::vector<QPoint>{QPoint(40, 50)}));

    t.log.clear();
    pick = 211;
    EXPECT_EQ(popupMenu(t.menu, QPoint(1, 2)), findMenuAction(t.menu, 211));
    EXPECT_EQ(t.log, (std::vector<std::string>{"show", "hide", "sub triggered 211", "top triggered 211", "action 211"}));

    // None picked, or an entry no user could click: nothing happens.
    for (int none : {0, 202, 210, 999}) {
        // 0 picks nothing, 202 is disabled, 210 is the submenu's own entry and 999 is unknown. The
        // menu still opens and closes each time.
        t.log.clear();
        pick = none;
        EXPECT_EQ(popupMenu(t.menu, QPoint()), nullptr) << none;
        EXPECT_EQ(t.log, (std::vector<std::string>{"show", "hide"})) << none;
    }
    // A hidden entry cannot be picked either.
    findMenuAction(t.menu, 200)->setVisible(false);
    pick = 200;
    EXPECT_EQ(popupMenu(t.menu, QPoint()), nullptr);
    // With the submenu's entry disabled its contents are out of reach, even though the lookup
    // still finds them.
    findMenuAction(t.menu, 210)->setEnabled(false); // the submenu cannot be opened
    pick = 211;
    EXPECT_EQ(popupMenu(t.menu, QPoint()), nullptr);
    EXPECT_NE(findMenuAction(t.menu, 211), nullptr); // though the lookup still finds its entry
    // Still checked: none of the pops after the first triggered 201.
    EXPECT_TRUE(pen->isChecked());
    // Eight pops in all: two picks, four in the loop, then the hidden entry and the disabled
    // submenu.
    EXPECT_EQ(t.liveState, 8); // once per popup
}

// The picked action deletes its own menu while it fires. popupMenu must then return nullptr
// instead of the destroyed action.
TEST(PopupMenuService, APickThatDeletesItsMenuAndHeadlessMenus) {
    // Heap-allocated because the Exit action's slot deletes it; no other owner frees it.
    auto* menu = new QMenu;
    QAction* close = menu->addAction("Exit");
    setMenuId(close, 203);
    QObject::connect(close, &QAction::triggered, [menu] { delete menu; }); // the window closes with its menu
    {
        PopupMenuResponder responder([](const PopupMenuRequest&) { return 203; });
        EXPECT_EQ(popupMenu(*menu, QPoint()), nullptr); // the entry is gone with the menu
    }

    // No responder on the headless platform: closed, nothing picked or opened.
    TestMenu t;
    // Headless without a responder, the menu is not even opened: no show or hide is logged.
    EXPECT_EQ(popupMenu(t.menu, QPoint(5, 5)), nullptr);
    EXPECT_TRUE(t.log.empty());
}

TEST(FileChooserService, ResponderSeesTheRequestKind) {
    std::vector<FileChooserRequest> seen;
    {
        FileChooserResponder r([&](const FileChooserRequest& q) {
            seen.push_back(q);
            // Folder requests get a fixed path, while file requests echo back their directory,
            // which shows that it arrived intact.
            return q.kind == FileChoice::Folder ? QStringLiteral("/tmp/reports") : q.directory + "/picked.ini";
        });
        EXPECT_EQ(chooseOpenFile(nullptr, "Load", "/data", "INI File (*.ini)"), "/data/picked.ini");
        EXPECT_EQ(chooseSaveFile(nullptr, "Save", "/out", "INI File (*.ini)"), "/out/picked.ini");
        EXPECT_EQ(chooseFolder(nullptr, "Folder", "/tmp"), "/tmp/reports");
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, FileChoice::OpenFile);
    EXPECT_EQ(seen[0].filter, "INI File (*.ini)");
    EXPECT_EQ(seen[1].kind, FileChoice::SaveFile);
    EXPECT_EQ(seen[2].kind, FileChoice::Folder);
    // No responder on the headless platform: cancelled, not blocked.
    EXPECT_TRUE(chooseOpenFile(nullptr, "Load", "/data", "").isEmpty());
}

TEST(FileChooserService, ASavedNameWithoutAnExtensionGetsTheDialogsDefault) {
    const struct {
        const char* chosen;
        const char* suffix;
        const char* saved;
    } cases[] = {
        {"/logs/dump1", "log", "/logs/dump1.log"},
        {"/logs/dump1.txt", "log", "/logs/dump1.txt"},   // an extension of the user's own stays
        {"/logs.d/dump1", "log", "/logs.d/dump1.log"},   // a dot in the folder is no extension
        {"/logs/dump1", "", "/logs/dump1"},              // no default: as chosen
        {"", "log", ""},                                 // cancelled stays cancelled
    };
    for (const auto& k : cases) {
        // Each case gets its own responder, which checks that the suffix arrived in the request
        // and returns the raw choice. The expected result is after the suffix rule is applied.
        FileChooserResponder r([&](const FileChooserRequest& q) {
            EXPECT_EQ(q.defaultSuffix, k.suffix);
            return QString::fromUtf8(k.chosen);
        });
        // The directory passed here is a whole path, the form the header allows for proposing a
        // name.
        EXPECT_EQ(chooseSaveFile(nullptr, "Save", "/logs/x.log", "Log (*.log)", k.suffix), k.saved) << k.chosen;
    }
}

// add returns an empty string on success and an error text otherwise. nullptr and empty Chinese
// texts both fall back to English.
TEST(StringTable, TextsByIdAndLanguage) {
    static const StringEntry entries[] = {
        {990001, u"Refresh", u"\u5237\u65B0"},
        {990002, u"Reset Device", nullptr},
        {990003, u"Menu", u""},
    };
    StringTable& table = StringTable::instance();
    ASSERT_EQ(table.add(entries), "");
    // The table is one shared instance, so the language is restored afterwards to keep other tests
    // unaffected.
    const Language saved = table.language();
    table.setLanguage(Language::SimplifiedChinese);
    EXPECT_EQ(loadString(990001), QString::fromUtf16(u"\u5237\u65B0"));
    EXPECT_EQ(loadString(990002), "Reset Device"); // no Chinese text: English
    EXPECT_EQ(loadString(990003), "Menu");
    table.setLanguage(Language::English);
    EXPECT_EQ(loadString(990001), "Refresh");
    EXPECT_EQ(loadString(990999), "");
    EXPECT_FALSE(table.contains(990999));
    table.setLanguage(saved);

    static const StringEntry again[] = {{990001, u"Other", nullptr}, {990004, u"New", nullptr}};
    // The duplicate id is reported and keeps its first text, while the new id 990004 is still
    // added.
    EXPECT_EQ(table.add(again), "duplicate string ids: 990001");
    EXPECT_EQ(table.text(990001, Language::English), "Refresh"); // the first text stays
    EXPECT_EQ(table.text(990004, Language::English), "New");
}

// Only mainland China, Singapore and the Hans script map to Simplified Chinese. Other Chinese
// locales and non-Chinese ones fall back to English.
TEST(StringTable, LanguageFromLocale) {
    struct Case {
        const char* locale;
        Language expected;
    } cases[] = {{"zh_CN", Language::SimplifiedChinese}, {"zh_SG", Language::SimplifiedChinese},
                 {"zh_Hans_HK", Language::SimplifiedChinese}, {"zh_TW", Language::English},
                 {"zh_HK", Language::English},  {"en_US", Language::English}, {"de_DE", Language::English}};
    for (const Case& c : cases)
        EXPECT_EQ(StringTable::languageFor(QLocale(QString::fromLatin1(c.locale))), c.expected) << c.locale;
}

} // namespace
