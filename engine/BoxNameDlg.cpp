/*
 * Asks for a box name in a one-line edit and hands it back in m_name. Run sets the title and
 * starts the modal loop; OnInitDialog fills the edit from m_name, so the caller sets that first to
 * offer an existing name. While the user types, limitName cuts the text back to the byte limit.
 * OnOK stores the name only when AcceptBoxName passes it, so m_name keeps its old value after a
 * refusal or a cancel.
 */
#include "engine/BoxNameDlg.h"

#include "engine/Box.h"
#include "engine/SjisText.h"
#include "engine/SpokenNotifier.h"
#include "platform/codepage/CodePage.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using tv::cp::sj;

CBoxNameDlg::CBoxNameDlg(QWidget* parent) : tv::ui::Dialog(parent), m_edit(new QLineEdit(this))
{
    auto* label = new QLabel(QString::fromUtf8("メールボックス名"), this);
    tv::ui::SetLabelFor(label, m_edit);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("キャンセル"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    AddControl(kNameEdit, m_edit);
    AddControl(tv::ui::IDOK, ok);
    AddControl(tv::ui::IDCANCEL, cancel);
    // textEdited reports typing but not setText, so the setText inside limitName does not call it
    // again.
    QObject::connect(m_edit, &QLineEdit::textEdited, this, [this] { limitName(); });
}

int CBoxNameDlg::Run(const std::string& title)
{
    m_title = title;
    return DoModal();
}

bool CBoxNameDlg::OnInitDialog()
{
    tv::ui::Dialog::OnInitDialog();
    if (!m_title.empty())
        setWindowTitle(QString::fromStdString(tv::cp::toUtf8(m_title)));
    m_edit->setText(QString::fromStdString(tv::cp::toUtf8(m_name)));
    // The setText above sends no textEdited, so a name that comes in too long has to be cut here.
    limitName();
    m_edit->setFocus();
    return false;
}

// The edit holds at most 30 bytes of code page 932 text.
void CBoxNameDlg::limitName()
{
    std::string bytes = tv::cp::fromUtf8(m_edit->text().toStdString());
    if (bytes.size() <= kMaxNameBytes)
        return;
    // The limit counts bytes, not characters: 16 two-byte characters make 32 bytes and are cut to
    // fit 30. Shorter text returns above without setText, which would move the cursor to the end.
    TruncateSjisString(bytes, kMaxNameBytes);
    m_edit->setText(QString::fromStdString(tv::cp::toUtf8(bytes)));
}

void CBoxNameDlg::OnOK()
{
    std::string name = tv::cp::fromUtf8(m_edit->text().toStdString());
    if (!AcceptBoxName(name)) {
        const std::string guide = sj("ボックス名を入力してください");
        if (m_guide.Create(this)) {
            m_guide.SetText(guide.c_str(), guide.c_str());
            const QPoint at = m_edit->mapToGlobal(QPoint(m_edit->width() / 2, 0));
            m_guide.MoveTo(at.x(), at.y());
            m_guide.Show();
            m_guide.SpeakGuide();
        }
        m_edit->setFocus();
        return;
    }
    m_name = name;
    tv::ui::Dialog::OnOK();
}

void CBoxNameDlg::OnCancel()
{
    EngineNotifier().Speak(sj("パス"), kSpeakStopFirst | kSpeakWaitAfter);
    tv::ui::Dialog::OnCancel();
}
