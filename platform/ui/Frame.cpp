/*
 * Ties a frame window to its active view and its splitter panes. Menu, accelerator and control
 * commands go through OnCommand to OnCmdMsg, which asks the active view before the frame; opening
 * menus and idle tool bar updates query command states along the same route. The active view
 * follows the keyboard focus through an application-wide signal, or is set by SetActiveView, which
 * the splitter also uses. Activating a view usually moves the focus in turn, so the order of steps
 * in SetActiveView keeps the two from chasing each other.
 */
#include "platform/ui/Frame.h"

#include "platform/codepage/CodePage.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

namespace tv::ui {

namespace {

// The view that contains the widget (the widget itself when it is one).
QWidget* viewOf(QWidget* w)
{
    // The climb stops at a window, so focus inside a dialog or popup parented to a view does not
    // activate that view.
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (dynamic_cast<View*>(w))
            return w;
    return nullptr;
}

} // namespace

void View::OnActivateView(bool activate, QWidget* activated, QWidget*)
{
    if (activate && activated)
        activated->setFocus();
}

Frame* View::GetParentFrame() const
{
    // View is not a widget itself, so this casts across to the QWidget side of the object. The
    // search starts at the parent, which lets a view that is also a frame find the frame around
    // it.
    const auto* self = dynamic_cast<const QWidget*>(this);
    return self ? parentFrame(self->parentWidget()) : nullptr;
}

Frame::Frame(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // QMainWindow adds Qt::Window to whatever flags it is given; setting them again makes the
    // frame an embedded child.
    if (!(flags & Qt::Window))
        setWindowFlags(flags);
    // The menu bar sits in a holder so that a replaced bar goes back to its owner instead of being
    // deleted.
    m_menuHolder = new QWidget(this);
    auto* layout = new QVBoxLayout(m_menuHolder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setMenuWidget(m_menuHolder);
    // Each frame hears every focus change in the application, hence the GetParentFrame test. Focus
    // moving to nothing, or to a widget outside any view, leaves the active view as it is.
    m_focusTracking = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        QWidget* view = viewOf(now);
        if (view && view != m_activeView && dynamic_cast<View*>(view)->GetParentFrame() == this)
            SetActiveView(view, true);
    });
}

// Focus moves while the children are destroyed must not reach a half-destroyed frame.
Frame::~Frame() { disconnect(m_focusTracking); }

void Frame::SetActiveView(QWidget* view, bool notify)
{
    QWidget* old = m_activeView;
    if (view == old)
        return;
    // Cleared before the old view is told, so that a SetActiveView call made from its handler
    // shows up in the check below and is not overwritten.
    m_activeView = nullptr;
    if (auto* v = dynamic_cast<View*>(old))
        v->OnActivateView(false, view, old);
    if (m_activeView) // the deactivation chose another view
        return;
    // Stored before the notice: the base OnActivateView moves the focus, and the focus handler
    // then finds this view already active and does nothing.
    m_activeView = view;
    if (auto* v = dynamic_cast<View*>(view); v && notify)
        v->OnActivateView(true, view, old);
}

QMenuBar* Frame::SetMenu(QMenuBar* menu)
{
    QMenuBar* old = m_menu;
    // Setting the bar already shown returns that same bar, which stays in use here; the caller
    // must not delete it in this case.
    if (old == menu)
        return old;
    if (old) {
        m_menuHolder->layout()->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
    }
    m_menu = menu;
    if (menu) {
        m_menuHolder->layout()->addWidget(menu);
        menu->show();
    }
    return old;
}

void Frame::SetMessageText(const std::string& text)
{
    statusBar()->showMessage(QString::fromStdString(cp::toUtf8(text)));
}

void Frame::GetMessageString(UINT id, std::string& text)
{
    const auto it = m_prompts.find(id);
    text = it == m_prompts.end() ? std::string() : PromptStatusText(it->second);
}

bool Frame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // No control pointer and code 0 or 1 mean a menu item or an accelerator. A control's notice
    // skips the update pass, even BN_CLICKED, whose code is also 0.
    if (lParam == 0 && (code == 0 || code == 1)) {
        CmdUI state(id);
        OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
        // Without an update handler that sets the state, enableChanged is false and the command
        // goes ahead. A disabled command is reported as handled, so nothing else picks it up.
        if (state.enableChanged && !state.enabled)
            return true; // disabled since the menu or key was offered
        return OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
    }
    return OnCmdMsg(id, static_cast<int>(code), nullptr, nullptr);
}

bool Frame::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    // A destroyed active view reads as null here, and the frame alone is asked.
    if (auto* view = dynamic_cast<View*>(m_activeView.data()); view && view->OnCmdMsg(id, code, extra, info))
        return true;
    return CommandTarget::OnCmdMsg(id, code, extra, info);
}

void Frame::OnUpdateCmdUI()
{
    // findChildren searches at any depth, so bars in nested widgets are updated through this frame
    // too. Actions without a command id are skipped.
    for (QToolBar* bar : findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (const UINT id = commandId(action)) {
                CmdUI state(id);
                state.DoUpdate(*this, true);
                state.applyTo(action);
            }
}

LRESULT Frame::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_COMMAND:
        handled = OnCommand(wParam, lParam);
        return 0;
    case WM_INITMENUPOPUP:
        if (!wParam)
            return 0;
        // wParam carries the QMenu about to open; its items are refreshed now so that they appear
        // in their current state.
        for (QAction* action : reinterpret_cast<QMenu*>(wParam)->actions())
            if (const UINT id = commandId(action)) {
                CmdUI state(id);
                state.DoUpdate(*this, true);
                state.applyTo(action);
            }
        return 0;
    case WM_MENUSELECT: {
        std::string text;
        // A high word of 0xFFFF signals that the menu has closed; the text stays empty and clears
        // the prompt.
        if (HIWORD(wParam) != 0xFFFF)
            GetMessageString(LOWORD(wParam), text);
        SetMessageText(text);
        return 0;
    }
    default:
        handled = false;
        return 0;
    }
}

