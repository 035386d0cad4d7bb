#pragma once
// The editor's find and replace dialog (810), the favourite-search list (812) and the favourite
// edit dialog (813), on the shared dialog base with the keyboard operation. Texts are code page 932.

#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"
#include "shared/RegistryAccess.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// One favourite search: method 0 folded text, 1 exact text, 2 regular expression.
struct VelFavEntry {
    std::string title;
    std::string text;
    int method = 0;
};

class CVelFindDlg : public CBaseDialog {
public:
    enum {
        IDC_FINDTEXT = 1000,
        IDC_CLEARHISTORY = 1001,
        IDC_EXACT = 1002,
        IDC_REPLACETEXT = 1003,
        IDC_REPLACELABEL = 1005,
    };
    static constexpr int kHistoryMax = 20;

    CVelFindDlg(bool replace, QWidget* parent = nullptr);

    // Registry mode: the history values live under this key ("FindHist", "ReplaceFindHist",
    // "ReplaceHist"); otherwise the caller's lists are used.
    void SetRegistryKey(HKEY root, const std::string& path);
    void SetFindText(const std::string& text, const int* exact);
    void GetFindText(std::string& text, int* exact) const;
    void SetReplaceText(const std::string& text) { m_replaceText = text; }
    const std::string& GetReplaceText() const { return m_replaceText; }
    // The caller's recent lists, most recent first (setting the find list clears the replacement one).
    void SetHistoryList(std::vector<std::string>* list);
    void SetReplaceHistoryList(std::vector<std::string>* list) { m_replaceList = list; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    std::vector<std::string> ReadHistory(const char* name);
    void StoreHistory(QComboBox* combo, const char* name, std::vector<std::string>* list);
    void ClearHistory();

    bool m_replace;
    HKEY m_root = nullptr;
    std::string m_keyPath;
    std::string m_findText;
    std::string m_replaceText;
    int m_exact = 1;
    std::vector<std::string>* m_findList = nullptr;
    std::vector<std::string>* m_replaceList = nullptr;
    QComboBox* m_find = nullptr;
    QComboBox* m_replaceCombo = nullptr;
    QLabel* m_replaceLabel = nullptr;
    QCheckBox* m_exactBox = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_clear = nullptr;
    CKeyOperation m_keyOperation;
};

class CVelFavEditDlg : public CBaseDialog {
public:
    enum {
        IDC_FAVTEXT = 1000,
        IDC_METHOD0 = 1013,
        IDC_METHOD1 = 1014,
        IDC_METHOD2 = 1015,
        IDC_FAVTITLE = 1017,
        IDC_META = 1023,
    };
    explicit CVelFavEditDlg(QWidget* parent = nullptr);

    // Runs the dialog; on IDOK the three are written back.
    int EditFavorite(std::string& title, int& method, std::string& text);
    // Appends the metacharacter item (0-11) to the search text as the menu does.
    void InsertMeta(int item);
    QLineEdit* TextField() const { return m_text; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;
    bool preTranslateMessage(tv::ui::MSG& msg) override;

private:
    void OpenMetaMenu();

    std::string m_title, m_textValue;
    int m_method = -1;
    QLineEdit* m_titleField = nullptr;
    QLineEdit* m_text = nullptr;
    QRadioButton* m_methods[3] = {};
    QPushButton* m_meta = nullptr;
    CKeyOperation m_keyOperation;
};

class CVelFavFindDlg : public CBaseDialog {
public:
    enum { IDC_FAVLIST = 1011, IDC_MODIFY = 1012, IDC_HEADING = 1026, IDC_HINT = 1027 };
    static constexpr int kSlots = 20;

    // For loading only.
    CVelFavFindDlg();
    CVelFavFindDlg(VelFavEntry* entries, QWidget* parentView);
    // Opens the parent view's input method again when PrepareModal closed it.
    ~CVelFavFindDlg() override;

    // Reads the favourites of "Regfind.ini" (section "Find", keys Find1-Find20) into the entries,
    // emptying every slot first; a missing file is created empty. Always 1.
    static int LoadFavorites(const std::string& iniPath, VelFavEntry* entries, int count);
    // Parses one value of the section: false when the value is ignored.
    static bool ParseFavorite(const std::string& value, VelFavEntry& entry);

    // Selection mode: a digit key, Enter or a double click chooses a slot; the parent view's input
    // method, when open, is closed for the dialog's life (digits must reach the dialog).
    void PrepareModal();
    int GetSelIndex() const { return m_chosen; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;
    bool preTranslateMessage(tv::ui::MSG& msg) override;

private:
    void FillRow(int row, const VelFavEntry& e);
    void Choose(int slot);
    void EditRow(int row);

    VelFavEntry* m_entries = nullptr;
    QWidget* m_view = nullptr;
    bool m_imeWasOpen = false;
    bool m_selectionMode = false;
    int m_chosen = -1;
    QTreeWidget* m_list = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_buttons[3] = {};
    CKeyOperation m_keyOperation;
};
