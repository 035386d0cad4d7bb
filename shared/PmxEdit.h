#pragma once
// The speaking single-line edit of the form windows. It shows a block caret as wide as the character
// under it, reports to its parent where the caret is (so a magnified view can follow it), hands Up,
// Down and Enter to the parent first and, with speech feedback on, reads the character the cursor keys
// reach with its guide reading, announces the left and right edges ("左端", "右端") and echoes Delete
// and Backspace ("削除", "バック" before the first of a run, then the character that moved under the
// caret or was deleted). A password edit never speaks its characters.
//
// The edit takes only characters that code page 932 holds: other input is refused with a beep and a
// spoken notice; with a byte limit, input past it is refused with a beep (the edit's validator does
// both; a caller that sets its own validator takes it over).
//
// Messages:
// - WM_PMX_EDITNOTIFY, sent to the parent: wParam PMXEN_SETFOCUS, PMXEN_UP, PMXEN_DOWN, PMXEN_ENTER or
//   PMXEN_CARETMOVED, lParam the address of the caret block. A non-zero answer to Up, Down or Enter
//   means the parent took the key, and the edit leaves it.
// - WM_PMX_GETCARETINFO, sent to the edit: refreshes the block, copies it to the PmxCaretInfo at
//   lParam and answers 1.

#include "platform/ui/Message.h"

#include <QLineEdit>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct PmxRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The caret block in its native layout: eleven 32-bit words where the window handle is 32 bits wide.
// The handle is pointer-sized, so on a 64-bit system the block is: control id at byte 0, window at 8,
// kind at 16, caret rectangle at 20, formatting rectangle at 36, 56 bytes in all (4 of them padding).
struct PmxCaretInfo {
    int32_t ctrlId = 0;
    QWidget* hwnd = nullptr;
    int32_t kind = 0; // kPmxEditKind for a speaking edit
    PmxRect caret;    // the caret: its position and the size of the character under it (edit coordinates)
    PmxRect format;   // the formatting rectangle: where the edit draws its text
};
static_assert(offsetof(PmxCaretInfo, hwnd) == sizeof(void*));
static_assert(offsetof(PmxCaretInfo, kind) == 2 * sizeof(void*));
static_assert(offsetof(PmxCaretInfo, caret) == 2 * sizeof(void*) + 4);
static_assert(offsetof(PmxCaretInfo, format) == 2 * sizeof(void*) + 20);
static_assert(sizeof(PmxCaretInfo) == (sizeof(void*) == 8 ? 56 : 44));

inline constexpr int32_t kPmxEditKind = 2;

// WM_PMX_EDITNOTIFY codes.
inline constexpr int PMXEN_SETFOCUS = 1;
inline constexpr int PMXEN_UP = 2;
inline constexpr int PMXEN_DOWN = 3;
inline constexpr int PMXEN_ENTER = 4;
inline constexpr int PMXEN_CARETMOVED = 5;

class CPmxEdit : public QLineEdit, public tv::ui::MessageTarget {
public:
    explicit CPmxEdit(QWidget* parent = nullptr);
    ~CPmxEdit() override;
    static CPmxEdit* CreateObject(QWidget* parent = nullptr);

    // Speech feedback for cursor keys, Delete and Backspace; off after construction.
    void SetSpeechFeedback(int on) { m_speechFeedback = on ? 1 : 0; }
    int GetSpeechFeedback() const { return m_speechFeedback; }
    // 1 while a Backspace is being processed (so the owner can tell it in its change handling).
    int GetBackspaceFlag() const { return m_backspace; }

    // The most code page 932 bytes the user may type (0: no limit); input beyond it is refused with
    // a beep. The program's own SetText is not cut.
    void SetLimitBytes(int bytes);
    int GetLimitBytes() const;

    // The text as code page 932 bytes with a CR appended, so that the end of the text reads as a
    // line end.
    std::string GetTextWithCR() const;
    // The character the caret reads, as code page 932: the one at the caret, CR at the end of the text;
    // while a selection ends at the caret, its last selected character. Empty in a password edit.
    std::string GetCaretChar() const;
    // The kind of the byte at index of a code page 932 text: 1 a one-byte character, 2 the lead and 3
    // the trail byte of a two-byte character; 0 for an empty text or an index past it.
    static int GetCharKind(std::string_view text, size_t index);

    // Selection start differs from its end.
    bool HasSelection() const { return hasSelectedText(); }
    // Selects from the low word (start) to the high word (end) of packed, in characters; 0 also
    // scrolls the caret into view. Reports a caret that moved (PMXEN_CARETMOVED).
    void SetSelAndNotify(uint32_t packed);
    // Speaks part of the text (speech stopped first): kind 2 the text before the caret, 3 the text
    // from the caret to the end, any other kind the whole text.
    void ReadPart(int kind);
    // Reads the character at the caret (the one before it while a selection ends at the caret, the
    // first selected one for another selection), speech stopped first: kind 1 its braille reading,
    // kind 2 its JIS and Shift-JIS codes. Kind 3 (another product's attribute reading) does nothing
    // here.
    void ReadCaretCharInfo(int kind);

    // Sizes and places the block caret while the edit has the focus.
    void UpdateCaret();
    // Reports a caret that moved to the parent (PMXEN_CARETMOVED); nothing without the focus.
    void NotifyCaretMove();
    const PmxCaretInfo& GetCaretInfo() const { return m_caretInfo; }

    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Cp932Validator;

    bool isPassword() const;
    // The caret rectangle where it stands now, and the text area.
    QRect caretRect() const;
    QRect formatRect() const;
    void refreshCaretInfo();
    void noteEchoKey(int vk, bool shift);
    void speakAfterMove(int vk);
    void speakEcho(int vk);
    void refuseInput();

    Cp932Validator* m_validator = nullptr;
    PmxCaretInfo m_caretInfo;
    QPoint m_lastCaretPos{-1, -1};
    QRect m_shownCaret; // empty while no caret shows
    int m_backspace = 0;
    int m_echoState = 0; // 0 none, 1 after an echoed Delete, 2 after an echoed Backspace
    std::string m_echoText;
    std::string m_echoWord;
    int m_speechFeedback = 0;
    bool m_focused = false; // Qt may repeat a focus-in while the window becomes active
};

// The address edit: a speaking edit whose text is a list of addresses.
class CAddrEdit : public CPmxEdit {
public:
    explicit CAddrEdit(QWidget* parent = nullptr);
    static CAddrEdit* CreateObject(QWidget* parent = nullptr);

    // Splits "display name <address>" or a bare address (code page 932): with one at-sign inside the
    // angle brackets and none after it, the name is the text before "<" and the address the text
    // between the brackets; a text without brackets that holds exactly one at-sign, not as its last
    // character, is an address; anything else is a name. Both are trimmed of blanks.
    static void SplitAddress(const char* text, std::string& name, std::string& address);
};
