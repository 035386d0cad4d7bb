/*
 * Runs one control either as a window of its own (frame mode) or as a child of another frame (view
 * mode), and lets it host one nested control of the same kind. CreateAsFrame and CreateAsView both
 * build the client area in OnCreate, which reads the mode, parent info and container info, so
 * these must be set first. Requests to the nested control go down through SendToNested, news goes
 * up through NotifyParent, and protocolMessage turns the WM_PMX messages into method calls. While
 * a nested control is attached it answers many queries in the frame's place, and the frame's
 * accelerator table may be parked until the control closes. Closing ends in CloseCtrlWindow, whose
 * PMXN_CLOSED lets the parent undo the attachment.
 */
#include "pmx/PmxFrame.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Placement.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SysColors.h"
#include "pmx/PmxHost.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxTitleBar.h"
#include "shared/SpeechApi.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tv::ui;

namespace {

// Dynamic properties that mark a live control with its mode. sizeToParent reads the frame one on
// its parent; the Destroy methods clear them before the window closes.
const char* const kFrameProperty = "PmxFrameFrame";
const char* const kViewProperty = "PmxFrameView";

// Counts root itself as inside. A null widget on either side gives false, so activation arguments
// can be passed without a check.
bool isInside(const QWidget* w, const QWidget* root) { return w && root && (w == root || root->isAncestorOf(w)); }

// The module name is part of the key, so modules with different names keep separate window
// positions.
std::string placementKey() { return std::string(tv::reg::kProductKey) + "\\" + tv::pmx::moduleName() + "\\Settings"; }

} // namespace

// m_option is a working copy of the loaded settings; SetContOption is what keeps the two in step
// later.
CPmxFrame::CPmxFrame() : m_captionText(sysColor(COLOR_CAPTIONTEXT)), m_captionBkgd(sysColor(COLOR_ACTIVECAPTION))
{
    tv::pmx::startLibrary();
    tv::pmx::addFrame(this);
    setAttribute(Qt::WA_OpaquePaintEvent); // the frame does not erase its background
    m_settings.Load(PMXS_PMXFRAME);
    m_option = *m_settings.GetOption();
    m_commands.on(ID_PMX_LEAVE, [this] { OnBackToBoxSelect(); });
    m_commands.on(ID_PMX_BACK, [this] { OnBack(); });
    m_commands.on(ID_PMX_ZOOMIN, [this] { OnZoomIn(); });
    m_commands.on(ID_PMX_ZOOMOUT, [this] { OnZoomOut(); });
}

// CloseCtrlWindow has already taken a normally closed frame off the list; the call here also
// covers one destroyed without that path.
CPmxFrame::~CPmxFrame()
{
    tv::pmx::removeFrame(this);
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
}

// ---- Creation ----

BOOL CPmxFrame::LoadFrame(unsigned resourceId, DWORD32, QWidget*)
{
    // An unknown resource fails before any menu, title or child window is made.
    const tv::pmx::PmxResource* res = tv::pmx::findResource(resourceId);
    if (!res)
        return 0;
    m_menuBar = CreateMenuBar(res->menu);
    SetMenu(m_menuBar);
    m_hAccelTable = tv::pmx::accelTable(resourceId);
    SetPromptTable(res->strings);
    setWindowTitle(QString::fromStdString(tv::cp::toUtf8(res->title)));
    // OnCreate reports 0 for success and -1 for failure; this turns it into the
    // nonzero-for-success form that CreateAsFrame tests.
    return OnCreate() == 0;
}

// Accepts an empty client area. A zero result makes OnCreate return -1, and the creation fails.
BOOL CPmxFrame::OnCreateClient() { return 1; }

// Builds the parts in a fixed order: the client layout comes first because AddClientView does
// nothing without it, and OnCreateClient is the step that fills it. Any step that fails ends the
// creation with -1.
int CPmxFrame::OnCreate()
{
    m_client = new QWidget(this);
    m_clientLayout = new QVBoxLayout(m_client);
    m_clientLayout->setContentsMargins(0, 0, 0, 0);
    // The client adjustment moves the client area's edges (negative values reach over the border).
    setContentsMargins(m_clientAdjust[0], m_clientAdjust[1], -m_clientAdjust[2], -m_clientAdjust[3]);
    m_clientLayout->setSpacing(0);
    setCentralWidget(m_client);
    if (!OnCreateClient())
        return -1;
    // A view-mode control gets no bars of its own; its menu and toolbar are loaded into the
    // parent's bars by MergeCtrlMenu.
    if (IsFrameMode()) {
        m_toolBar = new QToolBar(this);
        SetDlgCtrlID(m_toolBar, AFX_IDW_TOOLBAR);
        m_toolBar->setMovable(false);
        m_toolBar->setAllowedAreas(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, m_toolBar);
        if (!LoadCtrlToolBar(m_toolBar))
            return -1;
        // Bit 0 of LayoutOption shows the toolbar and bit 1 the status bar: 3 shows both, 1 the
        // toolbar alone, 0 neither.
        m_toolBar->setVisible(m_option.LayoutOption & 1);
        QStatusBar* status = statusBar();
        SetDlgCtrlID(status, AFX_IDW_STATUS_BAR);
        // The subclass's indicator panes, each with its command text; 0 is the message pane.
        for (int i = 0; m_indicators && i < m_indicatorCount; ++i) {
            if (m_indicators[i] == 0)
                continue;
            auto* pane = new QLabel(status);
            SetDlgCtrlID(pane, int(m_indicators[i]));
            char text[256];
            // GetCmdText writes at most 256 bytes with the terminator and fails on longer texts;
            // the pane is then added without text.
            if (GetCmdText(m_indicators[i], text))
                pane->setText(tv::ui::toQt(text));
            pane->setAccessibleName(pane->text());
            status->addPermanentWidget(pane);
        }
        status->setVisible(m_option.LayoutOption & 2);
    }
    if (!(m_contInfo.flags[1] & PMXC1_NOTITLEBAR)) {
        m_titleBar = new CPmxTitleBar;
        PmxTitleLayout layout;
        m_titleBar->GetLayout(&layout);
        if (IsFrameMode()) {
            layout.topLine = 1;
            layout.bottomLine = 0;
        }
        m_titleBar->SetLayout(layout);
        m_titleBar->SetActiveTextColor(m_captionText);
        m_titleBar->SetActiveBkColor(m_captionBkgd);
        // The views are already in the layout by now, so the title bar is inserted at index 0 to
        // stand above them.
        m_clientLayout->insertWidget(0, m_titleBar);
        if (!m_titleBar->Create(this))
            return -1;
    }
    // RestoreWindowPos also sets the show command, which CreateAsFrame reads once LoadFrame has
    // returned. A view skips LoadFrame, so its accelerator table is fetched here.
    if (IsFrameMode())
        RestoreWindowPos();
    else if (m_resourceId)
        m_hAccelTable = tv::pmx::accelTable(m_resourceId);
    return 0;
}

