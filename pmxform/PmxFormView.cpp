/*
 * Runs a form of label and field rows that can be operated by ear: it lays the rows out, moves the
 * focus between them and speaks what the focus reaches. Fields report focus, arrow keys and caret
 * moves as messages to windowProc, which moves the current row, reads it or scrolls to the caret.
 * The current row number is the state that movement, speech and focus return share. Rows are added
 * first; applying the font then sizes and places them. A one-shot flag shared by the form views
 * here keeps the next focus change silent.
 */
#include "pmxform/PmxFormView.h"

#include "pmxform/PmxBmpStatic.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SysColors.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxTypes.h"
#include "pmx/PmxViewStyle.h"
#include "shared/PmxEdit.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>

#include <algorithm>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// Raised before a focus change that should not be read, and cleared by onFieldFocus after its
// test, so it covers one focus change in whichever form view gets it.
bool g_suppressNextFocus = false;

// The label text without its mnemonic marker.
QString plainLabel(const QLabel* label)
{
    QString t = label->text();
    // "&Name" becomes "Name", so the marker is neither spoken nor measured.
    t.remove(QLatin1Char('&'));
    return t;
}

// Holds the key presses and mouse-button presses that reach the application while all rows are
// read, and takes them out of the queue.
class ReadAllFilter : public QObject {
public:
    // Keeps the first key since ReadAllRows last set it to 0; later presses are swallowed without
    // replacing it.
    int key = 0;
    bool mouse = false;

protected:
    // Returning true keeps the event from its widget, so the form can process events during
    // reading without typing changing a field. Painting, timers and the like pass through.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (key == 0)
                key = static_cast<QKeyEvent*>(event)->key();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            mouse = true;
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// The rows do not exist yet, so only colours are applied here; the font and the layout wait for
// OnInitialUpdate.
CPmxFormView::CPmxFormView(CPmxFrame* frame, PmxSettingsMask sectionMask) : m_frame(frame)
{
    m_settings.Load(PMXS_PMXFORM | sectionMask);
    // The settings' message box hook raises the flag, so the next field to get the focus is not
    // read out.
    m_settings.SetMessageBoxHook([](CPmxSettings*) { CPmxFormView::SuppressNextFocusSpeech(); });
    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    // Without tracking, mouse moves would arrive only while a button is held, and hovering would
    // go unnoticed.
    m_content->setMouseTracking(true);
    m_content->installEventFilter(this);
    setWidget(m_content);
    // RecalcLayout sets the content's size itself, so the scroll area must not stretch it.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    ApplyColors(m_settings.GetColorSet());
}

CPmxFormView::~CPmxFormView() = default;

// Returns the new row's index. Label and field may each be null. Font and position are not set
// here: a row added after the first layout needs ApplyFont, which also lays out, to get both.
int CPmxFormView::AddRow(QLabel* label, QWidget* field, int ctrlId)
{
    if (label) {
        label->setParent(m_content);
        label->setAutoFillBackground(true);
        label->setBuddy(field);
        if (field)
            field->setAccessibleName(plainLabel(label));
    }
    if (field) {
        field->setParent(m_content);
        SetDlgCtrlID(field, ctrlId);
    }
    // Rows added to a shown form show at once.
    if (m_content->isVisible()) {
        if (label)
            label->show();
        if (field)
            field->show();
    }
    m_rows.push_back({label, field});
    return GetRowCount() - 1;
}

QWidget* CPmxFormView::GetRowField(int row) const
{
    // Any index out of range gives null, so callers can pass the -1 that means no row.
    return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)].field.data() : nullptr;
}

QLabel* CPmxFormView::GetRowLabelWindow(int row) const
{
    return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)].label.data() : nullptr;
}

int CPmxFormView::FindRow(const QWidget* field) const
{
    for (int i = 0; i < GetRowCount(); ++i) {
        const QWidget* f = m_rows[static_cast<size_t>(i)].field;
        // The focus may sit in an inner widget, such as the line edit of an editable combo box,
        // and that still counts as the row's field.
        if (f && field && (f == field || f->isAncestorOf(field)))
            return i;
    }
    return -1;
}

