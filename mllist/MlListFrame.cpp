/*
 * Hosts the mail list and a text preview in a splitter and connects them to the mail engine. Box
 * messages reach windowProc; selectBox binds the engine and opens a set, and refill passes that
 * set to the list. UpdateTitle takes a row and shows its body in the preview. Viewer and compose
 * windows open on top, with m_viewerOpen and m_composeOpen telling OnPmxNotify which of them has
 * closed. m_previewActive records the active pane and steers the back command, pane switching and
 * zooming. The set has to be closed before the engine is unbound.
 */
#include "mllist/MlListFrame.h"

#include "engine/core/MailData.h"
#include "mllist/MlCommands.h"
#include "mllist/MlListUi.h"
#include "mllist/MlListView.h"
#include "mllist/MlMailAction.h"
#include "mllist/MlPrevView.h"
#include "mllist/core/AttachFiles.h"
#include "mllist/core/MailHelper.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/keys/Keys.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageIds.h"
#include "pmx/AddressBookActions.h"
#include "pmx/PmxSplitter.h"
#include "pmx/PmxTitleBar.h"
#include "shared/AddressList.h"
#include "shared/AddressRec.h"
#include "shared/PmxEdit.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include <cstring>

using tv::cp::sj;
using namespace tv::ui;

namespace {

// The reply-to question of the compose hand-over, asked through the list's dialogs.
int askReplyTarget(int mask, const std::string& from, const std::string& replyTo)
{
    return tv::mlListUi().chooseReplyTarget(mask, from, replyTo);
}

} // namespace

CMlListFrame::CMlListFrame()
{
    RegisterMlListResources();
    m_resourceId = IDR_MLLIST;
    m_ctrlName = "TvMlList";
    m_settings.Load(PMXS_MLLISTFRAME);
    // A private copy of the options; OpenCompose later reads entry 4 from it. The settings must be
    // loaded first.
    std::memcpy(m_listOption, m_settings.GetListOption(), sizeof m_listOption);
    m_settings.GetTitleColors(m_captionBkgd, m_captionText);
    m_box.box = 1;
    // Attachments opened in an earlier run go now.
    tv::cleanPrivateAttachmentRoot();
    tv::showEngineWarningsSpoken();

    // The handlers check their own conditions again when they run, so they do not depend on the
    // enabling done in addUpdateHandlers.
    m_commands.on(ID_ML_ATTACHMENTS, [this] { onAttachments(); });
    m_commands.on(ID_ML_ADD_SENDER, [this] { onAddSender(); });
    m_commands.on(ID_ML_SPEED, [] { SpeechCommand("SetSpeedToggle", 0, 0); });
    m_commands.on(ID_ML_TEXT_APPEND, [this] { writeMailText(true); });
    m_commands.on(ID_ML_TEXT_REPLACE, [this] { writeMailText(false); });
    m_commands.on(ID_ML_TOGGLEPANE, [this] { togglePane(); });
    m_commands.on(ID_ML_TOGGLEPANE2, [this] { togglePane(); });
    addUpdateHandlers();
}

CMlListFrame::~CMlListFrame()
{
    // The set was opened with a pointer to m_engine, which unbindEngine clears, so it has to be
    // closed first.
    m_set.Close();
    unbindEngine();
}

void CMlListFrame::saveSplit()
{
    // The share the user left the list is where it starts next time.
    if (m_splitter && !IsClosing())
        m_settings.SetSplitterPar(m_splitter->GetSplitRatio());
}

int CMlListFrame::DestroyAsFrame()
{
    // Read before the base class takes the frame down, while the splitter can still report its
    // ratio. DestroyAsView does the same.
    saveSplit();
    return CPmxFrame::DestroyAsFrame();
}

int CMlListFrame::DestroyAsView()
{
    saveSplit();
    return CPmxFrame::DestroyAsView();
}

bool CMlListFrame::OnCmdMsgSelf(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info)
{
    // The back command is the frame's own before the framework's.
    if (id != ID_PMX_BACK || code != CN_COMMAND)
        return CPmxFrame::OnCmdMsgSelf(id, code, extra, info);
    // With info given, the framework only asks who handles the command: the frame names itself and
    // nothing is carried out.
    if (info) {
        info->target = this;
        return true;
    }
    // Back works in two steps: from the preview it only returns to the list, and from the list it
    // leaves the frame and resets the reading mode.
    if (m_previewActive) {
        togglePane();
        return true;
    }
    OnBack();
    if (m_list)
        m_list->SetReadingMode(ReadingMode::Standard);
    return true;
}

