/*
 * Fits the editor widget into a mail frame: stored settings, fonts and texts go into the editor,
 * and commands and activation go out to the frame. Most settings travel as option messages whose
 * value is a number or the address of a record. On focus the view first makes itself the target of
 * speech commands and installs the callback; the application's focusChanged signal then decides
 * whether the view announces itself. Losing the focus removes the callback again.
 */
#include "pmx/PmxEditView.h"

#include "editor/CodeConv.h"
#include "editor/EditCommands.h"
#include "editor/VelEditDoc.h"
#include "editor/VelEditMessages.h"
#include "editor/VelEditor.h"
#include "editor/VelParaList.h"
#include "editor/VelUndoMgr.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxTypes.h"
#include "pmx/PmxViewMessages.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxViewStyle.h"
#include "shared/KeyOperation.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace tv::ui;
using namespace tv::edit;
using tv::cp::sj;

CPmxEditView::CPmxEditView(CPmxFrame* frame, const CtrlFactory& makeCtrl)
        : CVelEditView(nullptr, makeCtrl), m_frame(frame)
{
    setProperty(kSpeakingControlProperty, true); // speaks its text itself
    m_settings.Load(PMXS_PMXEDIT);
    m_settings.SetMessageBoxHook([](CPmxSettings*) { CPmxEditView::SkipNextFocusSpeech(); });
    tv::pmx::setCurrentEditView(this);
    // The signal names the widget that had the focus before, which focusInEvent does not, and
    // onFocusChanged needs it.
    m_focusTracking = connect(qApp, &QApplication::focusChanged, this,
                              [this](QWidget* old, QWidget* now) { onFocusChanged(old, now); });
}

CPmxEditView::~CPmxEditView()
{
    disconnect(m_focusTracking); // the widget's own teardown moves the focus
    // the hook puts the previous callback back
}

void CPmxEditView::SetSpeechActive(bool on)
{
    m_speechActive = on;
    Ctrl().SetSpeech(on ? 1 : 0);
}

// Speaks the view's announcement and then, unless the document is empty, reads from the caret.
// This turns the editor's speech on but leaves m_speechActive as it was.
void CPmxEditView::AnnounceView()
{
    m_settings.Speak(m_announce.c_str());
    if (Ctrl().Doc().IsEmpty())
        return;
    Ctrl().SetSpeech(1);
    Ctrl().OnReadingCommand(VECMD_READCURPOS);
}

void CPmxEditView::ResumeAfterDialog(bool cancelled)
{
    if (cancelled) {
        m_settings.Speak(sj("パス").c_str());
        // The word is waited for before the announcement follows it.
        WaitWhileSpeaking(3);
    }
    AnnounceView();
}

int CPmxEditView::PreSpeechCommand(const char*) { return 0; }

int CPmxEditView::ApplyColors(const PmxColorSet* colors)
{
    if (!colors)
        return 0;
    const tv::pmx::PmxEditColors pairs = tv::pmx::editColorPairs(*colors);
    Ctrl().SetColors(pairs.bkgd, pairs.text);
    const tv::pmx::PmxImeColors ime = tv::pmx::editImeColors(*colors);
    // The editor has its own entry type, so the four entries are copied field by field.
    tv::edit::ImeColor four[4];
    for (int i = 0; i < 4; ++i)
        four[i] = {ime.entries[i].bkgd, ime.entries[i].text, ime.entries[i].underline};
    Ctrl().SetImeColors(ime.closeAfterComposition, four);
    viewport()->update();
    return 1;
}

int CPmxEditView::GetColorSet() { return m_settings.GetColorNo(); }

PmxColorSet* CPmxEditView::GetColors() { return m_settings.GetColorSet(); }

int CPmxEditView::ApplyFont(const PmxFontZoom* font)
{
    if (!font)
        return 0;
    // Through the editor's font option, which stops a running reading before the lines change.
    struct {
        char face[32];
        int32_t point;
        int32_t bold;
    } record{};
    // Copies no more than the smaller of the two arrays; the record was zeroed, so what is left of
    // face stays 0.
    std::memcpy(record.face, font->FaceName, std::min(sizeof record.face, sizeof font->FaceName));
    record.point = font->Point;
    // Only a weight of exactly 700 is passed as bold; 600 or 900 gives 0.
    record.bold = font->Weight == 700 ? 1 : 0;
    return int(tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_SETOPTION, WPARAM(VeOpt::Font),
                                   reinterpret_cast<LPARAM>(&record)));
}

int CPmxEditView::GetZoom() { return m_settings.GetZoomNo(); }

namespace {

// Line-start and line-end forbidden characters of the mail views' wrapping.
const std::string& lineStartForbidden()
{
    // Converted once and kept, so the pointer applyCaretSettings puts into its record stays valid.
    static const std::string s = tv::cp::sj("（、。，．・？！゛゜ヽヾゝゞ々ー）〕］｝〉》」』】!),.:;?]}｡｣､･ｰﾞﾟ）");
    return s;
}
const std::string& lineEndForbidden()
{
    static const std::string s = tv::cp::sj("（（〔［｛〈《「『【([{｢）");
    return s;
}
} // namespace

