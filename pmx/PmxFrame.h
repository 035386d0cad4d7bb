#pragma once
// CPmxFrame: the window behind every plug-in control. Frame mode: a top-level window of its own (no
// Qt parent; its owner is its transient parent) with menu bar, tool bar, status bar, title bar and a
// saved placement, whose module is the host's active module while it is open. View mode: a borderless
// child filling a pane of its parent. A control may open one nested control, of its own module or of
// another, in either mode.
//
// The host and a nested control reach a control through its window messages (WM_PMX_*) and its
// virtual operations only: a frame of another module is never cast to its class, and its non-virtual
// members are never called. A control frees itself: closing hides it and deletes it later; messages
// that arrive after the close was requested are ignored. Only the module that made a control frees it.

#include "pmx/PmxTypes.h"
#include "platform/ui/Frame.h"
#include "shared/PmxSettings.h"

#include <QPointer>

#include <string>

class QMenuBar;
class QToolBar;
class QVBoxLayout;
class CPmxTitleBar;

class CPmxFrame : public tv::ui::Frame {
public:
    using UINT = tv::ui::UINT;
    using WPARAM = tv::ui::WPARAM;
    using LPARAM = tv::ui::LPARAM;
    using LRESULT = tv::ui::LRESULT;

    CPmxFrame();
    ~CPmxFrame() override;
    CPmxFrame(const CPmxFrame&) = delete;
    CPmxFrame& operator=(const CPmxFrame&) = delete;

