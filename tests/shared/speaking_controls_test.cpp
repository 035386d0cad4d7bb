#include "shared/Announce.h"
#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"
#include "shared/PmxButton.h"
#include "shared/PmxEdit.h"
#include "shared/PmxListBox.h"

#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "shared/SpeechApi.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

using namespace tv::ui;
using tv::cp::sj;
using tv::test::keyInto;
using tv::test::showActive;
using tv::test::SpeechEvent;
using tv::test::SpeechLog;

namespace {

class SpeakingControlTest : public tv::test::SpeechTest {
protected:
    void TearDown() override
    {
        SpeechLog::speakEachFor(0);
        SpeechTest::TearDown();
    }
};

// What was said, in order: "T:" spoken texts, "C:" character-guide readings.
std::vector<std::string> heard()
{
    std::vector<std::string> out;
    for (const SpeechEvent& e : SpeechLog::events()) {
        if (e.kind == SpeechEvent::Kind::Text)
            out.push_back("T:" + e.utf8);
        else if (e.kind == SpeechEvent::Kind::Char)
            out.push_back("C:" + e.utf8);
    }
    return out;
}

using Strings = std::vector<std::string>;

// ---- address splitting

TEST(SplitAddressTest, NameAndAddress)
{
    struct Case {
        const char* text;
        const char* name;
        const char* address;
    } cases[] = {
        {" 山田 太郎 <taro@example.jp> ", "山田 太郎", "taro@example.jp"},
        {"<taro@example.jp>", "", "taro@example.jp"},
        {"Taro< taro@example.jp >", "Taro", "taro@example.jp"},
        {" taro@example.jp ", "", "taro@example.jp"},
        {"a@b@example.jp", "a@b@example.jp", ""},
        {"Taro <taro@example.jp> x@y", "Taro <taro@example.jp> x@y", ""},
        {"taro@", "taro@", ""},
        {"Taro <taro@>", "Taro", "taro@"},        // a character (">") follows the at-sign
        {"Taro <taro> @x", "Taro <taro> @x", ""}, // the at-sign lies after the brackets
        {"x@y <Taro>", "x@y <Taro>", ""},
        {"Taro <taro@example.jp", "", "Taro <taro@example.jp"}, // no closing bracket: a bare address
        {"山田", "山田", ""},
        {"", "", ""},
        // 0x8140 ends in 0x40, the at-sign's byte: a trail byte is no at-sign.
        {"　taro　<taro@example.jp>", "　taro　", "taro@example.jp"},
        {"全角　スペース", "全角　スペース", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = "old", address = "old";
        CAddrEdit::SplitAddress(sj(c.text).c_str(), name, address);
        EXPECT_EQ(name, sj(c.name));
        EXPECT_EQ(address, sj(c.address));
    }
}

// ---- list box and buttons

class ChoiceDialog : public CBaseDialog {
public:
    enum { kList = 100, kFirst = 201, kSecond, kThird, kOther = 300 };

    ChoiceDialog()
    {
        auto* layout = new QVBoxLayout(this);
        list = new QListWidget;
        list->addItems({"受信箱", "送信箱", "下書き"});
        list->setCurrentRow(0);
        layout->addWidget(list);
        AddControl(kList, list);
        for (int i = 0; i < 3; ++i) {
            radios[i] = new QRadioButton(QStringLiteral("返信先%1(&%1)").arg(i + 1));
            layout->addWidget(radios[i]);
            AddControl(kFirst + i, radios[i]);
            buttons[i].Attach(radios[i]);
        }
        radios[0]->setChecked(true);
        other = new QPushButton(QStringLiteral("その他"));
        layout->addWidget(other);
        AddControl(kOther, other);
        ok = new QPushButton(QStringLiteral("OK"));
        layout->addWidget(ok);
        AddControl(IDOK, ok);
        ok->setDefault(true);
        listBox.Attach(list);
    }

    bool OnCommand(UINT id, UINT code) override
    {
        commands.emplace_back(id, code);
        return CBaseDialog::OnCommand(id, code);
    }

    int count(UINT id, UINT code) const
    {
        int n = 0;
        for (const auto& c : commands)
            n += c == std::pair{id, code};
        return n;
    }

    QListWidget* list;
    QRadioButton* radios[3];
    QPushButton* other;
    QPushButton* ok;
    CPmxListBox listBox;
    CPmxButton buttons[3];
    std::vector<std::pair<UINT, UINT>> commands;
};

void typeFullWidthSpace(QWidget* target)
{
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u3000"));
    QApplication::sendEvent(target, &commit);
    QCoreApplication::processEvents();
}

TEST_F(SpeakingControlTest, KeyboardOperationLeavesSpeakingControlsAlone)
{
    ChoiceDialog dialog;
    CKeyOperation keyOperation;
    ASSERT_EQ(keyOperation.Attach(&dialog, 0), 1);
    dialog.Create();
    ASSERT_TRUE(showActive(dialog));
    ASSERT_EQ(QApplication::focusWidget(), dialog.list);
    keyInto(dialog, Qt::Key_Return);
    dialog.radios[0]->setFocus();
    keyInto(dialog, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.radios[1]);
    keyInto(dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.count(ChoiceDialog::kList, LBN_DBLCLK), 1);
    EXPECT_EQ(dialog.count(ChoiceDialog::kSecond, BN_DOUBLECLICKED), 1);
    EXPECT_TRUE(CPmxEdit().property(kSpeakingControlProperty).toBool());
}

TEST_F(SpeakingControlTest, FocusPrefixIsSpokenOnceBeforeTheText)
{
    ChoiceDialog dialog;
    dialog.listBox.SetFocusPrefix(sj("移動先の選択 ").c_str());
    dialog.buttons[1].SetFocusPrefix(sj("返信先の選択 ").c_str());
    dialog.Create();
    ASSERT_TRUE(showActive(dialog));
    ASSERT_EQ(QApplication::focusWidget(), dialog.list);
    dialog.radios[1]->setFocus();
    dialog.list->setFocus();
    dialog.radios[1]->setFocus();
    EXPECT_EQ(heard(), (Strings{"T:移動先の選択 受信箱", "T:返信先の選択 返信先2(2)", "T:受信箱", "T:返信先2(2)"}));
    for (const SpeechEvent& e : SpeechLog::events(SpeechEvent::Kind::Text)) {
        EXPECT_EQ(e.a, 4);
        EXPECT_EQ(e.b, 1);
    }
    EXPECT_EQ(SpeechLog::stops(), 4);
}

TEST_F(SpeakingControlTest, ListBoxKeys)
{
    ChoiceDialog dialog;
    dialog.Create();
    ASSERT_TRUE(showActive(dialog));
    ASSERT_EQ(QApplication::focusWidget(), dialog.list);

    // Space and the full-width space step through the items, back with Shift.
    keyInto(dialog, Qt::Key_Space);
    EXPECT_EQ(dialog.list->currentRow(), 1);
    typeFullWidthSpace(dialog.list);
    EXPECT_EQ(dialog.list->currentRow(), 2);
    keyInto(dialog, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(dialog.list->currentRow(), 1);

    // Enter is the double click, once, and not the default button.
    keyInto(dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.count(ChoiceDialog::kList, LBN_DBLCLK), 1);
    EXPECT_EQ(dialog.count(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(dialog.isVisible());

    // Delete reaches the list unchanged; with option bit 0 it is Enter for the dialog.
    keyInto(dialog, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.count(IDOK, BN_CLICKED), 0);
    dialog.listBox.SetOptions(CPmxListBox::kDeleteAsEnter);
    EXPECT_EQ(dialog.listBox.GetOptions(), 1);
    keyInto(dialog, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.count(IDOK, BN_CLICKED), 1);
    EXPECT_EQ(dialog.count(ChoiceDialog::kList, LBN_DBLCLK), 1);
    EXPECT_EQ(dialog.result(), IDOK);
}

TEST_F(SpeakingControlTest, ButtonKeysAndClick)
{
    ChoiceDialog dialog;
    dialog.Create();
    ASSERT_TRUE(showActive(dialog));
    dialog.radios[0]->setFocus();

    // Tab, Space and the full-width space move through the group and check; Shift goes back and
    // wraps instead of leaving the group.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int at;
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, 1},      {Qt::Key_Space, Qt::NoModifier, 2},
        {Qt::Key_Tab, Qt::NoModifier, 0},      {Qt::Key_Backtab, Qt::ShiftModifier, 2},
        {Qt::Key_Space, Qt::ShiftModifier, 1}, {Qt::Key_Space, Qt::NoModifier, 2},
        {Qt::Key_Space, Qt::ShiftModifier, 1},
    };
    for (const Step& s : steps) {
        keyInto(dialog, s.key, s.mods);
        EXPECT_EQ(QApplication::focusWidget(), dialog.radios[s.at]) << s.key;
        EXPECT_TRUE(dialog.radios[s.at]->isChecked()) << s.key;
    }
    keyInto(dialog, Qt::Key_Right);
    keyInto(dialog, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog.radios[0]); // the arrows wrap as well
    keyInto(dialog, Qt::Key_Up);
    keyInto(dialog, Qt::Key_Left);
    ASSERT_EQ(QApplication::focusWidget(), dialog.radios[1]);
    // A move checks without a click: no choice is carried out.
    for (UINT id : {ChoiceDialog::kFirst, ChoiceDialog::kSecond, ChoiceDialog::kThird})
        EXPECT_EQ(dialog.count(id, BN_CLICKED), 0);
    typeFullWidthSpace(dialog.radios[1]);
    EXPECT_EQ(QApplication::focusWidget(), dialog.radios[2]);

    // Enter and a click are the double click.
    keyInto(dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.count(ChoiceDialog::kThird, BN_DOUBLECLICKED), 1);
    EXPECT_EQ(dialog.count(IDOK, BN_CLICKED), 0);
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {},
                      dialog.radios[0]->mapTo(&dialog, QPoint(5, dialog.radios[0]->height() / 2)));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.count(ChoiceDialog::kFirst, BN_DOUBLECLICKED), 1);
    EXPECT_TRUE(dialog.radios[0]->isChecked());
    EXPECT_TRUE(dialog.isVisible());

    // A disabled button is no choice.
    dialog.radios[1]->setEnabled(false);
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {},
                      dialog.radios[1]->mapTo(&dialog, QPoint(5, dialog.radios[1]->height() / 2)));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.count(ChoiceDialog::kSecond, BN_DOUBLECLICKED), 0);
}