void CMlListFrame::addUpdateHandlers()
{
    m_commands.onUpdate(ID_ML_ADD_SENDER, [this](CmdUI& ui) {
        MlMailRow row;
        // The order of the conditions matters: row is filled by GetFocusedRow, so From may be
        // looked at only after that call has succeeded.
        ui.Enable(m_list && m_list->IsReceivingBox() && m_list->GetCount() > 0 && m_list->GetFocusedRow(row) &&
                  !row.From.empty());
    });
    m_commands.onUpdate(ID_ML_ATTACHMENTS, [this](CmdUI& ui) {
        MlMailRow row;
        ui.Enable(m_list && m_list->GetFocusedRow(row) && row.Attach != 0);
    });
    // Saving as text works on a single mail, so both commands need exactly one selected row;
    // writeMailText repeats this check.
    for (unsigned id : {ID_ML_TEXT_APPEND, ID_ML_TEXT_REPLACE})
        m_commands.onUpdate(id, [this](CmdUI& ui) { ui.Enable(m_list && m_list->GetSelectedCount() == 1); });
}

BOOL CMlListFrame::OnCreateClient()
{
    m_splitter = new CPmxSplitter(this);
    m_list = new CMlListView(this);
    m_list->setAccessibleName(tv::ui::toQt(sj("メール一覧")));
    m_previewPane = new CMlPrevBarView(this);
    m_preview = m_previewPane->GetTextView();
    // Row 0 is the list and row 1 the preview. togglePane, updateSplitForZoom and the active-view
    // answer in windowProc rely on these numbers.
    m_splitter->CreateView(0, 0, m_list);
    m_splitter->CreateView(1, 0, m_previewPane);
    m_splitter->SetSplitRatio(m_settings.GetSplitterPar());
    AddClientView(m_splitter);
    // The stored zoom decides whether both rows are shown at the start, so this comes after the
    // views and the ratio are in place.
    updateSplitForZoom(m_settings.GetZoomNo());
    return 1;
}

void CMlListFrame::OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated)
{
    // Only the two panes change m_previewActive. When any other widget is activated, the last pane
    // is remembered and its resource stays in use.
    if (activate && activated && (activated == m_list || activated == m_preview)) {
        m_previewActive = activated == m_preview;
        UseResource(m_previewActive ? IDR_MLPREVIEW : IDR_MLLIST);
    }
    CPmxFrame::OnCtrlActivate(activate, activated, deactivated);
}

// Finds the engine module and its entry points, and does nothing when they are already bound.
// m_ownEngine records whether this frame loaded the module; only then does it call PVQS_Begin here
// and PVQS_End in unbindEngine. A module that was already loaded is used as it stands.
bool CMlListFrame::bindEngine()
{
    if (m_engine.IsBound())
        return true;
    void* module = tv::os::loadedModule("PVQS");
    m_ownEngine = module == nullptr;
    if (!module)
        module = tv::os::loadModule("PVQS");
    if (!module)
        return false;
    auto begin = reinterpret_cast<PVQS_BeginFn>(tv::os::moduleSymbol(module, "PVQS_Begin"));
    m_engine.Event = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(module, "PVQS_Event"));
    m_engine.MailData = reinterpret_cast<PVQS_MailDataFn>(tv::os::moduleSymbol(module, "PVQS_MailData"));
    m_engine.Module = module;
    // A half-filled binding is dropped completely. PVQS_Begin is required only of a module loaded
    // here: one that was loaded before binds without it.
    if (!m_engine.Event || !m_engine.MailData || (m_ownEngine && !begin)) {
        m_engine = {};
        m_ownEngine = false;
        return false;
    }
    if (m_ownEngine)
        begin();
    return true;
}

void CMlListFrame::unbindEngine()
{
    // PVQS_End is looked up only when it is needed, and its absence is tolerated. With nothing
    // bound the function just resets the members.
    if (m_ownEngine && m_engine.Module)
        if (auto end = reinterpret_cast<PVQS_EndFn>(tv::os::moduleSymbol(m_engine.Module, "PVQS_End")))
            end();
    m_engine = {};
    m_ownEngine = false;
}

