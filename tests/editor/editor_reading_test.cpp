// Reading aloud: read-all on its worker thread steered by keys, the modal read-all, skip-reading
// files, character readings and the worker's end when the text changes or the control goes.

#include "tests/editor/editor_fixture.h"

#include "platform/keys/Keys.h"
#include "pmx/ViewerSupport.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

#include <chrono>

#include <cstring>

using namespace tv::edit;
using namespace tv::ui;
using tv::cp::sj;
using tv::test::SpeechLog;

namespace {

bool heardAll(std::initializer_list<const char*> words)
{
    const auto t = SpeechLog::texts();
    for (const char* w : words)
        if (std::find(t.begin(), t.end(), std::string(w)) == t.end())
            return false;
    return true;
}

} // namespace

class ReadingTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        SpeechLog::speakEachFor(400); // every chunk takes its time, so keys land while it reads
        Send(WM_VELEDIT_SETOPTION, static_cast<WPARAM>(VeOpt::MailReadOn), 0); // a paragraph a chunk
    }
    bool WaitHeard(const char* utf8)
    {
        return tv::test::waitFor([&] { return Heard(utf8); });
    }
    bool WaitIdle()
    {
        return tv::test::waitFor([&] { return view->Ready() && !Ctrl().ReadingActive(); });
    }
};

TEST_F(ReadingTest, ReadAllFromTheCaretStopsWithEsc)
{
    SetText("一行目\r\n二行目\r\n三行目\r\n四行目");
    Ctrl().MoveCaretTo({2, 0});
    Ctrl().ExecuteCommand(VECMD_READALL);
    EXPECT_FALSE(view->Ready());
    EXPECT_EQ(view->Count(VEN_READSTART), 1);
    ASSERT_TRUE(WaitHeard("二行目"));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Heard("パス"));
    EXPECT_FALSE(Heard("四行目"));
    EXPECT_EQ(view->Count(VEN_READEND), 1);
    EXPECT_EQ(Caret(), std::make_pair(2, 1)); // at the start of the last chunk read
}

TEST_F(ReadingTest, ReadAllToTheEndSaysSo)
{
    SpeechLog::speakEachFor(0);
    SetText("a\r\nb");
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(heardAll({"a", "b", "終わり"}));
    EXPECT_EQ(SpeechLog::beeps().size(), 3U);
}

TEST_F(ReadingTest, KeysMoveTheReadingByParagraphAndHeading)
{
    SetText("第1章はじめ\r\n本文一\r\n本文二\r\n第2章つぎ\r\n本文三\r\n本文四");
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitHeard("第1章はじめ"));
    Key(Qt::Key_Down); // the next paragraph
    ASSERT_TRUE(WaitHeard("本文一"));
    Key(Qt::Key_Down, Qt::ShiftModifier); // the next heading
    ASSERT_TRUE(WaitHeard("第2章つぎ"));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Heard("本文二"));
    EXPECT_FALSE(Heard("本文四"));
    EXPECT_EQ(Text(), "第1章はじめ\r\n本文一\r\n本文二\r\n第2章つぎ\r\n本文三\r\n本文四"); // keys did not edit
}

TEST_F(ReadingTest, TabAndShiftTabPassQuotedBlocksWithoutTheMailRules)
{
    // the fixture has the mail reading rules off
    SetText("本文一\r\n>引用一\r\n>引用二\r\n本文二\r\n本文三");
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitHeard(">引用一"));
    Key(Qt::Key_Tab);
    ASSERT_TRUE(WaitHeard("本文二"));
    EXPECT_TRUE(Heard("スキップ"));
    EXPECT_FALSE(Heard(">引用二"));
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(WaitHeard("バック"));
    ASSERT_TRUE(tv::test::waitFor([] {
        const auto t = SpeechLog::texts();
        return std::count(t.begin(), t.end(), std::string(">引用一")) == 2;
    }));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle());
}

TEST_F(ReadingTest, ModalReadAllReturnsTheKeyThatStoppedIt)
{
    SetText("一\r\n二\r\n三");
    QTimer::singleShot(150, view.get(), [&] { Key(Qt::Key_Space); });
    EXPECT_EQ(Send(WM_VELEDIT_READALL), tv::keys::VK_SPACE);
    EXPECT_TRUE(view->Ready());
    EXPECT_FALSE(Heard("三"));
    EXPECT_EQ(Text(), "一\r\n二\r\n三");
    // with a selection it does not start
    Ctrl().SelectRange({1, 0}, {1, 0});
    EXPECT_EQ(Send(WM_VELEDIT_READALL), 0);
}

