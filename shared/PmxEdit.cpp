/*
 * A single-line edit that speaks what the user does in it and keeps its parent informed of the
 * caret. Typed input passes the validator before the text changes; NotifyCaretMove then refreshes
 * m_caretInfo and sends it to the parent if the caret has moved. Deletion echo has two halves: the
 * key press notes the character while the old text still stands, and the key release speaks it.
 * The painted block, the caret messages and the answer to WM_PMX_GETCARETINFO all take their
 * geometry from caretRect.
 */
#include "shared/PmxEdit.h"

#include "platform/codepage/CodePage.h"
#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Frame.h"
#include "platform/ui/KeyWait.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ReadingStyle.h"
#include "shared/AddressList.h"
#include "shared/SpeakingControl.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QValidator>

#include <cstring>

using namespace tv::keys;
using namespace tv::ui;
using tv::cp::sj;

namespace {

constexpr int kBorderWidth = 1; // the caret's width while text is selected
constexpr int kSpeechWaitMs = 4000;

// The character at a position of the text, CR past its end.
std::string charAt(const QString& text, qsizetype pos)
{
    return pos < text.size() ? fromQt(text.mid(pos, 1)) : std::string("\r");
}

int countForeign(const QString& text)
{
    int count = 0;
    for (const char32_t c : text.toUcs4())
        if (!tv::cp::canEncode(QString::fromUcs4(&c, 1).toStdString()))
            ++count;
    return count;
}

// The edit draws its own block caret; Qt's line caret is kept to no width. Otherwise the edit looks
// as the application's style has it.
class BlockCaretStyle : public tv::ui::ReadingStyle {
public:
    BlockCaretStyle() : tv::ui::ReadingStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return tv::ui::ReadingStyle::pixelMetric(metric, option, widget);
    }
};

// The edits share one style, since setStyle does not take ownership. As a child of qApp it is
// deleted with the application object; the QPointer then reads null and the next call creates a
// new one.
QStyle* blockCaretStyle()
{
    static QPointer<BlockCaretStyle> style;
    if (!style) {
        style = new BlockCaretStyle;
        style->setParent(qApp);
    }
    return style;
}

// Lets the current utterance end: false when a key press came first or the wait ran out.
bool waitForSpeechEnd()
{
    // A pending key press ends the wait too, so keyFirst tells the two outcomes apart and callers
    // can stop talking when the user types on.
    bool keyFirst = false;
    const bool ended = waitFor(
        [&] {
            if (keyDownPending()) {
                keyFirst = true;
                return true;
            }
            return SpeechGetVStatus() != 1;
        },
        kSpeechWaitMs);
    return ended && !keyFirst;
}

void speakEdge(int edge)
{
    if (edge == 0 || !waitForSpeechEnd())
        return;
    SpeakText(sj(edge < 0 ? "左端" : "右端").c_str(), 4, 1);
}

} // namespace

// Refuses input that adds characters code page 932 cannot hold. It compares with the last accepted
// text, so a text given by the program with such characters can still be edited.
class CPmxEdit::Cp932Validator : public QValidator {
public:
    explicit Cp932Validator(QLineEdit* edit) : QValidator(edit)
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_accepted = text; });
    }

    State validate(QString& input, int&) const override
    {
        // m_accepted still holds the text before this input, because textChanged follows
        // validation. With two unsupported characters set by the program, typing a letter compares
        // 2 > 2 and passes; a third such character compares 3 > 2 and is refused.
        m_refused = countForeign(input) > countForeign(m_accepted);
        if (m_refused)
            return Invalid;
        // A limit counts code page 932 bytes; a text the program set beyond it may still shrink.
        if (m_limitBytes > 0) {
            // With a limit of 10 and a 14-byte text set by the program, deleting one byte gives
            // 13, which is over 10 but not over 14, so it passes. Growing to 15 is refused with
            // m_refused left false.
            const size_t bytes = fromQt(input).size();
            if (bytes > m_limitBytes && bytes > fromQt(m_accepted).size())
                return Invalid;
        }
        return Acceptable;
    }

    void setLimitBytes(size_t bytes) { m_limitBytes = bytes; }
    size_t limitBytes() const { return m_limitBytes; }

    // True when the last input was refused for its characters (not, say, for the length limit).
    bool refusedCharacters() const { return m_refused; }

