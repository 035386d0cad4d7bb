#pragma once
// The mail list control that the TvMlList module hands to its host: the list of one box above a
// preview of the focused mail's body. It answers the host's box messages, keeps the title (box name,
// position and count), opens the viewer and the compose window, and carries the attachments, text
// file, speech speed and address-book commands.

#include "mllist/core/ComposeRequest.h"
#include "mllist/core/MailRows.h"
#include "pmx/PmxFrame.h"

#include <string>

class CMlListView;
class CMlPrevBarView;
class CMlPrevView;
class CPmxSplitter;

class CMlListFrame : public CPmxFrame {
public:
    CMlListFrame();
    ~CMlListFrame() override;

    BOOL OnCreateClient() override;
    // Both write the list's share of the height (SplitterPar) before the window goes.
    int DestroyAsFrame() override;
    int DestroyAsView() override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // Back (39901): from the preview to the list, else the framework's back and the standard reading mode.
    bool OnCmdMsgSelf(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    // The list's or the preview's menu, tool bar and keys, as the pane that becomes active.
    void OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated) override;
    // The preview row is shown only below the splitter's border level, the column header only below
    // the sub-bar's.
    void SetZoom(int level, BOOL all) override;

    // Title "box    n/N" (the box alone without mails), then the preview of the row.
    void UpdateTitle(int index, int count, const MlMailRow* row);
    void ShowPreview(const MlMailRow* row);
    bool IsPreviewEmpty() const;
    // Reads the preview aloud: the key that ended the reading, 0 at its end.
    int ReadPreviewAloud();
    const std::string& GetBoxName() const { return m_boxName; }
    const std::string& GetTitleText() const { return m_title; }
    CMlListView* GetListView() const { return m_list; }
    CMlPrevView* GetPreview() const { return m_preview; }
    CMlPrevBarView* GetPreviewPane() const { return m_previewPane; }
    CPmxSplitter* GetSplitter() const { return m_splitter; }
    bool IsPreviewActive() const { return m_previewActive; }
    const MlEngine& Engine() const { return m_engine; }

    BOOL OpenViewer(const MlMailRow& row, BOOL frameMode);
    // The viewer reported that it closed: the focused mail is marked read and the list announced.
    void OnViewerClosed();
    // Hands a reply, forward, re-edit or new mail to the compose window: 1 handed over.
    int OpenCompose(const MlMailRow& row, ComposeType type);
    void OnComposeClosed();

protected:
    void OnPmxNotify(unsigned code, LPARAM value) override;

private:
    bool bindEngine();
    void unbindEngine();
    int selectBox(WPARAM focus, const PmxBoxInfo* box);
    void refill(WPARAM focus);
    void closeBox();
    void refreshNames();
    void newMailTo(const char* text);
    void onAttachments();
    void onAddSender();
    void writeMailText(bool append);
    void togglePane();
    void updateSplitForZoom(int level);
    void addUpdateHandlers();
    void saveSplit();

    MlEngine m_engine;
    bool m_ownEngine = false;
    tv::OpenMailSet m_set;
    PmxBoxInfo m_box{};
    std::string m_boxName;
    std::string m_ownAddress;
    std::string m_rememberedAddress;
    std::string m_title;
    bool m_viewerOpen = false;
    bool m_composeOpen = false;
    bool m_previewActive = false;
    void* m_addressBook = nullptr; // TvAdList, loaded on first use
    int m_listOption[6]{};
    CPmxSplitter* m_splitter = nullptr;
    CMlListView* m_list = nullptr;
    CMlPrevBarView* m_previewPane = nullptr;
    CMlPrevView* m_preview = nullptr;
};
