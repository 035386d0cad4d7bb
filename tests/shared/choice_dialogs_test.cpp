// The choice dialogs of the product, driven by keys: a move (arrows, Tab, Shift+Tab, Space) only
// moves among the choices and speaks the one it lands on; Enter or a click chooses; Escape cancels.

#include "adlist/AdDialogs.h"
#include "mllist/MlDialogs.h"
#include "mlwrite/MlWriteDialogs.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/Message.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/MessageDlg.h"
#include "tests/platform/UiTest.h"
#include "tests/support/ModalTest.h"
#include "tests/support/SpeechTest.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

using tv::cp::sj;
using tv::test::SpeechLog;

namespace {

// The modifier defaults to none, so a plain key is written with one value and only Shift+Tab needs
// two.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};
const Key kDown{Qt::Key_Down}, kUp{Qt::Key_Up}, kLeft{Qt::Key_Left}, kRight{Qt::Key_Right}, kTab{Qt::Key_Tab},
    kBackTab{Qt::Key_Tab, Qt::ShiftModifier}, kSpace{Qt::Key_Space}, kEnter{Qt::Key_Return}, kEscape{Qt::Key_Escape};

// FinishNoAccount and ReplyToSender open the same dialog classes as Finish and ReplyToAll, with
// other arguments. The numeric value appears in the failure traces, so Finish reads as "dialog 0"
// and Question as "dialog 7".
enum class Dialog { Finish, FinishNoAccount, Send, ReplyToAll, ReplyToSender, AdChoice, MoveBox, Question };

// One row of the key table. keys needs at least one entry: with none, nothing would be typed and
// nothing here would end the dialog.
struct Case {
    Dialog dialog;
    std::vector<Key> keys; // the last one ends the dialog
    // What open() returns for this dialog. The numbering differs between dialogs, so equal numbers
    // in two rows need not mean the same choice.
    int result;
    const char* landed; // the focused choice before the last key, as spoken last
};

// In a list the focus belongs to the list widget, not to the row, so the current row's text is
// taken instead. With no focus, or with the focus on another kind of widget, the result is empty
// and cannot match an expected choice.
QString focusedText()
{
    QWidget* w = QApplication::focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* list = qobject_cast<QListWidget*>(w); list && list->currentItem())
        return list->currentItem()->text();
    return {};
}

// run() registers the key script first and then calls open(), which blocks in the dialog's own
// event loop. The script therefore runs while open() is still waiting, and its captured references
// stay valid.
class ChoiceDialogTest : public tv::test::SpeechTest {
protected:
    // Opens the dialog, types the keys once it is up, and returns its result; landed and spoken
    // receive the focused choice and the last spoken text before the last key.
    int run(const Case& c, QString& landed, std::string& spoken)
    {
        tv::test::onModal<QDialog>([&](QDialog& d) {
            // Both conditions are needed: focusedText() reads the application's focus widget,
            // which is null until a window of the application is active.
            ASSERT_TRUE(tv::test::waitFor([&] { return d.isActiveWindow() && QApplication::focusWidget(); }));
            for (size_t i = 0; i < c.keys.size(); ++i) {
                // The state is read before the last key because that key closes the dialog and
                // takes the focus with it. In a one-key case this is the state the dialog opened
                // with.
                if (i + 1 == c.keys.size()) {
                    landed = focusedText();
                    spoken = SpeechLog::texts().empty() ? std::string() : SpeechLog::texts().back();
                }
                // This is the check that moves only move: if an earlier key ended the dialog, the
                // next one stops here. The index counts from 0, so "after key 1" means that one
                // key was sent and the dialog was gone before the second.
                ASSERT_TRUE(d.isVisible()) << "ended after key " << i;
                tv::test::keyInto(d, c.keys[i].key, c.keys[i].mods);
                // Lets the events queued by the key run, so that focus, speech and a possible
                // close are settled before the next visibility check.
                QCoreApplication::processEvents();
            }
        });
        return open(c.dialog);
    }

