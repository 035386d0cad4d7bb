/*
 * Turns keys into moves between a dialog's controls and steps through their choices, by filtering
 * each control's messages before Qt handles them. SubclassWindow installs Filter, which closes an
 * open guide on a key press or click and then asks the PreTranslateMessage of the control's class.
 * False lets the message go on, possibly with another key in wParam; true swallows it, usually
 * after keys were posted or the choice was changed directly. Rewriting keeps the modifiers the
 * user holds, so a key that must arrive without them is posted instead.
 */
#include "shared/KeyControls.h"

#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "shared/ChoiceRows.h"
#include "shared/KeyOperation.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QListView>
#include <QRadioButton>
#include <QTableView>
#include <QTreeView>

using namespace tv::keys;
using tv::ui::MSG;

namespace {

struct Mods {
    bool shift;
    bool ctrl;
};

Mods mods()
{
    const unsigned m = currentModifiers();
    return {(m & kShift) != 0, (m & kCtrl) != 0};
}

// Only the key changes: Shift or Ctrl held by the user still applies to the new key.
void rewrite(MSG& msg, int vk) { msg.wParam = static_cast<tv::ui::WPARAM>(vk); }

// The full-width space arrives as a character message, not a key press, so it cannot be rewritten
// into an arrow key; callers consume it and post a key or select a row.
bool isFullWidthSpace(const MSG& msg)
{
    return msg.message == tv::ui::WM_IME_CHAR && msg.wParam == tv::ime::kFullWidthSpace;
}

// Space, or Shift+Space, stepping through rows with wrap-around: the key that moves one row, or the
// row to select when it wraps (-1: none).
struct Step {
    int vk = 0;
    int wrapTo = -1;
};

// A wrap is needed only at the ends. With 3 rows and row 2 current, forward finds 2 + 1 < 3 false
// and gives wrapTo 0; with no current row (-1) it gives Down. Backward from the first of 3 rows
// gives wrapTo 2, from a single row plain Up. So wrapTo 0 arises only forward.
Step stepRows(const ChoiceRows& rows, bool backward)
{
    if (backward)
        return rows.first() && rows.count >= 2 ? Step{0, rows.count - 1} : Step{VK_UP, -1};
    return rows.current + 1 < rows.count ? Step{VK_DOWN, -1} : Step{0, 0};
}

} // namespace

CKeyControl::~CKeyControl() { UnsubclassWindow(); }

bool CKeyControl::SubclassWindow(QWidget* control)
{
    if (!control)
        return false;
    m_window = control;
    tv::ui::SetPreTranslateHandler(control, [this](MSG& msg) { return Filter(msg); });
    return true;
}

void CKeyControl::UnsubclassWindow()
{
    // The installed handler captures this object and must not outlive it, which is why the
    // destructor comes through here. A control destroyed earlier has already turned the QPointer
    // null.
    if (m_window)
        tv::ui::SetPreTranslateHandler(m_window, {});
    m_window = nullptr;
}

bool CKeyControl::Filter(MSG& msg)
{
    // The guide is closed before the message is handled, so a guide that the handling of this very
    // key brings up stays open.
    if ((msg.message == tv::ui::WM_KEYDOWN || msg.message == tv::ui::WM_LBUTTONDOWN ||
         msg.message == tv::ui::WM_RBUTTONDOWN) &&
        m_manager && m_manager->IsGuideOpen())
        m_manager->ClosePopup();
    return PreTranslateMessage(msg);
}

bool CKeyControl::Enabled() const { return !m_manager || m_manager->IsEnabled(); }

void CKeyControl::Next() const { postKey(m_window, VK_TAB, 0); }

void CKeyControl::Previous() const { postKey(m_window, VK_TAB, kShift); }

void CKeyControl::PostKey(int vk) const { postKey(m_window, vk, 0); }

