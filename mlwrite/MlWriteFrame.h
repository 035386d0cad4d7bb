#pragma once
// The compose window: a control frame holding the header form (row 0) and the body (row 1), the
// compose protocol with its host (WM_PMX_COMPOSEMODE, WM_PMX_COMPOSESESSION, WM_PMX_COMPOSEDATA),
// storing through the engine and the notice WM_PMX_MAILSAVED, attachments and the address and
// shortcut books.
//
// One dispatcher serves menus and accelerators: IsAccelCommand tells it where a command came from
// (Ctrl+M and Alt+1 … Alt+5 ask first, the menu items do not). The accelerator set follows the
// active pane: 5002 with the header active, 5003 with the body.

#include "mlwrite/core/MailSubmit.h"
#include "pmx/PmxFrame.h"
#include "shared/AddressRec.h"
#include "shared/ComposeProtocol.h"

#include <memory>
#include <string>
#include <vector>

class CMlToWrtView;
class CMlTxtWrtView;
class CPmxSplitter;
class QMenu;

class CMlWriteFrame : public CPmxFrame {
public:
    enum class Pane : int { None = -1, Header = 0, Body = 1 };

    CMlWriteFrame();
    ~CMlWriteFrame() override;

    BOOL OnCreateClient() override;
    BOOL CreateAsFrame(QWidget* parent, DWORD32 style) override;
    BOOL CreateAsView(QWidget* parent, DWORD32 style) override;
    void OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated) override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // ---- Used by the views ----
    void SwitchPane(bool toggle, int where);
    // Both panes with the header as tall as its rows, or only the active pane from the splitter's
    // zoom level on.
    void LayoutPanes();
    void SetZoom(int level, BOOL all) override;
    Pane ActivePane() const;
    void AnnounceActivePane();
    void ResumeActivePane(bool sayPass);
    void SilenceNextFocus();
    int ComposeMode() const { return m_settings.GetComposeOption(); }
    int AccountCount() const { return m_accounts; }
    CMlToWrtView* Header() const { return m_header; }
    CMlTxtWrtView* Body() const { return m_body; }

    // The context menu of the header or of the body (the caller owns it); shown at pos by
    // ShowContextMenu.
    QMenu* MakeContextMenu(bool header);
    void ShowContextMenu(bool header, const QPoint& pos);

    // ---- Address and shortcut books ----
    bool LookUpAddress(const std::string& key, int field, std::string& mail);
    void LoadGroupNames();
    const std::string& GroupName(int n) const { return m_groupNames[size_t(n - 1)]; }
    int GetGroupAddresses(int group, std::vector<ComposeItem>* items);
    int GetShortcutAddress(int n, ComposeItem& item);
    // `row` is the address row the pick goes to; -1 (from the body) the To row, then the header.
    CPmxFrame* OpenAddressBook(const ComposeItem* item, int row);
    void CloseAddressBook();
    // The selected text's address as a new entry of the address book (asked when already there).
    bool AddSelectionToAddressBook(const std::string& text);

    // ---- Attachments ----
    void OnInsertAttachment();
    void OnRemoveAttachments();
    void OnReadAttachments();
    // Dropped files: each one checked as the insert command checks it; what was attached is spoken.
    void AddDroppedFiles(const std::vector<std::string>& paths);

    // Stores the mail; TRUE when stored (the checks of the kind run first).
    bool StoreByKind(StoreKind kind);

protected:
    void OnPmxNotify(unsigned code, LPARAM value) override;
    bool OnCmdMsgSelf(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    void closeEvent(QCloseEvent* event) override;
    // The session ends: anything typed is stored as a draft without a question, then the window closes.
    void keepAsDraftAndClose();
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Content;

    void onComposeMode(int mode);
    LRESULT onComposeSession(const PmxAccountInfo* info);
    void onComposeData(const ComposeSourceRef* source, const ComposeRequestRecord* request);
    void onSendLater();
    void onSendNow();
    void onSaveDraft();
    void onSendChoice();
    void onBack();
    bool askFinish();
    void finishCompose(bool sayPass);
    bool checkAddresses();
    bool checkFields(int kind);
    int saveMail(StoreKind kind);
    void postMailSaved(StoreKind kind);
    void setPanesSpeech(bool on);
    void speakComposeInfo();
    void speakHeader();
    void onShortcut(int n);
    void onGroup(int n);
    void onAddressBookCommand(bool fromBody);
    void loadPaneResources();
    void* addressBookModule();
    void* shortcutBookModule();
    // A file that may be attached: exists, is a regular file, readable and not empty; the refusal
    // text otherwise.
    static bool attachable(const std::string& path, long long& size, std::string& refusal);

    CPmxSplitter* m_splitter = nullptr;
    CMlToWrtView* m_header = nullptr;
    CMlTxtWrtView* m_body = nullptr;
    int m_accounts = 0;
    std::unique_ptr<tv::PvqsComposeEngine> m_engine;
    std::unique_ptr<tv::MailSubmitter> m_submitter;
    bool m_closingFlag = false;
    void* m_addressBook = nullptr;
    void* m_shortcutBook = nullptr;
    CPmxFrame* m_nestedBook = nullptr;
    int m_bookRow = -1;
    std::vector<std::string> m_groupNames = std::vector<std::string>(9);
};