// ---- edit

// A form that records the edit's reports and answers Up, Down and Enter with answer.
class Form : public QWidget, public MessageTarget {
public:
    Form()
    {
        auto* layout = new QVBoxLayout(this);
        edit = new CPmxEdit;
        other = new QLineEdit;
        layout->addWidget(edit);
        layout->addWidget(other);
        SetDlgCtrlID(edit, 4001);
        edit->SetSpeechFeedback(1);
    }

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message == WM_CONTEXTMENU) {
            menus.emplace_back(wParam, lParam);
            return 0;
        }
        if (message != WM_PMX_EDITNOTIFY) {
            handled = false;
            return 0;
        }
        reports.emplace_back(static_cast<int>(wParam), *reinterpret_cast<const PmxCaretInfo*>(lParam));
        return wParam == PMXEN_CARETMOVED || wParam == PMXEN_SETFOCUS ? 0 : answer;
    }

    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const auto& r : reports)
            out.push_back(r.first);
        return out;
    }

    CPmxEdit* edit;
    QLineEdit* other;
    LRESULT answer = 0;
    std::vector<std::pair<int, PmxCaretInfo>> reports;
    std::vector<std::pair<WPARAM, LPARAM>> menus;
};

class EditTest : public SpeakingControlTest {
protected:
    void start(const char* text, int caret)
    {
        ASSERT_TRUE(showActive(form));
        form.edit->setFocus();
        form.edit->setText(QString::fromUtf8(text));
        form.edit->setCursorPosition(caret);
        keyInto(form, Qt::Key_Shift); // ends a run of Deletes or Backspaces
        SpeechLog::clear();
        form.reports.clear();
    }

