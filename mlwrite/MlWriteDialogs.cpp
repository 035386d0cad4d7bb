/*
 * Runs three modal dialogs for composing mail: what to do with a written mail, which attachments
 * to remove, and what to do with a match during replace. Each gives its answer as the number
 * passed to EndDialog, so those numbers are a contract with the callers. Constructors create and
 * register the controls, and OnInitDialog then sets the focus and whatever is filled in or spoken
 * at the start. Cancelling speaks a short word and waits for it before the dialog closes.
 */
#include "mlwrite/MlWriteDialogs.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Message.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using tv::cp::sj;

namespace {

// With stop set, running speech is cut off first; otherwise the word is spoken without that. The
// wait lets it be heard before the caller closes the dialog.
void sayPass(bool stop)
{
    CPmxSettings settings;
    if (stop)
        StopSpeech();
    settings.Speak(sj("パス").c_str(), 0);
    WaitWhileSpeaking(3);
}

} // namespace

CMlChoiceDlg::CMlChoiceDlg(Kind kind, int accounts, QWidget* parent)
        : CBaseDialog(parent), m_kind(kind), m_accounts(accounts)
{
    setWindowTitle(tv::ui::toQt(sj(kind == Kind::Send ? "送信の確認" : "作成終了の確認")));
    // The order matters: OnInitDialog disables positions 0 to 2 when there is no account and
    // starts at position 3, which must be the discard button.
    m_ids = {IDC_LATER, IDC_NOW, IDC_DRAFT};
    if (kind == Kind::Finish)
        m_ids.push_back(IDC_DISCARD);
    m_ids.push_back(IDC_CANCELBTN);
    auto* layout = new QVBoxLayout(this);
    for (int id : m_ids) {
        auto* button = new QPushButton(this);
        button->setFlat(true);
        layout->addWidget(button);
        AddControl(id, button);
        m_buttons.push_back(button);
        // m_ids, m_buttons and m_speaking grow in step and are used with one common index. The
        // speaking part is attached only in OnInitDialog, once the button has its text.
        m_speaking.push_back(std::make_unique<CPmxButton>());
    }
}

int CMlChoiceDlg::DoModal()
{
    // The value found here is put back after the dialog has ended, so the changed speech status
    // lasts only while it runs.
    const intptr_t previous = SpeechGetStatus(0x20002, -1, 0);
    SpeechSetStatus(0x20002, 0x2000008, 0);
    const int result = CBaseDialog::DoModal();
    SpeechSetStatus(0x20002, previous, 0);
    return result;
}

bool CMlChoiceDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    for (size_t i = 0; i < m_ids.size(); ++i) {
        const char* text = "";
        switch (m_ids[i]) {
        case IDC_LATER:
            text = "後で送信しますか ";
            break;
        case IDC_NOW:
            text = "直ちに送信しますか";
            break;
        case IDC_DRAFT:
            text = "下書きメールとして 保存しますか";
            break;
        case IDC_DISCARD:
            text = "破棄しますか";
            break;
        default:
            text = "キャンセル";
            break;
        }
        m_buttons[i]->setText(tv::ui::toQt(sj(text)));
        m_speaking[i]->Attach(m_buttons[i]);
    }
    size_t first = 0;
    // Without an account, finishing offers only discard and cancel. The Send kind has no discard
    // button and is left as it is.
    if (m_kind == Kind::Finish && m_accounts <= 0) {
        for (size_t i = 0; i < 3; ++i)
            m_buttons[i]->setEnabled(false);
        first = 3;
    }
    const char* prefix = m_kind == Kind::Send ? "作成を完了しました " : "終了します 作成した内容は ";
    // The prefix leads into the first button's text: with no account, finishing begins "終了します
    // 作成した内容は 破棄しますか".
    m_speaking[first]->SetFocusPrefix(sj(prefix).c_str());
    m_speaking[first]->SetCurrent();
    // The focus was already placed by SetCurrent; false keeps the dialog from moving it to a
    // default control.
    return false;
}

// The meaning of 4 depends on the kind: cancel when sending, discard when finishing, where the
// cancel button gives 5. OnCancel ends with 0 instead, so callers must expect both forms of
// cancelling.
int CMlChoiceDlg::resultOf(int id) const
{
    switch (id) {
    case IDC_LATER:
        return 1;
    case IDC_NOW:
        return 2;
    case IDC_DRAFT:
        return 3;
    case IDC_DISCARD:
        return 4;
    case IDC_CANCELBTN:
        return m_kind == Kind::Send ? 4 : 5;
    default:
        return -1;
    }
}

