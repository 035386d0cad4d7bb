// The mail viewer, the preview and the attachments and find dialogs, opened from the real mail list
// over the engine and a filled store, with the recording speech double and stand-ins for the file,
// folder and editor dialogs and the desktop.

#include "editor/EditCommands.h"
#include "editor/VelEditMessages.h"
#include "mllist/MlCommands.h"
#include "mllist/MlConsView.h"
#include "mllist/MlDialogs.h"
#include "mllist/MlListFrame.h"
#include "mllist/MlListUi.h"
#include "mllist/MlListView.h"
#include "mllist/MlPrevView.h"
#include "platform/sound/Sound.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxReadingAids.h"
#include "shared/IniProfile.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"
#include "tests/mllist/MailListFixture.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechLog.h"

#include <QApplication>
#include <QScreen>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

using tv::cp::sj;
using tv::test::SpeechLog;
using namespace tv::ui;
using namespace tv::edit;

namespace {

// The dialogs of files, folders and the editor, the questions and the desktop, answered and recorded.
class ViewerUi : public tv::MlListUi, public tv::ReadingAidsUi {
public:
    // The recorded form is caption, colon, text, both turned into UTF-8, so a test can match the
    // start of an entry against a plain literal. The answer is read at call time, so a dialog
    // handler may change it between two questions.
    int messageBox(CPmxSettings&, const std::string& text, const std::string& caption, unsigned) override
    {
        questions.push_back(tv::cp::toUtf8(caption) + ": " + tv::cp::toUtf8(text));
        return answer;
    }
    bool openWithDesktop(const QUrl& url) override
    {
        opened.push_back(url.toString().toStdString());
        return true;
    }
    // An empty `folder` plays the user who cancels: the result is false and `chosen` keeps what
    // the caller put there.
    bool chooseFolder(std::string& chosen, const std::string&) override
    {
        if (folder.empty())
            return false;
        chosen = folder;
        return true;
    }
    // Unlike chooseFolder, this writes `path` even when it reports a cancel, which an empty
    // `textFile` stands for.
    bool chooseTextFile(std::string& path, const std::string&) override
    {
        path = textFile;
        return !path.empty();
    }
    // The search is reported as accepted and not exact, so a test that sets `find` exercises the
    // folded comparison. The history argument is left alone.
    int runTextFindDialog(std::string& text, bool& exact, std::vector<std::string>&) override
    {
        text = find;
        exact = false;
        return 1;
    }
    // Reads twenty slots, so the caller's array must hold at least that many. Titles are appended
    // on each call: after two calls the list has forty, and index 0 still belongs to the first
    // one. The value returned is a 0-based slot index.
    int chooseFavorite(VelFavEntry* favorites, QWidget*) override
    {
        for (int i = 0; i < 20; ++i)
            favoriteTitles.push_back(favorites[i].title);
        return favorite;
    }
    int runSkipSettings(const std::string&, std::string& name, bool& set, bool& guide) override
    {
        name = skipName;
        set = skipSet;
        guide = true;
        return 1;
    }