    // Blocks until the dialog ends, so whatever is to drive it must be registered beforehand.
    int open(Dialog kind)
    {
        switch (kind) {
        case Dialog::Finish:
        case Dialog::FinishNoAccount:
            // With 0 as the second argument the dialog opens on the discard choice, and the table
            // rows step only between that and cancel.
            return CMlChoiceDlg(CMlChoiceDlg::Kind::Finish, kind == Dialog::Finish ? 1 : 0).DoModal();
        case Dialog::Send:
            return CMlChoiceDlg(CMlChoiceDlg::Kind::Send, 1).DoModal();
        case Dialog::ReplyToAll:
        case Dialog::ReplyToSender: {
            CMlReplyToDlg dialog;
            // The choices are set before DoModal. With 7 the order is reply-to, sender, all,
            // cancel; with 1 a single Down already reaches cancel.
            dialog.SetChoices(kind == Dialog::ReplyToAll ? 7 : 1, "Sato <sato@x.jp>", "list@x.jp");
            return dialog.DoModal();
        }
        case Dialog::AdChoice: {
            CAdChoiceDlg dialog;
            return dialog.Run(sj("アドレス帳"), sj("保存する"), sj("保存しない"), sj("戻る"));
        }
        case Dialog::Question:
            return ShowMessageDlg(sj("保存しますか").c_str(), nullptr, tv::ui::MB_YESNOCANCEL, 0);
        case Dialog::MoveBox: {
            CMlMoveBoxDlg dialog;
            dialog.SetBoxNames({sj("受信"), sj("仕事"), sj("趣味")});
            const int result = dialog.DoModal();
            // A confirmed row is moved up by 10 so that a row index cannot be mistaken for a
            // dialog code: row 2 gives 12, while a cancel returns its code unchanged.
            return result == tv::ui::IDOK ? 10 + dialog.GetSelection() : result;
        }
        }
        // Reached only by a value outside the enum; no row of the table expects -1.
        return -1;
    }
};

} // namespace

TEST_F(ChoiceDialogTest, MovesOnlyMoveAndSpeakEnterChoosesEscapeCancels)
{
    // These are compared whole, so the trailing space of the first label and the spaces inside the
    // others count.
    const char* later = "後で送信しますか ";
    const char* now = "直ちに送信しますか";
    const char* draft = "下書きメールとして 保存しますか";
    const char* discard = "破棄しますか";
    const char* cancel = "キャンセル";
    const char* replyTo = "差出人とは別の返信先 list@x.jpに返信";
    const char* sender = "差出人 Satoに返信";
    const char* all = "差出人と このメールが届いた全員の人に返信";
    // Movement wraps at both ends. In Finish, three Tabs go from "later" over "now" and "draft" to
    // "discard", result 4, while one Up from "later" lands on cancel, result 5. The result is not
    // always the position: in ReplyToAll the first choice answers 2 and the second 1.
    const Case cases[] = {
        // Compose Escape: nothing but Enter and Escape ends it.
        {Dialog::Finish, {kEnter}, 1, later},
        {Dialog::Finish, {kDown, kEscape}, 0, now},
        {Dialog::Finish, {kDown, kEnter}, 2, now},
        {Dialog::Finish, {kRight, kRight, kEnter}, 3, draft},
        {Dialog::Finish, {kTab, kTab, kTab, kEnter}, 4, discard},
        {Dialog::Finish, {kUp, kEnter}, 5, cancel},
        {Dialog::Finish, {kBackTab, kBackTab, kEnter}, 4, discard},
        {Dialog::Finish, {kSpace, kSpace, kLeft, kEscape}, 0, now},
        {Dialog::Finish, {kUp, kDown, kEnter}, 1, later},
        {Dialog::FinishNoAccount, {kEnter}, 4, discard},
        {Dialog::FinishNoAccount, {kUp, kEnter}, 5, cancel},
        {Dialog::FinishNoAccount, {kDown, kDown, kEnter}, 4, discard},
        // Send confirmation.
        {Dialog::Send, {kDown, kEscape}, 0, now},
        {Dialog::Send, {kTab, kEnter}, 2, now},
        {Dialog::Send, {kUp, kEnter}, 4, cancel},
        // Reply-to choice.
        {Dialog::ReplyToAll, {kEnter}, 2, replyTo},
        {Dialog::ReplyToAll, {kTab, kEscape}, 0, sender},
        {Dialog::ReplyToAll, {kSpace, kEscape}, 0, sender},
        {Dialog::ReplyToAll, {kDown, kDown, kEscape}, 0, all},
        {Dialog::ReplyToAll, {kDown, kEnter}, 1, sender},
        {Dialog::ReplyToAll, {kDown, kDown, kEnter}, 3, all},
        {Dialog::ReplyToAll, {kBackTab, kEnter}, 4, cancel},
        {Dialog::ReplyToSender, {kDown, kEnter}, 4, cancel}, // past the disabled "all"
        // The address book's three choices (cancel answers 3).
        {Dialog::AdChoice, {kDown, kEscape}, 3, "保存しない"},
        {Dialog::AdChoice, {kDown, kEnter}, 2, "保存しない"},
        {Dialog::AdChoice, {kUp, kUp, kEnter}, 2, "保存しない"},
        {Dialog::AdChoice, {kTab, kTab, kTab, kEnter}, 1, "保存する"},
        // The move dialog's list (10 + the chosen row).
        {Dialog::MoveBox, {kDown, kEscape}, tv::ui::IDCANCEL, "仕事"},
        {Dialog::MoveBox, {kDown, kDown, kEnter}, 12, "趣味"},
        // A question box: its buttons are pressed by Enter or Space, never by a move.
        {Dialog::Question, {kRight, kEscape}, tv::ui::IDCANCEL, "いいえ(&N)"},
        {Dialog::Question, {kRight, kEnter}, tv::ui::IDNO, "いいえ(&N)"},
        {Dialog::Question, {kTab, kTab, kSpace}, tv::ui::IDCANCEL, "キャンセル"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dialog " << int(c.dialog) << ", " << c.keys.size() << " keys, result "
                                        << c.result);
        // run() takes the last spoken text, so texts left from the previous case could otherwise
        // pass for this one's.
        SpeechLog::clear();
        QString landed;
        std::string spoken;
        // Must come before the other checks, since it fills landed and spoken.
        EXPECT_EQ(run(c, landed, spoken), c.result);
        EXPECT_EQ(landed, QString::fromUtf8(c.landed));
        // With a single key nothing has moved yet, so the last speech need not be the choice
        // alone. For the list and the question box only the focus is checked.
        if (c.keys.size() > 1 && c.dialog != Dialog::MoveBox && c.dialog != Dialog::Question) {
            EXPECT_EQ(spoken, c.landed);
        }
    }
}

