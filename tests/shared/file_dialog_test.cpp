/*
 * Drives the file and folder dialogs through the QFileDialog they show, on a scratch folder with
 * two files and a subfolder. Since DoModal blocks, a test first registers an action with
 * whenDialogUp, then calls DoModal, and checks afterwards what the action recorded and what the
 * dialog object reports. Names are typed into Qt's own name field as Unicode, while the paths and
 * texts of the product's classes are in the code page. A last group checks how the WinFileDlg
 * setting is resolved between the user's and the machine's registry.
 */
#include "shared/ComFileDialog.h"
#include "shared/ComFolderDialog.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"
#include "tests/support/FakeInputMethod.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <optional>

namespace fs = std::filesystem;
using namespace tv::reg;
using namespace tv::ui;
using tv::cp::sj;
using tv::test::SpeechLog;

namespace {

using DialogAction = std::function<void(QFileDialog&)>;

// Once the file dialog is up, hands it to act.
void whenDialogUp(DialogAction act)
{
    // The action is copied into the hook, so a temporary lambda may be passed. Whatever it
    // captures by reference has to live until the following DoModal returns.
    tv::test::onModal<QFileDialog>([act](QFileDialog& dialog) { act(dialog); });
}

// Finds the field by the object name Qt gives it inside its widget-based file dialog, so this
// depends on Qt's own dialog being shown and not a native one.
QLineEdit* nameEdit(QFileDialog& dialog) { return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

// Types the name and presses OK.
void confirm(QFileDialog& dialog, const QString& name)
{
    nameEdit(dialog)->setText(name);
    // QFileDialog declares accept() as protected, so it is invoked by name. The call is direct,
    // and its effect on the dialog can be checked as soon as it returns.
    QMetaObject::invokeMethod(&dialog, "accept");
}

// A copy of what the message box showed, as the box itself is closed before the checks run.
struct Box {
    std::string text, title;
    unsigned style = 0;
};

// Types the name and presses OK; a message box that comes up is recorded and answered. Returns
// whether the dialog is still open afterwards.
bool confirmAnswering(QFileDialog& dialog, const QString& name, int answer, std::optional<Box>& box)
{
    // Has to be queued before confirm(): a message box blocks inside accept() with its own event
    // loop, and it is that loop that fires the timer. Without a box on top the cast gives null and
    // box stays empty.
    QTimer::singleShot(0, [&box, answer] {
        if (auto* shown = dynamic_cast<CMessageDlg*>(QApplication::activeModalWidget())) {
            box = Box{shown->m_text, shown->m_title, shown->m_style};
            shown->done(answer);
        }
    });
    confirm(dialog, name);
    return dialog.isVisible();
}

// Gives each test a folder with a.txt, b.txt and an empty sub; a name such as c.txt is free.
class FileDialogTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        dir = root() / "files";
        fs::create_directories(dir / "sub");
        tv::test::writeFile(dir / "a.txt", "a");
        tv::test::writeFile(dir / "b.txt", "b");
        cpDir = tv::cp::fromUtf8(dir.string());
    }

    fs::path dir;
    // dir in the code page, without a trailing separator; the expected paths add it themselves.
    std::string cpDir;
};

