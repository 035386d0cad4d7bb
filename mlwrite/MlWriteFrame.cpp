/*
 * Runs the mail compose window: a header pane above a body pane, with the commands that store,
 * finish, attach files and fill in addresses. The host enables the window with a compose mode,
 * then sends the account and the mail data. Storing checks the panes first, then lets the
 * submitter read them through Content; a successful send or an agreed finish ends in
 * finishCompose, which empties both panes before leaving. Menu, keys and toolbar follow the active
 * pane. Speech of the panes is switched off around dialogs and stores, so each path that keeps the
 * window open has to switch it on again.
 */
#include "mlwrite/MlWriteFrame.h"

#include "mlwrite/MlToWrtView.h"
#include "mlwrite/MlTxtWrtView.h"
#include "mlwrite/MlWriteIds.h"
#include "mlwrite/MlWriteUi.h"
#include "mlwrite/core/AddressRow.h"
#include "mlwrite/core/ComposeSpeech.h"
#include "mlwrite/core/AttachCheck.h"
#include "mlwrite/core/RequestFields.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/codepage/TextTemplate.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "pmx/AddressBookActions.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxSplitter.h"
#include "pmx/PmxTitleBar.h"
#include "pmx/PmxTypes.h"
#include "shared/AddressList.h"
#include "shared/SpeechApi.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace tv::ui;
using namespace mlw;
using tv::cp::sj;

namespace {

// Only '/' separates folders here. "/home/a/b.txt" gives "b.txt", and a path without a slash is
// returned whole.
std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the closing slash, so "/home/a/b.txt" gives "/home/a/"; a path without a slash gives an
// empty string.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ComposeItem itemOf(const ADDRESSREC& rec) { return {rec.Yomi, rec.Name, rec.Address}; }

} // namespace

// The window's content as a store reads it.
class CMlWriteFrame::Content final : public tv::ComposeContent {
public:
    // Made on the stack for the length of one store, so the frame it refers to outlives it.
    explicit Content(CMlWriteFrame& frame) : m_frame(frame) {}
    bool collect(ComposeFields& out) override
    {
        // Reading with false as the second argument leaves the body's record of changes alone;
        // markStored passes true once the mail is kept.
        m_frame.m_header->CollectFields(out);
        m_frame.m_body->GetBodyText(out.Body, false);
        return true;
    }
    void markStored() override
    {
        // After this the finish question sees nothing left to save. The body text is fetched only
        // for the effect of the true argument, and the string is thrown away.
        m_frame.m_header->SetModified(false);
        std::string ignored;
        m_frame.m_body->GetBodyText(ignored, true);
    }

private:
    CMlWriteFrame& m_frame;
};

CMlWriteFrame::CMlWriteFrame()
{
    RegisterMlWriteResources();
    // Only a starting value: no key table is loaded yet, so the first loadPaneResources goes
    // through even if the header is the active pane.
    m_resourceId = kHeaderResource;
    m_ctrlName = "TvMlWrit";
    m_settings.Load(PMXS_PMXFRAME | PMXS_MLWRITFRAME);
    m_engine = std::make_unique<tv::PvqsComposeEngine>();
    // The submitter works on the engine by reference, so the engine is made first and destroyed
    // last.
    m_submitter = std::make_unique<tv::MailSubmitter>(*m_engine);
    setAcceptDrops(true);

    m_commands.on(ID_SEND_LATER, [this] { onSendLater(); });
    m_commands.on(ID_SEND_NOW, [this] { onSendNow(); });
    m_commands.on(ID_SAVE_DRAFT, [this] { onSaveDraft(); });
    m_commands.on(ID_SEND_CHOICE, [this] { onSendChoice(); });
    m_commands.on(ID_HEADER_BACK, [this] { onBack(); });
    // Toggles only when the header is not active, so the command ends in the header from either
    // pane. The second argument picks the first row (0) or the last (1).
    m_commands.on(ID_TO_HEADER_FIRST, [this] { SwitchPane(ActivePane() != Pane::Header, 0); });
    m_commands.on(ID_TO_HEADER_LAST, [this] { SwitchPane(ActivePane() != Pane::Header, 1); });
    m_commands.on(ID_ATTACH_INSERT, [this] { OnInsertAttachment(); });
    m_commands.on(ID_ATTACH_REMOVE, [this] { OnRemoveAttachments(); });
    m_commands.on(ID_READ_ATTACHMENTS, [this] { OnReadAttachments(); });
    m_commands.on(ID_READ_COMPOSE_INFO, [this] { speakComposeInfo(); });
    m_commands.on(ID_PRINT, [this] {
        ComposeFields fields;
        m_header->CollectFields(fields);
        m_body->OnPrintBody(fields.Subject);
    });
    m_commands.on(ID_READ_HEADER, [this] { speakHeader(); });
    m_commands.on(ID_READ_INPUT_STATE, [] {
        StopSpeech();
        SpeechCommand("ReadInputSts", 0, 0);
    });
    m_commands.on(ID_SPEED_TOGGLE, [] { SpeechCommand("SetSpeedToggle", 0, 0); });
    m_commands.on(ID_SHOW_CC, [this] { m_header->ShowRow(CMlToWrtView::RowCc); });
    m_commands.on(ID_SHOW_BCC, [this] { m_header->ShowRow(CMlToWrtView::RowBcc); });
    m_commands.on(ID_ADDRESS_BOOK, [this] { onAddressBookCommand(false); });
    m_commands.on(ID_BODY_ADDRESS_BOOK, [this] { onAddressBookCommand(true); });
    m_commands.on(ID_DELETE_ADDRESS, [this] { m_header->DeleteAddressAtCaret(); });
    // The label ids follow the order of the address rows, so the distance from the first id is the
    // row number. The row gets the focus before its caret item is read, and an item found there is
    // handed to the address book.
    m_commands.onRange(UINT(IDC_LABEL_TO), UINT(IDC_LABEL_BCC), [this](UINT id) {
        const int row = int(id) - IDC_LABEL_TO;
        SwitchPane(ActivePane() != Pane::Header, 0);
        m_header->FocusRow(row);
        ComposeItem item;
        const bool hasItem = m_header->CaretItem(row, item);
        OpenAddressBook(hasItem ? &item : nullptr, row);
    });
    m_commands.on(UINT(IDC_LABEL_ATTACH), [this] {
        OnInsertAttachment();
        SwitchPane(ActivePane() != Pane::Header, 0);
    });
    // Nine consecutive ids stand for the numbers 1 to 9: the first id gives 1, the first plus 8
    // gives 9.
    m_commands.onRange(ID_SHORTCUT_FIRST, ID_SHORTCUT_FIRST + 8,
                       [this](UINT id) { onShortcut(int(id - ID_SHORTCUT_FIRST) + 1); });
    m_commands.onRange(ID_GROUP_FIRST, ID_GROUP_FIRST + 8, [this](UINT id) { onGroup(int(id - ID_GROUP_FIRST) + 1); });
    // Without a registered account nothing can be stored or sent, so these four stay disabled
    // until onComposeSession has counted at least one.
    for (UINT id : {ID_SEND_LATER, ID_SAVE_DRAFT, ID_SEND_NOW, ID_ATTACH_INSERT})
        m_commands.onUpdate(id, [this](CmdUI& ui) { ui.Enable(m_accounts > 0); });
    // The header is tested for null because the commands are registered here, before
    // OnCreateClient makes the panes.
    m_commands.onUpdate(ID_ATTACH_REMOVE,
                        [this](CmdUI& ui) { ui.Enable(m_header && !m_header->Attachments().empty()); });
    auto onAddressRow = [this](CmdUI& ui) { ui.Enable(m_header && m_header->FocusedAddressRow() >= 0); };
    m_commands.onUpdate(ID_ADDRESS_BOOK, onAddressRow);
    m_commands.onUpdate(ID_DELETE_ADDRESS, onAddressRow);
    m_commands.onUpdateRange(ID_SHORTCUT_FIRST, ID_SHORTCUT_FIRST + 8, onAddressRow);
    // The group items are named after the address book's groups, read again when the first is asked for.
    m_commands.onUpdateRange(ID_GROUP_FIRST, ID_GROUP_FIRST + 8, [this, onAddressRow](CmdUI& ui) {
        onAddressRow(ui);
        // The other eight items use the names loaded for the first, so the book is asked once per
        // menu and not nine times.
        if (ui.m_nID == ID_GROUP_FIRST)
            LoadGroupNames();
        const int n = int(ui.m_nID - ID_GROUP_FIRST) + 1;
        const std::string& name = GroupName(n);
        const std::string digits = std::to_string(n);
        // For n = 3 and a group without a name the text is "グループ3を入力(&3)", a tab and "Alt+3"; a
        // named group shows its name in place of "グループ3".
        ui.SetText((name.empty() ? sj("グループ") + digits : name) + sj("を入力(&") + digits + ")\tAlt+" + digits);
    });
}

