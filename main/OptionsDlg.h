#pragma once
// The options dialog: the colour scheme of every window (the main program's settings) and two
// editing options of the plug-ins' option block. Nothing is applied before OK.

#include "main/AppSettings.h"
#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"
#include "shared/PmxSettings.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;

// Control ids.
inline constexpr int IDC_OPT_SCHEME = 1000;
inline constexpr int IDC_OPT_PREVIEW = 1001;
inline constexpr int IDC_OPT_IMEAUTO = 1002;
inline constexpr int IDC_OPT_FREECARET = 1003;

class COptionsDlg : public CBaseDialog {
public:
    COptionsDlg(tv::main::CAppSettings& settings, QWidget* parent = nullptr);
    ~COptionsDlg() override;

    // Edits the block; 1 (OK) when the user confirmed.
    int Run(PmxContOption* option);

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void showPreview();

    tv::main::CAppSettings& m_settings;
    PmxContOption* m_option = nullptr;
    QComboBox* m_scheme;
    QLabel* m_preview;
    QCheckBox* m_imeAuto;
    QCheckBox* m_freeCaret;
    std::unique_ptr<CKeyOperation> m_keys;
};
