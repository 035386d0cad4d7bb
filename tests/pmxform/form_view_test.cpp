// The speaking form view: its layout figures, row navigation with spoken edges, focus speech,
// the edit commands and reading all rows.

#include "platform/codepage/CodePage.h"
#include "pmxform/PmxBmpStatic.h"
#include "pmxform/PmxFormView.h"
#include "shared/PmxEdit.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechTest.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>

#include <memory>

using tv::test::SpeechLog;
using tv::test::waitFor;

namespace {

// Builds a real form and drives it by focus and keys; what the form says is read from SpeechLog.
// The index in fields is also the row number.
class FormTest : public tv::test::SpeechTest {
protected:
    // A shown form of rows "A", "BB", "CCC"... with the given field texts.
    void make(std::vector<QString> texts)
    {
        // The form is built as a program would do it: rows first, then OnInitialUpdate, then size
        // and activation. A failed assertion in this helper leaves only the helper, not the
        // calling test.
        form = std::make_unique<CPmxFormView>(nullptr);
        for (size_t i = 0; i < texts.size(); ++i) {
            auto* edit = new CPmxEdit;
            edit->setText(texts[i]);
            fields.push_back(edit);
            // The label repeats its letter as often as its row number, so widths differ: i = 2
            // gives "CCC" with the id 4003.
            form->AddRow(new QLabel(QString(static_cast<int>(i + 1), QChar('A' + static_cast<int>(i)))), edit,
                         4001 + static_cast<int>(i));
        }
        form->OnInitialUpdate();
        form->resize(600, 400);
        ASSERT_TRUE(tv::test::showActive(*form));
    }
    // Focus on a row, its speech forgotten.
    void focusRow(int row)
    {
        ASSERT_TRUE(form->FocusRow(row));
        // The focus may arrive late, and its speech with it. Clearing the log before that would
        // leave the row's own text among the results of the test.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == fields[static_cast<size_t>(row)]; }));
        SpeechLog::clear();
    }
    int focusedRow() const
    {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i]->hasFocus())
                return static_cast<int>(i);
        // No field has the focus.
        return -1;
    }

    std::unique_ptr<CPmxFormView> form;
    // Plain pointers to the edits handed to the form; the fixture doesn't delete them.
    std::vector<CPmxEdit*> fields;
};

} // namespace

// The expected figures are rebuilt from the PmxFormLayout constants and the field font, so the
// test holds for any font size.
TEST_F(FormTest, RowsAreLaidOutWithTheFixedMarginsAndPitches)
{
    make({"x", "y", "z"});
    using L = PmxFormLayout;
    const QFontMetrics fm(fields[0]->font());
    // All labels share one column, as wide as the widest of them, here "CCC".
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("CCC")) + L::kExtraWidth;
    const QRect label0 = form->GetFirstLabelRect();
    const QRect field0 = form->GetFirstFieldRect();
    EXPECT_EQ(label0.topLeft(), QPoint(L::kLeftMargin, L::kTopMargin));
    EXPECT_EQ(label0.width(), labelWidth);
    EXPECT_EQ(field0.topLeft(), QPoint(L::kLeftMargin + labelWidth + L::kLabelGap, L::kTopMargin));
    // A field has room for 30 full-width characters.
    EXPECT_EQ(field0.width(), 30 * fm.horizontalAdvance(QStringLiteral("■")) + L::kExtraWidth);
    EXPECT_EQ(field0.height(), fm.height() + L::kExtraHeight);
    EXPECT_EQ(form->GetFieldPitch(), field0.height() + L::kRowGap);
    // Each row is the first one moved down by whole pitches, with the same left edge and size.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(fields[static_cast<size_t>(row)]->geometry(), field0.translated(0, row * form->GetFieldPitch()))
            << row;
    // QRect::right() is the last pixel inside, hence the + 1 before the margin. The height
    // contains the top margin twice, once through field0.top(), and each row counts with its gap.
    EXPECT_EQ(form->GetContentRect(), QRect(0, 0, field0.right() + 1 + L::kLeftMargin,
                                            L::kTopMargin + field0.top() + 3 * form->GetFieldPitch()));
}

// With row 1 disabled, Down from 0 must land on 2. Past the last row the form goes round when
// wrapping is on; otherwise the focus stays and the row is spoken again with the edge named in
// front.
TEST_F(FormTest, UpAndDownMoveBetweenRowsSkippingDisabledOnesAndWrapOrSpeakTheEdge)
{
    make({"one", "two", "three"});
    fields[1]->setEnabled(false);
    struct Step {
        int from;
        Qt::Key key;
        bool wrap;
        int to;
        const char* spoken; // the last utterance
    } steps[] = {
        {0, Qt::Key_Down, true, 2, "CCC three"}, {2, Qt::Key_Down, true, 0, "A one"},
        {0, Qt::Key_Up, true, 2, "CCC three"},   {2, Qt::Key_Down, false, 2, "下端 CCC three"},
        {0, Qt::Key_Up, false, 0, "上端 A one"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.from << " " << s.key << " " << s.wrap);
        // Set for each step, since the cases share one form and the setting would carry over.
        form->SetWrapAround(s.wrap);
        focusRow(s.from);
        QTest::keyClick(fields[static_cast<size_t>(s.from)], s.key);
        EXPECT_EQ(focusedRow(), s.to);
        ASSERT_FALSE(SpeechLog::texts().empty());
        // Only the last utterance is compared.
        EXPECT_EQ(SpeechLog::texts().back(), s.spoken);
    }
}

