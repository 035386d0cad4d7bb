/*
 * Loads the plug-in module of a kind, opens a control from it and passes the frame's requests on
 * to that control as window messages. The kinds set beforehand decide what CreateMainControl and
 * CreatePopupControl load; openKind does the opening for both. Later requests go to the main
 * control, the popup or both, in some cases chosen by kind through kindControl, and send nothing
 * when no such control is open. SendMessage is synchronous, so pointers to locals can travel in
 * its LPARAM. Teardown closes the main control first and forgets the module handles afterwards.
 */
#include "main/PmxCtrlView.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/ui/MessageBoxStyles.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxHost.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// The order follows PmxCtrlKind, whose values start at 1: MailList (1) is entry 0 and ShortcutBook
// (4) is entry 3. A new kind also needs a wider range check in LoadPluginModule and a larger
// m_modules.
const char* const kModuleNames[] = {"TvMlList", "TvMlWrit", "TvAdList", "TvShList"};
#ifdef TAVREL_TEST_HOOKS
// Test-only stand-ins, one variable per kind; only absolute paths are taken.
const char* const kStandInVariables[] = {"TAVREL_MAILLIST_MODULE", "TAVREL_COMPOSE_MODULE", "TAVREL_ADDRESSBOOK_MODULE",
                                         "TAVREL_SHORTCUTBOOK_MODULE"};
#endif

} // namespace

std::string PmxModuleFile(PmxCtrlKind kind)
{
    // No range check here: the kind must be one of the four enumerators. LoadPluginModule checks
    // it before calling.
    const int index = static_cast<int>(kind) - 1;
#ifdef TAVREL_TEST_HOOKS
    if (const char* stand = std::getenv(kStandInVariables[index]); stand && *stand == '/')
        return stand;
#endif
    return tv::os::modulePath(kModuleNames[index]).string();
}

