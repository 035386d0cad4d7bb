#pragma once
// The address book's own dialogs: a question with three choices, the search, the groups of one
// person and the names of the nine groups. Texts are code page 932. Cancelling the last three speaks
// "パス" and waits for it first.

#include "adlist/AddressDatabase.h"
#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"
#include "shared/PmxButton.h"

#include <QAbstractButton>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class CPmxEdit;

// Control ids.
enum : int {
    IDC_AD_GROUPTEXT = 4014,
    IDC_AD_GROUPCHECK1 = 4005, // to 4013
    IDC_AD_GROUPNAME1 = 4015,  // to 4023
    IDC_AD_FINDTEXT = 4016,
    IDC_AD_CHOICE1 = 4017, // to 4019
    IDC_AD_FINDEXACT = 1002,
};

// Three choices; Run answers 1, 2 or 3 (3 also when cancelled).
class CAdChoiceDlg : public CBaseDialog {
public:
    explicit CAdChoiceDlg(QWidget* parent = nullptr);
    ~CAdChoiceDlg() override;

    int Run(const std::string& caption, const std::string& text1, const std::string& text2, const std::string& text3);
    // Spoken before the first choice's caption when it first takes the focus.
    void SetFirstPrefix(const std::string& prefix) { m_prefix = prefix; }

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    QAbstractButton* m_choices[3];
    CPmxButton m_speaking[3];
    std::string m_prefix;
};

// The search and group dialogs: cancelling speaks "パス" first, and their key operation ends with
// the dialog.
class CAdKeyDialog : public CBaseDialog {
public:
    using CBaseDialog::CBaseDialog;

    void OnCancel() override;
    void done(int result) override;

protected:
    CKeyOperation m_keys;
};

class CAdFindDlg : public CAdKeyDialog {
public:
    explicit CAdFindDlg(QWidget* parent = nullptr);
    ~CAdFindDlg() override;

    // text and exact in and out; true when confirmed.
    bool Run(std::string& text, bool& exact, bool imeAuto);

    bool OnInitDialog() override;
    void OnOK() override;

private:
    CPmxEdit* m_edit;
    QCheckBox* m_exact;
    std::string m_text;
    bool m_exactFlag = false;
    bool m_imeAuto = false;
};

struct AdGroupCheckRow {
    AddressGroupRecord group{};
    int checked = 0;
};

class CAdGroupDlg : public CAdKeyDialog {
public:
    explicit CAdGroupDlg(QWidget* parent = nullptr);
    ~CAdGroupDlg() override;

    // rows in and out (nine at most); true when confirmed.
    bool Run(std::vector<AdGroupCheckRow>& rows, const std::string& reading, const std::string& name);

    bool OnInitDialog() override;
    void OnOK() override;

private:
    void waitForAnnouncement();

    QLabel* m_text;
    QCheckBox* m_checks[9];
    std::vector<AdGroupCheckRow>* m_rows = nullptr;
    std::string m_reading, m_name;
};

struct AdGroupNameRow {
    AddressGroupRecord group{};
    int changed = 0;
};

class CAdGroupNameDlg : public CAdKeyDialog {
public:
    explicit CAdGroupNameDlg(QWidget* parent = nullptr);
    ~CAdGroupNameDlg() override;

    bool Run(std::vector<AdGroupNameRow>& rows, bool imeAuto);

    bool OnInitDialog() override;
    void OnOK() override;

private:
    CPmxEdit* m_edits[9];
    std::vector<AdGroupNameRow>* m_rows = nullptr;
    bool m_imeAuto = false;
};