    // These fields are the script of the answers and must be set before the command that asks is
    // sent, because the dialogs return at once instead of waiting for input.
    int answer = IDYES;
    std::string folder, find, skipName, textFile;
    bool skipSet = false;
    int favorite = -1;
    std::vector<std::string> questions, opened, favoriteTitles;
};

// Runs the Qt event loop until the condition holds, since closing a viewer and reading aloud go on
// in events after a command has returned. The condition is tested before the clock, so one that
// already holds costs nothing. False means that `ms` milliseconds passed first.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class MailViewerTest : public MailListTest {
protected:
    // A fatal failure in the base SetUp ends just that function, so it has to be checked here
    // before anything is built on it. The dialog doubles are installed before the list frame
    // exists, so whatever the frame asks is answered by `ui`.
    void SetUp() override
    {
        MailListTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadSpeechApi();
        SpeechSetStatus(0x10001, 28, 0); // no reading on opening unless a test asks for it
        tv::setMlListUi(&ui);
        tv::setReadingAidsUi(&ui);
        host = std::make_unique<tv::test::PmxTestHost>();
        host->show();
        // The frame is created through the module's exported entry points, as a host would do it,
        // and so must be released with exportDelete and not with a plain delete.
        frame = static_cast<CMlListFrame*>(tv::pmx::exportNew([]() -> CPmxFrame* { return new CMlListFrame; }, 0));
        ASSERT_NE(frame, nullptr);
        const PmxParentInfo parent{host.get(), host.get(), host.get()};
        PmxContInfo cont;
        cont.flags[0] = 255;
        ASSERT_TRUE(tv::pmx::exportCreateEx(frame, host->pane(), PMX_STYLE_VIEW, &parent, &cont));
    }
    // Runs even when SetUp stopped early, hence the check of `frame`. The frame goes before the
    // host whose pane it sits in, and events are run between the two so that work queued by the
    // deletion still finds the host. The doubles are unset while `ui`, a member of this fixture,
    // is still alive.
    void TearDown() override
    {
        SpeechSetStatus(0x10001, 28, 0);
        if (frame)
            tv::pmx::exportDelete(frame);
        QApplication::processEvents();
        host.reset();
        tv::setMlListUi(nullptr);
        tv::setReadingAidsUi(nullptr);
        FreeSpeechApi();
        MailListTest::TearDown();
    }
    // The box info is a local passed by address, which works because SendMessage returns only
    // after the frame has handled it. A failed assertion here ends this function, not the test
    // that called it.
    void showBox(int box = BoxInbox)
    {
        PmxBoxInfo info{};
        info.account = int32_t(account);
        info.box = box;
        ASSERT_EQ(SendMessage(frame, WM_PMX_SELECTBOX, 1, reinterpret_cast<LPARAM>(&info)), 0);
    }
    // Shows the box and opens the viewer on its newest mail.
    CMlConsView* openViewer(int box = BoxInbox)
    {
        // The log is cleared between showing the box and opening the mail, so what heard() finds
        // afterwards was said by the opening and not by the list.
        showBox(box);
        SpeechLog::clear();
        frame->GetListView()->RunCommand(ID_ML_OPEN);
        viewer = static_cast<CMlConsFrame*>(frame->GetNested());
        return viewer ? viewer->GetBodyView() : nullptr;
    }
    // Needs a viewer that is open: `viewer` is set by openViewer() and is not reset when the
    // viewer closes, so call openViewer() again before sending more commands.
    void command(unsigned id) { SendMessage(viewer, WM_COMMAND, id, 0); }
    // Line and column as the editor reports them, both counted from 1: the top of the text is {1,
    // 1}.
    std::pair<int, int> caret(CMlMailTextView* view)
    {
        VelCursorStatus c{};
        view->Editor(WM_VELEDIT_GETCURSOR, 0, reinterpret_cast<LPARAM>(&c));
        return {c.line, c.column};
    }
    // Looks for a substring in every text logged since the last clear. A false result means "not
    // so far", so wait for the reading to end before relying on it.
    bool heard(const std::string& utf8)
    {
        for (const std::string& t : SpeechLog::texts())
            if (t.find(utf8) != std::string::npos)
                return true;
        return false;
    }
    std::filesystem::path userFolder() { return CVelEditView::GetUserDataFolder(); }

    ViewerUi ui;
    std::unique_ptr<tv::test::PmxTestHost> host;
    // Neither pointer is a smart one: the frame is released in TearDown, and the viewer is the
    // frame's nested window, borrowed here.
    CMlListFrame* frame = nullptr;
    CMlConsFrame* viewer = nullptr;
};

} // namespace

