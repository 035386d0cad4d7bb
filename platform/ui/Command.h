#pragma once
// Commands: routing with a command pass and an update pass (CmdUI: enable, check, text), command
// maps, accelerator tables in virtual-key terms, and menus and tool bars built from tables whose
// items send WM_COMMAND to the window that holds them.

#include "platform/ui/Message.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

namespace tv::ui {

// Codes of the routing passes.
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

class CommandTarget;

// Asks whether a handler exists without running it; the routing fills in who has it.
struct CmdHandlerInfo {
    CommandTarget* target = nullptr;
};

// The state of one command's user-interface item, filled by the update pass.
class CmdUI {
public:
    explicit CmdUI(UINT id = 0) : m_nID(id) {}

    void Enable(bool on = true);
    void SetCheck(int check = 1);
    // Replaces the item's text (code page 932).
    void SetText(std::string text);

    // Runs the update pass through target. Without an update handler the item is enabled when the
    // command has a handler, and disabled otherwise when disableIfNoHandler.
    void DoUpdate(CommandTarget& target, bool disableIfNoHandler);
    // Gives the state that the update pass set to an action.
    void applyTo(QAction* action) const;

    UINT m_nID;
    bool enabled = true;
    int check = 0;
    std::string text;
    bool enableChanged = false;
    bool checkChanged = false;
    bool textChanged = false;
};

// Command handlers by id or id range, in the order they were added.
class CommandMap {
public:
    void on(UINT id, std::function<void()> handler);
    void onRange(UINT first, UINT last, std::function<void(UINT)> handler);
    void onUpdate(UINT id, std::function<void(CmdUI&)> handler);
    void onUpdateRange(UINT first, UINT last, std::function<void(CmdUI&)> handler);

    // CN_COMMAND runs the command handler, CN_UPDATE_COMMAND_UI the update handler (extra is the
    // CmdUI); with info only reports that a handler exists. False when the map has none.
    bool dispatch(CommandTarget* self, UINT id, int code, void* extra, CmdHandlerInfo* info) const;

private:
    struct Entry {
        UINT first;
        UINT last;
        std::function<void(UINT)> command;
        std::function<void(CmdUI&)> update;
    };
    std::vector<Entry> m_entries;
};

class CommandTarget {
public:
    virtual ~CommandTarget();
    // Routes one pass of a command; the base offers it to the own command map.
    virtual bool OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info);

protected:
    CommandMap m_commands;
};

// Accelerator tables.
inline constexpr std::uint8_t FVIRTKEY = 0x01;
inline constexpr std::uint8_t FSHIFT = 0x04;
inline constexpr std::uint8_t FCONTROL = 0x08;
inline constexpr std::uint8_t FALT = 0x10;

struct ACCEL {
    std::uint8_t fVirt;
    std::uint16_t key; // virtual-key code
    std::uint16_t cmd;
};
using HACCEL = std::shared_ptr<const std::vector<ACCEL>>;

HACCEL CreateAcceleratorTable(std::vector<ACCEL> entries);
// For a key-down that an entry matches (same virtual key, exactly the entry's Shift, Ctrl and Alt as
// held now): sends WM_COMMAND(MAKEWPARAM(cmd, 1), 0) to the window and returns true.
bool TranslateAccelerator(QWidget* window, const HACCEL& table, const MSG& msg);

// Prompt strings "status text\ntooltip" (code page 932) by command id.
using PromptTable = std::map<UINT, std::string>;
std::string PromptStatusText(std::string_view prompt);
std::string PromptTipText(std::string_view prompt);

// A menu table: a separator has id 0 and no text; an item with items is a popup. Texts are code
// page 932 with '&' mnemonics and an optional "\t" key name.
struct MenuItem {
    MenuItem() = default;
    MenuItem(UINT id_, std::string text_, std::vector<MenuItem> items_ = {})
            : id(id_), text(std::move(text_)), items(std::move(items_))
    {}
    UINT id = 0;
    std::string text;
    std::vector<MenuItem> items;
};

// Builds a menu bar (the caller owns it). Its items send to the window holding the bar:
// WM_COMMAND(id) when chosen, WM_MENUSELECT(MAKEWPARAM(id, 0)) when highlighted,
// WM_MENUSELECT(MAKEWPARAM(0, 0xFFFF), 0) when a menu closes and WM_INITMENUPOPUP(QMenu*) before a
// menu opens. Actions carry their command id (commandId).
QMenuBar* CreateMenuBar(const std::vector<MenuItem>& table);
// A popup menu from the table whose items send to holder's window as a menu bar's do (the caller
// owns it).
QMenu* CreatePopupMenu(const std::vector<MenuItem>& table, QWidget* holder);
// Empties the bar and fills it from the table, as CreateMenuBar does; the bar itself stays.
void FillMenuBar(QMenuBar* bar, const std::vector<MenuItem>& table);

// Replaces the buttons of the bar by buttons for the command ids (0: a separator), named and tipped
// with the tooltip part of their prompts. They send WM_COMMAND and WM_MENUSELECT like menu items.
void LoadToolBar(QToolBar* bar, const std::vector<UINT>& ids, const PromptTable& prompts);

// The command id an action of a menu or tool bar carries; 0 for none.
UINT commandId(const QAction* action);

} // namespace tv::ui
