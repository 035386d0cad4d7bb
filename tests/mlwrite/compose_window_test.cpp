// The compose window in a stand-in host, over the real engine, with the recording speech double and
// recording stand-ins for its dialogs: storing, the checks before it, closing, signatures and
// attachments.

#include "adlist/AddressDatabase.h"
#include "editor/VelEditCtrl.h"
#include "engine/core/AttachLimit.h"
#include "editor/VelEditMessages.h"
#include "mlwrite/MlToWrtView.h"
#include "mlwrite/MlTxtWrtView.h"
#include "mlwrite/MlWriteFrame.h"
#include "mlwrite/MlWriteDialogs.h"
#include "mlwrite/MlWriteIds.h"
#include "mlwrite/MlWriteUi.h"
#include "mlwrite/core/ComposeFields.h"
#include "mlwrite/core/DateText.h"
#include "mlwrite/core/Signatures.h"
#include "platform/os/Folders.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxReadingAids.h"
#include "shared/SpeechApi.h"
#include "shlist/ShortcutStore.h"
#include "tests/adlist/AdFixture.h"
#include "tests/mllist/MailListFixture.h"
#include "tests/platform/UiTest.h"
#include "tests/support/ModalTest.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QPointer>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using tv::cp::sj;
using tv::test::SpeechLog;
using namespace tv::ui;

namespace {

// Answers the compose window's dialogs without showing any. A test sets the answer fields before
// it sends a command, the window asks while the command runs, and the overrides return those
// fields and note what was asked. The records pile up across commands and windows, so a test
// clears them, or counts on from the earlier total.
class RecordingUi : public tv::MlWriteUi {
public:
    // The text is kept in UTF-8 so that the Japanese literals of the tests compare directly.
    // Whatever the question, the reply is the current value of answer, so a test that needs Yes to
    // one question and No to another changes it between commands.
    int messageBox(CPmxSettings&, const std::string& text, const std::string&, unsigned) override
    {
        questions.push_back(tv::cp::toUtf8(text));
        return answer;
    }
    int sendChoice(QWidget*) override { return sendResult; }
    // The tests use two results: 5 keeps the window open and 4 throws the mail away and closes it.
    // The counter tells whether the closing question came up at all, which is how a test sees
    // whether the mail counted as changed.
    int finishChoice(int, QWidget*) override
    {
        ++finishAsked;
        return finishResult;
    }
    // An empty attachment field plays a cancelled dialog. The shown name is what follows the last
    // slash, so "/dev/zero" gives "zero"; a path without a slash gives the whole path, because
    // npos + 1 wraps round to 0.
    bool chooseAttachment(CPmxSettings&, QWidget*, const std::string&, std::string& path, std::string& name) override
    {
        path = attachment;
        name = path.substr(path.find_last_of('/') + 1);
        return !path.empty();
    }
    bool chooseTextFile(QWidget*, bool, const std::string&, std::string& path) override
    {
        path = textFile;
        return !path.empty();
    }
    // Sets just the two texts and accepts. The option number and the two history lists stay as the
    // caller passed them, so a test sees the window's own defaults for these.
    bool replaceDialog(QWidget*, std::string& find, std::string& replacement, int&, std::vector<std::string>&,
                       std::vector<std::string>&) override
    {
        find = replaceFind;
        replacement = replaceWith;
        return true;
    }
    bool findDialog(QWidget*, std::string& text, int&, std::vector<std::string>&) override
    {
        ++findAsked;
        text = replaceFind;
        return true;
    }
    // Takes the planned answers from the front, one for each match. Once they run out it answers
    // 4, cancel, so a replace loop that asks more often than planned ends instead of running on,
    // and replaceAsked shows the surplus.
    int askReplace(QWidget*) override
    {
        const int next = replaceAnswers.empty() ? 4 : replaceAnswers.front();
        if (!replaceAnswers.empty())
            replaceAnswers.erase(replaceAnswers.begin());
        ++replaceAsked;
        return next;
    }
    // Notes each entry's text in UTF-8 and marks the first entry alone, and that only when
    // removeFirst is set. Otherwise the marks are cleared and false is returned, as from a
    // cancelled dialog. An empty list never reaches entries.front(), since that stands inside the
    // loop.
    bool chooseRemovals(QWidget*, std::vector<tv::AttachRemoval>& entries) override
    {
        removalTexts.clear();
        for (auto& e : entries) {
            removalTexts.push_back(tv::cp::toUtf8(e.Text));
            e.Selected = removeFirst && &e == &entries.front();
        }
        return removeFirst;
    }
    // Notes the notice and reports that nobody was reached, so a test never talks to a main
    // program that happens to be running. The real version is exercised by the socket test further
    // down.
    bool notifyMainProgram(int kind) override
    {
        mainNotices.push_back(kind);
        return false;
    }
    // Matches the opening words only: rfind with position 0 can succeed nowhere but at the start.
    // It looks through all questions since the last clear, so a check that something was not asked
    // needs questions cleared first.
    bool asked(const char* start) const
    {
        return std::any_of(questions.begin(), questions.end(),
                           [&](const std::string& q) { return q.rfind(start, 0) == 0; });
    }
    // The defaults let a test that sets nothing get through: questions are answered Yes, and the
    // closing question leaves the window open.
    int answer = IDYES;
    int sendResult = 0, finishResult = 5, finishAsked = 0;
    std::string attachment, textFile, replaceFind, replaceWith;
    std::vector<int> replaceAnswers;
    int replaceAsked = 0, findAsked = 0;
    bool removeFirst = false;
    std::vector<std::string> questions, removalTexts;
    std::vector<int> mainNotices;
};

// The host, recording the mail-saved notices.
class SavedHost : public tv::test::PmxTestHost {
public:
    // Mail-saved notices are taken here and kept in order of arrival with their kind from wParam;
    // every other message goes on to the base host.
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message == WM_PMX_MAILSAVED) {
            saved.push_back(int(wParam));
            handled = true;
            return 0;
        }
        return PmxTestHost::windowProc(message, wParam, lParam, handled);
    }
    std::vector<int> saved;
};

// True if the text occurs anywhere within anything spoken since the last SpeechLog::clear(). A
// short phrase also matches inside a longer one, so tests clear the log wherever an earlier
// announcement could satisfy a later check.
bool spoke(const char* utf8)
{
    const auto texts = SpeechLog::texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(utf8) != std::string::npos; });
}

