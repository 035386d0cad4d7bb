/*
 * Asks for a mailbox name that fits in 30 bytes of code page 932. The caller sets m_boxName and
 * calls Run; OnInitDialog shows the name, a validator limits what can be typed, and OnOK stores
 * the text and ends the dialog only if AcceptBoxName agrees.
 */
#include "engine/ui/BoxNameDlg.h"

#include "engine/core/Box.h"
#include "engine/core/SjisText.h"
#include "engine/ui/SpokenNotifier.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Counted in code page 932 bytes, not characters: 30 single-byte characters or 15 double-byte
// ones.
constexpr size_t kMaxNameBytes = 30;

QString fromSjis(const std::string& text) { return QString::fromStdString(tv::cp::toUtf8(text)); }

std::string toSjis(const QString& text) { return tv::cp::fromUtf8(text.toStdString()); }

// Accepts text that code page 932 holds in at most 30 bytes.
class BoxNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // The length is measured after conversion. Fifteen kanji take 45 bytes in UTF-8 but 30 in
        // code page 932 and pass; sixteen take 32 and are refused. Invalid makes the edit reject
        // the change at once.
        const std::string utf8 = input.toStdString();
        if (!tv::cp::canEncode(utf8) || tv::cp::fromUtf8(utf8).size() > kMaxNameBytes)
            return Invalid;
        return Acceptable;
    }
};

} // namespace

CBoxNameDlg::CBoxNameDlg(QWidget* parent) : tv::ui::Dialog(parent)
{
    setWindowTitle(fromSjis(tv::cp::sj("メールボックス名")));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(fromSjis(tv::cp::sj("メールボックス名")), this);
    m_edit = new QLineEdit(this);
    m_edit->setValidator(new BoxNameValidator(m_edit));
    tv::ui::SetLabelFor(label, m_edit);
    layout->addWidget(label);
    layout->addWidget(m_edit);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(fromSjis(tv::cp::sj("キャンセル")), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);

    AddControl(IDC_BOXNAME, m_edit);
    AddControl(tv::ui::IDOK, ok);
    AddControl(tv::ui::IDCANCEL, cancel);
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
        setWindowTitle(fromSjis(m_title));
    std::string shown = m_boxName;
    // A longer name is cut to the validator's limit before it is shown; otherwise the edit would
    // start with text that the validator refuses.
    TruncateSjisString(shown, kMaxNameBytes);
    m_edit->setText(fromSjis(shown));
    m_keyOperation.Attach(this, 1);
    m_edit->setFocus();
    return false;
}

void CBoxNameDlg::OnOK()
{
    // The text is stored before it is checked, so m_boxName can hold a refused name while the
    // dialog stays open. Callers should use it only after IDOK.
    m_boxName = toSjis(m_edit->text());
    if (!AcceptBoxName(m_boxName)) {
        // Spoken too: a beep alone would not tell a listening user why the dialog stays open.
        const std::string guide = tv::cp::sj("ボックス名を入力してください");
        m_keyOperation.ShowGuideById(IDC_BOXNAME, guide.c_str(), guide.c_str());
        m_edit->setFocus();
        return;
    }
    EndDialog(tv::ui::IDOK);
}

void CBoxNameDlg::OnCancel()
{
    EngineNotifier().Speak(tv::cp::sj("パス"), kSpeakStopFirst | kSpeakWaitAfter);
    EndDialog(tv::ui::IDCANCEL);
}
