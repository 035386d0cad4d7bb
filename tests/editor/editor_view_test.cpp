// The editor view: shared settings with their defaults and limits, the first-run copy of the user
// files, the screen reader's speech commands, and printing to a PDF file.

#include "tests/editor/editor_fixture.h"

#include "editor/VelEditPrint.h"
#include "platform/print/Print.h"
#include "shared/RegistryAccess.h"

#include <QAccessible>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>

using namespace tv::edit;
using namespace tv::ui;
using tv::cp::sj;
using tv::test::SpeechLog;

namespace {

// Create comes before WriteInt so that a key that does not exist yet can take the value; later
// LoadSettings and CopyUserFiles calls in the same test then read it.
void writeSetting(const char* key, const char* name, int value)
{
    CRegistryAccess reg;
    reg.SetKey(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS);
    reg.Create();
    reg.WriteInt(name, value);
}

} // namespace

TEST_F(EditorTest, SettingsHaveTheirDefaultsAndLimits)
{
    // Zeroing first means that each 1 expected below was put there by LoadSettings. The test has
    // stored nothing yet, so this load shows the defaults.
    VelEditSettings s{};
    CVelEditView::LoadSettings(&s, kSettingsAll);
    EXPECT_EQ(s.pagekeyScroll, 1);
    EXPECT_EQ(s.editBeep, 1);
    EXPECT_EQ(s.readSelected, 1);
    EXPECT_EQ(s.findReadCursorAfter, 1);
    EXPECT_EQ(s.colorQuotedLine, 1);
    EXPECT_EQ(s.readSkipCR, 1);
    EXPECT_EQ(s.readBriefURL, 0);
    EXPECT_EQ(std::string(s.quotations), sj(">|＞〉》"));
    // A number outside its limits is not kept: the stored 7 loads as 1, the default seen above,
    // and the stored 9 loads as 0.
    const char* key = "Software\\QRW\\Quillo\\Common Settings";
    writeSetting(key, "cuPagekeyScroll", 7);
    writeSetting(key, "mlPitchChgQuotedLine", 9);
    writeSetting(key, "cuFreeCursor", 5);
    writeSetting(key, "reEditBeep", 0);
    VelEditSettings t{};
    // A marker that neither the stored 0 nor the default 1 could produce, so finding 42 afterwards
    // proves the field was left untouched.
    t.editBeep = 42;
    CVelEditView::LoadSettings(&t, kSettingsCursor | kSettingsMail);
    EXPECT_EQ(t.pagekeyScroll, 1);
    EXPECT_EQ(t.pitchChgQuotedLine, 0);
    EXPECT_EQ(t.freeCursor, 1); // a bool: non-zero counts as 1
    EXPECT_EQ(t.editBeep, 42);  // group 4 was not asked for
}

TEST_F(EditorTest, FirstRunCopyNeverOverwritesTheUsersFiles)
{
    const auto user = CVelEditView::GetUserDataFolder();
    EXPECT_EQ(user, dataHome() / "QRW" / "Quillo");
    // the first view (in SetUp) copied the shipped files
    EXPECT_TRUE(std::filesystem::exists(user / "Regfind.ini"));
    EXPECT_TRUE(std::filesystem::exists(user / "Sample.skip"));
    // an own Regfind.ini survives a later copy
    writeSetting("Software\\QRW\\Quillo\\Settings", "UserSetup", 0);
    // UserSetup is back at 0, so the next call copies again. One file now has its own content and
    // the other is about to go, so that single call has to keep the first and restore the second.
    tv::test::writeFile(user / "Regfind.ini", "[Find]\r\nFind1=\"mine\",0,x\r\n");
    std::filesystem::remove(user / "Sample.skip");
    EXPECT_EQ(CVelEditView::CopyUserFiles(), 1);
    EXPECT_EQ(tv::test::readFile(user / "Regfind.ini"), "[Find]\r\nFind1=\"mine\",0,x\r\n");
    EXPECT_TRUE(std::filesystem::exists(user / "Sample.skip"));
    EXPECT_EQ(CVelEditView::CopyUserFiles(), 0); // noted: not again
    // without a "User" folder nothing is copied and the copy is tried again next time
    writeSetting("Software\\QRW\\Quillo\\Settings", "UserSetup", 0);
    CRegistryAccess common;
    common.SetKey(HKEY_CURRENT_USER, "Software\\QRW\\Quillo\\Common Settings", KEY_ALL_ACCESS);
    common.Create();
    const std::string empty = (root() / "empty").string();
    std::filesystem::create_directories(empty);
    common.WriteValue("dtDataFolder", REG_SZ, empty.c_str(), static_cast<DWORD>(empty.size() + 1));
    EXPECT_EQ(CVelEditView::GetEditorDataFolder(), std::filesystem::path(empty));
    EXPECT_EQ(CVelEditView::CopyUserFiles(), 0);
    CRegistryAccess settings;
    settings.SetKey(HKEY_CURRENT_USER, "Software\\QRW\\Quillo\\Settings", KEY_READ);
    // Still 0 after the call that copied nothing; had the call set it, a later one with a proper
    // data folder would skip the copy.
    EXPECT_EQ(settings.GetInt("UserSetup", 0), 0);
}