// Fixture that puts one compose window at a time under a recording host, on top of the mail list
// fixture. Tests call open(), drive the window by keys, typing or WM_COMMAND, and then look at the
// outbox, the spoken texts and the recorded questions.
class ComposeWindowTest : public MailListTest {
protected:
    void SetUp() override
    {
        MailListTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be looked up here before anything is built on a half-made fixture.
        if (HasFatalFailure())
            return;
        LoadSpeechApi();
        // Installed before any window exists, so that no real dialog can open and block the run.
        tv::setMlWriteUi(&ui);
        host = std::make_unique<SavedHost>();
        host->show();
    }
    void TearDown() override
    {
        // A test may have closed the window itself. The QPointer is then null, or the frame is
        // already closing, and deleting it a second time must be avoided.
        if (frame && !frame->IsClosing())
            tv::pmx::exportDelete(frame);
        frame = nullptr;
        QApplication::processEvents();
        QApplication::processEvents();
        host.reset();
        tv::setMlWriteUi(nullptr);
        FreeSpeechApi();
        MailListTest::TearDown();
    }
    // Brings up a window in the order the messages depend on: create the frame, send the compose
    // mode, hand over the account session, then fill in the fields. Modes used here include 1 for
    // a new mail, 2 for a reply, 4 for a re-edited mail and 102 for automatic queuing. An ASSERT
    // in here leaves open() but not the test that called it.
    void open(int mode, const char* to = nullptr, const char* subject = nullptr, const char* body = nullptr,
              const char* attachments = nullptr)
    {
        frame = static_cast<CMlWriteFrame*>(tv::pmx::exportNew([]() -> CPmxFrame* { return new CMlWriteFrame; }, 1));
        ASSERT_NE(frame, nullptr);
        const PmxParentInfo parent{host.get(), host.get(), host.get()};
        PmxContInfo cont;
        cont.flags[0] = 255;
        cont.flags[1] = 1;
        ASSERT_TRUE(tv::pmx::exportCreateEx(frame, host.get(), PMX_STYLE_FRAME, &parent, &cont));
        // The address of a local variable can be passed because SendMessage returns only after the
        // message has been handled. The same holds for the session and request records below.
        SendMessage(frame, WM_PMX_COMPOSEMODE, 0, reinterpret_cast<LPARAM>(&mode));
        PmxAccountInfo info{account, 2};
        ASSERT_EQ(SendMessage(frame, WM_PMX_COMPOSESESSION, 0, reinterpret_cast<LPARAM>(&info)), 1);
        // Without any field no request is sent, and the window stays as the mode alone leaves it.
        // With at least one, the fields not given are passed as null.
        if (to || subject || body || attachments) {
            ComposeRequestRecord request;
            request.Strings[0] = to;
            request.Strings[3] = subject;
            request.Strings[4] = attachments;
            request.Strings[6] = body;
            SendMessage(frame, WM_PMX_COMPOSEDATA, 0, reinterpret_cast<LPARAM>(&request));
        }
        frame->activateWindow();
        QApplication::processEvents();
        // What was spoken while opening is dropped, so a test hears just the results of its own
        // actions.
        SpeechLog::clear();
    }
    // The key goes to the frame's native window, not to a chosen widget, so it takes the normal
    // route through shortcuts and focus. Events are run afterwards so that queued effects are
    // visible to the next check. Keys stay with this window even while an address book is open
    // over it.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(frame->windowHandle(), k, mods);
        QApplication::processEvents();
    }
    // Typing goes to whichever widget has the focus at that moment, so the focus left by the
    // previous step decides which row or pane receives it.
    void type(const char* text)
    {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(text));
        QApplication::processEvents();
    }
    // Opens a fresh mail set on each call, so the count is what is stored now. The outputs are
    // written only when the outbox has a mail and its data can be read; callers therefore
    // initialise them. The mail is freed before its set is closed.
    int outboxRows(int* sendAttr = nullptr, std::string* from = nullptr)
    {
        const intptr_t set = openSet(BoxOutbox);
        const int n = int(ev(set, PVQS_EV_MAILCOUNT));
        if (n > 0 && (sendAttr || from)) {
            const intptr_t mail = ev(set, PVQS_EV_GETMAIL, 1, 1);
            if (CMailData* data = engine.MailData(mail)) {
                if (sendAttr)
                    *sendAttr = data->Record.SendAttr;
                if (from)
                    *from = data->From;
            }
            ev(mail, PVQS_EV_FREEMAIL);
        }
        ev(set, PVQS_EV_CLOSEMAILSET);
        return n;
    }
    QLineEdit* row(int r) { return frame->Header()->RowEdit(r); }
    // A new, empty address book where the compose window looks (the data folder's "MlAddres.mdb").
    static std::string newAddressBook()
    {
        // Any book left from before is removed first, so that the entries added by a test are the
        // only ones beyond the template's. Removing a file that is not there is no error.
        const std::string book = tv::os::fromFsPath(tv::os::dataDir() / "MlAddres.mdb");
        std::filesystem::remove(tv::os::toFsPath(book));
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value; a
        // failure is reported and the path is still returned.
        EXPECT_EQ(CAddressDatabase().CreateFromTemplate(tv::test::shippedTemplate().c_str(), book.c_str()), AD_OK);
        return book;
    }

    // A new book holding one entry, 山田 (やまだ) <yamada@example.jp>.
    static bool newBookWithYamada()
    {
        // The two steps are joined by &&, so a book that does not open is not written to, and
        // false covers both failures. The database object goes out of scope on return, before the
        // caller opens the compose window.
        CAddressDatabase db;
        AddressRow entry = tv::test::entry("やまだ", "山田", "yamada@example.jp");
        return db.Open(newAddressBook().c_str()) == AD_OK && db.AddEntry(entry) == AD_OK;
    }

    // Declared before the host and the frame pointer, so it is destroyed after them and stays
    // valid for the windows that still call it.
    RecordingUi ui;
    std::unique_ptr<SavedHost> host;
    // Turns null by itself when the frame is destroyed, which lets tests ask about a window that
    // may have deleted itself.
    QPointer<CMlWriteFrame> frame;
};

// A closing frame may still exist until its deletion is carried out, so both states count as
// closed.
bool closed(const QPointer<CMlWriteFrame>& frame) { return !frame || frame->IsClosing(); }

} // namespace

