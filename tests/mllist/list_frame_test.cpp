// The mail list control in a stand-in host, over the real engine and a filled store, with the
// recording speech double and recording stand-ins for the dialogs, the viewer and the compose window.

#include "mllist/MlCommands.h"
#include "mllist/core/AttachFiles.h"
#include "mllist/MlListFrame.h"
#include "mllist/MlListUi.h"
#include "mllist/MlListView.h"
#include "mllist/MlPrevView.h"
#include "pmx/PmxModule.h"
#include "shared/IniProfile.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"
#include "tests/mllist/MailListFixture.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechLog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

using tv::cp::sj;
using tv::test::SpeechLog;
using namespace tv::ui;

namespace {

// Answers every question and dialog of the list and records them.
class RecordingUi : public tv::MlListUi {
public:
    // Keeps the question as UTF-8, so a test can compare it with a plain literal, and replies with
    // whatever the test left in answer. The title and the button flags are ignored.
    int messageBox(CPmxSettings&, const std::string& text, const std::string&, unsigned) override
    {
        questions.push_back(tv::cp::toUtf8(text));
        return answer;
    }
    int chooseMoveTarget(const std::vector<std::string>& names) override
    {
        moveNames = names;
        return moveChoice;
    }
    int chooseReplyTarget(int mask, const std::string&, const std::string&) override
    {
        replyMask = mask;
        return replyChoice;
    }
    // The history is copied before the dialog's result is filled in, so a test sees what the list
    // offered at that moment. The search text then comes from find, and the returned 1 lets the
    // search go ahead.
    int runFindDialog(tv::SearchSpec& spec, std::vector<std::string>& history) override
    {
        historySeen = history;
        spec = find;
        return 1;
    }
    // Nothing is opened here, so the list goes on believing a viewer is up until a test calls
    // OnViewerClosed or sends the viewer's reply notification.
    bool openViewer(CMlListFrame&, const MlMailRow& row) override
    {
        viewed.push_back(row.Subject);
        return true;
    }
    // The mode and the request are appended together, so the same index in composeModes and
    // composed belongs to one call. The session is overwritten each time and holds the latest
    // call's values; the source block is reduced to whether there was one.
    bool openCompose(CMlListFrame&, int mode, const ComposeSession& session, const MlListBlock* source,
                     const ComposeStrings& request) override
    {
        composeModes.push_back(mode);
        composeSession = session;
        composeSource = source != nullptr;
        composed.push_back(request);
        return true;
    }

    // Logs opening as true and closing as false in call order, so a test can compare the whole
    // sequence and not just the final state.
    bool setImeOpen(QWidget*, bool open) override
    {
        imeCalls.push_back(open);
        return false;
    }

    // Questions are answered with yes unless a test says otherwise, so a plain delete or move goes
    // through.
    int answer = IDYES;
    std::vector<bool> imeCalls;
    int moveChoice = 0;
    int replyChoice = tv::ReplySender;
    // Starts at -1 so that a reply which asked nothing can be told from one that offered a set of
    // choices.
    int replyMask = -1;
    tv::SearchSpec find;
    std::vector<std::string> questions, moveNames, viewed, historySeen;
    std::vector<int> composeModes;
    ComposeSession composeSession;
    bool composeSource = false;
    std::vector<ComposeStrings> composed;
};

// The host, also recording the sorting-rule requests it gets.
class RuleHost : public tv::test::PmxTestHost {
public:
    // Takes the sorting-rule message without passing it on, so the base host does not see it;
    // other messages keep the base host's behaviour.
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message == WM_PMX_MAKESORTRULE) {
            // The message carries the address of a CMailData as an integer. The subject is copied
            // during the call, so the log does not depend on how long the sender keeps that mail.
            ruleSubjects.push_back(static_cast<CMailData*>(reinterpret_cast<void*>(lParam))->Subject);
            handled = true;
            return 0;
        }
        return PmxTestHost::windowProc(message, wParam, lParam, handled);
    }
    std::vector<std::string> ruleSubjects;
};

// Joins the filled mail store of the base fixture to a visible host, the speech recorder and the
// recording dialogs. A test normally stores its mails first, then calls open() for a box, sets the
// focus with focus(), runs a command and looks at what was spoken or recorded.
class MailListFrameTest : public MailListTest {
protected:
    void SetUp() override
    {
        MailListTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the check is needed to
        // keep the host from being built over a store that failed.
        if (HasFatalFailure())
            return;
        LoadSpeechApi();
        // The list reaches its dialogs through this global pointer, so it is set before a frame
        // exists and taken back in TearDown while ui is still alive.
        tv::setMlListUi(&ui);
        host = std::make_unique<RuleHost>();
        host->show();
    }
    // Undoes SetUp in reverse. The frame sits in the host's pane and therefore goes before the
    // host; the dialogs and the speech double are released after both, as closing the list may
    // still use them.
    void TearDown() override
    {
        if (frame)
            tv::pmx::exportDelete(frame);
        host.reset();
        tv::setMlListUi(nullptr);
        FreeSpeechApi();
        MailListTest::TearDown();
    }

