/*
 * Paints a solid focus ring over what the base style has drawn, so nearly all of the look stays
 * the base's. The three draw overrides choose which elements carry a ring and hand them to
 * ringWhenFocused, which takes focus state, rectangle and colour from the style option, so nothing
 * is remembered between calls. An item's focus frame is replaced instead of drawn over.
 * installReadingStyle puts the style into the application first and then a palette made from that
 * style, with the highlight set by polish.
 */
#include "platform/ui/ReadingStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace tv::ui {

namespace {

void fill(QPainter* painter, const QRect& rect, const QColor& colour) { painter->fillRect(rect, colour); }

// A solid ring just inside rect.
void drawRing(QPainter* painter, const QRect& rect, const QColor& colour)
{
    // At 4 pixels or less in either direction the opposite bars would meet and fill the whole
    // control, so no ring is drawn.
    if (rect.width() <= 2 * ReadingStyle::kRingWidth || rect.height() <= 2 * ReadingStyle::kRingWidth)
        return;
    const int w = ReadingStyle::kRingWidth;
    fill(painter, QRect(rect.left(), rect.top(), rect.width(), w), colour);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: with top 0 and height
    // 20 it is 19, and the bar covers rows 18 and 19.
    fill(painter, QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w), colour);
    // The side bars start below the top bar and stop above the bottom one, so no corner is painted
    // twice.
    fill(painter, QRect(rect.left(), rect.top() + w, w, rect.height() - 2 * w), colour);
    fill(painter, QRect(rect.right() - w + 1, rect.top() + w, w, rect.height() - 2 * w), colour);
}

bool focused(const QStyleOption* option) { return option && (option->state & QStyle::State_HasFocus); }

// The ring of a focused control, in the window's text colour.
void ringWhenFocused(QPainter* painter, const QStyleOption* option)
{
    if (focused(option))
        drawRing(painter, option->rect, option->palette.color(QPalette::WindowText));
}

} // namespace

ReadingStyle::ReadingStyle(QStyle* base) : QProxyStyle(base) {}

void ReadingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element == PE_FrameFocusRect) {
        // An item's focus: solid, in the colour of the item's text.
        const bool selected = option->state & State_Selected;
        drawRing(painter, option->rect, option->palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        return;
    }
    // The base draws first, as its panel would otherwise cover the ring.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // The line edit of a combo box has the combo box's ring.
    if (element == PE_PanelLineEdit &&
        !(widget && widget->parentWidget() && widget->parentWidget()->inherits("QComboBox")))
        ringWhenFocused(painter, option);
}

void ReadingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    // Lists and multi-line fields are framed scroll areas: their frame carries the ring.
    const bool scrollArea = element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(widget);
    if (element == CE_PushButton || element == CE_CheckBox || element == CE_RadioButton || scrollArea)
        ringWhenFocused(painter, option);
}

void ReadingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox || control == CC_SpinBox || control == CC_ToolButton || control == CC_Slider)
        ringWhenFocused(painter, option);
}

void drawCurrentRowBars(QPainter* painter, const QRect& cell, const QColor& colour, bool firstCell)
{
    const int w = ReadingStyle::kRingWidth;
    if (cell.height() <= 2 * w)
        return;
    fill(painter, QRect(cell.left(), cell.top(), cell.width(), w), colour);
    fill(painter, QRect(cell.left(), cell.bottom() - w + 1, cell.width(), w), colour);
    // The left bar runs the full height and joins both horizontal bars at the corners.
    if (firstCell)
        fill(painter, QRect(cell.left(), cell.top(), w, cell.height()), colour);
}

QColor readingHighlight() { return QColor(0x1a, 0x5f, 0xb4); }

void ReadingStyle::polish(QPalette& palette)
{
    QProxyStyle::polish(palette);
    // The disabled group keeps the colours of the base style.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, readingHighlight());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
}

void installReadingStyle()
{
    // A repeated call leaves the style and palette already in place.
    if (dynamic_cast<ReadingStyle*>(QApplication::style()))
        return;
    auto* style = new ReadingStyle;
    // QApplication takes ownership of the style, so it is not deleted here.
    QApplication::setStyle(style);
    QPalette palette = style->standardPalette();
    style->polish(palette);
    QApplication::setPalette(palette);
}

} // namespace tv::ui
