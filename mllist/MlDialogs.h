#pragma once
// The two small dialogs of the mail list: the box that selected mails move to, and whom a reply goes to.

#include "shared/BaseDialog.h"
#include "shared/PmxButton.h"
#include "shared/PmxListBox.h"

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
