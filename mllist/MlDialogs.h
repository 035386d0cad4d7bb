#pragma once
// The two small dialogs of the mail list: the box that selected mails move to, and whom a reply goes to.

#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"
#include "shared/PmxButton.h"
#include "shared/PmxListBox.h"

#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

class CMlMoveBoxDlg : public CBaseDialog {
public:
    explicit CMlMoveBoxDlg(QWidget* parent = nullptr);
    void SetBoxNames(const std::vector<std::string>& names) { m_names = names; }
    int GetSelection() const { return m_selected; }

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    std::vector<std::string> m_names;
    int m_selected = 0;
    QListWidget* m_list = nullptr;
    CPmxListBox m_listBox;
};

class CMlReplyToDlg : public CBaseDialog {
public:
    enum : int { IDC_REPLYTO = 4012, IDC_SENDER = 4011, IDC_CANCELBTN = 4013, IDC_ALL = 4014 };

    explicit CMlReplyToDlg(QWidget* parent = nullptr);
    // mask: bit 0 sender (always), bit 1 Reply-To, bit 2 all.
    void SetChoices(int mask, const std::string& from, const std::string& replyTo);
    // 0 Escape, 1 sender, 2 Reply-To, 3 all, 4 the cancel button.
    int DoModal();

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    int m_mask = 1;
    std::string m_from, m_replyTo;
    QPushButton* m_buttons[4] = {};
    CPmxButton m_speaking[4];
};

struct MlAttachRow;
class QCheckBox;
class QComboBox;

// The attachments dialog: the rows in a list with multiple selection; OK, Enter or a double click
// carries out the chosen rows once a folder is chosen for saving and opening is confirmed.
class CMlAttachDlg : public CBaseDialog {
public:
    enum : int { IDC_ROWS = 4000 };
    explicit CMlAttachDlg(QWidget* parent = nullptr);
    // rows: marked selected on IDOK; defaultFolder: where the folder dialog starts.
    void SetRows(std::vector<MlAttachRow>* rows, const std::string& defaultFolder);
    // The folder to save into (after IDOK with save rows chosen).
    const std::string& GetResultFolder() const { return m_result; }
    // Marks the chosen rows and asks for the folder and the confirmation: 1 when they may be carried
    // out.
    int CheckSelection();

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void speakCurrentRow();
    std::vector<MlAttachRow>* m_rows = nullptr;
    std::string m_default, m_result;
    QListWidget* m_list = nullptr;
    CPmxListBox m_listBox;
};

// The mail find dialog: the text to search the list's mails for, whether the bodies are searched too
// and whether the match must be exact; the history can be cleared.
class CMlFindDlg : public CBaseDialog {
public:
    enum : int { IDC_TEXT = 1000, IDC_CLEAR = 1001, IDC_EXACT = 1002, IDC_BODIES = 1085 };
    explicit CMlFindDlg(QWidget* parent = nullptr);
    // history (may be null) is emptied after the dialog when the user cleared it.
    int DoModalEx(const std::string& text, std::vector<std::string>* history, bool bodies, bool exact);
    // True when accepted with a text; then the outputs are filled.
    bool GetResult(std::string* text, bool* bodies, bool* exact) const;

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    std::string m_text;
    bool m_bodies = false, m_exact = false;
    const std::vector<std::string>* m_history = nullptr;
    bool m_historyCleared = false;
    bool m_accepted = false;
    QComboBox* m_combo = nullptr;
    QCheckBox* m_bodiesBox = nullptr;
    QCheckBox* m_exactBox = nullptr;
    QPushButton* m_clear = nullptr;
    std::unique_ptr<CKeyOperation> m_keys;
};