void CPmxFrame::AddClientView(QWidget* view)
{
    // Stretch 1 gives the views the spare height, while the title bar, inserted without a stretch
    // factor, gets none of it. Before OnCreate there is no layout and the view is not added.
    if (m_clientLayout)
        m_clientLayout->addWidget(view, 1);
}

// Opens the control as a window of its own. Parent info must already be set, because the closing
// notifications and the module hand-over go to its notify window.
BOOL CPmxFrame::CreateAsFrame(QWidget* parent, DWORD32 style)
{
    if (m_resourceId == 0)
        return 0;
    m_parentWindow = parent;
    if (parent)
        SetOwner(this, parent);
    if (!LoadFrame(m_resourceId, style, parent))
        return 0;
    // Set only after LoadFrame succeeded: closeEvent, SaveWindowPos and sizeToParent do nothing
    // for a window that is not fully built.
    m_created = true;
    setProperty(kFrameProperty, QVariant::fromValue(static_cast<void*>(this)));
    // On a hidden window setFocus only marks the pane as the one to receive the focus; the second
    // call, after show and activateWindow, asks for the keyboard itself.
    if (QWidget* pane = GetFirstPane()) {
        pane->setFocus();
        if (Frame* f = GetActivationFrame())
            f->SetActiveView(pane, true);
    }
    // 3 is the maximised show command. SaveWindowPos writes it as the second field and
    // RestoreWindowPos hands it back through setShowCommand.
    if (tv::pmx::showCommand() == 3)
        showMaximized();
    else
        show();
    if (QWidget* pane = GetFirstPane()) {
        activateWindow();
        pane->setFocus();
    }
    // Posted, so that the parent handles it from its message loop and not in the middle of this
    // creation. The value 1 tells it that a frame was opened, and it disables its window in
    // answer.
    if (m_parentInfo.notify)
        PostMessage(m_parentInfo.notify, WM_PMX_NOTIFY, PMXN_CREATED, 1);
    if (void* module = tv::pmx::moduleHandle(); module && m_parentInfo.notify) {
        // Sent, because the answer is needed: it is the module that was active before, which
        // CloseCtrlWindow puts back. The separate flag is needed since that handle may itself be
        // null.
        m_prevModule = reinterpret_cast<void*>(
            SendMessage(m_parentInfo.notify, WM_PMX_ACTIVEMODULE, reinterpret_cast<WPARAM>(module), 0));
        m_moduleSwapped = true;
    }
    return 1;
}

BOOL CPmxFrame::CreateAsView(QWidget* parent, DWORD32 style)
{
    if (!parent)
        return 0;
    m_parentWindow = parent;
    // Qt::Widget drops the window flag and makes the control a plain child. setParent also hides
    // the widget, so it stays invisible until show is called.
    setParent(parent, Qt::Widget);
    if (OnCreate() != 0)
        return 0;
    // Must precede sizeToParent, which returns at once while the control is not marked as created.
    m_created = true;
    setProperty(kViewProperty, QVariant::fromValue(static_cast<void*>(this)));
    // Lets eventFilter refit the control whenever the parent is resized; the destructor takes the
    // filter off again.
    parent->installEventFilter(this);
    sizeToParent();
    if (style & 0x10000000) // visible
        show();
    if (m_parentInfo.notify)
        PostMessage(m_parentInfo.notify, WM_PMX_NOTIFY, PMXN_CREATED, 0);
    return 1;
}

// ---- Closing ----

int CPmxFrame::DestroyAsFrame()
{
    if (m_closing)
        return 0;
    // Saved before CloseCtrlWindow hides the window, while its maximised or minimised state can
    // still be read.
    SaveWindowPos();
    setProperty(kFrameProperty, QVariant());
    return CloseCtrlWindow();
}

int CPmxFrame::DestroyAsView()
{
    if (m_closing)
        return 0;
    setProperty(kViewProperty, QVariant());
    return CloseCtrlWindow();
}

// Closes either kind of control: gives the active module back, re-enables the owner, hides,
// schedules the deletion and tells the parent last. Returns 1 for a frame with a living owner,
// otherwise the parent's answer, or 0 when there is no parent to ask.
int CPmxFrame::CloseCtrlWindow()
{
    if (m_closing)
        return 0;
    // This object is gone once its window is; only these copies are used after that.
    const QPointer<QWidget> notify = m_parentInfo.notify;
    // QPointer turns null when its widget is deleted, so the tests after the notification still
    // hold if handling it destroyed the owner.
    const QPointer<QWidget> owner = m_parentInfo.owner;
    const int mode = m_mode;
    if (mode) {
        if (notify && m_moduleSwapped) {
            SendMessage(notify, WM_PMX_ACTIVEMODULE, reinterpret_cast<WPARAM>(m_prevModule), 0);
            m_moduleSwapped = false;
        }
        // The owner was disabled when the parent handled PMXN_CREATED. It is enabled before this
        // window hides, so that it can take the activation.
        if (owner) {
            setEnabled(false);
            owner->setEnabled(true);
            owner->window()->raise();
        }
    }
    // From here on windowProc drops messages, preTranslateMessage leaves them alone and further
    // Destroy calls return 0, because the object lives on until its delayed deletion.
    m_closing = true;
    tv::pmx::removeFrame(this);
    hide();
    tv::ui::deleteAfterModals(this);
    LRESULT result = 0;
    // The value tells the parent which attachment to undo: 1 for a frame, 0 for a view.
    if (notify)
        result = SendMessage(notify, WM_PMX_NOTIFY, PMXN_CLOSED, mode ? 1 : 0);
    if (mode && owner) {
        owner->window()->activateWindow();
        result = 1;
    }
    return static_cast<int>(result);
}