void CPmxFormView::OnInitialUpdate() { ApplyFont(m_settings.GetFontZoom()); }

// ---- Layout ----

void CPmxFormView::RecalcLayout()
{
    using L = PmxFormLayout;
    const QFontMetrics fm(m_font);
    int widest = 0, tallest = 0;
    for (const Row& r : m_rows)
        if (r.label && !r.label->isHidden()) {
            // The widest visible label sets the width for the whole column, so the fields line up.
            // With no visible label the label size stays empty.
            widest = std::max(widest, fm.horizontalAdvance(r.label->text().remove(QLatin1Char('&'))));
            tallest = std::max(tallest, fm.height());
        }
    const QSize labelSize =
        widest == 0 || tallest == 0 ? QSize(0, 0) : QSize(widest + L::kExtraWidth, tallest + L::kExtraHeight);
    const QString block = QStringLiteral("■");
    // One block glyph stands for two character widths, rounded up: 41 characters would need 21
    // blocks.
    const QSize fieldSize((L::kFieldChars + 1) / 2 * fm.horizontalAdvance(block) + L::kExtraWidth,
                          fm.height() + L::kExtraHeight);

    QRect label(QPoint(L::kLeftMargin, L::kTopMargin), labelSize);
    QRect field(QPoint(L::kLeftMargin + labelSize.width() + L::kLabelGap, L::kTopMargin), fieldSize);
    m_labelRect0 = label;
    m_fieldRect0 = field;
    m_labelPitch = labelSize.height() + L::kRowGap;
    m_fieldPitch = fieldSize.height() + L::kRowGap;
    for (const Row& r : m_rows) {
        // A row whose field is hidden takes no space; the rows below move up.
        if (!r.field || r.field->isHidden())
            continue;
        if (r.label && !r.label->isHidden())
            r.label->setGeometry(label);
        r.field->setGeometry(field);
        const int extra = qobject_cast<QComboBox*>(r.field) ? L::kComboExtra : 0;
        // Both rectangles move together. A label is as high as a field, one text line plus the
        // same extra, so they stay level.
        field.translate(0, m_fieldPitch + extra);
        label.translate(0, m_labelPitch + extra);
    }
    m_contentRect = QRect(0, 0, field.right() + 1 + L::kLeftMargin, L::kTopMargin + field.top());
    // After the loop the field rectangle lies one pitch below the last row, hence the subtraction.
    // With margin 10, height 20 and gap 5, two rows start at 10 and 35; the rectangle ends at 80,
    // minus 25 is 55, the last row's lower edge, and the margin makes 65. The + 1 is there because
    // QRect's bottom() is the last pixel inside.
    m_content->resize(m_contentRect.width(), L::kTopMargin + field.bottom() + 1 - m_fieldPitch);
    // Below the border the labels show; at and above it only the fields.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(m_settings.IsBelowBorder(BORDER_SUBBAR) ? 0 : m_fieldRect0.left() - 1);
}

// ---- Rows ----

bool CPmxFormView::navigable(int row) const
{
    const QWidget* f = GetRowField(row);
    // isHidden tells whether the field itself was hidden, so the test also works before the form
    // is on screen, when isVisible would be false.
    return f && !f->isHidden() && f->isEnabled() && f->focusPolicy() != Qt::NoFocus;
}

int CPmxFormView::firstNavigable() const
{
    for (int i = 0; i < GetRowCount(); ++i)
        if (navigable(i))
            return i;
    return -1;
}

int CPmxFormView::lastNavigable() const
{
    for (int i = GetRowCount() - 1; i >= 0; --i)
        if (navigable(i))
            return i;
    return -1;
}

BOOL CPmxFormView::FocusRow(int row)
{
    if (!navigable(row))
        return 0;
    // Set before setFocus, because the focus events it sends run at once and should find the new
    // row. A row that cannot take the focus leaves the current one unchanged.
    m_currentRow = row;
    GetRowField(row)->setFocus(Qt::OtherFocusReason);
    return 1;
}

BOOL CPmxFormView::NextRow() { return moveRow(1); }