// With a single row there is nowhere to go in either direction, so each of the two keys gives one
// beep.
TEST_F(FormTest, AOneRowFormBeepsAndKeepsTheFocus)
{
    make({"only"});
    focusRow(0);
    QTest::keyClick(fields[0], Qt::Key_Down);
    QTest::keyClick(fields[0], Qt::Key_Up);
    EXPECT_EQ(focusedRow(), 0);
    EXPECT_EQ(SpeechLog::beeps().size(), 2u);
}

// A pending announcement replaces the row's text for one focus change, and suppression silences
// one. Both must be used up by it, or a later row would be announced wrongly or not at all.
TEST_F(FormTest, FocusSpeaksTheRowOrThePendingAnnouncementUnlessSuppressed)
{
    make({"one", "two"});
    focusRow(0);
    form->SetFocusAnnouncement(tv::cp::sj("追加入力"));
    ASSERT_TRUE(form->FocusRow(1));
    // Speech can follow the focus with a delay, so the test waits for the text and not for the
    // focus.
    ASSERT_TRUE(waitFor([&] { return !SpeechLog::texts().empty(); }));
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"追加入力"});
    SpeechLog::clear();
    CPmxFormView::SuppressNextFocusSpeech();
    ASSERT_TRUE(form->FocusRow(0));
    // Nothing is spoken here that could be waited for, so the focus itself is the signal.
    ASSERT_TRUE(waitFor([&] { return fields[0]->hasFocus(); }));
    ASSERT_TRUE(form->FocusRow(1)); // the flag lives for one focus report
    ASSERT_TRUE(waitFor([&] { return !SpeechLog::texts().empty(); }));
    // The single entry proves two things: row 0 stayed silent, and the earlier announcement didn't
    // come back.
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"BB two"});
}

TEST_F(FormTest, CopyWithoutASelectionBeepsAndPasteAlwaysSpeaks)
{
    make({"abc"});
    focusRow(0);
    // A known text on the clipboard shows that the copy without a selection leaves it alone.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    form->OnCmdMsg(ID_EDIT_COPY, tv::ui::CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(SpeechLog::beeps().size(), 1u);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    fields[0]->selectAll();
    form->OnCmdMsg(ID_EDIT_COPY, tv::ui::CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));
    // Drops the selection and puts the caret at the end. With "abc" still selected the paste would
    // replace it and the text would stay "abc" instead of "abcabc".
    fields[0]->setCursorPosition(3);
    SpeechLog::clear();
    form->OnCmdMsg(ID_EDIT_PASTE, tv::ui::CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"貼り付け"});
    EXPECT_EQ(fields[0]->text(), QStringLiteral("abcabc"));
}

// ReadAllRows returns only when the reading is over, so the key has to come from a timer that
// fires while it runs.
TEST_F(FormTest, ReadingAllRowsEndsWithEscapeAndGivesTheFocusBack)
{
    make({"one", "two", "three"});
    focusRow(1);
    fields[1]->setCursorPosition(2);
    // Makes the first utterance last long enough to be still going when the timer fires after 100
    // ms.
    SpeechLog::speakEachFor(2000);
    // Escape while the first row is spoken.
    QTimer::singleShot(100, [] {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Goes to whichever widget has the focus at that moment, as a real key would.
        QApplication::sendEvent(QApplication::focusWidget(), &esc);
    });
    form->ReadAllRows();
    // Back to no delay, so the full reading further down finishes at once.
    SpeechLog::speakEachFor(0);
    const auto texts = SpeechLog::texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "A one");
    // The closing word belongs to a complete reading only.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("終わり")), 0);
    EXPECT_EQ(focusedRow(), 1);
    // The caret had been put at 2 before the reading and must be found there again, as must the
    // focus on row 1.
    EXPECT_EQ(fields[1]->cursorPosition(), 2);

    // Without a key every row is read, then the end.
    SpeechLog::clear();
    form->ReadAllRows();
    EXPECT_EQ(SpeechLog::texts(), (std::vector<std::string>{"A one", "BB two", "CCC three", "終わり"}));
}

