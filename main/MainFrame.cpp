/*
 * Runs the main window of the mail program, with an accounts pane on the left, a control host on
 * the right, and the menus, bars, keys and popup controls around them. Both panes report back
 * through windowProc, which hands their notices to onActNotify and onPmxNotify; these switch menus
 * and key tables, lay out the splitter and reload the mail list. Zoom, split, colours and
 * placement live in the CAppSettings object that the constructor receives by reference, and
 * closeEvent writes the last placement and split into it. Create has to run before commands and
 * messages arrive, because it builds the bars and panes the handlers use.
 */
#include "main/MainFrame.h"

#include "engine/core/MailDatabase.h"
#include "main/AboutDlg.h"
#include "main/ActCtlView.h"
#include "main/OptionsDlg.h"
#include "main/PmxCtrlView.h"
#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "platform/os/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Placement.h"
#include "platform/ui/QtText.h"
#include "pmx/PmxHost.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QWindow>

#include <algorithm>
#include <vector>

using namespace tv::ui;
using tv::cp::sj;
using tv::main::CAppSettings;

namespace {

constexpr const char* kStateValue = "State";
constexpr int kDefaultSplit = 130;

PromptTable framePrompts()
{
    PromptTable prompts = {
        {ID_OPTIONS, sj("タヴレルの動作環境を設定します")},
        {ID_ADDRESSBOOK, sj("アドレス帳を参照します")},
        {ID_SHORTCUTBOOK, sj("短縮帳を参照します")},
        {ID_SORT_RUN, sj("振り分けを実行します")},
        {ID_SORT_ADD, sj("振り分け条件を追加します")},
        {ID_SORT_DELETE, sj("振り分け条件を削除します")},
        {ID_BACKUP, sj("全てのメールデータ およびアカウント情報をバックアップします")},
        {ID_RESTORE, sj("全てのメールデータ およびアカウント情報を以前バックアップしたときの状態に戻します")},
        {ID_DEFAULT_MAILER, sj("タヴレルを mailto で起動するメーラーにします")},
        {ID_MAIL_IMPORT, sj("テキストファイルから選択ボックスにメールを取り込みます")},
        {ID_MAIL_EXPORT, sj("選択ボックスのメールデータをテキストファイルに書き出します")},
        {ID_TB_ADDRESSBOOK, sj("アドレス帳を参照します\nアドレス帳")},
        {ID_TB_SHORTCUTBOOK, sj("短縮帳を参照します\n短縮帳")},
        {ID_TB_ZOOM_IN, sj("画面表示を拡大します\n拡大")},
        {ID_TB_ZOOM_OUT, sj("画面表示を縮小します\n縮小")},
        {ID_TB_SORT, sj("振り分けボックスにメールを振り分けます\n振り分け")},
    };
    prompts.merge(CActCtlView::Prompts());
    return prompts;
}

const std::vector<UINT> kGeneralButtons = {ID_TB_ADDRESSBOOK, ID_TB_SHORTCUTBOOK, 0, ID_TB_SORT, 0,
                                           ID_TB_ZOOM_IN,     ID_TB_ZOOM_OUT};

// Rate 0 has a word of its own; another rate is appended to the word for enlarged, so 3 gives
// "拡大3".
std::string zoomWord(int rate) { return rate == 0 ? sj("通常画面") : sj("拡大") + std::to_string(rate); }

} // namespace

CMainSplitter::CMainSplitter(QWidget* parent) : StaticSplitter(1, 2, parent)
{
    // The new width is posted to the top-level window rather than stored here. CMainFrame takes
    // WM_MAIN_SPLITPOS as a width chosen by hand and turns automatic splitting off until the next
    // zoom change.
    QObject::connect(this, &QSplitter::splitterMoved, this, [this](int, int) {
        if (sizes().isEmpty())
            return;
        m_leftWidth = sizes().front();
        PostMessage(window(), WM_MAIN_SPLITPOS, WPARAM(m_leftWidth));
    });
}

// The wanted width is kept in m_leftWidth apart from the real pane size, so that resizeEvent can
// apply it again once there is room. With 300 wanted in a splitter 200 wide, the pane gets its 300
// when the splitter grows past that.
void CMainSplitter::SetLeftWidth(int width)
{
    m_leftWidth = width;
    SetColumnInfo(0, width, 0);
    RecalcLayout();
}

