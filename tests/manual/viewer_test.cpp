/*
 * Runs the manual viewer's window with key presses and mouse clicks and checks what it shows and
 * what it speaks. Moving in the category list fills the manual list, and the manual chosen there
 * is loaded into the preview, whose first two lines are spoken. The fixture has to write manuals
 * and registry before it starts the form, since the categories come from there. Speech goes into a
 * recorder owned by the form, which tests clear before each step and then compare whole. Focus and
 * preview changes may arrive later, so the tests wait for them.
 */
#include "editor/VelEditView.h"
#include "manual/DocpickerForm.h"
#include "manual/ListKeys.h"
#include "tests/manual/ManualFixture.h"
#include "tests/platform/UiTest.h"
#include "tests/support/RecordingAutomation.h"
#include "tests/support/SpeechLog.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

using namespace tv::manual;
namespace fs = std::filesystem;
using namespace Qt::StringLiterals;
using tv::test::RecordingAutomation;
using tv::test::waitFor;

namespace {

// The log keeps the phrase break, so the expected lists tell words sent with one from words sent
// without.
const QString kPb(QChar(tv::kPhraseBreak));

class ViewerTest : public tv::test::ManualTest {
protected:
    void SetUp() override
    {
        ManualTest::SetUp();
        const auto dir = root() / "manuals";
        // Stored in code page 932, so the preview text checked later also proves the decoding.
        tv::test::writeFile(dir / "a.TXT", tv::cp::sj("一行目。\r\n二行目\r\n三行目"));
        tv::test::writeFile(dir / "b.txt", "ab。cd。");
        // Over the size limit for manuals, so the preview shows a message in place of the text.
        tv::test::writeFile(dir / "big.txt", std::string(70000, 'x'));
        setMachineFile("[Software\\QRW\\System Global\\Directories]\n\"Manual\"=sz:\"" + dir.string() + "\"\n");

        auto speech = std::make_unique<RecordingAutomation>();
        // The form takes ownership below. This pointer is for looking at the log and is valid as
        // long as m_form lives.
        m_speech = speech.get();
        m_form = startDocpicker(std::move(speech));
        ASSERT_TRUE(m_form);
        ASSERT_TRUE(tv::test::showActive(*m_form));
        m_names = m_form->findChild<QListWidget*>(u"ListName"_s);
        m_files = m_form->findChild<QListWidget*>(u"ListFile"_s);
        m_preview = m_form->findChild<QTextEdit*>(u"Text1"_s);
        ASSERT_TRUE(m_names && m_files && m_preview);
        // Opening speaks as well, so tests must not begin before the category list has the focus.
        ASSERT_TRUE(waitFor([&] { return m_names->hasFocus(); }));
    }
    void TearDown() override
    {
        // The form goes first, while the product folder setting and the files of this test are
        // still in place.
        m_form.reset();
        ManualTest::TearDown();
    }

    // Focus on the manual list, the preview of its first manual loaded.
    void enterManualList()
    {
        // Cleared before the focus moves, so that the log starts with the words of entering the
        // list.
        m_speech->clear();
        m_files->setFocus();
        // The preview is filled after the focus change. The message about missing manuals is not
        // accepted, because it may still stand there from an empty category.
        ASSERT_TRUE(waitFor([&] {
            return !m_preview->toPlainText().isEmpty() && m_preview->toPlainText() != u"マニュアルがありません"_s;
        }));
    }

    void key(QWidget* w, Qt::Key k) { QTest::keyClick(w, k); }

