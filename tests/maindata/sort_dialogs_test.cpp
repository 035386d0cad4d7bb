// The sorting-rule dialogs driven as a user would: adding a rule from a mail, deleting chosen rules,
// deleting all, and the result dialog.

#include "platform/speech/SpokenText.h"
#include "tests/support/SpeechLog.h"
#include "main/SortRuleDlgs.h"
#include "main/SortRules.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"
#include "tests/engine/StoreFixture.h"
#include "tests/maindata/DialogDriver.h"
#include "tests/maindata/ScriptedUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tv::main;
using tv::cp::sj;

namespace {

// Drives the rule dialogs on a real store and then reads the rules back to see what was kept. A
// dialog blocks inside Run or DoModal, so the user's actions are handed to onNextModal first and
// run once the window is up; a message box opened from that window gets its own answer, set up
// just before the click. Texts pass between the store's code page and Qt's Unicode strings through
// cp, and sj builds the expected ones. The user boxes take the numbers 4 and 5, and the rules
// refer to them by these.
std::string cp(const QString& text) { return tv::cp::fromUtf8(text.toStdString()); }

// Answers the next message box with its first or second button and keeps its text.
void answerMessage(std::string* text, int button, QWidget* after)
{
    // The text is filled in when the box appears, so the string must outlive the modal run. The
    // last argument names a window already open, which is not the one to answer.
    onNextModal(
        [text, button](QWidget* modal) {
            auto* box = dynamic_cast<CMessageDlg*>(modal);
            ASSERT_NE(box, nullptr);
            *text = box->m_text;
            click(box, button);
        },
        after);
}

class SortDialogTest : public StoreTest {
protected:
    void addUserBoxes()
    {
        for (const char* name : {"仕事", "趣味"}) {
            BoxRecord box{};
            std::strcpy(box.Name, sj(name).c_str());
            ASSERT_EQ(db.AddBox(box), 0);
        }
    }
    int addRule(const std::string& text, int boxId)
    {
        std::string stored;
        EXPECT_TRUE(buildSortRuleText(RuleField::From, text, stored));
        SortConditionRecord rec{};
        std::memcpy(rec.Query, stored.data(), stored.size());
        rec.BoxID = boxId;
        EXPECT_EQ(db.AddSortCondition(rec), 0);
        return rec.ConditionID;
    }
    std::vector<std::string> rules()
    {
        SortConditionRecord* rows = nullptr;
        int count = 0;
        EXPECT_EQ(db.ListSortConditions(&rows, count), 0);
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i)
            texts.emplace_back(rows[i].Query);
        // The array is the caller's to release, once its texts have been copied.
        FreeRecordArray(rows);
        return texts;
    }
};

TEST_F(SortDialogTest, AddFromAMailConfirmsAndStoresTheRule)
{
    addUserBoxes();
    std::string shownText, afterSwitch, question;
    CSortCondAddDlg dialog;
    onNextModal([&](QWidget* modal) {
        auto* edit = qobject_cast<QLineEdit*>(tv::ui::GetDescendantWindow(modal, CSortCondAddDlg::IDC_TEXT));
        auto* field = qobject_cast<QComboBox*>(tv::ui::GetDescendantWindow(modal, CSortCondAddDlg::IDC_FIELD));
        auto* box = qobject_cast<QComboBox*>(tv::ui::GetDescendantWindow(modal, CSortCondAddDlg::IDC_BOX));
        ASSERT_TRUE(edit && field && box);
        shownText = cp(edit->text());
        field->setCurrentIndex(1);
        // Setting the index from code does not emit activated, which Qt sends for a user's choice,
        // so the test emits it itself.
        field->activated(1);
        afterSwitch = cp(edit->text());
        edit->clear();
        QTest::keyClicks(edit, "x#y");
        field->setCurrentIndex(0);
        field->activated(0);
        box->setCurrentIndex(1);
        // Must come before the click on OK, which does not return until the question is answered.
        answerMessage(&question, CMessageDlg::kButton1, modal);
        click(modal, tv::ui::IDOK);
    });
    EXPECT_EQ(dialog.Run(dbPath(), dataPath(), "alice@example.jp", sj("会議")), tv::ui::IDOK);
    EXPECT_EQ(shownText, "alice@example.jp");
    EXPECT_EQ(afterSwitch, sj("会議"));
    EXPECT_EQ(question, sj("差出人にx#yが含まれる場合 趣味へ移動します"));
    std::string want;
    ASSERT_TRUE(buildSortRuleText(RuleField::From, "x#y", want));
    EXPECT_EQ(rules(), std::vector<std::string>{want});
}

TEST_F(SortDialogTest, AddWithoutUserBoxesIsRefused)
{
    std::string text;
    // The refusal is the first window to appear, so no window is passed as already open.
    answerMessage(&text, CMessageDlg::kButton1, nullptr);
    CSortCondAddDlg dialog;
    EXPECT_EQ(dialog.Run(dbPath(), dataPath(), "", ""), 1);
    EXPECT_EQ(text, sj("振り分けボックスがありません 振り分けボックスを作成してください"));
}