// Kind 2 reads from the start to the caret, kind 3 from the caret to the end, kind 1 the whole
// text. With the caret at 2 in "abcdef" that gives "ab", "cdef" and everything.
TEST_F(FormTest, AnEditReadsItsPartsAndTheCodesOfTheCharacterAtTheCaret)
{
    make({"abcdef"});
    CPmxEdit* edit = fields[0];
    struct Case {
        int selStart, selLength, cursor; // selLength 0: the cursor alone
        int kind;
        std::vector<std::string> texts;
    } cases[] = {
        {0, 0, 2, 2, {"ab"}},
        {0, 0, 2, 3, {"cdef"}},
        {0, 0, 2, 1, {"abcdef"}},
        {1, 2, 0, 2, {"abc"}}, // a selection 1..3 with the caret at its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A case with a selection ignores its cursor value: setSelection(1, 2) leaves the caret at
        // 3, so the part before it is "abc".
        if (c.selLength)
            edit->setSelection(c.selStart, c.selLength);
        else
            edit->setCursorPosition(c.cursor);
        SpeechLog::clear();
        edit->ReadPart(c.kind);
        EXPECT_EQ(SpeechLog::texts(), c.texts);
    }
    // The character before the caret while the selection ends there: "c"; its two codes.
    SpeechLog::clear();
    // Relies on the selection left by the last case above.
    edit->ReadCaretCharInfo(2);
    EXPECT_EQ(SpeechLog::texts(), (std::vector<std::string>{"ジスコード", "シフトジスコード"}));
    EXPECT_EQ(SpeechLog::charGuides(), (std::vector<std::string>{"c", "c"}));
    const auto guides = SpeechLog::events(tv::test::SpeechEvent::Kind::Char);
    ASSERT_EQ(guides.size(), 2u);
    // Both guides are for the same character; they differ in this number.
    EXPECT_EQ(guides[0].a, 7);
    EXPECT_EQ(guides[1].a, 8);

    SpeechLog::clear();
    // The low half is the start and the high half the end. Equal halves place the caret without a
    // selection; 1 and 5 select the characters 1 to 4, "bcde".
    edit->SetSelAndNotify(0x00040004u);
    EXPECT_EQ(edit->cursorPosition(), 4);
    EXPECT_FALSE(edit->HasSelection());
    edit->SetSelAndNotify((5u << 16) | 1u);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("bcde"));
}

// First the colour replacement on a small bitmap, then hovering in a real form.
TEST_F(FormTest, ABitmapIconTakesTheBackgroundAndIsFramedUnderTheMouse)
{
    make({"x"});
    QPixmap bitmap(4, 4);
    bitmap.fill(QColor(0, 0x80, 0));
    {
        QPainter p(&bitmap);
        // Red fills the right column and blue one pixel inside, so both the replaced green and the
        // colours that must stay can be sampled.
        p.fillRect(3, 0, 1, 4, Qt::red); // a wall: the green right of it is not connected... none here
        p.fillRect(1, 1, 1, 1, Qt::blue);
    }
    auto* icon = new CPmxBmpStatic;
    icon->SetBitmap(bitmap);
    const QImage work = icon->WorkImage(Qt::yellow);
    EXPECT_EQ(work.pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(work.pixelColor(2, 2), QColor(Qt::yellow));
    EXPECT_EQ(work.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(work.pixelColor(3, 0), QColor(Qt::red));

    icon->setText(QStringLiteral("  "));
    form->AddRow(nullptr, icon, 4100);
    // The icon's row was added after the form had been laid out, and its geometry is needed for
    // the mouse position.
    form->RecalcLayout();
    QWidget* content = icon->parentWidget();
    // geometry() is in the parent's coordinates, which is why the mouse moves are sent to the
    // parent.
    const QPoint over = icon->geometry().center();
    QTest::mouseMove(content, over);
    ASSERT_TRUE(waitFor([&] { return icon->IsHovering() != 0; }));
    QTest::mouseMove(content, QPoint(1, 1));
    ASSERT_TRUE(waitFor([&] { return icon->IsHovering() == 0; }));
    // Returns the former setting, here 1.
    EXPECT_EQ(icon->SetHoverAllowed(0), 1);
    EXPECT_FALSE(icon->CanHover());
    QTest::mouseMove(content, over);
    // No change is expected, so there is no condition to wait for; a short fixed time lets a wrong
    // hover show up.
    QTest::qWait(20);
    EXPECT_EQ(icon->IsHovering(), 0);
}

// Index 0 is the bar's temporary message, while a higher index is a label named after it. A widget
// without a status bar gives null.
TEST(StatusPaneText, SetsTheMessageOrAPermanentPaneOfTheFramesBar)
{
    QMainWindow frame;
    QWidget bare;
    EXPECT_EQ(SetStatusPaneText(&bare, "x", 0), nullptr);
    QStatusBar* bar = frame.statusBar();
    EXPECT_EQ(SetStatusPaneText(&frame, tv::cp::sj("送信中").c_str(), 0), bar);
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("送信中"));
    EXPECT_EQ(SetStatusPaneText(&frame, "12", 1), bar);
    // The second call must find the label of the first and change its text, not add another one.
    EXPECT_EQ(SetStatusPaneText(&frame, "13", 1), bar);
    auto panes = bar->findChildren<QLabel*>(QStringLiteral("pane1"));
    ASSERT_EQ(panes.size(), 1);
    EXPECT_EQ(panes[0]->text(), QStringLiteral("13"));
}