// The input is a list of label and pattern pairs separated by bars and ended by a double bar.
// "Text|*.txt; *.log|All|*.*||" gives two filters, with the semicolon turned into a space and *.*
// into *. What follows the first double bar is ignored, and a list without one gives no filters at
// all.
TEST(FileDialogFilters, BarListBecomesNameFilters)
{
    struct Case {
        std::string filter;
        QStringList expected;
    } cases[] = {
        {sj("アカウント情報ファイル(*.acd)|*.acd||"), {QStringLiteral("アカウント情報ファイル(*.acd) (*.acd)")}},
        {"Text|*.txt; *.log|All|*.*||", {"Text (*.txt *.log)", "All (*)"}},
        // 0x7C is also the trail byte of "ポ".
        {sj("レポート|*.rpt||"), {QStringLiteral("レポート (*.rpt)")}},
        {"A|*.a||B|*.b||", {"A (*.a)"}},
        {"Text|*.txt|", {}},
        {"Text|*.txt", {}},
        {"", {}},
        {"||", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(tv::filedlg::nameFilters(c.filter), c.expected);
    }
}

// The typed "new" comes back as "new.txt", with the default extension added.
TEST_F(FileDialogTest, SaveAddsTheExtensionAndReportsFolderAndPath)
{
    // The first argument is 0 for saving and 1 for opening. The extension is given with its dot
    // here and without it in the test of existing files.
    CComFileDialog dialog(0, ".txt", "export", cpDir.c_str(), "Text|*.txt||", nullptr);
    // The second argument picks the text to set: -1 is the window title and 3 the label of the
    // name field. An index that is not supported, such as 2, returns 0.
    EXPECT_EQ(dialog.SetWindowText(sj("書き出し").c_str(), -1), 1);
    EXPECT_EQ(dialog.SetWindowText(sj("保存ファイル名").c_str(), 3), 1);
    EXPECT_EQ(dialog.SetWindowText("x", 2), 0);
    QString title, label, typed;
    QStringList filters;
    whenDialogUp([&](QFileDialog& d) {
        // Everything is read before confirm(), which closes the dialog.
        title = d.windowTitle();
        label = d.labelText(QFileDialog::FileName);
        typed = nameEdit(d)->text();
        filters = d.nameFilters();
        confirm(d, QStringLiteral("new"));
    });
    // DoModal answers 1 for a confirmed dialog and 2 for a cancelled one.
    ASSERT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(title, QStringLiteral("書き出し"));
    EXPECT_EQ(label, QStringLiteral("保存ファイル名"));
    EXPECT_EQ(typed, QStringLiteral("export"));
    EXPECT_EQ(filters, QStringList{"Text (*.txt)"});
    EXPECT_EQ(dialog.GetSelectedCount(), 1);
    // The folder is reported with a trailing separator.
    EXPECT_EQ(dialog.GetFolderPath(), cpDir + "/");
    EXPECT_EQ(dialog.GetPathName(0), cpDir + "/new.txt");
    // An index past the last file gives an empty string.
    EXPECT_EQ(dialog.GetPathName(1), "");
}

TEST_F(FileDialogTest, LabelsNameTheirControlsAndQtsOwnTextsAreJapanese)
{
    CComFileDialog dialog(1, nullptr, nullptr, cpDir.c_str(), "Text|*.txt||", nullptr);
    std::vector<std::string> shownAsWritten;
    QStringList qtTexts;
    whenDialogUp([&](QFileDialog& d) {
        // QLabel turns "&" into a shortcut mark only when it has a buddy; otherwise the character
        // is shown as it stands.
        for (QLabel* label : d.findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(u'&') && !label->buddy())
                shownAsWritten.push_back(label->text().toStdString());
        // Texts the dialog takes from Qt itself: the tool buttons' tips and the list's columns.
        for (QToolButton* button : d.findChildren<QToolButton*>())
            if (!button->toolTip().isEmpty())
                qtTexts << button->toolTip();
        if (auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView")))
            qtTexts << tree->model()->headerData(0, Qt::Horizontal).toString();
        d.reject();
    });
    dialog.DoModal();
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(shownAsWritten.empty()) << shownAsWritten.front();
    // Without this the loop below would pass without having checked a text.
    ASSERT_FALSE(qtTexts.isEmpty());
    for (const QString& text : qtTexts) {
        // U+3040 starts the Hiragana block, with Katakana and the common Kanji above it. One such
        // character is enough, so a text that mixes in Latin letters still passes.
        const bool japanese = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3040; });
        EXPECT_TRUE(japanese) << text.toStdString();
    }
}

TEST_F(FileDialogTest, SeveralFilesShareOneFolder)
{
    CComFileDialog dialog(1, nullptr, nullptr, cpDir.c_str(), nullptr, nullptr);
    // Adds the bit to the current style, so that the constructor's own bits are passed along.
    dialog.SetExtendedStyle(dialog.GetExtendedStyle() | CComFileDialog::kStyleMultiSelect);
    // Several names are typed as Qt writes them, each in quotes with a space between.
    whenDialogUp([](QFileDialog& d) { confirm(d, QStringLiteral("\"a.txt\" \"b.txt\"")); });
    ASSERT_EQ(dialog.DoModal(), 1);
    ASSERT_EQ(dialog.GetSelectedCount(), 2);
    EXPECT_EQ(dialog.GetFolderPath(), cpDir + "/");
    EXPECT_EQ(dialog.GetPathName(0), cpDir + "/a.txt");
    EXPECT_EQ(dialog.GetPathName(1), cpDir + "/b.txt");
    EXPECT_EQ(dialog.GetPathName(2), "");
    EXPECT_EQ(dialog.GetFileName(1), "b.txt");
    EXPECT_EQ(dialog.GetFileName(2), "");
}

