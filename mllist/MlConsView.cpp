/*
 * Shows one mail and runs the viewer's commands on it. A row sent to the frame goes to the strip
 * and to the body, which both keep a copy; the body then rebuilds its text, places the caret and
 * may start reading by itself. m_autoReading ties that start in OnSetSource to the read
 * notifications in OnEditorNotify, which end the state and allow Escape to go back. Commands work
 * on the stored row and fetch the mail again when they need its data. Those that change options
 * edit a copy of the frame's block and store it back.
 */
#include "mllist/MlConsView.h"

#include "editor/EditCommands.h"
#include "engine/core/MailData.h"
#include "mllist/MlCommands.h"
#include "mllist/MlListUi.h"
#include "mllist/MlMailAction.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"
#include "pmx/AddressBookActions.h"
#include "pmx/PmxRecentList.h"
#include "pmx/PmxTitleBar.h"
#include "shared/PmxEdit.h"
#include "shared/SpeechApi.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace tv::ui;
using namespace tv::edit;
using tv::cp::sj;

// ---- frame ----

CMlConsFrame::CMlConsFrame()
{
    RegisterMlListResources();
    m_resourceId = IDR_MLCONS;
    m_ctrlName = "MlCons";
    m_settings.Load(PMXS_MLCONSFRAME);
    m_settings.GetTitleColors(m_captionBkgd, m_captionText);
    m_commands.on(ID_MV_BACK, [this] { OnBackToBoxSelect(); });
    // Reply and forward are only passed on: the parent is notified and does the work.
    m_commands.on(ID_ML_REPLY, [this] { NotifyParent(MLN_REPLY, 0, 1); });
    // m_body is tested because the command is registered before OnCreateClient creates the view. A
    // mail from a box that is not a receiving one cannot be replied to.
    m_commands.onUpdate(ID_ML_REPLY,
                        [this](CmdUI& ui) { ui.Enable(m_body && tv::isReceivingBox(m_body->Row().BoxKind)); });
    m_commands.on(ID_ML_FORWARD, [this] { NotifyParent(MLN_FORWARD, 0, 1); });
}

BOOL CMlConsFrame::OnCreateClient()
{
    const std::string title = sj("本文参照");
    if (GetContInfo().flags[1] & PMXC1_NOTITLEBAR)
        setWindowTitle(QString::fromStdString(tv::cp::toUtf8(title)));
    else if (GetTitleBar())
        GetTitleBar()->SetTitle(title.c_str(), 1);
    // The strip creates the body in its constructor, so the body view can be fetched right after
    // this.
    m_bar = new CMlConsBarView(this);
    m_body = m_bar->GetBodyView();
    SetDlgCtrlID(m_bar, AFX_IDW_PANE_FIRST);
    AddClientView(m_bar);
    // Commands go to the body, not to the strip around it.
    if (tv::ui::Frame* activation = GetActivationFrame())
        activation->SetActiveView(m_body, false);
    m_body->setFocus();
    return 1;
}

CMlConsFrame::LRESULT CMlConsFrame::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (IsClosing())
        return CPmxFrame::windowProc(message, wParam, lParam, handled);
    if (message == WM_PMX_SETSOURCE) {
        handled = true;
        // Both views are sent the row even if the first one fails, and the result is nonzero only
        // when both accepted it. Each copies the row, so the sender's pointer need not outlive the
        // call.
        const LRESULT bar = m_bar ? SendMessage(m_bar, message, wParam, lParam) : 0;
        const LRESULT body = m_body ? SendMessage(m_body, message, wParam, lParam) : 0;
        return bar && body;
    }
    if (message == WM_PMX_SETOPTION) {
        // A copy, not the pointer: the base handler may overwrite the block, and the comparison
        // below needs the old values. The caret settings are applied again only if one of the two
        // fields they depend on changed.
        const PmxContOption before = *GetContOption();
        const LRESULT result = CPmxFrame::windowProc(message, wParam, lParam, handled);
        const PmxContOption* after = GetContOption();
        if (m_body && (before.FreeCaret != after->FreeCaret || before.HoriChars != after->HoriChars))
            m_body->ApplyCaretSettings();
        return result;
    }
    return CPmxFrame::windowProc(message, wParam, lParam, handled);
}