void CMainSplitter::resizeEvent(QResizeEvent* event)
{
    StaticSplitter::resizeEvent(event);
    // A width given while the frame was still small was cut short: give it now.
    if (m_leftWidth >= 0 && !sizes().isEmpty() && sizes().front() != m_leftWidth && width() > m_leftWidth)
        RecalcLayout();
}

// Column 1 is the answer whenever the active view is not the left pane, also when there is no
// frame or no active view. Either output pointer may be null.
QWidget* CMainSplitter::GetActivePane(int* row, int* col) const
{
    Frame* frame = parentFrame(this);
    QWidget* active = frame ? frame->GetActiveView() : nullptr;
    const int column = active == GetPane(0, 0) ? 0 : 1;
    if (row)
        *row = 0;
    if (col)
        *col = column;
    return GetPane(0, column);
}

CMainFrame::CMainFrame(CAppSettings& settings) : m_settings(settings)
{
    setWindowTitle(QStringLiteral("Tavrel"));
    setAccessibleName(QStringLiteral("Tavrel"));
    m_defaultMenu =
        CreateMenuBar({MenuItem(0, sj("ファイル(&F)"), {MenuItem(ID_APP_EXIT, sj("アプリケーションの終了(&X)"))})});
    SetMenu(m_defaultMenu);
    SetPromptTable(framePrompts());

    // The two tool bar zoom ids are registered one by one, apart from the range of menu ids; all
    // of them end in zoom(), which tells them apart by id.
    m_commands.onRange(ID_ZOOM_FIRST, ID_ZOOM_OUT, [this](UINT id) { zoom(id); });
    m_commands.on(ID_TB_ZOOM_IN, [this] { zoom(ID_TB_ZOOM_IN); });
    m_commands.on(ID_TB_ZOOM_OUT, [this] { zoom(ID_TB_ZOOM_OUT); });
    m_commands.on(ID_ADDRESSBOOK, [this] { openPopup(3, m_act ? m_act->GetAccount() : 0); });
    m_commands.on(ID_TB_ADDRESSBOOK, [this] { openPopup(3, m_act ? m_act->GetAccount() : 0); });
    m_commands.on(ID_SHORTCUTBOOK, [this] { openPopup(4, 0); });
    m_commands.on(ID_TB_SHORTCUTBOOK, [this] { openPopup(4, 0); });
    m_commands.on(ID_OPTIONS, [this] { options(); });
    // The general bar alone decides the new state and both bars take it, so they agree afterwards
    // even if just one of them was visible before.
    m_commands.on(ID_VIEW_TOOLBAR, [this] {
        const bool show = !m_generalBar->isVisible();
        m_generalBar->setVisible(show);
        m_mailBar->setVisible(show);
    });
    m_commands.on(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    m_commands.on(ID_APP_EXIT, [this] { close(); });
    m_commands.on(ID_APP_ABOUT, [this] {
        CAboutDlg dialog(this);
        dialog.DoModal();
    });

    m_commands.onUpdateRange(ID_ZOOM_FIRST, ID_ZOOM_LAST, [this](CmdUI& ui) {
        ui.Enable(true);
        // The checked entry is the one whose offset from ID_ZOOM_FIRST equals the current rate,
        // the same mapping that zoom() reverses when an entry is chosen.
        ui.SetCheck(ui.m_nID == UINT(ID_ZOOM_FIRST + m_settings.zoomRate) ? 1 : 0);
    });
    // Running or deleting rules needs at least one stored rule, while adding one needs a box of
    // the user's own to sort into; storeAnswer gives both answers from its cache.
    for (UINT id : {ID_SORT_RUN, ID_TB_SORT, ID_SORT_DELETE})
        m_commands.onUpdate(id, [this](CmdUI& ui) { ui.Enable(storeAnswer(true)); });
    m_commands.onUpdate(ID_SORT_ADD, [this](CmdUI& ui) { ui.Enable(storeAnswer(false)); });
    for (UINT id : {ID_MAIL_IMPORT, ID_MAIL_EXPORT})
        m_commands.onUpdate(id, [this](CmdUI& ui) { ui.Enable(m_act && m_act->GetSelectedBox() > 0); });
    mailDataCommands();
    m_commands.onUpdate(ID_VIEW_TOOLBAR, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_generalBar->isVisible() || m_mailBar->isVisible() ? 1 : 0);
    });
}