// Covers three ways to treat a name that exists: ask, refuse, or accept silently. With a.txt and
// the default style, No leaves the dialog open, so the action rejects it and DoModal gives 2; Yes
// closes it and gives 1.
TEST_F(FileDialogTest, ExistingFileIsAskedForOrRefused)
{
    struct Case {
        const char* name;
        uint32_t style; // 0: the save dialog's own
        int answer;
        bool staysOpen;
        std::optional<std::string> text; // of the box; none: no box
        unsigned boxStyle;
    } cases[] = {
        {"a.txt", 0, IDNO, true, " はすでに存在します\n上書きしますか?", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2},
        {"a.txt", 0, IDYES, false, " はすでに存在します\n上書きしますか?", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2},
        {"a.txt", CComFileDialog::kStyleRefuseExisting, IDOK, true, " はすでに存在します", MB_ICONWARNING},
        // Styles without the prompt bit: no question.
        {"a.txt", CComFileDialog::kStyleSpeakOnCancel, IDOK, false, {}, 0},
        {"c.txt", CComFileDialog::kStyleRefuseExisting, IDOK, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.style) + " " + std::to_string(c.answer));
        CComFileDialog dialog(0, "txt", nullptr, cpDir.c_str(), nullptr, nullptr);
        // 0 leaves the style the constructor set, which for saving is the overwrite prompt.
        if (c.style)
            dialog.SetExtendedStyle(c.style);
        dialog.SetWindowText(sj("保存").c_str(), -1);
        std::optional<Box> box;
        bool staysOpen = false;
        whenDialogUp([&](QFileDialog& d) {
            staysOpen = confirmAnswering(d, QString::fromUtf8(c.name), c.answer, box);
            // A dialog that stayed open has to be ended here, or DoModal would not return.
            if (staysOpen)
                d.reject();
        });
        EXPECT_EQ(dialog.DoModal(), c.staysOpen ? 2 : 1);
        EXPECT_EQ(staysOpen, c.staysOpen);
        // Stops on a mismatch, because the block below reads c.text whenever a box was shown.
        ASSERT_EQ(box.has_value(), c.text.has_value());
        if (box) {
            // The message starts with the full path, in the code page like the rest of the text.
            EXPECT_EQ(box->text, cpDir + "/" + c.name + sj(*c.text));
            EXPECT_EQ(box->title, sj("保存"));
            EXPECT_EQ(box->style, c.boxStyle);
        }
    }
}

// checkFile is a plain function without a context argument, so it exchanges its data with the test
// through these globals. They outlive a test and have to be set again before use.
std::vector<std::string> g_checked;
int g_accept = 0;

int checkFile(const char* path, int zero)
{
    // A nonzero second argument marks the path with " !", so the comparison of the recorded paths
    // would fail on it.
    g_checked.push_back(path + std::string(zero ? " !" : ""));
    return g_accept;
}

// The first confirm is refused and must leave the dialog open, the second is accepted and closes
// it.
TEST_F(FileDialogTest, FileCheckRefusalKeepsTheDialogOpen)
{
    const std::string name = sj("日本語.txt");
    // On disk the name is UTF-8, while the check function and GetPathName must deliver it in the
    // code page.
    tv::test::writeFile(dir / tv::cp::toUtf8(name), "x");
    g_checked.clear();
    CComFileDialog dialog(1, nullptr, nullptr, cpDir.c_str(), nullptr, nullptr);
    EXPECT_EQ(dialog.SetFileCheck(checkFile), 1);
    bool openAfterRefusal = false;
    whenDialogUp([&](QFileDialog& d) {
        g_accept = 0;
        confirm(d, QStringLiteral("日本語.txt"));
        openAfterRefusal = d.isVisible();
        g_accept = 1;
        confirm(d, QStringLiteral("日本語.txt"));
    });
    ASSERT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(openAfterRefusal);
    const std::string path = cpDir + "/" + name;
    // Exactly one call for each confirm, both with the full path.
    EXPECT_EQ(g_checked, (std::vector<std::string>{path, path}));
    EXPECT_EQ(dialog.GetPathName(0), path);
}