TEST_F(ComposeWindowTest, DraftsThenCtrlMLeaveOneQueuedMail)
{
    open(1);
    EXPECT_EQ(frame->ActivePane(), CMlWriteFrame::Pane::Body) << "a new mail starts in the body";
    type("hello");
    key(Qt::Key_Tab);
    ASSERT_EQ(frame->ActivePane(), CMlWriteFrame::Pane::Header);
    type("yamada@example.jp");
    key(Qt::Key_Return);
    type("Meeting");
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(spoke("下書き保存しました"));
    EXPECT_EQ(outboxRows(), 1) << "the second draft updated the first";
    // The draft message "下書き保存しました" contains "保存しました". Without this clear, the check after Ctrl+M
    // would be met by the earlier drafts.
    SpeechLog::clear();
    key(Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(ui.asked("送信ボックスに保存し 作成を終了します")) << "Ctrl+M asks";
    EXPECT_TRUE(spoke("保存しました"));
    int sendAttr = 0;
    std::string from;
    EXPECT_EQ(outboxRows(&sendAttr, &from), 1);
    // A send attribute of 2 shows that the draft row has become a queued mail. The count of 1
    // beside it shows that the same row was updated and no second one added.
    EXPECT_EQ(sendAttr, 2);
    EXPECT_NE(from.find("me@example.jp"), std::string::npos) << from;
    QApplication::processEvents();
    // One notice for each store, in order: 3 for each of the two drafts and 1 for the final store
    // in the outbox.
    EXPECT_EQ(host->saved, (std::vector<int>{3, 3, 1}));
    EXPECT_TRUE(closed(frame));
}

TEST_F(ComposeWindowTest, ChecksBeforeStoringAndTheMenuDoesNotAsk)
{
    open(1);
    // No addressee: the guidance tip, nothing stored.
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    EXPECT_TRUE(spoke("宛先を入力してください"));
    EXPECT_EQ(outboxRows(), 0);
    // The stopped store also moves the focus to the row that needs input. The next typing relies
    // on this and lands in the To row.
    EXPECT_EQ(QApplication::focusWidget(), row(CMlToWrtView::RowTo));
    // No subject, answered No: the subject row gets the focus, nothing stored.
    type("a@example.jp");
    ui.answer = IDNO;
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    EXPECT_TRUE(ui.asked("題名が入力されていません"));
    EXPECT_EQ(outboxRows(), 0);
    EXPECT_EQ(QApplication::focusWidget(), row(CMlToWrtView::RowSubject));
    // From the menu (no accelerator) the store runs without the closing question.
    ui.questions.clear();
    // The subject is still empty here, so the question about it comes up again; this time Yes lets
    // the store go on. Only the closing question of Ctrl+M must be missing.
    ui.answer = IDYES;
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    EXPECT_FALSE(ui.asked("送信ボックスに保存し"));
    EXPECT_EQ(outboxRows(), 1);
}

TEST_F(ComposeWindowTest, ClosingUntouchedSaysPassAndChangedAsks)
{
    // Addressee, subject and quotation come from the request, not from the user. They must not
    // count as a change, otherwise each unanswered reply would ask on Escape.
    open(2, "a@example.jp", "Re: x", "> quoted\r\n");
    key(Qt::Key_Escape);
    EXPECT_TRUE(spoke("パス"));
    EXPECT_EQ(ui.finishAsked, 0);
    EXPECT_TRUE(closed(frame));

    open(1);
    type("changed");
    ui.finishResult = 5; // cancel: the window stays
    key(Qt::Key_Escape);
    EXPECT_EQ(ui.finishAsked, 1);
    EXPECT_FALSE(closed(frame));
    ui.finishResult = 4;
    key(Qt::Key_Escape);
    EXPECT_TRUE(spoke("破棄しました"));
    EXPECT_TRUE(closed(frame));
    EXPECT_EQ(outboxRows(), 0);
}

TEST_F(ComposeWindowTest, AFailedStoreKeepsTheTextAndAsksOnClosing)
{
    const std::string file = folder + "memo.txt";
    tv::test::writeFile(tv::os::toFsPath(file), "memo");
    // An attachment is passed as the shown name followed by the path in angle brackets, here
    // "memo<" + file + ">". The file has to exist while the window opens and is removed later, so
    // that it is the store that fails.
    const std::string attach = "memo<" + file + ">";
    open(1, "a@example.jp", "s", nullptr, attach.c_str());
    type("body text");
    std::filesystem::remove(tv::os::toFsPath(file)); // the attachment vanished
    SendMessage(frame, WM_COMMAND, mlw::ID_SAVE_DRAFT, 0);
    EXPECT_TRUE(ui.asked("何らかの原因で送信ボックスへの保存に失敗しました"));
    EXPECT_EQ(outboxRows(), 0);
    // No notice may go out for a failed store, as the host would take it for a mail that has been
    // saved.
    EXPECT_TRUE(host->saved.empty());
    ui.finishResult = 5;
    SendMessage(frame, WM_COMMAND, ID_PMX_LEAVE, 0);
    EXPECT_EQ(ui.finishAsked, 1) << "the text still counts as changed";
    EXPECT_FALSE(closed(frame));
}

TEST_F(ComposeWindowTest, SignatureStoredByAltKeyAndInsertedFromTheMenu)
{
    open(1);
    type("Yamada Taro");
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_3, Qt::AltModifier);
    EXPECT_TRUE(ui.asked("選択範囲を署名3に登録します")) << "Alt+3 asks first";
    std::string signature;
    ASSERT_TRUE(tv::readSignature(frame->Settings().GetDataPath() + "MlSyomei.ini", 3, signature));
    // The text was selected without a line end, yet it is stored with one, so a signature always
    // ends its line when it is inserted.
    EXPECT_EQ(signature, "Yamada Taro\r\n");
    ui.questions.clear();
    // Ctrl+End drops the selection left by Ctrl+A. Otherwise the signature would take the place of
    // the text instead of following it.
    key(Qt::Key_End, Qt::ControlModifier);
    // The menu ids count from zero and the signatures from one: offset 2 is signature 3, and
    // offset 1 further down is signature 2, which was never stored.
    SendMessage(frame, WM_COMMAND, mlw::ID_SIGN_INSERT_FIRST + 2, 0);
    EXPECT_TRUE(ui.questions.empty()) << "the menu item inserts without asking";
    EXPECT_TRUE(spoke("署名3を 挿入しました"));
    std::string body;
    frame->Body()->GetBodyText(body, false);
    // The body was "Yamada Taro" without a line end. The inserted signature nevertheless starts on
    // a line of its own, and brings its own line end.
    EXPECT_EQ(body, "Yamada Taro\r\nYamada Taro\r\n");
    SendMessage(frame, WM_COMMAND, mlw::ID_SIGN_INSERT_FIRST + 1, 0);
    EXPECT_TRUE(spoke("署名2は未登録です"));
}

TEST_F(ComposeWindowTest, AttachmentsInsertedDroppedAndRemoved)
{
    const std::string a = folder + "a.txt", b = folder + "b (1).txt", empty = folder + "empty.txt";
    tv::test::writeFile(tv::os::toFsPath(a), "aaa");
    tv::test::writeFile(tv::os::toFsPath(b), "bb");
    tv::test::writeFile(tv::os::toFsPath(empty), "");
    open(1);
    ui.attachment = a;
    SendMessage(frame, WM_COMMAND, mlw::ID_ATTACH_INSERT, 0);
    EXPECT_TRUE(ui.asked("a.txt 3ﾊﾞｲﾄのファイルを添付します"));
    EXPECT_TRUE(spoke("添付しました"));
    // A drop gets the same check: the folder and the empty file are not attached.
    SpeechLog::clear();
    // Three paths are dropped and one is taken. With a.txt attached before, that makes the 2 that
    // is spoken and the 2 entries in the header.
    frame->AddDroppedFiles({folder, b, empty});
    EXPECT_TRUE(spoke("添付 2個のファイルを添付しています"));
    ASSERT_EQ(frame->Header()->Attachments().size(), 2u);
    EXPECT_TRUE(row(CMlToWrtView::RowAttach)->isVisible());
    SpeechLog::clear();
    SendMessage(frame, WM_COMMAND, mlw::ID_READ_ATTACHMENTS, 0);
    EXPECT_TRUE(spoke("a.txt 3バイト b (1).txt 2バイトの 2個を添付しています"));
    // A long name's entry is cut to 127 bytes on a character boundary.
    std::string longName;
    for (int i = 0; i < 70; ++i)
        longName += "あ";
    const std::string c = folder + sj(longName.c_str()) + ".txt";
    tv::test::writeFile(tv::os::toFsPath(c), "c");
    frame->AddDroppedFiles({c});
    ui.removeFirst = true; // "すべて削除"
    SendMessage(frame, WM_COMMAND, mlw::ID_ATTACH_REMOVE, 0);
    // The parentheses of "b (1).txt" are shown as blanks. In the long name each character takes 2
    // bytes in the program's encoding, so 63 of them make 126 bytes and a 64th would end at 128,
    // past 127; the rest of the name and "を削除" fall away. In UTF-8 the same 63 characters are 63 *
    // 3 bytes.
    EXPECT_EQ(ui.removalTexts,
              (std::vector<std::string>{"すべて削除", "a.txtを削除", "b  1 .txtを削除", longName.substr(0, 63 * 3)}));
    EXPECT_TRUE(spoke("削除 添付しているファイルはありません"));
    EXPECT_TRUE(frame->Header()->Attachments().empty());
}

