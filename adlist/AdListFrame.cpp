/*
 * Holds the address list and the entry form in one splitter and shows one of them at a time.
 * m_editMode says which, and with it decides the title, the meaning of Escape and the answer to
 * WM_PMX_GETACTIVEVIEW; ShowForm switches it together with the panes, menu and keys. Requests from
 * the host and the form arrive in windowProc and are mostly passed to the list. Unsaved input is
 * asked about in leaveForm on the way back to the list and in confirmClose on the way out. Mail
 * composing runs as a nested frame from a module loaded at first use.
 */
#include "adlist/AdListFrame.h"

#include "adlist/AdDialogs.h"
#include "adlist/AdEditView.h"
#include "adlist/AdListView.h"
#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "platform/os/Module.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxSplitter.h"
#include "pmx/PmxTitleBar.h"
#include "shared/PmxEdit.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QCloseEvent>

#include <cstring>
#include <vector>

using namespace tv::ui;
using namespace tv::keys;
using tv::cp::sj;

namespace {

constexpr unsigned kListResource = 5002;
constexpr unsigned kFormResource = 5003;

// The living frames: the constructor adds each one and the destructor takes it out, so
// FocusInsideBook never meets a deleted frame.
std::vector<CAdListFrame*>& openBooks()
{
    static std::vector<CAdListFrame*> books;
    return books;
}

// Builds the menus, shortcuts, toolbars and hint texts of the list and the form and registers them
// under their resource numbers. Key names after a tab in a menu text are for display; the accel
// tables decide what a key does, so a changed shortcut has to be changed in both places.
void registerResources()
{
    tv::pmx::PmxResource list;
    std::vector<MenuItem> groups;
    for (int i = 0; i < 9; ++i) {
        // A full-width digit takes two bytes in code page 932: i = 2 cuts out bytes 4 and 5, which
        // are "３".
        const std::string digit = sj("１２３４５６７８９").substr(static_cast<size_t>(i) * 2, 2);
        groups.emplace_back(ID_AD_GROUP1 + i,
                            sj("グループ") + digit + "(&" + std::to_string(i + 1) + ")\tCtrl+" + std::to_string(i + 1));
    }
    groups.emplace_back(ID_AD_GROUPOFF, sj("グループ抽出を解除(&0)\tCtrl+0"));
    list.menu = {MenuItem(0, sj("操作(&O)"),
                          {MenuItem(0, sj("グループ抽出(&G)"), groups),
                           MenuItem(ID_AD_SORTCYCLE, sj("並び替え(&S)\tShift+F1"),
                                    {MenuItem(ID_AD_SORTUSED, sj("よく 使う順(&U)")),
                                     MenuItem(ID_AD_SORTREADING, sj("よみがな順(&R)")),
                                     MenuItem(ID_AD_SORTMAIL, sj("メールアドレス順(&A)"))}),
                           MenuItem(0, sj("検索(&F)"),
                                    {MenuItem(ID_AD_FIND, sj("検索(&F)...\tCtrl+F")),
                                     MenuItem(ID_AD_FINDNEXT, sj("次を検索(&N)\tF3")),
                                     MenuItem(ID_AD_FINDPREV, sj("前を検索(&B)\tShift+F3"))}),
                           MenuItem(0, sj("ジャンプ(&J)"),
                                    {MenuItem(ID_AD_FIRST, sj("先頭アドレス(&H)\tHome")),
                                     MenuItem(ID_AD_LAST, sj("末尾アドレス(&E)\tEnd")),
                                     MenuItem(ID_AD_TABPREV, sj("前アドレスタブ(&B)\tCtrl+PageUp")),
                                     MenuItem(ID_AD_TABNEXT, sj("次アドレスタブ(&N)\tCtrl+PageDown"))}),
                           MenuItem(), MenuItem(ID_AD_NEWMAIL, sj("新しいメールの作成(&N)\tCtrl+N")), MenuItem(),
                           MenuItem(ID_AD_EXPORT, sj("アドレス帳の書き出し(&E)...\tCtrl+Shift+F2")),
                           MenuItem(ID_AD_IMPORT, sj("アドレス帳の取り込み(&I)...\tCtrl+Shift+F1")), MenuItem(),
                           MenuItem(ID_PMX_LEAVE, sj("アドレス帳の終了(&X)\tEscape"))}),
                 MenuItem(0, sj("アドレス(&A)"),
                          {MenuItem(ID_AD_ADD, sj("アドレス追加(&A)\tF2")),
                           MenuItem(ID_AD_MODIFY, sj("アドレス修正(&U)\tEnter")),
                           MenuItem(ID_AD_DELETE, sj("アドレス削除(&D)\tDelete")), MenuItem(),
                           MenuItem(ID_AD_GROUPREG, sj("グループ登録(&S)...\tCtrl+F2")),
                           MenuItem(ID_AD_GROUPNAMES, sj("グループ名の変更(&E)..."))}),
                 MenuItem(0, sj("読み(&R)"),
                          {MenuItem(ID_AD_READGROUPS, sj("登録グループ読上げ(&G)\tAlt+F7")),
                           MenuItem(ID_AD_READSUMMARY, sj("一覧情報読上げ(&I)\tAlt+F1")),
                           MenuItem(ID_AD_READNOTES, sj("備考読上げ（&B）\tSpace"))})};
    const auto V = FVIRTKEY;
    // Function keys are counted from VK_F1, so VK_F1 + 2 is F3 and VK_F1 + 6 is F7. Some commands
    // have two keys, such as F3 and Alt+Down for the next match. Enter sends ID_AD_ENTER, not the
    // ID_AD_MODIFY of the menu item that shows it.
    list.accel = {{V | FSHIFT, VK_F1, ID_AD_SORTCYCLE},
                  {V | FCONTROL, 'F', ID_AD_FIND},
                  {V, VK_F1 + 2, ID_AD_FINDNEXT},
                  {V | FALT, VK_DOWN, ID_AD_FINDNEXT},
                  {V | FSHIFT, VK_F1 + 2, ID_AD_FINDPREV},
                  {V | FALT, VK_UP, ID_AD_FINDPREV},
                  {V | FCONTROL, VK_PRIOR, ID_AD_TABPREV},
                  {V | FCONTROL, VK_NEXT, ID_AD_TABNEXT},
                  {V | FCONTROL, 'A', ID_AD_SELECTALL},
                  {V | FCONTROL, 'N', ID_AD_NEWMAIL},
                  {V, VK_RETURN, ID_AD_ENTER},
                  {V | FALT, VK_F1 + 6, ID_AD_READGROUPS},
                  {V | FALT, VK_F1, ID_AD_READSUMMARY},
                  {V, VK_LEFT, ID_AD_SPEECHDOWN},
                  {V, VK_RIGHT, ID_AD_SPEECHUP},
                  {V, VK_F1 + 1, ID_AD_ADD},
                  {V | FSHIFT, VK_F1 + 1, ID_AD_MODIFY},
                  {V, VK_DELETE, ID_AD_DELETE},
                  {V | FCONTROL, VK_F1 + 1, ID_AD_GROUPREG},
                  {V | FCONTROL | FSHIFT, VK_F1 + 1, ID_AD_EXPORT},
                  {V | FCONTROL | FSHIFT, VK_F1, ID_AD_IMPORT},
                  {V, VK_F1 + 6, ID_AD_SPEED},
                  {V, VK_F1 + 5, ID_PMX_ZOOMIN},
                  {V | FALT, VK_NEXT, ID_PMX_ZOOMIN},
                  {V | FALT, VK_PRIOR, ID_PMX_ZOOMOUT},
                  {V | FCONTROL, '0', ID_AD_GROUPOFF},
                  {V | FCONTROL, static_cast<std::uint16_t>(VK_NUMPAD0), ID_AD_GROUPOFF}};
    // Ctrl+1 to Ctrl+9 work from the main keys and from the number pad: i = 4 adds '5' and
    // VK_NUMPAD0 + 5, both for ID_AD_GROUP1 + 4. The group command ids must therefore be
    // consecutive.
    for (int i = 0; i < 9; ++i) {
        list.accel.push_back(
            {V | FCONTROL, static_cast<std::uint16_t>('1' + i), static_cast<std::uint16_t>(ID_AD_GROUP1 + i)});
        list.accel.push_back({V | FCONTROL, static_cast<std::uint16_t>(VK_NUMPAD0 + 1 + i),
                              static_cast<std::uint16_t>(ID_AD_GROUP1 + i)});
    }
    list.toolbar = {ID_AD_ADD, ID_AD_MODIFY, ID_AD_GROUPREG, ID_AD_FIND, 0, ID_AD_NEWMAIL, ID_PMX_BACK};
    // As in MFC string tables, the long description comes before the line feed and the short name
    // after it.
    list.strings = {{ID_AD_ADD, sj("アドレスを追加します\n追加")},
                    {ID_AD_MODIFY, sj("アドレスを修正します\n修正")},
                    {ID_AD_GROUPREG, sj("グループに登録します\nグループ登録")},
                    {ID_AD_FIND, sj("アドレスを検索します\n検索")},
                    {ID_AD_NEWMAIL, sj("新しいメールを作成します\nメール作成")},
                    {ID_AD_TABNEXT, sj("並び順により 移動単位が異なります\n次アドレスタブ")},
                    {ID_AD_TABPREV, sj("並び順により 移動単位が異なります\n前アドレスタブ")},
                    {ID_PMX_BACK, sj("戻ります\n戻る")}};
    list.title = sj("アドレス一覧");
    tv::pmx::registerResource(kListResource, list);

    tv::pmx::PmxResource form;
    form.menu = {MenuItem(0, sj("操作(&O)"), {MenuItem(ID_AD_LEAVEFORM, sj("アドレス編集の終了(&X)\tEscape"))}),
                 MenuItem(0, sj("読み(&R)"), {MenuItem(ID_FORM_READALL, sj("すべての項目読上げ(&A)\tAlt+F5"))})};
    // Escape sends the framework's back command here, and OnCmdMsgSelf turns it into leaving the
    // form. The menu item has its own id, ID_AD_LEAVEFORM, which is handled in the constructor.
    form.accel = {{V, VK_ESCAPE, ID_PMX_BACK},        {V | FALT, VK_F1 + 4, ID_FORM_READALL},
                  {V, VK_TAB, ID_FORM_NEXTROW},       {V | FSHIFT, VK_TAB, ID_FORM_PREVROW},
                  {V, VK_F1 + 6, ID_AD_SPEED},        {V, VK_F1 + 5, ID_PMX_ZOOMIN},
                  {V | FALT, VK_NEXT, ID_PMX_ZOOMIN}, {V | FALT, VK_PRIOR, ID_PMX_ZOOMOUT}};
    form.toolbar = {ID_PMX_BACK};
    form.strings = {{ID_PMX_BACK, sj("一覧に戻ります\n戻る")}};
    form.title = sj("アドレス編集");
    tv::pmx::registerResource(kFormResource, form);
}

// The speech product asks, for its query kinds 3 and 8, whether the focus is on the book's list or
// form.
int bookSpeechQuery(int kind, int) { return (kind == 3 || kind == 8) && CAdListFrame::FocusInsideBook() ? 1 : 0; }

} // namespace