void CPmxFrame::OnClose()
{
    if (IsFrameMode())
        DestroyAsFrame();
    else
        DestroyAsView();
}

void CPmxFrame::closeEvent(QCloseEvent* event)
{
    event->ignore(); // the close runs its own steps and deletes the window later
    if (!m_closing && m_created)
        OnClose();
}

// ---- Placement ----

std::string CPmxFrame::FormatPlacement(const int v[10])
{
    char text[160];
    // An int takes at most 11 characters, so ten of them with nine colons need 119 plus the
    // terminator, which fits in 160.
    std::snprintf(text, sizeof text, "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                  v[8], v[9]);
    return text;
}

// Reads the text back into v. On failure the earlier elements may already be overwritten, so v
// must not be used when the result is false.
bool CPmxFrame::ParsePlacement(const std::string& text, int v[10])
{
    // Ten integers as "%i" reads them, separated by ':'; a number beyond int makes the text malformed.
    const char* at = text.c_str();
    for (int i = 0; i < 10; ++i) {
        if (i > 0 && *at++ != ':')
            return false;
        if (std::isspace(static_cast<unsigned char>(*at)))
            ++at; // "%i" skips leading white space
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        // Base 0 takes the radix from the prefix: "10" is ten, "0x10" sixteen and "010" eight. The
        // wide type lets the int range be checked before the cast.
        const long long value = std::strtoll(at, &end, 0);
        if (end == at || errno == ERANGE || value < INT_MIN || value > INT_MAX)
            return false;
        v[i] = static_cast<int>(value);
        at = end;
    }
    // Refuses anything after the tenth number, an embedded null character included, since the size
    // counts past it.
    return static_cast<size_t>(at - text.c_str()) == text.size();
}

void CPmxFrame::SaveWindowPos()
{
    if (!IsFrameMode() || !m_created)
        return;
    const bool maximised = isMaximized();
    // The current geometry of a maximised or minimised window is not the one to return to, so the
    // normal rectangle is stored instead.
    const QRect normal = maximised || isMinimized() ? normalGeometry() : geometry();
    // The order is flags, show command, two unused points as -1, then the normal rectangle.
    // QRect's right and bottom are inclusive, hence the + 1: left 100 with width 800 has right()
    // 899 and is stored as 900. A maximised window gives "2:3:-1:-1:-1:-1:100:...".
    const int v[10] = {maximised ? 2 : 0,
                       isMinimized() ? 2 : (maximised ? 3 : 1),
                       -1,
                       -1,
                       -1,
                       -1,
                       normal.left(),
                       normal.top(),
                       normal.right() + 1,
                       normal.bottom() + 1};
    const std::string text = FormatPlacement(v);
    using namespace tv::reg;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, placementKey().c_str(), KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // The + 1 stores the terminating null along with the string, as REG_SZ values have it.
        RegSetValueEx(key, "WindowPos", REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
}

void CPmxFrame::RestoreWindowPos()
{
    using namespace tv::reg;
    std::string text;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, placementKey().c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char buffer[256] = {};
        // One byte is held back so that the zeroed buffer stays terminated even when the value
        // fills it.
        DWORD size = sizeof buffer - 1;
        DWORD type = 0;
        if (RegQueryValueEx(key, "WindowPos", &type, buffer, &size) == ERROR_SUCCESS && type == REG_SZ)
            text.assign(buffer, strnlen(buffer, size));
        RegCloseKey(key);
    }
    int v[10];
    // Without a readable placement the window opens in the normal state at a place worked out from
    // the screen and the owner.
    if (text.empty() || !ParsePlacement(text, v)) {
        tv::pmx::setShowCommand(1);
        placeForReading();
        return;
    }
    // A rectangle no screen shows counts as missing.
    const std::optional<QRect> normal = tv::ui::usablePlacement(v[6], v[7], v[8], v[9]);
    if (!normal) {
        tv::pmx::setShowCommand(1);
        return;
    }
    // A saved minimised state (2) becomes normal (1), so the window does not open minimised; 1 and
    // 3 pass unchanged. The rectangle is applied even for 3, giving the window its normal size to
    // return to.
    tv::pmx::setShowCommand(v[1] == 2 ? 1 : v[1]);
    // Window systems that place windows themselves (Wayland) take only the size.
    move(normal->topLeft());
    resize(normal->size());
}

void CPmxFrame::placeForReading()
{
    // The owner's screen is preferred to the frame's own, so the window opens on the screen being
    // used. A hidden owner counts as having no rectangle.
    QWidget* owner = m_parentWindow ? m_parentWindow->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    if (!screen)
        return;
    const QRect ownerFrame = owner && owner->isVisible() ? owner->frameGeometry() : QRect();
    const QRect placed = tv::ui::readingPlacement(screen->availableGeometry(), ownerFrame, minimumSizeHint());
    move(placed.topLeft());
    resize(placed.size());
}

// ---- Queries ----

QWidget* CPmxFrame::GetFirstPane() const
{
    // With no pane under that id the cast yields null as well, and null is returned.
    QWidget* pane = GetDescendantWindow(this, AFX_IDW_PANE_FIRST);
    if (auto* splitter = dynamic_cast<StaticSplitter*>(pane)) // a splitter carries the id of its first pane
        pane = splitter->GetPane(0, 0);
    return pane;
}

// Both parts are needed: m_nestedWindow turns null when the nested window is deleted, while the
// plain pointer m_nested would keep its old value.
BOOL CPmxFrame::IsNestedActive() const { return m_nested && !m_nestedWindow.isNull(); }

// The nested control passes the question on to its own nested one, so the innermost control
// answers. A view that has itself opened a frame therefore counts as a frame here.
BOOL CPmxFrame::HasNestedView() const
{
    return IsNestedActive() && SendMessage(m_nestedWindow, WM_PMX_ISVIEW, 0, 0) != 0;
}

CPmxFrame::LRESULT CPmxFrame::SendToNested(UINT message, WPARAM wParam, LPARAM lParam)
{
    // 0 can mean either no nested control or its real answer; callers that must tell them apart
    // test IsNestedActive first.
    return IsNestedActive() ? SendMessage(m_nestedWindow, message, wParam, lParam) : 0;
}

Frame* CPmxFrame::GetTopFrame()
{
    // A view uses the top frame its parent handed it. Since each opener passes on its own
    // GetTopFrame, the outermost frame reaches views at any depth.
    if (IsFrameMode() || !m_parentInfo.topFrame)
        return this;
    return m_parentInfo.topFrame;
}

QWidget* CPmxFrame::GetTopActiveView()
{
    Frame* top = GetTopFrame();
    return top ? top->GetActiveView() : nullptr;
}

QWidget* CPmxFrame::GetOwnView()
{
    // The top frame's active view may belong to another control, so it counts only when it lies
    // inside this one; otherwise the first pane stands in.
    QWidget* view = GetTopActiveView();
    if (view && view != this && isAncestorOf(view))
        return view;
    return GetFirstPane();
}

void CPmxFrame::EnableFrameMenus(BOOL enable)
{
    // A view has no menus of its own, so the request climbs from parent to parent until it meets a
    // frame-mode control.
    if (IsViewMode()) {
        NotifyParent(PMXN_MENUSONOFF, enable, 0);
        return;
    }
    if (QMenuBar* bar = GetMenu())
        for (QAction* a : bar->actions())
            a->setEnabled(enable);
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->setEnabled(enable);
}

void CPmxFrame::UpdateTitleBarForZoom(int level)
{
    if ((m_contInfo.flags[1] & PMXC1_NOTITLEBAR) || !m_titleBar)
        return;
    // The title bar disappears once the zoom reaches its border level: with a border of 3 it shows
    // at levels 0 to 2 and is hidden from 3 up.
    m_titleBar->setVisible(level < m_settings.GetBorderLevel(BORDER_TITLEBAR));
}

QRect CPmxFrame::GetInnerRect() const
{
    // This is the area a nested view covers. A view-mode control gives its whole surface, a frame
    // only the part between its bars.
    if (IsViewMode() || !centralWidget())
        return rect();
    return centralWidget()->geometry();
}

// ---- Events ----

void CPmxFrame::sizeToParent()
{
    QWidget* parent = m_parentWindow;
    if (IsFrameMode() || !parent || !m_created)
        return;
    if (parentWidget() && parentWidget()->property(kFrameProperty).isValid())
        return; // a frame-mode control sizes its nested view itself
    setGeometry(parent->rect());
}

bool CPmxFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parentWindow && event->type() == QEvent::Resize)
        sizeToParent();
    return Frame::eventFilter(watched, event);
}