void CKeyControl::NotifyParent(unsigned code) const
{
    QWidget* parent = m_manager && m_manager->GetDialog() ? m_manager->GetDialog() : m_window->parentWidget();
    tv::ui::SendMessage(parent, tv::ui::WM_COMMAND,
                        tv::ui::MAKEWPARAM(static_cast<unsigned>(tv::ui::GetDlgCtrlID(m_window)), code),
                        reinterpret_cast<tv::ui::LPARAM>(m_window.data()));
}

// Buttons

bool CKeyPushButton::PreTranslateMessage(MSG& msg)
{
    const Mods m = mods();
    if (isFullWidthSpace(msg)) {
        // The arrow is posted without the Shift that chose its direction. With the mode off the
        // full-width space still presses the button, as an ordinary Space.
        PostKey(Enabled() ? (m.shift ? VK_LEFT : VK_RIGHT) : VK_SPACE);
        return true;
    }
    if (msg.message != tv::ui::WM_KEYDOWN || !Enabled())
        return false;
    switch (msg.wParam) {
    case VK_SPACE:
        rewrite(msg, m.shift ? VK_LEFT : VK_RIGHT);
        return false;
    case VK_UP:
        // A rewritten key could become Tab but not gain the Shift it needs, so Shift+Tab is posted
        // and Up is swallowed.
        Previous();
        return true;
    case VK_DOWN:
        // With Shift held a rewritten Tab would go backwards, so Next posts one free of modifiers.
        if (!m.shift) {
            rewrite(msg, VK_TAB);
            return false;
        }
        Next();
        return true;
    default:
        return false;
    }
}

bool CKeyRadioButton::PreTranslateMessage(MSG& msg)
{
    const Mods m = mods();
    if (isFullWidthSpace(msg)) {
        if (Enabled())
            Step(m.shift);
        else
            PostKey(VK_SPACE);
        return true;
    }
    if (msg.message != tv::ui::WM_KEYDOWN || !Enabled())
        return false;
    switch (msg.wParam) {
    case VK_RETURN:
        if (!m.shift)
            rewrite(msg, VK_TAB);
        return false;
    case VK_SPACE:
        Step(m.shift);
        return true;
    case VK_UP:
        Previous();
        return true;
    case VK_DOWN:
        if (!m.shift) {
            rewrite(msg, VK_TAB);
            return false;
        }
        Next();
        return true;
    default:
        return false;
    }
}

// Qt's arrow keys stop at the ends of a radio group; Space goes round it.
void CKeyRadioButton::Step(bool backward) const
{
    auto* self = qobject_cast<QRadioButton*>(m_window);
    if (!self)
        return;
    // A button in a QButtonGroup belongs with that group's members, wherever they sit; one without
    // goes with its auto-exclusive siblings under the same parent, as Qt itself groups them.
    // Disabled and hidden buttons are passed over.
    auto inGroup = [self](QWidget* w) {
        auto* radio = qobject_cast<QRadioButton*>(w);
        if (!radio || !radio->isEnabled() || !radio->isVisible())
            return false;
        if (self->group())
            return radio->group() == self->group();
        return radio->autoExclusive() && !radio->group() && radio->parentWidget() == self->parentWidget();
    };
    // The focus chain is circular: the first member after this button is the next one, wrapping; the
    // last one before coming back is the previous one.
    QRadioButton* target = nullptr;
    // With A, B, C in the chain and B as this button, the walk meets C, then A. Forward stops at
    // C; backward runs on and keeps the last match, A. A button alone in its group leaves target
    // null, and nothing happens.
    for (QWidget* w = self->nextInFocusChain(); w && w != self; w = w->nextInFocusChain())
        if (inGroup(w)) {
            target = static_cast<QRadioButton*>(w);
            if (!backward)
                break;
        }
    if (!target)
        return;
    target->setFocus(Qt::TabFocusReason);
    // click() checks the button and emits clicked as a user's click would, which setChecked would
    // not.
    target->click();
}