CMlListFrame::LRESULT CMlListFrame::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Once closing has begun no box message is acted on here, so none of them can open a set or
    // refill the list of a frame that is going away.
    if (IsClosing())
        return CPmxFrame::windowProc(message, wParam, lParam, handled);
    switch (message) {
    case WM_PMX_GETBOX:
        handled = true;
        // A null target is still reported as handled; there is just nothing to copy to.
        if (lParam)
            std::memcpy(reinterpret_cast<PmxBoxInfo*>(lParam), &m_box, sizeof m_box);
        return 0;
    case WM_PMX_SELECTBOX:
        handled = true;
        return selectBox(wParam, reinterpret_cast<const PmxBoxInfo*>(lParam));
    case WM_PMX_RELOADBOX:
        handled = true;
        // Without a bound engine and an open set there is nothing to reload, so the display stays
        // as it is and -1 is returned.
        if (!m_engine.IsBound() || !m_set.Get())
            return -1;
        refill(wParam);
        return 0;
    case WM_PMX_CLOSEBOX:
        handled = true;
        closeBox();
        return 0;
    case WM_PMX_REFRESHTITLE:
        handled = true;
        refreshNames();
        UpdateTitle(-1, 0, nullptr);
        return 0;
    case WM_MLLIST_NEWMAILTO:
        handled = true;
        // lParam may be 0, as in the message OnPmxNotify posts; newMailTo then takes the
        // remembered address.
        newMailTo(reinterpret_cast<const char*>(lParam));
        return 0;
    case WM_PMX_GETACTIVEVIEW:
        // An active nested frame answers for itself through the base class, as does a frame whose
        // splitter does not exist yet.
        if (IsNestedActive() || !m_splitter)
            return CPmxFrame::windowProc(message, wParam, lParam, handled);
        handled = true;
        // One row shown: its view; both: the pane activated last.
        if (!m_splitter->IsSplit())
            return reinterpret_cast<LRESULT>(m_splitter->GetSingleRow() == 1 ? static_cast<QWidget*>(m_preview)
                                                                             : static_cast<QWidget*>(m_list));
        return reinterpret_cast<LRESULT>(m_previewActive ? static_cast<QWidget*>(m_preview)
                                                         : static_cast<QWidget*>(m_list));
    default:
        return CPmxFrame::windowProc(message, wParam, lParam, handled);
    }
}

// Returns 0 once the box is shown and -1 when box is null, its account is 0, or the engine or the
// set cannot be opened. In the first two cases the present box stays; in the others it is replaced
// by an empty display.
int CMlListFrame::selectBox(WPARAM focus, const PmxBoxInfo* box)
{
    if (!box || box->account == 0)
        return -1;
    // The copy allows the name to be terminated at its last byte without writing to the sender's
    // structure. Later code reads it as a C string.
    PmxBoxInfo wanted = *box;
    wanted.name[sizeof wanted.name - 1] = 0;
    if (!bindEngine() || !m_set.Open(&m_engine, wanted.account, wanted.box)) {
        // No released set may stay in use: the list and the preview are emptied.
        m_box = wanted;
        if (m_list)
            m_list->Clear();
        ShowPreview(nullptr);
        return -1;
    }
    // Set before refill, which takes the names and the list's box from m_box.
    m_box = wanted;
    refill(focus);
    return 0;
}

// Shared by selecting and reloading a box. Whatever still refers to the old contents goes first,
// the viewer and the preview, and only then is the list filled from the open set.
void CMlListFrame::refill(WPARAM focus)
{
    // The viewer's mail belongs to the set being replaced.
    if (CPmxFrame* viewer = m_viewerOpen ? GetNested() : nullptr)
        SendMessage(viewer, WM_CLOSE, 0, 0);
    // Cleared here too, as there may have been no nested frame to close.
    m_viewerOpen = false;
    refreshNames();
    UpdateTitle(-1, 0, nullptr);
    ShowPreview(nullptr);
    if (m_list)
        m_list->Fill(&m_engine, m_set.Get(), m_box);
    // A nonzero focus asks for the list. If the preview is active, togglePane switches back to it;
    // otherwise the list takes the focus directly. With 0 the focus is left alone.
    if (focus && m_previewActive)
        togglePane();
    else if (focus && m_list)
        m_list->setFocus();
}

void CMlListFrame::closeBox()
{
    m_set.Close();
    // Cleared before UpdateTitle, which builds the title from it and gives the list its general
    // name when it is empty.
    m_boxName.clear();
    if (m_list)
        m_list->Clear();
    // Account 0 means that no box is shown; refreshNames then asks the engine for nothing.
    m_box.account = 0;
    UpdateTitle(-1, 0, nullptr);
    ShowPreview(nullptr);
}