BOOL CPmxFormView::PrevRow() { return moveRow(-1); }

// Looks for the next row that takes the focus, in steps of 1 or -1. At an edge without wrapping,
// the current row is read again with a word for bottom or top in front. If no other row can be
// reached, it beeps. Both cases return 0.
BOOL CPmxFormView::moveRow(int step)
{
    const int count = GetRowCount();
    if (count >= 2) {
        int candidate = m_currentRow + step;
        const bool pastEdge = step > 0 ? candidate > lastNavigable() : candidate < firstNavigable();
        if (pastEdge) {
            if (!m_wrapAround) {
                SpeakRow(GetRowLabelWindow(m_currentRow), GetRowField(m_currentRow), sj(step > 0 ? "下端 " : "上端 "),
                         0);
                return 0;
            }
            // Going down past the end restarts at row 0, and the loop skips rows there that take
            // no focus. Going up with no navigable row gives -1, which keeps the loop from
            // starting.
            candidate = step > 0 ? 0 : lastNavigable();
        }
        // Adding count keeps the remainder from going negative: with 4 rows, a step up from 0
        // gives (0 + 4 - 1) % 4 = 3. Coming back to the current row means there is no other to go
        // to.
        for (int tries = 0; tries < count && candidate >= 0; ++tries, candidate = (candidate + count + step) % count) {
            if (candidate == m_currentRow)
                break;
            if (FocusRow(candidate))
                return 1;
        }
    }
    m_settings.Beep(3);
    return 0;
}

BOOL CPmxFormView::NextRowIfNotLast()
{
    // Enter on the last row does nothing, neither wrapping to the top nor announcing the edge.
    if (m_currentRow == lastNavigable())
        return 0;
    return NextRow();
}

// OnCmdMsg asks this before its row commands, with 1 for the next row and 2 for the previous. The
// arrow key notifications move without asking.
BOOL CPmxFormView::CanMoveRow(int) { return 1; }

BOOL CPmxFormView::FocusFirstRow() { return focusAtStart(firstNavigable()); }

BOOL CPmxFormView::FocusLastRow() { return focusAtStart(lastNavigable()); }

BOOL CPmxFormView::focusAtStart(int row)
{
    const BOOL ok = FocusRow(row);
    // If the focus was refused, the current row is still the old one, and its caret must stay
    // where it is.
    if (auto* edit = dynamic_cast<CPmxEdit*>(GetRowField(m_currentRow)); ok && edit) {
        edit->deselect();
        edit->setCursorPosition(0);
    }
    return ok;
}

// ---- Speech ----

void CPmxFormView::GetRowLabel(std::string& out, int row, QLabel* label)
{
    // A given label wins over the row number, and a negative row means the current one. A field
    // found in no row is therefore read with the current row's label.
    if (!label)
        label = GetRowLabelWindow(row < 0 ? m_currentRow : row);
    out = label ? tv::ui::fromQt(plainLabel(label)) : std::string();
}

void CPmxFormView::GetRowText(std::string& out, QWidget* field, BOOL whole)
{
    out.clear();
    if (!field)
        field = GetRowField(m_currentRow);
    // Fields of other kinds give an empty text, so just their label is spoken.
    auto* edit = dynamic_cast<CPmxEdit*>(field);
    if (!edit)
        return;
    if (whole)
        out = edit->GetTextWithCR();
    else if (edit->hasSelectedText())
        out = tv::ui::fromQt(edit->selectedText());
    else
        out = edit->GetCaretChar();
}

// Speaks a row in one of two ways: label first and then a guide to the selection or the character
// at the caret, or label and whole text as a single utterance. The caller's separately or a speech
// status of 0 chooses the first. The prefix goes before the label, as in "下端 Name ".
void CPmxFormView::SpeakRow(QLabel* label, QWidget* field, const std::string& prefix, BOOL separately)
{
    std::string labelText;
    GetRowLabel(labelText, FindRow(field), label);
    std::string text = prefix + labelText + " ";
    if (separately || SpeechGetStatus(kSpeechSetting, 7, 0) == 0) {
        m_settings.Speak(text.c_str());
        std::string part;
        GetRowText(part, field, 0);
        if (!part.empty())
            SpeakCharGuide(part.c_str(), 0);
        return;
    }
    std::string whole;
    GetRowText(whole, field, 1);
    // The text may end in a carriage return, which is not to be spoken.
    if (!whole.empty() && whole.back() == '\r')
        whole.pop_back();
    text += whole;
    m_settings.Speak(text.c_str());
}