TEST_F(ComposeWindowTest, AnAttachmentOnlyChangeAsksOnClosing)
{
    const std::string file = folder + "a.txt";
    tv::test::writeFile(tv::os::toFsPath(file), "aaa");
    open(2, "a@example.jp", "Re: x", "> quoted\r\n");
    ui.attachment = file;
    SendMessage(frame, WM_COMMAND, mlw::ID_ATTACH_INSERT, 0);
    ui.finishResult = 5;
    key(Qt::Key_Escape);
    EXPECT_EQ(ui.finishAsked, 1) << "an added attachment is a change";
    EXPECT_FALSE(closed(frame));
    ui.finishResult = 4;
    key(Qt::Key_Escape);
    // The second window is held by the same frame pointer, so the first has to be gone before
    // open() is called again.
    ASSERT_TRUE(closed(frame));

    // A re-edited mail whose only attachment is removed.
    const std::string attach = "a<" + file + ">";
    open(4, "a@example.jp", "s", "body\r\n", attach.c_str());
    ui.removeFirst = true;
    SendMessage(frame, WM_COMMAND, mlw::ID_ATTACH_REMOVE, 0);
    ASSERT_TRUE(frame->Header()->Attachments().empty());
    ui.finishResult = 5;
    key(Qt::Key_Escape);
    // The counter runs on over both windows: Escape was pressed twice in the first, so the first
    // question in this one is number 3.
    EXPECT_EQ(ui.finishAsked, 3) << "removing the last attachment is a change";
    EXPECT_FALSE(closed(frame));
}

TEST_F(ComposeWindowTest, OnlyRegularFilesWithinTheLimitAreAttached)
{
    const std::string fifo = folder + "pipe";
    // A FIFO without a writer blocks whoever opens it for reading, and /dev/zero never ends. The
    // refusal must therefore come from the file's type, before it is opened; a late check would
    // hang this test.
    ASSERT_EQ(::mkfifo(tv::os::toFsPath(fifo).c_str(), 0600), 0);
    const std::string big = folder + "big.bin";
    tv::test::writeFile(tv::os::toFsPath(big), "");
    // Setting the size gives a file one byte over the limit without writing its contents out, so
    // the test stays quick.
    std::filesystem::resize_file(tv::os::toFsPath(big), tv::kMaxAttachmentBytes + 1);
    open(1, "a@example.jp", "s", "body\r\n");
    const struct {
        std::string path;
        const char* refusal;
    } cases[] = {{fifo, "通常のファイルではありません"},
                 {"/dev/zero", "通常のファイルではありません"},
                 {big, "100MBを超えるファイルを指定しました"}};
    // Each path is tried through the menu command and as a drop, because both ways in have to
    // apply the same check. After each pair the header must still be without attachments.
    for (const auto& c : cases) {
        ui.questions.clear();
        ui.attachment = c.path;
        SendMessage(frame, WM_COMMAND, mlw::ID_ATTACH_INSERT, 0);
        EXPECT_TRUE(ui.asked(c.refusal)) << c.path;
        frame->AddDroppedFiles({c.path});
        EXPECT_TRUE(frame->Header()->Attachments().empty()) << c.path;
    }
    // Handed over in a request: the store refuses it before any read.
    const std::string attach = "p<" + fifo + ">";
    open(1, "a@example.jp", "s", "body\r\n", attach.c_str());
    ui.questions.clear();
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    // The message uses the shown name "p" from the request, not the path of the file.
    EXPECT_TRUE(ui.asked("添付ファイル pが見つかりません"));
    EXPECT_EQ(outboxRows(), 0);
    // The engine takes no special file either.
    const intptr_t mail = ev(0, PVQS_EV_CREATEMAIL);
    ASSERT_NE(mail, 0);
    EXPECT_LT(ev(mail, PVQS_EV_SETATTACHMENT, str("/dev/zero"), str("zero"), 0), 0);
    EXPECT_LT(ev(mail, PVQS_EV_SETATTACHMENT, str(fifo), str("pipe"), 0), 0);
    ev(mail, PVQS_EV_DESTROYMAIL);
}

TEST_F(ComposeWindowTest, QuotedNamesLineBreaksAndShortcutsKeepTheRecipients)
{
    const std::string book = newAddressBook();
    {
        // The block ends the life of this database object before the compose window opens the same
        // book.
        CAddressDatabase db;
        ASSERT_EQ(db.Open(book.c_str()), AD_OK);
        AddressRow entry = tv::test::entry("やまだ", "山田", "yamada@example.jp");
        ASSERT_EQ(db.AddEntry(entry), AD_OK);
        // Built after AddEntry, because the pair refers to the entry by its record number.
        // Shortcut 1 is the one that ID_SHORTCUT_FIRST inserts below.
        ShortcutPair pairs[] = {{1, entry.RecNo}};
        ASSERT_EQ(WriteShortcuts(db, pairs, 1), AD_OK);
    }
    // A reply to a quoted name with a comma is stored as one recipient.
    open(2, "\"Suzuki, Ichiro\" <s@example.jp>", "Re: x", "> quoted\r\n");
    // A line break pasted into the subject or an address row never reaches the store.
    row(CMlToWrtView::RowSubject)->setText(QStringLiteral("Re: x\r\nBcc: evil@example.jp"));
    row(CMlToWrtView::RowCc)->setText(QStringLiteral("c@example.jp\r\n"));
    // A typed name stays when a shortcut is added after it.
    key(Qt::Key_Tab);
    row(CMlToWrtView::RowTo)->setFocus();
    // Moves to the end without marking anything, so the typing is appended and does not replace
    // the address already there.
    row(CMlToWrtView::RowTo)->end(false);
    type(", t@example.jp, Taro");
    SendMessage(frame, WM_COMMAND, mlw::ID_SHORTCUT_FIRST, 0);
    // The comma inside the quotation marks does not split the first recipient, and the blank
    // before its angle bracket is gone. "Taro", which has no address yet, is kept as typed and the
    // shortcut follows after a comma.
    EXPECT_EQ(row(CMlToWrtView::RowTo)->text().toStdString(),
              "\"Suzuki, Ichiro\"<s@example.jp>, t@example.jp, Taro, 山田<yamada@example.jp>");
    // Taro is not in the book: the store stops there; without him it goes through.
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    EXPECT_EQ(outboxRows(), 0);
    // The delete command works on the address the cursor stands in, so the cursor is put at the
    // start of "Taro" and the neighbours must survive.
    row(CMlToWrtView::RowTo)->setCursorPosition(row(CMlToWrtView::RowTo)->text().indexOf(QStringLiteral("Taro")));
    SendMessage(frame, WM_COMMAND, mlw::ID_DELETE_ADDRESS, 0);
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    ASSERT_EQ(outboxRows(), 1);
    const intptr_t set = openSet(BoxOutbox);
    const intptr_t mail = ev(set, PVQS_EV_GETMAIL, 1, 1);
    ASSERT_NE(engine.MailData(mail), nullptr);
    EXPECT_EQ(engine.MailData(mail)->To, sj("\"Suzuki, Ichiro\"<s@example.jp>, t@example.jp, 山田<yamada@example.jp>"));
    EXPECT_EQ(engine.MailData(mail)->Cc, "c@example.jp");
    // The line break is taken out and the rest kept, so the pasted "Bcc:" stays plain text within
    // the subject and cannot begin a header line of its own.
    EXPECT_EQ(engine.MailData(mail)->Subject, "Re: xBcc: evil@example.jp");
    ev(mail, PVQS_EV_FREEMAIL);
    ev(set, PVQS_EV_CLOSEMAILSET);
}

