#pragma once
// The title strip at the top of a control frame: one line of bold text on a background that shows
// whether a view of the control is active.

#include "shared/PmxSettings.h"

#include <QFont>
#include <QWidget>

#include <string>

struct PmxTitleLayout {
    PmxFontZoom font{"\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", 130, 700, 0}; // ＭＳ Ｐゴシック
    int topLine = 1;
    int bottomLine = 0;
};
static_assert(sizeof(PmxTitleLayout) == 52);

class CPmxTitleBar : public QWidget {
public:
    CPmxTitleBar();

    // Creates the bar as a child of the frame; false when it cannot be made.
    bool Create(QWidget* parentFrame);
    // The title (code page 932); redraw repaints at once.
    void SetTitle(const std::string& text, bool redraw);
    const std::string& GetTitle() const { return m_title; }
    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    void SetActiveTextColor(COLORREF color) { m_activeText = color; }
    void SetActiveBkColor(COLORREF color) { m_activeBkgd = color; }
    COLORREF GetCurrentTextColor() const { return m_curText; }
    COLORREF GetCurrentBkColor() const { return m_curBkgd; }
    void GetLayout(PmxTitleLayout* out) const { *out = m_layout; }
    void SetLayout(const PmxTitleLayout& layout) { m_layout = layout; }
    // Width: the parent frame's client width (0 without one); height: line height plus the borders.
    QSize CalcFixedLayout() const;

    QSize sizeHint() const override { return CalcFixedLayout(); }
    QSize minimumSizeHint() const override { return QSize(0, CalcFixedLayout().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_parentFrame = nullptr;
    QFont m_font;
    int m_border[4] = {0, 3, -1, -3};
    int m_margin[4] = {10, 1, 0, -1};
    int m_charWidth = 0;
    int m_lineHeight = 0;
    PmxTitleLayout m_layout;
    bool m_active = false;
    std::string m_title;
    COLORREF m_activeText = 0;
    COLORREF m_activeBkgd = 0;
    COLORREF m_curText = 0;
    COLORREF m_curBkgd = 0;
};