CAdListFrame::CAdListFrame()
{
    // A static local is initialised once, so the first frame registers the resources and later
    // frames reuse them.
    static const bool registered = (registerResources(), true);
    (void)registered;
    m_resourceId = kListResource;
    m_ctrlName = "TvAdList";
    m_settings.Load(PMXS_PMXFRAME | PMXS_ADLISTFRAME);
    m_settings.GetTitleColors(m_captionBkgd, m_captionText);
    // The frame changes its own copy of the option; WM_PMX_ADDRPICKMODE later overwrites the pick
    // mode and the path in it.
    m_address = *m_settings.GetAddressOption();
    m_address.PickMode = static_cast<int>(AdPickMode::Normal);
    // An empty file name gets the default in the data folder. No separator is put in between, so
    // the data path has to end with one. snprintf cuts a path that is too long for the buffer and
    // still terminates it.
    if (m_address.AddrFileName[0] == '\0')
        std::snprintf(m_address.AddrFileName, sizeof m_address.AddrFileName, "%sMlAddres.mdb",
                      m_settings.GetDataPath().c_str());
    if (m_address.ATplFileName[0] == '\0')
        std::snprintf(m_address.ATplFileName, sizeof m_address.ATplFileName, "%sMlAddres.tpl",
                      m_settings.GetDataPath().c_str());
    m_listBaseTitle = sj("アドレス一覧");
    m_formTitle = sj("アドレス編集");
    m_commands.on(ID_AD_SPEED, [] { SpeechCommand("SetSpeedToggle", 0, 0); });
    // With the list in front there is no form to leave, and the command just beeps.
    m_commands.on(ID_AD_LEAVEFORM, [this] {
        if (m_editMode)
            leaveForm();
        else
            m_settings.Beep(1);
    });
    openBooks().push_back(this);
}

