/*
 * Turns menu choices, tool bar buttons and accelerator keys into window messages, and routes
 * commands to their handlers. An item's action carries its command id as data, and wireAction
 * sends that id to the holder's window when the action is triggered or hovered. On the receiving
 * side CommandTarget::OnCmdMsg offers an id to its CommandMap, where the first fitting entry
 * answers. The update pass takes the same route with a CmdUI, and applyTo then passes on to an
 * action just what was set.
 */
#include "platform/ui/Command.h"

#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "platform/ui/QtText.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace tv::ui {

namespace {

void sendToHolder(const QWidget* holder, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window is looked up at each send, so a bar moved into another window reports to the new
    // one.
    SendMessage(holder->window(), message, wParam, lParam);
}

void wireAction(QAction* action, QWidget* holder)
{
    // The id is read once, here, so the action's data must be set before it is wired. The holder
    // is also the context of both connections, which end with it; the captured pointer is
    // therefore never used after the holder is gone.
    const UINT id = commandId(action);
    QObject::connect(action, &QAction::triggered, holder,
                     [holder, id] { sendToHolder(holder, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
    QObject::connect(action, &QAction::hovered, holder,
                     [holder, id] { sendToHolder(holder, WM_MENUSELECT, MAKEWPARAM(id, 0), 0); });
}

void fillMenu(QMenu* menu, const std::vector<MenuItem>& items, QWidget* holder)
{
    QObject::connect(menu, &QMenu::aboutToShow, holder,
                     [holder, menu] { sendToHolder(holder, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0); });
    for (const MenuItem& item : items) {
        // An item with children becomes a popup whatever its id, and its id is not used.
        if (!item.items.empty()) {
            fillMenu(menu->addMenu(toQt(item.text)), item.items, holder);
        } else if (item.id == 0 && item.text.empty()) {
            menu->addSeparator();
        } else {
            QAction* action = menu->addAction(toQt(item.text));
            action->setData(item.id);
            wireAction(action, holder);
        }
    }
}

} // namespace

QMenu* CreatePopupMenu(const std::vector<MenuItem>& table, QWidget* holder)
{
    auto* menu = new QMenu;
    fillMenu(menu, table, holder);
    return menu;
}

void CmdUI::Enable(bool on)
{
    enabled = on;
    enableChanged = true;
}

void CmdUI::SetCheck(int value)
{
    check = value;
    checkChanged = true;
}

void CmdUI::SetText(std::string value)
{
    text = std::move(value);
    textChanged = true;
}

void CmdUI::DoUpdate(CommandTarget& target, bool disableIfNoHandler)
{
    target.OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    // An update handler that calls only SetCheck leaves enableChanged false, so the item is still
    // enabled or disabled by whether a command handler exists. Passing info makes this a question:
    // the command does not run. The change flags are not reset here, so each item needs a fresh
    // CmdUI.
    if (disableIfNoHandler && !enableChanged) {
        CmdHandlerInfo info;
        Enable(target.OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
}

void CmdUI::applyTo(QAction* action) const
{
    if (enableChanged)
        action->setEnabled(enabled);
    // An action that is not checkable shows no check mark. Any value other than 0 counts as
    // checked, and even 0 makes the action checkable.
    if (checkChanged) {
        action->setCheckable(true);
        action->setChecked(check != 0);
    }
    if (textChanged)
        action->setText(toQt(text));
}

void CommandMap::on(UINT id, std::function<void()> handler)
{
    // A single id is stored as a range of one. The empty second function keeps the entry out of
    // the update pass.
    m_entries.push_back({id, id, [h = std::move(handler)](UINT) { h(); }, {}});
}

void CommandMap::onRange(UINT first, UINT last, std::function<void(UINT)> handler)
{
    m_entries.push_back({first, last, std::move(handler), {}});
}

void CommandMap::onUpdate(UINT id, std::function<void(CmdUI&)> handler)
{
    m_entries.push_back({id, id, {}, std::move(handler)});
}

void CommandMap::onUpdateRange(UINT first, UINT last, std::function<void(CmdUI&)> handler)
{
    m_entries.push_back({first, last, {}, std::move(handler)});
}

bool CommandMap::dispatch(CommandTarget* self, UINT id, int code, void* extra, CmdHandlerInfo* info) const
{
    if (code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI)
        return false;
    // The first match in order of adding wins: with a range 100 to 109 added before a handler for
    // 105, command 105 goes to the range. An entry without a function for this pass is skipped, so
    // command and update handlers for one id can stand side by side.
    for (const Entry& e : m_entries) {
        if (id < e.first || id > e.last)
            continue;
        if (code == CN_COMMAND && e.command) {
            if (info)
                info->target = self;
            else
                e.command(id);
            return true;
        }
        if (code == CN_UPDATE_COMMAND_UI && e.update) {
            if (info)
                info->target = self;
            else
                e.update(*static_cast<CmdUI*>(extra));
            return true;
        }
    }
    return false;
}

CommandTarget::~CommandTarget() = default;

bool CommandTarget::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    return m_commands.dispatch(this, id, code, extra, info);
}

HACCEL CreateAcceleratorTable(std::vector<ACCEL> entries)
{
    return std::make_shared<const std::vector<ACCEL>>(std::move(entries));
}

bool TranslateAccelerator(QWidget* window, const HACCEL& table, const MSG& msg)
{
    if (!table || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN))
        return false;
    const unsigned mods = keys::currentModifiers();
    const std::uint8_t held =
        (mods & keys::kShift ? FSHIFT : 0) | (mods & keys::kCtrl ? FCONTROL : 0) | (mods & keys::kAlt ? FALT : 0);
    for (const ACCEL& a : *table) {
        // The modifiers must be equal, not merely included: an entry with Ctrl (0x08) does not
        // match while Ctrl and Shift (0x0C) are held.
        if ((a.fVirt & FVIRTKEY) && a.key == msg.wParam && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == held) {
            // The 1 in the high word tells an accelerator from a menu choice, which sends 0.
            SendMessage(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return true;
        }
    }
    return false;
}

std::string PromptStatusText(std::string_view prompt) { return std::string(prompt.substr(0, prompt.find('\n'))); }

std::string PromptTipText(std::string_view prompt)
{
    // For "Open\nOpen file" the newline is at 4 and the tip starts at 5. Without a newline there
    // is no tip, and the whole prompt is status text.
    const auto nl = prompt.find('\n');
    return nl == std::string_view::npos ? std::string() : std::string(prompt.substr(nl + 1));
}

QMenuBar* CreateMenuBar(const std::vector<MenuItem>& table)
{
    auto* bar = new QMenuBar;
    FillMenuBar(bar, table);
    return bar;
}

void FillMenuBar(QMenuBar* bar, const std::vector<MenuItem>& table)
{
    // actions() returns a copy, so removing actions inside the loop is harmless. Only what has the
    // bar as its parent is deleted.
    for (QAction* a : bar->actions()) {
        bar->removeAction(a);
        if (QMenu* menu = a->menu(); menu && menu->parent() == bar)
            menu->deleteLater(); // a menu may be the one being closed right now
        else if (a->parent() == bar)
            delete a;
    }
    for (const MenuItem& item : table) {
        if (!item.items.empty()) {
            QMenu* menu = bar->addMenu(toQt(item.text));
            fillMenu(menu, item.items, bar);
            QObject::connect(menu, &QMenu::aboutToHide, bar,
                             [bar] { sendToHolder(bar, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0); });
        } else {
            QAction* action = bar->addAction(toQt(item.text));
            action->setData(item.id);
            wireAction(action, bar);
        }
    }
}

void LoadToolBar(QToolBar* bar, const std::vector<UINT>& ids, const PromptTable& prompts)
{
    for (QAction* a : bar->actions()) {
        bar->removeAction(a);
        if (a->parent() == bar)
            delete a;
    }
    for (const UINT id : ids) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        // An id without a prompt still gets a working button, with empty text and tip.
        const auto it = prompts.find(id);
        const QString tip = it == prompts.end() ? QString() : toQt(PromptTipText(it->second));
        auto* action = new QAction(tip, bar);
        action->setData(id);
        action->setToolTip(tip);
        bar->addAction(action);
        wireAction(action, bar);
    }
}

// Separators and popups carry no data, which also reads as 0.
UINT commandId(const QAction* action) { return action ? action->data().toUInt() : 0; }

} // namespace tv::ui
