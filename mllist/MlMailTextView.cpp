#include "mllist/MlMailTextView.h"

#include "editor/EditCommands.h"
#include "editor/VelEditMessages.h"
#include "mllist/MlCommands.h"
#include "mllist/MlListUi.h"
#include "mllist/MlMailAction.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxFrame.h"
#include "shared/SpeechApi.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <cstring>

using namespace tv::ui;
using namespace tv::edit;
using tv::cp::sj;

namespace {

// Line-start and line-end forbidden characters of the mail views' wrapping.
const std::string& lineStartForbidden()
{
    static const std::string s = sj("（、。，．・？！゛゜ヽヾゝゞ々ー）〕］｝〉》」』】!),.:;?]}｡｣､･ｰﾞﾟ）");
    return s;
}
const std::string& lineEndForbidden()
{
    static const std::string s = sj("（（〔［｛〈《「『【([{｢）");
    return s;
}

QString qt(const std::string& cp932) { return QString::fromStdString(tv::cp::toUtf8(cp932)); }

} // namespace

CMlMailTextView::CMlMailTextView(CPmxFrame* frame, PmxSettingsMask mask, const char* accessibleName,
                                 const char* screenName, const char* brailleFile)
        : CPmxEditView(frame), m_screenName(sj(screenName)), m_brailleFile(brailleFile)
{
    Settings().Load(PMXS_PMXEDIT | mask);
    setAccessibleName(qt(sj(accessibleName)));
    setFrameShadow(QFrame::Sunken);
    setFrameShape(QFrame::StyledPanel);
    m_commands.on(ID_MV_COPY, [this] { Command(VECMD_COPY); });
    m_commands.onUpdate(ID_MV_COPY, [this](CmdUI& ui) { ui.Enable(Editor(WM_VELEDIT_CANCOPY) != 0); });
    m_commands.on(ID_MV_ADD_SELECTION, [this] { addSelectionToAddressBook(); });
    m_commands.onUpdate(ID_MV_ADD_SELECTION, [this](CmdUI& ui) { ui.Enable(IsSelecting()); });
    m_commands.on(ID_MV_OPEN_LINK, [this] {
        if (IsCommandReady(true))
            Command(VECMD_OPENLINK);
    });
}

LRESULT CMlMailTextView::Editor(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(this, message, wParam, lParam);
}

void CMlMailTextView::applyCaretSettings(int freeCaret, int width)
{
    VelEditSettings s{};
    LoadSettings(&s, kSettingsAll);
    const int32_t cursor[2] = {freeCaret, s.scrollLines};
    SetOption(int(VeOpt::Cursor), reinterpret_cast<intptr_t>(cursor));
    if (s.pagekeyScroll >= 0 && s.pagekeyScroll <= 2)
        SetOption(int(VeOpt::PageLines), s.pagekeyScroll == 0 ? 10 : s.pagekeyScroll == 1 ? 20 : 50);
    else
        SetOption(int(VeOpt::PageWindow), s.pagekeyScroll == 4 ? 1 : 0);
    SetOption(int(VeOpt::CaretType), s.caretType);
    SetCaretBlink(s.caretUnblink == 0);
    struct {
        int32_t width, tab, kinsoku;
        const char* head;
        const char* tail;
    } wrap{width, 1, 1, lineStartForbidden().c_str(), lineEndForbidden().c_str()};
    SetOption(int(VeOpt::Wrap), reinterpret_cast<intptr_t>(&wrap));
}

