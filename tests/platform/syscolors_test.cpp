#include "platform/ui/SysColors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

using namespace tv::ui;

TEST(SysColors, ColorrefLayoutAndConversions)
{
    EXPECT_EQ(rgb(1, 2, 3), 0x00030201u);
    EXPECT_EQ(rgb(300, 0, 0), 44u); // each part is cut to its low byte
    EXPECT_EQ(toQColor(rgb(255, 0, 128)), QColor(255, 0, 128));
    EXPECT_EQ(fromQColor(QColor(10, 20, 30)), rgb(10, 20, 30));
}

TEST(SysColors, PaletteColoursAndFixedCaptionColours)
{
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Text, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(10, 11, 12));
    palette.setColor(QPalette::Active, QPalette::Button, QColor(13, 14, 15));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(16, 17, 18));
    palette.setColor(QPalette::Active, QPalette::ToolTipBase, QColor(19, 20, 21));
    palette.setColor(QPalette::Active, QPalette::ToolTipText, QColor(22, 23, 24));
    QApplication::setPalette(palette);

    struct Case {
        int index;
        COLORREF colour;
    };
    const Case cases[] = {
        {COLOR_WINDOW, rgb(1, 2, 3)},          {COLOR_WINDOWTEXT, rgb(4, 5, 6)},
        {COLOR_HIGHLIGHT, rgb(7, 8, 9)},       {COLOR_HIGHLIGHTTEXT, rgb(10, 11, 12)},
        {COLOR_BTNFACE, rgb(13, 14, 15)},      {COLOR_GRAYTEXT, rgb(16, 17, 18)},
        {COLOR_INFOBK, rgb(19, 20, 21)},       {COLOR_INFOTEXT, rgb(22, 23, 24)},
        {COLOR_ACTIVECAPTION, rgb(0, 0, 128)}, {COLOR_CAPTIONTEXT, rgb(255, 255, 255)},
        {COLOR_INACTIVECAPTION, rgb(128, 128, 128)}, {COLOR_INACTIVECAPTIONTEXT, rgb(192, 192, 192)},
        {25, rgb(0, 0, 0)},                    {-1, rgb(0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysColor(c.index), c.colour) << "index " << c.index;
    QApplication::setPalette(saved);
}