// ---- header strip ----

CMlConsBarView::CMlConsBarView(CPmxFrame* frame) : CPmxViewBar(frame)
{
    m_body = new CMlConsView(frame);
    m_body->setParent(this);
    layOut();
}

void CMlConsBarView::layOut()
{
    PmxViewBarLayout layout;
    // The layout refers to m_lines by address, so this runs again whenever the lines have been
    // rebuilt.
    layout.lines = &m_lines;
    layout.topMargin = 4;
    layout.bottomMargin = 4;
    layout.lineGap = 2;
    layout.textLeft = 10;
    layout.firstLineTop = 5;
    layout.childView = m_body;
    SetLayout(layout);
}

LRESULT CMlConsBarView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message != WM_PMX_SETSOURCE)
        return CPmxViewBar::windowProc(message, wParam, lParam, handled);
    // Cleared before the row is checked, so a null row leaves no header lines of the mail before.
    m_lines.clear();
    if (!lParam)
        return 0;
    m_row = *reinterpret_cast<const MlMailRow*>(lParam);
    m_helper.BuildHeaderLines(m_row, m_lines);
    layOut();
    return 1;
}

// ---- body ----

CMlConsView::CMlConsView(CPmxFrame* frame)
        : CMlMailTextView(frame, PMXS_MLCONSEDIT, "本文参照", "本文参照画面", "BrlMCons.ini")
{
    SetAnnounceText(sj("参照"));
    // Escape stays off until a mail has been loaded and any reading started by the loading has
    // ended; OnSetSource or OnEditorNotify then turns it on.
    SetEscapeBack(false);
    ApplyEditorSettings();
    SetOption(int(VeOpt::ReadOnly), 1);
    m_aids.setUp();
    SetOption(int(VeOpt::ScrollBars), 0x10001);
    ApplyColors(GetColors());
    ApplyFont(Settings().GetFontZoom());

    m_commands.on(ID_ML_ATTACHMENTS, [this] { onAttachments(); });
    m_commands.onUpdate(ID_ML_ATTACHMENTS, [this](CmdUI& ui) { ui.Enable(m_row.Attach != 0); });
    m_commands.on(ID_ML_ADD_SENDER, [this] { onAddSender(); });
    m_commands.onUpdate(ID_ML_ADD_SENDER, [this](CmdUI& ui) { ui.Enable(isReceived()); });
    m_commands.on(ID_MV_SAVE_TEXT, [this] { onSaveText(); });
    m_commands.on(ID_MV_PRINT, [this] { onPrint(); });
    m_commands.on(ID_MV_READ_FROM_CURSOR, [this] { Command(VECMD_READALL); });
    m_commands.on(ID_MV_READ_PARAGRAPH, [this] { Command(VECMD_READCURPARA); });
    m_commands.on(ID_MV_READ_LINE, [this] { Command(VECMD_READCURLINE); });
    m_commands.on(ID_MV_SELECT_ALL, [this] { Command(VECMD_SELECTALL); });
    const auto notEmpty = [this](CmdUI& ui) { ui.Enable(!IsEmpty()); };
    m_commands.onUpdate(ID_MV_SELECT_ALL, notEmpty);
    m_commands.on(ID_MV_FIND, [this] { onFind(1, true); });
    m_commands.onUpdate(ID_MV_FIND, notEmpty);
    m_commands.on(ID_MV_FIND_NEXT, [this] { onFind(1, false); });
    m_commands.onUpdate(ID_MV_FIND_NEXT, notEmpty);
    m_commands.on(ID_MV_FIND_PREV, [this] { onFind(0, false); });
    m_commands.onUpdate(ID_MV_FIND_PREV, notEmpty);
    m_commands.on(ID_MV_MAIL_READING, [this] { tv::ReadingAids::toggleMailReading(*this); });
    m_commands.on(ID_MV_FAVORITE, [this] { onFavorite(); });
    m_commands.onUpdate(ID_MV_FAVORITE, [this](CmdUI& ui) { ui.Enable(m_aids.ready(IsEmpty())); });
    m_commands.on(ID_MV_SKIP, [this] { m_aids.skipSettings(); });
    m_commands.onUpdate(ID_MV_SKIP, [this](CmdUI& ui) { ui.Enable(m_aids.ready(IsEmpty())); });
}