// Updates the box name for the title and the account's own address for composing. The name in
// m_box wins; only when it is empty is the engine asked, first for the box handle and then for its
// string. Without an engine or an account the address stays empty.
void CMlListFrame::refreshNames()
{
    m_boxName = m_box.name;
    m_ownAddress.clear();
    if (!m_engine.IsBound() || !m_box.account)
        return;
    std::vector<char> buffer(2048, 0);
    if (m_boxName.empty()) {
        if (const intptr_t box = m_engine(m_box.account, PVQS_EV_GETBOX, m_box.box))
            if (m_engine(box, PVQS_EV_GETSTRING, PVQS_STR_BOXNAME, reinterpret_cast<intptr_t>(buffer.data()),
                         intptr_t(buffer.size())) == 0)
                m_boxName = buffer.data();
    }
    // The buffer may still hold the box name, so it is cleared before the address is read into it.
    // The engine returns 0 on success, and anything else leaves m_ownAddress empty.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (m_engine(m_box.account, PVQS_EV_GETSTRING, PVQS_STR_FROMMAIL, reinterpret_cast<intptr_t>(buffer.data()),
                 intptr_t(buffer.size())) == 0)
        m_ownAddress = buffer.data();
}

void CMlListFrame::UpdateTitle(int index, int count, const MlMailRow* row)
{
    // index counts from 0 and the title from 1: index 4 of 20 gives the box name, four spaces and
    // 5/20. With count 0 the name stands alone.
    m_title = count <= 0 ? m_boxName : m_boxName + "    " + std::to_string(index + 1) + "/" + std::to_string(count);
    // The list is named after its box, so a screen reader says which list has the focus.
    if (m_list)
        m_list->setAccessibleName(tv::ui::toQt(m_boxName.empty() ? sj("メール一覧") : m_boxName));
    // Without a title bar of its own the frame shows the text as its window title.
    if (GetContInfo().flags[1] & PMXC1_NOTITLEBAR)
        setWindowTitle(tv::ui::toQt(m_title));
    else if (GetTitleBar())
        GetTitleBar()->SetTitle(m_title.c_str(), 1);
    // A row is shown only together with a positive count, so UpdateTitle(-1, 0, nullptr) also
    // empties the preview.
    ShowPreview(count > 0 ? row : nullptr);
}

void CMlListFrame::ShowPreview(const MlMailRow* row)
{
    if (!m_preview)
        return;
    // Stays empty for a null row or a mail that cannot be fetched, so the previous mail's text
    // never remains next to another row.
    std::string body;
    if (row)
        if (tv::FetchedMail mail = CMlMailHelper::GetMail(row->Block, true))
            body = mail->GetBody();
    m_preview->SetText(body, true);
}

bool CMlListFrame::IsPreviewEmpty() const { return !m_preview || m_preview->IsEmpty(); }

int CMlListFrame::ReadPreviewAloud()
{
    if (IsPreviewEmpty())
        return 0;
    // ReadAll returns a virtual key code or 0. The key is translated so that the caller gets a Qt
    // key, with 0 meaning none.
    const int vk = m_preview->ReadAll();
    return vk ? tv::keys::qtKeyFromVk(vk).key : 0;
}

BOOL CMlListFrame::OpenViewer(const MlMailRow& row, BOOL)
{
    if (!tv::mlListUi().openViewer(*this, row)) {
        m_settings.Beep(2);
        return 0;
    }
    // Set only after the viewer has opened, because OnPmxNotify uses it to attribute the next
    // close.
    m_viewerOpen = true;
    return 1;
}

void CMlListFrame::OnViewerClosed()
{
    m_viewerOpen = false;
    if (m_list)
        m_list->MarkFocusedRead();
}