private:
    QString m_accepted;
    mutable bool m_refused = false;
    size_t m_limitBytes = 0;
};

CPmxEdit::CPmxEdit(QWidget* parent) : QLineEdit(parent)
{
    tv::speaking::markControl(this);
    setStyle(blockCaretStyle());
    m_validator = new Cp932Validator(this);
    setValidator(m_validator);
    connect(this, &QLineEdit::inputRejected, this, [this] { refuseInput(); });
    connect(this, &QLineEdit::textChanged, this, [this] { NotifyCaretMove(); });
    // The block is wider than the area Qt repaints around its own caret.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { update(); });
    connect(this, &QLineEdit::selectionChanged, this, [this] { update(); });
}

CPmxEdit::~CPmxEdit() = default;

CPmxEdit* CPmxEdit::CreateObject(QWidget* parent) { return new CPmxEdit(parent); }

void CPmxEdit::SetLimitBytes(int bytes) { m_validator->setLimitBytes(bytes > 0 ? static_cast<size_t>(bytes) : 0); }

int CPmxEdit::GetLimitBytes() const { return static_cast<int>(m_validator->limitBytes()); }

// The low word is the start and the high word the end: 0x00050002 selects from 2 to 5, a length of
// 3, with the caret at 5. Selecting changes no text, so textChanged does not fire and the parent
// is notified here.
void CPmxEdit::SetSelAndNotify(uint32_t packed)
{
    const int start = static_cast<int>(packed & 0xFFFF);
    const int end = static_cast<int>(packed >> 16);
    const int before = cursorPosition();
    if (start == end)
        setCursorPosition(start);
    else
        setSelection(start, end - start);
    if (cursorPosition() != before)
        NotifyCaretMove();
}

// With "abcdef", 2 to 4 selected and the caret at 4, kind 2 reads "abcd" and kind 3 "ef"; other
// kinds read everything.
void CPmxEdit::ReadPart(int kind)
{
    const QString t = text();
    // The caret is the selection end when it stands there, else the selection start.
    const int caret = hasSelectedText() && cursorPosition() != selectionStart() ? selectionEnd()
                      : hasSelectedText()                                       ? selectionStart()
                                                                                : cursorPosition();
    const QString part = kind == 2 ? t.left(caret) : kind == 3 ? t.mid(caret) : t;
    StopSpeech();
    SpeakText(fromQt(part).c_str(), 4, 1);
}

// With the caret at the selection's end, the last selected character is meant, not the one after
// it. Kind 2 speaks a label before each of two codes; kinds other than 1 and 2 only stop the
// speech.
void CPmxEdit::ReadCaretCharInfo(int kind)
{
    const QString t = text();
    int at = cursorPosition();
    if (hasSelectedText())
        at = cursorPosition() == selectionEnd() ? selectionEnd() - 1 : selectionStart();
    const std::string c = charAt(t, at);
    StopSpeech();
    if (kind == 1) {
        SpeakCharGuide(c.c_str(), 9);
    } else if (kind == 2) {
        SpeakText(sj("ジスコード").c_str(), 4, 1);
        SpeakCharGuide(c.c_str(), 7);
        SpeakText(sj("シフトジスコード").c_str(), 4, 1);
        SpeakCharGuide(c.c_str(), 8);
    }
}

bool CPmxEdit::isPassword() const { return echoMode() != QLineEdit::Normal; }

// The added CR matches what charAt gives past the last character, so the caret has a character
// there too.
std::string CPmxEdit::GetTextWithCR() const { return fromQt(text()) + '\r'; }