// Returns a copy, default values without a frame. Changes to it take effect only once they are
// stored with SetContOption.
PmxContOption CMlConsView::option() const
{
    CPmxFrame* frame = GetPmxFrame();
    return frame ? *frame->GetContOption() : PmxContOption{};
}

void CMlConsView::ApplyCaretSettings()
{
    const PmxContOption o = option();
    applyCaretSettings(o.FreeCaret, o.HoriChars);
}

void CMlConsView::ApplyEditorSettings()
{
    ApplyCaretSettings();
    applyReadingSettings();
    SetOption(int(VeOpt::MailReadOn), option().VoiceOption & 1);
}

CMlConsView::LRESULT CMlConsView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message == WM_PMX_SETSOURCE)
        return OnSetSource(reinterpret_cast<const MlMailRow*>(lParam));
    return CMlMailTextView::windowProc(message, wParam, lParam, handled);
}

int CMlConsView::OnSetSource(const MlMailRow* row)
{
    if (!row)
        return 0;
    m_row = *row;
    SetText(std::string(), false);
    // Write protection is lifted while the text is put in and set again below on success and
    // failure alike.
    SetOption(int(VeOpt::ReadOnly), 0);
    int skipLines = 0;
    bool loaded = true;
    bool bodyEmpty = true;
    // The header block follows the outgoing reading pattern's setting (stored settings rely on it).
    if (Settings().GetListOption()[2] == 1) {
        std::vector<std::string> lines;
        m_helper.BuildHeaderLines(m_row, lines);
        std::string block;
        for (const std::string& line : lines)
            block += line + "\n";
        if (!lines.empty())
            block += "\n";
        block += sj("-- これより本文 --") + "\n\n";
        loaded = SetTextConv(block, false);
        // The three extra paragraphs are the blank line after the header, the separator and the
        // blank line after it. With four header lines the body starts 7 paragraphs down, which is
        // the number of steps taken below.
        skipLines = int(lines.size()) + 3;
    }
    if (loaded) {
        // A mail that cannot be fetched is treated like one with an empty body: bodyEmpty stays
        // true, and loading still succeeds.
        tv::FetchedMail mail = CMlMailHelper::GetMail(m_row.Block, true);
        if (mail) {
            const std::string body = mail->GetBody();
            bodyEmpty = body.empty();
            if (!bodyEmpty)
                SetTextConv(body, true);
        }
    }
    SetOption(int(VeOpt::ReadOnly), 1);
    if (!loaded)
        return 0;
    // The call returns the speech state it replaces, which is put back after the move, so that
    // going to the top is not spoken.
    const LRESULT speech = Editor(WM_VELEDIT_SETSPEECH, 0, 0);
    Command(VECMD_TEXTTOP);
    Editor(WM_VELEDIT_SETSPEECH, WPARAM(speech), 0);
    m_autoReading = false;
    if (SpeechGetStatus(0x10001, 28, 0) != 0) {
        // Speech and redrawing are off while the caret steps over the header block, so the user
        // neither hears nor sees the single moves.
        Editor(WM_VELEDIT_SETSPEECH, 0, 0);
        Editor(WM_VELEDIT_SETREDRAW, 0, 0);
        for (int i = 0; i < skipLines; ++i)
            Command(VECMD_NEXTPARA);
        Editor(WM_VELEDIT_SETREDRAW, 1, 1);
        Editor(WM_VELEDIT_SETSPEECH, 1, 0);
        if (!bodyEmpty && Settings().GetListOption()[3]) {
            // Set before the command, because the notifications that the reading sends are judged
            // by this flag.
            m_autoReading = true;
            Command(VECMD_READALL);
        } else if (bodyEmpty) {
            Settings().Speak(sj("本文なし").c_str());
            Editor(WM_VELEDIT_SETSPEECH, 1, 1);
        }
    }
    // With a reading under way, Escape is left to VEN_READEND.
    if (!m_autoReading)
        SetEscapeBack(true);
    return 1;
}