bool CKeyCheckBox::PreTranslateMessage(MSG& msg)
{
    const Mods m = mods();
    if (isFullWidthSpace(msg)) {
        PostKey(VK_SPACE);
        return true;
    }
    // Qt toggles a check box when Space is released, so the release of Left or Right has to be
    // rewritten as well as its press. Enter, Up and Down act on the press only, or one stroke
    // would move twice.
    const bool down = msg.message == tv::ui::WM_KEYDOWN;
    if ((!down && msg.message != tv::ui::WM_KEYUP) || !Enabled())
        return false;
    switch (msg.wParam) {
    case VK_LEFT:
    case VK_RIGHT:
        rewrite(msg, VK_SPACE);
        return false; // press and release: one toggle
    case VK_RETURN:
        if (down && !m.shift)
            rewrite(msg, VK_TAB);
        return false;
    case VK_UP:
        if (!down)
            return false;
        Previous();
        return true;
    case VK_DOWN:
        if (!down)
            return false;
        if (!m.shift) {
            rewrite(msg, VK_TAB);
            return false;
        }
        Next();
        return true;
    default:
        return false;
    }
}

// Combo boxes. Qt's combo boxes step their choice in place with Up, Down, Home and End and keep a
// row moved to in an open list only when it is taken; Left and Right do nothing in them.

void CKeyDropListCombo::CloseList() const
{
    auto* combo = static_cast<QComboBox*>(m_window.data());
    if (!listOpen(combo))
        return;
    // The row is read while the list is still open, since hiding the popup drops a row that was
    // moved to but not taken.
    const int row = rowsOf(combo).current;
    const bool changed = row >= 0 && row != combo->currentIndex();
    combo->hidePopup();
    if (changed) {
        // setCurrentIndex does not emit the combo's activated signal, so the dialog is told
        // explicitly; an unchanged row sends nothing.
        combo->setCurrentIndex(row);
        NotifyParent(tv::ui::CBN_SELCHANGE);
    }
}

bool CKeyDropListCombo::PreTranslateMessage(MSG& msg)
{
    auto* combo = qobject_cast<QComboBox*>(m_window);
    if (!combo || !Enabled())
        return false;
    const Mods m = mods();
    const ChoiceRows rows = rowsOf(combo);
    if (isFullWidthSpace(msg)) {
        const Step step = stepRows(rows, m.shift);
        if (step.wrapTo >= 0) {
            selectRow(combo, step.wrapTo);
            NotifyParent(tv::ui::CBN_SELCHANGE);
        } else {
            PostKey(step.vk);
        }
        return true;
    }
    if (msg.message != tv::ui::WM_KEYDOWN)
        return false;
    switch (msg.wParam) {
    case VK_RETURN:
        if (!listOpen(combo) && !m.shift)
            rewrite(msg, VK_TAB);
        return false;
    case VK_SPACE: {
        const Step step = stepRows(rows, m.shift);
        // A wrap becomes the key that jumps there: with 3 rows, Space on row 2 gives wrapTo 0 and
        // Home, Shift+Space on row 0 gives wrapTo 2 and End.
        rewrite(msg, step.wrapTo < 0 ? step.vk : step.wrapTo == 0 ? VK_HOME : VK_END);
        return false;
    }
    case VK_UP:
    case VK_DOWN:
        CloseList();
        if (msg.wParam == VK_UP)
            Previous();
        else
            Next();
        return true;
    case VK_LEFT:
        rewrite(msg, VK_UP);
        return false;
    case VK_RIGHT:
        rewrite(msg, VK_DOWN);
        return false;
    default:
        return false;
    }
}