std::string CPmxEdit::GetCaretChar() const
{
    if (isPassword())
        return {};
    const QString t = text();
    if (hasSelectedText() && cursorPosition() == selectionEnd())
        return charAt(t, selectionEnd() - 1);
    return charAt(t, cursorPosition());
}

// The width is measured on displayText, so a password field uses its mask character. At the end of
// the text a space is measured instead.
QRect CPmxEdit::caretRect() const
{
    const QString shown = displayText();
    const int at = hasSelectedText() ? selectionStart() : cursorPosition();
    const QString under = at < shown.size() ? shown.mid(at, 1) : QStringLiteral(" ");
    const QFontMetrics fm(font());
    // Qt's caret area starts 5 pixels left of its caret line.
    const QRect qtCaret = cursorRect();
    const int width = hasSelectedText() ? kBorderWidth : fm.horizontalAdvance(under);
    return QRect(qtCaret.left() + 5, qtCaret.top(), width, fm.height());
}

QRect CPmxEdit::formatRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
}

void CPmxEdit::UpdateCaret()
{
    m_shownCaret = hasFocus() ? caretRect() : QRect();
    update();
}

// Right and bottom are computed from the size because QRect::right() and bottom() lie one less:
// left 20 and width 8 give 28 here, not 27.
void CPmxEdit::refreshCaretInfo()
{
    const QRect caret = caretRect();
    const QRect format = formatRect();
    m_caretInfo.ctrlId = GetDlgCtrlID(this);
    m_caretInfo.hwnd = this;
    m_caretInfo.kind = kPmxEditKind;
    m_caretInfo.caret = {caret.left(), caret.top(), caret.left() + caret.width(), caret.top() + caret.height()};
    m_caretInfo.format = {format.left(), format.top(), format.left() + format.width(), format.top() + format.height()};
}

// Several handlers may call this for one change; the comparison with m_lastCaretPos lets one
// message through per new position. Only the top left corner counts, so a mere change of width is
// repainted but not reported. The parent receives a pointer to m_caretInfo, which the next refresh
// overwrites.
void CPmxEdit::NotifyCaretMove()
{
    if (!hasFocus())
        return;
    UpdateCaret();
    if (m_shownCaret.topLeft() == m_lastCaretPos)
        return;
    m_lastCaretPos = m_shownCaret.topLeft();
    refreshCaretInfo();
    if (QWidget* parent = tv::speaking::notifyWindow(this))
        SendMessage(parent, WM_PMX_EDITNOTIFY, PMXEN_CARETMOVED, reinterpret_cast<LPARAM>(&m_caretInfo));
}

// For the one message answered here, handled keeps the value the caller gave it. A zero lParam
// only refreshes; any other must point to a writable PmxCaretInfo.
LRESULT CPmxEdit::windowProc(UINT message, WPARAM, LPARAM lParam, bool& handled)
{
    if (message != WM_PMX_GETCARETINFO) {
        handled = false;
        return 0;
    }
    UpdateCaret();
    refreshCaretInfo();
    if (lParam)
        std::memcpy(reinterpret_cast<PmxCaretInfo*>(lParam), &m_caretInfo, sizeof m_caretInfo);
    return 1;
}

void CPmxEdit::focusInEvent(QFocusEvent* event)
{
    // Still set when the focus returns from a popup such as a menu, since focusOutEvent leaves it
    // alone then; the parent is not told again.
    if (m_focused) {
        QLineEdit::focusInEvent(event);
        return;
    }
    m_focused = true;
    StopSpeech();
    refreshCaretInfo();
    QLineEdit::focusInEvent(event);
    // The parent's handler runs inside SendMessage and may delete this edit, so members are used
    // afterwards only if self is still set.
    const QPointer<CPmxEdit> self(this);
    if (QWidget* parent = tv::speaking::notifyWindow(this))
        SendMessage(parent, WM_PMX_EDITNOTIFY, PMXEN_SETFOCUS, reinterpret_cast<LPARAM>(&m_caretInfo));
    if (self)
        NotifyCaretMove();
}