    RecordingAutomation* m_speech = nullptr;
    std::unique_ptr<DocpickerForm> m_form;
    QListWidget* m_names = nullptr;
    QListWidget* m_files = nullptr;
    QTextEdit* m_preview = nullptr;
};

TEST_F(ViewerTest, CategoriesAndManualsWithTheirWords)
{
    // The product's own manuals (not installed here) and the other manuals.
    ASSERT_EQ(m_names->count(), 2);
    EXPECT_EQ(m_names->item(1)->text(), u"その他のマニュアル"_s);
    // Opening speaks the menu word and then the current category.
    EXPECT_EQ(m_speech->spoken().mid(0, 2), (QStringList{u"メニュー"_s + kPb, u"TAVREL"_s}));

    // A category without manuals (the product folder here has none) says so.
    fs::create_directories(product() / "manual");
    // Setting the current row to itself changes nothing, so the selection goes to the other row
    // and back to have the manual list made again.
    m_names->setCurrentRow(1);
    m_names->setCurrentRow(0);
    ASSERT_EQ(m_files->count(), 0);
    m_speech->clear();
    m_files->setFocus();
    ASSERT_TRUE(waitFor([&] { return m_speech->spoken().contains(u"マニュアルがありません"_s); }));
    EXPECT_EQ(m_speech->spoken().front(), u"サブメニュー"_s + kPb);
    EXPECT_EQ(m_preview->toPlainText(), u"マニュアルがありません"_s);
    m_names->setFocus();
    ASSERT_TRUE(waitFor([&] { return m_names->hasFocus(); }));

    m_speech->clear();
    // keyClick sends press and release. Wrapping is decided on the press and the words are chosen
    // on the release, so one click covers both.
    key(m_names, Qt::Key_Down);
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"その他のマニュアル"_s + kPb}));
    m_speech->clear();
    // With two categories, Down on row 1 goes to row 0 and the word for the top comes before the
    // name.
    key(m_names, Qt::Key_Down); // wraps
    EXPECT_EQ(m_names->currentRow(), 0);
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"トップ"_s + kPb, u"TAVREL"_s + kPb}));
    key(m_names, Qt::Key_Up);
    ASSERT_EQ(m_names->currentRow(), 1);

    enterManualList();
    ASSERT_EQ(m_files->count(), 3);
    EXPECT_EQ(m_files->item(0)->text(), u"a"_s);
    EXPECT_EQ(m_files->item(1)->text(), u"b"_s);
    // The preview speaks the first two lines of the manual.
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"サブメニュー"_s + kPb, u"a"_s, u"一行目。\r二行目"_s}));
    EXPECT_EQ(m_preview->toPlainText(), u"一行目。\n二行目\n三行目"_s);

    m_speech->clear();
    key(m_files, Qt::Key_End);
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"ラスト"_s + kPb, u"big"_s + kPb}));
    // The key's words are spoken at once, but the preview follows later and has to be waited for.
    ASSERT_TRUE(waitFor([&] { return m_preview->toPlainText() == u"サイズが大きすぎて表示できません"_s; }));

    m_speech->clear();
    key(m_files, Qt::Key_PageUp);
    // The list is shorter than a page, so from row 2 the key reaches the first row and its word
    // says top, not an item number.
    EXPECT_EQ(m_files->currentRow(), 0);
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"バック トップ"_s + kPb, u"a"_s + kPb}));

    // Right and Left move within the list like Down and Up.
    m_speech->clear();
    key(m_files, Qt::Key_Right);
    EXPECT_EQ(m_files->currentRow(), 1);
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"b"_s + kPb}));
    key(m_files, Qt::Key_Left);
    EXPECT_EQ(m_files->currentRow(), 0);
}

// A screen reader meets the viewer as a window named by its title, not as an unnamed filler.
TEST_F(ViewerTest, TheWindowIsAWindowForScreenReaders)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_form.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), m_form->windowTitle());
    // It opens like the program's other windows: at a reading size, centred on its screen.
    const QRect available = m_form->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(m_form->geometry()));
    // A few pixels of play, as window frames and rounding can shift the centre.
    EXPECT_LE(std::abs(m_form->geometry().center().x() - available.center().x()), 4);
    // On a screen narrower than 720 the available width is the most that can be asked for.
    EXPECT_GE(m_form->width(), std::min(720, available.width()));
}