void CPmxFrame::resizeEvent(QResizeEvent* event)
{
    Frame::resizeEvent(event);
    // Only a nested view follows the size; a nested frame is a window of its own.
    if (HasNestedView())
        m_nestedWindow->setGeometry(GetInnerRect());
}

// ---- Commands ----

bool CPmxFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // An accelerator arrives with 1 in the high word and a menu choice with 0: 0x18001 is the key
    // form of command 0x8001.
    m_accelCommand = wParam >= 0x10000;
    return Frame::OnCommand(wParam, lParam);
}

bool CPmxFrame::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    // The active view gets each command first; the frame's own handlers see only what it leaves.
    if (auto* view = dynamic_cast<View*>(GetTopActiveView()); view && view->OnCmdMsg(id, code, extra, info))
        return true;
    OnCmdMsgSelf(id, code, extra, info);
    return true; // nothing travels past a control, and nothing of it is greyed for lack of a handler
}

bool CPmxFrame::OnCmdMsgSelf(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    // Goes straight to the frame's own handlers, so a view that passes on a command it left is not
    // asked again.
    return CommandTarget::OnCmdMsg(id, code, extra, info);
}

void CPmxFrame::GetMessageString(UINT id, std::string& text)
{
    char buffer[256];
    // Leaves the text as it was when the command has none.
    if (GetCmdText(id, buffer))
        text = buffer;
}

bool CPmxFrame::preTranslateMessage(MSG& msg)
{
    if (m_closing)
        return false;
    return Frame::preTranslateMessage(msg);
}

void CPmxFrame::OnBackToBoxSelect()
{
    // A view cannot close itself; it asks its parent, which checks the pointer and sends
    // WM_PMX_DESTROYVIEW. The request is posted so that the view is not torn down while its own
    // command handler is still running.
    if (IsViewMode())
        NotifyParent(PMXN_BACK, reinterpret_cast<LPARAM>(this), 1);
    else
        OnClose();
}

void CPmxFrame::OnBack()
{
    // Without PMXC0_BACK the back command does nothing, while ID_PMX_LEAVE still leaves the
    // control.
    if (!(m_contInfo.flags[0] & PMXC0_BACK))
        return;
    m_settings.Speak(tv::cp::sj("パス").c_str());
    WaitWhileSpeaking(2);
    OnBackToBoxSelect();
}

// The levels run from 0 to 7 and wrap around: zooming in from 7 gives 0, and zooming out from 0
// gives 7.
void CPmxFrame::OnZoomIn() { zoomTo(GetZoom() >= 7 ? 0 : GetZoom() + 1); }

void CPmxFrame::OnZoomOut() { zoomTo(GetZoom() <= 0 ? 7 : GetZoom() - 1); }

void CPmxFrame::zoomTo(int level)
{
    SetZoom(level, 1);
    // Level 0 is spoken as the normal screen, level 3 as "拡大3". The temporary strings live until
    // Speak returns, so their c_str pointers stay valid for the call.
    if (!(m_contInfo.flags[2] & PMXC2_QUIETZOOM))
        m_settings.Speak(level == 0 ? tv::cp::sj("通常画面").c_str()
                                    : (tv::cp::sj("拡大") + std::to_string(level)).c_str());
    // The parent sets the same level on its own views and reports further up, so the whole chain
    // of controls ends at one level.
    NotifyParent(PMXN_ZOOM, level, 0);
}

// ---- Hand-over operations ----

CPmxFrame::LRESULT CPmxFrame::NotifyParent(unsigned code, LPARAM value, BOOL post)
{
    QWidget* notify = m_parentInfo.notify;
    if (!notify)
        return 0;
    // A posted notification returns whether it was queued, not what the parent answered.
    if (post)
        return PostMessage(notify, WM_PMX_NOTIFY, code, value) ? 1 : 0;
    return SendMessage(notify, WM_PMX_NOTIFY, code, value);
}

