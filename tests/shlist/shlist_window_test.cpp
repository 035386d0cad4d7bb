// The shortcut book's window through its module, with a stand-in for the address book's picker.

#include "tests/shlist/ShFixture.h"
#include "tests/shlist/picker/PickerStandIn.h"

#include "platform/ui/Message.h"
#include "platform/speech/SpeechEntryPoints.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxTitleBar.h"
#include "shared/PmxSettings.h"
#include "tests/platform/UiTest.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechTest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

namespace tv::test {
namespace {

using namespace tv::ui;

const std::pair<int, int> kLongBeep{2, 500}, kShortBeep{2, 20};

// This searches the whole log and ignores position, so clear the log first when the text may
// already have been spoken earlier in the test.
bool spoke(const std::string& text)
{
    const auto texts = SpeechLog::texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

int countOf(const std::vector<std::pair<int, int>>& beeps, std::pair<int, int> beep)
{
    return static_cast<int>(std::count(beeps.begin(), beeps.end(), beep));
}

// Answers the next modal box with answer and keeps its text (its accessible description).
class BoxAnswer {
public:
    // Construct this before sending the key that opens the box: that call returns only after the
    // box is closed, so the answer has to come from a timer running in the box's own event loop.
    // The timer stops after one box, and the text stays empty if none appears.
    explicit BoxAnswer(int answer)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // The text is copied before done() because the box may no longer exist afterwards.
                m_text = box->accessibleDescription().toStdString();
                m_timer.stop();
                box->done(answer);
            }
        });
        m_timer.start();
    }
    const std::string& text() const { return m_text; }

private:
    QTimer m_timer;
    std::string m_text;
};

// The book's module with an address book of three people and shortcuts 1 and 3 set.
class ShListTest : public SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        path = makeBook();
        // Each pair is a shortcut number and a record number, so number 1 is the first person and
        // number 3 the second.
        ASSERT_EQ(writeRows(path, {{1, 1}, {3, 2}}), AD_OK);
        module = PmxTestHost::loadModule(TV_SHLIST_MODULE);
        ASSERT_NE(module, nullptr) << ::dlerror();
    }
    void TearDown() override
    {
        // The host goes first, so its windows are closed while what the base class set up still
        // exists.
        host.reset();
        SpeechTest::TearDown();
    }

    // The book as a popup of the host, its list focused on row.
    CPmxFrame* open(int row)
    {
        // A step that fails gives nullptr, which callers must assert on. Activation and focus
        // arrive through the event loop, hence the waits; the row is selected only once the list
        // has the focus.
        host = std::make_unique<PmxTestHost>();
        if (!showActive(*host))
            return nullptr;
        CPmxFrame* control = host->open(module, 1);
        if (!control || !waitFor([&] { return control->isActiveWindow(); }))
            return nullptr;
        list = dynamic_cast<QAbstractItemView*>(GetDescendantWindow(control, AFX_IDW_PANE_FIRST));
        if (!list)
            return nullptr;
        list->setFocus();
        if (!waitFor([&] { return list->hasFocus(); }))
            return nullptr;
        // Rows count from 0 and shortcut numbers from 1, so open(4) stands on number 5.
        list->setCurrentIndex(list->model()->index(row, 0));
        return control;
    }

    std::string cell(int row, int column) const
    {
        return list->model()->index(row, column).data().toString().toStdString();
    }

    std::string path;
    void* module = nullptr;
    std::unique_ptr<PmxTestHost> host;
    QAbstractItemView* list = nullptr;
};

// The same with the picker stand-in as "TvAdList" of the product folder.
class ShListWindowTest : public ShListTest {
protected:
    void SetUp() override
    {
        ShListTest::SetUp();
        if (const char* dir = std::getenv("TAVREL_PRODUCT_DIR"))
            savedProductDir = dir;
        ::setenv("TAVREL_PRODUCT_DIR", TV_PICKER_DIR, 1); // where the book finds "TvAdList"
        // Loading the same file again gives the copy already in the process, so the state reached
        // through this handle is the one that the book's own picker frames change.
        void* picker = PmxTestHost::loadModule(TV_PICKER_DIR "/TvAdList.so");
        ASSERT_NE(picker, nullptr) << ::dlerror();
        state = reinterpret_cast<PFN_PickerStandIn>(::dlsym(picker, "PickerStandIn"))();
        // The module's state survives from one test to the next, so the log and the answer are
        // reset here. The count of opened frames is not, which is why tests compare it with an
        // earlier value.
        state->log.clear();
        state->getSelAnswer = 1;
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitFor([&] { return state == nullptr || state->alive == 0; }));
        ::setenv("TAVREL_PRODUCT_DIR", savedProductDir.c_str(), 1);
        ShListTest::TearDown();
    }

    // Plays a whole choice: fills the record to hand out, opens the picker with Return and
    // chooses. The picker exists as soon as the key has been handled, but its closing goes through
    // the event loop and is waited for.
    void pick(CPmxFrame* control, int recNo)
    {
        // Record numbers start at 1 and the array at 0: record 3 is kPeople[2].
        const Person& p = kPeople[recNo - 1];
        state->chosen = ADDRESSREC{};
        SetAdText(state->chosen.Yomi, sj(p.yomi));
        SetAdText(state->chosen.Name, sj(p.name));
        SetAdText(state->chosen.Address, p.mail);
        state->chosen.RecNo = recNo;
        keyInto(*control, Qt::Key_Return);
        ASSERT_EQ(state->alive, 1);
        state->choose();
        ASSERT_TRUE(waitFor([&] { return state->alive == 0; }));
    }

    std::string savedProductDir;
    PickerState* state = nullptr;
};

