/*
 * Wraps the speaking editor as a mail text pane, driving it through messages sent by Editor,
 * Command and SetOption. The constructor loads the settings and registers the commands with their
 * enabling rules. Notifications come back through OnEditorNotify, which locks the menus during
 * reading aloud and passes links and mail addresses on, the latter to the derived class. The flag
 * m_menusEnabled is shared with the context menu, which stays closed while reading runs.
 */
#include "mllist/MlMailTextView.h"

#include "editor/EditCommands.h"
#include "editor/VelEditMessages.h"
#include "mllist/MlCommands.h"
#include "mllist/MlListUi.h"
#include "mllist/MlMailAction.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/ui/MessageIds.h"
#include "pmx/AddressBookActions.h"
#include "pmx/PmxFrame.h"
#include "shared/SpeechApi.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <cstring>

using namespace tv::ui;
using namespace tv::edit;
using tv::cp::sj;

namespace {} // namespace

CMlMailTextView::CMlMailTextView(CPmxFrame* frame, PmxSettingsMask mask, const char* accessibleName,
                                 const char* screenName, const char* brailleFile)
        : CPmxEditView(frame), m_screenName(sj(screenName)), m_brailleFile(brailleFile)
{
    Settings().Load(PMXS_PMXEDIT | mask);
    setAccessibleName(tv::ui::toQt(sj(accessibleName)));
    setFrameShadow(QFrame::Sunken);
    setFrameShape(QFrame::StyledPanel);
    // The handlers capture this and query the editor when they run, so the enabled state follows
    // the current selection.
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

int CMlMailTextView::ApplyFont(const PmxFontZoom* font)
{
    if (font) {
        // Only the line spacing comes from the font; the other entries are fixed. The array lives
        // on the stack and its address is sent as an integer, so it is valid only within this
        // block. A null font skips this step but still reaches the base class.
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
    // Comes after the base class has handled the focus, so the input method is closed last.
    CPmxSettings::SetImeOpen(this, 0);
}

intptr_t CMlMailTextView::OnEditorNotify(int code, intptr_t value)
{
    switch (code) {
    case VEN_READSTART:
        if (CPmxFrame* frame = GetPmxFrame())
            frame->EnableFrameMenus(0);
        // Set even when there is no frame, because contextMenuEvent relies on this flag alone.
        m_menusEnabled = false;
        break;
    case VEN_READEND:
        if (CPmxFrame* frame = GetPmxFrame())
            frame->EnableFrameMenus(1);
        m_menusEnabled = true;
        break;
    // A link or address taken is answered as handled, so that the editor does not beep as refused.
    case VEN_URL:
        // A zero value carries no text and is answered with 0 before the pointer is used.
        return value && tv::OpenMailUrl(Settings(), reinterpret_cast<const char*>(value)) ? 1 : 0;
    case VEN_MAIL:
        return value && onMailAddress(reinterpret_cast<const char*>(value)) ? 1 : 0;
    default:
        break;
    }
    return 0;
}

void CMlMailTextView::addSelectionToAddressBook()
{
    std::string text;
    // An empty selection or a failed fetch only beeps; nothing has been opened or switched yet.
    if (!IsSelecting() || !GetSelText(text))
        return Settings().Beep(1);
    CPmxFrame* frame = GetPmxFrame();
    if (!frame || !tv::loadAddressBook(m_addressBook, Settings()))
        return;
    // The editor's speech is off while the address is added. All early returns lie above this
    // line, so whatever the result, the code below reaches the call that turns it on again.
    Editor(WM_VELEDIT_SETSPEECH, 0, 0);
    const int added = tv::addAddress(Settings(), *frame, m_addressBook, text, true);
    // Zero resumes the view after the dialog, a negative result announces the view anew, and a
    // positive one needs neither.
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
    // The menu lives on the stack: exec blocks until it closes, and the enabled states are those
    // found while building it.
    QMenu menu(this);
    menu.addAction(tv::ui::toQt(sj("選択範囲をアドレス帳に追加(&I)")), this, [this] { addSelectionToAddressBook(); })
        ->setEnabled(IsSelecting());
    menu.addSeparator();
    menu.addAction(tv::ui::toQt(sj("コピー(&C)")), this, [this] { Command(VECMD_COPY); })
        ->setEnabled(Editor(WM_VELEDIT_CANCOPY) != 0);
    menu.exec(event->globalPos());
}