CMainFrame::~CMainFrame()
{
    // The menu is taken off the frame before anything is deleted. The default menu may be the one
    // showing or may have been set aside by setFrameMenu, so the comparison makes sure it is
    // deleted exactly once.
    QMenuBar* menu = SetMenu(nullptr);
    if (menu != m_defaultMenu)
        delete menu;
    delete m_defaultMenu;
}

// Builds the bars first, then the panes, then applies settings that need both. Returns false when
// the host cannot create its main control, and the steps after that point are then left out.
bool CMainFrame::Create()
{
    // Tool bars and status bar.
    m_generalBar = new QToolBar(toQt(sj("全般")), this);
    // Qt's saveState and restoreState recognise tool bars by object name. Renaming one, or
    // restoring before both bars are added, would lose its saved position.
    m_generalBar->setObjectName(QStringLiteral("toolbar128"));
    SetDlgCtrlID(m_generalBar, 128);
    LoadToolBar(m_generalBar, kGeneralButtons, framePrompts());
    addToolBar(Qt::TopToolBarArea, m_generalBar);
    m_mailBar = new QToolBar(toQt(sj("メール")), this);
    m_mailBar->setObjectName(QStringLiteral("toolbar166"));
    SetDlgCtrlID(m_mailBar, 166);
    addToolBar(Qt::TopToolBarArea, m_mailBar);
    statusBar()->setAccessibleName(toQt(sj("ステータスバー")));
    setProperty("_ID_TAVREL_FRAMEWINDOW_", 1);

    StopSpeech();
    SpeakText("TavRel", 4, 1);
    WaitWhileSpeaking(5);

    // The saved bar state, when there is one.
    using namespace tv::reg;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, tv::main::kCtrlBarStateKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = 0;
        // The first query asks just for the size, so the buffer can be made to fit. An empty value
        // or one of 1 MiB or more is ignored and the bars keep their default places.
        if (RegQueryValueEx(key, kStateValue, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
            size < (1u << 20)) {
            QByteArray state(int(size), '\0');
            if (RegQueryValueEx(key, kStateValue, nullptr, state.data(), &size) == ERROR_SUCCESS)
                restoreState(state);
        }
        RegCloseKey(key);
    }

    // Client panes. A saved placement that no screen shows counts as none; one partly off its
    // screen or larger than it is fitted onto it.
    tv::main::WindowPlacement& p = m_settings.placement;
    if (!p.isZero()) {
        if (const std::optional<QRect> fitted = tv::ui::usablePlacement(p.left, p.top, p.right, p.bottom)) {
            p.left = fitted->left();
            p.top = fitted->top();
            // Right and bottom are stored as left plus width and top plus height. QRect::right()
            // would be one less: left 100 and width 800 give 900 here, not 899, and the width
            // computed below relies on that.
            p.right = fitted->left() + fitted->width();
            p.bottom = fitted->top() + fitted->height();
        } else {
            p = {};
        }
    }
    // The width comes from the saved placement when there is one, otherwise from the widget's
    // present width.
    const int width = p.left != p.right ? p.right - p.left : this->width();
    // The unsigned comparison also catches negative positions, which turn into very large numbers.
    // In a frame 1000 wide, saved positions of 0, -5 and 1200 all become 500, while 300 is kept.
    if (m_settings.splitPos == 0 || unsigned(m_settings.splitPos) >= unsigned(width))
        m_settings.splitPos = width / 2;
    m_splitter = new CMainSplitter(this);
    m_act = new CActCtlView;
    m_host = new CPmxCtrlView;
    m_splitter->CreateView(0, 0, m_act);
    m_splitter->CreateView(0, 1, m_host);
    setCentralWidget(m_splitter);
    m_splitter->setStretchFactor(0, 0); // the left pane keeps its width when the frame is resized
    m_splitter->setStretchFactor(1, 1);
    // A change in the accounts pane's store makes the cached answers of storeAnswer stale; the
    // next menu update then reads the database again.
    m_act->onStoreChanged = [this] { m_store.valid = false; };
    if (!m_host->CreateMainControl())
        return false;
    optionRoundTrip();
    applyColors();
    m_act->SetZoom(m_settings.zoomRate);
    m_host->SetControlZoom(m_settings.zoomRate, true);
    layOut(false);
    m_act->OnInitialUpdate();
    return true;
}

// Reads the control's whole option set, changes the line length alone and writes it back, so the
// other options survive. It is repeated when the account changes, because the length is asked for
// per account.
void CMainFrame::optionRoundTrip()
{
    PmxContOption option{};
    m_host->GetControlOption(&option);
    option.HoriChars = m_act->GetLineLength(1, m_act->GetAccount());
    m_host->SetControlOption(&option);
}