TEST_F(EditorTest, SpeechCommands)
{
    SetText("abc");
    EXPECT_TRUE(view->OnSpeechCommand("ReadCurPos"));
    EXPECT_FALSE(SpeechLog::texts().empty());
    EXPECT_FALSE(view->OnSpeechCommand("ReadEverything"));
    // Speech has to last, or reading could be over before Ready and the second ReadAll are checked
    // below.
    SpeechLog::speakEachFor(2000);
    EXPECT_TRUE(view->OnSpeechCommand("ReadAll"));
    EXPECT_FALSE(view->Ready());
    // Taken while the first reading runs. The second ReadAll returns true as a known command, so
    // only an unchanged count shows that no new reading began.
    const int started = view->Count(VEN_READSTART);
    EXPECT_TRUE(view->OnSpeechCommand("ReadAll")); // handled, but nothing starts while reading
    EXPECT_EQ(view->Count(VEN_READSTART), started);
    EXPECT_FALSE(view->IsCommandReady(false));
    Ctrl().StopReading();
    EXPECT_TRUE(view->IsCommandReady(false));
}

TEST_F(EditorTest, PrintsTheTextToPdfWithItsTitle)
{
    const auto pdf = root() / "out.pdf";
    tv::print::setPdfOutput(pdf.string());
    SetText("first line\r\nsecond line\r\nthird line");
    VelHostPrintRecord rec{};
    std::strcpy(rec.title, "Report title");
    rec.dialogWords[0] = rec.dialogWords[1] = rec.dialogWords[2] = -1;
    const std::string face = sj("ＭＳ ゴシック");
    std::strcpy(rec.face, face.c_str());
    rec.size = 105;
    rec.fontSetting = 0;
    const int32_t switches[5] = {1, 0, 0, 1, 1};
    std::copy(std::begin(switches), std::end(switches), rec.switches);
    const int32_t margins[4] = {95, 67, 95, 67};
    std::copy(std::begin(margins), std::end(margins), rec.margins);
    // the speaking dialog opens on the printer list; Enter moves on through the copies to OK
    int enters = 0;
    // Send does not return until the dialog closes, so the keys must be queued beforehand. The
    // timer fires inside the dialog's own event loop, once it is the active modal widget.
    QTimer::singleShot(0, [&enters] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // Stops as soon as the dialog is no longer the active one. The cap of 5 ends the loop if
        // Enter does not close it, and the check after Send then fails, so the dialog has to close
        // by the fourth Enter.
        for (; enters < 5 && QApplication::activeModalWidget() == dialog; ++enters)
            tv::test::keyInto(*dialog, Qt::Key_Return);
    });
    EXPECT_EQ(Send(WM_VELEDIT_PRINTDLG, 0, &rec), 1);
    tv::print::setPdfOutput("");
    EXPECT_LT(enters, 5);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // Needs the pdftotext program on the path; "-" sends the text to standard output. If the
    // program cannot start, waitForFinished returns false and the test stops here.
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(pdf.string()), "-"});
    ASSERT_TRUE(text.waitForFinished(10000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    // indexOf gives -1 for a missing string. With the title at 0 or later and each position larger
    // than the one before, the order checks also prove that all three lines were printed.
    const int title = out.indexOf("Report title"), first = out.indexOf("first line"),
              second = out.indexOf("second line"), third = out.indexOf("third line");
    EXPECT_GE(title, 0) << out.toStdString();
    EXPECT_LT(title, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_TRUE(tv::test::waitFor([&] { return view->hasFocus(); }));
}

TEST_F(EditorTest, PrintingGoesToTheChosenPrinterAndItsPage)
{
    // Both messages must open a dialog and print. The message number in the file names keeps a PDF
    // from the first round from satisfying the second.
    for (const unsigned message : {WM_VELEDIT_PRINTDLG, WM_VELEDIT_PRINTSETUP}) {
        SCOPED_TRACE(message);
        const auto first = root() / ("first" + std::to_string(message) + ".pdf");
        const auto second = root() / ("second" + std::to_string(message) + ".pdf");
        tv::print::setPdfOutput(first.string()); // the default, A4
        // This page differs from A4, so the 400 x 600 points that pdfinfo reports below show that
        // the chosen target's page was used.
        tv::print::addPdfTarget(second.string(), {400, 600});
        SetText("printed text");
        VelHostPrintRecord rec{};
        std::strcpy(rec.title, "T");
        rec.dialogWords[0] = rec.dialogWords[1] = rec.dialogWords[2] = -1;
        rec.size = 105;
        const int32_t margins[4] = {100, 50, 100, 50};
        std::copy(std::begin(margins), std::end(margins), rec.margins);
        // Down picks the second printer in the list; Enter goes on to OK
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            tv::test::keyInto(*dialog, Qt::Key_Down);
            for (int i = 0; i < 5 && QApplication::activeModalWidget() == dialog; ++i)
                tv::test::keyInto(*dialog, Qt::Key_Return);
        });
        EXPECT_EQ(Send(message, 0, &rec), 1);
        tv::print::setPdfOutput("");
        EXPECT_FALSE(std::filesystem::exists(first));
        ASSERT_TRUE(std::filesystem::exists(second));
        QProcess info;
        info.start("pdfinfo", {QString::fromStdString(second.string())});
        ASSERT_TRUE(info.waitForFinished(10000));
        EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains("400 x 600 pts"));
        EXPECT_TRUE(std::equal(std::begin(margins), std::end(margins), rec.margins)); // per mille, as handed in
    }
}

