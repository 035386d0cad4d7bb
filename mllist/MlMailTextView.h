#pragma once
// What the viewer's body and the preview share: a read-only speaking editor pane with the mail
// editor settings, the font layout, copying, adding the selection to the address book, opening the
// link under the cursor, the frame menus switched off while it reads aloud, and the context menu.

#include "pmx/PmxEditView.h"

#include <string>

class CMlMailTextView : public CPmxEditView {
public:
    // mask: the window section of the view's settings; accessibleName: the name assistive technology
    // shows; screenName: the words of "ReadFocusInf" (texts UTF-8).
    CMlMailTextView(CPmxFrame* frame, PmxSettingsMask mask, const char* accessibleName, const char* screenName,
                    const char* brailleFile);

    int ApplyFont(const PmxFontZoom* font) override;
    int PreSpeechCommand(const char* name) override;
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    intptr_t OnEditorNotify(int code, intptr_t value) override;

    bool MenusEnabled() const { return m_menusEnabled; }
    tv::ui::LRESULT Editor(tv::ui::UINT message, tv::ui::WPARAM wParam = 0, tv::ui::LPARAM lParam = 0);
    void SetOption(int option, intptr_t value) { Editor(tv::ui::WM_VELEDIT_SETOPTION, tv::ui::WPARAM(option), value); }
    void Command(int command) { Editor(tv::ui::WM_VELEDIT_COMMAND, tv::ui::WPARAM(command)); }
    bool IsEmpty() { return Editor(tv::ui::WM_VELEDIT_ISEMPTY) != 0; }
    bool IsSelecting() { return Editor(tv::ui::WM_VELEDIT_ISSELECTING) != 0; }

protected:
    // A mail address the cursor stands on (notification 121): true when it was taken or answered.
    virtual bool onMailAddress(const std::string& text) = 0;
    void addSelectionToAddressBook();

    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::string m_screenName;
    std::string m_brailleFile;
    void* m_addressBook = nullptr;
    bool m_menusEnabled = true;
};