// Callers pass addresses of their local records as value; this works because the message is sent,
// so it is handled before the call returns.
void CPmxEditView::setEditorOption(int option, intptr_t value)
{
    tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_SETOPTION, WPARAM(option), value);
}

void CPmxEditView::applyCaretSettings(int freeCaret, int width, bool forbidden)
{
    VelEditSettings s{};
    // Read afresh at each call, so changed settings take effect the next time this runs.
    LoadSettings(&s, kSettingsAll);
    const int32_t cursor[2] = {freeCaret, s.scrollLines};
    setEditorOption(int(VeOpt::Cursor), reinterpret_cast<intptr_t>(cursor));
    // Values 0, 1 and 2 mean 10, 20 and 50 lines. Any other value selects paging by window
    // instead, with 1 for 4 and 0 for the rest, so 3 sends 0.
    if (s.pagekeyScroll >= 0 && s.pagekeyScroll <= 2)
        setEditorOption(int(VeOpt::PageLines), s.pagekeyScroll == 0 ? 10 : s.pagekeyScroll == 1 ? 20 : 50);
    else
        setEditorOption(int(VeOpt::PageWindow), s.pagekeyScroll == 4 ? 1 : 0);
    setEditorOption(int(VeOpt::CaretType), s.caretType);
    // The stored setting says not to blink, so it is reversed here.
    SetCaretBlink(s.caretUnblink == 0);
    struct {
        int32_t width, tab, kinsoku;
        const char* head;
        const char* tail;
    } wrap{width, 1, 1, lineStartForbidden().c_str(), lineEndForbidden().c_str()};
    // Without forbidden characters the width still applies; the flag and both character lists are
    // cleared together.
    if (!forbidden)
        wrap = {width, 1, 0, nullptr, nullptr};
    setEditorOption(int(VeOpt::Wrap), reinterpret_cast<intptr_t>(&wrap));
}

void CPmxEditView::applyReadingSettings()
{
    VelEditSettings s{};
    LoadSettings(&s, kSettingsAll);
    const int32_t keys[3] = {s.shiftSelection, s.copyRangeClear, s.lineDivideKey};
    setEditorOption(int(VeOpt::EditKeys), reinterpret_cast<intptr_t>(keys));
    // Quick find is kept in the view and not sent to the editor as an option.
    m_quickFind = s.quickFind != 0;
    struct {
        char quotes[128];
        int32_t values[5];
    } mail{};
    std::memcpy(mail.quotes, s.quotations, sizeof mail.quotes);
    // The sign depends on the speech status: 3 gives 4, while 4 or more gives -4.
    const int pitch = SpeechGetStatus(0x10001, 24, 0) < 4 ? 4 : -4;
    const int32_t values[5] = {s.colorQuotedLine, pitch, s.readSkipQuotations, s.readSkipCR, s.readBriefURL};
    std::memcpy(mail.values, values, sizeof values);
    setEditorOption(int(VeOpt::MailRead), reinterpret_cast<intptr_t>(&mail));
    // The values are told apart by position alone, so their order must not change. readSpace,
    // readBlank and readSelected are sent reversed: a stored 1 goes out as 0.
    const int32_t reading[11] = {s.upDownRepeat,     s.leftRightRepeat,     s.editBeep,
                                 !s.readSpace,       !s.readBlank,          s.oneLineReadFromTop ? 1 : 0,
                                 !s.readSelected,    s.findReadCursorAfter, s.findReadCursorPos,
                                 s.readCancelDMLike, s.readCursorPosFormat};
    setEditorOption(int(VeOpt::Reading), reinterpret_cast<intptr_t>(reading));
    setEditorOption(int(VeOpt::ReadPhrase), s.readBunsetu);
}

// ---- text transfer ----

void CPmxEditView::redrawNow()
{
    // update only schedules painting; repaint draws at once, before control returns to the event
    // loop.
    viewport()->update();
    viewport()->repaint();
}

void CPmxEditView::ClearText()
{
    // Painting is held back while the text goes, then done once for the empty view.
    viewport()->setUpdatesEnabled(false);
    if (CVelEditor* editor = Editor())
        editor->WindowMessage(WM_VELEDIT_CLEAR, 0, 0);
    viewport()->setUpdatesEnabled(true);
    redrawNow();
}

bool CPmxEditView::LoadTextFile(const std::string& path)
{
    const bool ok = Ctrl().LoadFile(path, VELCODE_SJIS) == kLoadOk;
    // Redrawn after a failed load as well.
    redrawNow();
    return ok;
}