TEST_F(ChoiceDialogTest, AClickOrAnAssistivePressChoosesAndChoicesArePushButtons)
{
    // The question spoken before the first choice is also the dialog's description, for a screen reader.
    const struct {
        Dialog dialog;
        int id;
        int result;
        // Null where the description is not checked.
        const char* question;
    } cases[] = {
        {Dialog::Finish, CMlChoiceDlg::IDC_DISCARD, 4, "終了します 作成した内容は"},
        {Dialog::Send, CMlChoiceDlg::IDC_NOW, 2, "作成を完了しました"},
        {Dialog::ReplyToAll, CMlReplyToDlg::IDC_ALL, 3, "返信先の選択"},
        {Dialog::AdChoice, IDC_AD_CHOICE1 + 1, 2, nullptr},
    };
    // Each dialog is opened twice, once for a mouse click and once for the accessibility action;
    // both must give the same result.
    for (const bool press : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(int(c.dialog)) + (press ? " press action" : " click"));
            tv::test::onModal<tv::ui::Dialog>([&](tv::ui::Dialog& d) {
                if (c.question) {
                    EXPECT_EQ(d.accessibleDescription(), QString::fromUtf8(c.question));
                }
                for (QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
                    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
                    ASSERT_NE(a, nullptr);
                    // Covers the cancel button as well. A radio button or check box would report
                    // another role or a checkable state, and a screen reader would announce it as
                    // something to select rather than to press.
                    EXPECT_EQ(a->role(), QAccessible::Button) << b->text().toStdString();
                    EXPECT_FALSE(a->state().checkable) << b->text().toStdString();
                }
                auto* button = qobject_cast<QAbstractButton*>(d.GetDlgItem(c.id));
                ASSERT_NE(button, nullptr);
                ASSERT_TRUE(tv::test::waitFor([&] { return d.isActiveWindow(); }));
                if (press) { // what the accessibility bus does for a screen reader's "Press"
                    QAccessibleActionInterface* action =
                        QAccessible::queryAccessibleInterface(button)->actionInterface();
                    ASSERT_NE(action, nullptr);
                    action->doAction(QAccessibleActionInterface::pressAction());
                } else {
                    // The click goes to the native window, so the button's centre is mapped into
                    // dialog coordinates and Qt finds the target itself. A button covered by
                    // another widget would not receive it.
                    QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, button->mapTo(&d, button->rect().center()));
                }
            });
            EXPECT_EQ(open(c.dialog), c.result);
        }
}
