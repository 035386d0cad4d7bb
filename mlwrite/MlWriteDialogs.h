#pragma once
// The compose window's choice dialogs: the send choice (5005), the finish choice (5011) and the
// attachment removal list (5010).

#include "mlwrite/MlWriteUi.h"
#include "shared/BaseDialog.h"
#include "shared/PmxButton.h"

#include <QAbstractButton>

#include <memory>
#include <vector>

class QListWidget;
class QPushButton;

// Push-like radio buttons: the arrows move, Enter or a click chooses, Escape says "パス" and ends
// with 0.
class CMlChoiceDlg : public CBaseDialog {
public:
    enum class Kind { Send, Finish };
    enum : int { IDC_LATER = 4011, IDC_NOW = 4012, IDC_CANCELBTN = 4013, IDC_DRAFT = 4014, IDC_DISCARD = 4015 };

    // accounts: with none, the finish choice offers only discarding and cancelling.
    CMlChoiceDlg(Kind kind, int accounts, QWidget* parent = nullptr);
    int DoModal();

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    int resultOf(int id) const;

    Kind m_kind;
    int m_accounts;
    std::vector<int> m_ids;
    std::vector<QPushButton*> m_buttons;
    std::vector<std::unique_ptr<CPmxButton>> m_speaking;
};

class CMlAttachDelDlg : public CBaseDialog {
public:
    enum : int { IDC_LIST = 4000 };
    CMlAttachDelDlg(std::vector<tv::AttachRemoval>& entries, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

protected:
    // Enter and Delete in the list remove the chosen entries, as the hint says.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<tv::AttachRemoval>& m_entries;
    QListWidget* m_list = nullptr;
};

// The confirmation of one match of a replace (811 "置換"): 1 replace, 2 find next, 3 replace all,
// 4 cancel (also Escape, after "パス"). It stands just above the body.
class CVelReplaceDlg : public CBaseDialog {
public:
    enum : int { IDC_REPLACE = 1002, IDC_FINDNEXT = 1000, IDC_REPLACEALL = 1001 };
    explicit CVelReplaceDlg(QWidget* body);
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnCancel() override;

private:
    QWidget* m_body;
    QPushButton* m_replace = nullptr;
};
