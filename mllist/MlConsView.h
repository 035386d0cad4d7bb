#pragma once
// The mail viewer: a control frame with a header strip of the mail's header lines above a read-only
// speaking editor holding the optional header block and the body. The list frame opens it for one
// mail and sends it the row with WM_PMX_SETSOURCE.

#include "editor/VelFindDlg.h"
#include "mllist/MlMailTextView.h"
#include "mllist/core/MailHelper.h"
#include "mllist/core/MailRow.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxReadingAids.h"
#include "pmx/PmxSplitter.h"
#include "pmx/ViewerSupport.h"

#include <string>
#include <vector>

class CMlConsView;

class CMlConsFrame : public CPmxFrame {
public:
    CMlConsFrame();
    BOOL OnCreateClient() override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    CMlConsView* GetBodyView() const { return m_body; }

private:
    CMlConsView* m_body = nullptr;
    class CMlConsBarView* m_bar = nullptr;
};

// The header strip: the mail's header lines, the body view as its child.
class CMlConsBarView : public CPmxViewBar {
public:
    explicit CMlConsBarView(CPmxFrame* frame);
    CMlConsView* GetBodyView() const { return m_body; }
    const std::vector<std::string>& GetLines() const { return m_lines; }
    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override;

private:
    void layOut();
    CMlMailHelper m_helper;
    MlMailRow m_row;
    std::vector<std::string> m_lines;
    CMlConsView* m_body = nullptr;
};

class CMlConsView : public CMlMailTextView {
public:
    explicit CMlConsView(CPmxFrame* frame);

    // Loads the row's mail: 1, or 0 without a row or when the header block could not be loaded.
    int OnSetSource(const MlMailRow* row);
    // Options of the caret and the line width, from the frame's option block (also after it changed).
    void ApplyCaretSettings();
    void ApplyEditorSettings();
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    intptr_t OnEditorNotify(int code, intptr_t value) override;
    // 1 with a search text, 2 cancelled or empty, 0 when the dialog cannot run.
    int RunFindDialog();
    // Silent while the reading that starts on opening runs.
    void AnnounceView() override;

    bool IsAutoReading() const { return m_autoReading; }
    const MlMailRow& Row() const { return m_row; }
    bool ReadSkip() const { return m_aids.readSkip(); }

protected:
    bool onMailAddress(const std::string& text) override;

private:
    bool isReceived() const { return tv::isReceivingBox(m_row.BoxKind); }
    void onAttachments();
    void onAddSender();
    void onSaveText();
    void onPrint();
    void onFind(int direction, bool dialog);
    void onFavorite();
    PmxContOption option() const;

    CMlMailHelper m_helper;
    MlMailRow m_row;
    void* m_addressBook = nullptr;
    bool m_autoReading = false;
    std::string m_searchText;
    bool m_exact = false;
    tv::ReadingAids m_aids{*this};
};
