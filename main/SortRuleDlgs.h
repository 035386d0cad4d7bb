#pragma once
// The sorting-rule dialogs: adding a rule (optionally prefilled from a mail), deleting rules, and the
// report of a run; and the commands that open them.

#include "engine/core/MailDatabase.h"
#include "main/MailDataCommands.h"
#include "platform/ui/Dialog.h"
#include "shared/KeyOperation.h"
#include "shared/PmxListBox.h"

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tv::main {

// "振り分け条件の追加": field (差出人/題名), text and target box; confirms the rule before storing it.
class CSortCondAddDlg : public tv::ui::Dialog {
public:
    enum { IDC_FIELD = 5000, IDC_TEXT = 5001, IDC_BOX = 5002 };
    static constexpr size_t kMaxTextBytes = 128;

    explicit CSortCondAddDlg(QWidget* parent = nullptr);

    // from and subject: the mail's texts the dialog starts with (code page 932), empty without a mail.
    // -1 after a failure, 1 when the account has no box of its own, otherwise the dialog's result.
    int Run(const std::string& dbPath, const std::string& dataPath, const std::string& from,
            const std::string& subject);

protected:
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    int addRule(MailDataUi& ui);

    CMailDatabase m_db;
    std::vector<BoxRecord> m_boxes;
    std::string m_from;
    std::string m_subject;
    QComboBox* m_field = nullptr;
    QLineEdit* m_text = nullptr;
    QComboBox* m_box = nullptr;
    CKeyOperation m_keyOperation;
};

// "振り分け条件の削除": every rule's description; the selected rules are deleted after a question.
class CSortCondDeleteDlg : public tv::ui::Dialog {
public:
    enum { IDC_RULES = 5003 };

    explicit CSortCondDeleteDlg(QWidget* parent = nullptr);

    // -1 after a failure, 1 when there is nothing to delete, otherwise the dialog's result.
    int Run(const std::string& dbPath, const std::string& dataPath);

protected:
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    struct Entry {
        int conditionId;
        std::string description;
    };
    CMailDatabase m_db;
    std::vector<Entry> m_entries;
    QListWidget* m_list = nullptr;
    CPmxListBox m_listBox;
};

// "振り分け結果": the report of a run and its total.
class CSortResultDlg : public tv::ui::Dialog {
public:
    enum { IDC_REPORT = 1009 };

    explicit CSortResultDlg(QWidget* parent = nullptr);
    void SetReport(const std::string& report, int total);

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void speakFocus(int id);

    std::string m_report;
    int m_total = 0;
    QPlainTextEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
};

// Runs every rule of the store on its inbox: the number of mails moved (0 when the store does not
// open) and the report lines.
int sortExecute(const std::string& dbPath, const std::string& dataPath, std::string& report);
// The delete command with Shift and Ctrl held: asks, then deletes every rule (failures ignored).
void deleteAllSortRules(MailDataUi& ui, const std::string& dbPath, const std::string& dataPath);

} // namespace tv::main