void CMainFrame::applyColors()
{
    if (m_settings.schemes.empty())
        return;
    // The scheme number is clamped to the list: with three schemes, 7 selects index 2 and -1
    // selects index 0. The empty list has to be ruled out first, as it would have no valid index.
    const auto& scheme =
        m_settings.schemes[size_t(std::clamp<int>(m_settings.schemeNo, 0, int(m_settings.schemes.size()) - 1))];
    m_act->SetColors(scheme.bkgd, scheme.text);
    PmxColorPair pair{scheme.bkgd, scheme.text};
    m_host->SetControlColors(m_settings.schemeNo, &pair);
}

// Works out the left pane's width. With autoSplit 0 it is the position set by hand. With automatic
// splitting, rate 0 gives 130 and also overwrites splitPos; at other rates it is the content's
// width, or 0 when collapse is asked for above rate 3. So rate 5 hides the accounts pane while the
// mail side is active, and rate 2 does not.
int CMainFrame::SplitWidth(bool collapse)
{
    int width;
    if (m_settings.autoSplit == 0) {
        width = m_settings.splitPos;
    } else if (collapse && m_settings.zoomRate > 3) {
        width = 0;
    } else if (m_act) {
        width = m_act->ContentWidth();
    } else {
        width = m_settings.splitPos = kDefaultSplit;
    }
    if (m_settings.zoomRate == 0 && m_settings.autoSplit != 0) {
        m_settings.splitPos = kDefaultSplit;
        return kDefaultSplit;
    }
    // The result is kept between 0 and the central widget's width; before a central widget exists,
    // the frame's own width is the limit.
    return std::clamp(width, 0, std::max(0, centralWidget() ? centralWidget()->width() : this->width()));
}

void CMainFrame::layOut(bool collapse)
{
    if (!m_splitter)
        return;
    m_splitter->SetLeftWidth(SplitWidth(collapse));
}

// Shows a box of an account in the right pane, first turning the main control back into a mail
// list if it is of another kind. Box -1 stands for the unopened mails and gets its title here.
LRESULT CMainFrame::ShowBox(int box, intptr_t account)
{
    PmxBoxInfo info;
    info.account = static_cast<int32_t>(account);
    info.box = box;
    if (box == -1) {
        const std::string name = sj("未開封メール");
        // At most one byte less than the array's size is copied, so a long name cannot overwrite
        // the last byte.
        std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name - 1));
    }
    if (m_host->GetMainKind() != PmxCtrlKind::MailList) {
        m_host->SetMainKind(PmxCtrlKind::MailList);
        m_host->CreateMainControl();
    }
    m_host->SetControlZoom(m_settings.zoomRate, false);
    return m_host->ShowMailListBox(&info, 0);
}

// Every zoom command turns automatic splitting back on, which drops a width set by hand. The rate
// is stored before layOut runs, because SplitWidth reads it from the settings.
void CMainFrame::zoom(UINT id)
{
    m_settings.autoSplit = 1;
    int rate = m_settings.zoomRate;
    const bool relative = id == ID_ZOOM_IN || id == ID_ZOOM_OUT || id == ID_TB_ZOOM_IN || id == ID_TB_ZOOM_OUT;
    if (id == ID_ZOOM_IN || id == ID_TB_ZOOM_IN)
        rate = (rate + 1) % 8;
    else if (id == ID_ZOOM_OUT || id == ID_TB_ZOOM_OUT)
        rate = rate == 0 ? 7 : rate - 1;
    else
        rate = int(id - ID_ZOOM_FIRST);
    m_settings.zoomRate = rate;
    m_act->SetZoom(rate);
    m_host->SetControlZoom(rate, false);
    int col = 0;
    m_splitter->GetActivePane(nullptr, &col);
    // The accounts pane may collapse just when the right pane is the active one, so the side being
    // worked in stays visible.
    layOut(col == 1);
    m_act->Refresh();
    // The new rate is spoken for step commands, and not when a particular rate was picked from the
    // menu.
    if (relative) {
        StopSpeech();
        SpeakText(zoomWord(rate).c_str(), 4, 1);
    }
}