void CPmxFormView::ReadCurrentRow(QWidget* field, BOOL separately)
{
    if (!field) {
        // With no field given and no current row there is nothing to read.
        if (m_currentRow < 0)
            return;
        field = GetRowField(m_currentRow);
    }
    SpeakRow(GetRowLabelWindow(FindRow(field)), field, {}, separately);
}

void CPmxFormView::RereadCurrentRow(BOOL sayPass)
{
    if (sayPass) {
        m_settings.Speak(sj("パス").c_str());
        // The word is waited for before the row is read.
        WaitWhileSpeaking(3);
    }
    ReadCurrentRow(nullptr, 1);
}

void CPmxFormView::SpeakCopyWord() { m_settings.Speak(sj("コピー").c_str()); }
void CPmxFormView::SpeakCutWord() { m_settings.Speak(sj("切り取り").c_str()); }
void CPmxFormView::SpeakPasteWord() { m_settings.Speak(sj("貼り付け").c_str()); }
void CPmxFormView::SpeakUndoWord() { m_settings.Speak(sj("戻す").c_str()); }

void CPmxFormView::SuppressNextFocusSpeech() { g_suppressNextFocus = true; }
void CPmxFormView::ResetSuppressNextFocusSpeech() { g_suppressNextFocus = false; }

void CPmxFormView::OnRowFocused(QWidget*) {}

// Brings the form's state in line with a focus change, whether moveRow, the mouse or the Tab key
// caused it. A field in no row leaves the current row and its highlight as they were and is not
// read, but it still clears the flag and reaches OnRowFocused.
void CPmxFormView::onFieldFocus(QWidget* field)
{
    const int row = FindRow(field);
    if (row >= 0) {
        m_currentRow = row;
        setCurrentLabel(GetRowLabelWindow(row));
    }
    if (!g_suppressNextFocus && m_speakOnFocus && row >= 0) {
        // A pending announcement is spoken once in place of the row. If speech is suppressed this
        // time, it stays for a later focus change.
        if (!m_pendingAnnouncement.empty()) {
            // The old speech status is put back right after the announcement, so other speech is
            // not affected.
            const intptr_t old = SpeechSetStatus(kSpeechSetting, 13, 1);
            m_settings.Speak(m_pendingAnnouncement.c_str());
            SpeechSetStatus(kSpeechSetting, 13, old);
            m_pendingAnnouncement.clear();
        } else {
            ReadCurrentRow(field, 0);
        }
    }
    // Cleared before OnRowFocused, so a flag raised in there still holds for the next focus
    // change.
    g_suppressNextFocus = false;
    OnRowFocused(field);
}

