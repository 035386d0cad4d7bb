/*
 * Checks the colour layer that packs three channels into a COLORREF, converts to and from QColor,
 * and answers system colour indices. The palette test installs its own application-wide palette,
 * looks up a table of indices through sysColor, and puts the saved palette back at the end.
 */
#include "platform/ui/SysColors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

using namespace tv::ui;

TEST(SysColors, ColorrefLayoutAndConversions)
{
    EXPECT_EQ(RGB(1, 2, 3), 0x00030201u);
    EXPECT_EQ(RGB(300, 0, 0), 44u); // each part is cut to its low byte
    EXPECT_EQ(toQColor(RGB(255, 0, 128)), QColor(255, 0, 128));
    EXPECT_EQ(fromQColor(QColor(10, 20, 30)), RGB(10, 20, 30));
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
    // Each palette entry set above has a colour of its own, so a mixed-up role gives a wrong
    // value. The caption colours are fixed, and the indices 25 and -1 expect black.
    const Case cases[] = {
        {COLOR_WINDOW, RGB(1, 2, 3)},
        {COLOR_WINDOWTEXT, RGB(4, 5, 6)},
        {COLOR_HIGHLIGHT, RGB(7, 8, 9)},
        {COLOR_HIGHLIGHTTEXT, RGB(10, 11, 12)},
        {COLOR_BTNFACE, RGB(13, 14, 15)},
        {COLOR_GRAYTEXT, RGB(16, 17, 18)},
        {COLOR_INFOBK, RGB(19, 20, 21)},
        {COLOR_INFOTEXT, RGB(22, 23, 24)},
        {COLOR_ACTIVECAPTION, RGB(0, 0, 128)},
        {COLOR_CAPTIONTEXT, RGB(255, 255, 255)},
        {COLOR_INACTIVECAPTION, RGB(80, 80, 80)},
        {COLOR_INACTIVECAPTIONTEXT, RGB(255, 255, 255)},
        {25, RGB(0, 0, 0)},
        {-1, RGB(0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysColor(c.index), c.colour) << "index " << c.index;
    QApplication::setPalette(saved);
}