TEST_F(ViewerTest, EscapeTwiceSaysGoodbyeAndCloses)
{
    m_names->setCurrentRow(1);
    enterManualList();
    // From the manual list Escape goes back to the categories; there it closes the window.
    key(m_files, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return m_names->hasFocus(); }));
    EXPECT_TRUE(m_form->isVisible());
    m_speech->clear();
    key(m_names, Qt::Key_Escape);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"マニュアル 終わり"_s}));
    // The last call is a wait, so the goodbye is spoken to its end and not cut off by the closing.
    EXPECT_EQ(m_speech->log().back().call, RecordingAutomation::Call::Wait);
    // The viewer only reads settings: nothing was written for the user.
    EXPECT_FALSE(std::filesystem::exists(tv::reg::userStorePath()));
}

TEST_F(ViewerTest, EscapeTwiceClosesWhileAnotherWindowHoldsTheActivation)
{
    // A screen reader may hold the activation between the two keys: the category list then takes
    // the focus without its focus event, and the keys still reach the window.
    m_names->setCurrentRow(1);
    // Both lists get their focus while the form is still active; the other window takes the
    // activation afterwards.
    enterManualList();
    QWidget other;
    other.resize(100, 100);
    ASSERT_TRUE(tv::test::showActive(other));
    // keyClick delivers the key to the widget directly, so it arrives although the form is not
    // active.
    key(m_files, Qt::Key_Escape);
    EXPECT_TRUE(m_form->isVisible());
    // Asks the form for its own focus widget. hasFocus() would be false here, because it also
    // needs the window to be active.
    EXPECT_EQ(m_form->focusWidget(), m_names);
    key(m_names, Qt::Key_Escape);
    EXPECT_FALSE(m_form->isVisible());
}

// Checks both halves of key handling on a list of 20 rows. wrapOnKeyDown gives the row to jump to
// and the word for it; keyUpSpeech turns the row reached, and a word still pending from the press,
// into phrases.
TEST(ListKeys, WordsOfTheMovingKeys)
{
    struct Case {
        Qt::Key key;
        int row;
        QString pending;
        QStringList spoken;
    } cases[] = {
        {Qt::Key_PageDown, 6, {}, {u"ネクスト 7項目め"_s + kPb, u"x"_s + kPb}},
        {Qt::Key_PageDown, 19, {}, {u"ネクスト ラスト"_s + kPb, u"x"_s + kPb}},
        {Qt::Key_PageUp, 2, {}, {u"バック 3項目め"_s + kPb, u"x"_s + kPb}},
        {Qt::Key_Home, 0, {}, {u"トップ"_s + kPb, u"x"_s + kPb}},
        {Qt::Key_Left, 19, u"ラスト"_s, {u"ラスト"_s + kPb, u"x"_s + kPb}},
        {Qt::Key_Space, 4, {}, {u"x"_s + kPb}},
        {Qt::Key_Escape, 4, {}, {}},
    };
    // Rows count from 0 but are spoken from 1, so row 6 is 7項目め, while row 19 is named as the
    // last. Space names just the item, and Escape says nothing.
    for (const Case& c : cases)
        EXPECT_EQ(keyUpSpeech(c.key, c.row, 20, c.pending, u"x"_s), c.spoken) << c.key;

    // Space moves down and wraps at the end. Left on row 0 wraps to the last row and brings its
    // word; row -1 means that no wrap is needed.
    EXPECT_EQ(wrapOnKeyDown(Qt::Key_Space, 19, 20).row, 0);
    EXPECT_EQ(wrapOnKeyDown(Qt::Key_Left, 0, 20).word, u"ラスト"_s);
    EXPECT_EQ(wrapOnKeyDown(Qt::Key_Down, 5, 20).row, -1);
}

TEST_F(ViewerTest, PanelReadsThePreviewAndClosingWaitsForTheReading)
{
    m_names->setCurrentRow(1);
    enterManualList();
    key(m_files, Qt::Key_Down); // b: "ab。cd。"
    ASSERT_TRUE(waitFor([&] { return m_preview->toPlainText() == u"ab。cd。"_s; }));

    // The window is closed while the first sentence is spoken.
    m_speech->clear();
    bool closedEarly = false;
    // Runs inside the reading. The size check limits the close to the first utterance, since the
    // end words and the goodbye wait too.
    m_speech->onWait = [&] {
        if (m_speech->spoken().size() == 1) {
            m_form->close();
            // Taken directly after close(): the window must still be visible, because a reading is
            // in progress and the closing is put off until it ends.
            closedEarly = !m_form->isVisible();
        }
    };
    QTest::mouseClick(m_form->findChild<QToolButton*>(u"ImageX0"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !m_form->isVisible(); }));
    EXPECT_FALSE(closedEarly);
    // cd。 is missing because closing ends the reading after the current sentence; then come the
    // reader's end words and the goodbye.
    EXPECT_EQ(m_speech->spoken(), (QStringList{u"ab。"_s, u"読み 終わり"_s, u"マニュアル 終わり"_s}));
}

