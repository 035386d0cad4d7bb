// The find, favourite and skip-reading dialogs, driven by keys, and the favourite searches of
// "Regfind.ini" reaching the editor's quick find.

#include "tests/editor/editor_fixture.h"

#include "editor/VelFindDlg.h"
#include "editor/VelSkipSetDlg.h"
#include "shared/RegistryAccess.h"
#include "tests/support/FakeInputMethod.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace tv::edit;
using namespace tv::ui;
using tv::cp::sj;

namespace {

// Runs f on the modal dialog once it is up.
void onDialog(std::function<void(QWidget*)> f)
{
    // The timer fires only once an event loop runs, which is the one inside the modal call, so
    // onDialog must be called before the dialog is started. f is captured by value because
    // onDialog has returned by then.
    QTimer::singleShot(0, [f] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        f(dialog);
    });
}

// Enter moves on through the controls until it presses OK.
void enterUntilClosed(QWidget* dialog)
{
    // The limit of 8 keeps a dialog that never closes from looping forever. After closing, dialog
    // is only compared, not used.
    for (int i = 0; i < 8 && QApplication::activeModalWidget() == dialog; ++i)
        tv::test::keyInto(*dialog, Qt::Key_Return);
}

} // namespace

TEST_F(EditorTest, FindDialogKeepsItsHistoryList)
{
    std::vector<std::string> history = {sj("old1"), sj("old2"), sj("abc")};
    CVelFindDlg dlg(false, view.get());
    // The dialog works on the caller's vector through this pointer, so history has to outlive it
    // and shows the new order after OK.
    dlg.SetHistoryList(&history);
    const int exact = 0;
    dlg.SetFindText(sj("abc"), &exact);
    onDialog([](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("検索"));
        EXPECT_EQ(static_cast<QPushButton*>(GetDescendantWindow(d, IDCANCEL))->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
        EXPECT_EQ(static_cast<QPushButton*>(GetDescendantWindow(d, IDOK))->text(), QString::fromUtf8("実行"));
        EXPECT_TRUE(GetDescendantWindow(d, CVelFindDlg::IDC_CLEARHISTORY)->isEnabled());
        EXPECT_FALSE(GetDescendantWindow(d, CVelFindDlg::IDC_REPLACETEXT)->isVisible());
        auto* combo = static_cast<QComboBox*>(GetDescendantWindow(d, CVelFindDlg::IDC_FINDTEXT));
        EXPECT_EQ(combo->currentText(), QStringLiteral("abc"));
        // The first Enter must only move the focus on, leaving the text as it was and the dialog
        // open.
        tv::test::keyInto(*d, Qt::Key_Return);
        EXPECT_EQ(combo->currentText(), QStringLiteral("abc"));
        enterUntilClosed(d);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    std::string text;
    // Starts at the opposite of the value set above, so the 0 checked below has to come from the
    // dialog.
    int gotExact = 1;
    dlg.GetFindText(text, &gotExact);
    EXPECT_EQ(text, sj("abc"));
    EXPECT_EQ(gotExact, 0);
    EXPECT_EQ(history, (std::vector<std::string>{sj("abc"), sj("old1"), sj("old2")})); // moved up, not doubled
}

TEST_F(EditorTest, ReplaceDialogWritesTwentyEntriesToTheRegistry)
{
    const char* key = "Software\\QRW\\Quillo\\FindTest";
    std::string multi;
    // One entry more than the dialog keeps. A REG_MULTI_SZ value is a row of strings each ended by
    // a NUL, with one more NUL to close the list.
    for (int i = 1; i <= 21; ++i)
        multi += "h" + std::to_string(i) + '\0';
    multi += '\0';
    {
        // The block ends this registry object before the dialog opens the same key.
        CRegistryAccess reg;
        reg.SetKey(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS);
        reg.Create();
        reg.WriteValue("ReplaceFindHist", REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size()));
    }
    CVelFindDlg dlg(true, view.get());
    dlg.SetRegistryKey(HKEY_CURRENT_USER, key);
    dlg.SetFindText(sj("new"), nullptr);
    dlg.SetReplaceText(sj("with"));
    onDialog([](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("置換"));
        EXPECT_TRUE(GetDescendantWindow(d, CVelFindDlg::IDC_REPLACETEXT)->isVisible());
        // h21 is already dropped when the stored list is read. On OK "new" goes in front and
        // pushes out h20, which leaves "new" and h1 to h19.
        EXPECT_EQ(static_cast<QComboBox*>(GetDescendantWindow(d, CVelFindDlg::IDC_FINDTEXT))->count(), 20);
        enterUntilClosed(d);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetReplaceText(), sj("with"));
    CRegistryAccess reg;
    reg.SetKey(HKEY_CURRENT_USER, key, KEY_READ);
    // The size is asked for first so that the buffer fits the whole value, including its NULs.
    std::string data(reg.GetValueSize("ReplaceFindHist"), '\0');
    DWORD type = 0;
    reg.GetBinary("ReplaceFindHist", &type, data.data(), static_cast<DWORD>(data.size()));
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(std::count(data.begin(), data.end(), '\0'), 21); // twenty strings and the end
    // rfind from position 0 can match only at the very start, so this tests that "new" is the
    // first entry.
    EXPECT_EQ(data.rfind("new", 0), 0U);
    EXPECT_EQ(data.find("h20"), std::string::npos);
    std::string replaced(reg.GetValueSize("ReplaceHist"), '\0');
    reg.GetBinary("ReplaceHist", &type, replaced.data(), static_cast<DWORD>(replaced.size()));
    // The test stores no replacement history beforehand, so the value is one string with its NUL
    // and the closing NUL, 6 bytes.
    EXPECT_EQ(replaced, std::string("with\0\0", 6));
}

TEST_F(EditorTest, CancellingTheFindDialogSaysPass)
{
    CVelFindDlg dlg(false, view.get());
    // Escape must both cancel the dialog and have the cancel word spoken, which Heard looks for.
    onDialog([](QWidget* d) { tv::test::keyInto(*d, Qt::Key_Escape); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(Heard("パス"));
}

TEST_F(EditorTest, FavouriteValuesParse)
{
    // Quotes let a title contain a comma, and a quote inside the title is kept as part of it. Text
    // after the method runs to the end, commas included, so "a,b" stays whole. A method of 5 is
    // not accepted: it becomes 0 and the text is dropped, but the entry with its title is still
    // kept. A value with neither quotes nor commas is rejected and leaves the entry empty.
    const struct {
        const char* value;
        bool kept;
        const char* title;
        int method;
        const char* text;
    } cases[] = {
        {"\"Mail, news\",2,^Subject:", true, "Mail, news", 2, "^Subject:"},
        {",1,abc", true, "", 1, "abc"},
        {"abc", false, "", 0, ""},
        {"\"a\"b\"", true, "a\"b", 0, ""},
        {"\"t\",5,x", true, "t", 0, ""},
        {"\"q\"\",0,a,b", true, "q\"", 0, "a,b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        VelFavEntry e;
        EXPECT_EQ(CVelFavFindDlg::ParseFavorite(c.value, e), c.kept);
        EXPECT_EQ(e.title, c.title);
        EXPECT_EQ(e.method, c.method);
        EXPECT_EQ(e.text, c.text);
    }
}

TEST_F(EditorTest, FavouriteSlotOneFromRegfindFindsInTheText)
{
    // the shipped Regfind.ini, copied into the user data folder when the view was made
    const auto ini = CVelEditView::GetUserDataFolder() / "Regfind.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    VelFavEntry entries[20];
    EXPECT_EQ(CVelFavFindDlg::LoadFavorites(ini.string(), entries, 20), 1);
    ASSERT_EQ(entries[0].method, 2);
    // The slots hold pointers into the strings of entries, so entries must not change while they
    // are in use; it is loaded again only after both searches.
    VelQuickFindEntry slots[20]{};
    for (int i = 0; i < 20; ++i)
        slots[i] = {entries[i].text.c_str(), entries[i].method};
    Send(WM_VELEDIT_SETOPTION, static_cast<WPARAM>(VeOpt::QuickFind), slots);
    SetText("From: a\r\nSubject: hello\r\n\r\nbody");
    // The search has to land on the second line, at its beginning, where "Subject:" stands. The
    // first argument is the slot, counted from 0.
    EXPECT_NE(Send(WM_VELEDIT_QUICKFIND, 0, 1), 0);
    EXPECT_EQ(Caret(), std::make_pair(2, 1));
    EXPECT_EQ(Send(WM_VELEDIT_QUICKFIND, 19, 1), 0); // an empty slot
    // a missing file is created empty and gives empty slots
    const auto missing = root() / "new" / "Regfind.ini";
    CVelFavFindDlg::LoadFavorites(missing.string(), entries, 20);
    EXPECT_TRUE(std::filesystem::exists(missing));
    EXPECT_TRUE(entries[0].title.empty());
}

TEST_F(EditorTest, FavouriteListChoosesBySlotKeys)
{
    // Only slot 0 is filled. The keys below choose other slots, and an empty one is accepted with
    // OK just the same.
    VelFavEntry entries[20];
    entries[0] = {sj("件名"), sj("^Subject:"), 2};
    // Digits 1 to 9 stand for slots 0 to 8 and 0 for slot 9. Ctrl adds ten, so Ctrl+3 gives 10 + 2
    // = 12. The keypad counts like the main row.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int slot;
    } cases[] = {{Qt::Key_1, Qt::NoModifier, 0},
                 {Qt::Key_0, Qt::NoModifier, 9},
                 {Qt::Key_3, Qt::ControlModifier, 12},
                 {Qt::Key_5, Qt::KeypadModifier, 4}};
    for (const auto& c : cases) {
        CVelFavFindDlg dlg(entries, view.get());
        dlg.PrepareModal();
        // Capturing c by reference is fine because the key is sent inside DoModal, before this
        // pass of the loop ends.
        onDialog([&c](QWidget* d) { tv::test::keyInto(*d, c.key, c.mods); });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetSelIndex(), c.slot);
    }
    // Enter on the list chooses the focused row
    CVelFavFindDlg dlg(entries, view.get());
    dlg.PrepareModal();
    onDialog([](QWidget* d) {
        // The list starts with its first row focused, so one Down leads to index 1.
        tv::test::keyInto(*d, Qt::Key_Down);
        tv::test::keyInto(*d, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetSelIndex(), 1);
}

TEST_F(EditorTest, MetacharactersAreAppendedWithTheCaretBeforeThem)
{
    CVelFavEditDlg dlg(view.get());
    std::string title = sj("t"), text = sj("ab");
    int method = 2;
    // EditFavorite runs the dialog itself, so the steps are queued before it is called.
    onDialog([](QWidget* d) {
        auto* edit = static_cast<CVelFavEditDlg*>(d);
        edit->InsertMeta(4); // "[]"
        EXPECT_EQ(edit->TextField()->text(), QStringLiteral("ab[]"));
        // Position 2 lies between "ab" and the brackets: the pair goes to the end of the text, but
        // the caret stays in front of it.
        EXPECT_EQ(edit->TextField()->cursorPosition(), 2);
        tv::test::keyInto(*d, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.EditFavorite(title, method, text), IDCANCEL);
    EXPECT_EQ(text, sj("ab")); // cancelled: nothing written back
    EXPECT_TRUE(Heard("メタ文字 挿入"));
    EXPECT_TRUE(Heard("パス"));
}

TEST_F(EditorTest, SkipDialog)
{
    const auto folder = root() / "skips";
    std::filesystem::create_directories(folder);
    // an empty folder: the warning, no dialog
    onDialog([](QWidget* d) { tv::test::keyInto(*d, Qt::Key_Return); });
    std::string name = sj("gone");
    int set = 1, guide = 0;
    {
        CVelSkipSetDlg dlg(folder.string(), view.get());
        EXPECT_EQ(dlg.DoModalEx(name, &set, &guide), IDCANCEL);
    }
    tv::test::writeFile(folder / "a.skip", "x\t^x\t\r\n");
    tv::test::writeFile(folder / "b.skip", "y\t^y\t\r\n");
    // Only .skip files count, so the label below says two, not three.
    tv::test::writeFile(folder / "c.txt", "");
    // the current name is selected; "解除" keeps the guide the user chose
    name = sj("b");
    CVelSkipSetDlg dlg(folder.string(), view.get());
    onDialog([](QWidget* d) {
        auto* count = GetDescendantWindow(d, CVelSkipSetDlg::IDC_COUNT);
        EXPECT_EQ(static_cast<QLabel*>(count)->text(), QString::fromUtf8("2個"));
        auto* current = GetDescendantWindow(d, CVelSkipSetDlg::IDC_CURRENT);
        EXPECT_EQ(static_cast<QLabel*>(current)->text(), QString::fromUtf8("現在の設定：b"));
        // Space on the guide box switches guide from 0 to 1. Space on the release button then
        // closes the dialog with OK and clears set, while name still holds "b".
        GetDescendantWindow(d, CVelSkipSetDlg::IDC_GUIDE)->setFocus();
        tv::test::keyInto(*d, Qt::Key_Space);
        GetDescendantWindow(d, CVelSkipSetDlg::IDC_RELEASE)->setFocus();
        tv::test::keyInto(*d, Qt::Key_Space);
    });
    EXPECT_EQ(dlg.DoModalEx(name, &set, &guide), IDOK);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(guide, 1);
    EXPECT_EQ(name, sj("b"));
}

TEST_F(EditorTest, FavouriteListClosesTheViewsInputMethodForItsLife)
{
    tv::test::FakeInputMethod bus(root());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.serveFcitx5());
    // 2 means open and 1 closed. Starting from open makes both the closing and the later restoring
    // visible.
    bus.framework().fcitxState = 2; // open
    VelFavEntry entries[20];
    {
        CVelFavFindDlg dlg(entries, view.get());
        dlg.PrepareModal();
        // The input method is closed by PrepareModal, before DoModal runs; otherwise it could take
        // the digit keys for itself.
        EXPECT_EQ(bus.framework().fcitxState.load(), 1); // digits reach the dialog
        onDialog([](QWidget* d) { tv::test::keyInto(*d, Qt::Key_2); });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetSelIndex(), 1);
    }
    // The dialog was destroyed at the end of the block above, and the state the view had before
    // must be back by now.
    EXPECT_EQ(bus.framework().fcitxState.load(), 2);
}