// Reads the visible, enabled rows from the top while taking keys and clicks for itself. Left
// repeats the row, Up goes back one, Escape or a click stops, and another key goes on to the next
// row. Menus are off meanwhile; at the end the focus and the selection or caret return to where
// they were.
void CPmxFormView::ReadAllRows()
{
    QWidget* startField = GetRowField(m_currentRow);
    auto* startEdit = dynamic_cast<CPmxEdit*>(startField);
    // Taken now, because reading moves the caret of the fields it passes.
    const int selStart = startEdit ? startEdit->selectionStart() : -1;
    const int selLength = startEdit ? static_cast<int>(startEdit->selectedText().size()) : 0;
    const int cursor = startEdit ? startEdit->cursorPosition() : 0;
    if (m_frame)
        m_frame->EnableFrameMenus(0);

    ReadAllFilter filter;
    qApp->installEventFilter(&filter);
    bool stopped = false;
    int row = 0;
    while (row < GetRowCount() && !stopped) {
        const int thisRow = row;
        // Advanced before the row is read, so that ending the inner loop goes on by itself; Left
        // and Up just overwrite it.
        ++row;
        QWidget* field = GetRowField(thisRow);
        if (!field || field->isHidden() || !field->isEnabled())
            continue;
        std::string label, text;
        GetRowLabel(label, thisRow, nullptr);
        GetRowText(text, field, 1);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string spoken = label.empty() ? text : label + " " + text;
        if (spoken.empty())
            continue;
        if (auto* edit = dynamic_cast<CPmxEdit*>(field)) {
            // The focus follows the reading, but the row is about to be spoken here and must not
            // be read a second time by onFieldFocus.
            g_suppressNextFocus = true;
            FocusRow(thisRow);
            edit->setCursorPosition(0);
        }
        m_settings.Speak(spoken.c_str());
        // Presses left from the previous row must not act on this one.
        filter.key = 0;
        filter.mouse = false;
        while (true) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (filter.mouse) {
                // The filter comes off before the closing word is spoken; removing it again after
                // the loop has no effect.
                qApp->removeEventFilter(&filter);
                m_settings.Speak(sj("パス").c_str());
                WaitWhileSpeaking(3);
                stopped = true;
                break;
            }
            if (filter.key == Qt::Key_Escape) {
                StopSpeech();
                stopped = true;
                break;
            }
            if (filter.key == Qt::Key_Left) {
                row = thisRow;
                break;
            }
            if (filter.key == Qt::Key_Up) {
                int back = thisRow - 1;
                // Skips rows that would not be read: from row 4 with row 3 hidden, back ends at 2.
                // Row 0 is accepted untested, as the outer loop passes over it if it cannot be
                // read.
                while (back > 0 &&
                       !(GetRowField(back) && !GetRowField(back)->isHidden() && GetRowField(back)->isEnabled()))
                    --back;
                row = std::max(back, 0);
                break;
            }
            // Goes on when another key was pressed or the speech status is no longer 1.
            if (filter.key != 0 || SpeechGetVStatus() != 1)
                break;
            QThread::msleep(50);
        }
    }
    qApp->removeEventFilter(&filter);
    if (!stopped) {
        m_settings.Beep(4);
        WaitWhileSpeaking(1);
        m_settings.Speak(sj("終わり").c_str());
    }
    if (m_frame)
        m_frame->EnableFrameMenus(1);
    if (startField) {
        const bool speakOn = m_speakOnFocus;
        // Silence is needed for two possible calls of onFieldFocus, and the one-shot flag would
        // cover just the first.
        m_speakOnFocus = false;
        startField->setFocus(Qt::OtherFocusReason);
        // setFocus sends no event if the field already has the focus, so the current row and label
        // are restored by a direct call.
        onFieldFocus(startField);
        m_speakOnFocus = speakOn;
        if (startEdit) {
            // A selection is restored first choice, since setSelection also places the cursor;
            // otherwise the plain caret position is put back.
            if (selStart >= 0 && selLength > 0)
                startEdit->setSelection(selStart, selLength);
            else
                startEdit->setCursorPosition(cursor);
        }
    }
}

// ---- Colours and fonts ----

int CPmxFormView::ApplyColors(const PmxColorSet* colors)
{
    // Without a colour set nothing changes. The set passed in colours the content and, by
    // inheritance, the fields; the label colours come from the settings and have to be fetched
    // before paintLabels uses them.
    if (!colors)
        return 0;
    m_settings.GetRowColors(m_rowBkgd, m_rowText);
    m_settings.GetFocusRowColors(m_focusBkgd, m_focusText);
    QPalette form = m_content->palette();
    form.setColor(QPalette::Window, toQColor(colors->BkgdForm));
    form.setColor(QPalette::Base, toQColor(colors->Bkgd));
    form.setColor(QPalette::Text, toQColor(colors->Text));
    m_content->setPalette(form);
    paintLabels();
    return 1;
}

void CPmxFormView::setCurrentLabel(QLabel* label)
{
    // Null takes the highlight off all labels, as happens when the view is deactivated.
    m_currentLabel = label;
    paintLabels();
}