CPmxCtrlView::CPmxCtrlView(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

CPmxCtrlView::~CPmxCtrlView()
{
    // The main control goes first because closeControl needs m_mainModule, which FreePluginModules
    // sets to null.
    DeleteMainControl();
    FreePluginModules();
}

Frame* CPmxCtrlView::topFrame() const
{
    // Null while the pane sits in a window that is not a Frame, which is why OnActivateView and
    // OnSysRestore test the result.
    auto* frame = dynamic_cast<Frame*>(window());
    return frame;
}

void CPmxCtrlView::error(const char* utf8)
{
    // Said as well as shown: at start-up no window may be there yet for the screen reader to read.
    const std::string text = sj(utf8);
    StopSpeech();
    SpeakText(text.c_str(), 4, 1);
    ShowMessageDlg(text.c_str(), "Tavrel", MB_ICONSTOP, 0);
}

void* CPmxCtrlView::LoadPluginModule(PmxCtrlKind kind)
{
    const int index = static_cast<int>(kind) - 1;
    if (index < 0 || index > 3)
        return nullptr;
    // Only a successful load is remembered. A failed dlopen leaves null in the slot, so the next
    // call for the kind tries again.
    if (m_modules[size_t(index)])
        return m_modules[size_t(index)];
    const std::string file = PmxModuleFile(kind);
    if (file.empty() || file.front() != '/')
        return nullptr; // never a bare name
    m_modules[size_t(index)] = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return m_modules[size_t(index)];
}

CPmxFrame* CPmxCtrlView::openKind(void* module, int mode)
{
    if (!tv::pmx::lookUpEntryPoints(module).canMakeControls()) {
        error("Tavrelのdllファイルが欠落しています \nTavrelを 再インストールしてください");
        return nullptr;
    }
    const PmxParentInfo parent{topFrame(), topFrame(), topFrame()};
    PmxContInfo cont;
    cont.flags[0] = 255;
    // mode is 0 for the child control and 1 for the popup. It also picks the window style and the
    // wording of the last error message below.
    cont.flags[1] = mode ? 1 : 0;
    cont.flags[2] = 1;
    tv::pmx::PmxOpenResult result{};
    CPmxFrame* control =
        tv::pmx::openControl(module, mode, this, mode ? PMX_STYLE_FRAME : PMX_STYLE_VIEW, &parent, &cont, &result);
    if (!control)
        error(result == tv::pmx::PmxOpenResult::NoControl
                  ? "Tavrelのウィンドゥを構築できません \nWindowsを再起動してください"
              : mode ? "Tavrelのフレームウィンドゥを作成できません \nWindowsを再起動してください"
                     : "Tavrelのビューウィンドゥを作成できません \nWindowsを再起動してください");
    return control;
}

int CPmxCtrlView::CreateMainControl()
{
    if (m_main)
        DeleteMainControl();
    // The module is kept beside m_main because DeleteMainControl must give closeControl the module
    // the control came from.
    m_mainModule = LoadPluginModule(m_mainKind);
    m_main = openKind(m_mainModule, 0);
    if (!m_main)
        return 0;
    // The control is fitted to the pane at once, since resizeEvent reaches it only when the pane's
    // size next changes.
    m_main->setGeometry(rect());
    SendMessage(m_main, WM_SIZE);
    return 1;
}

CPmxFrame* CPmxCtrlView::CreatePopupControl()
{
    // Cleared first, so that a failed open leaves no popup recorded.
    m_popup = nullptr;
    m_popupModule = LoadPluginModule(m_popupKind);
    CPmxFrame* popup = openKind(m_popupModule, 1);
    if (!popup)
        return nullptr;
    m_popup = popup;
    // Recorded only after success and apart from m_popupKind, so a later SetPopupKind does not
    // misdirect messages: with a Compose popup open, SetPopupKind(AddressBook) still lets
    // kindControl(Compose) find it.
    m_openPopupKind = m_popupKind;
    return popup;
}

void CPmxCtrlView::DeleteMainControl()
{
    if (m_main)
        tv::pmx::closeControl(m_mainModule, m_main);
    m_main = nullptr;
}

void CPmxCtrlView::FreePluginModules()
{
    for (void*& module : m_modules)
        module = nullptr; // loaded with RTLD_NODELETE: their code stays for objects still alive
    m_main = nullptr;
    m_popup = nullptr;
    m_mainModule = m_popupModule = nullptr;
}

QWidget* CPmxCtrlView::PopupControl() const { return m_popup.data(); }

QWidget* CPmxCtrlView::kindControl(PmxCtrlKind kind) const
{
    // The popup wins when both controls are of the wanted kind. m_popup is a QPointer and turns
    // null once its widget is destroyed, so a popup that is gone is not chosen.
    if (m_popup && m_openPopupKind == kind)
        return m_popup;
    if (m_main && m_mainKind == kind)
        return m_main;
    return nullptr;
}

QWidget* CPmxCtrlView::mailListControl() const { return kindControl(PmxCtrlKind::MailList); }

int CPmxCtrlView::LoadControlMenu(QMenuBar* menu)
{
    return m_main && menu ? int(SendMessage(m_main, WM_PMX_LOADMENU, 0, reinterpret_cast<LPARAM>(menu))) : 0;
}

int CPmxCtrlView::LoadControlToolBar(int flag, QToolBar* bar)
{
    return m_main && bar ? int(SendMessage(m_main, WM_PMX_LOADTOOLBAR, WPARAM(flag), reinterpret_cast<LPARAM>(bar)))
                         : 0;
}

int CPmxCtrlView::GetControlCmdText(UINT id, std::string& text)
{
    if (!m_main)
        return 0;
    // The control is not told the buffer size, so its text must fit 256 bytes with the terminator.
    // The caller's text stays unchanged when the answer is 0.
    char buffer[256] = {};
    if (!SendMessage(m_main, WM_PMX_GETCMDTEXT, id, reinterpret_cast<LPARAM>(buffer)))
        return 0;
    buffer[255] = '\0';
    text = buffer;
    return 1;
}

int CPmxCtrlView::GiveAccelerators(Frame* frame)
{
    return m_main ? int(SendMessage(m_main, WM_PMX_TAKEACCEL, 0, reinterpret_cast<LPARAM>(frame))) : 0;
}

void CPmxCtrlView::GetControlOption(PmxContOption* option)
{
    // The popup is asked while one is open, otherwise the main control. With neither, the block
    // stays as the caller filled it.
    if (QWidget* target = m_popup ? m_popup.data() : m_main)
        SendMessage(target, WM_PMX_GETOPTION, 0, reinterpret_cast<LPARAM>(option));
}

void CPmxCtrlView::SetControlOption(const PmxContOption* option)
{
    if (m_popup)
        SendMessage(m_popup, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(option));
    if (m_main)
        SendMessage(m_main, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(option));
}

void CPmxCtrlView::SetControlColors(int scheme, PmxColorPair* pair)
{
    if (m_popup)
        SendMessage(m_popup, WM_PMX_SETCOLORS, WPARAM(scheme), reinterpret_cast<LPARAM>(pair));
    if (m_main)
        SendMessage(m_main, WM_PMX_SETCOLORS, WPARAM(scheme), reinterpret_cast<LPARAM>(pair));
}

void CPmxCtrlView::SetControlZoom(int level, bool force)
{
    for (QWidget* target : {m_popup.data(), static_cast<QWidget*>(m_main)}) {
        if (!target)
            continue;
        // Without force, a control already at the level is left alone: level 2 sent to a control
        // that reports 2 causes no WM_PMX_SETZOOM.
        if (force || SendMessage(target, WM_PMX_GETZOOM) != level)
            SendMessage(target, WM_PMX_SETZOOM, WPARAM(level));
    }
}

void CPmxCtrlView::GetMailListBox(PmxBoxInfo* box)
{
    if (QWidget* list = mailListControl())
        SendMessage(list, WM_PMX_GETBOX, 0, reinterpret_cast<LPARAM>(box));
}

LRESULT CPmxCtrlView::ShowMailListBox(PmxBoxInfo* box, WPARAM wParam)
{
    QWidget* list = mailListControl();
    if (!list)
        return 0;
    // A null box asks the list to reload instead of selecting another box.
    return box ? SendMessage(list, WM_PMX_SELECTBOX, wParam, reinterpret_cast<LPARAM>(box))
               : SendMessage(list, WM_PMX_RELOADBOX, wParam, 0);
}

void CPmxCtrlView::CloseMailListBox()
{
    if (m_popup && m_openPopupKind == PmxCtrlKind::MailList)
        SendMessage(m_popup, WM_PMX_CLOSEBOX);
    if (m_main && m_mainKind == PmxCtrlKind::MailList)
        SendMessage(m_main, WM_PMX_CLOSEBOX);
}

LRESULT CPmxCtrlView::RefreshMailListTitle()
{
    if (m_popup && m_openPopupKind == PmxCtrlKind::MailList)
        SendMessage(m_popup, WM_PMX_REFRESHTITLE);
    // The popup's answer is dropped; the caller gets the main control's, or 0 when that is not a
    // mail list.
    return m_main && m_mainKind == PmxCtrlKind::MailList ? SendMessage(m_main, WM_PMX_REFRESHTITLE) : 0;
}

void CPmxCtrlView::SetComposeMode(int* mode)
{
    if (QWidget* target = kindControl(PmxCtrlKind::Compose))
        SendMessage(target, WM_PMX_COMPOSEMODE, 0, reinterpret_cast<LPARAM>(mode));
}

void CPmxCtrlView::SetComposeSession(PmxAccountInfo* info)
{
    if (QWidget* target = kindControl(PmxCtrlKind::Compose))
        SendMessage(target, WM_PMX_COMPOSESESSION, 0, reinterpret_cast<LPARAM>(info));
}

void CPmxCtrlView::SetAddressBookHostInfo(PmxAccountInfo* info)
{
    if (QWidget* target = kindControl(PmxCtrlKind::AddressBook))
        SendMessage(target, WM_PMX_ADDRHOSTINFO, 0, reinterpret_cast<LPARAM>(info));
}

void CPmxCtrlView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    // When the pane itself is activated, the activation is passed to a view inside it. The view
    // just deactivated is reused if it belongs to this pane, otherwise the control names its
    // active view; with no view at all nothing is activated.
    if (activate && activated == this && m_main) {
        QWidget* view = deactivated && isAncestorOf(deactivated) ? deactivated : nullptr;
        if (!view)
            view = reinterpret_cast<QWidget*>(SendMessage(m_main, WM_PMX_GETACTIVEVIEW));
        if (!view)
            return;
        if (Frame* frame = topFrame())
            frame->SetActiveView(view, false);
        SendMessage(m_main, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(view));
        return;
    }
    View::OnActivateView(activate, activated, deactivated);
}