CMlWriteFrame::~CMlWriteFrame()
{
    // The book is deleted by a function inside its module, so it has to go before that module is
    // unloaded below.
    CloseAddressBook();
    m_submitter.reset(); // releases the held mail while the engine is still there
    m_engine.reset();
    if (m_addressBook)
        tv::os::unloadModule(m_addressBook);
    if (m_shortcutBook)
        tv::os::unloadModule(m_shortcutBook);
}

BOOL CMlWriteFrame::OnCreateClient()
{
    m_splitter = new CPmxSplitter(this);
    m_header = new CMlToWrtView(this);
    m_body = new CMlTxtWrtView(this);
    m_splitter->CreateView(0, 0, m_header);
    m_splitter->CreateView(1, 0, m_body);
    // A stored share of zero or less counts as not set, and the header then gets 30 percent of the
    // height.
    m_splitter->SetSplitRatio(m_settings.GetSplitterPar() > 0 ? m_settings.GetSplitterPar() : 0.3);
    AddClientView(m_splitter);
    m_header->OnInitialUpdate();
    // The panes stay silent while the window is being built; onComposeMode turns their speech on.
    setPanesSpeech(false);
    return 1;
}

BOOL CMlWriteFrame::CreateAsFrame(QWidget* parent, DWORD32 style)
{
    if (!CPmxFrame::CreateAsFrame(parent, style))
        return 0;
    setEnabled(false); // until the host tells the compose mode
    // The body is made active while the window is disabled, so that its keys and menu are the ones
    // loaded two lines below. The focus itself follows in onComposeMode.
    m_splitter->SetActivePane(1, 0, m_body);
    SetActiveView(m_body);
    loadPaneResources();
    return 1;
}

BOOL CMlWriteFrame::CreateAsView(QWidget* parent, DWORD32 style)
{
    if (!CPmxFrame::CreateAsView(parent, style))
        return 0;
    setEnabled(false);
    m_splitter->SetActivePane(1, 0, m_body);
    SetActiveView(m_body);
    loadPaneResources();
    return 1;
}

void CMlWriteFrame::OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated)
{
    CPmxFrame::OnCtrlActivate(activate, activated, deactivated);
    // Cheap to repeat: it returns at once when the active pane's set is already loaded.
    if (activate)
        loadPaneResources();
}

CMlWriteFrame::Pane CMlWriteFrame::ActivePane() const
{
    // None is the answer before the splitter exists or while it reports no active pane. Row 0 is
    // the header; any other row counts as the body.
    if (!m_splitter)
        return Pane::None;
    int row = -1;
    if (!m_splitter->GetActivePane(&row))
        return Pane::None;
    return row == 0 ? Pane::Header : Pane::Body;
}

void CMlWriteFrame::loadPaneResources()
{
    // With no active pane the body's set is taken.
    const bool header = ActivePane() == Pane::Header;
    const unsigned id = header ? kHeaderResource : kBodyResource;
    // Both tests are needed: the constructor sets an id without loading a table, and an equal id
    // alone would leave the window without keys.
    if (m_resourceId == id && m_hAccelTable)
        return;
    m_resourceId = id;
    // One set at a time: the other pane's keys are off while this one's are on.
    m_hAccelTable = tv::pmx::accelTable(id);
    if (const tv::pmx::PmxResource* res = tv::pmx::findResource(id)) {
        // Only a window of its own fills a menu bar. As a view inside a host it reports the change
        // at the end of this method, so that the host can update its menu.
        if (IsFrameMode() && GetMenu())
            FillMenuBar(GetMenu(), res->menu);
        SetPromptTable(res->strings);
        // The title goes to the title bar when there is one and the container has not turned it
        // off, otherwise to the window title, which Qt needs in Unicode.
        if (GetTitleBar() && !(m_contInfo.flags[1] & PMXC1_NOTITLEBAR))
            GetTitleBar()->SetTitle(res->title, true);
        else
            setWindowTitle(QString::fromStdString(tv::cp::toUtf8(res->title)));
    }
    if (GetToolBar()) {
        // Emptied first, or the buttons of the other pane would remain beside the new ones.
        GetToolBar()->clear();
        LoadCtrlToolBar(GetToolBar());
    }
    if (IsViewMode())
        NotifyParent(PMXN_MENUCHANGED, 0, 0);
}