    // The list in the host's pane, showing the box.
    void open(int box, uint32_t word0 = 255)
    {
        // The frame is made, created and deleted through the module's exported functions, the way
        // a host does it, and not with new and delete directly in the test.
        frame = static_cast<CMlListFrame*>(tv::pmx::exportNew([]() -> CPmxFrame* { return new CMlListFrame; }, 0));
        ASSERT_NE(frame, nullptr);
        // One host stands in for all three parent roles.
        const PmxParentInfo parent{host.get(), host.get(), host.get()};
        PmxContInfo cont;
        cont.flags[0] = word0;
        ASSERT_TRUE(tv::pmx::exportCreateEx(frame, host->pane(), PMX_STYLE_VIEW, &parent, &cont));
        // The current option is copied, changed in one field and set as a whole, so the other
        // fields keep the values the frame already had.
        PmxContOption option = *frame->GetContOption();
        option.HoriChars = 72;
        frame->SetContOption(&option);
        show(box);
    }
    // Switches the open frame to another box of the test account. The message is handled before
    // SendMessage returns, so info may live on the stack. A result of 0 means the box was opened;
    // a refused box gives -1.
    void show(int box)
    {
        PmxBoxInfo info{};
        info.account = int32_t(account);
        info.box = box;
        ASSERT_EQ(SendMessage(frame, WM_PMX_SELECTBOX, 1, reinterpret_cast<LPARAM>(&info)), 0);
        // Opening a box may speak; the log is emptied so that later checks see just what the
        // test's own commands say.
        SpeechLog::clear();
    }
    CMlListView& list() { return *frame->GetListView(); }
    // Takes a zero-based row, while FetchRow counts positions from 1: focus(1) is the mail
    // FetchRow(2) reads. The whole row is selected and any earlier selection dropped, so the
    // focused and the selected mail are the same one.
    void focus(int item)
    {
        list().selectionModel()->setCurrentIndex(list().model()->index(item, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        SpeechLog::clear();
    }
    // The name comes from the engine, so the expected titles and texts follow the store and not a
    // literal.
    std::string boxName(int box)
    {
        return tv::cp::toUtf8(getString(ev(account, PVQS_EV_GETBOX, box), PVQS_STR_BOXNAME));
    }
    // Returns an empty string when nothing was spoken, so a comparison fails normally instead of
    // reading the back of an empty vector.
    std::string lastSpoken()
    {
        const auto texts = SpeechLog::texts();
        return texts.empty() ? std::string() : texts.back();
    }
    // Looks for a part of a text anywhere in the log since the last clear. It suits commands that
    // speak their result and then the row or the view, where lastSpoken() would see the later
    // text.
    bool spoke(const std::string& utf8)
    {
        for (const std::string& t : SpeechLog::texts())
            if (t.find(utf8) != std::string::npos)
                return true;
        return false;
    }

    RecordingUi ui;
    std::unique_ptr<RuleHost> host;
    // Not owned by a smart pointer because exportDelete must release it. Null means no frame is
    // open, and a test that deletes the frame itself has to set it back to null or TearDown would
    // delete it twice.
    CMlListFrame* frame = nullptr;
};

// Mail number i gets day i, so in ascending date order row index n holds "mail" followed by n + 1:
// focus(2) lands on "mail3" with "body 3".
std::vector<TestMail> twelve()
{
    std::vector<TestMail> mails;
    for (int i = 1; i <= 12; ++i)
        mails.push_back({.Subject = "mail" + std::to_string(i),
                         .From = "Sender <s@x.jp>",
                         .Day = i,
                         .Body = "body " + std::to_string(i)});
    return mails;
}

} // namespace

// Follows one list from a filled box through the reading modes to an empty box and then to boxes
// that do not exist.
TEST_F(MailListFrameTest, TitleListStateAndEmptyBox)
{
    store(twelve());
    open(BoxInbox);
    const std::string inbox = boxName(BoxInbox);
    // The title shows the focused position and the count. Twelve mails in date order put the focus
    // on the last row, hence 12/12; focus(2) below then gives 3/12.
    EXPECT_EQ(tv::cp::toUtf8(frame->GetTitleText()), inbox + "    12/12") << "date order focuses the newest";
    focus(2);
    EXPECT_EQ(tv::cp::toUtf8(frame->GetTitleText()), inbox + "    3/12");
    EXPECT_EQ(frame->GetPreview()->Ctrl().Text(), "body 3");
    list().RunCommand(ID_ML_READ_STATE);
    EXPECT_EQ(lastSpoken(), inbox + " 12件中 3件目のメールを 受信日時の順に一覧中です ");

    // Each reading mode speaks the row its way; Right past the date mode beeps and repeats it.
    list().RunCommand(ID_ML_MODE_NEXT);
    EXPECT_EQ(lastSpoken(), "題名 mail3 ");
    list().RunCommand(ID_ML_MODE_NEXT);
    EXPECT_EQ(lastSpoken(), "差出人 Sender ");
    list().RunCommand(ID_ML_MODE_NEXT);
    // rfind with start 0 is a prefix test. Only the label and the year are fixed here, so the
    // wording of the rest of the date stays free.
    EXPECT_EQ(lastSpoken().rfind("受信日時 26ねん", 0), 0u) << lastSpoken();
    // Cleared so that the beep counted next belongs to the press past the last mode.
    SpeechLog::clear();
    list().RunCommand(ID_ML_MODE_NEXT);
    EXPECT_EQ(SpeechLog::beeps().size(), 1u);
    EXPECT_EQ(lastSpoken().rfind("受信日時 26ねん", 0), 0u);
    // Screen readers get the row text of the current reading mode but without its label, so the
    // string begins with the year where the spoken one begins with the field name.
    EXPECT_EQ(list()
                  .model()
                  ->data(list().model()->index(2, 0), Qt::AccessibleTextRole)
                  .toString()
                  .toStdString()
                  .rfind("26ねん", 0),
              0u);

    show(BoxOutbox);
    EXPECT_EQ(tv::cp::toUtf8(frame->GetTitleText()), boxName(BoxOutbox));
    // show() has emptied the log, so the view is asked to announce itself again.
    list().AnnounceView();
    EXPECT_EQ(lastSpoken(), boxName(BoxOutbox) + " このボックスにはメールがありません");
    EXPECT_TRUE(frame->GetPreview()->IsEmpty());

    // A box that cannot be opened leaves an empty list, not the old one.
    PmxBoxInfo none{};
    // Account 0 with box 0 is refused, and so is an account number that the store does not have.
    EXPECT_EQ(SendMessage(frame, WM_PMX_SELECTBOX, 1, reinterpret_cast<LPARAM>(&none)), -1);
    none.account = 12345;
    EXPECT_EQ(SendMessage(frame, WM_PMX_SELECTBOX, 1, reinterpret_cast<LPARAM>(&none)), -1);
    EXPECT_EQ(list().GetItemCount(), 0);
}

// Opening a mail must not mark it at once: its state changes when the viewer reports that it has
// closed. The direct mark commands afterwards take the same mail from read to unread and back,
// speaking the new state each time.
TEST_F(MailListFrameTest, OpenMarksReadAndMarkCommands)
{
    store({{.Subject = "a"}, {.Subject = "b", .Day = 2}});
    open(BoxInbox);
    focus(0);
    list().RunCommand(ID_ML_OPEN);
    ASSERT_EQ(ui.viewed, std::vector<std::string>{"a"});
    MlMailRow row;
    ASSERT_TRUE(list().FetchRow(1, row, false));
    EXPECT_EQ(row.Read, 0) << "marked only when the viewer closes";
    // The recording viewer does not close by itself, so the test reports it.
    frame->OnViewerClosed();
    list().GetFocusedRow(row);
    EXPECT_EQ(row.Read, 1);
    ASSERT_TRUE(list().FetchRow(1, row, false));
    EXPECT_EQ(row.Read, 1);

    list().RunCommand(ID_ML_MARKUNREAD);
    EXPECT_EQ(lastSpoken(), "未開封");
    ASSERT_TRUE(list().FetchRow(1, row, false));
    EXPECT_EQ(row.Read, 0);
    list().RunCommand(ID_ML_MARKREAD);
    EXPECT_EQ(lastSpoken(), "開封");
    ASSERT_TRUE(list().FetchRow(1, row, false));
    EXPECT_EQ(row.Read, 1);
}

// The focus is traced through two removals. From one, two, three, four, deleting index 1 leaves
// "three" under the focus, and moving that one leaves "four".
TEST_F(MailListFrameTest, DeleteAndMove)
{
    // The ids match the order of the list given here, so ids[1] belongs to "two", the one mail
    // with an attachment.
    const std::vector<int> ids = store({{.Subject = "one", .Day = 1},
                                        {.Subject = "two", .Day = 2, .Attachments = {{"f.txt", "x"}}},
                                        {.Subject = "three", .Day = 3},
                                        {.Subject = "four", .Day = 4}});
    open(BoxInbox);
    focus(1);
    // A refused question must leave the count and the focus alone; otherwise the second delete
    // would hit another mail than "two".
    ui.answer = IDNO;
    list().RunCommand(ID_ML_DELETE);
    EXPECT_EQ(list().GetCount(), 4);
    ui.answer = IDYES;
    list().RunCommand(ID_ML_DELETE);
    EXPECT_EQ(ui.questions.back(), "選択中のメールを削除します \n削除したメールは復活できません \nよろしいですか");
    EXPECT_EQ(list().GetCount(), 3);
    // Attachments are kept in a file named after the mail's id, and deleting the mail has to
    // remove it as well.
    EXPECT_FALSE(std::filesystem::exists(tv::os::toFsPath(folder + std::to_string(ids[1]) + ".af")));
    EXPECT_TRUE(spoke("削除しました"));
    MlMailRow row;
    ASSERT_TRUE(list().GetFocusedRow(row));
    EXPECT_EQ(row.Subject, "three") << "the focus goes to the mail that followed";

    // One user box: a single question names it.
    list().RunCommand(ID_ML_MOVE);
    EXPECT_EQ(ui.questions.back(), "選択中のメールを \n仕事に 移動します \nよろしいですか");
    EXPECT_EQ(list().GetCount(), 2);
    EXPECT_TRUE(spoke("移動しました"));
    ASSERT_TRUE(list().GetFocusedRow(row));
    EXPECT_EQ(row.Subject, "four");
    // Box 4 is the user's own box that the question named; it should hold just the mail moved
    // there.
    show(4);
    ASSERT_EQ(list().GetCount(), 1);
    ASSERT_TRUE(list().FetchRow(1, row, false));
    EXPECT_EQ(row.Subject, "three");
    show(BoxOutbox);
    SpeechLog::clear();
    list().RunCommand(ID_ML_MOVE);
    EXPECT_EQ(SpeechLog::beeps().size(), 1u) << "nothing moves out of the outbox";
}

// Deleting many mails speaks the result once, then the view: never a text per mail.
TEST_F(MailListFrameTest, BulkDeleteSpeaksOnce)
{
    store(twelve());
    open(BoxInbox);
    // Rows 0 to 9 are selected, ten of the twelve. The range names column 0 and the Rows flag
    // widens it to whole rows.
    list().selectionModel()->select(QItemSelection(list().model()->index(0, 0), list().model()->index(9, 0)),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Runs anything the selection change has queued, so that its speech is thrown away by the
    // clear and not counted with the delete.
    QApplication::processEvents();
    SpeechLog::clear();
    ui.answer = IDYES;
    list().RunCommand(ID_ML_DELETE);
    QApplication::processEvents();
    ASSERT_EQ(list().GetCount(), 2);
    const std::vector<std::string> texts = SpeechLog::texts();
    // A text for each mail would give at least ten entries; exactly two are allowed, the result
    // and then the view's announcement.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "10件を削除しました");
    EXPECT_EQ(texts[1].rfind(boxName(BoxInbox), 0), 0u) << texts[1];
}

// Checks what the list passes to the compose window in three cases, told apart by the mode: 2 for
// a reply, 3 for a forward and 1 for a new mail.
TEST_F(MailListFrameTest, ReplyAndForwardHandOver)
{
    store({{.Subject = "Re: plan",
            .From = "Sato <sato@x.jp>",
            .To = "me@example.jp, Kato <kato@x.jp>",
            .Attachments = {{"doc.txt", "data"}},
            .Body = "line\n"}});
    open(BoxInbox);
    ui.replyChoice = tv::ReplyAll;
    list().RunCommand(ID_ML_REPLY);
    ASSERT_EQ(ui.composed.size(), 1u);
    // After the user's own address is left out, Kato is still there besides the sender, so there
    // is a real choice and the question offers both.
    EXPECT_EQ(ui.replyMask, tv::ReplyMaskSender | tv::ReplyMaskAll);
    EXPECT_EQ(ui.composeModes.back(), 2);
    EXPECT_EQ(ui.composeSession.Account, account);
    EXPECT_FALSE(ui.composeSource);
    // Reply to all puts the sender first and then the other recipients, without the user's own
    // address.
    EXPECT_EQ(ui.composed[0].To, "Sato <sato@x.jp>, Kato <kato@x.jp>");
    // A subject that already begins with the reply mark does not get a second one; the forward
    // below replaces the mark with its own.
    EXPECT_EQ(ui.composed[0].Subject, "Re: plan");
    EXPECT_EQ(ui.composed[0].Body, "> line\n");
    EXPECT_TRUE(spoke("返信"));

    list().RunCommand(ID_ML_FORWARD);
    ASSERT_EQ(ui.composed.size(), 2u);
    EXPECT_EQ(ui.composeModes.back(), 3);
    EXPECT_EQ(ui.composed[1].Subject, "Fw: plan");
    // An attachment item is the quoted name followed by the path in angle brackets. Just the start
    // is compared, because the path goes on below the private folder with parts the test does not
    // fix.
    EXPECT_EQ(ui.composed[1].Attachments.rfind("\"doc.txt\"<" + tv::privateAttachmentRoot(), 0), 0u);

    // A new mail to an address.
    SendMessage(frame, WM_MLLIST_NEWMAILTO, 0, reinterpret_cast<LPARAM>("Ito <ito@x.jp>"));
    ASSERT_EQ(ui.composed.size(), 3u);
    EXPECT_EQ(ui.composeModes.back(), 1);
    // The address is put together anew from name and address, without the blank that stood between
    // them.
    EXPECT_EQ(ui.composed[2].To, "Ito<ito@x.jp>");
}

TEST_F(MailListFrameTest, SortSearchAndRule)
{
    store({{.Subject = "b", .From = "Zed <z@x>", .Day = 1},
           {.Subject = tv::cp::sj("ＡＢＣ report"), .From = "Abe <a@x>", .Day = 2},
           {.Subject = "c", .From = "Mori <m@x>", .Day = 3}});
    open(BoxInbox);
    // By date the rows are b, the report, c. By name they become Abe, Mori, Zed, so the focused
    // "b" moves from index 0 to index 2 and the focus has to move with it.
    focus(0);
    list().RunCommand(ID_ML_ORDER_NEXT);
    EXPECT_EQ(lastSpoken(), "名前順");
    MlMailRow row;
    ASSERT_TRUE(list().GetFocusedRow(row));
    EXPECT_EQ(row.Subject, "b") << "the focused mail stays focused";
    EXPECT_EQ(list().GetFocusedItem(), 2);
    // The order command is a ring: date, name, state and then date again.
    list().RunCommand(ID_ML_ORDER_NEXT);
    EXPECT_EQ(list().GetSortColumn(), tv::SortColumn::State);
    list().RunCommand(ID_ML_ORDER_NEXT);
    EXPECT_EQ(list().GetSortColumn(), tv::SortColumn::Date);

    focus(0);
    // The fields are the text, whether bodies are searched and whether the match is exact. With
    // exact off, "abc" also finds the full-width capitals in the report's subject.
    ui.find = {"abc", false, false};
    list().RunCommand(ID_ML_SEARCH);
    EXPECT_TRUE(spoke("題名で一致"));
    ASSERT_TRUE(list().GetFocusedRow(row));
    EXPECT_EQ(row.Subject, tv::cp::sj("ＡＢＣ report"));
    // The history offers the last text next time; an exact search does not find the folded one.
    ui.find = {"abc", false, true};
    focus(0);
    SpeechLog::clear();
    list().RunCommand(ID_ML_SEARCH);
    EXPECT_EQ(ui.historySeen, std::vector<std::string>{"abc"});
    EXPECT_EQ(SpeechLog::beeps().size(), 1u);
    EXPECT_EQ(lastSpoken(), "見つかりません") << "a search that finds nothing says so";

    // The report has the middle date, so it stands at index 1 whichever way the dates run.
    focus(1);
    list().RunCommand(ID_ML_MAKE_RULE);
    // The rule itself is the host's business; the list's part ends with sending it the focused
    // mail.
    EXPECT_EQ(host->ruleSubjects, std::vector<std::string>{tv::cp::sj("ＡＢＣ report")});
}

// RunCommand does not return until the reading ends, so the keys have to come from a timer that
// fires while it runs. Two Down keys take the focus from index 0 to 2 and the third key, Escape,
// ends the reading there.
TEST_F(MailListFrameTest, ContinuousReadingStopsOnAKey)
{
    store(twelve());
    open(BoxInbox);
    focus(0);
    // Makes each text last longer than the 120 ms between keys, so the keys arrive while something
    // is being spoken.
    SpeechLog::speakEachFor(300);
    int keys = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++keys;
        // From the third tick on every key is Escape, so later ticks ask for the stop again and do
        // not move the list further.
        QKeyEvent key(QEvent::KeyPress, keys < 3 ? Qt::Key_Down : Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&list(), &key);
    });
    timer.start(120);
    list().RunCommand(ID_ML_CONTINUOUS);
    timer.stop();
    // The speaking time is shared by the whole program; left at 300 it would slow the tests that
    // run after this one.
    SpeechLog::speakEachFor(0);
    EXPECT_TRUE(spoke(" 1件目のメールより 連続読み 開始"));
    // The second mail of twelve has ten behind it.
    EXPECT_TRUE(spoke(" 2件目を読上げます 残り10件 "));
    EXPECT_EQ(lastSpoken(), "読み 停止");
    EXPECT_EQ(list().GetFocusedItem(), 2) << "two keys went on, Escape stopped";
}