TEST_F(EditorTest, CancellingThePrintDialogPrintsNothing)
{
    const auto pdf = root() / "none.pdf";
    tv::print::setPdfOutput(pdf.string());
    SetText("x");
    VelHostPrintRecord rec{};
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        tv::test::keyInto(*dialog, Qt::Key_Escape);
    });
    // The result is 1 here just as after printing, so it does not tell whether anything was
    // printed; the missing file does.
    EXPECT_EQ(Send(WM_VELEDIT_PRINTDLG, 0, &rec), 1);
    tv::print::setPdfOutput("");
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_TRUE(Heard("パス"));
}

// Assistive technology reads the text, the caret and the selection in characters (a Japanese
// character is one, paragraphs end with "\n"); a change is told as the text taken out and put in.
TEST_F(EditorTest, ScreenReadersReadTheTextCaretAndSelection)
{
    SetText("会議は明日です\r\n場所は三階");
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::EditableText);
    EXPECT_EQ(access->childCount(), 0) << "the viewport does not claim the focus beside the text";
    QAccessibleTextInterface* text = access->textInterface();
    ASSERT_NE(text, nullptr);
    // An end of -1 reads to the end of the text. The count below is 7 characters, one "\n" and 5
    // characters, 13 in all, although the text was set with "\r\n".
    EXPECT_EQ(text->text(0, -1), QStringLiteral("会議は明日です\n場所は三階"));
    EXPECT_EQ(text->characterCount(), 13);

    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_Right);
    // Down goes to position 8, just past the 7 characters and the "\n", and Right makes it 9.
    EXPECT_EQ(text->cursorPosition(), 9) << "second paragraph, second character";
    QTest::keyClicks(view.get(), QStringLiteral("x"));
    // The text and caret checks below hold only once the x is in, so the wait comes first. The x
    // lands at 9 and pushes the caret to 10.
    ASSERT_TRUE(tv::test::waitFor([&] { return text->characterCount() == 14; })) << "typed characters come in";
    EXPECT_EQ(text->text(0, -1), QStringLiteral("会議は明日です\n場x所は三階"));
    EXPECT_EQ(text->cursorPosition(), 10);

    text->setSelection(0, 1, 3);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    // The end is exclusive: 1 to 3 covers the characters at 1 and 2.
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 3));
    EXPECT_EQ(text->text(start, end), QStringLiteral("議は"));
    text->setCursorPosition(12);
    EXPECT_EQ(text->cursorPosition(), 12);
    EXPECT_EQ(text->selectionCount(), 0);

    // Each change holds a position, the text taken out and the text put in. The shared beginning
    // is matched first: from ああ to あああ both old characters match, so the addition sits at 2. Equal
    // texts give their length, 2, with nothing taken out or put in.
    const struct {
        const char16_t *old, *now;
        TextChange change;
    } cases[] = {
        {u"場所", u"場x所", {1, {}, QStringLiteral("x")}},
        {u"場所は", u"場は", {1, QStringLiteral("所"), {}}},
        {u"ああ", u"あああ", {2, {}, QStringLiteral("あ")}},
        {u"", u"本文", {0, {}, QStringLiteral("本文")}},
        {u"同じ", u"同じ", {2, {}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textChange(QString::fromUtf16(c.old), QString::fromUtf16(c.now)), c.change)
            << QString::fromUtf16(c.old).toStdString();
}