// A wildcard pattern is not a file name, and the emoji has no form in the code page, so neither
// can be returned as a path. The dialog stays open until the action rejects it, and no file of
// that name appears.
TEST_F(FileDialogTest, TypedPatternsAndNamesOutsideTheCodePageKeepTheDialogOpen)
{
    for (const QString& typed : {QStringLiteral("*.log"), QStringLiteral("\U0001F600.txt")}) {
        SCOPED_TRACE(typed.toStdString());
        CComFileDialog dialog(0, nullptr, nullptr, cpDir.c_str(), nullptr, nullptr);
        bool staysOpen = false;
        whenDialogUp([&](QFileDialog& d) {
            confirm(d, typed);
            staysOpen = d.isVisible();
            d.reject();
        });
        EXPECT_EQ(dialog.DoModal(), 2);
        EXPECT_TRUE(staysOpen);
        EXPECT_FALSE(fs::exists(dir / typed.toStdString()));
    }
}

TEST_F(FileDialogTest, CancelSpeaksOnlyWhenAsked)
{
    for (const bool announce : {false, true}) {
        SCOPED_TRACE(announce);
        SpeechLog::clear();
        CComFileDialog dialog(0, nullptr, nullptr, cpDir.c_str(), nullptr, nullptr);
        if (announce)
            dialog.SetExtendedStyle(dialog.GetExtendedStyle() | CComFileDialog::kStyleSpeakOnCancel);
        whenDialogUp([](QFileDialog& d) { d.reject(); });
        EXPECT_EQ(dialog.DoModal(), 2);
        EXPECT_EQ(dialog.GetSelectedCount(), 0);
        EXPECT_EQ(dialog.GetFolderPath(), "");
        // Only spoken texts are collected here; the call that stops running speech is counted
        // separately below.
        const auto texts = SpeechLog::events(tv::test::SpeechEvent::Kind::Text);
        if (!announce) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        EXPECT_EQ(SpeechLog::stops(), 1);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].utf8, "パス");
        EXPECT_EQ(texts[0].a, 4);
        EXPECT_EQ(texts[0].b, 1);
    }
}

// The input method is closed while the dialog runs, whatever its state before. Afterwards it is as
// it was: state 2 goes to 1 and back to 2, and state 1 stays 1.
TEST_F(FileDialogTest, InputMethodIsClosedWhileTheDialogRunsAndRestoredAfter)
{
    tv::test::FakeInputMethod ime(root());
    ASSERT_TRUE(ime.serveFcitx5());
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        // Set before the dialog is constructed, so the test does not depend on which step saves
        // the state.
        ime.framework().fcitxState = open ? 2 : 1;
        CComFileDialog dialog(1, nullptr, nullptr, cpDir.c_str(), nullptr, nullptr);
        int during = 0;
        whenDialogUp([&](QFileDialog& d) {
            // Read inside the callback, since only there is the dialog still running.
            during = ime.framework().fcitxState;
            d.reject();
        });
        EXPECT_EQ(dialog.DoModal(), 2);
        EXPECT_EQ(during, 1);
        EXPECT_EQ(ime.framework().fcitxState.load(), open ? 2 : 1);
    }
}

