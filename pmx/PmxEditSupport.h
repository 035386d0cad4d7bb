#pragma once
// What the framework's edit views share apart from the editor widget: the module's current edit
// view, to which the screen reader's named speech commands go, the callback the screen reader calls
// with them, the skip-next-focus flag of the edit views, and the editor colours made from a colour
// set. The current edit view is forgotten when its window is destroyed, so a late speech command
// never reaches a freed view.

#include "editor/EditCommands.h"
#include "platform/ui/Message.h"
#include "shared/PmxSettings.h"

#include <cstdint>

class QWidget;

// An edit view as the speech command callback sees it.
class CPmxSpeechCommandSink {
public:
    virtual ~CPmxSpeechCommandSink() = default;
    // The view's window (focus test and lifetime).
    virtual QWidget* SinkWindow() = 0;
    // While busy the view takes commands without the focus and swallows "ReadAll".
    virtual bool IsSpeechBusy() const = 0;
    // A subclass's own commands first; nonzero when taken.
    virtual int PreSpeechCommand(const char* name) = 0;
    // The editor's handling; its answer is the callback's.
    virtual int SinkSpeechCommand(const char* name) = 0;
};

namespace tv::pmx {

void setCurrentEditView(CPmxSpeechCommandSink* view);
// Null once the view's window is gone.
CPmxSpeechCommandSink* currentEditView();

// The callback registered with the screen reader (category 0x20004): 1 when the command was taken,
// 0 when the screen reader handles it.
int SpeechCommandProc(const char* name);

// The callback's registration by one view: installed at its focus, the previous one put back at its
// loss of focus and at destruction.
class SpeechCommandHook {
public:
    SpeechCommandHook() = default;
    ~SpeechCommandHook() { remove(); }
    SpeechCommandHook(const SpeechCommandHook&) = delete;
    SpeechCommandHook& operator=(const SpeechCommandHook&) = delete;

    void install();
    void remove();
    bool installed() const { return m_installed; }

private:
    intptr_t m_previous = 0;
    bool m_installed = false;
};

// The next focus arrival of an edit view of this module is silent.
void skipNextEditFocusSpeech();
// Reads and clears the flag.
bool takeSkipNextEditFocus();

// The editor's 14 colour pairs (backgrounds, then texts) of a colour set.
struct PmxEditColors {
    COLORREF bkgd[14];
    COLORREF text[14];
};
PmxEditColors editColorPairs(const PmxColorSet& set);

// The input method composition colours: close after composition, then four {background, text,
// underline} entries.
struct PmxImeColors {
    int closeAfterComposition;
    struct Entry {
        COLORREF bkgd;
        COLORREF text;
        int underline;
    } entries[4];
};
PmxImeColors editImeColors(const PmxColorSet& set);

// Whether the editor linked into this module takes favourite searches and skip reading (version 4 on).
inline bool HasEditorSkipSupport() { return tv::edit::kVelEditMajorVersion >= 4; }

} // namespace tv::pmx