// Opens the compose window for a reply, a forward, a re-edit or a new mail and returns 1 only if
// it opened. The chosen action is spoken first, then the request is built from the row and its
// mail.
int CMlListFrame::OpenCompose(const MlMailRow& row, ComposeType type)
{
    const char* word = type == ComposeType::Reply     ? "返信"
                       : type == ComposeType::Forward ? "転送"
                       : type == ComposeType::ReEdit  ? "編集"
                                                      : nullptr;
    if (word) {
        m_settings.Speak(sj(word).c_str());
        WaitWhileSpeaking(3);
    }
    tv::FetchedMail mail;
    // A new mail has no source: its row carries just the recipient and mail stays empty. The other
    // types stop here if their mail cannot be fetched.
    if (type != ComposeType::NewTo) {
        mail = CMlMailHelper::GetMail(row.Block, true);
        if (!mail)
            return 0;
    }
    // Holds plain pointers to row and mail, so both must stay alive until the request is built.
    tv::ComposeInput in{type,         &row,          mail.get(), GetContOption()->HoriChars, m_listOption[4] != 0,
                        m_ownAddress, askReplyTarget};
    ComposeStrings request;
    const tv::ComposeOutcome outcome = tv::buildComposeRequest(in, request);
    if (!outcome.Built)
        return 0;
    if (outcome.WidthTooSmall)
        m_settings.Beep(1);
    // Failed attachments are announced but do not stop the compose window from opening.
    if (outcome.AttachmentFailed) {
        m_settings.Speak(sj("添付ファイルが転送できません").c_str());
        WaitWhileSpeaking(3);
    }
    const ComposeSession session{m_box.account, m_box.box};
    // Only a re-edit passes on the block of the stored mail; the other types get null.
    if (!tv::mlListUi().openCompose(*this, tv::composeModeFor(type), session,
                                    type == ComposeType::ReEdit ? &row.Block : nullptr, request)) {
        m_settings.Beep(2);
        return 0;
    }
    m_composeOpen = true;
    // Stays off until OnComposeClosed switches it on again.
    if (m_list)
        m_list->SetFocusAnnounce(false);
    return 1;
}

void CMlListFrame::OnComposeClosed()
{
    m_composeOpen = false;
    if (!m_list)
        return;
    // The row and the preview are brought up to date first. The focus returns while its
    // announcement is still off, so AnnounceView alone speaks for the list.
    m_list->RefreshFocusedRow();
    MlMailRow row;
    ShowPreview(m_list->GetFocusedRow(row) ? &row : nullptr);
    m_list->setFocus();
    m_list->SetFocusAnnounce(true);
    m_list->AnnounceView();
}

void CMlListFrame::OnPmxNotify(unsigned code, LPARAM value)
{
    // Remembered now because the message posted below carries no pointer; newMailTo falls back on
    // this value.
    if (code == MLN_NEWMAILTO && value)
        m_rememberedAddress = reinterpret_cast<const char*>(value);
    if (code == MLN_REPLY || code == MLN_FORWARD || code == MLN_NEWMAILTO) {
        // The three requests get special treatment only while the viewer is open. It is closed
        // first, and the action then runs on the list.
        if (!m_viewerOpen)
            return CPmxFrame::OnPmxNotify(code, value);
        m_settings.Speak(sj("参照 終わり").c_str());
        WaitWhileSpeaking(3);
        if (CPmxFrame* viewer = GetNested())
            SendMessage(viewer, WM_CLOSE, 0, 0);
        // Both ways are deferred, so the viewer's close and this notification are finished before
        // compose opens. The queued call is tied to m_list, and Qt drops it if the list is
        // destroyed before then.
        if (code == MLN_NEWMAILTO)
            PostMessage(this, WM_MLLIST_NEWMAILTO, 0, 0);
        else if (m_list)
            QMetaObject::invokeMethod(
                m_list, [list = m_list, code] { list->RunCommand(code == MLN_REPLY ? ID_ML_REPLY : ID_ML_FORWARD); },
                Qt::QueuedConnection);
        return;
    }
    CPmxFrame::OnPmxNotify(code, value);
    if (code == PMXN_CLOSED) {
        // One close is credited to one window, with the viewer checked first.
        if (m_viewerOpen)
            OnViewerClosed();
        else if (m_composeOpen)
            OnComposeClosed();
    }
}

void CMlListFrame::newMailTo(const char* text)
{
    const std::string source = text ? std::string(text) : m_rememberedAddress;
    std::string name, address;
    // Splits the text into name and address. Without an address it only beeps; with both parts the
    // recipient becomes name<address>, otherwise the bare address.
    CAddrEdit::SplitAddress(source.c_str(), name, address);
    if (address.empty())
        return m_settings.Beep(1);
    m_settings.Speak(sj("メール作成").c_str());
    WaitWhileSpeaking(3);
    MlMailRow row;
    row.To = name.empty() ? address : name + "<" + address + ">";
    OpenCompose(row, ComposeType::NewTo);
}

