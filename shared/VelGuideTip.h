#pragma once
// A guidance balloon: a rounded rectangle with a pointer on its left, filled and framed in the
// caller's colours, shown beside a window or the caret without taking the focus, with a text that is
// spoken. The tip window is owned by (and goes with) its owner window; one tip window of this kind
// exists in the process at a time.

#include "platform/os/WinTypes.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QPainter;
class QPaintDevice;

class CVelGuideTip {
public:
    CVelGuideTip();
    ~CVelGuideTip();
    CVelGuideTip(const CVelGuideTip&) = delete;
    CVelGuideTip& operator=(const CVelGuideTip&) = delete;

    // The tip window, created hidden when there is none; null when it cannot be made (a tip window
    // of the process is still registered, or this one went with its owner).
    QWidget* Create(QWidget* owner);
    // Destroys the window and forgets font, shape and texts; a fixed position is kept.
    void Destroy();
    QWidget* GetWindow() const { return m_window; }

    // face is code page 932; size in tenths of a point.
    void SetStyle(const char* face, int size, bool bold, COLORREF frame, COLORREF fill, COLORREF text);
    // Code page 932 texts; spoken may be null (nothing spoken).
    void SetText(const char* text, const char* spoken);
    // Left edge at x, bottom edge at y (screen coordinates); the tip stays there until MoveToCaret.
    void MoveTo(int x, int y);
    // Left edge at the caret of the focused widget, bottom edge on the caret's top.
    void MoveToCaret();
    void Show();
    void Hide();
    void SpeakGuide();

    // A font of an installed (or substituted) face; none when the face is unknown.
    static std::optional<QFont> CreateTipFont(const QPaintDevice* device, const char* face, int size, bool bold);

private:
    friend class GuideTipWindow;
    void MeasureText(int& width, int& height);
    void BuildShape();
    void Place();
    void Paint(QPainter& painter);
    QString DisplayText() const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    std::string m_text = "this is guidance tip window";
    std::string m_spoken;
    COLORREF m_frame = RGB(0, 0, 0);
    COLORREF m_fill = RGB(255, 255, 0);
    COLORREF m_textColor = RGB(0, 0, 0);
    std::optional<QFont> m_font;
    int m_width = 0;
    int m_height = 0;
    int m_x = 0;
    int m_y = 0;
    int m_fixed = 0;
    int m_multiLine = 0;
    bool m_registered = false;
};