CAdListFrame::~CAdListFrame()
{
    auto& books = openBooks();
    books.erase(std::remove(books.begin(), books.end(), this), books.end());
    // The compose module stays loaded between mails, from the first successful load until here.
    if (m_composeModule)
        tv::os::unloadModule(m_composeModule);
}

// True if the focus lies in the list or form of any open book. isAncestorOf does not count the
// widget itself, hence the separate comparison with the pane, and the panes can still be null
// before OnCreateClient has run.
bool CAdListFrame::FocusInsideBook()
{
    QWidget* focus = QApplication::focusWidget();
    for (CAdListFrame* book : openBooks()) {
        for (QWidget* pane : {static_cast<QWidget*>(book->m_list), static_cast<QWidget*>(book->m_form)})
            if (pane && focus && (focus == pane || pane->isAncestorOf(focus)))
                return true;
    }
    return false;
}

BOOL CAdListFrame::OnCreateClient()
{
    m_split = new CPmxSplitter(this);
    m_list = new CAdListView(this);
    m_form = new CAdEditView(this);
    m_split->CreateView(0, 0, m_list);
    m_split->CreateView(1, 0, m_form);
    AddClientView(m_split);
    m_form->OnInitialUpdate();
    m_list->Load();
    m_list->FocusRow(0, true);
    // ShowForm does nothing when asked for the state it already has. Without this line the first
    // call could return early and leave the panes, the active view and the title unset.
    m_editMode = true; // so that ShowForm(false) switches
    ShowForm(false);
    // The host can ask that the list's next focus goes unannounced.
    if (m_contInfo.flags[2] & PMXC2_SKIPLISTFOCUS)
        CPmxListView::SkipNextFocusSpeech();
    return 1;
}