TEST_F(MailViewerTest, OpeningShowsTheHeaderAndReadsTheBodyWhenTheReaderAsks)
{
    // A subject that kept its line breaks is one line of the header.
    store({{.Subject = "Hello\r\n there\nagain",
            .From = "Sato <sato@x.jp>",
            .To = "me@x.jp",
            .Body = "first line\r\nsecond line"}});
    // SetUp switched this item off; it has to be on before the viewer opens, because the opening
    // is what starts the reading. Making each text last a while keeps the reading going long
    // enough for Esc to arrive in the middle of it.
    SpeechSetStatus(0x10001, 28, 1);
    SpeechLog::speakEachFor(300);
    CMlConsView* body = openViewer();
    ASSERT_NE(body, nullptr);
    // Without a stored placement the viewer opens at a reading size, not at its minimum.
    ASSERT_NE(viewer->screen(), nullptr);
    const QSize screen = viewer->screen()->availableGeometry().size();
    // On a screen with 1280 by 800 usable pixels this asks for at least 960 by 600, and for a body
    // at least 266 high.
    EXPECT_GE(viewer->width(), screen.width() * 3 / 4);
    EXPECT_GE(viewer->height(), screen.height() * 3 / 4);
    EXPECT_GE(body->height(), screen.height() / 3);
    std::vector<std::string> lines;
    CMlMailHelper().BuildHeaderLines(body->Row(), lines);
    ASSERT_FALSE(lines.empty());
    // Each line break becomes one space, and a space that follows the break is not doubled: CR LF
    // and space before "there" give a single one.
    EXPECT_EQ(lines.front(), sj("題名     : ") + "Hello there again");
    const std::string text = body->Ctrl().Text();
    EXPECT_EQ(text.rfind(lines.front() + "\r\n", 0), 0u) << tv::cp::toUtf8(text);
    EXPECT_NE(text.find(sj("-- これより本文 --") + "\r\n\r\nfirst line"), std::string::npos);
    EXPECT_TRUE(body->IsAutoReading());
    EXPECT_EQ(caret(body).first, int(lines.size()) + 4) << "the reading starts at the body";
    // Esc during the reading that starts on opening stops it but does not close the viewer.
    ASSERT_TRUE(waitFor([&] { return heard("first"); }));
    QTest::keyClick(body, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !body->IsAutoReading(); }));
    // Gives a close that the first Esc might have queued the chance to run, so that the check
    // below would notice it.
    QApplication::processEvents();
    EXPECT_EQ(frame->GetNested(), viewer);
    SpeechLog::speakEachFor(0);
    // After it Esc goes back to the list, which marks the mail read.
    QTest::keyClick(body, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return frame->GetNested() == nullptr; }));
    MlMailRow row;
    ASSERT_TRUE(frame->GetListView()->FetchRow(1, row, false));
    EXPECT_EQ(row.Read, 1);
}

TEST_F(MailViewerTest, EmptyBodyAndQuietReader)
{
    store({{.Subject = "empty", .From = "a@x.jp", .Body = ""}});
    const struct {
        int item28;
        bool saysNoBody;
        bool caretAtTop;
    } cases[] = {{1, true, false}, {0, false, true}};
    for (const auto& c : cases) {
        SpeechSetStatus(0x10001, 28, c.item28);
        CMlConsView* body = openViewer();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(heard("本文なし"), c.saysNoBody) << c.item28;
        EXPECT_FALSE(body->IsAutoReading());
        std::vector<std::string> lines;
        CMlMailHelper().BuildHeaderLines(body->Row(), lines);
        EXPECT_EQ(caret(body).first, c.caretAtTop ? 1 : int(lines.size()) + 4) << c.item28;
        // The viewer closes through events, so the round waits until it is gone; otherwise the
        // next openViewer() could pick up the old one.
        command(ID_MV_BACK);
        ASSERT_TRUE(waitFor([&] { return frame->GetNested() == nullptr; }));
    }
}

