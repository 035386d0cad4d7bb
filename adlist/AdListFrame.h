#pragma once
// CAdListFrame: the address book's control frame. It shows the list of people or the entry form,
// one at a time, answers the address-book messages of the plug-in protocol and, as an address
// picker, tells its opener which entries were chosen:
//
//   WM_PMX_ADDRFIND (0x9CE)      wParam text: focuses the first entry whose reading, name or mail
//                                 begins with it.
//   WM_PMX_ADDRNEWENTRY (0x9CF)  wParam name, lParam mail: the form adds an entry; the book closes
//                                 after saving it.
//   WM_PMX_ADDRGETSEL (0x9CD)    wParam int* count, lParam ADDRESSREC[] or 0: the chosen entries.
//   WM_PMX_ADDRPICKMODE (0x99D)  wParam PmxAddrPickInfo*: the pick mode (and a database path).
//   WM_PMX_ADDRHOSTINFO (0x99E)  lParam PmxAccountInfo*: the account a new mail is written from.
//
// In pick mode 1, Enter stamps the chosen entries' access dates, posts WM_PMX_NOTIFY code 23 (value:
// the list view) to the opener and disables the book, which stays disabled until the opener
// deletes it; Escape closes the book instead (code 2).

#include "adlist/AddressList.h"
#include "pmx/PmxFrame.h"
#include "shared/AddressRec.h"
#include "shared/ComposeProtocol.h"

#include <QPointer>

#include <string>

class CAdListView;
class CAdEditView;
class CPmxSplitter;

class CAdListFrame : public CPmxFrame {
public:
    CAdListFrame();
    ~CAdListFrame() override;

    BOOL OnCreateClient() override;
    BOOL CreateAsFrame(QWidget* parent, DWORD32 style) override;
    int DestroyAsFrame() override;
    BOOL CreateAsView(QWidget* parent, DWORD32 style) override;
    void OnCtrlActivate(BOOL activate, QWidget* activated, QWidget* deactivated) override;
    bool OnCmdMsgSelf(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // For the views.
    void SetListBaseTitle(const std::string& title);
    void SetFormTitle(const std::string& title);
    void ShowListTitle(int position, int count);
    void ShowForm(bool form);
    bool IsEditMode() const { return m_editMode; }
    void OpenComposeFor(const AddressItem& item);
    AdPickMode GetPickMode() const { return static_cast<AdPickMode>(m_address.PickMode); }
    int GetPickModeValue() const { return m_address.PickMode; }
    bool CloseAfterSaving() const { return m_closeAfterSaving; }
    bool HasHostAccount() const { return m_host.account != 0; }
    std::string DatabasePath() const { return m_address.AddrFileName; }
    std::string TemplatePath() const { return m_address.ATplFileName; }
    CAdListView* List() const { return m_list; }
    CAdEditView* Form() const { return m_form; }
    // The window to disable after a pick (this one).
    void DisableAfterPick();

    // Whether the keyboard focus lies on the list or the form of an open book (speech callback).
    static bool FocusInsideBook();

protected:
    void OnPmxNotify(unsigned code, LPARAM value) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyTitle();
    void leaveForm();
    // Asks about a modified form before the book closes; true when it may close.
    bool confirmClose();
    // Choice 1 of the leave/close question: checks, saves; false when the checks failed.
    bool saveFormChecked();
    void useResource(unsigned id);

    CPmxSplitter* m_split = nullptr;
    CAdListView* m_list = nullptr;
    CAdEditView* m_form = nullptr;
    PmxAddressOption m_address{};
    PmxAccountInfo m_host;
    std::string m_listBaseTitle;
    std::string m_listTitle;
    std::string m_formTitle;
    bool m_editMode = false;
    bool m_closeAfterSaving = false;
    void* m_composeModule = nullptr;
    bool m_composeTried = false;
    QPointer<QWidget> m_compose;
    intptr_t m_prevSpeechProc = 0;
    bool m_speechProcSet = false;
};