bool CMlChoiceDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    // Enter and a click come as the double click; the single click of a move never chooses.
    if (code == tv::ui::BN_DOUBLECLICKED && resultOf(int(id)) > 0) {
        EndDialog(resultOf(int(id)));
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void CMlChoiceDlg::OnOK()
{
    // If the current choice is not one of the buttons, resultOf gives -1 and the dialog stays
    // open.
    if (const int result = resultOf(CPmxButton::CurrentChoice(this)); result > 0)
        EndDialog(result);
}

void CMlChoiceDlg::OnCancel()
{
    sayPass(true);
    EndDialog(0);
}

// Keeps a reference to the caller's list and writes the choice into it, so that list must outlive
// the dialog and keep its size and order.
CMlAttachDelDlg::CMlAttachDelDlg(std::vector<tv::AttachRemoval>& entries, QWidget* parent)
        : CBaseDialog(parent), m_entries(entries)
{
    setWindowTitle(tv::ui::toQt(sj("添付ファイルの削除")));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_list);
    AddControl(IDC_LIST, m_list);
    layout->addWidget(new QLabel(tv::ui::toQt(sj("EnterキーまたはDeleteキーで削除します")), this));
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(tv::ui::toQt(sj("キャンセル")), QDialogButtonBox::RejectRole);
    AddControl(tv::ui::IDOK, ok);
    AddControl(tv::ui::IDCANCEL, cancel);
    layout->addWidget(buttons);
    // The filter sees the keys before the list does, which lets Enter and Delete confirm from
    // inside it.
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

bool CMlAttachDelDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnOK();
            return true;
        }
    }
    return CBaseDialog::eventFilter(watched, event);
}

bool CMlAttachDelDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    // Rows are added in the order of the entries; OnOK relies on row i being entry i.
    for (const tv::AttachRemoval& e : m_entries)
        m_list->addItem(tv::ui::toQt(e.Text));
    if (m_list->count() > 0) {
        // The first row starts out selected, so pressing Enter at once confirms that attachment.
        // An empty list has no row to select.
        m_list->setCurrentRow(0);
        m_list->item(0)->setSelected(true);
    }
    m_list->setFocus();
    return false;
}

// Selected is rewritten for each entry, so earlier marks do not survive. With rows 0 and 2 of
// three selected, the entries become true, false, true and the dialog ends with 1. With nothing
// selected it stays open.
void CMlAttachDelDlg::OnOK()
{
    bool any = false;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        m_entries[i].Selected = m_list->item(int(i)) && m_list->item(int(i))->isSelected();
        any = any || m_entries[i].Selected;
    }
    if (any)
        EndDialog(1);
}

void CMlAttachDelDlg::OnCancel()
{
    sayPass(false);
    // The entries keep the marks they came with, so the caller has to go by the result 2 and not
    // by Selected.
    EndDialog(2);
}

CVelReplaceDlg::CVelReplaceDlg(QWidget* body) : CBaseDialog(body), m_body(body)
{
    setWindowTitle(tv::ui::toQt(sj("置換")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tv::ui::toQt(sj("処理の選択")), this));
    const struct {
        int id;
        const char* text;
    } buttons[] = {{IDC_REPLACE, "置換(&R)"},
                   {IDC_FINDNEXT, "次を検索(&N)"},
                   {IDC_REPLACEALL, "すべて置換(&A)"},
                   {tv::ui::IDCANCEL, "ｷｬﾝｾﾙ"}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(tv::ui::toQt(sj(b.text)), this);
        layout->addWidget(button);
        AddControl(b.id, button);
        if (b.id == IDC_REPLACE)
            m_replace = button;
    }
}

bool CVelReplaceDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    if (m_body) {
        const QPoint topLeft = m_body->mapToGlobal(QPoint(0, 0));
        // The size has to be settled before the height is used. The dialog's lower edge then meets
        // the top of the body, leaving the text visible: a body at y 300 and a height of 120 give
        // y 180.
        adjustSize();
        move(topLeft.x(), topLeft.y() - frameGeometry().height());
    }
    m_replace->setFocus();
    CPmxSettings settings;
    settings.Speak(sj("置換\u3000確認").c_str());
    return false;
}

bool CVelReplaceDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    // A single click is enough here, unlike in the choice dialog. The cancel button is not listed
    // and goes to the base class.
    if (code == tv::ui::BN_CLICKED) {
        switch (int(id)) {
        case IDC_REPLACE:
            EndDialog(1);
            return true;
        case IDC_FINDNEXT:
            EndDialog(2);
            return true;
        case IDC_REPLACEALL:
            EndDialog(3);
            return true;
        default:
            break;
        }
    }
    return CBaseDialog::OnCommand(id, code);
}

void CVelReplaceDlg::OnCancel()
{
    CPmxSettings settings;
    StopSpeech();
    settings.Speak(sj("パス").c_str(), 0);
    WaitWhileSpeaking(2);
    EndDialog(4);
}