void CPmxFormView::paintLabels()
{
    for (const Row& r : m_rows) {
        if (!r.label)
            continue;
        const bool current = r.label == m_currentLabel;
        QPalette pal = r.label->palette();
        pal.setColor(QPalette::Window, toQColor(current ? m_focusBkgd : m_rowBkgd));
        pal.setColor(QPalette::WindowText, toQColor(current ? m_focusText : m_rowText));
        r.label->setPalette(pal);
        // Read-only edits get grey and black of their own, which override the colours they would
        // inherit from the content; other edits keep inheriting.
        if (auto* edit = qobject_cast<QLineEdit*>(r.field.data()); edit && edit->isReadOnly()) {
            QPalette ro = edit->palette();
            ro.setColor(QPalette::Base, toQColor(RGB(0xC4, 0xC4, 0xC4)));
            ro.setColor(QPalette::Text, Qt::black);
            edit->setPalette(ro);
        }
    }
}

int CPmxFormView::GetColorSetNo() { return m_settings.GetColorNo(); }

PmxColorSet* CPmxFormView::GetColors() { return m_settings.GetColorSet(); }

void CPmxFormView::ApplyFont(const PmxFontZoom* font)
{
    QFont f = m_font;
    // If no font can be made, the previous one is kept and still applied, so rows added since then
    // get it too.
    if (CPmxSettings::CreateFont(this, font, &f))
        m_font = f;
    for (const Row& r : m_rows) {
        if (r.label)
            r.label->setFont(m_font);
        if (r.field)
            r.field->setFont(m_font);
    }
    // Has to follow the new font, whose metrics give the sizes. It also scrolls back to the top,
    // so the focused field is brought into view again afterwards.
    RecalcLayout();
    if (QWidget* focused = QApplication::focusWidget(); focused && m_content->isAncestorOf(focused))
        scrollCaretIntoView(focused);
}

int CPmxFormView::GetZoom() { return m_settings.GetZoomNo(); }

void CPmxFormView::scrollCaretIntoView(QWidget* field)
{
    auto* edit = dynamic_cast<CPmxEdit*>(field);
    if (!edit)
        return;
    const PmxCaretInfo& info = edit->GetCaretInfo();
    // The caret is given relative to the edit; adding the edit's position turns it into content
    // coordinates, which ensureVisible expects.
    const QRect caret = QRect(QPoint(info.caret.left, info.caret.top), QPoint(info.caret.right, info.caret.bottom))
                            .translated(edit->pos());
    // A third of the row pitch stays free around the caret: 10 pixels for a pitch of 30.
    const int margin = m_fieldPitch / 3;
    ensureVisible(caret.center().x(), caret.center().y(), margin, margin);
    // ensureVisible may have scrolled left into the labels; at and above the border they are to
    // stay out of sight.
    if (!m_settings.IsBelowBorder(BORDER_SUBBAR))
        horizontalScrollBar()->setValue(std::max(horizontalScrollBar()->value(), m_fieldRect0.left() - 1));
}

// ---- Commands and messages ----

void CPmxFormView::editCommand(UINT id)
{
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The focused edit may belong to another window, which these commands must leave alone.
    if (!edit || !m_content->isAncestorOf(edit))
        return;
    auto* speaking = dynamic_cast<CPmxEdit*>(edit);
    switch (id) {
    case ID_EDIT_COPY:
        // With nothing selected a speaking edit beeps, so the copy word is not spoken without a
        // copy. Plain line edits skip this test.
        if (speaking && !speaking->hasSelectedText()) {
            m_settings.Beep(3);
            return;
        }
        SpeakCopyWord();
        WaitWhileSpeaking(3);
        edit->copy();
        return;
    case ID_EDIT_CUT:
        if (speaking && !speaking->hasSelectedText()) {
            m_settings.Beep(3);
            return;
        }
        SpeakCutWord();
        edit->cut();
        return;
    case ID_EDIT_PASTE:
        SpeakPasteWord();
        edit->paste();
        return;
    case ID_EDIT_UNDO:
        SpeakUndoWord();
        edit->undo();
        return;
    default:
        return;
    }
}