TEST_F(MailViewerTest, TheBodyIsReadOnlyButCopiesAndFindsFolded)
{
    store({{.Subject = "s", .From = "a@x.jp", .Body = "xyz\r\nfind ABC here"}});
    CMlConsView* body = openViewer();
    ASSERT_NE(body, nullptr);
    const std::string before = body->Ctrl().Text();
    // Made after the viewer is open, so the count covers the two refused keys and not sounds of
    // the opening.
    tv::sound::Recording sounds;
    body->setFocus();
    QTest::keyClick(body, Qt::Key_Delete);
    QTest::keyClick(body, Qt::Key_A);
    QApplication::processEvents();
    EXPECT_EQ(body->Ctrl().Text(), before);
    EXPECT_GE(sounds.sounds().size(), 2u) << "each refused key beeps";

    command(ID_MV_SELECT_ALL);
    command(ID_MV_COPY);
    std::string copied = tv::cp::toUtf8(before);
    // Erasing one character at the match drops the CR and leaves the LF. Each pass removes one
    // pair, so the loop ends when none is left.
    for (size_t at; (at = copied.find("\r\n")) != std::string::npos;)
        copied.erase(at, 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), copied) << "line ends as the clipboard keeps them";

    body->Ctrl().MoveCaretTo({0, 0});
    // Full-width lower-case letters, while the mail has half-width capitals: the match needs both
    // width and case folded.
    ui.find = sj("ａｂｃ");
    command(ID_MV_FIND);
    const auto [line, column] = caret(body);
    const std::string lineText = body->Ctrl().Text();
    EXPECT_NE(lineText.find("find ABC"), std::string::npos);
    std::vector<std::string> lines;
    CMlMailHelper().BuildHeaderLines(body->Row(), lines);
    // The body starts at n + 4 for n header lines, and ABC is in its second line, hence n + 5.
    // "find " takes five columns, so the match begins at column 6.
    EXPECT_EQ(line, int(lines.size()) + 5) << "the line of ABC";
    EXPECT_EQ(column, 6);
}

TEST_F(MailViewerTest, OnlyWebLinksUnderTheCursorReachTheDesktop)
{
    store({{.Subject = "s", .From = "a@x.jp", .Body = "http://example.jp/a\r\nfile:///etc/passwd"}});
    CMlConsView* body = openViewer();
    ASSERT_NE(body, nullptr);
    const std::string text = body->Ctrl().Text();
    const int para = 1 + int(std::count(text.begin(), text.begin() + long(text.find("http:")), '\n')); // 1-based
    tv::sound::Recording sounds;
    body->Ctrl().MoveCaretTo({para, 3});
    command(ID_MV_OPEN_LINK);
    EXPECT_TRUE(sounds.sounds().empty()) << "an opened link is no refusal";
    body->Ctrl().MoveCaretTo({para + 1, 3});
    // The paragraph below holds the file: address. Comparing the whole list of opened addresses
    // shows that it was not passed on, and the single beep shows that the user was told.
    command(ID_MV_OPEN_LINK);
    EXPECT_EQ(ui.opened, std::vector<std::string>{"http://example.jp/a"});
    EXPECT_EQ(sounds.sounds().size(), 1u) << "a refused link beeps once";

    // An address under the cursor of the preview (F5) starts a new mail to it, without a beep.
    store({{.Subject = "t", .From = "b@x.jp", .Day = 2, .Body = "write to sato@x.jp"}});
    // The second mail is one day newer, so showing the box again puts it into the preview. Its
    // address begins after the nine characters of "write to ", which places column 12 inside it.
    command(ID_MV_BACK);
    ASSERT_TRUE(waitFor([&] { return frame->GetNested() == nullptr; }));
    showBox();
    CMlPrevView* preview = frame->GetPreview();
    preview->Ctrl().MoveCaretTo({1, 12});
    // The recorder already holds the beep of the refused link, so the count is compared with its
    // value just before the command.
    const size_t before = sounds.sounds().size();
    SendMessage(preview, WM_COMMAND, ID_MV_OPEN_LINK, 0);
    EXPECT_EQ(sounds.sounds().size(), before);
}