TEST_F(MailListFrameTest, MailTextToTheTextFile)
{
    store({{.Subject = "one", .From = "a@x", .To = "me@example.jp", .Body = "hello"}});
    const std::filesystem::path file = root() / "ml.txt";
    CPmxSettings settings;
    // The target file is named in the settings before the list is opened.
    CIniProfile ini;
    ASSERT_TRUE(settings.OpenFile(ini));
    ASSERT_TRUE(ini.SetSection("SpecialOption", "w"));
    ASSERT_TRUE(ini.WriteString("MlTextFile", tv::os::fromFsPath(file).c_str()));
    open(BoxInbox);
    // Every saved mail has one separator line between header and body, so counting that line
    // counts the mails in the file. The text is returned too, for the checks on its layout.
    auto countMails = [&] {
        const std::string text = tv::test::readFile(file);
        const std::string mark = tv::cp::sj("-- これより本文 --");
        size_t n = 0;
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            ++n;
        return std::make_pair(n, text);
    };
    list().RunCommand(ID_ML_TEXT_REPLACE);
    // Replacing twice must leave one mail; a replace that appended would leave two.
    list().RunCommand(ID_ML_TEXT_REPLACE);
    EXPECT_EQ(countMails().first, 1u) << (ui.questions.empty() ? "" : ui.questions.back());
    EXPECT_EQ(lastSpoken(), "テキスト 上書きセーブ 終わり");
    list().RunCommand(ID_ML_TEXT_APPEND);
    const auto [n, text] = countMails();
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(text.rfind(tv::cp::sj("\r\n題名     : one\r\n"), 0), 0u);
    // The appended mail's header has to start on the line right after the first body, with a
    // single line break between them.
    EXPECT_NE(text.find(tv::cp::sj("-- これより本文 --") + "\r\n\r\nhello\r\n" + tv::cp::sj("題名")),
              std::string::npos);
    EXPECT_EQ(lastSpoken(), "テキスト 追加セーブ 終わり");
}

