/*
 * Lets the user pick a colour scheme with a live preview and switch two editing options. Run
 * stores the caller's option record, OnInitDialog loads the controls from it and from the
 * settings, and OnOK writes them back. Until then nothing outside the dialog changes, so
 * cancelling needs no undo. The scheme box being enabled doubles as the flag that schemes exist,
 * and both the preview and OnOK depend on it.
 */
#include "main/OptionsDlg.h"
#include "main/SpokenCancel.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/SysColors.h"
#include "shared/SpeechApi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tv::ui;
using tv::cp::sj;

namespace {
QString qs(const char* utf8) { return QString::fromUtf8(utf8); }
// Stored text such as scheme names is code page 932 and needs converting, while the literals in
// this file are UTF-8. The argument type selects the overload, so a UTF-8 std::string must not be
// passed here.
QString qs(const std::string& cp932) { return QString::fromStdString(tv::cp::toUtf8(cp932)); }
} // namespace

COptionsDlg::COptionsDlg(tv::main::CAppSettings& settings, QWidget* parent) : CBaseDialog(parent), m_settings(settings)
{
    setWindowTitle(qs("オプションの設定"));
    auto* layout = new QVBoxLayout(this);

    auto* colours = new QGroupBox(qs("表示色"), this);
    auto* colourRow = new QHBoxLayout(colours);
    m_scheme = new QComboBox(colours);
    m_scheme->setAccessibleName(qs("表示色"));
    m_preview = new QLabel(qs("表示色イメージ"), colours);
    // Without this the label would not paint its Window colour, and the preview would show only
    // the text colour.
    m_preview->setAutoFillBackground(true);
    m_preview->setMinimumWidth(120);
    m_preview->setAlignment(Qt::AlignCenter);
    colourRow->addWidget(m_scheme);
    colourRow->addWidget(m_preview);
    layout->addWidget(colours);

    auto* editing = new QGroupBox(qs("編集"), this);
    auto* editRows = new QVBoxLayout(editing);
    m_imeAuto = new QCheckBox(qs("日本語入力のオンオフは自動で行う"), editing);
    m_freeCaret = new QCheckBox(qs("本文の編集はフリーカーソルを使う"), editing);
    editRows->addWidget(m_imeAuto);
    editRows->addWidget(m_freeCaret);
    layout->addWidget(editing);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(qs("設定"), this);
    auto* cancel = new QPushButton(qs("キャンセル"), this);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    AddControl(IDC_OPT_SCHEME, m_scheme);
    AddControl(IDC_OPT_PREVIEW, m_preview);
    AddControl(IDC_OPT_IMEAUTO, m_imeAuto);
    AddControl(IDC_OPT_FREECARET, m_freeCaret);
    AddControl(IDOK, ok);
    AddControl(IDCANCEL, cancel);
}

COptionsDlg::~COptionsDlg() = default;

// The record is used in place, not copied, so it must stay valid until the dialog returns. It may
// be null: both boxes then start unchecked and OnOK stores only the scheme.
int COptionsDlg::Run(PmxContOption* option)
{
    m_option = option;
    return DoModal();
}

bool COptionsDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    if (!m_settings.schemes.empty()) {
        for (const auto& scheme : m_settings.schemes)
            m_scheme->addItem(qs(scheme.name));
        // A saved number outside the list is pulled to the nearest end. With 5 schemes, 7 selects
        // index 4 and -1 selects index 0.
        m_scheme->setCurrentIndex(std::clamp<int>(m_settings.schemeNo, 0, int(m_settings.schemes.size()) - 1));
        showPreview();
    } else {
        // Disabling the box also tells OnOK to leave schemeNo alone.
        m_scheme->setEnabled(false);
    }
    m_imeAuto->setChecked(m_option && m_option->ImeAuto != 0);
    m_freeCaret->setChecked(m_option && m_option->FreeCaret != 0);
    m_keys = std::make_unique<CKeyOperation>();
    m_keys->Attach(this, 1);
    return true;
}

void COptionsDlg::showPreview()
{
    const int index = m_scheme->currentIndex();
    // The index is checked against the settings as well as the widget, because it is used directly
    // on the schemes vector.
    if (!m_scheme->isEnabled() || index < 0 || size_t(index) >= m_settings.schemes.size())
        return;
    const auto& scheme = m_settings.schemes[size_t(index)];
    // The palette is a copy, so the changes take effect only once it is set back on the label.
    QPalette p = m_preview->palette();
    p.setColor(QPalette::Window, toQColor(scheme.bkgd));
    p.setColor(QPalette::WindowText, toQColor(scheme.text));
    m_preview->setPalette(p);
    m_preview->update();
}

bool COptionsDlg::OnCommand(UINT id, UINT code)
{
    if (id == IDC_OPT_SCHEME && code == CBN_SELCHANGE) {
        showPreview();
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void COptionsDlg::OnOK()
{
    // With no schemes the combo box is empty and its index is -1, which would overwrite the saved
    // number without this check.
    if (m_scheme->isEnabled())
        m_settings.schemeNo = m_scheme->currentIndex();
    if (m_option) {
        m_option->ImeAuto = m_imeAuto->isChecked() ? 1 : 0;
        m_option->FreeCaret = m_freeCaret->isChecked() ? 1 : 0;
    }
    EndDialog(IDOK);
}

// Leaves the settings and the caller's record untouched, including any scheme that was only
// previewed.
void COptionsDlg::OnCancel() { OnCancelSpoken(*this); }