TEST_F(SortDialogTest, DeleteRemovesOnlyTheChosenRules)
{
    addUserBoxes();
    addRule("keep", 4);
    addRule("drop", 5);
    std::vector<std::string> listed;
    std::string question;
    CSortCondDeleteDlg dialog;
    onNextModal([&](QWidget* modal) {
        auto* list = qobject_cast<QListWidget*>(tv::ui::GetDescendantWindow(modal, CSortCondDeleteDlg::IDC_RULES));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            listed.push_back(cp(list->item(i)->text()));
        // Row 1 is the rule for "drop", so "keep" must be the one left.
        list->setCurrentRow(1);
        answerMessage(&question, CMessageDlg::kButton1, modal);
        click(modal, tv::ui::IDOK);
    });
    EXPECT_EQ(dialog.Run(dbPath(), dataPath()), tv::ui::IDOK);
    EXPECT_EQ(listed, (std::vector<std::string>{sj("差出人にkeepが含まれる場合 仕事へ移動"),
                                                sj("差出人にdropが含まれる場合 趣味へ移動")}));
    EXPECT_EQ(question, sj("削除しますか"));
    ASSERT_EQ(rules().size(), 1u);
    EXPECT_NE(rules()[0].find("keep"), std::string::npos);

    // Nothing chosen: nothing is deleted and the dialog closes.
    CSortCondDeleteDlg again;
    // No answer is set up for a question here, as none may appear with nothing chosen.
    onNextModal([&](QWidget* modal) {
        qobject_cast<QListWidget*>(tv::ui::GetDescendantWindow(modal, CSortCondDeleteDlg::IDC_RULES))->clearSelection();
        click(modal, tv::ui::IDOK);
    });
    EXPECT_EQ(again.Run(dbPath(), dataPath()), tv::ui::IDOK);
    EXPECT_EQ(rules().size(), 1u);
}

TEST_F(SortDialogTest, DeleteAllAsksThenDeletesEveryRule)
{
    addUserBoxes();
    addRule("a", 4);
    addRule("b", 5);
    ScriptedUi ui;
    // Cancel comes first: both rules must stay, and the refusal is announced.
    ui.answers = {tv::ui::IDCANCEL};
    deleteAllSortRules(ui, dbPath(), dataPath());
    EXPECT_EQ(ui.announced, std::vector<std::string>{sj("パス")});
    EXPECT_EQ(rules().size(), 2u);
    // A fresh object, so that shown and announced hold the second run alone.
    ui = ScriptedUi();
    ui.answers = {tv::ui::IDOK};
    deleteAllSortRules(ui, dbPath(), dataPath());
    EXPECT_EQ(ui.shown.at(0).text, sj("全ての振り分け条件を削除しますか"));
    EXPECT_EQ(ui.announced, std::vector<std::string>{sj("削除 実行")});
    EXPECT_TRUE(rules().empty());
}

TEST_F(SortDialogTest, ResultDialogShowsTotalAndReport)
{
    addUserBoxes();
    addRule("alice", 4);
    // This mail does not match the rule, so the run moves one mail of two.
    storeSimple(1, "s", "b");
    CMailData mail;
    mail.From = "alice@example.jp";
    ASSERT_EQ(store(db, mail, 1, 2, 0), 0);
    std::string report;
    ASSERT_EQ(sortExecute(dbPath(), dataPath(), report), 1);
    EXPECT_EQ(report, sj("ボックス 仕事へ 1件振り分けました\r\n"));

    LoadSpeechApi();
    tv::test::SpeechLog::clear();
    CSortResultDlg dialog;
    // The total is passed apart from the report, here 1 + 2 = 3, and is what the title and the
    // speech show.
    dialog.SetReport(report + sj("ボックス 趣味へ 2件振り分けました\r\n"), 3);
    std::string title, text;
    onNextModal([&](QWidget* modal) {
        title = cp(modal->windowTitle());
        text = cp(qobject_cast<QPlainTextEdit*>(tv::ui::GetDescendantWindow(modal, CSortResultDlg::IDC_REPORT))
                      ->toPlainText());
        // Speech may start after the window is up, so events are run for up to 2 s before it is
        // closed.
        EXPECT_TRUE(QTest::qWaitFor([] { return !tv::test::SpeechLog::texts().empty(); }, 2000));
        click(modal, tv::ui::IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), tv::ui::IDOK);
    EXPECT_EQ(title, sj("振り分け実行(3件 振り分けました)"));
    // The text widget returns LF where the report had CR LF.
    EXPECT_EQ(text, sj("ボックス 仕事へ 1件振り分けました\nボックス 趣味へ 2件振り分けました\n"));
    // The phrase separators of the spoken text are pauses, never replacement characters.
    const std::vector<std::string> spoken = tv::test::SpeechLog::texts();
    FreeSpeechApi();
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.front(), "3件振り分けました、詳細は タブキーを押してください、確認");
    // These three bytes are U+FFFD in UTF-8, the mark of a failed conversion.
    for (const std::string& said : spoken)
        EXPECT_EQ(said.find("\xEF\xBF\xBD"), std::string::npos) << said;
    // 0xFE becomes the pause mark and the stray 0x80 is dropped. The literal is split because
    // \xFEb would be read as one escape, b being a hex digit.
    EXPECT_EQ(tv::speech::spokenUtf8("a\xFE"
                                     "b\x80\xFE"),
              "a、b、");
}

} // namespace
