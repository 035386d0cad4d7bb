#pragma once
// The right pane of the main frame: the host of the plug-in controls. It loads the plug-in modules
// of the product folder by absolute path, keeps the mail list as a child control for the whole
// session, opens at most one further control at a time as a top-level popup, and is the main
// program's only sender of host-to-control messages, each to the receiver kind it is meant for.

#include "platform/ui/Frame.h"
#include "pmx/PmxTypes.h"

#include <QPointer>
#include <QWidget>

#include "shared/ComposeProtocol.h"

#include <array>
#include <string>

class CPmxFrame;

enum class PmxCtrlKind : int { MailList = 1, Compose = 2, AddressBook = 3, ShortcutBook = 4 };

// The module file of a kind (absolute, in the product folder). In builds with tests only, the
// environment variables TAVREL_MAILLIST_MODULE, TAVREL_COMPOSE_MODULE, TAVREL_ADDRESSBOOK_MODULE and
// TAVREL_SHORTCUTBOOK_MODULE name another module file (absolute path) that stands in for that kind.
std::string PmxModuleFile(PmxCtrlKind kind);

class CPmxCtrlView : public QWidget, public tv::ui::View, public tv::ui::MessageTarget {
public:
    explicit CPmxCtrlView(QWidget* parent = nullptr);
    ~CPmxCtrlView() override;

    // The module of the kind, loaded once and kept; null when it cannot be loaded.
    void* LoadPluginModule(PmxCtrlKind kind);
    // 1 with the main control made (or, while the mail list module is not built yet, an empty
    // pane), 0 after a reported failure.
    int CreateMainControl();
    CPmxFrame* CreatePopupControl();
    void DeleteMainControl();
    void ForgetPopupControl() { m_popup = nullptr; }
    void FreePluginModules();
    void SetMainKind(PmxCtrlKind kind) { m_mainKind = kind; }
    PmxCtrlKind GetMainKind() const { return m_mainKind; }
    void SetPopupKind(PmxCtrlKind kind) { m_popupKind = kind; }

    CPmxFrame* MainControl() const { return m_main; }
    QWidget* PopupControl() const;

    int LoadControlMenu(QMenuBar* menu);
    int LoadControlToolBar(int flag, QToolBar* bar);
    int GetControlCmdText(tv::ui::UINT id, std::string& text);
    int GiveAccelerators(tv::ui::Frame* frame);
    void GetControlOption(PmxContOption* option);
    void SetControlOption(const PmxContOption* option);
    void SetControlColors(int scheme, PmxColorPair* pair);
    void SetControlZoom(int level, bool force);
    void GetMailListBox(PmxBoxInfo* box);
    tv::ui::LRESULT ShowMailListBox(PmxBoxInfo* box, tv::ui::WPARAM wParam);
    void CloseMailListBox();
    tv::ui::LRESULT RefreshMailListTitle();
    void SetComposeMode(int* mode);
    void SetComposeSession(PmxAccountInfo* info);
    void SetAddressBookHostInfo(PmxAccountInfo* info);

    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    void OnSysRestore(unsigned id);
    bool OnCmdMsg(tv::ui::UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    // Plug-ins address the host view as a message target, but it handles no message of its own:
    // every one goes on to the frame.
    tv::ui::LRESULT windowProc(tv::ui::UINT, tv::ui::WPARAM, tv::ui::LPARAM, bool& handled) override
    {
        handled = false;
        return 0;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    tv::ui::Frame* topFrame() const;
    // newPmxCtrl and CreatePmxWindowEx for mode 0 (child) or 1 (popup); failures are reported.
    CPmxFrame* openKind(void* module, int mode);
    QWidget* mailListControl() const;
    QWidget* kindControl(PmxCtrlKind kind) const;
    void error(const char* utf8);

    void* m_mainModule = nullptr;
    CPmxFrame* m_main = nullptr;
    void* m_popupModule = nullptr;
    QPointer<QWidget> m_popup;
    PmxCtrlKind m_mainKind = PmxCtrlKind::MailList;
    PmxCtrlKind m_popupKind = PmxCtrlKind::Compose;
    PmxCtrlKind m_openPopupKind = PmxCtrlKind::Compose;
    std::array<void*, 4> m_modules{};
};