TEST_F(ComposeWindowTest, ComposeToolModesAndTheScreenReaderCommands)
{
    // Automatic queuing: stored at once without a question, and the window closes.
    open(102, "a@example.jp", "Report", "text\r\n");
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(outboxRows(), 1);
    EXPECT_TRUE(closed(frame));

    // With an attachment the same request opens as a normal compose-tool mail in the header.
    const std::string file = folder + "a.txt";
    tv::test::writeFile(tv::os::toFsPath(file), "aaa");
    open(102, "b@example.jp", "Report", "text\r\n", file.c_str());
    // The mode changes from 102 to 101, so the window no longer queues by itself; the outbox still
    // holds the one mail of the first request.
    EXPECT_EQ(frame->ComposeMode(), 101);
    EXPECT_EQ(outboxRows(), 1);
    EXPECT_FALSE(closed(frame));
    EXPECT_EQ(frame->ActivePane(), CMlWriteFrame::Pane::Header);

    // The input state and the speech speed go to the screen reader as its named commands.
    SpeechLog::clear();
    key(Qt::Key_F2, Qt::AltModifier);
    key(Qt::Key_F7);
    std::vector<std::string> commands;
    for (const auto& e : SpeechLog::events(tv::test::SpeechEvent::Kind::Command))
        commands.push_back(e.utf8);
    EXPECT_EQ(commands, (std::vector<std::string>{"ReadInputSts", "SetSpeedToggle"}));

    // The header read aloud: with NoVoiceAddr the names only.
    row(CMlToWrtView::RowTo)->setText(QString::fromUtf8("山田<y@example.jp>, b@example.jp"));
    SpeechLog::clear();
    SendMessage(frame, WM_COMMAND, mlw::ID_READ_HEADER, 0);
    EXPECT_TRUE(spoke("宛先 山田<y@example.jp>, b@example.jp 題名 Report ")) << SpeechLog::texts().back();
    // Works on a copy of the option block and hands it back through SetContOption, so the other
    // options keep their values.
    PmxContOption option = *frame->GetContOption();
    option.NoVoiceAddr = 1;
    frame->SetContOption(&option);
    SendMessage(frame, WM_COMMAND, mlw::ID_READ_HEADER, 0);
    EXPECT_TRUE(spoke("宛先 山田 b@example.jp 題名 Report ")) << SpeechLog::texts().back();
}

TEST_F(ComposeWindowTest, HeaderClipboardKeysSpeakAndBeep)
{
    open(1);
    key(Qt::Key_Tab);
    type("a@example.jp");
    QLineEdit* to = row(CMlToWrtView::RowTo);
    SpeechLog::clear();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(SpeechLog::beeps().size(), 1u) << "nothing selected: a beep, nothing copied";
    to->selectAll();
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(spoke("切り取り"));
    EXPECT_TRUE(to->text().isEmpty());
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(spoke("貼り付け"));
    EXPECT_EQ(to->text(), QStringLiteral("a@example.jp"));
    // Undo takes back the last step, the paste, so the row is empty again as it was after the cut.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(spoke("戻す"));
    EXPECT_TRUE(to->text().isEmpty());
}

TEST_F(ComposeWindowTest, TheRemovalListRemovesOnEnterDeleteAndDoubleClick)
{
    open(1);
    for (const int way : {0, 1, 2}) {
        std::vector<tv::AttachRemoval> entries{{sj("すべて削除"), 2, false}, {sj("a.txtを削除"), 1, false}};
        CMlAttachDelDlg dialog(entries, frame);
        // The action has to be registered first, because DoModal does not return until the dialog
        // closes. The assertion inside leaves just the lambda.
        tv::test::onModalWindow([way](QWidget& d) {
            auto* list = d.findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
            if (way == 2)
                Q_EMIT list->itemDoubleClicked(list->item(1));
            else
                QTest::keyClick(list, way == 0 ? Qt::Key_Return : Qt::Key_Delete);
        });
        EXPECT_EQ(dialog.DoModal(), 1) << way;
        // Row 1 was chosen, so the mark must be on the second entry alone; the first would stand
        // for removing everything.
        EXPECT_FALSE(entries[0].Selected) << way;
        EXPECT_TRUE(entries[1].Selected) << way;
    }
}

TEST_F(ComposeWindowTest, BodyEditCommandsFollowTheEditor)
{
    open(1);
    // Asks the body the way a menu does before it opens: an update command is routed to it and the
    // resulting enabled state is read back, without running the command.
    auto enabled = [&](UINT id) {
        tv::ui::CmdUI state(id);
        frame->Body()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
        return state.enabled;
    };
    // The clipboard is shared by the whole application and may hold text from an earlier test,
    // which would enable Paste.
    QGuiApplication::clipboard()->clear();
    for (UINT id : {mlw::ID_EDIT_UNDO_CMD, mlw::ID_EDIT_REDO, mlw::ID_EDIT_CUT_CMD, mlw::ID_EDIT_COPY_CMD,
                    mlw::ID_EDIT_PASTE_CMD, mlw::ID_EDIT_SELECT_ALL})
        EXPECT_FALSE(enabled(id)) << id << " in an empty body with an empty clipboard";
    type("text");
    EXPECT_TRUE(enabled(mlw::ID_EDIT_UNDO_CMD));
    EXPECT_FALSE(enabled(mlw::ID_EDIT_REDO));
    EXPECT_TRUE(enabled(mlw::ID_EDIT_CUT_CMD));
    EXPECT_TRUE(enabled(mlw::ID_EDIT_SELECT_ALL));
    // Cut and Copy are available here although nothing is selected, unlike the header, where
    // Ctrl+C without a selection gives a beep.
    EXPECT_TRUE(enabled(mlw::ID_EDIT_COPY_CMD));
    SendMessage(frame, WM_COMMAND, mlw::ID_EDIT_UNDO_CMD, 0);
    EXPECT_TRUE(enabled(mlw::ID_EDIT_REDO));
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    EXPECT_TRUE(enabled(mlw::ID_EDIT_PASTE_CMD));
}

TEST_F(ComposeWindowTest, NamesAreCompletedFromTheAddressBook)
{
    ASSERT_TRUE(newBookWithYamada());
    open(1, nullptr, nullptr, "text\r\n");
    key(Qt::Key_Tab);
    // A name the book does not know stops the store at the To row.
    type("nobody");
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    EXPECT_TRUE(spoke("宛先にメールアドレス以外が入力されています"));
    EXPECT_EQ(outboxRows(), 0);
    EXPECT_EQ(QApplication::focusWidget(), row(CMlToWrtView::RowTo));
    // A name it knows (by name, or by reading) is completed and the mail stored.
    row(CMlToWrtView::RowTo)->setText(QString::fromUtf8("山田, やまだ")); // typed through the input method
    row(CMlToWrtView::RowSubject)->setText(QStringLiteral("s"));
    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    ASSERT_EQ(outboxRows(), 1);
    const intptr_t set = openSet(BoxOutbox);
    const intptr_t mail = ev(set, PVQS_EV_GETMAIL, 1, 1);
    ASSERT_NE(engine.MailData(mail), nullptr);
    // Each name gets the address but stays as it was typed: the reading やまだ is not replaced by 山田,
    // although both lead to the same entry. They also remain two recipients.
    EXPECT_EQ(engine.MailData(mail)->To, sj("山田<yamada@example.jp>, やまだ<yamada@example.jp>"));
    ev(mail, PVQS_EV_FREEMAIL);
    ev(set, PVQS_EV_CLOSEMAILSET);
}