// The nested control's block while it is live, else the frame's own.
template <typename Block>
Block CPmxFrame::nestedOrOwn(UINT getMessage, const Block& own)
{
    // The nested control resolves the request in the same way, so with several levels the block
    // comes from the innermost one. It is filled through the pointer before SendToNested returns,
    // which is why a local block will do.
    if (!IsNestedActive())
        return own;
    Block block;
    SendToNested(getMessage, 0, reinterpret_cast<LPARAM>(&block));
    return block;
}

template <typename Block>
void CPmxFrame::setNestedOrOwn(UINT setMessage, Block& own, const Block* block)
{
    // While a nested control is attached the frame's own block stays unchanged. A null block
    // changes nothing at the end of the chain.
    if (IsNestedActive())
        SendToNested(setMessage, 0, reinterpret_cast<LPARAM>(block));
    else if (block)
        own = *block;
}

PmxParentInfo CPmxFrame::GetParentInfo() { return nestedOrOwn(WM_PMX_GETPARENTINFO, m_parentInfo); }

void CPmxFrame::SetParentInfo(const PmxParentInfo* info) { setNestedOrOwn(WM_PMX_SETPARENTINFO, m_parentInfo, info); }

PmxContInfo CPmxFrame::GetContInfo() { return nestedOrOwn(WM_PMX_GETCONTINFO, m_contInfo); }

void CPmxFrame::SetContInfo(const PmxContInfo* info) { setNestedOrOwn(WM_PMX_SETCONTINFO, m_contInfo, info); }

// Hands out the frame's own copy. A change made through the pointer reaches neither m_settings nor
// the nested control; SetContOption informs both.
PmxContOption* CPmxFrame::GetContOption() { return &m_option; }

void CPmxFrame::SetContOption(const PmxContOption* option)
{
    if (!option)
        return;
    char kept[sizeof m_option.DefaultPath];
    // An empty path means that the present one is to be kept. It is saved before the whole
    // structure is overwritten and put back afterwards.
    const bool emptyPath = option->DefaultPath[0] == '\0';
    if (emptyPath)
        std::memcpy(kept, m_option.DefaultPath, sizeof kept);
    m_option = *option;
    m_settings.SetOption(option);
    if (emptyPath)
        std::memcpy(m_option.DefaultPath, kept, sizeof kept);
    // The nested control gets the option as it was given, so an empty path makes it keep its own
    // default path too.
    if (IsNestedActive())
        SendToNested(WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(option));
}

BOOL CPmxFrame::LoadCtrlMenu(QMenuBar* menu)
{
    // Only a nested view lends its menu; a nested frame has its own menu bar. A 0 result tells
    // MergeCtrlMenu that the bar was not filled.
    if (HasNestedView())
        return static_cast<BOOL>(SendToNested(WM_PMX_LOADMENU, 0, reinterpret_cast<LPARAM>(menu)));
    const tv::pmx::PmxResource* res = m_resourceId ? tv::pmx::findResource(m_resourceId) : nullptr;
    if (!res || !menu || res->menu.empty())
        return 0;
    FillMenuBar(menu, res->menu);
    return 1;
}

int CPmxFrame::CtrlHook(void* pointer)
{
    if (HasNestedView())
        return static_cast<int>(SendToNested(WM_PMX_CTRLHOOK, 0, reinterpret_cast<LPARAM>(pointer)));
    return 1;
}

BOOL CPmxFrame::LoadCtrlToolBar(QToolBar* bar)
{
    if (HasNestedView())
        return static_cast<BOOL>(SendToNested(WM_PMX_LOADTOOLBAR, 0, reinterpret_cast<LPARAM>(bar)));
    const tv::pmx::PmxResource* res = m_resourceId ? tv::pmx::findResource(m_resourceId) : nullptr;
    // A toolbar without buttons still counts as loaded, unlike an empty menu. This matters because
    // OnCreate gives up when the result is 0.
    if (!res || !bar)
        return 0;
    LoadToolBar(bar, res->toolbar, res->strings);
    return 1;
}