TEST_F(ViewerTest, ZoomAndFolderSelection)
{
    auto* zoom = m_form->findChild<QLabel*>(u"Image2"_s);
    ASSERT_TRUE(zoom);
    const double size = m_form->previewPointSize();
    QTest::mouseClick(zoom, Qt::LeftButton);
    // A left click multiplies by 1.2 and a right click divides by it. The two right clicks below
    // undo this step and take one more, giving size / 1.2.
    EXPECT_NEAR(m_form->previewPointSize(), size * 1.2, 0.01);
    QTest::mouseClick(zoom, Qt::RightButton);
    QTest::mouseClick(zoom, Qt::RightButton);
    EXPECT_NEAR(m_form->previewPointSize(), size / 1.2, 0.01);

    // Kept to show that hiding the folder selection restores the exact minimum and does not leave
    // the wider one behind.
    const QSize listMin = m_form->minimumSize();
    m_form->toggleFolderSelection();
    EXPECT_TRUE(m_form->findChild<QWidget*>(u"Dir1"_s)->isVisible());
    EXPECT_GT(m_form->minimumWidth(), listMin.width());
    EXPECT_GE(m_form->width(), m_form->minimumWidth());
    m_form->toggleFolderSelection();
    EXPECT_FALSE(m_form->findChild<QWidget*>(u"Dir1"_s)->isVisible());
    EXPECT_EQ(m_form->minimumSize(), listMin);
}

// Has the registry and folders but starts no form, so the test can call startDocpicker itself.
class StartTest : public tv::test::ManualTest {};

TEST_F(StartTest, WithoutSpeechOnlyTheVersionMessageShows)
{
    QString shown;
    // The message box is modal and blocks startDocpicker, so the closing has to be queued before
    // the call. The timer fires in the box's own event loop, reads the text and accepts it.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    EXPECT_EQ(startDocpicker(nullptr), nullptr);
    EXPECT_EQ(shown, u"Vox-Spell Version3.0以上が必要です"_s);
}

} // namespace

namespace {

// Without the editor product, Enter on a chosen manual opens it in Tavrel's own speaking text window,
// which reads it aloud from its first line through Tavrel's voice.
TEST_F(ViewerTest, EnterOpensTheChosenManualInTavrelsOwnWindow)
{
    enterManualList();
    // The log is shared and not bound to this form, so older entries are removed before the window
    // opens.
    tv::test::SpeechLog::clear();
    key(m_files, Qt::Key_Space);
    key(m_files, Qt::Key_Return);
    CVelEditView* view = nullptr;
    // The new window is not returned to the viewer's caller; it is recognised by its edit view
    // taking the application's focus.
    ASSERT_TRUE(waitFor([&] {
        view = dynamic_cast<CVelEditView*>(QApplication::focusWidget());
        return view != nullptr;
    }));
    // Space has moved the selection, so the title is read from the list and the expected first
    // line follows from it: 一行目 for a, ab for b.
    const QString title = m_files->currentItem()->text().trimmed();
    EXPECT_EQ(view->window()->windowTitle(), title);
    EXPECT_TRUE(view->Ctrl().ReadOnly());
    const std::string first = title == u"a"_s ? "一行目" : "ab";
    // Other texts may be spoken on opening, so one entry beginning with the first line is enough.
    EXPECT_TRUE(waitFor([&] {
        const auto texts = tv::test::SpeechLog::texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(first); });
    })) << "the first line is read aloud; heard "
        << ::testing::PrintToString(tv::test::SpeechLog::texts());
    view->window()->close();
}

} // namespace