TEST_F(ComposeWindowTest, WithoutAParentTheMainProgramHearsOfTheSavedMailOnItsSocket)
{
    tv::MlWriteUi plain; // the real notice, not the recording one
    EXPECT_FALSE(plain.notifyMainProgram(1)) << "nothing is sent while the main program is not running";
    // The path has to be the one that notifyMainProgram connects to: the user's runtime folder or,
    // where the platform has none, the temporary folder.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    QLocalServer server;
    // A socket file left by a run that ended badly would make listen() fail, so it is removed
    // first.
    QLocalServer::removeServer(runtime + QStringLiteral("/tavrel.socket"));
    ASSERT_TRUE(server.listen(runtime + QStringLiteral("/tavrel.socket")));
    QByteArray line;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        // The text may arrive in pieces, so it is gathered until the line end that the wait below
        // looks for. The socket pointer is captured by value because it is local to the outer
        // handler, while line outlives both.
        QObject::connect(socket, &QLocalSocket::readyRead, [&line, socket] { line += socket->readAll(); });
    });
    EXPECT_TRUE(plain.notifyMainProgram(3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return line.endsWith('\n'); }, 3000));
    EXPECT_EQ(line, "mailsaved 3\n");
}

TEST_F(ComposeWindowTest, TextFilesInsertAtTheCursorAndSavingKeepsTheBodyChanged)
{
    const std::string in = folder + "in.txt", out = folder + "out.txt";
    // Written in the program's own encoding, not in UTF-8; the saved file is searched for the same
    // bytes.
    tv::test::writeFile(tv::os::toFsPath(in), sj("挿入\r\n"));
    open(1);
    type("x");
    ui.textFile = in;
    key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(spoke("ロード 終わり"));
    ui.textFile = out;
    key(Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(spoke("セーブ 終わり"));
    const std::string saved = tv::test::readFile(tv::os::toFsPath(out));
    EXPECT_NE(saved.find(sj("挿入")), std::string::npos) << saved;
    EXPECT_EQ(std::string(frame->GetContOption()->DefaultPath), folder) << "the folder is remembered";
    // A FIFO or a device is refused at once, with the reason.
    const std::string fifo = folder + "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        ui.questions.clear();
        ui.textFile = path;
        key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(ui.asked("通常のファイルではありません")) << path;
    }
    ui.finishResult = 5;
    SendMessage(frame, WM_COMMAND, ID_PMX_LEAVE, 0);
    EXPECT_EQ(ui.finishAsked, 1) << "a saved text file does not make the mail stored";
}

TEST_F(ComposeWindowTest, LabelClicksOpenTheAddressBookOnceAndLabelsFollowTheZoom)
{
    open(1);
    key(Qt::Key_Tab);
    // The click reaches the label itself, which must open the same picker as F2 in the row.
    // GetNested() then gives the open book, and the later comparison of pointers shows that it was
    // not replaced.
    QTest::mouseClick(frame->Header()->GetRowLabelWindow(CMlToWrtView::RowTo), Qt::LeftButton);
    QApplication::processEvents();
    CPmxFrame* book = frame->GetNested();
    ASSERT_NE(book, nullptr) << "the address book opened as a picker";
    key(Qt::Key_F2);
    EXPECT_EQ(frame->GetNested(), book) << "a second F2 brings no second book";
    frame->CloseAddressBook();
    QApplication::processEvents();

    // The loop covers the zoom levels below the one at which the sub bar changes. The expected
    // text is worked out by the label functions from the same level, so what is checked is that
    // the window follows SETZOOM.
    const int subBar = frame->Header()->Settings().GetBorderLevel(BORDER_SUBBAR);
    for (int zoom = 0; zoom < subBar; ++zoom) {
        SendMessage(frame, WM_PMX_SETZOOM, WPARAM(zoom), 0);
        const std::string expected = tv::rowLabelText(CMlToWrtView::RowTo, tv::rowLabelStyle(zoom, subBar, false));
        EXPECT_EQ(frame->Header()->GetRowLabelWindow(CMlToWrtView::RowTo)->text().toStdString(),
                  tv::cp::toUtf8(expected))
            << zoom;
    }
}

TEST_F(ComposeWindowTest, F2FillsTheAddressRowItWasPressedIn)
{
    ASSERT_TRUE(newBookWithYamada());
    open(1, nullptr, nullptr, "text\r\n");
    key(Qt::Key_Tab);
    // To empty, To with an address already in it, then CC and BCC shown by their keys.
    const struct {
        int row;
        Qt::Key show;
        const char* before;
        const char* after;
        const char* heard;
    } cases[] = {
        {CMlToWrtView::RowTo, Qt::Key_unknown, "", "山田<yamada@example.jp>", "アドレス 宛先に追加"},
        {CMlToWrtView::RowTo, Qt::Key_unknown, "a@example.jp", "a@example.jp, 山田<yamada@example.jp>",
         "アドレス 宛先に追加 2人目"},
        {CMlToWrtView::RowCc, Qt::Key_F2, "", "山田<yamada@example.jp>", "アドレス CCに追加"},
        {CMlToWrtView::RowBcc, Qt::Key_F3, "", "山田<yamada@example.jp>", "アドレス BCCに追加"},
    };
    for (const auto& c : cases) {
        if (c.show != Qt::Key_unknown)
            key(c.show, Qt::ControlModifier);
        row(c.row)->setText(QString::fromUtf8(c.before));
        // The rest of the case depends on this: F2 fills the row that has the focus. Ctrl+F2 and
        // Ctrl+F3 must therefore move the focus into the row they show, and the To cases rely on
        // it still being in To.
        ASSERT_EQ(QApplication::focusWidget(), row(c.row)) << c.row;
        key(Qt::Key_F2);
        ASSERT_NE(frame->GetNested(), nullptr) << "the book opened as a picker";
        SpeechLog::clear();
        // The book is a window of its own: Enter goes to the window that has the focus.
        QTest::keyClick(QApplication::focusWidget()->window()->windowHandle(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame->GetNested() == nullptr; }, 3000)) << "closed on the pick";
        EXPECT_EQ(row(c.row)->text().toStdString(), c.after) << c.row;
        EXPECT_TRUE(spoke(c.heard)) << c.heard;
        EXPECT_EQ(QApplication::focusWidget(), row(c.row)) << "back in the row";
    }
    // The picks made in CC and BCC must leave the To row alone, which still holds its address from
    // the second case.
    EXPECT_TRUE(row(CMlToWrtView::RowTo)->text().contains(QStringLiteral("a@example.jp")));
}

TEST_F(ComposeWindowTest, TheScreenReaderReadsTheFocusedHeaderRow)
{
    open(1, "a@example.jp", "Hello", "text\r\n");
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), row(CMlToWrtView::RowTo));
    SpeechLog::clear();
    // 1 means that the window has done the reading itself; 0, as for the unknown command below,
    // means that it has not.
    EXPECT_EQ(SpeechLog::speechCommand("ReadCurLine"), 1);
    EXPECT_TRUE(spoke("a@example.jp"));
    EXPECT_EQ(SpeechLog::speechCommand("NoSuchCommand"), 0) << "left to the screen reader";
    // Its queries: 10 while a row has the focus, 14 only with a selection.
    auto query = reinterpret_cast<int (*)(int, int)>(SpeechGetStatus(0x20001, 0, 0));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query(10, 0), 1);
    EXPECT_EQ(query(14, 0), 0);
    row(CMlToWrtView::RowTo)->selectAll();
    EXPECT_EQ(query(14, 0), 1);
}