// SetExtendedStyle returns the style in force before the call, so each pair of checks shows the
// old value and then the merged one.
TEST_F(FileDialogTest, ExtendedStyleBits)
{
    CComFileDialog open(1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(open.GetExtendedStyle(), CComFileDialog::kStyleFileMustExist);
    CComFileDialog save(0, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(save.GetExtendedStyle(), CComFileDialog::kStyleOverwritePrompt);

    // The refusal of existing files replaces the prompt bits; multiple selection and the cancel
    // announcement stay once given.
    EXPECT_EQ(save.SetExtendedStyle(0x211), CComFileDialog::kStyleOverwritePrompt);
    EXPECT_EQ(save.GetExtendedStyle(), 0x211u);
    // 0x01C is 0x010, 0x008 and 0x004. 0x010 drops the other two, and 0x200 and 0x001 stay from
    // before, so the style is 0x211 again.
    EXPECT_EQ(save.SetExtendedStyle(0x01C), 0x211u);
    EXPECT_EQ(save.GetExtendedStyle(), 0x211u);
    // Without 0x010 in the new value, 0x004 is kept and the earlier 0x010 goes: 0x200, 0x001 and
    // 0x004 make 0x205.
    EXPECT_EQ(save.SetExtendedStyle(0x004), 0x211u);
    EXPECT_EQ(save.GetExtendedStyle(), 0x205u);
}

TEST_F(FileDialogTest, FolderDialogGivesTheFolderWithASeparator)
{
    // Nothing typed: the folder shown.
    for (const char* typed : {"sub", ""}) {
        SCOPED_TRACE(typed);
        CComFolderDialog dialog(cpDir.c_str(), nullptr);
        EXPECT_EQ(dialog.SetWindowText(sj("保存先の選択").c_str(), -1), 1);
        // The folder dialog has no label text at 3, unlike the file dialog, and refuses it with 0.
        EXPECT_EQ(dialog.SetWindowText("x", 3), 0);
        QString title;
        whenDialogUp([&](QFileDialog& d) {
            title = d.windowTitle();
            confirm(d, QString::fromUtf8(typed));
        });
        ASSERT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(title, QStringLiteral("保存先の選択"));
        // "sub" gives the folder plus "/sub/", and an empty name gives the folder plus a single
        // "/", without a doubled separator.
        EXPECT_EQ(dialog.GetPathName(), cpDir + "/" + typed + (*typed ? "/" : ""));

        // The same object is run again, to show that a cancel clears the path of the confirmed run
        // before it.
        whenDialogUp([](QFileDialog& d) { d.reject(); });
        EXPECT_EQ(dialog.DoModal(), 2);
        EXPECT_EQ(dialog.GetPathName(), "");
    }

    // The extended style: kept as given; with the cancel announcement a cancel says "パス".
    CComFolderDialog dialog(cpDir.c_str(), nullptr);
    // All bits but 0x008 are set, and they come back unchanged: this dialog does not merge or drop
    // bits as the file dialog does.
    EXPECT_EQ(dialog.SetExtendedStyle(uint32_t(-9)), 0u);
    EXPECT_EQ(dialog.GetExtendedStyle(), uint32_t(-9));
    tv::test::SpeechLog::clear();
    whenDialogUp([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(tv::test::SpeechLog::texts(), std::vector<std::string>{"パス"});
    // Setting 0 also takes the cancel announcement away, so the next cancel is silent.
    EXPECT_EQ(dialog.SetExtendedStyle(0), uint32_t(-9));
    tv::test::SpeechLog::clear();
    whenDialogUp([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_TRUE(tv::test::SpeechLog::texts().empty());
}

// Points the product directory into the test's own folder, so that the machine's settings come
// from a file the test writes.
class FileDialogSettingsTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        // Copied into a string before setenv replaces the value the pointer refers to. An unset
        // variable is kept as an empty string, because a std::string cannot be built from a null
        // pointer.
        m_oldProduct = std::getenv("TAVREL_PRODUCT_DIR") ? std::getenv("TAVREL_PRODUCT_DIR") : "";
        ::setenv("TAVREL_PRODUCT_DIR", (root() / "product").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("TAVREL_PRODUCT_DIR", m_oldProduct.c_str(), 1);
        // Comes last, after the environment variable has been put back.
        TavrelTest::TearDown();
    }

private:
    std::string m_oldProduct;
};

// A user value decides whenever it exists, even 0 over the machine's 1. Without it the machine's
// value counts, and without both the answer is 0. The answer is 0 or 1, so a user value of 2 gives
// 1.
TEST_F(FileDialogSettingsTest, UserWinFileDlgWinsOverTheMachines)
{
    struct Case {
        // No value means that the entry is absent, which is a different case from 0.
        std::optional<DWORD> user, machine;
        int expected;
    } cases[] = {
        {{}, {}, 0}, {0, 1, 0}, {{}, 1, 1}, {2, 0, 1}, {{}, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 in the trace stands for an absent value.
        SCOPED_TRACE(testing::Message() << c.user.value_or(99) << " " << c.machine.value_or(99));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tv::reg::kGlobalSettingsKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // The key lives on from case to case, so a value written by the previous one must be
        // deleted when this case has none.
        if (c.user)
            RegSetValueEx(key, "WinFileDlg", REG_DWORD, &*c.user, sizeof(DWORD));
        else
            RegDeleteValue(key, "WinFileDlg");
        RegCloseKey(key);
        // Rewritten for each case, and empty when the machine has no value. A dword takes eight
        // hex digits, and seven zeros are already in the text, so the table can use only one-digit
        // values: 1 becomes 00000001.
        tv::test::writeFile(root() / "product" / "hklm.reg",
                            c.machine ? "[Software\\QRW\\System Global\\Settings]\n\"WinFileDlg\"=dword:0000000" +
                                            std::to_string(*c.machine) + "\n"
                                      : std::string());
        EXPECT_EQ(CComFileDialog::IsWinFileDlg(), c.expected);
    }
}

} // namespace