// The buffer must hold 256 bytes. It is set to an empty string before the lookup, so an unknown
// command leaves no old text in it.
BOOL CPmxFrame::GetCmdText(UINT id, char* buffer)
{
    if (HasNestedView())
        return static_cast<BOOL>(SendToNested(WM_PMX_GETCMDTEXT, id, reinterpret_cast<LPARAM>(buffer)));
    if (!buffer)
        return 0;
    buffer[0] = '\0';
    const tv::pmx::PmxResource* res = m_resourceId ? tv::pmx::findResource(m_resourceId) : nullptr;
    if (!res)
        return 0;
    const auto it = res->strings.find(id);
    if (it == res->strings.end())
        return 0;
    const std::string text = PromptStatusText(it->second);
    // 255 bytes and the terminator fill the buffer exactly; a longer text is refused rather than
    // cut.
    if (text.size() >= 256)
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

void CPmxFrame::UseResource(unsigned resourceId)
{
    // Menu, toolbar and command texts are looked up by this id when asked for, so only the
    // accelerator table has to be exchanged at once.
    if (m_resourceId == resourceId)
        return;
    m_resourceId = resourceId;
    // A table parked while a nested control has the keys comes back as the new one.
    (m_accelParked ? m_parkedAccel : m_hAccelTable) = tv::pmx::accelTable(resourceId);
}

// Gives target the keys of the innermost control. Each level with a nested control parks its own
// table and passes the call down; the last level takes its table back if it was parked and copies
// it to target.
int CPmxFrame::HandAccelTable(Frame* target)
{
    if (IsNestedActive()) {
        // Parks once only: on a second pass m_hAccelTable is already null, and saving it again
        // would lose the real table.
        if (!m_accelParked) {
            m_parkedAccel = m_hAccelTable;
            m_accelParked = true;
        }
        m_hAccelTable = nullptr;
        return static_cast<int>(SendToNested(WM_PMX_TAKEACCEL, 0, reinterpret_cast<LPARAM>(target)));
    }
    if (m_accelParked) {
        m_hAccelTable = m_parkedAccel;
        m_parkedAccel = nullptr;
        m_accelParked = false;
    }
    if (target)
        target->m_hAccelTable = m_hAccelTable;
    return 1;
}

void CPmxFrame::SetColorSet(int set, BOOL all)
{
    // An index out of range is moved to the nearest set. Unlike SetColors, this leaves the frame's
    // settings untouched and only tells the views.
    set = std::clamp(set, 0, kColorSets - 1);
    sendToViews(WM_PMX_VIEWSETCOLOR, static_cast<WPARAM>(set), 0, all);
}

// Selects a set and, when a pair is given, redefines its colours first. Without a pair the set is
// used as it is stored.
void CPmxFrame::SetColors(int set, const PmxColorPair* pair, BOOL all)
{
    set = std::clamp(set, 0, kColorSets - 1);
    m_settings.SetColorNo(set);
    if (pair)
        m_settings.SetColorSet(set, pair->bkgd, pair->text);
    if (m_created && m_titleBar) {
        // Read back after the settings were changed, so that the title bar shows the new set and
        // not the old one.
        COLORREF bkgd = 0, text = 0;
        m_settings.GetTitleColors(bkgd, text);
        m_titleBar->SetActiveBkColor(bkgd);
        m_titleBar->SetActiveTextColor(text);
        m_titleBar->update();
    }
    sendToViews(WM_PMX_VIEWSETCOLOR, static_cast<WPARAM>(set), reinterpret_cast<LPARAM>(pair), all);
}

// To every descendant window (the views of a nested view-mode control included), or to the own
// view; then one more idle pass.
void CPmxFrame::sendToViews(UINT message, WPARAM wParam, LPARAM lParam, BOOL all)
{
    if (all) {
        // The message goes to widgets of every kind, not only views; those that do not know it
        // have to ignore it.
        for (QWidget* w : findChildren<QWidget*>())
            SendMessage(w, message, wParam, lParam);
    } else if (QWidget* view = GetOwnView()) {
        SendMessage(view, message, wParam, lParam);
    }
    // The handler for this message does nothing; its arrival alone gives the message loop another
    // turn.
    if (m_created)
        PostMessage(this, WM_PMX_KICKIDLE);
}

int CPmxFrame::GetColorSet() { return static_cast<int>(SendMessage(GetOwnView(), WM_PMX_VIEWGETCOLOR)); }

void CPmxFrame::SetZoom(int level, BOOL all)
{
    // Clamps where OnZoomIn and OnZoomOut wrap, since the level may also come from a message.
    level = std::clamp(level, 0, kZoomLevels - 1);
    if (m_created)
        UpdateTitleBarForZoom(level);
    sendToViews(WM_PMX_VIEWSETZOOM, static_cast<WPARAM>(level), 0, all);
}

// Asks the view each time, so the answer follows changes that did not pass through the frame.
int CPmxFrame::GetZoom() { return static_cast<int>(SendMessage(GetOwnView(), WM_PMX_VIEWGETZOOM)); }

// ---- Nested controls ----

BOOL CPmxFrame::OpenLocalCtrl(CPmxFrame* control, int mode, const PmxContInfo* info)
{
    // One nested control at a time. The refusal comes before anything is changed, with a beep to
    // tell the user.
    if (IsNestedActive() || !control) {
        m_settings.Beep(2);
        return 0;
    }
    // Read before attaching: afterwards GetOwnView may find the nested control's view, and the
    // comparison below would compare that control with itself.
    const int zoom = GetZoom();
    control->SetMode(mode ? 1 : 0);
    // The owner is the window to disable while a nested frame is open: this control in frame mode,
    // else the owner it was given itself.
    const PmxParentInfo pi{this, IsFrameMode() ? this : m_parentInfo.owner, GetTopFrame()};
    control->SetParentInfo(&pi);
    control->SetContInfo(info);
    BOOL ok = 0;
    // The comma expression attaches the control only when its creation succeeded and then counts
    // as true, whatever the attach call returned. A control that failed is not deleted here and
    // stays with the caller.
    if (mode == 0)
        ok = control->CreateAsView(this, PMX_STYLE_VIEW) && (AttachViewCtrl(control), true);
    else
        ok = control->CreateAsFrame(this, PMX_STYLE_FRAME) && (AttachFrameCtrl(control), true);
    if (ok && control->GetZoom() != zoom)
        control->SetZoom(zoom, 1);
    if (!ok)
        m_settings.Beep(2);
    return ok;
}

CPmxFrame* CPmxFrame::OpenDllCtrl(void* module, int mode, const PmxContInfo* info)
{
    if (IsNestedActive()) {
        m_settings.Beep(2);
        return nullptr;
    }
    const int zoom = GetZoom();
    // Goes in with the open call because the module creates the window there, and the creation
    // already needs the parent info.
    const PmxParentInfo pi{this, IsFrameMode() ? this : m_parentInfo.owner, GetTopFrame()};
    CPmxFrame* control = tv::pmx::openControl(module, mode, this, mode ? PMX_STYLE_FRAME : PMX_STYLE_VIEW, &pi, info);
    if (!control) {
        m_settings.Beep(2); // the module freed a control whose window could not be made
        return nullptr;
    }
    if (mode)
        AttachFrameCtrl(control);
    else
        AttachViewCtrl(control);
    if (control->GetZoom() != zoom)
        control->SetZoom(zoom, 1);
    return control;
}

CPmxFrame* CPmxFrame::OpenNestedFrame(void* module)
{
    PmxContInfo info;
    // The nested frame inherits the first and third flag groups, such as PMXC0_BACK and
    // PMXC2_QUIETZOOM. The second is replaced, leaving only the missing title bar.
    info.flags[0] = m_contInfo.flags[0];
    info.flags[1] = PMXC1_NOTITLEBAR;
    info.flags[2] = m_contInfo.flags[2];
    return OpenDllCtrl(module, 1, &info);
}

// Connects a control that has its own window: remembers the active view, stops the top frame's
// keys and moves the activation into the new window.
QWidget* CPmxFrame::AttachFrameCtrl(CPmxFrame* control)
{
    m_nested = control;
    m_nestedWindow = control;
    auto* view = reinterpret_cast<QWidget*>(SendMessage(control, WM_PMX_GETACTIVEVIEW));
    Frame* top = GetTopFrame();
    Frame* activation = GetActivationFrame();
    if (!top || !activation || !view)
        return view;
    // Kept so that the view can be activated again on PMXN_CLOSED; it must be read before the
    // activation moves.
    m_savedView = GetTopActiveView();
    if (top == this && !m_accelParked) {
        m_parkedAccel = m_hAccelTable;
        m_accelParked = true;
    }
    top->m_hAccelTable = nullptr;
    activation->SetActiveView(nullptr, false);
    static_cast<Frame*>(control)->SetActiveView(view, true);
    return view;
}

// Connects a control shown inside this one: it covers the frame's own panes, which are hidden, and
// its view becomes active in the same activation frame.
QWidget* CPmxFrame::AttachViewCtrl(CPmxFrame* control)
{
    m_nested = control;
    m_nestedWindow = control;
    auto* view = reinterpret_cast<QWidget*>(SendMessage(control, WM_PMX_GETACTIVEVIEW));
    Frame* activation = GetActivationFrame();
    if (!activation || !view)
        return view;
    m_savedView = GetTopActiveView();
    showNestedSiblings(false);
    control->setGeometry(GetInnerRect());
    control->raise();
    activation->SetActiveView(view, true);
    // Only a frame has bars to fill with the control's menu, keys and toolbar.
    if (IsFrameMode())
        MergeCtrlMenu(control);
    return view;
}

// The frame's own views and splitters: the widgets of the client area below the title bar.
void CPmxFrame::showNestedSiblings(bool show)
{
    if (!m_client)
        return;
    // The child list holds the layout too, hence the cast. Windows such as dialogs are left alone,
    // and so is the title bar, whose visibility follows the zoom. The nested control is a child of
    // the frame, not of m_client, so it is not hidden with them.
    for (QObject* o : m_client->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w != m_titleBar && !w->isWindow())
            w->setVisible(show);
}

// Fills the frame's bars and key table from the given control. Passing the frame itself puts its
// own table back, which is how the state before nesting returns.
void CPmxFrame::MergeCtrlMenu(CPmxFrame* control)
{
    if (!control)
        return;
    if (m_menuBar && control->LoadCtrlMenu(m_menuBar))
        m_menuBar->update();
    if (control == this) {
        if (m_accelParked) {
            m_hAccelTable = m_parkedAccel;
            m_parkedAccel = nullptr;
            m_accelParked = false;
        }
    } else {
        // The own table must be parked first, because HandAccelTable(this) writes the control's
        // table over m_hAccelTable.
        if (!m_accelParked) {
            m_parkedAccel = m_hAccelTable;
            m_accelParked = true;
        }
        control->HandAccelTable(this);
    }
    if (m_toolBar)
        control->LoadCtrlToolBar(m_toolBar);
}

// ---- Activation ----

void CPmxFrame::OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated)
{
    const bool activatedInside = isInside(activated, this);
    const bool deactivatedInside = isInside(deactivated, this);
    if (activate) {
        // A repeated activation of the same child is skipped, so the menu is not rebuilt each
        // time.
        if (activatedInside && activated != m_currentChildView) {
            if (m_titleBar)
                m_titleBar->SetActive(true);
            if (IsFrameMode())
                MergeCtrlMenu(this);
            else if (deactivatedInside)
                NotifyParent(PMXN_MENUCHANGED, reinterpret_cast<LPARAM>(this), 0);
            m_currentChildView = activated;
        }
    } else {
        if (m_titleBar)
            m_titleBar->SetActive(false);
        // Forgotten, so that the same child counts as new when it is activated again.
        m_currentChildView = nullptr;
    }
    // Only crossing the control's border matters here: entering repaints it, and leaving asks for
    // another idle pass.
    if (IsViewMode() && GetActivationFrame()) {
        if (activate && activatedInside && !deactivatedInside)
            update();
        else if (!activate && !activatedInside && deactivatedInside)
            PostMessage(this, WM_PMX_KICKIDLE);
    }
}