void CMlMailTextView::applyReadingSettings()
{
    VelEditSettings s{};
    LoadSettings(&s, kSettingsAll);
    const int32_t keys[3] = {s.shiftSelection, s.copyRangeClear, s.lineDivideKey};
    SetOption(int(VeOpt::EditKeys), reinterpret_cast<intptr_t>(keys));
    m_quickFind = s.quickFind != 0;
    struct {
        char quotes[128];
        int32_t values[5];
    } mail{};
    std::memcpy(mail.quotes, s.quotations, sizeof mail.quotes);
    const int pitch = SpeechGetStatus(0x10001, 24, 0) < 4 ? 4 : -4;
    const int32_t values[5] = {s.colorQuotedLine, pitch, s.readSkipQuotations, s.readSkipCR, s.readBriefURL};
    std::memcpy(mail.values, values, sizeof values);
    SetOption(int(VeOpt::MailRead), reinterpret_cast<intptr_t>(&mail));
    const int32_t reading[11] = {s.upDownRepeat,     s.leftRightRepeat,     s.editBeep,
                                 !s.readSpace,       !s.readBlank,          s.oneLineReadFromTop ? 1 : 0,
                                 !s.readSelected,    s.findReadCursorAfter, s.findReadCursorPos,
                                 s.readCancelDMLike, s.readCursorPosFormat};
    SetOption(int(VeOpt::Reading), reinterpret_cast<intptr_t>(reading));
    SetOption(int(VeOpt::ReadPhrase), s.readBunsetu);
}

int CMlMailTextView::ApplyFont(const PmxFontZoom* font)
{
    if (font) {
        const int32_t layout[10] = {0, 0, 0, 0, 0, 0, 1, font->LSpace, 8, 4};
        SetOption(int(VeOpt::Layout), reinterpret_cast<intptr_t>(layout));
    }
    return CPmxEditView::ApplyFont(font);
}

int CMlMailTextView::PreSpeechCommand(const char* name)
{
    if (std::strcmp(name, "ReadFocusInf") != 0)
        return 0;
    VelCursorStatus cursor{};
    Editor(WM_VELEDIT_GETCURSOR, 0, reinterpret_cast<LPARAM>(&cursor));
    Settings().Speak(
        (sj("タヴレル ") + m_screenName + " " + std::to_string(cursor.line) + sj("の") + std::to_string(cursor.column))
            .c_str());
    return 1;
}

void CMlMailTextView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    if (activate)
        Settings().SetBrailleFile(m_brailleFile.c_str());
    CPmxEditView::OnActivateView(activate, activated, deactivated);
}

void CMlMailTextView::focusInEvent(QFocusEvent* event)
{
    CPmxEditView::focusInEvent(event);
    CPmxSettings::SetImeOpen(this, 0);
}

intptr_t CMlMailTextView::OnEditorNotify(int code, intptr_t value)
{
    switch (code) {
    case VEN_READSTART:
        if (CPmxFrame* frame = GetPmxFrame())
            frame->EnableFrameMenus(0);
        m_menusEnabled = false;
        break;
    case VEN_READEND:
        if (CPmxFrame* frame = GetPmxFrame())
            frame->EnableFrameMenus(1);
        m_menusEnabled = true;
        break;
    case VEN_URL:
        if (value)
            tv::OpenMailUrl(Settings(), reinterpret_cast<const char*>(value));
        break;
    case VEN_MAIL:
        if (value)
            onMailAddress(reinterpret_cast<const char*>(value));
        break;
    default:
        break;
    }
    return 0;
}

void CMlMailTextView::addSelectionToAddressBook()
{
    std::string text;
    if (!IsSelecting() || !GetSelText(text))
        return Settings().Beep(1);
    CPmxFrame* frame = GetPmxFrame();
    if (!frame || !tv::loadAddressBook(m_addressBook, Settings()))
        return;
    Editor(WM_VELEDIT_SETSPEECH, 0, 0);
    const int added = tv::addAddress(Settings(), *frame, m_addressBook, text, true);
    if (added == 0)
        ResumeAfterDialog(false);
    else if (added < 0)
        AnnounceView();
    Editor(WM_VELEDIT_SETSPEECH, 1, 0);
}

void CMlMailTextView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_menusEnabled)
        return;
    QMenu menu(this);
    menu.addAction(qt(sj("選択範囲をアドレス帳に追加(&I)")), this, [this] { addSelectionToAddressBook(); })
        ->setEnabled(IsSelecting());
    menu.addSeparator();
    menu.addAction(qt(sj("コピー(&C)")), this, [this] { Command(VECMD_COPY); })
        ->setEnabled(Editor(WM_VELEDIT_CANCOPY) != 0);
    menu.exec(event->globalPos());
}