// Opens a popup control over the disabled frame and sets the frame's key table aside. On success
// both stay that way after this returns, until PMXN_CLOSED with a nonzero value brings them back.
// Kind 2 is given the account passed in, kind 3 the accounts pane's current one, and kind 4 none.
void CMainFrame::openPopup(int kind, intptr_t account)
{
    setEnabled(false);
    m_savedAccel = m_hAccelTable;
    m_hAccelTable = nullptr;
    PmxContOption option{};
    m_host->GetControlOption(&option);
    // Bit 1 says that a tool bar is visible and bit 2 that the status bar is, so 3 means both. The
    // option is set before the popup is created.
    option.LayoutOption =
        (m_generalBar->isVisible() || m_mailBar->isVisible() ? 1 : 0) | (statusBar()->isVisible() ? 2 : 0);
    m_host->SetControlOption(&option);
    m_host->SetPopupKind(static_cast<PmxCtrlKind>(kind));
    if (!m_host->CreatePopupControl()) {
        // No closing notice will come: the frame is usable again at once.
        m_hAccelTable = *m_savedAccel;
        m_savedAccel.reset();
        setEnabled(true);
        return;
    }
    m_host->SetControlZoom(m_settings.zoomRate, false);
    PmxAccountInfo info{account, 2};
    if (kind == 3) {
        info.account = m_act->GetAccount();
        m_host->SetAddressBookHostInfo(&info);
    } else if (kind == 2) {
        int mode = 1;
        m_host->SetComposeMode(&mode);
        m_host->SetComposeSession(&info);
    }
}

void CMainFrame::options()
{
    PmxContOption option{};
    m_host->GetControlOption(&option);
    // The dialog works on a local copy of the control's option, which is written back after OK;
    // cancelling leaves the control's option as it was.
    COptionsDlg dialog(m_settings, this);
    if (dialog.Run(&option) != IDOK)
        return;
    applyColors();
    m_host->SetControlOption(&option);
}

// Replaces the frame's menu and disposes of the old one, except the default menu, which the
// destructor deletes. Deletion waits for the event loop, since the switch may be running from an
// action of the old menu.
void CMainFrame::setFrameMenu(QMenuBar* menu)
{
    QMenuBar* old = SetMenu(menu);
    if (old && old != m_defaultMenu && old != menu)
        old->deleteLater();
}

void CMainFrame::takeControlMenus(bool keepMenu)
{
    if (!keepMenu) {
        auto* menu = new QMenuBar;
        // When the control supplies no menu, the new empty bar is deleted and the frame keeps the
        // one it has. Keys and mail bar are taken over in either case.
        if (m_host->LoadControlMenu(menu))
            setFrameMenu(menu);
        else
            delete menu;
    }
    m_host->GiveAccelerators(this);
    m_host->LoadControlToolBar(2, m_mailBar);
}

void CMainFrame::menusOn(bool on)
{
    m_generalBar->setEnabled(on);
    m_mailBar->setEnabled(on);
    if (QMenuBar* menu = GetMenu())
        for (QAction* action : menu->actions())
            action->setEnabled(on);
}

// Reloads the list on show for the current account, but just for box numbers below 4. Boxes -1 and
// 3 are reloaded; box 5 is left alone, in line with storeAnswer, which counts numbers above 3 as
// the user's own.
void CMainFrame::reshowMailList()
{
    PmxBoxInfo info;
    info.box = 0;
    m_host->GetMailListBox(&info);
    info.account = static_cast<int32_t>(m_act->GetAccount());
    if (info.account != 0 && info.box < 4)
        m_host->ShowMailListBox(&info, 0);
}

// Handles notices from the right pane and from popups. Several cases test PopupOpen() first, so
// that the frame behind an open popup keeps its menus and split.
void CMainFrame::onPmxNotify(unsigned code, LPARAM value)
{
    switch (code) {
    case PMXN_CLOSED:
        // A nonzero value means that the popup has gone. This undoes openPopup; m_savedAccel is
        // emptied so that it holds a table just while one is set aside.
        if (value != 0) {
            m_host->ForgetPopupControl();
            if (m_savedAccel)
                m_hAccelTable = *m_savedAccel;
            m_savedAccel.reset();
            setEnabled(true);
        }
        break;
    case PMXN_VIEWACTIVE:
        m_activePane = m_host;
        if (!PopupOpen())
            layOut(true);
        break;
    case PMXN_CLOSEME:
    case PMXN_BACK:
        m_splitter->SetActivePane(0, 0);
        break;
    case PMXN_MENUCHANGED:
        if (!PopupOpen())
            takeControlMenus(value == 1);
        break;
    case PMXN_ZOOM: {
        // A rate reported by the control is forced into 0 to 7 before it is stored, so 9 becomes
        // 7. Both panes then follow it, just as after a zoom command of the frame.
        m_settings.zoomRate = std::clamp<int>(int(value), 0, 7);
        m_act->SetZoom(m_settings.zoomRate);
        m_host->SetControlZoom(m_settings.zoomRate, false);
        m_act->Refresh();
        if (!PopupOpen()) {
            m_settings.autoSplit = 1;
            layOut(m_activePane != m_act);
        }
        StopSpeech();
        SpeakText(zoomWord(m_settings.zoomRate).c_str(), 4, 1);
        break;
    }
    case PMXN_MENUSONOFF:
        menusOn(value != 0);
        break;
    default:
        break;
    }
}