bool CPmxFormView::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    const bool mine = id == ID_EDIT_COPY || id == ID_EDIT_CUT || id == ID_EDIT_PASTE || id == ID_EDIT_UNDO ||
                      id == ID_FORM_READALL || id == ID_FORM_NEXTROW || id == ID_FORM_PREVROW;
    if (mine) {
        // With info given, the caller asks who handles the command, so the view names itself and
        // runs nothing.
        if (info) {
            info->target = this;
            return true;
        }
        if (code == CN_COMMAND) {
            if (id == ID_FORM_READALL)
                ReadAllRows();
            else if (id == ID_FORM_NEXTROW) {
                if (CanMoveRow(1))
                    NextRow();
            } else if (id == ID_FORM_PREVROW) {
                if (CanMoveRow(2))
                    PrevRow();
            } else
                editCommand(id);
        }
        // The view's own commands end here, even for a code other than CN_COMMAND, where nothing
        // is run.
        return true;
    }
    if (View::OnCmdMsg(id, code, extra, info))
        return true;
    // What neither this view nor its base handles is offered to the frame last.
    return m_frame && m_frame->OnCmdMsgSelf(id, code, extra, info);
}

Frame* CPmxFormView::GetParentFrame() const { return m_frame ? m_frame->GetActivationFrame() : View::GetParentFrame(); }

void CPmxFormView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    View::OnActivateView(activate, activated, deactivated);
    if (!activate) {
        // The highlight and the hover frame go, but the current row number stays, so focusInEvent
        // can return to it.
        if (m_hovered)
            m_hovered->SetHover(0);
        setCurrentLabel(nullptr);
    }
    if (m_frame) {
        m_frame->OnCtrlActivate(activate, activated, deactivated);
        m_frame->NotifyParent(activate ? PMXN_VIEWACTIVE : PMXN_VIEWINACTIVE, reinterpret_cast<LPARAM>(this), 0);
    }
}

bool CPmxFormView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::MouseMove) {
        auto* over =
            dynamic_cast<CPmxBmpStatic*>(m_content->childAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        // An icon that may not hover counts as empty space, which also takes the frame off the one
        // left behind.
        if (over && !over->CanHover())
            over = nullptr;
        if (m_hovered && m_hovered != over)
            m_hovered->SetHover(0);
        m_hovered = over;
        if (over)
            over->SetHover(1);
    }
    // The move is just observed; the base class decides whether it goes on to the content.
    return QScrollArea::eventFilter(watched, event);
}

void CPmxFormView::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    // The view hands its focus to its current row (or its first).
    if (!FocusRow(m_currentRow))
        FocusRow(firstNavigable());
}

CPmxFormView::LRESULT CPmxFormView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_PMX_EDITNOTIFY: {
        const auto* info = reinterpret_cast<const PmxCaretInfo*>(lParam);
        // A notification without caret data gives a null field, which the methods below accept.
        QWidget* field = info ? info->hwnd : nullptr;
        switch (static_cast<int>(wParam)) {
        case PMXEN_SETFOCUS:
            onFieldFocus(field);
            return 0;
        case PMXEN_UP:
            PrevRow();
            // The key counts as used even if the row did not change.
            return 1;
        case PMXEN_DOWN:
            NextRow();
            return 1;
        case PMXEN_ENTER:
            NextRowIfNotLast();
            return 1;
        case PMXEN_CARETMOVED:
            scrollCaretIntoView(field);
            return 1;
        default:
            return 0;
        }
    }
    default: {
        // Built by hand instead of with standardViewStyleOps, because the background reported here
        // is BkgdForm, the colour behind the rows, and not that of the fields.
        const tv::pmx::PmxViewStyleOps ops{&m_settings,
                                           [this] { ApplyColors(m_settings.GetColorSet()); },
                                           [this] { ApplyFont(m_settings.GetFontZoom()); },
                                           [this] { return GetColorSetNo(); },
                                           [this] { return GetColors(); },
                                           [this] { return GetZoom(); },
                                           &PmxColorSet::BkgdForm};
        return tv::pmx::viewStyleMessage(ops, message, wParam, lParam, handled);
    }
    }
}
