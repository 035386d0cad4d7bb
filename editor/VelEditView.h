#pragma once
// The editor widget: a scroll area that owns one editor control, hands it keys, characters, mouse,
// wheel, focus, size, scroll and input-method events, paints it, draws and blinks the caret, and
// reports the caret to input methods (Qt::ImCursorRectangle) and to assistive technology. The
// control's notifications reach OnEditorNotify.

#include "editor/VelEditAccessible.h"
#include "editor/VelEditCtrl.h"
#include "platform/ui/Message.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class CVelEditor;

namespace tv::edit {
struct VelArchive;
}

// The editor settings shared with the maker's text editor (HKEY_CURRENT_USER
// "Software\QRW\Quillo\Common Settings"), in their order; the hosts hand them to the control as
// options.
struct VelEditSettings {
    // 1 cursor
    int32_t freeCursor, pagekeyScroll, caretType, caretUnblink, scrollLines;
    // 2 editing
    int32_t shiftSelection, copyRangeClear, quickFind, lineDivideKey;
    // 4 reading
    int32_t upDownRepeat, leftRightRepeat, editBeep, readSpace, readBlank, oneLineReadFromTop, readSelected,
        findReadCursorAfter, findReadCursorPos, readCancelDMLike, readCursorPosFormat, readBunsetu;
    // 8 mail
    char quotations[128];
    int32_t colorQuotedLine, pitchChgQuotedLine, readSkipQuotations, readSkipCR, readBriefURL;
};

enum VelSettingsGroup : int {
    kSettingsCursor = 1,
    kSettingsEditing = 2,
    kSettingsReading = 4,
    kSettingsMail = 8,
    kSettingsAll = 255,
};

class CVelEditView : public QAbstractScrollArea, public VelEditHost, public tv::ui::MessageTarget {
public:
    // makeCtrl builds the control; the complete editor control (CVelEditor) when empty.
    using CtrlFactory = std::function<std::unique_ptr<CVelEditCtrl>(VelEditHost*)>;
    explicit CVelEditView(QWidget* parent = nullptr, const CtrlFactory& makeCtrl = {});
    ~CVelEditView() override;

    CVelEditCtrl& Ctrl() { return *m_ctrl; }
    // The text, caret and selection as assistive technology reads them.
    tv::edit::EditAccessibility& Accessibility() { return *m_access; }
    // The complete control; null when a plain one was installed.
    CVelEditor* Editor() const;
    // Option cuCaretUnblink: the caret stays on.
    void SetCaretBlink(bool blink);

    // True when the editor takes commands: it is not reading aloud or waiting for a replace answer
    // and no range selection runs; beeps when it does not and beep is set.
    bool IsCommandReady(bool beep);
    // The selected text (code page 932, CR LF), from the byte count; false without a selection.
    bool GetSelText(std::string& out);
    bool Ready() const { return m_ready != 0; }

    // Loads (archive not storing) or saves the text, then marks it saved.
    void Serialize(tv::edit::VelArchive& archive);

    // The screen reader's named speech commands; true when the name is the editor's.
    virtual bool OnSpeechCommand(const char* name);
    // The control's notifications (100/101 reading, 112 cursor status, 115 replace answer, 116
    // replace count, 120 URL, 121 mail address ...); the answer goes back to the control.
    virtual intptr_t OnEditorNotify(int code, intptr_t value);
    intptr_t OnVelEditNotify(int code, intptr_t value);

    // Messages 1422-1525 go to the control; WM_VELEDIT_NOTIFY to OnVelEditNotify.
    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override;

    // The shared settings of the groups in mask, each with its default when missing.
    static void LoadSettings(VelEditSettings* settings, int mask);
    // The editor's user data folder ($XDG_DATA_HOME/QRW/Quillo), where "Regfind.ini" and the
    // ".skip" files lie; and the editor data folder (dtDataFolder, else the editor's ProductDir,
    // else the product folder).
    static std::filesystem::path GetUserDataFolder();
    static std::filesystem::path GetEditorDataFolder();
    // Copies the files of "User" under the editor data folder into the user data folder, only those
    // that do not exist there yet, and notes it with UserSetup; nothing when already noted or when
    // there is nothing to copy. The number copied.
    static int CopyUserFiles();

    // VelEditHost
    QSize ClientSize() const override;
    void UpdateRect(const QRect& rect) override;
    void ScrollContents(int dx, int dy, const QRect& rect) override;
    void SetScrollBar(Qt::Orientation bar, int minimum, int maximum, int page, int position, bool enabled) override;
    void ShowScrollBar(Qt::Orientation bar, bool shown) override;
    bool HasFocus() const override;
    void CaretChanged(const QRect& rect) override;
    intptr_t Notify(int code, intptr_t value) override;
    void SetCursorShape(Qt::CursorShape shape) override;
    QWidget* Widget() override { return this; }
    void InputMethodChanged(bool reset) override;
    void FlushTypedLater() override;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void BlinkCaret();

    std::unique_ptr<tv::edit::EditAccessibility> m_access;
    std::unique_ptr<CVelEditCtrl> m_ctrl;
    QTimer m_blink;
    QTimer m_drag;
    QRect m_caret;
    bool m_caretOn = true;
    bool m_blinking = true;
    bool m_settingBars = false;
    int m_ready = 1;
};