void CMainFrame::onActNotify(unsigned event, LPARAM value)
{
    switch (event) {
    case ACT_ACTIVATED:
        m_activePane = m_act;
        setFrameMenu(CreateMenuBar(CActCtlView::MenuTable()));
        m_hAccelTable = CActCtlView::Accelerators();
        LoadToolBar(m_generalBar, kGeneralButtons, framePrompts());
        m_mailBar->clear();
        m_host->LoadControlToolBar(1, m_mailBar);
        layOut(false);
        break;
    case ACT_DEACTIVATED:
        // The menus change hands just when another pane has already become active and the right
        // side has a control. If the focus left for elsewhere, the accounts pane's menus stay.
        if (m_activePane != m_act && m_host->MainControl())
            takeControlMenus(false);
        break;
    case ACT_TRANSFER_BEGIN:
        menusOn(false);
        SetMessageText(sj("送受信中・・・"));
        // The value 1 marks a run that spans several transfers. It is kept here so that the end of
        // each transfer does not reload the list; ACT_RUN_END reloads it once and sets 3.
        if (m_transfer != 1)
            m_transfer = 3;
        break;
    case ACT_TRANSFER_END:
        SetMessageText("");
        menusOn(true);
        if (m_transfer != 1)
            reshowMailList();
        break;
    case ACT_NEWMAIL:
        if (SpeechGetStatus(kSpeechSetting, 28, 0) == 0) {
            if (!m_settings.wavPathNotify.empty())
                tv::sound::playFile(tv::os::toFsPath(m_settings.wavPathNotify).string());
            else
                tv::sound::play(tv::sound::Sound::NewMail);
        }
        break;
    case ACT_RUN_BEGIN:
        m_transfer = 1;
        break;
    case ACT_RUN_END:
        update();
        reshowMailList();
        m_transfer = 3;
        break;
    case ACT_COMPOSE:
        openPopup(2, value);
        break;
    case ACT_NEXTPANE: {
        int col = 0;
        m_splitter->GetActivePane(nullptr, &col);
        if (col == 0 && !m_host->MainControl())
            break; // nothing to go to while the right pane is empty
        // There are two columns, so 1 - col is the other one.
        m_splitter->SetActivePane(0, 1 - col);
        break;
    }
    case ACT_ACCOUNT_SWITCHED:
        // The new account may have other rules and boxes, so the cached answers go first; then the
        // old list is closed and the new account's unopened mails are shown.
        m_store.valid = false;
        m_host->CloseMailListBox();
        ShowBox(-1, m_act->GetAccount());
        optionRoundTrip();
        break;
    case ACT_ACCOUNT_CHANGED:
        m_store.valid = false;
        optionRoundTrip();
        break;
    default:
        break;
    }
}

// Answers whether the account's store has sorting rules or boxes of the user's own. Both are read
// in one database visit and cached, because command updates ask again and again; events that alter
// the store clear m_store.valid.
bool CMainFrame::storeAnswer(bool wantRules)
{
    if (!m_store.valid) {
        // The cache is marked valid before the database is opened. If there is no path or opening
        // fails, both answers stay false and no further attempt is made until the cache is
        // cleared.
        m_store = {true, false, false};
        std::string database, dataFile;
        if (m_act)
            m_act->GetMailDbPaths(database, dataFile);
        CMailDatabase db;
        if (!database.empty() && db.Open(database, dataFile, 0) == 0) {
            SortConditionRecord* rules = nullptr;
            int count = 0;
            if (db.ListSortConditions(&rules, count) == 0)
                m_store.rules = count > 0;
            FreeRecordArray(rules);
            BoxRecord* boxes = nullptr;
            count = 0;
            if (db.ListBoxes(&boxes, count) == 0)
                for (int i = 0; i < count; ++i)
                    m_store.userBoxes = m_store.userBoxes || boxes[i].BoxID > 3;
            FreeRecordArray(boxes);
        }
    }
    return wantRules ? m_store.rules : m_store.userBoxes;
}