intptr_t CMlConsView::OnEditorNotify(int code, intptr_t value)
{
    switch (code) {
    case VEN_READSTART:
        if (m_autoReading)
            Editor(WM_VELEDIT_SETSPEECH, 0, 0);
        break;
    // Arrives for readings started by the user as well, so only the speech state depends on
    // m_autoReading, while Escape is allowed in either case. The base class is notified first,
    // while the flag still tells that the opening read was running.
    case VEN_READEND:
        CMlMailTextView::OnEditorNotify(code, value);
        if (m_autoReading) {
            Editor(WM_VELEDIT_SETSPEECH, 1, 1);
            m_autoReading = false;
        }
        SetEscapeBack(true);
        return 0;
    default:
        break;
    }
    return CMlMailTextView::OnEditorNotify(code, value);
}

void CMlConsView::AnnounceView()
{
    if (!m_autoReading)
        CMlMailTextView::AnnounceView();
}

bool CMlConsView::onMailAddress(const std::string& text)
{
    std::string name, address;
    CAddrEdit::SplitAddress(text.c_str(), name, address);
    if (address.empty()) {
        Settings().Beep(1); // answered: the one short beep is this
        return true;
    }
    // The parent receives the whole text, not the split address, as a pointer to the caller's
    // string; it does not own it. Without a frame the result is false, meaning not handled.
    CPmxFrame* frame = GetPmxFrame();
    if (frame)
        frame->NotifyParent(MLN_NEWMAILTO, reinterpret_cast<LPARAM>(text.c_str()), 0);
    return frame != nullptr;
}

void CMlConsView::onAttachments()
{
    if (!m_row.Attach)
        return Settings().Beep(1);
    tv::FetchedMail mail = CMlMailHelper::GetMail(m_row.Block, false);
    if (!mail)
        return Settings().Beep(1);
    Editor(WM_VELEDIT_SETSPEECH, 0, 0);
    // The dialog works on a copy of the options, which is stored only for a nonzero result. After
    // result 2 the view is not announced.
    PmxContOption o = option();
    const int result = tv::runAttachments(Settings(), *mail, o);
    if (result != 0)
        if (CPmxFrame* frame = GetPmxFrame())
            frame->SetContOption(&o);
    setFocus();
    Editor(WM_VELEDIT_SETSPEECH, 1, 0);
    if (result != 2)
        AnnounceView();
}

void CMlConsView::onAddSender()
{
    if (!isReceived())
        return Settings().Beep(1);
    CPmxFrame* frame = GetPmxFrame();
    // The address book handle is a member, so it is kept between calls.
    if (!frame || !tv::loadAddressBook(m_addressBook, Settings()))
        return;
    Editor(WM_VELEDIT_SETSPEECH, 0, 0);
    const int added = tv::addAddress(Settings(), *frame, m_addressBook, m_row.From, false);
    // The result decides what is heard afterwards: 0 resumes as after a dialog, a negative value
    // announces the view, and a positive one adds nothing here. Speech is switched on again in all
    // three cases.
    if (added == 0)
        ResumeAfterDialog(false);
    else if (added < 0)
        AnnounceView();
    Editor(WM_VELEDIT_SETSPEECH, 1, 0);
}