BOOL CAdListFrame::CreateAsFrame(QWidget* parent, DWORD32 style)
{
    // Installs the book's answer to speech queries before the frame is created, so queries during
    // creation already reach it. The previous callback is kept for DestroyAsFrame to put back.
    m_prevSpeechProc = SpeechSetStatus(kSpeechEventProc, reinterpret_cast<intptr_t>(&bookSpeechQuery), 0);
    m_speechProcSet = true;
    const BOOL ok = CPmxFrame::CreateAsFrame(parent, style);
    if (ok) {
        applyTitle(); // the title bar exists from here on
        if (m_list)
            m_list->setFocus();
    }
    return ok;
}

int CAdListFrame::DestroyAsFrame()
{
    // Restored ahead of the IsClosing test, so the old callback also comes back when the frame is
    // already closing. The flag keeps a second call from setting it again.
    if (m_speechProcSet) {
        SpeechSetStatus(kSpeechEventProc, m_prevSpeechProc, 0);
        m_speechProcSet = false;
    }
    if (IsClosing())
        return 0;
    return CPmxFrame::DestroyAsFrame();
}

// Embedded as a view, the book leaves the speech callback alone; only CreateAsFrame replaces it.
BOOL CAdListFrame::CreateAsView(QWidget* parent, DWORD32 style)
{
    const BOOL ok = CPmxFrame::CreateAsView(parent, style);
    if (ok)
        applyTitle();
    return ok;
}