TEST_F(MailViewerTest, AttachmentsDialogSavesAllWithTheOverwriteQuestion)
{
    store({{.Subject = "files",
            .From = "a@x.jp",
            .Attachments = {{"a.txt", "alpha"}, {"b.htm", "<b>"}},
            .Body = "see files"}});
    const std::filesystem::path out = std::filesystem::path(folder) / "out";
    std::filesystem::create_directories(out);
    // This existing file is what causes the overwrite question. There is no b.htm in the folder,
    // so saving both files asks once.
    tv::test::writeFile(out / "a.txt", "old");
    ui.folder = out.string() + "/";
    CMlConsView* body = openViewer();
    ASSERT_NE(body, nullptr);

    // Opening the .htm alone asks with the warning; No keeps the dialog open; then everything is saved.
    std::vector<std::string> rowTexts;
    ui.answer = IDNO;
    // The handler is registered before the command because the dialog is modal: it runs while
    // command() is still inside the dialog, and the checks after it see what the handler left in
    // the captured locals.
    onDialog([&](QWidget& d) {
        auto& dialog = static_cast<CMlAttachDlg&>(d);
        auto* list = qobject_cast<QListWidget*>(dialog.GetDlgItem(CMlAttachDlg::IDC_ROWS));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            rowTexts.push_back(tv::cp::fromUtf8(list->item(i)->text().toStdString()));
        list->clearSelection();
        // Two attachments give five rows: save all at 0, save each at 1 and 2, open each at 3 and
        // 4. Row 4 therefore opens b.htm, the file that needs the warning.
        list->item(4)->setSelected(true);
        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible()) << "refused: the dialog stays";
        // The answer changes before the second OnOK, so the overwrite question that this one
        // raises gets a Yes.
        ui.answer = IDYES;
        list->clearSelection();
        list->item(0)->setSelected(true);
        dialog.OnOK();
    });
    command(ID_ML_ATTACHMENTS);
    EXPECT_EQ(rowTexts,
              (std::vector<std::string>{sj("すべて保存"), "a.txt 5" + sj("ﾊﾞｲﾄを保存"), "b.htm 3" + sj("ﾊﾞｲﾄを保存"),
                                        "a.txt" + sj("を開く"), "b.htm" + sj("を開く")}));
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_NE(ui.questions[0].find("警告！"), std::string::npos) << ui.questions[0];
    EXPECT_EQ(ui.questions[1].rfind("上書きの確認: a.txt", 0), 0u) << ui.questions[1];
    EXPECT_EQ(tv::test::readFile(out / "a.txt"), "alpha");
    EXPECT_EQ(tv::test::readFile(out / "b.htm"), "<b>");
    EXPECT_TRUE(heard("保存 終わり"));
    EXPECT_EQ(std::string(viewer->GetContOption()->DefaultPath), ui.folder) << "the folder saved to is kept";

    // Showing the box again closes the viewer: its mail belonged to the set replaced.
    ASSERT_EQ(SendMessage(frame, WM_PMX_RELOADBOX, 0, 0), 0);
    ASSERT_TRUE(waitFor([&] { return frame->GetNested() == nullptr; }));
}

TEST_F(MailViewerTest, ChoosingNoFolderKeepsTheDialogAndAMissingListIsReported)
{
    const std::vector<int> ids = store({{.Subject = "one", .Attachments = {{"x.bin", "1"}}}});
    CMlConsView* body = openViewer();
    ASSERT_NE(body, nullptr);
    bool stayed = false;
    onDialog([&](QWidget& d) {
        auto& dialog = static_cast<CMlAttachDlg&>(d);
        // Cleared inside the handler, after the dialog has announced itself, so the row text found
        // later must come from the refused OK.
        SpeechLog::clear();
        dialog.OnOK(); // the save row is selected at the start; no folder is chosen
        stayed = dialog.isVisible();
        dialog.OnCancel();
    });
    command(ID_ML_ATTACHMENTS);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(heard("保存先の選択"));
    EXPECT_TRUE(heard("x.bin 1ﾊﾞｲﾄを保存")) << "the current row is spoken again";

    // Without the mail's .af file the attachment data can't be read. The viewer is still open on
    // that mail, so the failure comes up when the command is sent again, as a message and with no
    // dialog to handle.
    std::filesystem::remove(std::filesystem::path(folder) / (std::to_string(ids[0]) + ".af"));
    ui.questions.clear();
    command(ID_ML_ATTACHMENTS);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].rfind("Tavrel Data Center: 添付ファイル情報へのアクセスに失敗しました", 0), 0u)
        << ui.questions[0];
}

