#pragma once
// The skip-reading dialog (904): lists the ".skip" files of a folder, shows the current setting and
// returns the chosen file, "解除" (skipping off) and the guide choice.

#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"

#include <string>

class QCheckBox;
class QLabel;
class QListWidget;

class CVelSkipSetDlg : public CBaseDialog {
public:
    enum { IDC_SKIPLIST = 1006, IDC_COUNT = 1016, IDC_RELEASE = 1017, IDC_CURRENT = 1018, IDC_GUIDE = 1020 };

    // folder: UTF-8 path of the folder with the skip files.
    CVelSkipSetDlg(const std::string& folder, QWidget* parent = nullptr);

    // In: the current name (code page 932, without ".skip"), set and guide flags (set counts as 0
    // with an empty name). On IDOK set and guide are written back and, when set, the chosen name.
    // Without any skip file a warning is shown and the result is IDCANCEL.
    int DoModalEx(std::string& name, int* set, int* guide);

protected:
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Take(int set);

    std::string m_folder;
    std::string m_current, m_chosen;
    int m_set = 0, m_guide = 0;
    bool m_empty = false;
    QListWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_currentLabel = nullptr;
    QCheckBox* m_guideBox = nullptr;
    CKeyOperation m_keyOperation;
};