void CMlConsView::onSaveText()
{
    SkipNextFocusSpeech();
    PmxContOption o = option();
    std::string path;
    if (!tv::mlListUi().chooseTextFile(path, o.DefaultPath)) {
        ResumeAfterDialog(true);
        return;
    }
    if (SaveTextFile(path, true)) {
        // Keeps the folder with its final slash: "/home/u/a.txt" gives "/home/u/". A path without
        // a slash gives an empty folder, since npos + 1 is 0.
        const std::string folder = path.substr(0, path.find_last_of('/') + 1);
        // strncpy writes no terminator when the folder has 259 bytes or more; the zeros set here
        // provide it, which relies on the field being longer than 259 bytes.
        std::memset(o.DefaultPath, 0, sizeof o.DefaultPath);
        std::strncpy(o.DefaultPath, folder.c_str(), 259);
        if (CPmxFrame* frame = GetPmxFrame())
            frame->SetContOption(&o);
        Settings().Speak(sj("セーブ 終わり").c_str());
        WaitWhileSpeaking(5);
    } else {
        tv::mlListUi().messageBox(Settings(), sj("何らかの原因で保存に失敗しました"), sj("保存エラー"), 16);
    }
    AnnounceView();
}

void CMlConsView::onPrint()
{
    VelHostPrintRecord record{};
    tv::fillPrintSetup(m_row.Subject.empty() ? sj("(無題)") : m_row.Subject, record);
    CPmxFrame* frame = GetPmxFrame();
    // The frame's menus are disabled while the print dialog is open and must be enabled again
    // after it. The record lives on the stack, so it is valid only until this method returns.
    if (frame)
        frame->EnableFrameMenus(0);
    SkipNextFocusSpeech();
    Editor(WM_VELEDIT_PRINTDLG, 0, reinterpret_cast<LPARAM>(&record));
    if (frame)
        frame->EnableFrameMenus(1);
}

int CMlConsView::RunFindDialog()
{
    CPmxRecentList recent("MlFindRecent", "Software\\QRW\\Tavrel\\Settings", tv::reg::HKEY_CURRENT_USER);
    std::vector<std::string> history;
    recent.LoadTo(history);
    SkipNextFocusSpeech();
    // The dialog gets copies, so cancelling leaves the last search text and its exact setting as
    // they were.
    std::string text = m_searchText;
    bool exact = m_exact;
    int result = 0;
    {
        const tv::DialogIme ime(this, option().ImeAuto != 0);
        result = tv::mlListUi().runTextFindDialog(text, exact, history);
    }
    if (result == 0)
        return 0;
    if (result != 1) {
        ResumeAfterDialog(false);
        // The history is saved after a cancel too, but without a search text to add.
        recent.SaveFrom(history, nullptr);
        return 2;
    }
    m_searchText = text;
    m_exact = exact;
    recent.SaveFrom(history, &m_searchText);
    return m_searchText.empty() ? 2 : 1;
}

void CMlConsView::onFind(int direction, bool dialog)
{
    if (!IsCommandReady(true))
        return;
    std::string selection;
    // Selected text replaces the stored search text when the dialog is asked for or m_quickFind is
    // set. Find next and previous open the dialog only if there is still nothing to search for.
    if ((dialog || m_quickFind) && IsSelecting() && GetSelText(selection))
        m_searchText = selection;
    if (dialog || m_searchText.empty()) {
        const int result = RunFindDialog();
        if (result == 0)
            Settings().Beep(2);
        if (result != 1)
            return;
    }
    // The high word holds the exact setting, the low word the direction, 1 for forward: an exact
    // search forward sends 0x10001, an exact one backward 0x10000.
    Editor(WM_VELEDIT_FIND, (WPARAM(m_exact ? 1 : 0) << 16) + WPARAM(direction),
           reinterpret_cast<LPARAM>(m_searchText.c_str()));
}

void CMlConsView::onFavorite()
{
    if (!IsCommandReady(true))
        return;
    m_aids.favorite();
}
