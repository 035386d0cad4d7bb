#pragma once
// "オンラインマニュアル": the manuals of the manual folder; "開く" opens the chosen one read-only and
// the dialog stays for further choices.

#include "main/ManualList.h"
#include "shared/BaseDialog.h"

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QListWidget;

class CManualDlg : public CBaseDialog {
public:
    enum { IDC_LIST = 1000, IDC_TITLE = 1001, IDC_ICON = 1004 };

    explicit CManualDlg(QWidget* parent = nullptr);
    ~CManualDlg() override;

    // True (and the folder kept) when the folder holds at least one text manual.
    bool SetFolder(const std::string& folder);
    void SetTitle(const std::string& title);
    // Runs the dialog with "開く" opening manuals.
    int RunOpening();

    int OnEnterKey(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void speakSelection();

    std::string m_folder;
    std::string m_title;
    bool m_open = false;
    std::vector<tv::main::ManualFile> m_manuals;
    intptr_t m_modeFlags = 0;
    QLabel* m_titleLabel = nullptr;
    QListWidget* m_list = nullptr;
};

namespace tv::main {
// The help menu's manual command: nothing happens when the manual folder holds no text manual.
void manualCommand(QWidget* parent);
} // namespace tv::main