bool CKeyEditCombo::PreTranslateMessage(MSG& msg)
{
    auto* combo = qobject_cast<QComboBox*>(m_window);
    if (!combo || msg.message != tv::ui::WM_KEYDOWN || !Enabled())
        return false;
    const Mods m = mods();
    const bool open = listOpen(combo);
    switch (msg.wParam) {
    case VK_RETURN:
        if (!open && !m.shift)
            rewrite(msg, VK_TAB);
        return false;
    case VK_SPACE: {
        if (!m.ctrl)
            return false;
        const ChoiceRows rows = rowsOf(combo);
        int row = -1;
        // Plain Space is text here, so stepping takes Ctrl. Without a current row either direction
        // starts at row 0. With 3 rows, row 2 goes on to 0 and, with Shift, row 0 goes to 2; a
        // single row that is already current leaves row at -1 and nothing changes.
        if (rows.current < 0)
            row = rows.count > 0 ? 0 : -1;
        else if (rows.count >= 2)
            row = m.shift ? (rows.first() ? rows.count - 1 : rows.current - 1)
                          : (rows.current >= rows.count - 1 ? 0 : rows.current + 1);
        if (row >= 0) {
            selectRow(combo, row);
            if (!open)
                NotifyParent(tv::ui::CBN_SELENDOK);
        }
        return true;
    }
    case VK_UP:
    case VK_DOWN:
        // An open list needs Up and Down to move in it; only a closed one gives them up for moving
        // between controls.
        if (open)
            return false;
        if (msg.wParam == VK_UP)
            Previous();
        else
            Next();
        return true;
    default:
        return false;
    }
}

// List boxes

void CKeyListBox::SelectItem(int index)
{
    auto* view = qobject_cast<QListView*>(m_window);
    if (!view || !view->model() || !view->selectionModel())
        return;
    // index must be an existing row; PreTranslateMessage ensures that by returning early on an
    // empty list.
    const QModelIndex target = view->model()->index(index, view->modelColumn(), view->rootIndex());
    QItemSelectionModel* selection = view->selectionModel();
    const auto mode = view->selectionMode();
    if (mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection) {
        // Only the row being left is deselected, and NoUpdate below keeps setCurrentIndex from
        // touching the selection. With row 1 current and row 4 also selected, going to row 0
        // leaves 0 and 4 selected.
        if (view->currentIndex().isValid())
            selection->select(view->currentIndex(), QItemSelectionModel::Deselect);
        selection->select(target, QItemSelectionModel::Select);
        selection->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    } else {
        selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    }
    view->scrollTo(target);
}

bool CKeyListBox::PreTranslateMessage(MSG& msg)
{
    auto* view = qobject_cast<QAbstractItemView*>(m_window);
    if (!view || !Enabled())
        return false;
    const Mods m = mods();
    const ChoiceRows rows = rowsOf(view, false);
    const bool fullWidth = isFullWidthSpace(msg);
    if (fullWidth || (msg.message == tv::ui::WM_KEYDOWN && msg.wParam == VK_SPACE)) {
        if (rows.count <= 0)
            return true;
        const Step step = stepRows(rows, m.shift);
        if (step.wrapTo >= 0) {
            SelectItem(step.wrapTo);
            NotifyParent(tv::ui::LBN_SELCHANGE);
            return true;
        }
        // Down comes up only without Shift, so a Space key can be rewritten in place; the
        // full-width space has to be posted.
        if (step.vk == VK_DOWN && !fullWidth) {
            rewrite(msg, VK_DOWN);
            return false;
        }
        PostKey(step.vk); // without Shift: the caret moves, the selection does not grow
        return true;
    }
    if (msg.message != tv::ui::WM_KEYDOWN)
        return false;
    switch (msg.wParam) {
    case VK_RETURN:
        if (!m.shift)
            rewrite(msg, VK_TAB);
        return false;
    case VK_LEFT:
        rewrite(msg, VK_UP);
        return false;
    case VK_RIGHT:
        rewrite(msg, VK_DOWN);
        return false;
    default:
        return false;
    }
}

// List views

QAbstractItemView* CKeyListCtrl::View() const { return qobject_cast<QAbstractItemView*>(m_window); }

void CKeyListCtrl::SetEnterHandler(KeyListCtrlHandler handler, void* context)
{
    m_enterHandler = handler;
    m_enterContext = context;
}