TEST_F(ShListWindowTest, RegisterNumberFiveThroughThePickerAndClearNumberThreeWithItsQuestion)
{
    CPmxFrame* control = open(0);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(spoke("短縮 1 さとう sato@example.jp"));
    // The speech product asks whether the list has the focus (kinds 3 and 8).
    auto eventProc = reinterpret_cast<SpeechEventProc>(SpeechGetStatus(kSpeechEventProc, 0, 0));
    ASSERT_NE(eventProc, nullptr);
    EXPECT_EQ(eventProc(3, 0), 1);
    EXPECT_EQ(eventProc(8, 0), 1);
    EXPECT_EQ(eventProc(4, 0), 0);

    // What a row says: Left and Right switch between name and address, beeping at either end.
    keyInto(*control, Qt::Key_Down);
    // Moving within the list speaks the bare row, without the word that came before the number
    // when the list was entered.
    EXPECT_EQ(SpeechLog::texts().back(), " 2 未登録");
    // The order matters, since each key starts from the mode the previous one left: Up returns to
    // number 1, Right goes to the reading and then to the address, and Left goes back the same
    // way. A change of mode puts the mode's name in front of the row.
    const struct {
        Qt::Key key;
        const char* spoken;
    } modes[] = {{Qt::Key_Up, " 1 さとう sato@example.jp"},
                 {Qt::Key_Right, "よみがな 1 さとう "},
                 {Qt::Key_Right, "アドレス 1 sato@example.jp"},
                 {Qt::Key_Left, "よみがな 1 さとう "},
                 {Qt::Key_Left, "標準 1 さとう sato@example.jp"}};
    for (const auto& m : modes) {
        keyInto(*control, m.key);
        EXPECT_EQ(SpeechLog::texts().back(), m.spoken);
    }
    // The mode is already the first one, so this Left changes nothing and beeps. A total of
    // exactly one shows that the earlier keys stayed silent.
    keyInto(*control, Qt::Key_Left);
    EXPECT_EQ(countOf(SpeechLog::beeps(), kShortBeep), 1);

    // Enter on number 5 opens the picker; the chosen person is stored.
    list->setCurrentIndex(list->model()->index(4, 0));
    // Cleared after the selection has moved, so that the texts checked below come from the picking
    // alone.
    SpeechLog::clear();
    pick(control, 3);
    EXPECT_TRUE(spoke("登録アドレスの選択"));
    // Number 5 is unset, so no name is searched for; the book sets the mode and then asks for one
    // selected entry.
    EXPECT_EQ(state->log, (std::vector<std::string>{"mode:1", "getsel:1"}));
    EXPECT_TRUE(spoke("登録しました"));
    EXPECT_EQ(tableRows(path), (Rows{{1, 1}, {3, 2}, {5, 3}}));
    EXPECT_EQ(cell(4, 1), "田中");
    EXPECT_EQ(cell(4, 2), "tanaka@example.jp");

    // Delete on number 3 asks first; "no" keeps it.
    list->setCurrentIndex(list->model()->index(2, 0));
    {
        // The answer lives in a block of its own, so its timer is gone before the next box is
        // expected. By the line after the key the box has been answered and its text can be read.
        BoxAnswer no(IDNO);
        keyInto(*control, Qt::Key_Delete);
        EXPECT_EQ(no.text(), "番号3より すずきさんを消去します \nよろしいですか");
    }
    EXPECT_EQ(tableRows(path), (Rows{{1, 1}, {3, 2}, {5, 3}}));
    SpeechLog::clear();
    {
        BoxAnswer yes(IDYES);
        keyInto(*control, Qt::Key_Delete);
        EXPECT_FALSE(yes.text().empty());
    }
    EXPECT_EQ(tableRows(path), (Rows{{1, 1}, {5, 3}}));
    // Clearing empties the cells but keeps the row, because the list shows set and unset numbers
    // alike.
    EXPECT_EQ(cell(2, 1), "");
    EXPECT_TRUE(spoke("しょー去しました"));
    EXPECT_EQ(SpeechLog::texts().back(), "短縮 3 未登録");

    // Enter on a set number preselects its name; a picker left with Escape is opened anew.
    list->setCurrentIndex(list->model()->index(0, 0));
    state->log.clear();
    keyInto(*control, Qt::Key_Return);
    // For a set number the search comes before the mode, and the name travels in code page 932,
    // not in UTF-8.
    EXPECT_EQ(state->log, (std::vector<std::string>{"find:" + sj("佐藤"), "mode:1"}));
    // Taken while the first picker is open, so the comparison below counts only the one opened by
    // the second Return.
    const int opened = state->opened;
    state->escape();
    ASSERT_TRUE(waitFor([&] { return state->alive == 0; }));
    keyInto(*control, Qt::Key_Return);
    EXPECT_EQ(state->opened, opened + 1);
    state->escape();
    ASSERT_TRUE(waitFor([&] { return state->alive == 0; }));
    host->close(module, control);
    EXPECT_EQ(SpeechGetStatus(kSpeechEventProc, 0, 0), 0); // the previous callback (none) is back
}