// The viewer's reply request has to end the viewing first and then run the list's own reply
// command on the focused mail.
TEST_F(MailListFrameTest, ReplyFromTheViewerClosesItFirst)
{
    store({{.Subject = "hi", .From = "Sato <sato@x.jp>", .Body = "x"}});
    open(BoxInbox);
    list().RunCommand(ID_ML_OPEN);
    ASSERT_EQ(ui.viewed.size(), 1u);
    SendMessage(frame, WM_PMX_NOTIFY, MLN_REPLY, 0);
    EXPECT_TRUE(spoke("参照 終わり"));
    // Lets a command that was posted to the list run before its result is looked at.
    QApplication::processEvents();
    ASSERT_EQ(ui.composed.size(), 1u) << "the list's reply command ran on the focused mail";
    EXPECT_EQ(ui.composed[0].To, "Sato <sato@x.jp>");
    EXPECT_EQ(ui.composeModes[0], 2);
}

// A large zoom leaves room for one pane. The test goes from split to single, brings the preview
// back by command, and checks that further zooming does not hide a preview that is in use.
TEST_F(MailListFrameTest, HighZoomHidesThePreviewUntilItIsAskedFor)
{
    store({{.Subject = "a"}});
    open(BoxInbox);
    frame->SetZoom(0, 1);
    EXPECT_TRUE(frame->GetSplitter()->IsSplit());
    frame->SetZoom(4, 1);
    EXPECT_FALSE(frame->GetSplitter()->IsSplit());
    // Row 0 is the list, so it is the preview that gave way.
    EXPECT_EQ(frame->GetSplitter()->GetSingleRow(), 0);
    list().setFocus();
    // The message returns the active pane as an integer, which is turned back into a widget
    // pointer to compare its identity.
    auto activeView = [&] { return reinterpret_cast<QWidget*>(SendMessage(frame, WM_PMX_GETACTIVEVIEW)); };
    EXPECT_EQ(activeView(), &list());
    list().RunCommand(ID_ML_TOGGLEPANE);
    EXPECT_TRUE(frame->GetSplitter()->IsSplit());
    EXPECT_TRUE(frame->IsPreviewActive());
    EXPECT_EQ(activeView(), frame->GetPreview()) << "the preview is the active pane";
    // Zooming while the preview is active keeps the split, the title bar's setting and the answer.
    const PmxContInfo before = frame->GetContInfo();
    // Zoom 5 is above the level that hid the preview earlier; the active preview is what keeps the
    // split now.
    frame->SetZoom(5, 1);
    EXPECT_TRUE(frame->GetSplitter()->IsSplit());
    EXPECT_EQ(frame->GetContInfo().flags[1], before.flags[1]);
    EXPECT_EQ(activeView(), frame->GetPreview());
    list().RunCommand(ID_ML_TOGGLEPANE);
    EXPECT_EQ(activeView(), &list());
}