TEST_F(ComposeWindowTest, TheHeaderIsAsTallAsItsRowsAndHighZoomShowsOnePane)
{
    open(1);
    // A fixed size makes the two heights comparable and leaves room for both panes, so a
    // difference comes from the added row.
    frame->resize(640, 480);
    key(Qt::Key_Tab);
    const int before = frame->Header()->height();
    key(Qt::Key_F2, Qt::ControlModifier); // the CC row
    EXPECT_EQ(QApplication::focusWidget(), row(CMlToWrtView::RowCc));
    EXPECT_GT(frame->Header()->height(), before);
    EXPECT_TRUE(frame->Body()->isVisible());
    SendMessage(frame, WM_PMX_SETZOOM, WPARAM(frame->Settings().GetBorderLevel(BORDER_SPLITTER)), 0);
    QApplication::processEvents();
    // The visible region is used because it is empty both for a hidden pane and for one squeezed
    // to nothing, however the window does it.
    EXPECT_TRUE(frame->Body()->visibleRegion().isEmpty()) << "only the active pane";
    EXPECT_FALSE(frame->Header()->visibleRegion().isEmpty());
}

TEST_F(ComposeWindowTest, GroupItemsAreNamedAfterTheAddressBooksGroups)
{
    open(1);
    key(Qt::Key_Tab);
    frame->LoadGroupNames();
    CmdUI item(mlw::ID_GROUP_FIRST + 1);
    item.DoUpdate(*frame, false);
    const std::string name = frame->GroupName(2);
    // Offset 1 is group 2. A group the address book leaves unnamed is shown as "グループ2", so the
    // test holds with either kind of book.
    EXPECT_EQ(item.text, (name.empty() ? sj("グループ2") : name) + sj("を入力(&2)\tAlt+2"));
}

TEST_F(ComposeWindowTest, ASelectedAddressGoesToTheAddressBookAsANewEntry)
{
    open(1);
    // The command is sent directly, past any greyed menu item, so it must check for a selection
    // itself.
    SendMessage(frame, WM_COMMAND, mlw::ID_ADD_TO_BOOK, 0);
    EXPECT_EQ(frame->GetNested(), nullptr) << "off while nothing is selected";
    type("Sato <sato@example.jp>");
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_F3, Qt::ControlModifier);
    EXPECT_TRUE(spoke("アドレス帳 追加入力"));
    EXPECT_NE(frame->GetNested(), nullptr) << "the book opened for a new entry";
}

TEST_F(ComposeWindowTest, DateInsertionAndWholeTextDeletion)
{
    open(1);
    SendMessage(frame, WM_COMMAND, mlw::ID_DATE_WESTERN, 0);
    const std::string date = tv::westernDateText(QDate::currentDate());
    EXPECT_TRUE(spoke((tv::cp::toUtf8(date) + " 挿入").c_str()));
    std::string body;
    frame->Body()->GetBodyText(body, false);
    EXPECT_EQ(body, date);
    // The same key is pressed with No and then with Yes. In the first round the body must still
    // equal the date, in the second it must be empty.
    ui.answer = IDNO;
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ui.asked("本文を全文削除します"));
    frame->Body()->GetBodyText(body, false);
    EXPECT_EQ(body, date) << "No keeps the text";
    ui.answer = IDYES;
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(frame->Body()->IsEmpty());
}

TEST_F(ComposeWindowTest, ContextMenusOfHeaderAndBodyCarryTheirCommands)
{
    open(1, "a@example.jp", "s", "text\r\n");
    // An empty text stands for a separator. The texts are compared exactly, including the order of
    // Shift and Ctrl, which differs between the header's and the body's item for sending at once.
    const struct {
        bool header;
        std::vector<std::string> texts;
    } menus[] = {
        {true,
         {"後で送信する(&A)\tCtrl+M", "直ちに送信する(&N)\tShift+Ctrl+Enter", "下書き保存(&S)\tCtrl+S", "",
          "アドレス帳より入力(&D)\tF2", "短縮帳より入力(&H)", "グループの入力(&G)", "添付ファイル(&U)", "",
          "アドレス削除(&D)\tShift+Delete", "切り取り(&T)\tCtrl+X", "コピー(&C)\tCtrl+C", "貼り付け(&P)\tCtrl+V"}},
        {false,
         {"後で送信する(&A)\tCtrl+M", "直ちに送信する(&N)\tCtrl+Shift+Enter", "下書き保存(&S)\tCtrl+S", "",
          "添付ファイルの挿入(&U)...\tCtrl+T", "添付ファイルの削除(&E)\tCtrl+Shift+T", "選択範囲を署名に登録(&D)",
          "選択範囲をアドレス帳に追加(&I)\tCtrl+F3", "", "切り取り(&T)\tCtrl+X", "コピー(&C)\tCtrl+C",
          "貼り付け(&P)\tCtrl+V"}},
    };
    for (const auto& m : menus) {
        // The caller owns the menu it is given, so it is held in a unique_ptr and deleted at the
        // end of each round.
        std::unique_ptr<QMenu> menu(frame->MakeContextMenu(m.header));
        std::vector<std::string> texts;
        for (QAction* a : menu->actions())
            texts.push_back(a->text().toStdString());
        EXPECT_EQ(texts, m.texts) << m.header;
    }
    // Choosing an item runs its command.
    std::unique_ptr<QMenu> menu(frame->MakeContextMenu(false));
    // Index 2 is the third item, saving a draft. Triggering the action stands for a click without
    // having to show the menu.
    menu->actions()[2]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(outboxRows(), 1) << "stored as a draft";
}

TEST_F(ComposeWindowTest, ReplaceAsksAtEveryMatch)
{
    // Third case, traced: the first "a" is skipped with 2, then 3 replaces the remaining two, so
    // there are 2 questions, the body is "a b x b x" and the box reports 2. In the first case the
    // search runs out after three questions, which gives the one beep.
    const struct {
        const char* with;
        std::vector<int> answers; // 1 replace, 2 next, 3 all, 4 cancel
        const char* body;
        int asked;
        size_t beeps;
        bool resultBox;
    } cases[] = {
        {"x", {1, 2, 2}, "x b a b a", 3, 1, false}, // confirmed one by one: the editor counts none
        {"x", {4}, "a b a b a", 1, 0, false},       // cancelled at the first match: nothing more
        {"x", {2, 3}, "a b x b x", 2, 0, true},     // replace all from the second match
        {"", {1}, "a b a b a", 0, 0, false},        // an empty replacement replaces nothing
    };
    for (const auto& c : cases) {
        open(1, "a@example.jp", "s", "a b a b a");
        ui.replaceFind = "a";
        ui.replaceWith = c.with;
        ui.replaceAnswers = c.answers;
        ui.replaceAsked = 0;
        ui.questions.clear();
        SpeechLog::clear();
        // The search goes on from the cursor, so it is first moved before the first match; the
        // counts of the table depend on that.
        key(Qt::Key_Home, Qt::ControlModifier);
        key(Qt::Key_H, Qt::ControlModifier);
        std::string body;
        frame->Body()->GetBodyText(body, false);
        EXPECT_EQ(body, c.body) << c.with;
        EXPECT_EQ(ui.replaceAsked, c.asked) << c.body;
        EXPECT_EQ(SpeechLog::beeps().size(), c.beeps) << c.body;
        EXPECT_EQ(ui.asked("2個を置換しました"), c.resultBox) << c.body;
        // The window is deleted directly, not closed, because the replaced text counts as a change
        // and would bring up the closing question.
        tv::pmx::exportDelete(frame);
        QApplication::processEvents();
    }
}

TEST_F(ComposeWindowTest, CtrlPOpensThePrintDialogAndCancellingLeavesTheMail)
{
    open(1, "a@example.jp", "Plan", "text\r\n");
    bool shown = false;
    tv::test::onModalWindow([&](QWidget& dialog) {
        shown = true;
        tv::test::closeModal(dialog);
    });
    key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(shown);
    // A modal dialog blocks its parent, so this makes sure that the compose window can be used
    // again after the cancel.
    EXPECT_TRUE(frame->isEnabled());
    std::string body;
    frame->Body()->GetBodyText(body, false);
    EXPECT_EQ(body, "text\r\n");
}