void CPmxEdit::focusOutEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    m_focused = false;
    // Leaving the frame keeps the selection; moving on inside it puts the caret back at the start.
    QWidget* frame = parentWidget();
    while (frame && !dynamic_cast<Frame*>(frame))
        frame = frame->parentWidget();
    const QWidget* next = QApplication::focusWidget();
    if (frame && (reason == Qt::ActiveWindowFocusReason || !next || !frame->isAncestorOf(next))) {
        // QLineEdit deselects on focus-out except for the window and popup reasons, so passing on
        // a window reason keeps the selection.
        QFocusEvent keep(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QLineEdit::focusOutEvent(&keep);
    } else {
        setCursorPosition(0);
        // Shifts the remembered position, say from (20, 4) to (19, 3), so that the next focus-in
        // sees a difference and reports the caret even at the same place.
        m_lastCaretPos -= QPoint(1, 1);
        QLineEdit::focusOutEvent(event);
    }
    m_shownCaret = QRect();
    update();
}

// Must run before QLineEdit handles the key. In "abc" with the caret at 1, Delete notes "c", which
// moves under the caret, while Backspace notes "a", which is removed.
void CPmxEdit::noteEchoKey(int vk, bool shift)
{
    const QString t = text();
    std::string echo;
    int state = 0;
    if (vk == VK_DELETE && !shift) {
        state = 1;
        // What comes under the caret once the character or the selection is gone.
        if (!isPassword())
            echo = hasSelectedText() ? charAt(t, selectionEnd()) : charAt(t, cursorPosition() + 1);
    } else if (vk == VK_BACK && !shift) {
        state = 2;
        if (!isPassword()) {
            if (hasSelectedText())
                echo = fromQt(selectedText());
            else if (cursorPosition() > 0)
                echo = charAt(t, cursorPosition() - 1);
        }
    }
    if (state == 0) {
        m_echoState = 0;
        m_echoWord.clear();
        m_echoText.clear();
        return;
    }
    m_echoText = echo;
    if (echo.empty())
        return;
    // Only the first deletion of a run gets the word: a second Backspace finds the same state and
    // echoes just its character. Any other key, or Shift with these two, ends the run.
    m_echoWord = m_echoState == state ? std::string() : sj(state == 1 ? "削除" : "バック");
    m_echoState = state;
}

void CPmxEdit::keyPressEvent(QKeyEvent* event)
{
    const int vk = vkFromEvent(*event);
    if (m_speechFeedback)
        noteEchoKey(vk, event->modifiers() & Qt::ShiftModifier);
    const int code = vk == VK_UP ? PMXEN_UP : vk == VK_DOWN ? PMXEN_DOWN : vk == VK_RETURN ? PMXEN_ENTER : 0;
    if (QWidget* parent = code != 0 ? tv::speaking::notifyWindow(this) : nullptr) {
        refreshCaretInfo();
        if (SendMessage(parent, WM_PMX_EDITNOTIFY, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(&m_caretInfo)))
            return; // the parent took the key
    }
    m_backspace = vk == VK_BACK ? 1 : 0;
    QLineEdit::keyPressEvent(event);
    m_backspace = 0;
    // Arrow keys change no text and cursorPositionChanged only repaints, so the parent learns of
    // such moves here.
    NotifyCaretMove();
}