// Exchanges the shortcut table and the menu for those of the list or the form. As a frame of its
// own the book merges the menu itself; embedded, it tells the parent that the menu changed. Asking
// for the resource already in use costs nothing, which matters because ShowForm and OnCtrlActivate
// can both ask for the same one.
void CAdListFrame::useResource(unsigned id)
{
    if (m_resourceId == id)
        return;
    m_resourceId = id;
    m_hAccelTable = tv::pmx::accelTable(id);
    if (IsFrameMode())
        MergeCtrlMenu(this);
    else
        NotifyParent(PMXN_MENUCHANGED, 0, 0);
}

void CAdListFrame::OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated)
{
    if (activate && activated == m_list)
        useResource(kListResource);
    else if (activate && activated == m_form)
        useResource(kFormResource);
    CPmxFrame::OnCtrlActivate(activate, activated, deactivated);
}

bool CAdListFrame::OnCmdMsgSelf(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    // Escape: the framework's back command in the list, leaving the form in the form.
    if (id == ID_PMX_BACK && m_editMode) {
        // With info given, the caller only wants to know who handles the command, so the target is
        // named and nothing is carried out.
        if (info)
            info->target = this;
        else if (code == CN_COMMAND)
            leaveForm();
        return true;
    }
    return CPmxFrame::OnCmdMsgSelf(id, code, extra, info);
}

// ---- Titles and panes ----

void CAdListFrame::applyTitle()
{
    // The titles are code page 932 and are converted to UTF-8 for the window title; the title bar
    // gets them unconverted. While there is no title bar yet nothing is shown, so the Create
    // methods call this again once they have succeeded.
    const std::string& title = m_editMode ? m_formTitle : m_listTitle;
    if (m_contInfo.flags[1] & PMXC1_NOTITLEBAR)
        setWindowTitle(QString::fromStdString(tv::cp::toUtf8(title)));
    else if (CPmxTitleBar* bar = GetTitleBar())
        bar->SetTitle(title.c_str(), true);
}

// Takes effect with the next ShowListTitle, which builds the visible title from it.
void CAdListFrame::SetListBaseTitle(const std::string& title) { m_listBaseTitle = title; }

void CAdListFrame::SetFormTitle(const std::string& title)
{
    m_formTitle = title;
    if (m_editMode)
        applyTitle();
}

void CAdListFrame::ShowListTitle(int position, int count)
{
    // Position 3 of 120 gives "アドレス一覧    3/120". The text is stored even while the form is shown,
    // and appears when ShowForm returns to the list.
    m_listTitle = m_listBaseTitle + "    " + std::to_string(position) + "/" + std::to_string(count);
    if (!m_editMode)
        applyTitle();
}

// Switches between list and form. Calls before OnCreateClient has made the splitter, or for the
// pane already shown, are ignored.
void CAdListFrame::ShowForm(bool form)
{
    if (form == m_editMode || !m_split)
        return;
    // Set before the steps below, because applyTitle and the messages they may cause read the new
    // state.
    m_editMode = form;
    m_list->setVisible(!form);
    m_form->setVisible(form);
    m_split->SetSplitMode(false, form ? 1 : 0, true);
    QWidget* pane = form ? static_cast<QWidget*>(m_form) : static_cast<QWidget*>(m_list);
    if (Frame* activation = GetActivationFrame())
        activation->SetActiveView(pane, true);
    // Done here as well as in OnCtrlActivate, so the menu and keys follow the pane even if no
    // activation arrives.
    useResource(form ? kFormResource : kListResource);
    if (form)
        m_form->FocusFirstRow();
    else
        m_list->setFocus();
    applyTitle();
    SetZoom(GetZoom(), 0);
}

void CAdListFrame::DisableAfterPick() { setEnabled(false); }

// ---- Leaving the form and closing ----

