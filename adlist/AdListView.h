#pragma once
// CAdListView: the address book's list of people. It owns the window's database connection, the
// nine groups and the rows; it sorts, searches, jumps, extracts one group, reads entries and
// summaries aloud, adds, modifies and deletes entries through the entry form, runs the group dialogs
// and the import and export commands, and serves the frame's picker protocol.

#include "adlist/AddressDatabase.h"
#include "adlist/AddressList.h"
#include "pmx/PmxListView.h"
#include "shared/AddressRec.h"

#include <memory>
#include <string>
#include <vector>

class CAdListFrame;
class AdListModel;

// Commands of the list.
enum : unsigned {
    ID_AD_EXPORT = 32773,
    ID_AD_IMPORT = 32774,
    ID_AD_SORTUSED = 32775,
    ID_AD_SORTREADING = 32776,
    ID_AD_SORTMAIL = 32777,
    ID_AD_FIND = 32778,
    ID_AD_FINDNEXT = 32779,
    ID_AD_FINDPREV = 32780,
    ID_AD_NEWMAIL = 32781,
    ID_AD_FIRST = 32782,
    ID_AD_LAST = 32783,
    ID_AD_TABPREV = 32785,
    ID_AD_TABNEXT = 32786,
    ID_AD_ADD = 32787,
    ID_AD_MODIFY = 32788,
    ID_AD_DELETE = 32789,
    ID_AD_GROUPREG = 32790,
    ID_AD_GROUPNAMES = 32791,
    ID_AD_READGROUPS = 32793,
    ID_AD_READSUMMARY = 32794,
    ID_AD_GROUP1 = 32795, // to 32803
    ID_AD_GROUPOFF = 32804,
    ID_AD_ENTER = 32805,
    ID_AD_SORTCYCLE = 32812,
    ID_AD_SPEECHDOWN = 32813,
    ID_AD_SPEECHUP = 32814,
    ID_AD_SELECTALL = 32815,
    ID_AD_SPEED = 32816,
    ID_AD_READNOTES = 32817,
    ID_AD_LEAVEFORM = 32771,
};

class CAdListView : public CPmxListView {
public:
    explicit CAdListView(CAdListFrame* frame);
    ~CAdListView() override;

    // Opens the database on the frame's path (when not open) and loads every entry and the groups.
    void Load();
    bool IsOpen() const { return m_db && m_db->IsOpen(); }
    CAddressDatabase* Database() { return m_db.get(); }
    const std::vector<AddressItem>& Items() const { return m_items; }
    const std::vector<AddressGroupRecord>& Groups() const { return m_groups; }
    AdSortKey GetSortKey() const { return m_sortKey; }
    bool IsAscending() const { return m_ascending; }
    int GetExtractedGroup() const { return m_extracted; }
    // The row's group mask, read from the database on first use.
    int GroupMaskOf(int row);

    // Focuses the row (selecting it alone, or besides the selection with keepSelection); the frame's
    // title follows.
    void FocusRow(int row, bool quiet = false, bool keepSelection = false);
    // Keeps only one row selected: the focused one, or the first selected one.
    void ReduceSelection();

    // Picker protocol and frame requests.
    void FindForOther(const std::string& text);
    // WM_PMX_ADDRGETSEL: see the frame.
    int HandOutSelection(int* count, ADDRESSREC* records);
    void NewEntryFor(const std::string& name, const std::string& mail);
    // WM_PMX_ADDRSAVEFORM: writes the form's texts (mode add or modify).
    void SaveForm(AdFormMode mode, const AddressItem& item);

    std::string GetItemSpeech(int item) override;
    void AnnounceView() override;
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    // The framework's colours, then the group icons on the new background.
    int ApplyColors(const PmxColorSet* colors) override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void registerCommands();
    void replaceItems(std::vector<AddressItem> items);
    bool readEntries(std::vector<AddressItem>& out, int group);
    void sortBy(AdSortKey key, bool ascending);
    void updateHeader();
    void rebuildColumns();
    void updateTitle();
    AddressItem* focusedItem();
    std::vector<int> selectedRows() const;
    void speak(const std::string& text, int force = 0);
    // A result of the user's action: spoken and shown as the window's notification.
    void speakResult(const std::string& text);
    void waitSpoken(int seconds);

    // Commands.
    void onEnter();
    void onNewMail(bool pick);
    void onAdd();
    void onModify();
    void onDelete();
    void onFind(bool dialog, bool down);
    void onTabJump(bool down);
    void onExtract(int index);
    void onEndExtraction(bool quiet);
    void onSortCommand(AdSortKey key);
    void onSortCycle();
    void onSpeechMode(int step);
    void onReadGroups();
    void onReadSummary();
    void onReadNotes();
    void onGroupRegistration();
    void onGroupNames();
    void onExport();
    void onImport();
    void headerClicked(int column);

    CAdListFrame* m_adFrame;
    std::unique_ptr<CAddressDatabase> m_db;
    std::vector<AddressItem> m_items;
    std::vector<AddressGroupRecord> m_groups;
    AdListModel* m_model;
    AdSortKey m_sortKey = AdSortKey::Reading;
    bool m_ascending = true;
    int m_extracted = -1;
    AdSpeechMode m_speechMode = AdSpeechMode::Standard;
    std::string m_findText;
    bool m_findExact = false;
};