// The help text comes from whichever pane is active: the control's own text for the right side,
// the frame's prompt table for the left, and nothing before a pane has been activated.
void CMainFrame::GetMessageString(UINT id, std::string& text)
{
    text.clear();
    if (!m_activePane)
        return;
    if (m_activePane == m_host) {
        m_host->GetControlCmdText(id, text);
        return;
    }
    Frame::GetMessageString(id, text);
}

void CMainFrame::Activate()
{
    ++m_activations;
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    // An open popup is raised after the frame, because the frame is disabled meanwhile and would
    // otherwise cover the window that can take input.
    if (QWidget* popup = m_host ? m_host->PopupControl() : nullptr) {
        popup->raise();
        popup->activateWindow();
    }
}

// Keys that work whichever pane is active. Function keys are counted from F1, so VK_F1 + 3 is F4
// and VK_F1 + 4 is F5. The table is built once, on the first call.
const HACCEL& CMainFrame::FrameKeys()
{
    using tv::keys::VK_F1;
    using namespace tv::ui;
    static const HACCEL table = CreateAcceleratorTable({
        {FVIRTKEY, VK_F1, ID_MANUAL},
        {FVIRTKEY, VK_F1 + 1, ID_ADDRESSBOOK},
        {FVIRTKEY | FCONTROL, VK_F1 + 1, ID_SHORTCUTBOOK},
        {FVIRTKEY, VK_F1 + 3, ID_SORT_RUN},
        {FVIRTKEY, VK_F1 + 4, ID_ACT_SENDRECV},
        {FVIRTKEY | FCONTROL, VK_F1 + 4, ID_ACT_SEND},
        {FVIRTKEY | FSHIFT, VK_F1 + 4, ID_ACT_RECEIVE},
    });
    return table;
}

bool CMainFrame::preTranslateMessage(MSG& msg)
{
    // The base class goes first, so a key it handles is not looked up in FrameKeys as well.
    if (Frame::preTranslateMessage(msg))
        return true;
    // While a popup is open the frame takes no keys at all.
    return !PopupOpen() && TranslateAccelerator(this, FrameKeys(), msg);
}

// The frame's own handlers have priority; the three transfer commands are passed on to the
// accounts pane when the frame has not dealt with them.
bool CMainFrame::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    if (Frame::OnCmdMsg(id, code, extra, info))
        return true;
    // Sending and receiving belong to the accounts pane, also while the mail list is the active side.
    const bool paneCommand = id == ID_ACT_SENDRECV || id == ID_ACT_SEND || id == ID_ACT_RECEIVE;
    return paneCommand && m_act && m_act->OnCmdMsg(id, code, extra, info);
}

LRESULT CMainFrame::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_PMX_NOTIFY:
        onPmxNotify(unsigned(wParam), lParam);
        return 0;
    case WM_PMX_ACTIVEMODULE:
        return reinterpret_cast<LRESULT>(tv::pmx::setActiveModule(reinterpret_cast<void*>(wParam)));
    case WM_PMX_MAILSAVED: {
        m_act->Refresh();
        PmxBoxInfo info;
        m_host->GetMailListBox(&info);
        // The list is loaded again so that the saved mail appears in it, unless no box is open,
        // which shows as account 0.
        if (info.account != 0)
            ShowBox(info.box, info.account);
        return 0;
    }
    case WM_ACT_NOTIFY:
        onActNotify(unsigned(wParam), lParam);
        return 0;
    case WM_PMX_MAKESORTRULE:
        addSortRule(lParam);
        return 0;
    case WM_ACT_BOXCLICKED:
        if (m_host->MainControl())
            m_splitter->SetActivePane(0, 1);
        return 0;
    case WM_ACT_BOXSELECTED: {
        PmxBoxInfo info;
        m_host->GetMailListBox(&info);
        // Selecting the box that is already on show does nothing, which avoids a needless reload.
        // WM_ACT_SHOWBOX, by contrast, reloads in every case.
        if (info.account != static_cast<int32_t>(lParam) || info.box != static_cast<int32_t>(wParam))
            ShowBox(int(wParam), lParam);
        return 0;
    }
    case WM_ACT_CLOSEBOX:
        m_store.valid = false;
        m_host->CloseMailListBox();
        return 0;
    case WM_ACT_BOXRENAMED:
        m_host->RefreshMailListTitle();
        return 0;
    case WM_ACT_SHOWBOX:
        m_store.valid = false;
        return ShowBox(int(wParam), lParam);
    case WM_MAIN_SPLITPOS:
        m_settings.splitPos = int(wParam);
        m_settings.autoSplit = 0;
        return 0;
    case WM_SYSCOMMAND: {
        // The frame carries out the system command first, so the control is told once the window
        // has its new state.
        const LRESULT result = Frame::windowProc(message, wParam, lParam, handled);
        m_host->OnSysRestore(unsigned(wParam));
        return result;
    }
    default:
        return Frame::windowProc(message, wParam, lParam, handled);
    }
}