bool CAdListFrame::saveFormChecked()
{
    // Check has already spoken the guide and focused the field at fault; the row is then read
    // again so the user knows where the focus is. False means nothing was saved and the form must
    // stay.
    if (!m_form->Check()) {
        m_form->ReadCurrentRow(nullptr, 1);
        return false;
    }
    m_list->SaveForm(m_form->GetFormMode(), m_form->Texts());
    return true;
}

void CAdListFrame::leaveForm()
{
    // Set by WM_PMX_ADDRNEWENTRY: the book was called up for one new entry, so leaving the form
    // takes the framework's way back instead of showing the list.
    if (m_closeAfterSaving) {
        OnBack();
        return;
    }
    const AdFormMode mode = m_form->GetFormMode();
    // Asks only about changed input in add or modify mode. Choice 1 saves and returns to the list,
    // but stays in the form if the check fails; choice 2 drops the input; choice 3, also the
    // answer when cancelled, reads the current row again and stays.
    if (m_form->IsModified() && (mode == AdFormMode::Add || mode == AdFormMode::Modify)) {
        CAdChoiceDlg dialog(this);
        const bool add = mode == AdFormMode::Add;
        dialog.SetFirstPrefix(sj(add ? "入力したアドレスを " : "修正した内容に "));
        const int choice =
            dialog.Run(sj("アドレス帳"), sj(add ? "登録して 一覧に戻りますか" : "更新して 一覧に戻りますか"),
                       sj(add ? "登録せず 一覧に戻りますか" : "更新せず 一覧に戻りますか"), sj("キャンセル"));
        if (choice == 1) {
            if (saveFormChecked())
                ShowForm(false);
        } else if (choice == 2) {
            ShowForm(false);
        } else {
            m_form->ReadCurrentRow(nullptr, 1);
        }
        return;
    }
    // "パス" is spoken for the keyboard command and waited for, so that the list's announcement does
    // not cut it off.
    if (IsAccelCommand()) {
        m_settings.Speak(sj("パス").c_str());
        WaitWhileSpeaking(3);
    }
    ShowForm(false);
}

// True when the frame may close. Without changed input in the form it agrees at once; otherwise
// the user chooses between saving, dropping and staying. Saving agrees only if the texts pass the
// check, so a missing reading keeps the frame open.
bool CAdListFrame::confirmClose()
{
    const AdFormMode mode = m_form ? m_form->GetFormMode() : AdFormMode::None;
    if (!m_editMode || !m_form->IsModified() || (mode != AdFormMode::Add && mode != AdFormMode::Modify))
        return true;
    const bool add = mode == AdFormMode::Add;
    CAdChoiceDlg dialog(this);
    const int choice = dialog.Run(sj("アドレス帳"), sj(add ? "登録して 終了しますか" : "更新して 終了しますか"),
                                  sj(add ? "登録せず 終了しますか" : "更新せず 終了しますか"), sj("キャンセル"));
    if (choice == 1)
        return saveFormChecked();
    if (choice == 2)
        return true;
    m_form->ReadCurrentRow(nullptr, 1);
    return false;
}

void CAdListFrame::closeEvent(QCloseEvent* event)
{
    // No question once closing is under way or when there is no window. Ignoring the event keeps
    // the window open.
    if (!IsClosing() && HasWindow() && !confirmClose()) {
        event->ignore();
        return;
    }
    CPmxFrame::closeEvent(event);
}

// ---- Compose ----

