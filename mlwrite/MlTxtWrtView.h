#pragma once
// The compose window's body: the speaking editor with signatures, date and time insertion and the
// whole-text deletions.

#include "mlwrite/core/ComposeFields.h"
#include "pmx/PmxEditView.h"
#include "pmx/PmxReadingAids.h"

class CMlWriteFrame;

class CMlTxtWrtView : public CPmxEditView {
public:
    explicit CMlTxtWrtView(CMlWriteFrame* frame);

    // The editor's options from the shared editor settings and the frame's option block (at creation
    // and when the free caret or the line width of the block changed).
    void ApplyEditorOptions();
    // The layout record (the ruler while the zoom level is below the sub-bar border), then the font.
    int ApplyFont(const PmxFontZoom* font) override;

    bool TakeFields(const ComposeFields& fields);
    // The editor's text; the body keeps counting as changed unless markSaved.
    bool GetBodyText(std::string& out, bool markSaved);
    bool CheckBody(int kind);
    bool IsEmpty();
    // Nothing typed since the text was taken or stored (the undo history is empty).
    bool IsUntouched();
    // Types the characters still gathered from the keyboard, so that they count and are stored.
    void FlushTyped();
    // Skip reading is on (a non-empty skip table was handed to the editor).
    bool ReadSkip() const { return m_aids.readSkip(); }
    void ClearBody();

    // Signature n (1-5): registers the selection, else inserts it at the end. byKey: Alt+n asks first.
    void OnSignature(int n, bool byKey);
    void InsertDateTime(tv::ui::UINT id);
    void DeleteText(bool all);
    // Prints the body with the subject (or "(無題)") as its title.
    void OnPrintBody(const std::string& subject);
    // Find (dialog), find next (direction 1) or previous (0) with the search text shared with replace.
    void Find(int direction, bool dialog);
    // Replace with a question at every match (57641).
    void Replace();
    // The answer to the editor's question for one match: replace, skip, replace all or stop.
    intptr_t AskReplace();
    // Inserts a text file at the cursor (open) or saves the body as one, keeping it counted as changed.
    void TextFile(bool open);

    bool OnCmdMsg(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    // Reading aloud turns the frame's menus and the context menu off until it ends.
    intptr_t OnEditorNotify(int code, intptr_t value) override;
    int PreSpeechCommand(const char* name) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

protected:
    // With ImeAuto the input method opens when the body gets the focus.
    void focusInEvent(QFocusEvent* event) override;

private:
    std::string signatureFile() const;
    // Update rule of a menu command that is an editor command: undo, redo, copy and paste as the editor
    // answers them, cut and select all while the body has text.
    bool editorCommandEnabled(int command);
    CMlWriteFrame* m_writeFrame;
    bool m_contextMenu = true;
    std::string m_searchText; // shared by find and replace
    int m_exact = 1;
    tv::ReadingAids m_aids{*this};
};