bool CPmxEditView::insertConverted(std::string bytes, bool redraw)
{
    int code = VELCODE_AUTO; // a UTF-16LE byte-order mark, else code page 932
    if (!Ctrl().InsertConverted(std::move(bytes), code, true))
        return false;
    if (redraw)
        redrawNow();
    return true;
}

bool CPmxEditView::LoadTextFileConv(const std::string& path, tv::os::FileCheck* check)
{
    std::string bytes;
    const tv::os::FileCheck read = tv::os::readRegularFile(tv::os::toFsPath(path), kMaxInsertFileBytes, bytes);
    // Filled in on success and failure alike. When it is Ok and the result is still false, the
    // file was read but its text could not be inserted.
    if (check)
        *check = read;
    if (read != tv::os::FileCheck::Ok)
        return false;
    const bool ok = insertConverted(std::move(bytes), true);
    // insertConverted returns before its own redraw when the insertion fails, so this one covers
    // that case.
    redrawNow();
    return ok;
}

bool CPmxEditView::SetTextConv(const std::string& text, bool redraw) { return insertConverted(text, redraw); }

bool CPmxEditView::SetText(const std::string& text, bool redraw)
{
    Ctrl().SetText(text);
    if (redraw)
        redrawNow();
    return true;
}

bool CPmxEditView::SaveTextFile(const std::string& path, bool keepModified)
{
    // A failed save returns before SetSaved, so the text is not marked as saved when it was not
    // written.
    if (Ctrl().Doc().Save(path, VELCODE_SJIS, 0, 0, 0, nullptr, nullptr) != kLoadOk)
        return false;
    if (!keepModified)
        Editor()->SetSaved();
    return true;
}

bool CPmxEditView::GetText(std::string& out, bool keepModified)
{
    out = Ctrl().Text();
    if (!keepModified)
        Editor()->SetSaved();
    // False means an empty text, not an error; the saved mark has been set by then unless
    // keepModified is true.
    return !out.empty();
}

// ---- view ----

Frame* CPmxEditView::GetParentFrame() const { return m_frame ? m_frame->GetActivationFrame() : View::GetParentFrame(); }

void CPmxEditView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    View::OnActivateView(activate, activated, deactivated);
    tv::pmx::reportViewActivation(m_frame, this, activate, activated, deactivated);
}

bool CPmxEditView::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    // The frame gets the command only when the view's own routing has not taken it.
    return View::OnCmdMsg(id, code, extra, info) || tv::pmx::routeViewCommand(m_frame, id, code, extra, info);
}

CPmxEditView::LRESULT CPmxEditView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_PMX_SETSOURCE: // lParam: a path
        return lParam ? LoadTextFile(reinterpret_cast<const char*>(lParam)) : 0;
    case WM_PMX_SETTEXT: // lParam: a std::string of code page 932; wParam: redraw
        return lParam ? SetText(*reinterpret_cast<const std::string*>(lParam), wParam != 0) : 0;
    default: {
        // Style messages are tried before the editor's, and handled tells whether one was taken.
        const tv::pmx::PmxViewStyleOps ops = tv::pmx::standardViewStyleOps(*this, m_settings);
        const LRESULT result = tv::pmx::viewStyleMessage(ops, message, wParam, lParam, handled);
        if (handled)
            return result;
        // Still false from the style handler, so it is set again before the editor gets the
        // message.
        handled = true;
        return CVelEditView::windowProc(message, wParam, lParam, handled); // the editor's own messages
    }
    }
}

void CPmxEditView::keyPressEvent(QKeyEvent* event)
{
    // Posted, so the frame acts on it after this key event has finished and not in the middle of
    // it. The editor receives the Escape key as well.
    if (m_escBack && m_frame && event->key() == Qt::Key_Escape)
        PostMessage(m_frame, WM_COMMAND, ID_PMX_BACK, 0);
    CVelEditView::keyPressEvent(event);
}

void CPmxEditView::focusInEvent(QFocusEvent* event)
{
    if (!m_hook.installed()) {
        // The view becomes current before the callback is installed, so a command arriving at once
        // finds this view and not the one before it.
        tv::pmx::setCurrentEditView(this);
        m_hook.install();
    }
    CVelEditView::focusInEvent(event);
}

void CPmxEditView::onFocusChanged(QWidget* old, QWidget* now)
{
    if (now != this)
        return;
    // Focus coming back from the view itself or one of its child widgets is no new arrival and
    // stays silent.
    const bool fromOutside = !(old && (old == this || isAncestorOf(old)));
    // Taken before the other conditions are looked at, so an arrival that is silent anyway still
    // uses up the flag; otherwise it would silence a later one.
    const bool skip = tv::pmx::takeSkipNextEditFocus();
    if (fromOutside && !skip && m_speechActive)
        AnnounceView();
}

void CPmxEditView::focusOutEvent(QFocusEvent* event)
{
    CVelEditView::focusOutEvent(event);
    // Only the callback goes; the view stays the current one until another takes its place or its
    // window is destroyed.
    m_hook.remove();
}
