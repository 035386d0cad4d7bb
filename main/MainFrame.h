#pragma once
// The main program's top-level window: a splitter with the accounts-and-boxes pane on the left and
// the plug-in host on the right, two tool bars and a status bar. It takes menu and accelerators from
// whichever side is active, applies zoom and colours to both panes, opens the popup controls while
// disabling itself, and answers the events of the pane and of the controls.

#include "main/AppSettings.h"
#include "platform/ui/Frame.h"
#include "pmx/PmxTypes.h"

#include <QToolBar>

#include <functional>
#include <optional>

class CActCtlView;
class CPmxCtrlView;

// Commands of the frame.
enum MainCommand : tv::ui::UINT {
    ID_OPTIONS = 8464,
    ID_ADDRESSBOOK = 8480,
    ID_SHORTCUTBOOK = 8481,
    ID_SORT_RUN = 8482,
    ID_SORT_ADD = 8483,
    ID_SORT_DELETE = 8484,
    ID_BACKUP = 8489,
    ID_RESTORE = 8490,
    ID_MAIL_IMPORT = 9012,
    ID_MAIL_EXPORT = 9013,
    ID_DEFAULT_MAILER = 8544,
    ID_MANUAL = 8545,
    ID_ZOOM_FIRST = 8512,
    ID_ZOOM_LAST = 8519,
    ID_ZOOM_IN = 8520,
    ID_ZOOM_OUT = 8521,
    ID_TB_ADDRESSBOOK = 22772,
    ID_TB_SHORTCUTBOOK = 22773,
    ID_TB_ZOOM_IN = 22774,
    ID_TB_ZOOM_OUT = 22775,
    ID_TB_SORT = 22780,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

class CMainSplitter : public tv::ui::StaticSplitter {
public:
    explicit CMainSplitter(QWidget* parent);
    QWidget* GetActivePane(int* row = nullptr, int* col = nullptr) const override;
    // Gives the left column its width, kept when the splitter grows from a smaller size.
    void SetLeftWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_leftWidth = -1;
};

class CMainFrame : public tv::ui::Frame {
public:
    explicit CMainFrame(tv::main::CAppSettings& settings);
    ~CMainFrame() override;

    // Window creation, announcement and client panes; false when a part cannot be made.
    bool Create();

    CActCtlView* AccountsPane() const { return m_act; }
    CPmxCtrlView* HostView() const { return m_host; }
    CMainSplitter* Splitter() const { return m_splitter; }
    QToolBar* GeneralToolBar() const { return m_generalBar; }
    QToolBar* MailToolBar() const { return m_mailBar; }
    bool PopupOpen() const { return m_savedAccel.has_value(); }

    tv::ui::LRESULT ShowBox(int box, intptr_t account);
    int SplitWidth(bool collapse);
    // Brings the frame and then its open popup to the front (a second start's "activate").
    void Activate();
    int ActivationCount() const { return m_activations; }
    // Called once the frame has accepted its closing (the program then ends).
    std::function<void()> onClosed;
    // Closes every open control window (popups and the controls' own windows), the innermost first.
    // Each asks its own closing question and may refuse: false then, and the rest stay open. With
    // keepDrafts nothing is asked: what was typed is kept as a draft.
    bool CloseControls(bool keepDrafts);
    // The session ends (SIGTERM, logout without questions): the controls keep their drafts and the
    // frame closes.
    void EndSession();
    // True after a restore: the program ends without writing its settings into the restored folder.
    bool SettingsFrozen() const { return m_settingsFrozen; }

    void GetMessageString(tv::ui::UINT id, std::string& text) override;
    // The active side's keys first; then the main window's own function keys, wherever the focus is.
    bool preTranslateMessage(tv::ui::MSG& msg) override;
    bool OnCmdMsg(tv::ui::UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    // The function keys of the main window that work whichever side is active (unless that side's
    // own table takes the key).
    static const tv::ui::HACCEL& FrameKeys();
    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onPmxNotify(unsigned code, tv::ui::LPARAM value);
    void onActNotify(unsigned event, tv::ui::LPARAM value);
    void zoom(tv::ui::UINT id);
    void openPopup(int kind, intptr_t account);
    void options();
    void takeControlMenus(bool keepMenu);
    void setFrameMenu(QMenuBar* menu);
    void menusOn(bool on);
    void reshowMailList();
    void layOut(bool collapse);
    void optionRoundTrip();
    void applyColors();
    bool storeAnswer(bool wantRules);
    // The mail-data commands (MainFrameMailData.cpp).
    void mailDataCommands();
    void addSortRule(tv::ui::LPARAM mail);
    void sortExecute();
    void transferMailText(bool import);
    void backupOrRestore(bool restore);

    bool m_sessionEnding = false;
    tv::main::CAppSettings& m_settings;
    CMainSplitter* m_splitter = nullptr;
    CActCtlView* m_act = nullptr;
    CPmxCtrlView* m_host = nullptr;
    QWidget* m_activePane = nullptr;
    QToolBar* m_generalBar = nullptr;
    QToolBar* m_mailBar = nullptr;
    QMenuBar* m_defaultMenu = nullptr;
    std::optional<tv::ui::HACCEL> m_savedAccel;
    int m_transfer = 3;
    int m_activations = 0;
    bool m_settingsFrozen = false;
    // What the current account's store answers for the sorting commands; recomputed after an
    // account switch, a box or rule change and the engine's "mail data changed".
    struct StoreCache {
        bool valid = false;
        bool rules = false;
        bool userBoxes = false;
    } m_store;
};