// With toggle false the current pane is kept, but its focus is set again. Callers that want a
// fixed pane pass a comparison: "!= Header" ends in the header, "== Header" in the body when a
// pane is active. With no active pane the header is chosen whatever toggle says. The where
// argument matters for the header only.
void CMlWriteFrame::SwitchPane(bool toggle, int where)
{
    if (!m_splitter)
        return;
    Pane pane = ActivePane();
    if (toggle || pane == Pane::None)
        pane = pane == Pane::Header ? Pane::Body : Pane::Header;
    if (pane == Pane::Header) {
        m_splitter->SetActivePane(0, 0, m_header);
        SetActiveView(m_header);
        if (where == 0)
            m_header->FocusFirstRow();
        else
            m_header->FocusLastRow();
    } else {
        m_splitter->SetActivePane(1, 0, m_body);
        SetActiveView(m_body);
        m_body->setFocus();
    }
    // Has to come after the pane change, because the resources and the layout are both chosen from
    // ActivePane.
    loadPaneResources();
    LayoutPanes();
}

void CMlWriteFrame::LayoutPanes()
{
    if (!m_splitter || !m_header)
        return;
    const int active = ActivePane() == Pane::Header ? 0 : 1;
    // From this zoom level on there is no room for two panes, so only the active one is shown.
    if (GetZoom() >= m_settings.GetBorderLevel(BORDER_SPLITTER)) {
        m_splitter->SetSplitMode(false, active, true);
        return;
    }
    m_splitter->SetSplitMode(true, active, true);
    const int total = m_splitter->height();
    // The height is the divisor of the share below, and it can be zero before the window has been
    // laid out.
    if (total <= 0)
        return;
    // The header is as tall as its visible rows (and its horizontal scroll bar, when shown).
    auto shareFor = [&](bool withScrollBar) {
        // A QRect's bottom is one less than its height when it starts at 0, hence the + 1. With
        // bottom 119 and a frame width of 1 the height is 119 + 1 + 2 = 122, which in a splitter
        // 600 high is a share of about 0.20.
        int height = m_header->GetContentRect().bottom() + 1 + 2 * m_header->frameWidth();
        if (withScrollBar)
            height += m_header->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // The limits leave a strip of each pane even when the rows are taller than the splitter or
        // nearly absent.
        return std::clamp(double(height) / total, 0.05, 0.9);
    };
    const bool scrollBar = m_header->horizontalScrollBar()->isVisible();
    double share = shareFor(scrollBar);
    // This also ends the work early on repeated resizes. With the header active the share is
    // applied each time, equal or not.
    if (active != 0 && share == m_splitter->GetSplitRatio())
        return;
    m_splitter->SetSplitRatio(share);
    m_splitter->RecalcRows(true);
    // The new layout may have removed the scroll bar that was counted in the height. The share is
    // then taken once more without it; there is no further round, so the two states cannot
    // alternate for ever.
    if (scrollBar && !m_header->horizontalScrollBar()->isVisible()) {
        share = shareFor(false);
        m_splitter->SetSplitRatio(share);
        m_splitter->RecalcRows(true);
    }
}

void CMlWriteFrame::SetZoom(int level, BOOL all)
{
    CPmxFrame::SetZoom(level, all);
    // After the base class, since the layout is chosen from the zoom level.
    LayoutPanes();
}

void CMlWriteFrame::resizeEvent(QResizeEvent* event)
{
    CPmxFrame::resizeEvent(event);
    LayoutPanes();
}

void CMlWriteFrame::AnnounceActivePane()
{
    if (ActivePane() == Pane::Header)
        m_header->RereadCurrentRow(0);
    else
        m_body->AnnounceView();
}

void CMlWriteFrame::ResumeActivePane(bool sayPass)
{
    // "パス" tells the user that a dialog was left without a choice. The wait lets it be heard
    // before the pane is announced.
    if (sayPass) {
        m_settings.Speak(sj("パス").c_str());
        WaitWhileSpeaking(3);
    }
    AnnounceActivePane();
}

// Called before a dialog or a check that will give the focus back to a pane, so that the focus
// speech does not talk over the message. The request goes to the view class of the pane active
// now, so a pane change in between would leave it with the other class.
void CMlWriteFrame::SilenceNextFocus()
{
    if (ActivePane() == Pane::Header)
        CPmxFormView::SuppressNextFocusSpeech();
    else
        CPmxEditView::SkipNextFocusSpeech();
}

void CMlWriteFrame::setPanesSpeech(bool on)
{
    // A plain switch, not a counter: one call with true turns speech on however often it was
    // turned off. The null tests allow calls before the panes exist.
    if (m_header)
        m_header->SetSpeakOnFocus(on);
    if (m_body)
        m_body->SetSpeechActive(on);
}

CMlWriteFrame::LRESULT CMlWriteFrame::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Once closing has begun the panes must not be used for new work, so all messages go straight
    // to the base class.
    if (IsClosing())
        return CPmxFrame::windowProc(message, wParam, lParam, handled);
    switch (message) {
    case WM_PMX_SETOPTION: {
        // Copied by value, because the base class changes the options in place and a pointer would
        // show the new values on both sides of the comparison.
        const PmxContOption before = *GetContOption();
        const LRESULT result = CPmxFrame::windowProc(message, wParam, lParam, handled);
        const PmxContOption* after = GetContOption();
        // The editor is set up again only when one of the two options that concern it has really
        // changed.
        if (m_body && (before.FreeCaret != after->FreeCaret || before.HoriChars != after->HoriChars))
            m_body->ApplyEditorOptions();
        return result;
    }
    case WM_PMX_COMPOSEMODE:
        handled = true;
        if (lParam)
            onComposeMode(*reinterpret_cast<const int*>(lParam));
        return 0;
    case WM_PMX_COMPOSESESSION:
        handled = true;
        // The result goes back to the host: the number of accounts or, when there are none, the
        // answer of the warning box.
        return onComposeSession(reinterpret_cast<const PmxAccountInfo*>(lParam));
    case WM_PMX_COMPOSEDATA:
        handled = true;
        onComposeData(reinterpret_cast<const ComposeSourceRef*>(wParam),
                      reinterpret_cast<const ComposeRequestRecord*>(lParam));
        return 0;
    case WM_PMX_GETACTIVEVIEW:
        handled = true;
        // While the address book is open as a view it is the active view, so it answers in place
        // of the panes.
        if (m_nestedBook && SendToNested(WM_PMX_ISVIEW, 0, 0))
            return SendToNested(message, wParam, lParam);
        return reinterpret_cast<LRESULT>(ActivePane() == Pane::Header ? static_cast<QWidget*>(m_header)
                                                                      : static_cast<QWidget*>(m_body));
    case WM_ENDSESSION:
        handled = true;
        // At the end of the session nothing may wait for an answer, so this path skips the finish
        // question. The flag keeps a window that is already finishing from storing a second time.
        if (!m_closingFlag && !IsClosing())
            keepAsDraftAndClose();
        return 1;
    case WM_CLOSE:
        handled = true;
        // A view, or a window whose finishing has already been agreed, is closed by the base
        // class. Otherwise the user is asked, and the window stays open if askFinish says no.
        if (m_closingFlag || IsViewMode())
            return CPmxFrame::windowProc(message, wParam, lParam, handled);
        if (askFinish())
            finishCompose(false);
        return 0;
    default:
        break;
    }
    return CPmxFrame::windowProc(message, wParam, lParam, handled);
}