// When Right reaches position 3 of "abc", CR is read and then the right edge announced. In an
// empty text both edges are at 0, so the key decides. A password field gives an empty reading and
// stays silent.
void CPmxEdit::speakAfterMove(int vk)
{
    const std::string reading = GetCaretChar();
    if (reading.empty())
        return;
    const qsizetype length = text().size();
    const int pos = cursorPosition();
    int edge = 0; // -1 left, 1 right
    if (vk == VK_HOME)
        edge = -1;
    else if (vk == VK_END)
        edge = 1;
    else if (length == 0)
        edge = vk == VK_LEFT ? -1 : 1;
    else
        edge = pos == 0 ? -1 : pos >= length ? 1 : 0;
    StopSpeech();
    SpeakCharGuide(reading.c_str(), 0);
    speakEdge(edge);
}

void CPmxEdit::speakEcho(int vk)
{
    // Local copies and self keep the rest usable if the edit changes or goes away during the wait
    // for speech.
    const std::string text = m_echoText;
    const std::string word = m_echoWord;
    const QPointer<CPmxEdit> self(this);
    if (!text.empty()) {
        StopSpeech();
        if (!word.empty()) {
            SpeakText(word.c_str(), 4, 1);
            if (!waitForSpeechEnd())
                return;
        }
        SpeakCharGuide(text.c_str(), 0);
    }
    if (vk == VK_BACK && self && cursorPosition() == 0 && !isPassword())
        speakEdge(-1);
}

void CPmxEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // A held key sends auto-repeat releases; skipping them leaves only the final one to speak.
    // During a composition the keys belong to the input method.
    if (event->isAutoRepeat() || !m_speechFeedback || tv::ime::compositionInProgress())
        return;
    switch (const int vk = vkFromEvent(*event)) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
        speakAfterMove(vk);
        break;
    case VK_DELETE:
    case VK_BACK:
        speakEcho(vk);
        break;
    default:
        break;
    }
}

void CPmxEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    NotifyCaretMove();
    if (isPassword())
        return;
    const std::string reading = hasSelectedText() ? fromQt(selectedText()) : charAt(text(), cursorPosition());
    StopSpeech();
    SpeakCharGuide(reading.c_str(), 0);
}

void CPmxEdit::mouseMoveEvent(QMouseEvent* event)
{
    QLineEdit::mouseMoveEvent(event);
    if (hasSelectedText())
        NotifyCaretMove();
}

void CPmxEdit::inputMethodEvent(QInputMethodEvent* event)
{
    QLineEdit::inputMethodEvent(event);
    NotifyCaretMove();
}

// Accepting the event without calling QLineEdit keeps its own menu from opening; the parent gets
// the screen position, x in the low word and y in the high word.
void CPmxEdit::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (QWidget* parent = tv::speaking::notifyWindow(this)) {
        const QPoint at = event->globalPos();
        SendMessage(parent, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(parent),
                    static_cast<LPARAM>(MAKEWPARAM(static_cast<unsigned>(at.x()), static_cast<unsigned>(at.y()))));
    }
}

void CPmxEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    UpdateCaret();
    if (hasSelectedText())
        setCursorPosition(selectionEnd());
}

void CPmxEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!hasFocus())
        return;
    m_shownCaret = caretRect();
    QPainter painter(this);
    // The text is already drawn, and inverting its pixels keeps the character under the block
    // readable. This raster operation ignores the fill colour.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(m_shownCaret, Qt::black);
}

void CPmxEdit::refuseInput()
{
    tv::sound::play(tv::sound::Sound::Default);
    // If another validator has been set, the flag in m_validator says nothing about this refusal,
    // so only the sound is played.
    if (validator() != m_validator || !m_validator->refusedCharacters())
        return; // the text is full
    StopSpeech();
    SpeakText(sj("入力できない文字です").c_str(), 4, 1);
}

CAddrEdit::CAddrEdit(QWidget* parent) : CPmxEdit(parent) {}

CAddrEdit* CAddrEdit::CreateObject(QWidget* parent) { return new CAddrEdit(parent); }

// A null text is split as an empty one.
void CAddrEdit::SplitAddress(const char* text, std::string& name, std::string& address)
{
    tv::splitAddressItem(text ? text : "", name, address);
}
