/*
 * Carries out the editing commands of a mail body being written: signatures, date and time text,
 * deletions, text files, search, replace and printing. OnCmdMsg takes both the menu update and the
 * execution of a command, and passes what it does not claim to CPmxEditView. The methods behind it
 * change the text through editor commands, messages and the base class's text calls, then report
 * by speech, a beep or a message box. During a replace run the editor calls back through
 * OnEditorNotify, which puts the question for each match. Find and Replace share m_searchText and
 * m_exact, and m_contextMenu is held off while printing, replacing or reading aloud.
 */
#include "mlwrite/MlTxtWrtView.h"

#include "editor/EditCommands.h"
#include "editor/VelEditMessages.h"
#include "editor/VelEditor.h"
#include "mlwrite/MlWriteFrame.h"
#include "mlwrite/MlWriteIds.h"
#include "mlwrite/MlWriteUi.h"
#include "mlwrite/core/DateText.h"
#include "mlwrite/core/Signatures.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextTemplate.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxRecentList.h"
#include "pmx/ViewerSupport.h"
#include "shared/RegistryAccess.h"
#include "shared/SpeechApi.h"

#include <QContextMenuEvent>
#include <QDateTime>

#include <cstdio>

using namespace tv::ui;
using namespace mlw;
using tv::cp::sj;
using namespace tv::edit;

namespace {} // namespace

CMlTxtWrtView::CMlTxtWrtView(CMlWriteFrame* frame) : CPmxEditView(frame), m_writeFrame(frame)
{
    SetAnnounceText(sj("本文"));
    setAccessibleName(QStringLiteral(u"本文作成")); // as the viewer's body is 本文参照
    ApplyEditorOptions();
    setEditorOption(int(VeOpt::TabMode), 2);
    m_aids.setUp();
    setEditorOption(int(VeOpt::ScrollBars), 0x10001);
    ApplyColors(GetColors());
    // Inside the constructor this resolves to this class's own ApplyFont, so the layout record is
    // set together with the font.
    ApplyFont(Settings().GetFontZoom());
}

void CMlTxtWrtView::ApplyEditorOptions()
{
    const PmxContOption* o = m_writeFrame->GetContOption();
    applyCaretSettings(o->FreeCaret, o->HoriChars, false);
    applyReadingSettings();
    // Only bit 0 of VoiceOption counts here: 3 switches the option on, 2 leaves it off.
    setEditorOption(int(VeOpt::MailReadOn), o->VoiceOption & 1);
}

// A null font leaves the layout record alone but still reaches the base class.
int CMlTxtWrtView::ApplyFont(const PmxFontZoom* font)
{
    if (font) {
        const int ruler = GetZoom() < Settings().GetBorderLevel(BORDER_SUBBAR) ? 1 : 0;
        const int32_t layout[10] = {0, ruler, 1, 0, 0, 1, 1, font->LSpace, 8, 4};
        // The option value is the address of a local array that ends with this block, so the
        // record has to be read within the call.
        setEditorOption(int(VeOpt::Layout), reinterpret_cast<intptr_t>(layout));
    }
    return CPmxEditView::ApplyFont(font);
}

// A body file takes precedence over body text, and its load result becomes the return value.
// Without either the editor's text stays as it is and the call still succeeds.
bool CMlTxtWrtView::TakeFields(const ComposeFields& fields)
{
    SetSpeechActive(true);
    if (!fields.BodyPath.empty())
        return LoadTextFile(fields.BodyPath);
    if (!fields.Body.empty())
        SetText(fields.Body, true);
    // The copy is thrown away; the read is made for its side effect on the changed state.
    std::string taken;
    GetBodyText(taken, true); // the request's text counts as unchanged
    return true;
}

bool CMlTxtWrtView::GetBodyText(std::string& out, bool markSaved)
{
    // The second argument is the reverse of markSaved: true keeps the body counted as changed,
    // false resets that state.
    GetText(out, !markSaved);
    return true;
}