void CMlWriteFrame::closeEvent(QCloseEvent* event)
{
    // An accepted event would let Qt close the window at once. It is refused first, and the real
    // closing goes through finishCompose or, once the flag is set, the base class.
    event->ignore();
    if (IsClosing())
        return;
    if (m_closingFlag) {
        CPmxFrame::closeEvent(event);
        return;
    }
    if (askFinish())
        finishCompose(false);
}

bool CMlWriteFrame::OnCmdMsgSelf(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    // Leaving and going back ask first: these replace the framework's own handlers.
    if ((id == ID_PMX_LEAVE || id == ID_PMX_BACK) && code == CN_COMMAND) {
        // With info given, the caller only wants to know whether the command has a handler, so
        // nothing may be run.
        if (info)
            return true;
        if (id == ID_PMX_BACK)
            onBack();
        else if (askFinish())
            finishCompose(false);
        return true;
    }
    return CPmxFrame::OnCmdMsgSelf(id, code, extra, info);
}

void CMlWriteFrame::onComposeMode(int mode)
{
    // Comes before the pane change, as Qt gives no focus to a disabled widget.
    setEnabled(true);
    setPanesSpeech(true);
    m_settings.SetComposeMode(&mode);
    // The body is the starting pane; the focus could not go there while the window was disabled.
    SwitchPane(ActivePane() == Pane::Header, 0);
    if (mode == int(ComposeMode::New)) {
        m_settings.Speak(sj("新規").c_str());
        WaitWhileSpeaking(3);
    }
}

CMlWriteFrame::LRESULT CMlWriteFrame::onComposeSession(const PmxAccountInfo* info)
{
    // Without account information the number 0 is used.
    m_submitter->setAccount(info ? info->account : 0);
    m_accounts = m_submitter->accountCount();
    if (m_accounts > 0)
        return m_accounts;
    WaitWhileSpeaking(5);
    return tv::mlWriteUi().messageBox(
        m_settings,
        sj("メールアドレスが登録されていません \nこのままではメールの送信や保存ができません \n"
           "タヴレルでメールアドレスの設定を行なってください"),
        sj("メール作成"), MB_OK | MB_ICONEXCLAMATION);
}

void CMlWriteFrame::onComposeData(const ComposeSourceRef* source, const ComposeRequestRecord* request)
{
    if (!request)
        return;
    ComposeStrings strings;
    // The order of this table must match the order of the strings in the request record: To, Cc,
    // Bcc, subject, attachments, body file, body.
    std::string* targets[7] = {&strings.To,          &strings.Cc,       &strings.Bcc, &strings.Subject,
                               &strings.Attachments, &strings.BodyFile, &strings.Body};
    // A null string becomes an empty one, since a std::string cannot be built from a null pointer.
    for (int i = 0; i < 7; ++i)
        *targets[i] = request->Strings[i] ? request->Strings[i] : "";
    const ComposeFields fields = tv::fieldsFromRequest(strings);
    // A mail held from an earlier request is let go before the new source is held, so the two
    // never overlap.
    m_submitter->releaseHeld();
    if (source && source->MailSet && source->Engine)
        m_submitter->holdSource(source->MailSet, source->Position);
    m_header->TakeFields(fields);
    m_body->TakeFields(fields);
    // Worked out again now that the fields are known; they can change how the window has to start,
    // and the settings get the result.
    const int mode = tv::effectiveComposeMode(ComposeMode(), fields);
    m_settings.SetComposeMode(&mode);
    switch (mode) {
    case int(ComposeMode::New):
        break;
    case int(ComposeMode::Tool):
        // With a body already supplied the user still has to fill in the header, so the window
        // starts there; an empty body gets the focus itself.
        if (!m_body->IsEmpty()) {
            SwitchPane(ActivePane() != Pane::Header, 0);
        } else {
            SwitchPane(ActivePane() == Pane::Header, 0);
            m_body->AnnounceView();
        }
        break;
    case int(ComposeMode::ToolAutoQueue):
        SwitchPane(ActivePane() != Pane::Header, 0);
        // Queues the mail without waiting for a command. If a check fails the window stays open
        // with the header or the faulty pane in front.
        onSendLater();
        break;
    default:
        SwitchPane(ActivePane() == Pane::Header, 0);
        m_body->AnnounceView();
        break;
    }
}

// ---- Storing ----

bool CMlWriteFrame::checkAddresses()
{
    // ResolveAddresses may name the row that stopped it. The pane is switched first and the row
    // focused afterwards, because SwitchPane puts the focus on the first row.
    QWidget* row = nullptr;
    if (m_header->ResolveAddresses(&row))
        return true;
    if (ActivePane() != Pane::Header)
        SwitchPane(true, 0);
    if (row)
        row->setFocus();
    return false;
}

// The kind is 1 for sending and 2 for a draft. The header is checked before the body, and the
// first failure brings its pane to the front and ends the check.
bool CMlWriteFrame::checkFields(int kind)
{
    QWidget* row = nullptr;
    if (!m_header->CheckRows(kind, &row)) {
        if (row) {
            if (ActivePane() != Pane::Header)
                SwitchPane(true, 0);
            // Taking the focus to the frame first makes the row receive it anew, even if the row
            // had it already.
            setFocus();
            row->setFocus();
        }
        return false;
    }
    if (!m_body->CheckBody(kind)) {
        if (ActivePane() != Pane::Body)
            SwitchPane(true, 0);
        return false;
    }
    return true;
}