TEST_F(ReadingTest, SkipFileSectionsArePassedOver)
{
    SpeechLog::speakEachFor(0);
    const auto path = root() / "mail.skip";
    // the third rule backtracks without end on a long line of a's: the pattern engine's limits cut it off
    tv::test::writeFile(path, sj("引用\t^>\t\r\n署名\t^--$\t^==\r\nbad line\r\nno start\t\tx\r\n"
                                 "重い\t^(a|aa)*(a|aa)*(a|aa)*b\t\r\n"));
    tv::SkipTable rules;
    ASSERT_TRUE(tv::SkipTable::load(path.string(), rules));
    ASSERT_EQ(rules.count(), 3);
    Send(WM_VELEDIT_SETOPTION, static_cast<WPARAM>(VeOpt::SkipPatterns), rules.set());
    SetText(("本文\r\n>引用文\r\n後\r\n--\r\n名前\r\n==\r\n" + std::string(60, 'a') + "\r\n最後").c_str());
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(heardAll({"本文", "引用　スキップ", "後", "署名　スキップ", "最後"}));
    EXPECT_FALSE(Heard("引用文"));
    EXPECT_FALSE(Heard("名前"));
}

TEST_F(ReadingTest, ChangingTheTextOrClosingStopsTheWorker)
{
    SpeechLog::speakEachFor(2000);
    SetText("長い一\r\n長い二\r\n長い三");
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitHeard("長い一"));
    Send(WM_VELEDIT_CLEAR); // stops the reading, waits for the worker, then clears
    EXPECT_FALSE(Ctrl().ReadingActive());
    EXPECT_TRUE(view->Ready());
    EXPECT_EQ(Text(), "");
    SetText("また一\r\nまた二");
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitHeard("また一"));
    const int stopsBefore = SpeechLog::stops();
    view.reset(); // the control goes while its worker waits on speech: the worker is stopped and joined
    EXPECT_GT(SpeechLog::stops(), stopsBefore);
    const auto texts = SpeechLog::texts();
    QCoreApplication::processEvents();
    EXPECT_EQ(SpeechLog::texts(), texts); // nothing is read after the control has gone
    EXPECT_FALSE(Heard("また二"));
}

TEST_F(ReadingTest, ReplacingTheTextThroughTheControlStopsEveryKindOfReading)
{
    // The control's own SetText (the path of the framework views), not a numbered message, while a
    // chunk past the new text's end is highlighted and the next one is about to be queued.
    struct Case {
        const char* what;
        int kind; // 0: the modal read-all
    };
    for (const Case& c :
         {Case{"read all", VECMD_READALL}, Case{"modal read all", 0}, Case{"selection", VECMD_READSELECTION}}) {
        SCOPED_TRACE(c.what);
        SetText("一つ目\r\n二つ目\r\n三つ目\r\n四つ目");
        Ctrl().MoveCaretTo({3, 0});
        bool replaced = false;
        auto replace = [&] {
            Ctrl().SetText("x");
            view->viewport()->repaint();
            replaced = true;
        };
        if (c.kind == 0) {
            QTimer::singleShot(150, view.get(), replace);
            EXPECT_EQ(Send(WM_VELEDIT_READALL), 0); // ended by the change, not by a key
        } else {
            if (c.kind == VECMD_READSELECTION)
                Ctrl().SelectRange({3, 0}, {4, 2});
            Ctrl().ExecuteCommand(c.kind);
            ASSERT_TRUE(WaitHeard("三つ目"));
            replace();
        }
        ASSERT_TRUE(replaced);
        EXPECT_FALSE(Ctrl().ReadingActive());
        EXPECT_TRUE(view->Ready());
        EXPECT_EQ(view->Count(VEN_READEND), 1);
        // whatever the worker had queued is dropped; painting shows the new text only
        QTest::qWait(600);
        view->viewport()->repaint();
        EXPECT_FALSE(Heard("四つ目"));
        EXPECT_EQ(Text(), "x");
        EXPECT_FALSE(Ctrl().HasSelection());
    }
}