bool Frame::preTranslateMessage(MSG& msg) { return TranslateAccelerator(this, m_hAccelTable, msg); }

Frame* parentFrame(const QWidget* widget)
{
    // Unlike viewOf, this climbs past window borders, so a dialog finds the frame it was opened
    // from.
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
        if (auto* f = dynamic_cast<Frame*>(w))
            return f;
    return nullptr;
}

// Either rows or cols has to be 1, because a pane is addressed by a single index. Empty
// placeholder widgets fill the panes so that each index exists before CreateView is called, in
// whatever order.
StaticSplitter::StaticSplitter(int rows, int cols, QWidget* parent)
        : QSplitter(rows == 1 ? Qt::Horizontal : Qt::Vertical, parent), m_rows(rows), m_cols(cols)
{
    const int panes = rows == 1 ? cols : rows;
    m_ideal.assign(static_cast<size_t>(panes), 0);
    m_min.assign(static_cast<size_t>(panes), 0);
    for (int i = 0; i < panes; ++i)
        addWidget(new QWidget);
    SetDlgCtrlID(this, AFX_IDW_PANE_FIRST);
}

void StaticSplitter::CreateView(int row, int col, QWidget* view)
{
    // replaceWidget returns the placeholder or earlier view without a parent, so it is deleted
    // here. The ids step by 16 per row: row 0, column 1 is 0xE901 and row 1, column 0 is 0xE910.
    delete replaceWidget(index(row, col), view);
    SetDlgCtrlID(view, IdFromRowCol(row, col));
}

QWidget* StaticSplitter::GetPane(int row, int col) const { return widget(index(row, col)); }

void StaticSplitter::SetColumnInfo(int col, int ideal, int min)
{
    m_ideal[static_cast<size_t>(col)] = ideal;
    m_min[static_cast<size_t>(col)] = min;
}

void StaticSplitter::GetColumnInfo(int col, int& current, int& min) const
{
    // The extent now on screen, not the ideal one. An unknown col gives 0 here, but the minimum
    // below is read unchecked.
    current = sizes().value(col);
    min = m_min[static_cast<size_t>(col)];
}

// With a single row or column, both share the same arrays.
void StaticSplitter::SetRowInfo(int row, int ideal, int min) { SetColumnInfo(row, ideal, min); }

// Width 500 with handles of 5 and three panes leaves 490. An ideal of 120 over a minimum of 100
// takes 120, an ideal of 80 under 100 takes 0, and the last pane gets 370 whatever its own ideal
// and minimum.
void StaticSplitter::RecalcLayout()
{
    const int n = count();
    int available = (orientation() == Qt::Horizontal ? width() : height()) - (n - 1) * handleWidth();
    QList<int> s;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        int extent = i == n - 1 ? available : (m_ideal[k] < m_min[k] ? 0 : std::min(m_ideal[k], available));
        extent = std::max(extent, 0);
        s.append(extent);
        available -= extent;
    }
    setSizes(s);
}

QWidget* StaticSplitter::GetActivePane(int* row, int* col) const
{
    QWidget* active = nullptr;
    if (Frame* f = parentFrame(this))
        active = f->GetActiveView();
    // indexOf knows only direct panes. For an active view nested deeper, or none, the climb from
    // the focus widget finds the pane around it. When that fails too, row and col are left
    // unwritten.
    if (!active || indexOf(active) < 0) {
        active = nullptr;
        for (QWidget* w = QApplication::focusWidget(); w && !active; w = w->parentWidget())
            if (w->parentWidget() == this)
                active = w;
    }
    if (active) {
        const int i = indexOf(active);
        if (row)
            *row = m_rows == 1 ? 0 : i;
        if (col)
            *col = m_rows == 1 ? i : 0;
    }
    return active;
}

void StaticSplitter::SetActivePane(int row, int col)
{
    QWidget* pane = GetPane(row, col);
    if (!pane)
        return;
    // Activation comes first because OnActivateView may put the focus on a control inside the
    // pane, which the test below respects.
    Frame* f = parentFrame(this);
    if (f && dynamic_cast<View*>(pane))
        f->SetActiveView(pane, true);
    // A pane that put the focus on one of its controls keeps it there: focus on the pane itself
    // would take it from the control (and tell assistive technology of an unnamed container).
    const QWidget* focus = QApplication::focusWidget();
    if (!(focus && pane->isAncestorOf(focus)))
        pane->setFocus();
}

void SetOwner(QWidget* popup, QWidget* owner)
{
    QWidget* top = owner->window();
    // winId forces the native windows into being; before that, windowHandle may be null.
    popup->winId();
    top->winId();
    popup->windowHandle()->setTransientParent(top->windowHandle());
    // A transient parent does not own the popup, so the deletion is tied to it by hand. With popup
    // as context, the connection vanishes if the popup goes first.
    QObject::connect(top, &QObject::destroyed, popup, [popup] { delete popup; });
}

} // namespace tv::ui
