#pragma once
// CPmxBmpStatic: a static showing a small bitmap scaled to its text size, whose pure green
// (0x008000) background connected to the top-left pixel takes the parent's background colour; while
// the mouse is over it (when hover is allowed) it is framed. Forms use it for clickable icons.
//
// SetStatusPaneText: the text of one pane of a frame's status bar.

#include <QLabel>
#include <QPixmap>

using BOOL = int;

class CPmxBmpStatic : public QLabel {
public:
    explicit CPmxBmpStatic(QWidget* parent = nullptr);

    void SetBitmap(const QPixmap& bitmap);
    // The previous value.
    BOOL SetHoverAllowed(BOOL allowed);
    // A bitmap is loaded and hover is allowed.
    BOOL CanHover() const { return !m_bitmap.isNull() && m_hoverAllowed; }
    void SetHover(BOOL hover);
    BOOL IsHovering() const { return m_hover; }

    // The square the bitmap is drawn in: the bitmap's height, its background filled (exposed for tests).
    QImage WorkImage(const QColor& background) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bitmap;
    BOOL m_hoverAllowed = 1;
    BOOL m_hover = 0;
};

class QWidget;

// Finds the frame's status bar among its children and sets the pane's text (pane 0 the message
// area, others permanent panes made on first use); the bar, or null when the frame has none.
QWidget* SetStatusPaneText(QWidget* frame, const char* text, int pane);