TEST_F(ReadingTest, AModalReadAllEndsWhenItsViewIsDeleted)
{
    SpeechLog::speakEachFor(2000);
    SetText("一\r\n二\r\n三");
    QPointer<AnsweringView> gone(view.release());
    QTimer::singleShot(200, gone.data(), [&] { gone->deleteLater(); });
    QTimer watchdog; // a loop that never ends fails here instead of at the time limit
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(4000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tv::ui::SendMessage(gone.data(), WM_VELEDIT_READALL), 0);
    watchdog.stop();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(gone.isNull());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ReadingTest, CharacterReadings)
{
    SpeechLog::speakEachFor(0);
    SetText("亜a");
    Ctrl().ExecuteCommand(VECMD_READCURCODE);
    EXPECT_TRUE(Heard("シフトジスコード 8 8 9 f ジスコード  3 0 2 1"));
    Ctrl().MoveCaretTo({1, 2});
    Ctrl().ExecuteCommand(VECMD_READCURATRB);
    EXPECT_TRUE(Heard(" 半角 アルファベット　こもじ"));
    // reading the part before the caret on column 1 reads nothing and ends at once
    Ctrl().MoveCaretTo({1, 0});
    SpeechLog::clear();
    Ctrl().ExecuteCommand(VECMD_READCURLINEFRONT);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(view->Count(VEN_READEND), 1);
}

TEST_F(ReadingTest, UrlsAreReadAsOneChunkOrBriefly)
{
    SpeechLog::speakEachFor(0);
    SetText("見て http://example.jp/a.html です");
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(heardAll({"見て", "http://example.jp/a.html", "です"}));
    // brief URLs (a mail reading rule): the scheme alone
    Send(WM_VELEDIT_SETOPTION, static_cast<WPARAM>(VeOpt::MailReadOn), 1);
    struct {
        char quotes[128];
        int32_t colour, pitch, pastQuotes, throughLineEnds, brief;
    } mail{};
    std::strcpy(mail.quotes, ">");
    mail.brief = 1;
    Send(WM_VELEDIT_SETOPTION, static_cast<WPARAM>(VeOpt::MailRead), &mail);
    SpeechLog::clear();
    Ctrl().MoveCaretTo({1, 0});
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Heard("http"));
    EXPECT_FALSE(Heard("http://example.jp/a.html"));
}

TEST_F(ReadingTest, EnterWithTheReadCancelSettingStopsAtTheReadingPosition)
{
    // option 2016: the tenth word is the read-cancel setting
    int32_t reading[11] = {0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0};
    Send(WM_VELEDIT_SETOPTION, static_cast<WPARAM>(VeOpt::Reading), reading);
    SetText("一行目\r\n二行目\r\n三行目\r\n四行目");
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitHeard("一行目"));
    Key(Qt::Key_Down);
    ASSERT_TRUE(WaitHeard("二行目"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Heard("三行目"));
    EXPECT_EQ(Caret(), std::make_pair(2, 1));
    // Esc with the setting on: the caret stays where it was
    Ctrl().MoveCaretTo({1, 0});
    SpeechLog::clear();
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitHeard("一行目"));
    Key(Qt::Key_Down);
    ASSERT_TRUE(WaitHeard("二行目"));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Caret(), std::make_pair(1, 1));
}

TEST_F(ReadingTest, TheViewFollowsTheChunkBeingRead)
{
    std::string text;
    for (int i = 1; i <= 200; ++i)
        text += "line" + std::to_string(i) + "\r\n";
    Ctrl().SetText(text);
    Ctrl().MoveCaretTo({150, 0});
    ASSERT_EQ(Ctrl().FirstVisibleLine(), 1);
    Ctrl().ExecuteCommand(VECMD_READALL);
    ASSERT_TRUE(WaitHeard("line150"));
    ASSERT_TRUE(tv::test::waitFor([&] { return Ctrl().FirstVisibleLine() > 1; }));
    EXPECT_LE(Ctrl().FirstVisibleLine(), 150);
    EXPECT_GE(Ctrl().FirstVisibleLine() + Ctrl().VisibleLines() - 1, 150);
    Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle());
}