// Each pane has its own key table and GetResourceId tells which one is in force, so every change
// of pane below checks both the focus and the table.
TEST_F(MailListFrameTest, ThePreviewHasItsOwnKeysAndTheSplitIsKept)
{
    store({{.Subject = "a", .From = "Sato <sato@x.jp>", .Body = "write to kato@x.jp"}});
    open(BoxInbox);
    list().setFocus();
    QApplication::processEvents();
    EXPECT_EQ(frame->GetResourceId(), IDR_MLLIST);
    // Tab in the list is its back command; Ctrl+Tab moves to the preview, whose table then holds the keys.
    QTest::keyClick(host->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_TRUE(frame->IsPreviewActive());
    EXPECT_EQ(QApplication::focusWidget(), frame->GetPreview());
    EXPECT_EQ(frame->GetResourceId(), IDR_MLPREVIEW);
    // F5 on the address (the preview's table only) starts a new mail to it.
    frame->GetPreview()->Ctrl().MoveCaretTo({1, 12});
    QTest::keyClick(host->windowHandle(), Qt::Key_F5);
    QApplication::processEvents();
    ASSERT_EQ(ui.composed.size(), 1u);
    EXPECT_EQ(ui.composed[0].To, "kato@x.jp");
    // Tab in the preview goes back to the list and its keys.
    frame->GetPreview()->setFocus();
    QApplication::processEvents();
    QTest::keyClick(host->windowHandle(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(frame->IsPreviewActive());
    EXPECT_EQ(frame->GetResourceId(), IDR_MLLIST);
    // Escape in the preview goes back to the list as well.
    list().RunCommand(ID_ML_TOGGLEPANE);
    QApplication::processEvents();
    ASSERT_TRUE(frame->IsPreviewActive());
    QTest::keyClick(frame->GetPreview(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(frame->IsPreviewActive());
    EXPECT_EQ(QApplication::focusWidget(), &list());

    // The list's share of the height is written when the list goes and read when it comes again.
    frame->GetSplitter()->SetSplitRatio(0.25);
    tv::pmx::exportDelete(frame);
    // The frame is gone, and without this TearDown would delete it a second time; open() below
    // assigns the new one.
    frame = nullptr;
    CPmxSettings settings;
    CIniProfile ini;
    ASSERT_TRUE(settings.OpenFile(ini));
    ASSERT_TRUE(ini.SetSection("MlListFrame", "r"));
    std::string par;
    EXPECT_EQ(ini.GetString("SplitterPar", par), "0.25");
    open(BoxInbox);
    EXPECT_DOUBLE_EQ(frame->GetSplitter()->GetSplitRatio(), 0.25);
}

// The frame's commands look at the focused mail and the selection: adding a sender needs a sender,
// attachments need an attachment, and saving as text needs a single selected mail.
TEST_F(MailListFrameTest, FrameCommandsFollowTheFocusedMail)
{
    store({{.Subject = "plain", .From = "a@x.jp"},
           {.Subject = "files", .From = "", .Day = 2, .Attachments = {{"f.txt", "x"}}}});
    open(BoxInbox);
    // Sends the frame the same update request a menu would. A true result means the frame handles
    // the command, whether or not it leaves it enabled.
    auto enabled = [&](unsigned id) {
        CmdUI item(id);
        EXPECT_TRUE(frame->OnCmdMsgSelf(id, CN_UPDATE_COMMAND_UI, &item, nullptr)) << id;
        return item.enabled;
    };
    focus(0);
    EXPECT_TRUE(enabled(ID_ML_ADD_SENDER));
    EXPECT_FALSE(enabled(ID_ML_ATTACHMENTS));
    EXPECT_TRUE(enabled(ID_ML_TEXT_APPEND));
    focus(1);
    EXPECT_FALSE(enabled(ID_ML_ADD_SENDER)) << "no sender";
    EXPECT_TRUE(enabled(ID_ML_ATTACHMENTS));
    list().selectAll();
    EXPECT_FALSE(enabled(ID_ML_TEXT_REPLACE)) << "two selected";
    show(BoxSent);
    EXPECT_FALSE(enabled(ID_ML_ADD_SENDER));
}

TEST_F(MailListFrameTest, AddingASenderNeedsOne)
{
    store({{.Subject = "nobody"}});
    open(BoxInbox);
    // Run directly and not from a menu, where it would be disabled for this mail, so the list has
    // to speak the reason itself.
    list().RunCommand(ID_ML_ADD_SENDER);
    EXPECT_EQ(lastSpoken(), "このメールには 差出人が記述されていません");
}

TEST_F(MailListFrameTest, CommandsAreOfferedOnlyWhereTheyApply)
{
    // The first mail is stored unread and the second read, so the two mark commands can be told
    // apart on the first.
    store({{.Subject = "a", .RecvAttr = 2}, {.Subject = "b", .Day = 2, .RecvAttr = 1}});
    open(BoxInbox);
    // Returns the whole item, because the label and the check mark are examined as well as the
    // enabled state. Labels are in the Japanese code page, hence sj() on the expected side.
    auto state = [&](unsigned id) {
        CmdUI item(id);
        EXPECT_TRUE(list().OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &item, nullptr)) << id;
        return item;
    };
    focus(0); // unread
    EXPECT_TRUE(state(ID_ML_MARKREAD).enabled);
    EXPECT_FALSE(state(ID_ML_MARKUNREAD).enabled);
    EXPECT_TRUE(state(ID_ML_REPLY).enabled);
    EXPECT_EQ(state(ID_ML_OPEN).text, tv::cp::sj("参照する(&O)\tEnter"));
    EXPECT_EQ(state(ID_ML_ORDER_DATE).check, 1);
    EXPECT_TRUE(state(ID_ML_MOVE).enabled) << "the account has a box of the user's";
    show(BoxOutbox);
    EXPECT_FALSE(state(ID_ML_DELETE).enabled) << "no mails";
    // The outbox changes labels as well as states: its mails are edited and not viewed.
    EXPECT_EQ(state(ID_ML_OPEN).text, tv::cp::sj("編集する(&O)\tEnter"));
    EXPECT_FALSE(state(ID_ML_REPLY).enabled);
    EXPECT_EQ(state(ID_ML_ORDER_STATE).text, tv::cp::sj("送信待ちと下書きに(&O)"));
}

TEST_F(MailListFrameTest, ContextMenuByMouseMenuKeyAndShiftF10)
{
    store({{.Subject = "a", .RecvAttr = 2}, {.Subject = "b", .Day = 2, .RecvAttr = 2}});
    open(BoxInbox);
    focus(1);
    list().setFocus();
    QApplication::processEvents();
    // The caller owns the menu. Separators show up as empty texts in the list below and count as
    // actions.
    std::unique_ptr<QMenu> menu(list().MakeContextMenu());
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (QAction* a : menu->actions())
        texts.push_back(a->text().toStdString());
    EXPECT_EQ(texts,
              (std::vector<std::string>{"参照する(&A)\tEnter", "返事を書く(&R)\tCtrl+R", "転送(&F)\tCtrl+Shift+F", "",
                                        "削除(&D)\tDelete", "他のボックスへ移動(&M)...\tCtrl+Shift+M", "",
                                        "開封済みにする(&O)\tCtrl+Q", "未開封に戻す(&C)\tCtrl+I", "",
                                        "添付ファイル(&T)...\tCtrl+T", "差出人をアドレス帳に追加(&U)\tCtrl+F2"}));
    // Choosing an item runs its command on the focused mail.
    menu->actions()[7]->trigger();
    QApplication::processEvents();
    MlMailRow row;
    ASSERT_TRUE(list().FetchRow(2, row, false));
    EXPECT_EQ(row.Read, 1);

    // The menu key and Shift+F10 open it at the focused row; while the menus are off nothing opens.
    list().setFocus();
    QApplication::processEvents();
    int shown = 0;
    // Closes the next popup menu once it is up (counting it), or gives up after a second.
    auto closeNextPopup = [&] {
        auto* timer = new QTimer(&list());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, &shown, left = 100]() mutable {
            QWidget* popup = QApplication::activePopupWidget();
            if (popup) {
                ++shown;
                popup->close();
            }
            if (popup || --left <= 0) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(10);
    };
    closeNextPopup();
    QTest::keyClick(host->windowHandle(), Qt::Key_Menu);
    EXPECT_EQ(shown, 1) << "the menu key";
    closeNextPopup();
    QTest::keyClick(host->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    // The counter goes on from the menu key's popup, so a second popup makes it 2.
    EXPECT_EQ(shown, 2) << "Shift+F10";
    list().SetMenusEnabled(false);
    EXPECT_EQ(list().MakeContextMenu(), nullptr);
    list().SetMenusEnabled(true);
}

TEST_F(MailListFrameTest, FindOpensTheInputMethodOnlyWhenTheOptionSaysSo)
{
    store({{.Subject = "one"}, {.Subject = "two", .Day = 2}});
    open(BoxInbox);
    ui.find.Text = "one";
    // Runs the same search with the option on and then off. With it on, the input method is opened
    // once and closed once, in that order; with it off it is left alone.
    for (const int imeAuto : {1, 0}) {
        PmxContOption option = *frame->GetContOption();
        option.ImeAuto = imeAuto;
        frame->SetContOption(&option);
        ui.imeCalls.clear();
        focus(1);
        list().RunCommand(ID_ML_SEARCH);
        EXPECT_EQ(ui.imeCalls, (imeAuto ? std::vector<bool>{true, false} : std::vector<bool>{})) << imeAuto;
    }
}

TEST_F(MailListFrameTest, AnEmptyBoxSaysSoInTheList)
{
    open(BoxOutbox);
    list().resize(600, 300);
    // The message is painted and not a row, so the test looks at the pixels of the list.
    const QImage image = list().viewport()->grab().toImage();
    const QColor background = list().palette().color(QPalette::Base);
    // Counts the pixels that differ from the background. The area is cut to the image, since the
    // viewport can be smaller than the list.
    auto inkIn = [&](const QRect& area) {
        int ink = 0;
        for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
            for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
                ink += image.pixelColor(x, y) != background;
        return ink;
    };
    const int lineHeight = QFontMetrics(list().font()).height();
    EXPECT_GT(inkIn(QRect(10, 10, 300, lineHeight)), 20);
    // The area starts four pixels below the first line. With a line height of 16 it covers y from
    // 30 to 129, so a message that wrapped or stood lower would leave ink there.
    EXPECT_EQ(inkIn(QRect(0, 10 + lineHeight + 4, 600, 100)), 0) << "one line, at the top";
}