TEST_F(ShListWindowTest, TheTitleBarTakesTheBooksOwnColours)
{
    host = std::make_unique<PmxTestHost>();
    ASSERT_TRUE(showActive(*host));
    PmxContInfo cont; // with a title bar
    cont.flags[0] = 255;
    cont.flags[2] = 1;
    CPmxFrame* control = host->open(module, 1, &cont);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(waitFor([&] { return control->isActiveWindow(); }));
    // The shortcut book's own colours of a fresh profile: white on dark cyan, not the desktop's.
    ASSERT_NE(control->GetTitleBar(), nullptr);
    EXPECT_EQ(control->GetTitleBar()->GetCurrentBkColor(), RGB(0, 100, 100));
    EXPECT_EQ(control->GetTitleBar()->GetCurrentTextColor(), RGB(255, 255, 255));
}

TEST_F(ShListWindowTest, AStoreThatFailsLeavesTableAndListAgreeing)
{
    refuseShortcutRow(path, 1); // the rewrite fails at its first row
    CPmxFrame* control = open(6);
    ASSERT_NE(control, nullptr);
    // Record 1 goes to number 7. The picker closes even though storing fails, so the wait inside
    // pick() still succeeds.
    pick(control, 1);
    EXPECT_EQ(countOf(SpeechLog::beeps(), kLongBeep), 1);
    EXPECT_FALSE(spoke("登録しました"));
    EXPECT_EQ(tableRows(path), (Rows{{1, 1}, {3, 2}})); // nothing lost
    // Every row is checked, not just the chosen one: rows 0 and 2 keep their names, and row 6 must
    // not show the person who could not be stored.
    for (int row = 0; row < kShortcutCount; ++row) {
        const std::string expected = row == 0 ? "佐藤" : row == 2 ? "鈴木" : "";
        EXPECT_EQ(cell(row, 1), expected) << row;
    }
    host->close(module, control);
}

TEST_F(ShListTest, TheRealAddressBookPicksIntoNumberFive)
{
    CPmxFrame* control = open(4);
    ASSERT_NE(control, nullptr);
    keyInto(*control, Qt::Key_Return);
    CPmxFrame* book = control->GetNested();
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(book));
    // The temporary string lives until the end of the full expression, and SendMessage returns
    // only when the message has been handled, so the pointer is valid throughout. The two
    // syllables are the start of the reading of record 3.
    SendMessage(book, WM_PMX_ADDRFIND, reinterpret_cast<WPARAM>(sj("たな").c_str()), 0);
    auto* view = reinterpret_cast<QAbstractItemView*>(SendMessage(book, WM_PMX_GETACTIVEVIEW));
    ASSERT_NE(view, nullptr);
    view->setFocus();
    QTest::keyClick(book->windowHandle(), Qt::Key_Return);
    // The nested window disappearing is the sign that the choice has been taken over; only then
    // are the table and the cells compared.
    ASSERT_TRUE(waitFor([&] { return control->GetNested() == nullptr; }));
    EXPECT_TRUE(spoke("登録しました"));
    EXPECT_EQ(tableRows(path), (Rows{{1, 1}, {3, 2}, {5, 3}}));
    EXPECT_EQ(cell(4, 1), "田中");
    host->close(module, control);
}

} // namespace
} // namespace tv::test