// Returns 0 when the mail is stored, -1 when the user declines to send, and otherwise the
// submitter's result as a number. The fields must have been checked by the caller. After a stored
// send, the panes stay silent because the callers go on to finishCompose.
int CMlWriteFrame::saveMail(StoreKind kind)
{
    setPanesSpeech(false);
    // Sending also takes the mails already waiting in the send box, so it is confirmed here for
    // all callers, whether by key, menu or choice dialog.
    if (kind == StoreKind::SendNow &&
        tv::mlWriteUi().messageBox(
            m_settings, sj("送信します \n保存して置いた送信メールがあれば ここで一緒に送信されます \nよろしいですか"),
            sj("送信の確認"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        ResumeActivePane(false);
        setPanesSpeech(true);
        return -1;
    }
    // A send run pumps messages: the window takes no input until it is over.
    const bool wasEnabled = isEnabled();
    if (kind == StoreKind::SendNow)
        setEnabled(false);
    Content content(*this);
    const tv::SubmitResult r = m_submitter->store(kind, content);
    // Restores the former state and not simply "enabled", so a window that was disabled before
    // stays so. It is done before any message box below.
    if (kind == StoreKind::SendNow)
        setEnabled(wasEnabled);
    if (r == tv::SubmitResult::Stored) {
        const std::string spoken = tv::storedSpeech(kind, ComposeMode());
        if (!spoken.empty())
            m_settings.SpeakResult(spoken.c_str());
        WaitWhileSpeaking(8);
        // A draft can be saved in the middle of writing, so the panes have to speak again.
        if (kind == StoreKind::Draft)
            setPanesSpeech(true);
        postMailSaved(kind);
        return 0;
    }
    if (r == tv::SubmitResult::NoAccount)
        m_settings.Beep(1);
    // Busy ends without a message: another store is still running, and its own result will be
    // reported.
    if (r != tv::SubmitResult::Busy) {
        const tv::StoreFailureText failure = tv::storeFailureText(kind, r);
        // Closing the message box gives the focus back to the pane, whose focus speech would
        // otherwise follow.
        SilenceNextFocus();
        tv::mlWriteUi().messageBox(m_settings, failure.Text, failure.Caption, MB_OK | MB_ICONSTOP);
    }
    setPanesSpeech(true);
    return int(r);
}

void CMlWriteFrame::postMailSaved(StoreKind kind)
{
    // Posted, not sent, so the host deals with it after this store has returned. Without a top
    // frame the main program is told instead.
    if (m_parentInfo.topFrame) {
        PostMessage(m_parentInfo.topFrame, WM_PMX_MAILSAVED, WPARAM(kind), 0);
        return;
    }
    tv::mlWriteUi().notifyMainProgram(int(kind));
}

bool CMlWriteFrame::StoreByKind(StoreKind kind)
{
    // A draft may hold unfinished addresses, so they are not resolved; both sending kinds resolve
    // them first.
    if (kind == StoreKind::Draft) {
        if (!checkFields(2))
            return false;
    } else if (!checkAddresses() || !checkFields(1)) {
        return false;
    }
    return saveMail(kind) == 0;
}

void CMlWriteFrame::onSendLater()
{
    // Read before anything else runs, while the command that led here is still the current one.
    const bool byKey = IsAccelCommand();
    SilenceNextFocus();
    // No announcement on this path: checkAddresses has already moved to the header and to the row
    // at fault.
    if (!checkAddresses())
        return;
    if (!checkFields(1)) {
        AnnounceActivePane();
        return;
    }
    // Only the key asks, as it is easily pressed by mistake and the window closes afterwards. The
    // menu and the automatic queueing go straight on.
    if (byKey && tv::mlWriteUi().messageBox(m_settings, sj("送信ボックスに保存し 作成を終了します \nよろしいですか"),
                                            sj("作成 完了"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        ResumeActivePane(false);
        return;
    }
    // The text is cleared only after a successful store; after a failure the window keeps what was
    // written.
    if (saveMail(StoreKind::SendLater) == 0)
        finishCompose(false);
}

void CMlWriteFrame::onSendNow()
{
    // The same path as onSendLater, except that the confirmation is asked inside saveMail,
    // whatever started the command.
    SilenceNextFocus();
    if (!checkAddresses())
        return;
    if (!checkFields(1)) {
        AnnounceActivePane();
        return;
    }
    if (saveMail(StoreKind::SendNow) == 0)
        finishCompose(false);
}

void CMlWriteFrame::onSaveDraft()
{
    if (!checkFields(2)) {
        AnnounceActivePane();
        return;
    }
    // The window stays open whatever the result; saveMail turns the speech on again and reports a
    // failure itself.
    saveMail(StoreKind::Draft);
}

void CMlWriteFrame::onSendChoice()
{
    if (m_accounts <= 0) {
        m_settings.Beep(1);
        return;
    }
    setPanesSpeech(false);
    const int result = tv::mlWriteUi().sendChoice(this);
    setPanesSpeech(true);
    // The dialog's answers 1 to 3 are the numbers of the store kinds, so they can be cast. Any
    // other answer, such as 0 for Escape, returns to the pane.
    if (result >= 1 && result <= 3) {
        if (StoreByKind(StoreKind(result)))
            finishCompose(false);
    } else {
        ResumeActivePane(false);
    }
}

// Returns true when the window may be closed: nothing to save, stored, or discarded. The caller
// then calls finishCompose.
bool CMlWriteFrame::askFinish()
{
    // Typing still held back has to reach the body first, or the tests below could take it for
    // empty or untouched.
    m_body->FlushTyped();
    const int mode = ComposeMode();
    // A window opened by a tool and left completely empty closes without a question, even if
    // something was typed and deleted again.
    if ((mode == int(ComposeMode::Tool) || mode == int(ComposeMode::ToolAutoQueue)) && m_header->IsEmpty() &&
        m_body->IsEmpty())
        return true;
    setPanesSpeech(false);
    if (!m_header->IsModified() && m_body->IsUntouched()) {
        setPanesSpeech(true);
        return true;
    }
    const int result = tv::mlWriteUi().finishChoice(m_accounts, this);
    setPanesSpeech(true);
    switch (result) {
    case 1:
    case 2:
    case 3:
        // A failed check or store gives false, so the window stays open and the text is not lost.
        return StoreByKind(StoreKind(result));
    case 4:
        m_settings.SpeakResult(sj("破棄しました").c_str());
        WaitWhileSpeaking(5);
        return true;
    default:
        AnnounceActivePane();
        return false;
    }
}

void CMlWriteFrame::onBack()
{
    // Going back is offered only when the container has asked for it.
    if (!(m_contInfo.flags[0] & PMXC0_BACK))
        return;
    if (!m_header->IsModified() && m_body->IsUntouched()) {
        // With nothing changed there is no question, only "パス" on the way out.
        finishCompose(true);
        return;
    }
    if (askFinish())
        finishCompose(false);
}

void CMlWriteFrame::keepAsDraftAndClose()
{
    // No question can be answered any more: what was typed goes to the drafts as it is.
    if (!m_body->IsUntouched() || m_header->IsModified()) {
        // Stores directly, without the checks, confirmation and speech of saveMail, since the
        // session is ending.
        Content content(*this);
        m_submitter->store(StoreKind::Draft, content);
    }
    finishCompose(false);
}

void CMlWriteFrame::finishCompose(bool sayPass)
{
    if (sayPass) {
        m_settings.Speak(sj("パス").c_str());
        WaitWhileSpeaking(2);
    }
    // The source mail is let go before leaving, as its store may be needed by the window that
    // comes next.
    m_submitter->releaseHeld();
    // Emptying the panes would otherwise be read out.
    setPanesSpeech(false);
    m_header->ClearAll();
    m_body->ClearBody();
    // Has to be set before leaving: the close messages that follow then go to the base class and
    // do not ask the finish question again.
    m_closingFlag = true;
    OnBackToBoxSelect();
}

// ---- Context menus ----

QMenu* CMlWriteFrame::MakeContextMenu(bool header) { return CreatePopupMenu(mlwContextMenu(header), this); }

void CMlWriteFrame::ShowContextMenu(bool header, const QPoint& pos)
{
    // exec returns only after the menu is closed, so the pointer can free it here. Without that
    // each menu would stay with the frame, its parent, until the window goes.
    std::unique_ptr<QMenu> menu(MakeContextMenu(header));
    menu->exec(pos);
}

// ---- Spoken summaries ----

void CMlWriteFrame::speakComposeInfo()
{
    ComposeFields fields;
    m_header->CollectFields(fields);
    std::string body;
    m_body->GetBodyText(body, false);
    m_settings.Speak(tv::composeInfoSummary(ComposeMode(), fields.Subject, body).c_str(), 1, 1);
}

void CMlWriteFrame::speakHeader() { m_settings.Speak(m_header->HeaderSpeech().c_str(), 1, 0); }

// ---- Attachments ----

bool CMlWriteFrame::attachable(const std::string& path, long long& size, std::string& refusal)
{
    std::uint64_t bytes = 0;
    // On failure the refusal text says why; OnInsertAttachment shows it, while dropped files are
    // just left out.
    const bool ok = tv::checkAttachment(path, bytes, refusal);
    size = (long long)bytes;
    return ok;
}

void CMlWriteFrame::OnInsertAttachment()
{
    SilenceNextFocus();
    std::string path, name;
    if (!tv::mlWriteUi().chooseAttachment(m_settings, this, m_option.DefaultPath, path, name)) {
        ResumeActivePane(true);
        return;
    }
    long long size = 0;
    std::string refusal;
    if (!attachable(path, size, refusal)) {
        tv::mlWriteUi().messageBox(m_settings, refusal, sj("添付ファイルの挿入"), MB_OK | MB_ICONINFORMATION);
        AnnounceActivePane();
        return;
    }
    // A changed copy is handed to SetContOption, so the next file dialog starts in this folder. A
    // folder of more than 259 bytes is not remembered.
    PmxContOption option = m_option;
    const std::string folder = folderOf(path);
    if (folder.size() <= 259) {
        std::snprintf(option.DefaultPath, sizeof option.DefaultPath, "%s", folder.c_str());
        SetContOption(&option);
    }
    ComposeFields fields;
    m_header->CollectFields(fields);
    bool already = false;
    // Compares the path strings exactly. A repeated file is not refused; only the question
    // changes, and a yes adds it again.
    for (const ComposeItem& a : fields.Attachments)
        already = already || a.Path() == path;
    const std::string question = tv::cp::fillTemplate(
        already ? sj("%s %dﾊﾞｲﾄのファイルは すでに添付されています \n重複した登録になりますが よろしいですか")
                : sj("%s %dﾊﾞｲﾄのファイルを添付します \nよろしいですか"),
        {name, std::to_string(size)});
    // Asked for a second time, because the file dialog may have used up the first request.
    SilenceNextFocus();
    if (tv::mlWriteUi().messageBox(m_settings, question, sj("添付の確認"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        ResumeActivePane(false);
        return;
    }
    fields.Attachments.push_back({path, name, {}});
    m_header->FillFromFields(fields, true, true);
    StopSpeech();
    m_settings.Speak(fields.Attachments.size() == 1
                         ? sj("添付しました").c_str()
                         : tv::cp::fillTemplate(sj("添付 %d個のファイルを添付しています"),
                                                {std::to_string((long long)fields.Attachments.size())})
                               .c_str());
    WaitWhileSpeaking(8);
    AnnounceActivePane();
}

void CMlWriteFrame::AddDroppedFiles(const std::vector<std::string>& paths)
{
    ComposeFields fields;
    m_header->CollectFields(fields);
    int added = 0;
    std::string refusals;
    for (const std::string& path : paths) {
        long long size = 0;
        std::string refusal;
        // A file that cannot be attached is left out and the rest go on: of three dropped files
        // with one missing, two are added. Only when none is left does the user hear an error.
        if (path.size() > 260 || !attachable(path, size, refusal))
            continue;
        fields.Attachments.push_back({path, fileNameOf(path), {}});
        ++added;
    }
    if (added == 0) {
        m_settings.Beep(1);
        m_settings.Speak(sj("添付しようとしたファイルが見つかりません").c_str());
        return;
    }
    m_header->FillFromFields(fields, true, true);
    StopSpeech();
    m_settings.Speak(fields.Attachments.size() == 1
                         ? sj("添付しました").c_str()
                         : tv::cp::fillTemplate(sj("添付 %d個のファイルを添付しています"),
                                                {std::to_string((long long)fields.Attachments.size())})
                               .c_str());
}

void CMlWriteFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers no drop unless the entering drag is accepted; drags without URLs are turned
    // away.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMlWriteFrame::dropEvent(QDropEvent* event)
{
    // Links that are not local files are dropped here. The paths are turned from Unicode into the
    // program's own code page, in which the rest of the window handles them.
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(tv::cp::fromUtf8(url.toLocalFile().toStdString()));
    event->acceptProposedAction();
    AddDroppedFiles(paths);
}

void CMlWriteFrame::OnRemoveAttachments()
{
    ComposeFields fields;
    m_header->CollectFields(fields);
    if (fields.Attachments.empty()) {
        m_settings.Beep(1);
        return;
    }
    std::vector<tv::AttachRemoval> entries;
    // With one attachment, removing it and removing all would be the same, so the extra first
    // entry appears from two on.
    const bool withAll = fields.Attachments.size() >= 2;
    if (withAll)
        entries.push_back({sj("すべて削除"), 2, false});
    for (const ComposeItem& a : fields.Attachments) {
        std::string name = a.Name;
        // Changed in the copy used for the list text only; the attachment keeps its name.
        for (char& c : name)
            if (c == '(' || c == ')')
                c = ' ';
        std::string text = tv::cp::fillTemplate(sj("%sを削除"), {name});
        TruncateSjisString(text, 127);
        entries.push_back({text, 1, false});
    }
    SilenceNextFocus();
    if (!tv::mlWriteUi().chooseRemovals(this, entries)) {
        ResumeActivePane(false);
        return;
    }
    const bool all = withAll && entries[0].Selected;
    // The list is shifted by one against the attachments when it starts with the "すべて削除" entry.
    const size_t first = withAll ? 1 : 0;
    int removed = 0;
    // Goes from the end so that an erasure does not move the entries still to be looked at. With
    // "all", A, B, C in the list and A and C chosen, i = 3 erases attachment 2, i = 1 erases
    // attachment 0, and B remains.
    for (size_t i = entries.size(); i-- > first;)
        if (all || entries[i].Selected) {
            fields.Attachments.erase(fields.Attachments.begin() + long(i - first));
            ++removed;
        }
    m_header->FillFromFields(fields, true, true);
    StopSpeech();
    if (all || fields.Attachments.empty())
        m_settings.Speak(sj("削除 添付しているファイルはありません").c_str());
    else if (removed > 1)
        m_settings.Speak(
            tv::cp::fillTemplate(sj("削除 %d個のファイルを削除しました"), {std::to_string(removed)}).c_str());
    else
        m_settings.SpeakResult(sj("削除しました").c_str());
    WaitWhileSpeaking(8);
    AnnounceActivePane();
}

void CMlWriteFrame::OnReadAttachments()
{
    ComposeFields fields;
    m_header->CollectFields(fields);
    if (fields.Attachments.empty()) {
        m_settings.Speak(sj("添付ファイルはありません").c_str());
        return;
    }
    std::string text;
    for (const ComposeItem& a : fields.Attachments) {
        std::uint64_t size = 0;
        // Attachments are looked up on the disk now, since a file may have gone after it was
        // added. The first one missing ends the reading with a message. UINT64_MAX means that no
        // size is too large here.
        if (tv::os::checkRegularFile(tv::os::toFsPath(a.Path()), UINT64_MAX, size) != tv::os::FileCheck::Ok) {
            tv::mlWriteUi().messageBox(m_settings,
                                       tv::cp::fillTemplate(sj("添付ファイル %sが見つかりません"), {a.Name}),
                                       sj("登録エラー"), MB_OK | MB_ICONINFORMATION);
            return;
        }
        if (!text.empty())
            text += " ";
        text += a.Name + " " + tv::cp::fillTemplate(sj("%dバイト"), {std::to_string((long long)size)});
    }
    // One file reads "a.txt 120バイトを 添付しています"; two read "a.txt 120バイト b.txt 30バイトの 2個を添付しています".
    text += fields.Attachments.size() == 1
                ? sj("を 添付しています")
                : tv::cp::fillTemplate(sj("の %d個を添付しています"),
                                       {std::to_string((long long)fields.Attachments.size())});
    m_settings.Speak(text.c_str());
}

// ---- Address and shortcut books ----

void* CMlWriteFrame::addressBookModule()
{
    // Loaded at first use and kept until the destructor. A failed load is not remembered: each
    // later call tries again and beeps again.
    if (!m_addressBook) {
        m_addressBook = tv::os::loadModule("TvAdList");
        if (!m_addressBook)
            m_settings.Beep(2);
    }
    return m_addressBook;
}

void* CMlWriteFrame::shortcutBookModule()
{
    // Kept in the same way as the address book module.
    if (!m_shortcutBook) {
        m_shortcutBook = tv::os::loadModule("TvShList");
        if (!m_shortcutBook)
            m_settings.Beep(2);
    }
    return m_shortcutBook;
}

bool CMlWriteFrame::LookUpAddress(const std::string& key, int field, std::string& mail)
{
    void* module = addressBookModule();
    auto get = module ? reinterpret_cast<GetAddressDataFn>(tv::os::moduleSymbol(module, "GetAddressData")) : nullptr;
    if (!get)
        return false;
    // Field 1 is passed on as it is and any other value becomes 3. One record is asked for; if
    // none is found, mail keeps its old content, and a record without an address counts as a
    // failure.
    ADDRESSREC rec{};
    if (get(key.c_str(), field == 1 ? 1 : 3, &rec, 1) < 1)
        return false;
    mail = rec.Address;
    return !mail.empty();
}

void CMlWriteFrame::LoadGroupNames()
{
    // Each buffer has room for 30 bytes and a terminating zero. They start zeroed, so without the
    // module all names become empty and the menu falls back to the numbered text.
    char buffers[9][31] = {};
    char* pointers[9];
    for (int i = 0; i < 9; ++i)
        pointers[i] = buffers[i];
    void* module = addressBookModule();
    if (auto get = module ? reinterpret_cast<GetGroupNameFn>(tv::os::moduleSymbol(module, "GetGroupName")) : nullptr)
        get(pointers);
    for (int i = 0; i < 9; ++i)
        m_groupNames[size_t(i)] = std::string(buffers[i], strnlen(buffers[i], 30));
}

int CMlWriteFrame::GetGroupAddresses(int group, std::vector<ComposeItem>* items)
{
    void* module = addressBookModule();
    auto get =
        module ? reinterpret_cast<GetGroupAddressDataFn>(tv::os::moduleSymbol(module, "GetGroupAddressData")) : nullptr;
    if (!get)
        return 0;
    // The first call has no buffer and only counts, which is also the whole answer when items is
    // null.
    const int count = get(group, nullptr, 0);
    if (!items || count <= 0)
        return count;
    std::vector<ADDRESSREC> records;
    records.resize(static_cast<size_t>(count));
    const int result = get(group, records.data(), unsigned(count));
    // The second call may report a different number than the first; only records that fit the
    // buffer are copied.
    for (int i = 0; i < std::min(result, count); ++i)
        items->push_back(itemOf(records[size_t(i)]));
    return result;
}

int CMlWriteFrame::GetShortcutAddress(int n, ComposeItem& item)
{
    void* module = shortcutBookModule();
    auto get = module
                   ? reinterpret_cast<GetShortcutAddressDataFn>(tv::os::moduleSymbol(module, "GetShortcutAddressData"))
                   : nullptr;
    if (!get)
        return 0;
    ADDRESSREC rec{};
    const int result = get(n, &rec);
    // The item is left as it was when the number has no entry.
    if (result)
        item = itemOf(rec);
    return result;
}

CPmxFrame* CMlWriteFrame::OpenAddressBook(const ComposeItem* item, int row)
{
    void* module = addressBookModule();
    if (!module)
        return nullptr;
    // An open book is kept as it is: neither the item nor the new row is taken over.
    if (m_nestedBook)
        return m_nestedBook;
    PmxContInfo info = m_contInfo;
    info.flags[1] = 1;
    m_nestedBook = OpenDllCtrl(module, 1, &info);
    if (!m_nestedBook)
        return nullptr;
    // A name without a mail address is looked up in the book, so that the user starts at the
    // likely entry.
    if (item && item->Mail.empty() && !item->Name.empty())
        SendToNested(WM_PMX_ADDRFIND, reinterpret_cast<WPARAM>(item->Name.c_str()), 0);
    PmxAddrPickInfo pick{};
    pick.pickMode = 1;
    SendToNested(WM_PMX_ADDRPICKMODE, reinterpret_cast<WPARAM>(&pick), 0);
    // The pick arrives later through OnPmxNotify, which needs to know the row then; -1 stands for
    // a book opened from the body.
    m_bookRow = row;
    return m_nestedBook;
}

void CMlWriteFrame::CloseAddressBook()
{
    if (!m_nestedBook)
        return;
    CPmxFrame* book = m_nestedBook;
    // Cleared before the deletion, so a notification sent while the book goes away finds no book
    // to work with.
    m_nestedBook = nullptr;
    // The module made the book, so its own function has to delete it.
    if (auto del = m_addressBook
                       ? reinterpret_cast<int (*)(CPmxFrame*)>(tv::os::moduleSymbol(m_addressBook, "delPmxCtrl"))
                       : nullptr)
        del(book);
}

void CMlWriteFrame::OnPmxNotify(unsigned code, LPARAM value)
{
    CPmxFrame::OnPmxNotify(code, value);
    if (code == PMXN_CLOSED) {
        // Only forgotten, not deleted: the book reports that it has closed by itself.
        m_nestedBook = nullptr;
        return;
    }
    if (code != PMXN_ADDRPICKED || !m_nestedBook)
        return;
    int count = 0;
    std::vector<ADDRESSREC> records;
    // Asked twice: first without a buffer for the number of chosen entries, then with records of
    // that size to fill.
    if (SendToNested(WM_PMX_ADDRGETSEL, reinterpret_cast<WPARAM>(&count), 0) && count > 0) {
        records.resize(size_t(count));
        if (!SendToNested(WM_PMX_ADDRGETSEL, reinterpret_cast<WPARAM>(&count),
                          reinterpret_cast<LPARAM>(records.data()))) {
            m_settings.Beep(2);
            records.clear();
        }
    }
    // The records are copies by now, so the book can go before they are inserted.
    CloseAddressBook();
    std::vector<ComposeItem> items;
    for (const ADDRESSREC& rec : records)
        items.push_back(itemOf(rec));
    // The focus is still in the closing book: the pick goes to the row the book was opened from.
    const int row = m_bookRow;
    m_bookRow = -1;
    if (items.empty())
        return;
    // Opened from the body there is no row to return to, so the addresses go to the To row. The
    // move to the header is posted and happens after this notification has returned; the body's
    // focus speech is skipped meanwhile.
    if (row < 0) {
        CPmxEditView::SkipNextFocusSpeech();
        m_header->InsertAddresses(items, CMlToWrtView::RowTo, false);
        PostMessage(this, WM_COMMAND, ID_TO_HEADER_FIRST, 0);
    } else {
        m_header->InsertAddresses(items, row, true);
    }
}

bool CMlWriteFrame::AddSelectionToAddressBook(const std::string& text)
{
    void* module = addressBookModule();
    if (!module)
        return false;
    setPanesSpeech(false);
    // 1 means added, 0 returns to the pane, and a negative result is announced in the same way.
    // The speech is off meanwhile, so the dialogs are not talked over.
    const int result = tv::addAddress(m_settings, *this, module, text, true);
    if (result == 0)
        ResumeActivePane(false);
    else if (result < 0)
        AnnounceActivePane();
    setPanesSpeech(true);
    return result == 1;
}

void CMlWriteFrame::onAddressBookCommand(bool fromBody)
{
    ComposeItem item;
    // -1 marks a call from the body, which needs no focused row and has no item to look up.
    const int row = fromBody ? -1 : m_header->FocusedAddressRow();
    const bool hasItem = row >= 0 && m_header->CaretItem(row, item);
    if (!fromBody && row < 0)
        return; // F2 fills the focused address row only
    OpenAddressBook(hasItem ? &item : nullptr, row);
}

void CMlWriteFrame::onShortcut(int n)
{
    const int row = m_header->FocusedAddressRow();
    if (row < 0)
        return;
    ComposeItem item;
    if (!GetShortcutAddress(n, item)) {
        m_settings.Speak(tv::cp::fillTemplate(sj("短縮%dには だれも登録されていません"), {std::to_string(n)}).c_str());
        return;
    }
    // The result is used as the number of addresses now in the row: with 2 the speech ends in
    // "2人目", with 1 nothing is added.
    const int count = m_header->AppendAddresses(row, {item});
    std::string text = tv::cp::fillTemplate(sj("短縮%d "), {std::to_string(n)});
    // The reading is preferred, as speech may pronounce the written name wrongly; the name serves
    // when there is none.
    text += (item.Reading.empty() ? item.Name : item.Reading) + " " + tv::addressRowInputWords(row);
    if (count > 1)
        text += tv::cp::fillTemplate(sj("%d人目"), {std::to_string(count)});
    StopSpeech();
    m_settings.Speak(text.c_str());
}

void CMlWriteFrame::onGroup(int n)
{
    const int row = m_header->FocusedAddressRow();
    if (row < 0)
        return;
    std::vector<ComposeItem> members;
    // The count is asked first, so an empty group is reported without fetching records. A failure
    // of the second call is treated as an empty group too.
    if (GetGroupAddresses(n, nullptr) <= 0 || GetGroupAddresses(n, &members) <= 0 || members.empty()) {
        m_settings.Speak(
            tv::cp::fillTemplate(sj("グループ%dには だれも登録されていません"), {std::to_string(n)}).c_str());
        return;
    }
    const int count = m_header->AppendAddresses(row, members);
    StopSpeech();
    m_settings.Speak((tv::cp::fillTemplate(sj("グループ%d "), {std::to_string(n)}) + tv::addressRowInputWords(row) +
                      tv::cp::fillTemplate(sj("合計%d人 "), {std::to_string(count)}))
                         .c_str());
}