// Closes the open control windows, deepest first, and returns false as soon as one stays open
// after WM_CLOSE; those closed before it remain closed. With keepDrafts they get WM_ENDSESSION
// instead, and none can stop the process.
bool CMainFrame::CloseControls(bool keepDrafts)
{
    // Control windows of every module carry the frame property; a control opened from another one
    // sits deeper in the chain of owners and goes first.
    auto depth = [](const QWidget* window) {
        int d = 0;
        // Counts the window itself and its owners: a control owned by the frame has depth 2 and
        // one opened from that control 3, so the latter closes first. The limit of 64 ends the
        // walk if the chain were circular.
        for (const QWindow* w = window->windowHandle(); w && d < 64; w = w->transientParent())
            ++d;
        return d;
    };
    // Closing one window may destroy others in the list; QPointer then turns null, which the loop
    // below tests before each use.
    std::vector<std::pair<int, QPointer<QWidget>>> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && window->property("PmxFrameFrame").isValid())
            open.emplace_back(depth(window), window);
    }
    std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [d, window] : open) {
        if (!window || !window->isVisible())
            continue; // closed together with another
        SendMessage(window, keepDrafts ? WM_ENDSESSION : WM_CLOSE, 0, 0);
        if (!keepDrafts && window && window->isVisible() && window->property("PmxFrameFrame").isValid())
            return false;
    }
    return true;
}

void CMainFrame::EndSession()
{
    // The flag has to be set before close(), so that closeEvent does not go through the controls
    // again with WM_CLOSE and its questions.
    m_sessionEnding = true;
    CloseControls(true);
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Nothing typed in an open control is lost without its own question.
    if (!m_sessionEnding && !CloseControls(false)) {
        // A control that stayed open cancels the closing of the whole frame before any setting is
        // written.
        event->ignore();
        return;
    }
    StopSpeech();
    SpeakText(sj("メール 終わり").c_str(), 4, 1);
    if (m_splitter && !m_splitter->sizes().isEmpty())
        m_settings.splitPos = m_splitter->sizes().front();
    tv::main::WindowPlacement& p = m_settings.placement;
    if (isMinimized()) {
        // A minimized frame stores an empty placement, which Create treats as none saved.
        p = {};
    } else {
        // For a maximized or full screen frame the normal geometry is stored, so that restoring it
        // later returns to the earlier size; the maximized state itself goes into flags and
        // showCmd.
        const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
        p.length = sizeof p;
        p.flags = isMaximized() ? tv::main::WPF_RESTORETOMAXIMIZED : 0;
        p.showCmd = isMaximized() ? tv::main::SW_SHOWMAXIMIZED : tv::main::SW_SHOWNORMAL;
        p.left = normal.left();
        p.top = normal.top();
        p.right = normal.left() + normal.width();
        p.bottom = normal.top() + normal.height();
    }
    using namespace tv::reg;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, tv::main::kCtrlBarStateKey, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        const QByteArray state = saveState();
        RegSetValueEx(key, kStateValue, REG_BINARY, state.constData(), DWORD(state.size()));
        RegCloseKey(key);
    }
    WaitWhileSpeaking(1);
    setProperty("_ID_TAVREL_FRAMEWINDOW_", QVariant());
    event->accept();
    // The callback runs last, when settings and bar state have been written and the closing is
    // accepted.
    if (onClosed)
        onClosed();
}
