#pragma once
// Frames and views: a frame window with an active view, accelerators, a menu bar taken from a table
// and status-bar prompts; views that are told when they become active or inactive; static splitters
// with pane ids; and the owner relation of top-level popups.

#include "platform/ui/Command.h"
#include "platform/ui/Message.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>

#include <string>
#include <vector>

namespace tv::ui {

inline constexpr int AFX_IDW_TOOLBAR = 0xE800;
inline constexpr int AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr int AFX_IDW_PANE_FIRST = 0xE900;

class Frame;

// A view: a widget that becomes its frame's active view when it takes the focus or is made active,
// and that gets commands first while it is.
class View : public CommandTarget {
public:
    // The base gives the activated view the focus.
    virtual void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated);
    // The frame whose active view this view becomes; the base: the nearest Frame ancestor.
    virtual Frame* GetParentFrame() const;
};

class Frame : public QMainWindow, public MessageTarget, public CommandTarget {
public:
    // With flags without Qt::Window the frame is a child widget of parent.
    explicit Frame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~Frame() override;

    QWidget* GetActiveView() const { return m_activeView; }
    // Makes view (or none) the active view. The old view is told it is deactivated; the new one that
    // it is activated only when notify.
    void SetActiveView(QWidget* view, bool notify = true);

    // The accelerator table translated for key-downs inside this frame; none when null.
    HACCEL m_hAccelTable;

    // The menu bar shown; SetMenu returns the previous one, which the caller owns again.
    QMenuBar* GetMenu() const { return m_menu; }
    QMenuBar* SetMenu(QMenuBar* menu);

    // Status-bar text (code page 932).
    void SetMessageText(const std::string& text);
    // The status prompt of a command; the base: the status part of the prompt table's entry, empty
    // when there is none.
    virtual void GetMessageString(UINT id, std::string& text);
    void SetPromptTable(PromptTable prompts) { m_prompts = std::move(prompts); }

    // WM_COMMAND: a menu or accelerator command whose update pass disables it is dropped; others are
    // routed with OnCmdMsg. True when handled.
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
    // The active view first, then the frame's own command map.
    bool OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info) override;
    // Updates the command state of the tool bars' buttons (called at idle).
    virtual void OnUpdateCmdUI();

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool preTranslateMessage(MSG& msg) override;

private:
    QPointer<QWidget> m_activeView;
    QPointer<QMenuBar> m_menu;
    QWidget* m_menuHolder = nullptr;
    PromptTable m_prompts;
    QMetaObject::Connection m_focusTracking;
};

// The nearest Frame that contains the widget (the widget itself when it is one); null when none.
Frame* parentFrame(const QWidget* widget);

// A splitter of one row or one column of panes, each with the pane id of its row and column.
class StaticSplitter : public QSplitter {
public:
    StaticSplitter(int rows, int cols, QWidget* parent = nullptr);

    static int IdFromRowCol(int row, int col) { return AFX_IDW_PANE_FIRST + row * 16 + col; }
    int GetRowCount() const { return m_rows; }
    int GetColumnCount() const { return m_cols; }

    // Puts the view in its pane (the splitter owns it) and gives it the pane id.
    void CreateView(int row, int col, QWidget* view);
    QWidget* GetPane(int row, int col) const;

    // Ideal and minimum extents of a column or row; RecalcLayout applies them: panes get their ideal
    // extent in order, the last the rest, and an ideal below the minimum hides the pane (0).
    void SetColumnInfo(int col, int ideal, int min);
    void GetColumnInfo(int col, int& current, int& min) const;
    void SetRowInfo(int row, int ideal, int min);
    void RecalcLayout();

    // The pane that is its frame's active view, else the pane holding the focus; null when none.
    virtual QWidget* GetActivePane(int* row = nullptr, int* col = nullptr) const;
    // Makes the pane active (the frame's active view when it is a view) and gives it the focus.
    void SetActivePane(int row, int col);

private:
    int index(int row, int col) const { return m_rows == 1 ? col : row; }
    int m_rows;
    int m_cols;
    std::vector<int> m_ideal;
    std::vector<int> m_min;
};

// Makes a parentless top-level window owned by owner's window: it stays above the owner, stays
// usable while the owner is disabled, and is destroyed with the owner.
void SetOwner(QWidget* popup, QWidget* owner);

} // namespace tv::ui