    Form form;
};

TEST_F(EditTest, EchoOfCursorKeysDeleteAndBackspace)
{
    struct Case {
        const char* text;
        int caret;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        Strings heard;
    } cases[] = {
        {"ab", 1, {{Qt::Key_Backspace, {}}}, {"T:バック", "C:a", "T:左端"}},
        {"abc", 3, {{Qt::Key_Backspace, {}}, {Qt::Key_Backspace, {}}}, {"T:バック", "C:c", "C:b"}},
        {"abcd",
         0,
         {{Qt::Key_Delete, {}}, {Qt::Key_Delete, {}}, {Qt::Key_Delete, {}}, {Qt::Key_Delete, {}}},
         {"T:削除", "C:b", "C:c", "C:d", "C:\r"}},
        // Another key ends the run: the word comes again.
        {"abcd",
         0,
         {{Qt::Key_Delete, {}}, {Qt::Key_Right, {}}, {Qt::Key_Delete, {}}},
         {"T:削除", "C:b", "C:c", "T:削除", "C:d"}},
        {"あいう", 1, {{Qt::Key_Delete, {}}}, {"T:削除", "C:う"}},
        {"ab", 1, {{Qt::Key_Right, {}}}, {"C:\r", "T:右端"}},
        {"あいう", 1, {{Qt::Key_Left, {}}}, {"C:あ", "T:左端"}},
        {"abc", 0, {{Qt::Key_Right, {}}}, {"C:b"}},
        {"abc", 1, {{Qt::Key_End, {}}, {Qt::Key_Home, {}}}, {"C:\r", "T:右端", "C:a", "T:左端"}},
        {"", 0, {{Qt::Key_Left, {}}, {Qt::Key_Right, {}}}, {"C:\r", "T:左端", "C:\r", "T:右端"}},
        // A selection: the last selected character at its end; Delete reads what follows it,
        // Backspace the selection.
        {"abcd", 0, {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}}, {"C:a", "C:b"}},
        {"abcd", 0, {{Qt::Key_End, Qt::ShiftModifier}}, {"C:d", "T:右端"}},
        {"abcd", 1, {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Delete, {}}}, {"C:b", "T:削除", "C:c"}},
        {"abcd", 3, {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Backspace, {}}}, {"C:c", "T:バック", "C:c"}},
        // Shift+Backspace echoes nothing.
        {"ab", 2, {{Qt::Key_Backspace, Qt::ShiftModifier}}, {}},
    };
    start("", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.caret));
        start(c.text, c.caret);
        for (const auto& [key, mods] : c.keys)
            keyInto(form, key, mods);
        EXPECT_EQ(heard(), c.heard);
        for (const SpeechEvent& e : SpeechLog::events(SpeechEvent::Kind::Char))
            EXPECT_EQ(e.a, 0);
    }

    // A click reads the character it put the caret on, with or without speech feedback.
    start("xyz", 3);
    const PmxCaretInfo& info = form.edit->GetCaretInfo();
    QTest::mouseClick(
        form.windowHandle(), Qt::LeftButton, {},
        form.edit->mapTo(&form, QPoint(info.format.left + 1, (info.format.top + info.format.bottom) / 2)));
    EXPECT_EQ(form.edit->cursorPosition(), 0);
    EXPECT_EQ(heard(), Strings{"C:x"});

    // Without speech feedback the keys only edit.
    form.edit->SetSpeechFeedback(0);
    start("abc", 2);
    keyInto(form, Qt::Key_Backspace);
    keyInto(form, Qt::Key_Left);
    EXPECT_EQ(form.edit->text(), "ac");
    EXPECT_TRUE(heard().empty());
}