void CMlListFrame::onAttachments()
{
    MlMailRow row;
    if (!m_list || !m_list->GetFocusedRow(row) || !row.Attach)
        return m_settings.Beep(1);
    tv::FetchedMail mail = CMlMailHelper::GetMail(row.Block, false);
    if (!mail)
        return m_settings.Beep(1);
    m_list->SetFocusAnnounce(false);
    // The attachments run works on a copy of the options, which is stored back only when the
    // result is not 0.
    PmxContOption option = *GetContOption();
    const int result = tv::runAttachments(m_settings, *mail, option);
    if (result != 0)
        SetContOption(&option);
    m_list->setFocus();
    m_list->SetFocusAnnounce(true);
    // Result 2 is the one case in which the list is not announced again.
    if (result != 2)
        m_list->AnnounceView();
}

void CMlListFrame::onAddSender()
{
    MlMailRow row;
    if (!m_list || !m_list->IsReceivingBox() || !m_list->GetFocusedRow(row))
        return m_settings.Beep(1);
    // Loaded before the empty-sender check; if loading fails, nothing more is done or said here.
    if (!tv::loadAddressBook(m_addressBook, m_settings))
        return;
    if (row.From.empty()) {
        m_settings.Speak(sj("このメールには 差出人が記述されていません").c_str());
        return;
    }
    m_list->SetFocusAnnounce(false);
    const int added = tv::addAddress(m_settings, *this, m_addressBook, row.From, false);
    // 0 resumes the list as after a dialog, a negative result announces the view, and a positive
    // one does neither. Focus announcements come back on in all three cases.
    if (added == 0)
        m_list->ResumeAfterDialog(false);
    else if (added < 0)
        m_list->AnnounceView();
    m_list->SetFocusAnnounce(true);
}

void CMlListFrame::writeMailText(bool append)
{
    std::string file;
    m_settings.GetSpecialOption(1, file);
    // Without a configured file the mail goes to Ml.txt in the documents folder. The name is
    // appended as it is, so the folder has to end with its separator.
    if (file.empty()) {
        CPmxSettings::GetDocumentsFolder(file);
        file += "Ml.txt";
    }
    MlMailRow row;
    // Each step runs only if the one before succeeded. A wrong selection, an unreadable mail and a
    // failed write all end in the same error message.
    bool ok = m_list && m_list->GetSelectedCount() == 1 && m_list->ReadFocusedRow(row);
    if (ok) {
        std::vector<std::string> lines;
        CMlMailHelper helper;
        helper.BuildHeaderLines(row, lines);
        tv::FetchedMail mail = CMlMailHelper::GetMail(row.Block, true);
        ok = mail && tv::writeMailTextFile(tv::os::toFsPath(file), lines, mail->GetBody(), append);
    }
    if (ok)
        m_settings.Speak(sj(append ? "テキスト 追加セーブ 終わり" : "テキスト 上書きセーブ 終わり").c_str());
    else
        tv::mlListUi().messageBox(m_settings, sj("何らかの原因でテキストファイルへの保存に失敗しました"),
                                  sj("保存エラー"), 16);
}

void CMlListFrame::togglePane()
{
    if (!m_list || !m_preview || !m_splitter)
        return;
    // The target is the splitter row: 1 for the preview, 0 for the list.
    const int target = m_previewActive ? 0 : 1;
    // The border is checked against the row: switching to the preview shows it whatever the zoom.
    m_splitter->SetSplitMode(m_settings.IsBelowBorder(BORDER_SPLITTER, target) != 0, target, true);
    m_previewActive = target == 1;
    m_splitter->SetActivePane(target, 0, target == 1 ? static_cast<QWidget*>(m_preview) : m_list);
    // Back on the list, the zoom level decides again whether the preview stays visible beside it.
    if (target == 0)
        updateSplitForZoom(GetZoom());
}

void CMlListFrame::SetZoom(int level, BOOL all)
{
    if (!m_previewActive) {
        CPmxFrame::SetZoom(level, all);
        updateSplitForZoom(GetZoom());
        return;
    }
    // While the preview is the active pane the title bar keeps its state and the split stays.
    const std::uint32_t flags = m_contInfo.flags[1];
    // The base class sees a frame without a title bar while it zooms. The saved flags are then
    // restored as a whole, which also undoes any change it made to them.
    m_contInfo.flags[1] |= PMXC1_NOTITLEBAR;
    CPmxFrame::SetZoom(level, all);
    m_contInfo.flags[1] = flags;
}

// A level below the splitter border shows both rows; at other levels only row 0, the list,
// remains.
void CMlListFrame::updateSplitForZoom(int level)
{
    if (m_splitter)
        m_splitter->SetSplitMode(m_settings.IsBelowBorder(BORDER_SPLITTER, level) != 0, 0, true);
}