int CKeyListCtrl::GetFocusedItem() const
{
    const QAbstractItemView* view = View();
    return view ? GetFocusedItem(view) : -1;
}

int CKeyListCtrl::GetFocusedItem(const QAbstractItemView* view) { return rowsOf(view, false).current; }

int CKeyListCtrl::SelectItem(int index)
{
    QAbstractItemView* view = View();
    const ChoiceRows rows = view ? rowsOf(view, false) : ChoiceRows{};
    if (rows.count <= 0 || !view->selectionModel())
        return -1;
    QItemSelectionModel* selection = view->selectionModel();
    const auto flags = QItemSelectionModel::Rows;
    if (rows.current >= 0)
        selection->select(view->currentIndex(), QItemSelectionModel::Deselect | flags);
    // With 5 rows and row 2 current, index 7 falls back to 2, which is selected again after the
    // deselection above. Without a current row there is nothing to fall back to.
    const int row = index >= 0 && index < rows.count ? index : rows.current;
    if (row < 0)
        return -1;
    const QModelIndex target = view->model()->index(row, 0, view->rootIndex());
    selection->setCurrentIndex(target, QItemSelectionModel::Select | flags);
    view->scrollTo(target);
    return row;
}

bool CKeyListCtrl::PreTranslateMessage(MSG& msg)
{
    QAbstractItemView* view = View();
    // The mode flag is not asked here, nor in CKeyEdit: CKeyOperation::Attach creates these two
    // kinds only with the mode on.
    if (!view)
        return false;
    const Mods m = mods();
    const ChoiceRows rows = rowsOf(view, false);
    const bool fullWidth = isFullWidthSpace(msg);
    if (fullWidth || (msg.message == tv::ui::WM_KEYDOWN && msg.wParam == VK_SPACE && !m.ctrl)) {
        if (rows.count <= 0)
            return true;
        const Step step = stepRows(rows, m.shift);
        if (step.wrapTo >= 0) {
            SelectItem(step.wrapTo);
            return true;
        }
        if (step.vk == VK_DOWN && !fullWidth) {
            rewrite(msg, VK_DOWN);
            return false;
        }
        PostKey(step.vk);
        return true;
    }
    if (msg.message != tv::ui::WM_KEYDOWN)
        return false;
    // A table, or a tree shown as a flat list, is a report view; a tree keeps Left and Right.
    auto* tree = qobject_cast<QTreeView*>(view);
    const bool report = qobject_cast<QTableView*>(view) || (tree && !tree->rootIsDecorated());
    switch (msg.wParam) {
    case VK_RETURN:
        if (m.shift)
            return false;
        if (m_enterHandler && m_enterHandler(this, m_enterContext))
            return true;
        if (view->tabKeyNavigation() && m_manager && m_manager->GetDialog()) {
            // Tab would move between the view's cells: move on to the next control directly.
            tv::ui::SendMessage(m_manager->GetDialog(), tv::ui::WM_NEXTDLGCTL, 0, 0);
            return true;
        }
        rewrite(msg, VK_TAB);
        return false;
    case VK_LEFT:
        if (report)
            rewrite(msg, VK_UP);
        return false;
    case VK_RIGHT:
        if (report)
            rewrite(msg, VK_DOWN);
        return false;
    default:
        return false;
    }
}

// Edits

bool CKeyEdit::PreTranslateMessage(MSG& msg)
{
    if (msg.message != tv::ui::WM_KEYDOWN)
        return false;
    const Mods m = mods();
    switch (msg.wParam) {
    case VK_RETURN:
        if (!m.shift)
            rewrite(msg, VK_TAB);
        return false;
    case VK_UP:
    case VK_DOWN:
        // In a spin box Ctrl+Up and Ctrl+Down reach the control and step its value; in a plain
        // edit Ctrl makes no difference and both keys leave it.
        if (m_upDownBuddy && m.ctrl)
            return false;
        if (msg.wParam == VK_UP)
            Previous();
        else
            Next();
        return true;
    default:
        return false;
    }
}