TEST_F(EditTest, EchoWaitsForSpeechAndYieldsToTypingAhead)
{
    // The character follows the word, and the edge the character, once each has been spoken.
    start("ab", 1);
    SpeechLog::speakEachFor(300);
    keyInto(form, Qt::Key_Backspace);
    EXPECT_EQ(heard(), (Strings{"T:バック", "C:a", "T:左端"}));

    // A key pressed while "バック" still plays: neither the character nor the edge follows, and the
    // key still reaches the edit.
    start("ab", 1);
    SpeechLog::speakEachFor(3000);
    QTimer::singleShot(100, &form, [this] { tv::test::typeInto(form, "x"); });
    keyInto(form, Qt::Key_Backspace);
    EXPECT_EQ(heard(), (Strings{"T:バック"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.edit->text(), "xb");
}

TEST_F(EditTest, PasswordEditNeverSpeaksItsCharacters)
{
    form.edit->setEchoMode(QLineEdit::Password);
    start("", 0);
    tv::test::typeInto(form, "pw");
    for (Qt::Key key :
         {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_Delete, Qt::Key_End, Qt::Key_Backspace, Qt::Key_Backspace})
        keyInto(form, key);
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, form.edit->mapTo(&form, form.edit->rect().center()));
    EXPECT_EQ(form.edit->text(), "");
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(form.edit->GetCaretChar(), "");
}

TEST_F(EditTest, CharactersOutsideCodePage932AreRefused)
{
    start("ab", 2);
    tv::sound::Recording sounds;
    for (const char* text : {"한", "€", "😀", "あ"}) {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(text));
        QApplication::sendEvent(form.edit, &commit);
    }
    EXPECT_EQ(form.edit->text(), "abあ");
    EXPECT_EQ(sounds.sounds(), std::vector<tv::sound::Sound>(3, tv::sound::Sound::Default));
    EXPECT_EQ(heard(), Strings(3, "T:入力できない文字です"));

    // A full edit only beeps.
    form.edit->setMaxLength(3);
    tv::test::typeInto(form, "c");
    EXPECT_EQ(form.edit->text(), "abあ");
    EXPECT_EQ(sounds.sounds().size(), 4u);
    EXPECT_EQ(heard().size(), 3u);
    form.edit->setMaxLength(32767);

    // A text the program set with such a character stays editable.
    form.edit->setText(QString::fromUtf8("한x"));
    form.edit->setCursorPosition(2);
    keyInto(form, Qt::Key_Backspace);
    EXPECT_EQ(form.edit->text(), QString::fromUtf8("한"));
}