// ---- Notifications from a nested control ----

void CPmxFrame::OnPmxNotify(unsigned code, LPARAM value)
{
    switch (code) {
    case PMXN_CREATED:
        // A nonzero value means that a frame was opened, which works like a modal window: the
        // window behind it is disabled until CloseCtrlWindow enables it again.
        if (value) {
            QWidget* w = this;
            if (IsViewMode())
                w = m_parentInfo.owner ? m_parentInfo.owner : static_cast<QWidget*>(GetTopFrame());
            if (w)
                w->setEnabled(false);
        }
        break;
    case PMXN_CLOSED:
        // Cleared first; otherwise the menu merge below would still be sent to the control that is
        // closing.
        m_nested = nullptr;
        m_nestedWindow = nullptr;
        // After a frame the saved view is activated and a parked key table restored. After a view
        // the hidden panes come back; its saved view was already activated when it asked to leave.
        if (value) {
            Frame* activation = GetActivationFrame();
            if (GetTopFrame() && activation && m_savedView)
                activation->SetActiveView(m_savedView, true);
            if (GetTopFrame() == this && m_accelParked)
                MergeCtrlMenu(this);
        } else {
            showNestedSiblings(true);
            if (IsFrameMode())
                MergeCtrlMenu(this);
        }
        if (IsViewMode() && m_parentInfo.notify)
            SendMessage(m_parentInfo.notify, WM_PMX_NOTIFY, PMXN_MENUCHANGED, 1);
        break;
    case PMXN_CLOSEME:
    case PMXN_BACK:
        // The pointer is compared because the request may have been posted: one from an earlier
        // control no longer matches and is ignored. A view that has a frame open itself answers as
        // a frame and is not closed.
        if (value && IsNestedActive() && reinterpret_cast<QWidget*>(value) == m_nestedWindow &&
            !SendMessage(m_nestedWindow, WM_PMX_ISFRAME)) {
            // The saved view is activated before the nested one is destroyed, so the activation
            // does not stay in a window that is going away.
            Frame* activation = GetActivationFrame();
            if (activation && m_savedView)
                activation->SetActiveView(m_savedView, true);
            SendToNested(WM_PMX_DESTROYVIEW, 0, 0);
        }
        break;
    case PMXN_ZOOM:
        // Applied to every descendant and then passed up, so that each level above follows as
        // well.
        SetZoom(static_cast<int>(value), 1);
        NotifyParent(PMXN_ZOOM, value, 0);
        break;
    case PMXN_MENUSONOFF:
        if (IsViewMode())
            NotifyParent(PMXN_MENUSONOFF, value, 0);
        else
            EnableFrameMenus(static_cast<BOOL>(value));
        break;
    default:
        break;
    }
}