TEST_F(MailViewerTest, SkipReadingFavouritesAndReleasing)
{
    std::filesystem::create_directories(userFolder());
    // The file name without its extension is the name given to the skip option below. The entry
    // has a title and a start pattern but no end. Files and option are in place before the viewer
    // opens, which is when it takes them up.
    tv::test::writeFile(userFolder() / "mail.skip", sj("引用\t^>\t\r\n"));
    tv::test::writeFile(userFolder() / "Regfind.ini", "[Find]\r\nFind1=\"abc\",0,ABC\r\nFind2=\"\",0,xyz\r\n");
    {
        CPmxSettings settings;
        settings.Load(PMXS_PMXEDIT);
        PmxSkipOption skip{1, 1, 1, "mail"};
        settings.SetSkipOption(&skip);
    }
    store({{.Subject = "s", .From = "a@x.jp", .Body = "top\r\n> quoted\r\nafter ABC\r\nxyz"}});
    CMlConsView* body = openViewer();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->ReadSkip());
    body->Ctrl().MoveCaretTo({0, 0});
    SpeechLog::clear();
    command(ID_MV_READ_FROM_CURSOR);
    // Not having heard the quoted line proves something only once the whole text has been read.
    ASSERT_TRUE(waitFor([&] { return !body->Ctrl().ReadingActive(); }));
    EXPECT_TRUE(heard("引用　スキップ"));
    EXPECT_FALSE(heard("quoted"));
    EXPECT_TRUE(heard("after"));

    body->Ctrl().MoveCaretTo({0, 0});
    ui.favorite = 0;
    command(ID_MV_FAVORITE);
    EXPECT_EQ(ui.favoriteTitles[0], "abc");
    const std::string text = body->Ctrl().Text();
    // Counting line ends gives a 0-based line while the caret is 1-based, hence the + 1. "after "
    // takes six columns, so ABC starts at column 7.
    const int para = int(std::count(text.begin(), text.begin() + long(text.find("after ABC")), '\n'));
    EXPECT_EQ(caret(body), std::make_pair(para + 1, 7)) << "slot 1 found ABC";
    // The text of this slot, xyz, does occur on the next line, so a search for it would have moved
    // the caret there. An unchanged caret shows that none was made.
    ui.favorite = 1;
    command(ID_MV_FAVORITE);
    EXPECT_EQ(caret(body), std::make_pair(para + 1, 7)) << "a favourite without a title is not handed over";

    ui.skipSet = false;
    SpeechLog::clear();
    command(ID_MV_SKIP);
    EXPECT_TRUE(heard("読み飛ばし解除"));
    // Loaded afresh to show that the release was stored, while the last check shows that the open
    // viewer follows it too.
    CPmxSettings stored;
    stored.Load(PMXS_PMXEDIT);
    EXPECT_EQ(stored.GetSkipOption()->ReadSkip, 0);
    EXPECT_FALSE(body->ReadSkip());
}