    // ---- Virtual operations, in their fixed order ----
    // Opens the control as a top-level window; FALSE (nothing reported) without a resource
    // identifier or when the window cannot be made.
    virtual BOOL CreateAsFrame(QWidget* parent, DWORD32 style);
    // Saves the placement and closes; the result of CloseCtrlWindow.
    virtual int DestroyAsFrame();
    // Opens the control as a child of parent, filling it.
    virtual BOOL CreateAsView(QWidget* parent, DWORD32 style);
    virtual int DestroyAsView();
    // Opens a control of this module nested in this one; refused (long beep) while one is open.
    virtual BOOL OpenLocalCtrl(CPmxFrame* control, int mode, const PmxContInfo* info);
    // The same with a control of another module (its handle); the control, or null.
    virtual CPmxFrame* OpenDllCtrl(void* module, int mode, const PmxContInfo* info);
    virtual QWidget* AttachFrameCtrl(CPmxFrame* control);
    virtual QWidget* AttachViewCtrl(CPmxFrame* control);
    // Called by the framework's views from their activation.
    virtual void OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated);
    // WM_PMX_NOTIFY(code, value) to the notify window, posted or sent; nothing without one.
    virtual LRESULT NotifyParent(unsigned code, LPARAM value, BOOL post);
    virtual PmxParentInfo GetParentInfo();
    virtual void SetParentInfo(const PmxParentInfo* info);
    virtual PmxContInfo GetContInfo();
    virtual void SetContInfo(const PmxContInfo* info);
    virtual PmxContOption* GetContOption();
    virtual void SetContOption(const PmxContOption* option);
    // Empties the caller's menu bar and fills it with this control's menu (whose items send their
    // commands to the window holding the bar). 0 when there is none.
    virtual BOOL LoadCtrlMenu(QMenuBar* menu);
    virtual int CtrlHook(void* pointer);
    // Fills the caller's tool bar with this control's buttons. 0 when there is none.
    virtual BOOL LoadCtrlToolBar(QToolBar* bar);
    // The status text of a command (up to its first newline) into a 256-byte buffer; 0 and an empty
    // text when there is none or it does not fit.
    virtual BOOL GetCmdText(UINT id, char* buffer);
    // The target frame translates this control's accelerators from now on.
    virtual int HandAccelTable(tv::ui::Frame* target);
    virtual void SetColorSet(int set, BOOL all);
    virtual void SetColors(int set, const PmxColorPair* pair, BOOL all);
    virtual int GetColorSet();
    virtual void SetZoom(int level, BOOL all);
    virtual int GetZoom();
    // The frame's own command map, without views.
    virtual bool OnCmdMsgSelf(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info);

    // The frame's loading in frame mode: menu, accelerators and title of the resource identifier,
    // then OnCreate. Subclasses may switch the resource identifier before calling it.
    virtual BOOL LoadFrame(unsigned resourceId, DWORD32 style, QWidget* parent);
    // Creates the client views (AddClientView); FALSE fails the creation. The base creates none.
    virtual BOOL OnCreateClient();

    // ---- Queries and helpers ----
    int IsFrameMode() const { return m_mode; }
    BOOL IsViewMode() const { return m_mode == 0; }
    void SetMode(int mode) { m_mode = mode; }
    BOOL IsNestedActive() const;
    BOOL HasNestedView() const;
    LRESULT SendToNested(UINT message, WPARAM wParam, LPARAM lParam);
    CPmxFrame* GetNested() const { return IsNestedActive() ? m_nested : nullptr; }
    tv::ui::Frame* GetTopFrame();
    tv::ui::Frame* GetActivationFrame() { return GetTopFrame(); }
    QWidget* GetTopActiveView();
    QWidget* GetOwnView();
    // The first pane (id 0xE900); of a splitter client, its pane (0, 0).
    QWidget* GetFirstPane() const;
    BOOL IsAccelCommand() const { return m_accelCommand; }
    void EnableFrameMenus(BOOL enable);
    void UpdateTitleBarForZoom(int level);
    // The client area less tool bar and status bar, in this window's coordinates.
    QRect GetInnerRect() const;
    void MergeCtrlMenu(CPmxFrame* control);
    void SaveWindowPos();
    void RestoreWindowPos();
    // Without a stored placement: the reading size, centred on the owner.
    void placeForReading();
    int CloseCtrlWindow();

    // True once the window was created and until it was closed.
    bool HasWindow() const { return m_created && !m_closing; }
    bool IsClosing() const { return m_closing; }
    unsigned GetResourceId() const { return m_resourceId; }
    CPmxTitleBar* GetTitleBar() const { return m_titleBar; }
    QToolBar* GetToolBar() const { return m_toolBar; }
    CPmxSettings& Settings() { return m_settings; }
    QWidget* GetParentWindow() const { return m_parentWindow; }
    // Puts a view or splitter into the client area, below the title bar.
    void AddClientView(QWidget* view);

    // The placement text "%i:…" (ten numbers) of a window, and its parse (false unless exactly ten
    // integers). Values: flags, show state, minimised x y, maximised x y, normal left top right bottom.
    static std::string FormatPlacement(const int values[10]);
    static bool ParsePlacement(const std::string& text, int values[10]);

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    bool OnCmdMsg(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    void GetMessageString(UINT id, std::string& text) override;
    bool preTranslateMessage(tv::ui::MSG& msg) override;

protected:
    // Notifications from a nested control.
    virtual void OnPmxNotify(unsigned code, LPARAM value);
    void OnClose();
    void OnBackToBoxSelect();
    void OnBack();
    void OnZoomIn();
    void OnZoomOut();
    int OnCreate();
    // Opens another module's control as a frame nested in this one, without a title bar and with
    // this frame's flag words 0 and 2; the control, or null.
    CPmxFrame* OpenNestedFrame(void* module);

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Switches to the menu, tool bar and accelerators of another resource (a frame whose panes have
    // keys of their own); the menu and tool bar follow at the next activation or menu load.
    void UseResource(unsigned resourceId);

    // Fields a subclass sets before the window is created.
    unsigned m_resourceId = 0;
    int m_clientAdjust[4] = {0, 0, 0, 0};
    COLORREF m_captionText = 0;
    COLORREF m_captionBkgd = 0;
    std::string m_ctrlName = "PmxCtrl";
    const UINT* m_indicators = nullptr;
    int m_indicatorCount = 0;

    CPmxSettings m_settings;
    PmxContOption m_option{};
    PmxParentInfo m_parentInfo;
    PmxContInfo m_contInfo;

private:
    void showNestedSiblings(bool show);
    void sizeToParent();
    tv::ui::LRESULT protocolMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void zoomTo(int level);
    void sendToViews(UINT message, WPARAM wParam, LPARAM lParam, BOOL all);
    template <typename Block>
    Block nestedOrOwn(UINT getMessage, const Block& own);
    template <typename Block>
    void setNestedOrOwn(UINT setMessage, Block& own, const Block* block);

    int m_mode = 1;
    QPointer<QWidget> m_savedView;
    tv::ui::HACCEL m_parkedAccel;
    bool m_accelParked = false;
    void* m_prevModule = nullptr;
    bool m_moduleSwapped = false;
    QPointer<QWidget> m_currentChildView;
    CPmxTitleBar* m_titleBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QWidget* m_client = nullptr;
    QVBoxLayout* m_clientLayout = nullptr;
    CPmxFrame* m_nested = nullptr;
    QPointer<QWidget> m_nestedWindow;
    QPointer<QWidget> m_parentWindow;
    bool m_accelCommand = false;
    bool m_created = false;
    bool m_closing = false;
};
