#pragma once
// The left pane of the main frame: a speaking list of the current account's entry points (the
// account with several accounts, send and receive, new mail, the unread list, every box with its
// counts). A keyboard move selects a box and, 400 ms after the last move, the frame shows it; a click
// shows it at once. The pane supplies the frame's menu and accelerators while it is active, carries
// the account and box commands, and relays the engine's notifications to the frame.

#include "engine/ui/SpokenNotifier.h"
#include "main/ActItems.h"
#include "platform/os/WinTypes.h"
#include "platform/ui/Frame.h"

#include <QListWidget>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The main program's notifier (title "タヴレル" once the pane is made).
CSpokenNotifier& MainNotifier();

// Command ids of the pane.
enum ActCommand : tv::ui::UINT {
    ID_ACT_NEWMAIL = 8448,
    ID_ACT_SENDRECV = 8449,
    ID_ACT_RECEIVE = 8450,
    ID_ACT_HANGUP = 8451,
    ID_ACT_SEND = 8452,
    ID_ACT_SWITCH = 8465,
    ID_ACT_EDITACCOUNT = 8466,
    ID_ACT_NEWACCOUNT = 8467,
    ID_ACT_DELACCOUNT = 8468,
    ID_ACT_RENAMEBOX = 8485,
    ID_ACT_NEWBOX = 8486,
    ID_ACT_DELBOX = 8487,
    ID_ACT_OPTIMIZE = 8488,
    ID_ACT_DELETEKEY = 8048,
    ID_ACT_NEXTPANE = 8049,
    ID_ACT_SPEED = 8050,
    ID_ACT_ACCOUNT_FIRST = 8080,
    ID_ACT_ACCOUNT_LAST = 8179,
};

// WM_ACT_NOTIFY events.
enum ActEvent : unsigned {
    ACT_ACTIVATED = 1,
    ACT_DEACTIVATED = 2,
    ACT_TRANSFER_BEGIN = 3,
    ACT_TRANSFER_END = 4,
    ACT_NEWMAIL = 5,
    ACT_RUN_BEGIN = 6,
    ACT_RUN_END = 7,
    ACT_COMPOSE = 10,
    ACT_NEXTPANE = 101,
    ACT_ACCOUNT_SWITCHED = 102,
    ACT_ACCOUNT_CHANGED = 103,
};

// Zoom tables by level 0-7.
inline constexpr int kActFontPoints[8] = {9, 10, 11, 12, 14, 18, 20, 24};
inline constexpr int kActIconSize[8] = {48, 64, 80, 96, 112, 128, 144, 160};
inline constexpr int kActRowSpacing[8] = {90, 110, 130, 150, 180, 220, 250, 290};

class CActCtlView : public QListWidget, public tv::ui::View, public tv::ui::MessageTarget {
public:
    explicit CActCtlView(QWidget* parent = nullptr);
    ~CActCtlView() override;

    // The initial update: the notifier's title and the list.
    void OnInitialUpdate();
    // Without an account: the welcome message asking for the first mail address.
    void WelcomeWithoutAccount();

    intptr_t GetAccount() const { return m_account; }
    int GetSelectedBox() const;
    int GetLineLength(int kind, intptr_t account) const;
    void GetMailDbPaths(std::string& database, std::string& dataFile) const;
    void Refresh();
    void Rebuild();
    void SetColors(COLORREF background, COLORREF text);
    void SetZoom(int level);
    int Zoom() const { return m_zoom; }
    // The width the pane's content needs.
    int ContentWidth() const;
    // The wait after the last keyboard move before the frame shows the box (400 ms); setting it
    // restarts a pending wait. True while a box waits to be shown.
    std::chrono::milliseconds SelectDelay() const { return m_selectTimer.intervalAsDuration(); }
    void SetSelectDelay(std::chrono::milliseconds delay) { m_selectTimer.setInterval(delay); }
    bool SelectPending() const { return m_selectTimer.isActive(); }
    // The pane's menu (8032) and accelerators (8033).
    static std::vector<tv::ui::MenuItem> MenuTable();
    static const tv::ui::HACCEL& Accelerators();
    static tv::ui::PromptTable Prompts();
    // The context menu of an entry (empty: none), given the accounts' titles in their order (the
    // switch submenu lists at most 99).
    static std::vector<tv::ui::MenuItem> ContextMenuTable(int data, const std::vector<std::string>& accounts);

    // Called when the current account's store may have changed (boxes, rules, engine code 6).
    std::function<void()> onStoreChanged;

    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    bool OnCmdMsg(tv::ui::UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillList();
    void applyZoomAndColors();
    void arrangeItems();
    void onCurrentChanged(QListWidgetItem* current);
    void reportSelection(bool atOnce);
    void onActivated(QListWidgetItem* item);
    void announceFocus();
    void postToFrame(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam);
    tv::ui::LRESULT sendToFrame(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam);
    void storeChanged();
    void switchTo(intptr_t account);
    std::string itemText(int row) const;

    // Commands.
    void newAccount();
    void editAccount();
    void deleteAccount();
    void switchByDialog();
    void newBox();
    void renameBox();
    void deleteBox();
    void optimise();
    void speechSpeed();

    intptr_t m_account = 0;
    int m_selectedBox = 1;
    int m_zoom = 0;
    COLORREF m_background = 0xFFFFFF;
    COLORREF m_text = 0;
    QTimer m_selectTimer;
    int m_spokenIndex = -1;
    bool m_mouse = false;
    bool m_filling = false;
    bool m_flagsChanged = false;
    intptr_t m_savedFlags = 0;
    std::vector<tv::main::ActItem> m_items;
};