TEST_F(MailViewerTest, MailReadingToggleSenderOfASentMailAndNoFavourites)
{
    std::filesystem::create_directories(userFolder());
    tv::test::writeFile(userFolder() / "Regfind.ini", "[Find]\r\nFind1=\"\",0,x\r\n"); // no titled favourite
    store({{.Subject = "sent", .To = "x@y.jp", .BoxId = 3, .SendAttr = 1, .Body = "text"}});
    ASSERT_NE(openViewer(BoxSent), nullptr);
    CmdUI reply(ID_ML_REPLY);
    ASSERT_TRUE(viewer->OnCmdMsg(ID_ML_REPLY, CN_UPDATE_COMMAND_UI, &reply, nullptr));
    EXPECT_FALSE(reply.enabled) << "no reply to a sent mail";
    SpeechLog::clear();
    CmdUI sender(ID_ML_ADD_SENDER);
    viewer->OnCmdMsg(ID_ML_ADD_SENDER, CN_UPDATE_COMMAND_UI, &sender, nullptr);
    EXPECT_FALSE(sender.enabled);
    // Goes straight to the command handler, past the disabled state checked above, so the handler
    // has to refuse on its own.
    viewer->GetBodyView()->OnCmdMsg(ID_ML_ADD_SENDER, CN_COMMAND, nullptr, nullptr); // as the key would
    EXPECT_EQ(SpeechLog::beeps().size(), 1u) << "adding the sender of a sent mail beeps";
    command(ID_MV_FAVORITE);
    EXPECT_EQ(SpeechLog::beeps().size(), 2u) << "no favourites: the favourite search only beeps";

    // Toggling twice brings bit 0 back to its first value and passes through both states, so both
    // announcements are due whichever state it started in.
    const int first = viewer->GetContOption()->VoiceOption & 1;
    command(ID_MV_MAIL_READING);
    command(ID_MV_MAIL_READING);
    EXPECT_EQ(viewer->GetContOption()->VoiceOption & 1, first);
    EXPECT_TRUE(heard("メール読み しない"));
    EXPECT_TRUE(heard("メール読み スル"));
}

TEST_F(MailViewerTest, PreviewFollowsTheFocusAndReadsFromTheTop)
{
    store({{.Subject = "old", .Body = "old body"}, {.Subject = "new", .Day = 2, .Body = "new body\r\nline two"}});
    showBox();
    CMlPrevView* preview = frame->GetPreview();
    EXPECT_EQ(preview->Ctrl().Text(), "new body\r\nline two");
    auto& list = *frame->GetListView();
    // Row 0 is the older mail, although the box opened with the newer one in the preview. Moving
    // the current row must replace the preview text at once, as nothing is waited for here.
    list.selectionModel()->setCurrentIndex(list.model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(preview->Ctrl().Text(), "old body");
    // Moved away from the start, so that finding the caret at {1, 1} afterwards means ReadAll put
    // it there.
    preview->Ctrl().MoveCaretTo({0, 3});
    SpeechLog::clear();
    EXPECT_EQ(preview->ReadAll(), 0);
    EXPECT_TRUE(heard("old"));
    EXPECT_EQ(caret(preview), std::make_pair(1, 1)) << "back at the top";
}

using MlFindDialogTest = MailViewerTest;

TEST_F(MlFindDialogTest, EmptyTextKeepsTheDialogAndClearingEmptiesTheHistory)
{
    // The dialog works on this vector through a pointer, so clearing takes effect immediately and
    // a later Cancel does not bring the entries back.
    std::vector<std::string> history{"one", "two"};
    CMlFindDlg dialog;
    bool stayed = false, clearEnabled = false;
    onDialog([&](QWidget& d) {
        auto& dlg = static_cast<CMlFindDlg&>(d);
        auto* combo = qobject_cast<QComboBox*>(dlg.GetDlgItem(CMlFindDlg::IDC_TEXT));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 2);
        combo->setCurrentText(QString());
        dlg.OnOK();
        stayed = dlg.isVisible();
        // Text outside the mails' code page is refused, not searched as "?".
        combo->setCurrentText(QString::fromUtf8("café 😀"));
        dlg.OnOK();
        // Stays true only if the dialog survived both refusals, the empty text and the unencodable
        // one.
        stayed = stayed && dlg.isVisible();
        qobject_cast<QPushButton*>(dlg.GetDlgItem(CMlFindDlg::IDC_CLEAR))->click();
        clearEnabled = dlg.GetDlgItem(CMlFindDlg::IDC_CLEAR)->isEnabled();
        dlg.OnCancel();
    });
    EXPECT_EQ(dialog.DoModalEx("", &history, true, false), IDCANCEL);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(heard("検索する文字列を入力してください"));
    EXPECT_TRUE(heard("検索できない文字が含まれています"));
    EXPECT_FALSE(clearEnabled);
    EXPECT_TRUE(history.empty()) << "cleared, then cancelled";
    std::string text;
    bool bodies = false, exact = false;
    // After a cancel there is no result to fetch, even though text had been typed.
    EXPECT_FALSE(dialog.GetResult(&text, &bodies, &exact));

    // An empty history starts with the clear button off; an accepted text comes back with the choices.
    onDialog([&](QWidget& d) {
        auto& dlg = static_cast<CMlFindDlg&>(d);
        EXPECT_FALSE(dlg.GetDlgItem(CMlFindDlg::IDC_CLEAR)->isEnabled());
        qobject_cast<QComboBox*>(dlg.GetDlgItem(CMlFindDlg::IDC_TEXT))->setCurrentText(QStringLiteral("Sato"));
        dlg.OnOK();
    });
    // The same dialog object is used again, so the earlier cancel must not stick. The two flags
    // passed in come back unchanged because the handler touches just the text.
    EXPECT_EQ(dialog.DoModalEx("", &history, true, false), IDOK);
    ASSERT_TRUE(dialog.GetResult(&text, &bodies, &exact));
    EXPECT_EQ(text, "Sato");
    EXPECT_TRUE(bodies);
    EXPECT_FALSE(exact);
}

