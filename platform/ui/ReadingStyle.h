#pragma once
// The application's look for people who read the screen closely: the focused control carries a solid
// ring in the window's text colour from the moment it has the focus (without waiting for a first Tab),
// an item's focus frame is solid and two pixels wide, and the highlight keeps white text readable
// and stands out from the window's background.

#include <QProxyStyle>

class QPainter;

namespace tv::ui {

class ReadingStyle : public QProxyStyle {
public:
    // base: the style that draws everything else (owned); null for the desktop's.
    explicit ReadingStyle(QStyle* base = nullptr);

    // Width of the focus ring and of an item's focus frame, in pixels.
    static constexpr int kRingWidth = 2;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void polish(QPalette& palette) override;
};

// Marks a cell of a list's current row: bars of kRingWidth pixels along its top and bottom edges and,
// for the row's first cell, its left edge.
void drawCurrentRowBars(QPainter* painter, const QRect& cell, const QColor& colour, bool firstCell);

// Gives the application the reading style and its palette; call once after QApplication exists.
void installReadingStyle();

// The application palette's highlight: white text on it reads at 6:1, and it stands out from white.
QColor readingHighlight();

} // namespace tv::ui
