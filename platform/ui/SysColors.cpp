/*
 * Turns a Windows colour index into a COLORREF by searching a table whose rows name either a
 * palette group and role or a fixed colour. The palette is read at each call and nothing is
 * cached, so a changed application palette shows in the next answer.
 */
#include "platform/ui/SysColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace tv::ui {

namespace {

// One row of the table. A row with a role ignores fixed, which is why those rows hold 0 there; a
// row with NoRole ignores group.
struct Entry {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    COLORREF fixed; // used when role is NoRole
};

constexpr auto A = QPalette::Active;
constexpr auto D = QPalette::Disabled;
constexpr auto kFixed = QPalette::NoRole;

// Rows are found by their index value, not by position, so gaps are allowed: 25 has no row and
// gives black. Only COLOR_GRAYTEXT reads the disabled group.
constexpr Entry kTable[] = {
    {COLOR_SCROLLBAR, A, QPalette::Mid, 0},
    {COLOR_BACKGROUND, A, QPalette::Dark, 0},
    {COLOR_ACTIVECAPTION, A, kFixed, RGB(0, 0, 128)},
    {COLOR_INACTIVECAPTION, A, kFixed, RGB(80, 80, 80)},
    {COLOR_MENU, A, QPalette::Window, 0},
    {COLOR_WINDOW, A, QPalette::Base, 0},
    {COLOR_WINDOWFRAME, A, QPalette::Shadow, 0},
    {COLOR_MENUTEXT, A, QPalette::WindowText, 0},
    {COLOR_WINDOWTEXT, A, QPalette::Text, 0},
    {COLOR_CAPTIONTEXT, A, kFixed, RGB(255, 255, 255)},
    {COLOR_ACTIVEBORDER, A, QPalette::Window, 0},
    {COLOR_INACTIVEBORDER, A, QPalette::Window, 0},
    {COLOR_APPWORKSPACE, A, QPalette::Mid, 0},
    {COLOR_HIGHLIGHT, A, QPalette::Highlight, 0},
    {COLOR_HIGHLIGHTTEXT, A, QPalette::HighlightedText, 0},
    {COLOR_BTNFACE, A, QPalette::Button, 0},
    {COLOR_BTNSHADOW, A, QPalette::Dark, 0},
    {COLOR_GRAYTEXT, D, QPalette::Text, 0},
    {COLOR_BTNTEXT, A, QPalette::ButtonText, 0},
    {COLOR_INACTIVECAPTIONTEXT, A, kFixed, RGB(255, 255, 255)},
    {COLOR_BTNHIGHLIGHT, A, QPalette::Light, 0},
    {COLOR_3DDKSHADOW, A, QPalette::Shadow, 0},
    {COLOR_3DLIGHT, A, QPalette::Midlight, 0},
    {COLOR_INFOTEXT, A, QPalette::ToolTipText, 0},
    {COLOR_INFOBK, A, QPalette::ToolTipBase, 0},
    {COLOR_HOTLIGHT, A, QPalette::Link, 0},
    {COLOR_GRADIENTACTIVECAPTION, A, kFixed, RGB(0, 0, 128)},
    {COLOR_GRADIENTINACTIVECAPTION, A, kFixed, RGB(80, 80, 80)},
    {COLOR_MENUHILIGHT, A, QPalette::Highlight, 0},
    {COLOR_MENUBAR, A, QPalette::Window, 0},
};

} // namespace

COLORREF sysColor(int index)
{
    for (const Entry& e : kTable) {
        if (e.index != index)
            continue;
        if (e.role == kFixed)
            return e.fixed;
        // Without an application object there is no application palette to ask, so a default
        // QPalette stands in.
        const QPalette palette = QGuiApplication::instance() != nullptr ? QGuiApplication::palette() : QPalette();
        return fromQColor(palette.color(e.group, e.role));
    }
    return RGB(0, 0, 0);
}

} // namespace tv::ui