void CAdListFrame::OpenComposeFor(const AddressItem& item)
{
    // The module is tried once per frame. After a failed load m_composeTried stays set, and later
    // calls go straight to the beep.
    if (!m_composeModule && !m_composeTried) {
        m_composeTried = true;
        m_composeModule = tv::os::loadModule("TvMlWrit");
    }
    if (!m_composeModule) {
        m_settings.Beep(2);
        return;
    }
    // A compose frame that is still open is used again; OnPmxNotify clears the pointer when it
    // closes.
    if (!m_compose) {
        CPmxFrame* control = OpenNestedFrame(m_composeModule);
        if (!control)
            return;
        m_compose = control;
    }
    m_settings.Speak(sj("メール作成").c_str());
    WaitWhileSpeaking(3);
    int composeMode = 1;
    // This message and the last one carry addresses of local variables. That works because
    // SendMessage returns after the receiver has handled them; they must not be posted.
    SendMessage(m_compose, WM_PMX_COMPOSEMODE, 0, reinterpret_cast<LPARAM>(&composeMode));
    SendMessage(m_compose, WM_PMX_COMPOSESESSION, 0, reinterpret_cast<LPARAM>(&m_host));
    // The new mail is addressed to the entry: "name<mail>", or the mail alone.
    const std::string to = item.name.empty() || item.mail.empty() ? item.mail : item.name + "<" + item.mail + ">";
    ComposeRequestRecord request;
    request.Strings[0] = to.c_str();
    SendMessage(m_compose, WM_PMX_COMPOSEDATA, 0, reinterpret_cast<LPARAM>(&request));
}

void CAdListFrame::OnPmxNotify(unsigned code, LPARAM value)
{
    CPmxFrame::OnPmxNotify(code, value);
    // Without this, the next OpenComposeFor would send its messages to a frame that is gone.
    if (code == PMXN_CLOSED)
        m_compose = nullptr;
}

// ---- Messages ----

CAdListFrame::LRESULT CAdListFrame::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // While closing, messages skip the book's own handling, so none of them starts work in the
    // list or form.
    if (IsClosing())
        return CPmxFrame::windowProc(message, wParam, lParam, handled);
    switch (message) {
    case WM_PMX_GETACTIVEVIEW:
        // An active nested frame, such as the compose window, answers for itself.
        if (IsNestedActive())
            return SendToNested(message, 0, 0);
        return reinterpret_cast<LRESULT>(m_editMode ? static_cast<QWidget*>(m_form) : static_cast<QWidget*>(m_list));
    case WM_PMX_ADDRFIND:
        // A null text is searched for as an empty one.
        if (m_list)
            m_list->FindForOther(wParam ? reinterpret_cast<const char*>(wParam) : "");
        return 0;
    case WM_PMX_ADDRNEWENTRY:
        // Nothing here resets this, so from now on saving or leaving the form closes the book
        // instead of showing the list.
        m_closeAfterSaving = true;
        if (m_list)
            m_list->NewEntryFor(wParam ? reinterpret_cast<const char*>(wParam) : "",
                                lParam ? reinterpret_cast<const char*>(lParam) : "");
        return 0;
    case WM_PMX_ADDRGETSEL:
        return m_list ? m_list->HandOutSelection(reinterpret_cast<int*>(wParam), reinterpret_cast<ADDRESSREC*>(lParam))
                      : 0;
    case WM_PMX_ADDRPICKMODE:
        if (const auto* info = reinterpret_cast<const PmxAddrPickInfo*>(wParam)) {
            m_address.PickMode = info->pickMode;
            // An empty path keeps the present address file. The copy takes the full size of
            // AddrFileName, so dbPath must be at least as large, and the last byte is then set to
            // zero so the name is terminated in any case.
            if (info->dbPath[0] != '\0')
                std::memcpy(m_address.AddrFileName, info->dbPath, sizeof m_address.AddrFileName);
            m_address.AddrFileName[sizeof m_address.AddrFileName - 1] = '\0';
        }
        return 0;
    case WM_PMX_ADDRHOSTINFO:
        if (const auto* info = reinterpret_cast<const PmxAccountInfo*>(lParam))
            m_host = *info;
        return 0;
    case WM_PMX_ADDRSAVEFORM:
        if (m_list && lParam)
            m_list->SaveForm(static_cast<AdFormMode>(wParam), *reinterpret_cast<const AddressItem*>(lParam));
        return 0;
    case WM_CLOSE:
        // Answering 0 without calling the base class is what keeps the book open when the user
        // chose to stay or the check failed.
        if (!confirmClose())
            return 0;
        break;
    default:
        break;
    }
    return CPmxFrame::windowProc(message, wParam, lParam, handled);
}
