/*
 * Builds the mail preview: a bar with one heading line whose child is a read-only text editor.
 * Commands go to the editor through the base class, and its notifications come back through
 * OnEditorNotify. Reading aloud turns the editor's speech off around cursor moves and on again
 * afterwards.
 */
#include "mllist/MlPrevView.h"

#include "editor/EditCommands.h"
#include "mllist/MlCommands.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxFrame.h"
#include "shared/SpeechApi.h"

using namespace tv::ui;
using namespace tv::edit;
using tv::cp::sj;

CMlPrevView::CMlPrevView(CPmxFrame* frame)
        : CMlMailTextView(frame, PMXS_MLLISTPREV, "本文", "本文内容画面", "BrlMPrev.ini")
{
    ApplyEditorSettings();
    SetOption(int(VeOpt::ReadOnly), 1);
    SetOption(int(VeOpt::ScrollBars), 1);
    ApplyColors(GetColors());
    ApplyFont(Settings().GetFontZoom());
}

void CMlPrevView::ApplyEditorSettings()
{
    applyCaretSettings(0, 0);
    applyReadingSettings();
}

int CMlPrevView::ReadAll()
{
    if (IsEmpty()) {
        Settings().Speak(sj("本文なし").c_str());
        return 0;
    }
    // The move to the top is silent; the reading itself speaks.
    Editor(WM_VELEDIT_SETSPEECH, 0, 0);
    Command(VECMD_TEXTTOP);
    Editor(WM_VELEDIT_SETSPEECH, 1, 0);
    const LRESULT key = Editor(WM_VELEDIT_READALL);
    // The jump back to the top must be silent too; speech is on again before returning, so later
    // cursor moves are spoken.
    Editor(WM_VELEDIT_SETSPEECH, 0, 0);
    Command(VECMD_TEXTTOP);
    Editor(WM_VELEDIT_SETSPEECH, 1, 0);
    return int(key);
}

intptr_t CMlPrevView::OnEditorNotify(int code, intptr_t value)
{
    const intptr_t result = CMlMailTextView::OnEditorNotify(code, value);
    // Speech is switched on again once the base class has handled the end of a reading.
    if (code == VEN_READEND)
        Editor(WM_VELEDIT_SETSPEECH, 1, 0);
    return result;
}

bool CMlPrevView::onMailAddress(const std::string& text)
{
    // The posted message is handled after this call has returned, so its pointer must refer to the
    // member and not to the parameter.
    m_address = text;
    CPmxFrame* frame = GetPmxFrame();
    if (frame)
        PostMessage(frame, WM_MLLIST_NEWMAILTO, 0, reinterpret_cast<LPARAM>(m_address.c_str()));
    return frame != nullptr;
}

CMlPrevBarView::CMlPrevBarView(CPmxFrame* frame) : CPmxViewBar(frame)
{
    m_lines.push_back(sj("本文"));
    m_view = new CMlPrevView(frame);
    m_view->setParent(this);
    PmxViewBarLayout layout;
    layout.lines = &m_lines;
    layout.childView = m_view;
    SetLayout(layout);
}