void CPmxCtrlView::OnSysRestore(unsigned id)
{
    // Windows uses the low four bits of a system command internally, so they are masked off:
    // 0xF122 & 0xFFF0 gives 0xF120, which is SC_RESTORE.
    if ((id & 0xFFF0) != SC_RESTORE)
        return;
    Frame* frame = topFrame();
    if (m_popup) {
        // A disabled frame takes no mouse or keyboard input, which leaves that to the control
        // activated next.
        if (frame)
            frame->setEnabled(false);
        SendMessage(m_popup, WM_ACTIVATE, WA_ACTIVE, 0);
    }
    if (m_main && SendMessage(m_main, WM_PMX_ISFRAME)) {
        if (frame)
            frame->setEnabled(false);
        SendMessage(m_main, WM_ACTIVATE, WA_ACTIVE, 0);
    }
}

bool CPmxCtrlView::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    if (!m_main)
        return false; // an empty pane leaves the commands to the frame
    PmxCmdMsg msg{id, code, extra, info};
    // The result of the send is not used: with a main control open, the command counts as handled
    // here whatever the control did with it.
    SendMessage(m_main, WM_PMX_CMDMSG, 0, reinterpret_cast<LPARAM>(&msg));
    return true;
}

void CPmxCtrlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_main) {
        m_main->setGeometry(rect());
        SendMessage(m_main, WM_SIZE);
    }
}
