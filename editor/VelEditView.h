#pragma once
// The editor widget: a scroll area that owns one editor control, hands it keys, characters, mouse,
// wheel, focus, size, scroll and input-method events, paints it, draws and blinks the caret, and
// reports the caret to input methods (Qt::ImCursorRectangle) and to assistive technology. The
// control's notifications reach OnEditorNotify.

#include "editor/VelEditCtrl.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>
#include <memory>

class CVelEditView : public QAbstractScrollArea, public VelEditHost {
public:
    // makeCtrl builds the control (a derived one that adds reading and find); the plain control
    // when empty.
    using CtrlFactory = std::function<std::unique_ptr<CVelEditCtrl>(VelEditHost*)>;
    explicit CVelEditView(QWidget* parent = nullptr, const CtrlFactory& makeCtrl = {});
    ~CVelEditView() override;

    CVelEditCtrl& Ctrl() { return *m_ctrl; }
    // Option cuCaretUnblink: the caret stays on.
    void SetCaretBlink(bool blink);

    // True when the editor takes commands: the text is editable and no range selection runs;
    // beeps when it does not and beep is set.
    bool IsCommandReady(bool beep);
    // The selected text (code page 932, CR LF); false without a selection.
    bool GetSelText(std::string& out) const;

    // The control's notifications (112 cursor status, 120 URL, 121 mail address ...); the answer
    // goes back to the control.
    virtual intptr_t OnEditorNotify(int code, intptr_t value);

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

    std::unique_ptr<CVelEditCtrl> m_ctrl;
    QTimer m_blink;
    QTimer m_drag;
    QRect m_caret;
    bool m_caretOn = true;
    bool m_blinking = true;
    bool m_settingBars = false;
};
