#pragma once
// The preview pane under the mail list: a strip with the line "本文" above a read-only speaking
// editor that shows the focused mail's body. The list frame fills it with WM_PMX_SETTEXT.

#include "mllist/MlMailTextView.h"
#include "pmx/PmxSplitter.h"

#include <string>
#include <vector>

class CMlPrevView : public CMlMailTextView {
public:
    explicit CMlPrevView(CPmxFrame* frame);
    void ApplyEditorSettings();
    // Reads the whole text aloud from the top and puts the cursor back at the top: the virtual key
    // that ended the reading, 0 at its end or when the text is empty ("本文なし" is spoken then).
    int ReadAll();
    intptr_t OnEditorNotify(int code, intptr_t value) override;

protected:
    bool onMailAddress(const std::string& text) override;

private:
    std::string m_address; // the last address handed to the list frame
};

class CMlPrevBarView : public CPmxViewBar {
public:
    explicit CMlPrevBarView(CPmxFrame* frame);
    CMlPrevView* GetTextView() const { return m_view; }

private:
    std::vector<std::string> m_lines;
    CMlPrevView* m_view = nullptr;
};
