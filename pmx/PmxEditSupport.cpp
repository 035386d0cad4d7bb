/*
 * Connects the screen reader's command callback with whichever edit view is current, and derives
 * the editor's colours from a colour set. SpeechCommandProc has no view argument, so it finds its
 * target through module-wide state set by setCurrentEditView. SpeechCommandHook swaps the callback
 * in and out and keeps the previous one to restore.
 */
#include "pmx/PmxEditSupport.h"

#include "shared/SpeechApi.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstring>

namespace tv::pmx {

namespace {

// The view is a plain pointer and cannot tell when it dies; the QPointer beside it becomes null
// with the window and serves as the sign.
struct Current {
    CPmxSpeechCommandSink* view = nullptr;
    QPointer<QWidget> window; // null once the view's window is destroyed
};

Current& current()
{
    static Current c;
    return c;
}

bool g_skipNextEditFocus = false;

} // namespace

void setCurrentEditView(CPmxSpeechCommandSink* view)
{
    current().view = view;
    current().window = view ? view->SinkWindow() : nullptr;
}

CPmxSpeechCommandSink* currentEditView()
{
    Current& c = current();
    if (c.view && c.window.isNull())
        c.view = nullptr; // the view went with its window
    return c.view;
}

int SpeechCommandProc(const char* name)
{
    // The caller is the screen reader, so no exception may leave the callback; one counts as a
    // command not taken.
    try {
        CPmxSpeechCommandSink* view = currentEditView();
        if (!view || !name)
            return 0;
        QWidget* window = view->SinkWindow();
        const bool focused = window && QApplication::focusWidget() == window;
        if (!focused && !view->IsSpeechBusy())
            return 0;
        // Reported as taken without reaching the view, so a reading in progress is not started
        // again.
        if (view->IsSpeechBusy() && std::strcmp(name, "ReadAll") == 0)
            return 1;
        if (view->PreSpeechCommand(name))
            return 1;
        return view->SinkSpeechCommand(name);
    } catch (...) {
        return 0;
    }
}

void SpeechCommandHook::install()
{
    // A second registration would store our own callback as the previous one, and remove could no
    // longer restore the real one.
    if (m_installed)
        return;
    m_previous = SpeechSetStatus(kSpeechCommandProc, reinterpret_cast<intptr_t>(&SpeechCommandProc), 0);
    m_installed = true;
}

void SpeechCommandHook::remove()
{
    if (!m_installed)
        return;
    SpeechSetStatus(kSpeechCommandProc, m_previous, 0);
    m_installed = false;
}

void skipNextEditFocusSpeech() { g_skipNextEditFocus = true; }

bool takeSkipNextEditFocus()
{
    // The flag works once: whoever reads it also uses it up.
    const bool skip = g_skipNextEditFocus;
    g_skipNextEditFocus = false;
    return skip;
}

PmxEditColors editColorPairs(const PmxColorSet& c)
{
    const bool black = c.Bkgd == 0;
    const COLORREF grey = black ? 0xC0C0C0 : 0x808080;
    // Each pair is {background, text}, and its position is the editor's colour number. Pairs 3 and
    // 10 are the normal pair reversed; pair 11 is black on white for a black background and white
    // on black for any other.
    const COLORREF pairs[14][2] = {
        {c.Bkgd, c.Text},     {c.Bkgd, c.Text},         {c.Bkgd, c.TextQuoted},
        {c.Text, c.Bkgd},     {c.BkgdFind, c.TextFind}, {c.Bkgd, c.TextUrl},
        {c.Bkgd, c.TextMail}, {c.Bkgd, grey},           {c.Bkgd, c.Text},
        {c.Bkgd, c.Text},     {c.Text, c.Bkgd},         {black ? 0xFFFFFFu : 0u, black ? 0u : 0xFFFFFFu},
        {c.Bkgd, c.Text},     {c.Bkgd, c.Text},
    };
    PmxEditColors out{};
    for (int i = 0; i < 14; ++i) {
        out.bkgd[i] = pairs[i][0];
        out.text[i] = pairs[i][1];
    }
    return out;
}

PmxImeColors editImeColors(const PmxColorSet& c)
{
    const bool white = c.Bkgd == 0xFFFFFF;
    // COLORREF holds blue in its high byte, so 0xFF0000 is blue, used on white, and 0x00FFFF is
    // yellow, used on black for every other background. Entries 1 and 3 swap the two colours, and
    // only entry 0 is underlined.
    const COLORREF a = white ? 0xFFFFFF : 0;
    const COLORREF b = white ? 0xFF0000 : 0x00FFFF;
    return {0, {{a, b, 1}, {b, a, 0}, {a, b, 0}, {b, a, 0}}};
}

} // namespace tv::pmx
