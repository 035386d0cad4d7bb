#pragma once
// CPmxEditView: the speaking editor as a pane of a control frame. It announces itself when it gets
// the focus from outside, takes the screen reader's named speech commands while it has the focus
// (or while busy), turns the frame's colour and zoom messages into editor options, loads and saves
// its text through files and strings, and sends the back command to its frame on Esc. The mail
// viewer's and the compose window's editor panes derive from it.

#include "editor/VelEditView.h"
#include "platform/os/RegularFile.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Message.h"
#include "pmx/PmxEditSupport.h"
#include "shared/PmxSettings.h"

#include <cstdint>
#include <string>

class CPmxFrame;

// The largest text file inserted into an editor pane.
inline constexpr std::uint64_t kMaxInsertFileBytes = 16u << 20;

class CPmxEditView : public CVelEditView, public tv::ui::View, public CPmxSpeechCommandSink {
public:
    using UINT = tv::ui::UINT;
    using WPARAM = tv::ui::WPARAM;
    using LPARAM = tv::ui::LPARAM;
    using LRESULT = tv::ui::LRESULT;

    // frame: the control frame the view lives in (may be null); the view becomes the module's
    // current edit view.
    explicit CPmxEditView(CPmxFrame* frame, const CtrlFactory& makeCtrl = {});
    ~CPmxEditView() override;

    // Spoken by AnnounceView (code page 932), e.g. the screen's name.
    void SetAnnounceText(const std::string& cp932) { m_announce = cp932; }
    // Empties the editor (WM_VELEDIT_CLEAR) without drawing in between, then redraws at once.
    void ClearText();
    // Speech feedback of the editor.
    void SetSpeechActive(bool on);
    // Esc sends the back command to the frame (on by default).
    void SetEscapeBack(bool on) { m_escBack = on; }
    // While busy the view takes speech commands without the focus and swallows "ReadAll".
    void SetBusy(bool on) { m_busy = on; }

    // Speaks the announcement (stopping earlier speech); then, unless the text is empty, switches
    // speech on and reads the caret position.
    virtual void AnnounceView();
    // After a dialog: "パス" when it was cancelled, then the announcement.
    void ResumeAfterDialog(bool cancelled);
    // The next focus arrival of an edit view of this module is silent.
    static void SkipNextFocusSpeech() { tv::pmx::skipNextEditFocusSpeech(); }

    // A subclass's own speech commands, before the editor's; nonzero when taken.
    int PreSpeechCommand(const char* name) override;
    // The editor's speech commands (reading commands); 1 when the name is one of them.
    int SinkSpeechCommand(const char* name) override { return OnSpeechCommand(name) ? 1 : 0; }

    virtual int ApplyColors(const PmxColorSet* colors);
    virtual int GetColorSet();
    virtual PmxColorSet* GetColors();
    virtual int ApplyFont(const PmxFontZoom* font);
    virtual int GetZoom();

    // Text transfer. Texts are code page 932. The Conv forms insert at the caret (replacing a
    // selection) as one undoable action, UTF-16LE when the bytes start with its byte-order mark;
    // the others replace the whole text. keepModified: the text does not count as saved after.
    // Files are read only when regular and, for the Conv form, of at most kMaxInsertFileBytes; check
    // tells why a file was not read.
    virtual bool LoadTextFile(const std::string& path);
    virtual bool LoadTextFileConv(const std::string& path, tv::os::FileCheck* check = nullptr);
    virtual bool SetTextConv(const std::string& text, bool redraw);
    virtual bool SaveTextFile(const std::string& path, bool keepModified);
    virtual bool SetText(const std::string& text, bool redraw);
    // False when the text is empty.
    virtual bool GetText(std::string& out, bool keepModified);

    CPmxFrame* GetPmxFrame() const { return m_frame; }
    CPmxSettings& Settings() { return m_settings; }
    bool SpeechHookInstalled() const { return m_hook.installed(); }

    // View: activation reported to the frame and its host; commands the view leaves go to the frame.
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    tv::ui::Frame* GetParentFrame() const override;
    bool OnCmdMsg(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // CPmxSpeechCommandSink
    QWidget* SinkWindow() override { return this; }
    bool IsSpeechBusy() const override { return m_busy; }

protected:
    // Options 2000-2003 and 2008 from the shared editor settings, with the free caret and the line
    // width given (0: the window's width); forbidden: the mail views' line-start and line-end
    // forbidden characters, else none.
    void applyCaretSettings(int freeCaret, int width, bool forbidden = true);
    // Options 2009, 2020, 2016 and 2017 from the shared editor settings.
    void applyReadingSettings();
    void setEditorOption(int option, intptr_t value);

    bool m_quickFind = false;

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);
    bool insertConverted(std::string bytes, bool redraw);
    void redrawNow();

    CPmxFrame* m_frame = nullptr;
    CPmxSettings m_settings;
    tv::pmx::SpeechCommandHook m_hook;
    QMetaObject::Connection m_focusTracking;
    std::string m_announce;
    bool m_speechActive = true;
    bool m_busy = false;
    bool m_escBack = true;
};