TEST_F(ComposeWindowTest, FindThenFindNextAndPreviousWithoutTheDialog)
{
    open(1, "a@example.jp", "s", "a b c b");
    key(Qt::Key_Home, Qt::ControlModifier);
    ui.replaceFind = "b";
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int column; // 1-based, of the caret after the key
    } steps[] = {
        {Qt::Key_F, Qt::ControlModifier, 3},
        {Qt::Key_F3, Qt::NoModifier, 7},
        {Qt::Key_F3, Qt::ShiftModifier, 3},
    };
    for (const auto& s : steps) {
        key(s.key, s.mods);
        EXPECT_EQ(frame->Body()->Ctrl().Caret().column, s.column) << s.key;
    }
    EXPECT_EQ(ui.findAsked, 1) << "find next and previous reuse the search text";
}

TEST_F(ComposeWindowTest, BodyEditorOptionsFollowTheHostsOptionBlock)
{
    open(1, nullptr, nullptr, "0123456789012345678901234567890123456789012345678901234567890123456789");
    CMlTxtWrtView* body = frame->Body();
    // A screen reader meets the body as named text, as the viewer's 本文参照.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(body);
    ASSERT_NE(access, nullptr);
    EXPECT_NE(access->textInterface(), nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral(u"本文作成"));
    // A reference, not a copy, so the checks after SETOPTION read the editor's new values through
    // the same name.
    const tv::edit::CVelEditOptions& o = body->Ctrl().Options();
    // The compose body wraps without forbidden characters and lays out its page for writing.
    EXPECT_EQ(o.kinsoku, 0);
    EXPECT_TRUE(o.kinsokuHead.empty());
    EXPECT_TRUE(o.kinsokuTail.empty());
    EXPECT_EQ(body->Ctrl().TabMode(), 2);
    EXPECT_EQ(o.showLineNumbers, 0);
    // The ruler shows only while the zoom is below the sub bar level, so the expected value is
    // worked out from the current zoom.
    EXPECT_EQ(o.showRuler, body->GetZoom() < body->Settings().GetBorderLevel(BORDER_SUBBAR) ? 1 : 0);
    EXPECT_EQ(o.showParaEnd, 1);
    EXPECT_EQ(o.showEndMark, 1);
    EXPECT_EQ(o.lineSpacing, body->Settings().GetFontZoom()->LSpace);
    EXPECT_EQ(o.leftMargin, 8);
    EXPECT_EQ(o.topMargin, 4);
    EXPECT_EQ(o.vScrollBar, 1);
    EXPECT_EQ(o.hScrollBar, 1);
    // Mail reading is the lowest bit of VoiceOption; the other bits are masked off before
    // comparing.
    EXPECT_EQ(o.mailReadingOn, frame->GetContOption()->VoiceOption & 1);

    // Asks the editor through its cursor message, which counts lines as laid out, so the number
    // grows when the same text wraps more narrowly.
    auto lineCount = [&] {
        tv::edit::VelCursorStatus c{};
        SendMessage(body, WM_VELEDIT_GETCURSOR, 0, reinterpret_cast<LPARAM>(&c));
        return c.lineCount;
    };
    const int before = lineCount();
    PmxContOption option = *frame->GetContOption();
    option.HoriChars = 20;
    option.FreeCaret = 1;
    SendMessage(frame, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
    EXPECT_EQ(o.wrapWidth, 20);
    EXPECT_EQ(o.freeCaret, 1);
    EXPECT_EQ(o.kinsoku, 0) << "re-applied without forbidden characters too";
    const int narrow = lineCount();
    EXPECT_GT(narrow, before + 1) << "the 70-byte line takes four lines of 20";
    option.HoriChars = 0;
    SendMessage(frame, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
    EXPECT_EQ(o.wrapWidth, 0);
    EXPECT_LT(lineCount(), narrow) << "no fixed width: the window's";
}

// The favourite list and the skip settings dialog, answered without a window.
class ReadingAidsStandIn : public tv::ReadingAidsUi {
public:
    // The value is a position counted from zero: 0 picks the entry written as Find1. The initial
    // -1 picks none.
    int chooseFavorite(VelFavEntry*, QWidget*) override { return favorite; }
    // Plays an accepted dialog that names the "mail" skip file; skipSet decides whether skip
    // reading is switched on or released.
    int runSkipSettings(const std::string&, std::string& name, bool& set, bool& guide) override
    {
        name = "mail";
        set = skipSet;
        guide = true;
        return 1;
    }
    int favorite = -1;
    bool skipSet = false;
};

TEST_F(ComposeWindowTest, ReadingAidsOfTheBodyByKey)
{
    // The skip file, the search list and the stored skip option are all in place before the window
    // opens, so it can find them from the start.
    const std::filesystem::path user = CVelEditView::GetUserDataFolder();
    std::filesystem::create_directories(user);
    tv::test::writeFile(user / "mail.skip", sj("引用\t^>\t\r\n"));
    tv::test::writeFile(user / "Regfind.ini", "[Find]\r\nFind1=\"abc\",0,ABC\r\n");
    {
        CPmxSettings settings;
        settings.Load(PMXS_PMXEDIT);
        PmxSkipOption skip{1, 0, 1, "mail"};
        settings.SetSkipOption(&skip);
    }
    ReadingAidsStandIn listUi;
    tv::setReadingAidsUi(&listUi);
    struct Reset {
        ~Reset() { tv::setReadingAidsUi(nullptr); }
    } reset;
    open(1, "a@example.jp", "s", "top\r\n> quoted\r\nafter ABC");
    CMlTxtWrtView* body = frame->Body();

    // Ctrl+Shift+I flips the mail reading of the option block and the editor, spoken.
    const int first = frame->GetContOption()->VoiceOption & 1;
    key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(frame->GetContOption()->VoiceOption & 1, first ^ 1);
    EXPECT_EQ(body->Ctrl().Options().mailReadingOn, first ^ 1);
    EXPECT_TRUE(spoke(first ? "メール読み しない" : "メール読み スル"));
    key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(frame->GetContOption()->VoiceOption & 1, first);

    // Ctrl+0 searches the chosen favourite.
    key(Qt::Key_Home, Qt::ControlModifier);
    listUi.favorite = 0;
    key(Qt::Key_0, Qt::ControlModifier);
    tv::edit::VelCursorStatus c{};
    SendMessage(body, WM_VELEDIT_GETCURSOR, 0, reinterpret_cast<LPARAM>(&c));
    // The third line is "after ABC"; "after " takes six columns, so the match starts in column 7.
    // The cursor was put at the top first, so the search really had to travel there.
    EXPECT_EQ(std::make_pair(c.line, c.column), std::make_pair(3, 7)) << "slot 1 found ABC";

    // Ctrl+L: skip reading on with the chosen file (stored), then released.
    EXPECT_FALSE(body->ReadSkip());
    listUi.skipSet = true;
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(body->ReadSkip());
    // A second settings object is loaded from storage, which shows that the choice was written out
    // and not merely kept in the open window.
    CPmxSettings stored;
    stored.Load(PMXS_PMXEDIT);
    EXPECT_EQ(stored.GetSkipOption()->ReadSkip, 1);
    listUi.skipSet = false;
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(body->ReadSkip());
    EXPECT_TRUE(spoke("読み飛ばし解除"));
}