TEST_F(EditTest, ReportsToTheParent)
{
    form.other->setFocus();
    start("あa", 0);
    form.other->setFocus();
    form.edit->setFocus();
    // The next focus reports again, even with the caret where it was.
    ASSERT_EQ(form.codes(), (std::vector<int>{PMXEN_SETFOCUS, PMXEN_CARETMOVED}));
    // Moving on inside the window puts the caret back at the start.
    form.edit->setCursorPosition(2);
    form.other->setFocus();
    form.edit->setFocus();
    EXPECT_EQ(form.edit->cursorPosition(), 0);
    const PmxCaretInfo& info = form.reports.back().second;
    EXPECT_EQ(info.ctrlId, 4001);
    EXPECT_EQ(info.hwnd, form.edit);
    EXPECT_EQ(info.kind, kPmxEditKind);
    EXPECT_LT(info.format.left, info.format.right);

    // The caret is as wide as the character under it, a space at the end, one border with a selection.
    const QFontMetrics fm(form.edit->font());
    auto caretWidth = [&] {
        PmxCaretInfo block;
        EXPECT_EQ(SendMessage(form.edit, WM_PMX_GETCARETINFO, 0, reinterpret_cast<LPARAM>(&block)), 1);
        EXPECT_EQ(block.caret.bottom - block.caret.top, fm.height());
        return block.caret.right - block.caret.left;
    };
    EXPECT_EQ(caretWidth(), fm.horizontalAdvance(QString::fromUtf8("あ")));
    keyInto(form, Qt::Key_End);
    EXPECT_EQ(caretWidth(), fm.horizontalAdvance(QStringLiteral(" ")));
    keyInto(form, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(caretWidth(), 1);

    // Typing reports the caret move with the new position.
    form.reports.clear();
    keyInto(form, Qt::Key_End);
    const int before = form.edit->GetCaretInfo().caret.left;
    tv::test::typeInto(form, "b");
    ASSERT_FALSE(form.reports.empty());
    EXPECT_EQ(form.reports.back().first, PMXEN_CARETMOVED);
    EXPECT_GT(form.reports.back().second.caret.left, before);

    // Up, Down and Enter go to the parent first; a non-zero answer keeps them from the edit.
    int returns = 0;
    QObject::connect(form.edit, &QLineEdit::returnPressed, [&] { ++returns; });
    form.reports.clear();
    keyInto(form, Qt::Key_Up);
    keyInto(form, Qt::Key_Down);
    keyInto(form, Qt::Key_Return);
    EXPECT_EQ(form.codes(), (std::vector<int>{PMXEN_UP, PMXEN_DOWN, PMXEN_ENTER}));
    EXPECT_EQ(returns, 1);
    form.answer = 1;
    keyInto(form, Qt::Key_Return);
    EXPECT_EQ(returns, 1);

    // The context menu is the parent's.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(2, 3), QPoint(20, 30));
    QApplication::sendEvent(form.edit, &menu);
    ASSERT_EQ(form.menus.size(), 1u);
    EXPECT_EQ(form.menus[0].first, reinterpret_cast<WPARAM>(&form));
    EXPECT_EQ(form.menus[0].second, static_cast<LPARAM>(MAKEWPARAM(20, 30)));
}

} // namespace

// A result spoken to the user is also a notification in the window, where a screen reader finds it:
// the notification role, the text as its name, shown again for every result.
TEST(AnnounceTest, AResultIsTheWindowsNotification)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    tv::speaking::announce(sj("追加しました"), &window);
    QWidget* notice = tv::speaking::noticeOf(&window);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(notice);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Notification);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("追加しました"));
    tv::speaking::announce(sj("更新しました"), &window);
    EXPECT_EQ(tv::speaking::noticeOf(&window), notice) << "one notification per window";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name), QStringLiteral("更新しました"));
}