bool CMlTxtWrtView::IsEmpty() { return Ctrl().Text().empty(); }

void CMlTxtWrtView::FlushTyped() { Ctrl().FlushTyped(); }

bool CMlTxtWrtView::IsUntouched()
{
    // Characters still being gathered from the keyboard are not in the undo history yet, so
    // without this step freshly typed text would go unnoticed.
    FlushTyped();
    return !Ctrl().Undo().CanUndo();
}

void CMlTxtWrtView::ClearBody()
{
    ClearText();
    // As in TakeFields, the text is read only so that the emptied body counts as unchanged.
    std::string ignored;
    GetText(ignored, false);
}

// Only kind 1 with an empty body asks; other kinds pass at once. The test is for no text at all,
// so a body of one space passes without a question. Anything but Yes returns false.
bool CMlTxtWrtView::CheckBody(int kind)
{
    if (kind != 1 || !IsEmpty())
        return true;
    return tv::mlWriteUi().messageBox(Settings(),
                                      sj("本文が入力されていません \n本文なしのままで 送信しても よろしいですか"),
                                      sj("メール作成"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string CMlTxtWrtView::signatureFile() const
{
    // The file name is appended without a separator, so the data path has to end with one.
    return const_cast<CMlTxtWrtView*>(this)->Settings().GetDataPath() + "MlSyomei.ini";
}

// The selection decides the action: with selected text the signature is stored, without it the
// stored one is inserted at the end. Numbers outside the valid range are ignored silently.
void CMlTxtWrtView::OnSignature(int n, bool byKey)
{
    if (n < 1 || n > tv::kSignatureCount)
        return;
    std::string signature;
    tv::readSignature(signatureFile(), n, signature);
    std::string selected;
    if (GetSelText(selected) && !selected.empty()) {
        if (byKey) {
            // A signature that reads back empty counts as unregistered, so the question speaks of
            // registering; otherwise it warns of overwriting.
            const char* question = signature.empty() ? "選択範囲を署名%dに登録します\nよろしいですか"
                                                     : "選択範囲を署名%dに上書き登録します\nよろしいですか";
            SkipNextFocusSpeech();
            if (tv::mlWriteUi().messageBox(Settings(), tv::cp::fillTemplate(sj(question), {std::to_string(n)}),
                                           sj("署名の登録"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
                ResumeAfterDialog(false);
                return;
            }
        }
        if (tv::writeSignature(signatureFile(), n, selected)) {
            // After a key the question has already named the number, so only the result is spoken.
            // From the menu the number comes first: for n = 2, "署名2に 登録しました".
            Settings().Speak(((byKey ? std::string() : tv::cp::fillTemplate(sj("署名%dに "), {std::to_string(n)})) +
                              sj("登録しました"))
                                 .c_str());
            WaitWhileSpeaking(3);
        } else {
            tv::mlWriteUi().messageBox(Settings(), sj("署名の登録に失敗しました \n署名ファイルの欠落が考えられます"),
                                       sj("登録エラー"), MB_OK | MB_ICONSTOP);
        }
        AnnounceView();
        return;
    }
    if (signature.empty()) {
        Settings().Speak(tv::cp::fillTemplate(sj("署名%dは未登録です"), {std::to_string(n)}).c_str());
        return;
    }
    if (byKey) {
        SkipNextFocusSpeech();
        if (tv::mlWriteUi().messageBox(
                Settings(), tv::cp::fillTemplate(sj("文末に署名%dを挿入します\nよろしいですか"), {std::to_string(n)}),
                sj("署名の挿入"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
            ResumeAfterDialog(false);
            return;
        }
    }
    // Speech is off while the caret jumps to the end and the text goes in, so that these steps are
    // not read out. The outcome is kept in a variable so that speech comes back on after success
    // and failure alike, before the result is reported.
    SetSpeechActive(false);
    Ctrl().ExecuteCommand(VECMD_TEXTEND);
    // The leading line break starts the signature on a new line even when the body lacks a final
    // one: "abc" with signature "X" becomes "abc", break, "X". A body that already ends in a break
    // gets an empty line in between.
    const bool inserted = SetTextConv("\r\n" + signature, true);
    SetSpeechActive(true);
    if (inserted) {
        Settings().Speak(
            ((byKey ? std::string() : tv::cp::fillTemplate(sj("署名%dを "), {std::to_string(n)})) + sj("挿入しました"))
                .c_str());
        WaitWhileSpeaking(3);
    } else {
        Settings().Beep(1);
    }
    AnnounceView();
}

void CMlTxtWrtView::InsertDateTime(UINT id)
{
    const QDateTime now = QDateTime::currentDateTime();
    std::string text;
    switch (id) {
    case ID_DATE_WESTERN:
        text = tv::westernDateText(now.date());
        break;
    case ID_DATE_ERA: {
        // Both values are optional and are handed on as read, so eraDateText has to cope with
        // either one being unset.
        std::optional<std::string> name;
        std::optional<int> base;
        tv::readEraSettings(Settings().GetDataPath() + "PmxCont.ini", name, base);
        text = tv::eraDateText(now.date(), name, base);
        break;
    }
    case ID_TIME_12:
        text = tv::time12Text(now.time());
        break;
    // ID_TIME_24 arrives here, as would any other id not listed above.
    default:
        text = tv::time24Text(now.time());
        break;
    }
    // An empty text is rejected before the insertion is tried, so it never replaces anything in
    // the body.
    if (text.empty() || !SetTextConv(text, true)) {
        Settings().Beep(1);
        return;
    }
    Settings().Speak((text + sj(" 挿入")).c_str());
}

void CMlTxtWrtView::DeleteText(bool all)
{
    // Readiness is tested before the question, so the user is not asked to confirm a deletion that
    // cannot run now.
    if (!IsCommandReady(true))
        return;
    SkipNextFocusSpeech();
    if (tv::mlWriteUi().messageBox(
            Settings(),
            sj(all ? "本文を全文削除します \nよろしいですか" : "カーソル行以下 全文削除します \nよろしいですか"),
            sj("削除の確認"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        ResumeAfterDialog(false);
        return;
    }
    Ctrl().ExecuteCommand(all ? VECMD_DELETEALL : VECMD_DELETEBELOW);
}

void CMlTxtWrtView::TextFile(bool open)
{
    SkipNextFocusSpeech();
    // Works on a copy because SetContOption takes the whole block; the frame's own options stay
    // unchanged when the dialog is cancelled or the file operation fails.
    PmxContOption option = *m_writeFrame->GetContOption();
    std::string path;
    if (!tv::mlWriteUi().chooseTextFile(this, open, option.DefaultPath, path)) {
        ResumeAfterDialog(true);
        return;
    }
    // Only loading receives this variable; a failed save is therefore recognised by open alone
    // when the message is chosen.
    tv::os::FileCheck check = tv::os::FileCheck::Ok;
    if (open ? LoadTextFileConv(path, &check) : SaveTextFile(path, true)) {
        // Keeps the path up to and including its last slash: "/home/a/b.txt" gives "/home/a/".
        // Without a slash, npos + 1 wraps to 0 and the folder is empty.
        const std::string folder = path.substr(0, path.find_last_of('/') + 1);
        // A folder of more than 259 bytes is not remembered, as a shortened path would name a
        // different place. The load or save itself still counts as done.
        if (folder.size() <= 259) {
            std::snprintf(option.DefaultPath, sizeof option.DefaultPath, "%s", folder.c_str());
            m_writeFrame->SetContOption(&option);
        }
        Settings().Speak(sj(open ? "ロード 終わり" : "セーブ 終わり").c_str());
        WaitWhileSpeaking(5);
    } else {
        const char* text = !open                                    ? "何らかの原因で保存に失敗しました"
                           : check == tv::os::FileCheck::NotRegular ? "通常のファイルではありません \n読み込めません"
                           : check == tv::os::FileCheck::TooLarge ? "16MBを超えるファイルは読み込めません"
                                                                  : "何らかの原因で読み込みに失敗しました";
        tv::mlWriteUi().messageBox(Settings(), sj(text), sj(open ? "読み込みエラー" : "保存エラー"),
                                   MB_OK | MB_ICONSTOP);
    }
    AnnounceView();
}

namespace {

// Menu commands that are editor commands.
int editorCommandOf(UINT id)
{
    switch (id) {
    case ID_READ_FROM_CURSOR:
        return VECMD_READALL;
    case ID_READ_PARAGRAPH:
        return VECMD_READCURPARA;
    case ID_READ_LINE:
        return VECMD_READCURLINE;
    case ID_EDIT_UNDO_CMD:
        return VECMD_UNDO;
    case ID_EDIT_REDO:
        return VECMD_REDO;
    case ID_EDIT_CUT_CMD:
        return VECMD_CUT;
    case ID_EDIT_COPY_CMD:
        return VECMD_COPY;
    case ID_EDIT_PASTE_CMD:
        return VECMD_PASTE;
    case ID_EDIT_SELECT_ALL:
        return VECMD_SELECTALL;
    default:
        // Zero means that the id is no editor command. OnCmdMsg tests the result as a condition,
        // so a command with the value 0 could not be added to this table.
        return 0;
    }
}

} // namespace

void CMlTxtWrtView::focusInEvent(QFocusEvent* event)
{
    CPmxEditView::focusInEvent(event);
    const PmxContOption* option = m_writeFrame ? m_writeFrame->GetContOption() : nullptr;
    if (option && option->ImeAuto)
        CPmxSettings::SetImeOpen(this, 1);
}

bool CMlTxtWrtView::editorCommandEnabled(int command)
{
    CVelEditor* editor = Editor();
    // With no editor every such question is answered no, which disables undo, redo, copy and
    // paste.
    auto ask = [editor](unsigned message) { return editor && editor->WindowMessage(message, 0, 0) != 0; };
    switch (command) {
    case VECMD_UNDO:
        return ask(WM_VELEDIT_CANUNDO);
    case VECMD_REDO:
        return ask(WM_VELEDIT_CANREDO);
    case VECMD_COPY:
        return ask(WM_VELEDIT_CANCOPY);
    case VECMD_PASTE:
        return ask(WM_VELEDIT_CANPASTE);
    case VECMD_CUT:
    case VECMD_SELECTALL:
        return !IsEmpty();
    default:
        return true; // the reading commands
    }
}

// Each block handles two calls for its ids. CN_UPDATE_COMMAND_UI brings a CmdUI in extra to enable
// or disable the item; CN_COMMAND with a null info executes. A non-null info only asks whether a
// handler exists, so nothing may run then. Returning true claims the id, even when nothing was
// done, and keeps it from the base class.
bool CMlTxtWrtView::OnCmdMsg(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info)
{
    if (id == ID_ADD_TO_BOOK) {
        std::string selected;
        const bool has = GetSelText(selected) && !selected.empty();
        // The command can arrive without a selection although its menu item is disabled, so
        // execution checks again and beeps.
        if (code == CN_UPDATE_COMMAND_UI && extra)
            static_cast<CmdUI*>(extra)->Enable(has);
        else if (code == CN_COMMAND && !info && !has)
            Settings().Beep(1);
        else if (code == CN_COMMAND && !info)
            m_writeFrame->AddSelectionToAddressBook(selected);
        return true;
    }
    // Find opens the dialog and searches forward; next and previous pass dialog as false and
    // differ only in direction, 1 or 0.
    if (id == ID_EDIT_FIND || id == ID_FIND_NEXT || id == ID_FIND_PREV) {
        if (code == CN_UPDATE_COMMAND_UI && extra)
            static_cast<CmdUI*>(extra)->Enable(!IsEmpty());
        else if (code == CN_COMMAND && !info)
            Find(id == ID_FIND_PREV ? 0 : 1, id == ID_EDIT_FIND);
        return true;
    }
    if (id == ID_EDIT_REPLACE) {
        if (code == CN_UPDATE_COMMAND_UI && extra)
            static_cast<CmdUI*>(extra)->Enable(!IsEmpty());
        else if (code == CN_COMMAND && !info)
            Replace();
        return true;
    }
    // The mail reading switch stays enabled even with an empty body, while the other two depend on
    // m_aids.ready.
    if (id == ID_MAIL_READING || id == ID_FAVORITE_FIND || id == ID_SKIP_SETTINGS) {
        if (code == CN_UPDATE_COMMAND_UI && extra)
            static_cast<CmdUI*>(extra)->Enable(id == ID_MAIL_READING || m_aids.ready(IsEmpty()));
        else if (code == CN_COMMAND && !info && id == ID_MAIL_READING)
            tv::ReadingAids::toggleMailReading(*this);
        else if (code == CN_COMMAND && !info && id == ID_FAVORITE_FIND && IsCommandReady(true))
            m_aids.favorite();
        else if (code == CN_COMMAND && !info && id == ID_SKIP_SETTINGS)
            m_aids.skipSettings();
        return true;
    }
    if (id == ID_INSERT_TEXTFILE || id == ID_SAVE_TEXTFILE) {
        if (code == CN_COMMAND && !info)
            TextFile(id == ID_INSERT_TEXTFILE);
        return true;
    }
    if (const int command = editorCommandOf(id)) {
        if (code == CN_UPDATE_COMMAND_UI && extra)
            static_cast<CmdUI*>(extra)->Enable(editorCommandEnabled(command));
        else if (code == CN_COMMAND && !info)
            Ctrl().ExecuteCommand(command);
        return true;
    }
    const bool command = code == CN_COMMAND && !info;
    int n = 0;
    bool byKey = false;
    // The five ids of each group have to be consecutive, since the offset gives the signature
    // number: ID_SIGN_STORE_FIRST + 2 is signature 3.
    if (id >= ID_SIGN_INSERT_FIRST && id < ID_SIGN_INSERT_FIRST + 5)
        n = int(id - ID_SIGN_INSERT_FIRST) + 1;
    else if (id >= ID_SIGN_STORE_FIRST && id < ID_SIGN_STORE_FIRST + 5)
        n = int(id - ID_SIGN_STORE_FIRST) + 1;
    else if (id >= ID_SIGN_KEY_FIRST && id < ID_SIGN_KEY_FIRST + 5) {
        n = int(id - ID_SIGN_KEY_FIRST) + 1;
        byKey = true;
    }
    // Date and time ids are tested as a range, so the four must keep their place between
    // ID_DATE_WESTERN and ID_TIME_24. Any other id put between them would insert the 24-hour time.
    if (n > 0 || (id >= ID_DATE_WESTERN && id <= ID_TIME_24) || id == ID_DELETE_ALL || id == ID_DELETE_TO_END) {
        if (code == CN_UPDATE_COMMAND_UI && extra) {
            auto* ui = static_cast<CmdUI*>(extra);
            // OnSignature itself chooses by selection, not by menu item. Enabling insertion only
            // without a selection and storing only with one makes each item do what it says.
            if (id >= ID_SIGN_INSERT_FIRST && id < ID_SIGN_INSERT_FIRST + 5)
                ui->Enable(!Ctrl().HasSelection());
            else if (id >= ID_SIGN_STORE_FIRST && id < ID_SIGN_STORE_FIRST + 5)
                ui->Enable(Ctrl().HasSelection());
            else if (id == ID_DELETE_ALL || id == ID_DELETE_TO_END)
                ui->Enable(!IsEmpty());
            else
                ui->Enable(true);
            return true;
        }
        if (command) {
            if (n > 0)
                OnSignature(n, byKey || (m_writeFrame && m_writeFrame->IsAccelCommand() && id >= ID_SIGN_KEY_FIRST));
            else if (id == ID_DELETE_ALL || id == ID_DELETE_TO_END)
                DeleteText(id == ID_DELETE_ALL);
            else
                InsertDateTime(id);
        }
        return true;
    }
    return CPmxEditView::OnCmdMsg(id, code, extra, info);
}

void CMlTxtWrtView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    CPmxEditView::OnActivateView(activate, activated, deactivated);
    // Applied on activation only; leaving the view does not put an earlier braille file back.
    if (activate)
        Settings().SetBrailleFile("BrlWEdit.ini");
}

void CMlTxtWrtView::OnPrintBody(const std::string& subject)
{
    VelHostPrintRecord record{};
    tv::fillPrintSetup(subject.empty() ? sj("(無題)") : subject, record);
    // Menus and context menu are off while the print dialog runs, so no other command can start
    // from them. Both have to be switched on again on the way out.
    m_writeFrame->EnableFrameMenus(0);
    m_contextMenu = false;
    SkipNextFocusSpeech();
    SendMessage(this, WM_VELEDIT_PRINTDLG, 0, reinterpret_cast<LPARAM>(&record));
    m_writeFrame->EnableFrameMenus(1);
    m_contextMenu = true;
}

void CMlTxtWrtView::Find(int direction, bool dialog)
{
    if (!IsCommandReady(true))
        return;
    std::string selected;
    // A selection becomes the search text only when the dialog is to open; find next and previous
    // keep looking for the last text even if something is selected.
    if (dialog && GetSelText(selected) && !selected.empty())
        m_searchText = selected;
    // Find next or previous without an earlier search text has nothing to look for, so it opens
    // the dialog as well.
    if (dialog || m_searchText.empty()) {
        CPmxRecentList recent("MlFindRecent", "Software\\QRW\\Tavrel\\Settings", HKEY_CURRENT_USER);
        std::vector<std::string> history;
        recent.LoadTo(history);
        SkipNextFocusSpeech();
        std::string text = m_searchText;
        int exact = m_exact;
        if (!tv::mlWriteUi().findDialog(this, text, exact, history) || text.empty()) {
            // The history is written back even after a cancel, with null in place of a new entry.
            // The shared search settings are not overwritten by what was entered in the dialog.
            recent.SaveFrom(history, nullptr);
            ResumeAfterDialog(true);
            return;
        }
        m_searchText = text;
        m_exact = exact;
        recent.SaveFrom(history, &m_searchText);
    }
    // The high word carries the exact flag and the low word the direction: an exact search forward
    // sends 0x10001, an exact one backward 0x10000.
    SendMessage(this, WM_VELEDIT_FIND, (WPARAM(m_exact ? 1 : 0) << 16) + WPARAM(direction),
                reinterpret_cast<LPARAM>(m_searchText.c_str()));
}

void CMlTxtWrtView::Replace()
{
    if (!IsCommandReady(true))
        return;
    std::string selected;
    if (GetSelText(selected) && !selected.empty())
        m_searchText = selected;
    m_writeFrame->EnableFrameMenus(0);
    m_contextMenu = false;
    CPmxRecentList findRecent("MlFindRecent", "Software\\QRW\\Tavrel\\Settings", HKEY_CURRENT_USER);
    CPmxRecentList replaceRecent("MlReplRecent", "Software\\QRW\\Tavrel\\Settings", HKEY_CURRENT_USER);
    std::vector<std::string> findHistory, replaceHistory;
    findRecent.LoadTo(findHistory);
    replaceRecent.LoadTo(replaceHistory);
    std::string find = m_searchText, replacement;
    int exact = m_exact;
    // Tells a run that never started from one that replaced nothing, which returns 0 and beeps.
    intptr_t result = -2; // no run
    if (tv::mlWriteUi().replaceDialog(this, find, replacement, exact, findHistory, replaceHistory)) {
        m_searchText = find;
        m_exact = exact;
        findRecent.SaveFrom(findHistory, &find);
        replaceRecent.SaveFrom(replaceHistory, &replacement);
        // If either text is empty no run starts, result stays -2 and the method ends without a
        // report.
        if (!find.empty() && !replacement.empty()) {
            // The request points into find and replacement, so both strings must stay unchanged
            // until the message returns. During that call the editor asks about matches through
            // OnEditorNotify.
            VelReplaceRequest request{find.c_str(), replacement.c_str(), exact, 0};
            SetBusy(true);
            result = SendMessage(this, WM_VELEDIT_REPLACE, 0, reinterpret_cast<LPARAM>(&request));
            SetBusy(false);
        }
    } else {
        findRecent.SaveFrom(findHistory, nullptr);
        replaceRecent.SaveFrom(replaceHistory, nullptr);
    }
    m_writeFrame->EnableFrameMenus(1);
    m_contextMenu = true;
    // 0 beeps and 1 or more shows the count; negative results end silently.
    if (result == 0) {
        Settings().Beep(1);
    } else if (result >= 1) {
        const std::string text = tv::cp::fillTemplate(sj("%d個を置換しました"), {std::to_string(result)});
        tv::mlWriteUi().messageBox(Settings(), text, sj("置換の結果"), MB_OK | MB_ICONINFORMATION);
        AnnounceView();
    }
}

intptr_t CMlTxtWrtView::AskReplace()
{
    WaitWhileSpeaking(5); // the editor announces the match
    // CVelReplaceDlg ends with the same numbers. Its 4 for cancel, like any unexpected value,
    // falls to the default and stops the run.
    switch (tv::mlWriteUi().askReplace(this)) {
    case 1:
        return kReplaceThis;
    case 2:
        return kReplaceSkip;
    case 3:
        return kReplaceAll;
    default:
        return kReplaceStop;
    }
}

intptr_t CMlTxtWrtView::OnEditorNotify(int code, intptr_t value)
{
    // The returned value is the editor's answer for this match, so this code must not be passed on
    // to the base class.
    if (code == kNotifyReplaceAsk)
        return AskReplace();
    if (code == kNotifyReplaceCount) {
        // A count that arrives while the speech status is nonzero is dropped instead of queued, so
        // the spoken number does not lag behind the run.
        if (!SpeechGetVStatus())
            Settings().Speak(tv::cp::fillTemplate(sj("置換中 %d"), {std::to_string(int(value))}).c_str());
        return 0;
    }
    // Start turns the menus off and end turns them on again; both codes still go on to the base
    // class.
    if (code == tv::edit::VEN_READSTART || code == tv::edit::VEN_READEND) {
        m_contextMenu = code == tv::edit::VEN_READEND;
        if (m_writeFrame)
            m_writeFrame->EnableFrameMenus(m_contextMenu ? 1 : 0);
    }
    return CPmxEditView::OnEditorNotify(code, value);
}

void CMlTxtWrtView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_writeFrame && m_contextMenu)
        m_writeFrame->ShowContextMenu(false, event->globalPos());
}

// Returns 1 when the command was answered here and 0 to leave it to the normal handling, which
// includes a null name.
int CMlTxtWrtView::PreSpeechCommand(const char* name)
{
    if (name && std::string(name) == "ReadFocusInf") {
        const auto& caret = Ctrl().Caret();
        // The line is spoken one higher than rec.line, so 4 is read as 5; the column is spoken as
        // held.
        const std::string text = tv::cp::fillTemplate(
            sj("タヴレル 本文作成画面 %dの%d"), {std::to_string(caret.rec.line + 1), std::to_string(caret.column)});
        Settings().Speak(text.c_str());
        return 1;
    }
    return 0;
}