TEST_F(MailViewerTest, TextSavedToAFileAndTheLineWidthFollowsTheOption)
{
    store({{.Subject = "s", .From = "a@x.jp", .Body = std::string(60, 'x')}});
    CMlConsView* body = openViewer();
    ASSERT_NE(body, nullptr);
    const std::filesystem::path out = std::filesystem::path(folder) / "saved";
    std::filesystem::create_directories(out);
    ui.textFile = (out / "mail.txt").string();
    command(ID_MV_SAVE_TEXT);
    // The whole text of the viewer is saved, header included, not the body alone.
    EXPECT_EQ(tv::test::readFile(out / "mail.txt"), body->Ctrl().Text());
    EXPECT_TRUE(heard("セーブ 終わり"));
    EXPECT_EQ(std::string(viewer->GetContOption()->DefaultPath), out.string() + "/");
    // The parent folder does not exist, so the write fails and the user gets a message.
    ui.textFile = (out / "missing" / "mail.txt").string();
    command(ID_MV_SAVE_TEXT);
    ASSERT_FALSE(ui.questions.empty());
    EXPECT_EQ(ui.questions.back(), "保存エラー: 何らかの原因で保存に失敗しました");

    // A narrower line re-wraps the open mail; back to no fixed width, it follows the window again.
    auto lineCount = [&] {
        VelCursorStatus c{};
        body->Editor(WM_VELEDIT_GETCURSOR, 0, reinterpret_cast<LPARAM>(&c));
        return c.lineCount;
    };
    const int before = lineCount();
    // A copy of the current options, so the message changes the line width and leaves the other
    // settings as they were.
    PmxContOption option = *viewer->GetContOption();
    option.HoriChars = 20;
    SendMessage(viewer, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
    const int narrow = lineCount();
    // Sixty characters at 20 a line take three lines where one was enough, so the count grows by
    // at least two.
    EXPECT_GT(narrow, before + 1) << "the 60-byte line takes three lines of 20";
    option.HoriChars = 0;
    // Another setting changes in the same message, and the text must still be wrapped anew for the
    // width.
    option.ImeAuto = !option.ImeAuto;
    SendMessage(viewer, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
    EXPECT_LT(lineCount(), narrow) << "no fixed width: the window's";
}