// ---- Messages ----

CPmxFrame::LRESULT CPmxFrame::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (m_closing)
        return 0; // late messages to a closed control
    // The control protocol comes first; what it leaves goes to the base frame with handled set
    // again, since protocolMessage cleared it.
    const LRESULT r = protocolMessage(message, wParam, lParam, handled);
    if (handled)
        return r;
    handled = true;
    return Frame::windowProc(message, wParam, lParam, handled);
}

CPmxFrame::LRESULT CPmxFrame::protocolMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Every case counts as handled unless the default branch clears the flag.
    handled = true;
    switch (message) {
    case WM_PMX_KICKIDLE:
        return 0;
    case WM_PMX_NOTIFY:
        OnPmxNotify(static_cast<unsigned>(wParam), lParam);
        return 0;
    case WM_PMX_ACTIVEMODULE:
        // Passed from parent to parent; the answer of the highest one, the module active before,
        // travels back down to the caller.
        return m_parentInfo.notify ? SendMessage(m_parentInfo.notify, WM_PMX_ACTIVEMODULE, wParam, 0) : 0;
    case WM_PMX_DESTROYFRAME:
        DestroyAsFrame();
        return 0;
    case WM_PMX_DESTROYVIEW:
        DestroyAsView();
        return 0;
    case WM_PMX_ISFRAME:
        // The innermost control answers this and the next query, so the result describes what is
        // on top and not necessarily this control.
        return IsNestedActive() ? SendToNested(message, 0, 0) : IsFrameMode();
    case WM_PMX_ISVIEW:
        return IsNestedActive() ? SendToNested(message, 0, 0) : IsViewMode();
    case WM_PMX_GETPARENTINFO:
        if (lParam)
            *reinterpret_cast<PmxParentInfo*>(lParam) = GetParentInfo();
        return 0;
    case WM_PMX_SETPARENTINFO:
        SetParentInfo(reinterpret_cast<const PmxParentInfo*>(lParam));
        return 0;
    case WM_PMX_GETCONTINFO:
        if (lParam)
            *reinterpret_cast<PmxContInfo*>(lParam) = GetContInfo();
        return 0;
    case WM_PMX_SETCONTINFO:
        SetContInfo(reinterpret_cast<const PmxContInfo*>(lParam));
        return 0;
    case WM_PMX_GETACTIVEVIEW:
        if (IsNestedActive())
            return SendToNested(message, 0, 0);
        return reinterpret_cast<LRESULT>(GetFirstPane());
    case WM_PMX_LOADMENU:
        return LoadCtrlMenu(reinterpret_cast<QMenuBar*>(lParam));
    case WM_PMX_CTRLHOOK:
        return CtrlHook(reinterpret_cast<void*>(lParam));
    case WM_PMX_LOADTOOLBAR:
        return LoadCtrlToolBar(reinterpret_cast<QToolBar*>(lParam));
    case WM_PMX_GETCMDTEXT:
        return GetCmdText(static_cast<UINT>(wParam), reinterpret_cast<char*>(lParam));
    case WM_PMX_TAKEACCEL:
        return HandAccelTable(reinterpret_cast<Frame*>(lParam));
    case WM_PMX_GETOPTION:
        // Returns this control's own option even while another is nested, unlike the two info
        // queries.
        if (lParam)
            *reinterpret_cast<PmxContOption*>(lParam) = m_option;
        return 0;
    case WM_PMX_SETOPTION:
        SetContOption(reinterpret_cast<const PmxContOption*>(lParam));
        return 0;
    case WM_PMX_GETCOLORSET:
        return GetColorSet();
    case WM_PMX_SETCOLORSET:
        SetColorSet(static_cast<int>(wParam), 1);
        return 0;
    case WM_PMX_SETCOLORS:
        // The signed step keeps a negative set negative: -1 arrives as -1, and SetColors clamps it
        // to 0.
        SetColors(static_cast<int>(static_cast<std::intptr_t>(wParam)), reinterpret_cast<const PmxColorPair*>(lParam),
                  1);
        return 0;
    case WM_PMX_GETZOOM:
        return GetZoom();
    case WM_PMX_SETZOOM:
        SetZoom(static_cast<int>(static_cast<std::intptr_t>(wParam)), 1);
        return 0;
    case WM_PMX_CMDMSG: {
        const auto* rec = reinterpret_cast<const PmxCmdMsg*>(lParam);
        return rec ? OnCmdMsg(rec->id, rec->code, rec->extra, rec->info) : 0;
    }
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_SYSCOMMAND:
        if (IsFrameMode())
            DefWindowProc(this, message, wParam, lParam);
        // The low four bits of a system command are used by the system, so they are masked off
        // before comparing: 0xF022 still means minimise, 0xF020.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && m_parentInfo.notify) {
            // A parent disabled for a nested frame is enabled first so that it can take the
            // command. It passes it on to its own parent in turn, and the whole chain minimises.
            if (!m_parentInfo.notify->isEnabled())
                m_parentInfo.notify->setEnabled(true);
            SendMessage(m_parentInfo.notify, WM_SYSCOMMAND, wParam, lParam);
        }
        return 0;
    case WM_ACTIVATE:
        // The high word carries the minimised state, so only the low word tells whether the window
        // becomes active.
        if (LOWORD(wParam) != WA_INACTIVE) {
            if (IsNestedActive()) {
                // The nested control gets its own view as the other window, which leads it into
                // the branch below, where that view is activated.
                auto* view = reinterpret_cast<QWidget*>(SendToNested(WM_PMX_GETACTIVEVIEW, 0, 0));
                SendToNested(WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(view));
                return 0;
            }
            auto* other = reinterpret_cast<QWidget*>(lParam);
            if (IsViewMode() && other && other != this && isAncestorOf(other) && dynamic_cast<View*>(other)) {
                if (Frame* activation = GetActivationFrame()) {
                    activation->SetActiveView(nullptr, false); // so that the view is activated again
                    activation->SetActiveView(other, true);
                }
                return 0;
            }
        }
        return DefWindowProc(this, message, wParam, lParam);
    default:
        handled = false;
        return 0;
    }
}
