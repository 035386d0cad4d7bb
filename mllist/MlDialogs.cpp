#include "mllist/MlDialogs.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"
#include "shared/AddressList.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using tv::cp::sj;

namespace {

QString qt(const std::string& cp932) { return QString::fromStdString(tv::cp::toUtf8(cp932)); }

void refuseWithPass()
{
    CPmxSettings settings;
    StopSpeech();
    settings.Speak(sj("パス").c_str(), 0);
    WaitWhileSpeaking(3);
}

} // namespace

CMlMoveBoxDlg::CMlMoveBoxDlg(QWidget* parent) : CBaseDialog(parent)
{
    setWindowTitle(qt(sj("移動先のボックス")));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    auto* label = new QLabel(qt(sj("Enterキーで、そのボックスに移動します")), this);
    tv::ui::SetLabelFor(label, m_list);
    layout->addWidget(m_list);
    layout->addWidget(label);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(qt(sj("キャンセル")), this);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    AddControl(4002, m_list);
    AddControl(tv::ui::IDOK, ok);
    AddControl(tv::ui::IDCANCEL, cancel);
}

bool CMlMoveBoxDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    for (const std::string& name : m_names)
        m_list->addItem(qt(name));
    m_listBox.Attach(m_list);
    if (!m_names.empty())
        m_listBox.SetFocusPrefix((sj("移動先のボックスを選択 ") + m_names.front()).c_str());
    m_list->setCurrentRow(0);
    m_list->setFocus();
    return false;
}

bool CMlMoveBoxDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (id == 4002 && code == tv::ui::LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void CMlMoveBoxDlg::OnOK()
{
    m_selected = std::max(0, m_list->currentRow());
    EndDialog(tv::ui::IDOK);
}

void CMlMoveBoxDlg::OnCancel()
{
    refuseWithPass();
    EndDialog(tv::ui::IDCANCEL);
}

CMlReplyToDlg::CMlReplyToDlg(QWidget* parent) : CBaseDialog(parent)
{
    setWindowTitle(qt(sj("返信先の選択")));
    auto* layout = new QVBoxLayout(this);
    const int ids[4] = {IDC_REPLYTO, IDC_SENDER, IDC_ALL, IDC_CANCELBTN};
    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = new QPushButton(this);
        m_buttons[i]->setFlat(true);
        m_buttons[i]->setCheckable(true);
        m_buttons[i]->setAutoExclusive(true);
        layout->addWidget(m_buttons[i]);
        AddControl(ids[i], m_buttons[i]);
    }
}

void CMlReplyToDlg::SetChoices(int mask, const std::string& from, const std::string& replyTo)
{
    m_mask = mask | 1;
    m_from = from;
    m_replyTo = replyTo;
}

int CMlReplyToDlg::DoModal()
{
    const intptr_t previous = SpeechGetStatus(0x20002, -1, 0);
    SpeechSetStatus(0x20002, 0x2000008, 0);
    const int result = CBaseDialog::DoModal();
    SpeechSetStatus(0x20002, previous, 0);
    return result;
}

bool CMlReplyToDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    auto filled = [](const char* templ, const std::string& item) {
        std::string text = sj(templ);
        const std::string who = item.empty() ? std::string() : tv::displayNameOfItem(item);
        return text.replace(text.find("%s"), 2, who);
    };
    m_buttons[0]->setText(qt(filled("差出人とは別の返信先 %sに返信", m_mask & 2 ? m_replyTo : std::string())));
    m_buttons[1]->setText(qt(filled("差出人 %sに返信", m_from)));
    m_buttons[2]->setText(qt(sj("差出人と このメールが届いた全員の人に返信")));
    m_buttons[3]->setText(qt(sj("キャンセル")));
    m_buttons[0]->setEnabled(m_mask & 2);
    m_buttons[2]->setEnabled(m_mask & 4);
    for (int i = 0; i < 4; ++i)
        m_speaking[i].Attach(m_buttons[i]);
    const int first = m_mask & 2 ? 0 : 1;
    m_speaking[first].SetFocusPrefix(sj("返信先の選択 ").c_str());
    m_buttons[first]->setChecked(true);
    m_buttons[first]->setFocus();
    return false;
}

bool CMlReplyToDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (code == tv::ui::BN_DOUBLECLICKED || code == tv::ui::BN_CLICKED) {
        switch (id) {
        case IDC_SENDER:
            EndDialog(1);
            return true;
        case IDC_REPLYTO:
            EndDialog(2);
            return true;
        case IDC_ALL:
            EndDialog(3);
            return true;
        case IDC_CANCELBTN:
            EndDialog(4);
            return true;
        default:
            break;
        }
    }
    return CBaseDialog::OnCommand(id, code);
}

void CMlReplyToDlg::OnOK() { EndDialog(1); }

void CMlReplyToDlg::OnCancel()
{
    refuseWithPass();
    EndDialog(0);
}
