/*
 * Builds four modal dialogs: choosing a target box, choosing a reply target, handling attachments
 * and searching mails. Each constructor creates the widgets and registers them with AddControl
 * under the ids that OnCommand later compares. Callers hand in data through a setter or DoModalEx,
 * OnInitDialog copies it into the widgets, and the OK handlers store the outcome in members that
 * getters return after the modal run. The reply dialog is the exception, as its answer is the
 * EndDialog code itself. Literals are UTF-8 and pass through sj wherever speech or tv::ui::toQt
 * takes them.
 */
#include "mllist/MlDialogs.h"

#include "mllist/MlListUi.h"
#include "mllist/core/AttachActions.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/codepage/TextTemplate.h"
#include "platform/ui/MessageIds.h"
#include "shared/AddressList.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using tv::cp::sj;

namespace {

// Spoken farewell of the cancel handlers. Running speech is stopped first so the word does not
// queue behind it, and the wait comes before the caller's EndDialog, so the word is spoken while
// the dialog is still open.
void refuseWithPass()
{
    CPmxSettings settings;
    StopSpeech();
    settings.Speak(sj("パス").c_str(), 0);
    WaitWhileSpeaking(3);
}

// A list with its label above OK and Cancel, the dialog titled title (texts UTF-8).
QListWidget* buildListDialog(CBaseDialog& dialog, const char* title, const char* label, int listId)
{
    // The dialog is the Qt parent of the widgets made here, so they are deleted with it and the
    // returned list pointer must not outlive it.
    dialog.setWindowTitle(QString::fromUtf8(title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    auto* text = new QLabel(QString::fromUtf8(label), &dialog);
    tv::ui::SetLabelFor(text, list);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* cancel = new QPushButton(tv::ui::toQt(sj("キャンセル")), &dialog);
    for (QWidget* w : std::initializer_list<QWidget*>{list, text, ok, cancel})
        layout->addWidget(w);
    dialog.AddControl(listId, list);
    dialog.AddControl(tv::ui::IDOK, ok);
    dialog.AddControl(tv::ui::IDCANCEL, cancel);
    return list;
}

} // namespace

CMlMoveBoxDlg::CMlMoveBoxDlg(QWidget* parent) : CBaseDialog(parent)
{
    // 4002 has no named constant; OnCommand compares against the same number, so both must change
    // together.
    m_list = buildListDialog(*this, "移動先のボックス", "Enterキーで、そのボックスに移動します", 4002);
}

bool CMlMoveBoxDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    for (const std::string& name : m_names)
        m_list->addItem(tv::ui::toQt(name));
    // Attached once the rows are in. The prefix below names the first box along with the prompt,
    // and front() needs the check for an empty list.
    m_listBox.Attach(m_list);
    if (!m_names.empty())
        m_listBox.SetFocusPrefix((sj("移動先のボックスを選択 ") + m_names.front()).c_str());
    m_list->setCurrentRow(0);
    m_list->setFocus();
    return false;
}

bool CMlMoveBoxDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    // A double click on a row counts as OK; returning true keeps the base class from handling it
    // again.
    if (id == 4002 && code == tv::ui::LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void CMlMoveBoxDlg::OnOK()
{
    // The result is an index into the names given to SetBoxNames. Qt reports row -1 when no row is
    // current, and the clamp turns that into 0.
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
    setWindowTitle(tv::ui::toQt(sj("返信先の選択")));
    auto* layout = new QVBoxLayout(this);
    // The order here fixes what each index of m_buttons means: 0 Reply-To, 1 sender, 2 all, 3
    // cancel. OnInitDialog sets texts and states by these indexes.
    const int ids[4] = {IDC_REPLYTO, IDC_SENDER, IDC_ALL, IDC_CANCELBTN};
    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = new QPushButton(this);
        m_buttons[i]->setFlat(true);
        layout->addWidget(m_buttons[i]);
        AddControl(ids[i], m_buttons[i]);
    }
}

void CMlReplyToDlg::SetChoices(int mask, const std::string& from, const std::string& replyTo)
{
    // Bit 0 is forced on because the sender can always be answered. A mask of 4 becomes 5: sender
    // and all are offered, Reply-To is disabled.
    m_mask = mask | 1;
    m_from = from;
    m_replyTo = replyTo;
}

int CMlReplyToDlg::DoModal()
{
    // The old speech status is read before it is replaced and put back once the dialog has ended,
    // whatever the result, so the changed value lasts only for this modal run.
    const intptr_t previous = SpeechGetStatus(0x20002, -1, 0);
    SpeechSetStatus(0x20002, 0x2000008, 0);
    const int result = CBaseDialog::DoModal();
    SpeechSetStatus(0x20002, previous, 0);
    return result;
}

bool CMlReplyToDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    // An empty item fills the placeholder with nothing and is not passed to displayNameOfItem.
    auto filled = [](const char* templ, const std::string& item) {
        return tv::cp::fillTemplate(sj(templ), {item.empty() ? std::string() : tv::displayNameOfItem(item)});
    };
    // Without bit 1 the Reply-To text is left out, so the disabled button shows no address that
    // cannot be chosen.
    m_buttons[0]->setText(
        tv::ui::toQt(filled("差出人とは別の返信先 %sに返信", m_mask & 2 ? m_replyTo : std::string())));
    m_buttons[1]->setText(tv::ui::toQt(filled("差出人 %sに返信", m_from)));
    m_buttons[2]->setText(tv::ui::toQt(sj("差出人と このメールが届いた全員の人に返信")));
    m_buttons[3]->setText(tv::ui::toQt(sj("キャンセル")));
    m_buttons[0]->setEnabled(m_mask & 2);
    m_buttons[2]->setEnabled(m_mask & 4);
    for (int i = 0; i < 4; ++i)
        m_speaking[i].Attach(m_buttons[i]);
    // Starts on Reply-To when it is offered, otherwise on the sender: mask 3 gives index 0, mask 5
    // gives index 1. Index 1 is never disabled, so the start button is always usable.
    const int first = m_mask & 2 ? 0 : 1;
    m_speaking[first].SetFocusPrefix(sj("返信先の選択 ").c_str());
    m_speaking[first].SetCurrent();
    return false;
}

bool CMlReplyToDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    // Enter and a click come as the double click; the single click of a move never chooses.
    if (code == tv::ui::BN_DOUBLECLICKED) {
        // The end codes do not follow the button order: Reply-To is the first button but ends with
        // 2.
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
            // Differs from OnCancel, which speaks first and ends with 0.
            EndDialog(4);
            return true;
        default:
            break;
        }
    }
    return CBaseDialog::OnCommand(id, code);
}

// An OK that names no button falls back to the sender, the one choice every mask contains.
void CMlReplyToDlg::OnOK() { EndDialog(1); }

void CMlReplyToDlg::OnCancel()
{
    refuseWithPass();
    EndDialog(0);
}

// ---- attachments dialog ----

CMlAttachDlg::CMlAttachDlg(QWidget* parent) : CBaseDialog(parent)
{
    m_list = buildListDialog(*this, "添付ファイル", "Enterキーで実行します", IDC_ROWS);
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
}

void CMlAttachDlg::SetRows(std::vector<MlAttachRow>* rows, const std::string& defaultFolder)
{
    // The pointer is kept, not a copy of the rows: the vector must live until the dialog is done,
    // because CheckSelection writes the marks into it. The folder is cut to 259 bytes, the same
    // limit a chosen folder gets.
    m_rows = rows;
    m_default = defaultFolder.substr(0, 259);
}

bool CMlAttachDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    if (m_rows)
        for (const MlAttachRow& row : *m_rows)
            m_list->addItem(tv::ui::toQt(row.Text));
    m_listBox.Attach(m_list);
    if (m_rows && !m_rows->empty())
        m_listBox.SetFocusPrefix((sj("添付ファイル ") + m_rows->front().Text).c_str());
    if (m_list->count() > 0) {
        // With multiple selection the current row and the selected rows are separate. NoUpdate
        // moves only the current row, then row 0 is selected explicitly, so an immediate OK acts
        // on the first attachment.
        m_list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        m_list->item(0)->setSelected(true);
    }
    m_list->setFocus();
    return false;
}

bool CMlAttachDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (id == IDC_ROWS && code == tv::ui::LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

// Tells the user where the list stands after a refused folder or confirmation. A current row of -1
// or one past the rows is passed over silently.
void CMlAttachDlg::speakCurrentRow()
{
    CPmxSettings settings;
    const int row = m_list->currentRow();
    if (m_rows && row >= 0 && row < int(m_rows->size()))
        settings.Speak((*m_rows)[size_t(row)].Text.c_str());
}

// Works in three stages: mark the rows, ask for a folder if any are to be saved, ask for
// confirmation if any are to be opened. With two save rows and one open row both questions come,
// the folder first. A 0 from any stage leaves the dialog open, since OnOK ends it only on 1.
int CMlAttachDlg::CheckSelection()
{
    if (!m_rows)
        return 0;
    int saves = 0, opens = 0;
    bool warning = false;
    for (int i = 0; i < int(m_rows->size()); ++i) {
        MlAttachRow& row = (*m_rows)[size_t(i)];
        // Written for every row on every call, so marks from a refused attempt do not survive into
        // the next one.
        row.Selected = i < m_list->count() && m_list->item(i)->isSelected() ? 1 : 0;
        if (!row.Selected)
            continue;
        if (row.Kind == MlAttachRow::Open) {
            ++opens;
            // One flagged row among those to be opened is enough for the stronger question; save
            // rows do not count towards it.
            warning = warning || row.Warning;
        } else {
            ++saves;
        }
    }
    if (saves + opens == 0)
        return 0;
    // Reset on each attempt, so a folder picked before a refused confirmation is forgotten.
    m_result = m_default;
    CPmxSettings settings;
    if (saves) {
        settings.Speak(sj("保存先の選択").c_str());
        WaitWhileSpeaking(5);
        std::string folder = m_default;
        if (!tv::mlListUi().chooseFolder(folder, sj("添付ファイルの保存"))) {
            settings.Speak(sj("パス").c_str());
            WaitWhileSpeaking(3);
            speakCurrentRow();
            return 0;
        }
        m_result = folder.substr(0, 259);
    }
    // Choosing the folder already served as consent for saving; only opening needs the question
    // below.
    if (!opens)
        return 1;
    const char* warned =
        " \n\n警告！ \n開こうとしたファイルには ウィルスが含まれている場合があります \n\nよろしいですか ";
    std::string text = saves ? sj("選択中のファイルを保存や他のアプリケーションで開きます")
                             : sj("選択中のファイルを他のアプリケーションで開きます");
    text += warning ? sj(warned) : sj("\nよろしいですか");
    if (tv::mlListUi().messageBox(settings, text, sj("保存の確認"), 36) == tv::ui::IDYES)
        return 1;
    speakCurrentRow();
    return 0;
}

void CMlAttachDlg::OnOK()
{
    if (CheckSelection() == 1)
        EndDialog(tv::ui::IDOK);
}

void CMlAttachDlg::OnCancel()
{
    refuseWithPass();
    EndDialog(tv::ui::IDCANCEL);
}

// ---- mail find dialog ----

CMlFindDlg::CMlFindDlg(QWidget* parent) : CBaseDialog(parent)
{
    setWindowTitle(tv::ui::toQt(sj("メールの検索")));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tv::ui::toQt(sj("検索する文字列")), this);
    m_combo = new QComboBox(this);
    m_combo->setEditable(true);
    // Qt would otherwise add typed text to the items on Enter; NoInsert leaves the shown history
    // as the caller passed it.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    tv::ui::SetLabelFor(label, m_combo);
    m_bodiesBox = new QCheckBox(tv::ui::toQt(sj("本文も検索する")), this);
    m_exactBox = new QCheckBox(tv::ui::toQt(sj("完全一致で検索する")), this);
    auto* run = new QPushButton(tv::ui::toQt(sj("実行")), this);
    auto* cancel = new QPushButton(tv::ui::toQt(sj("キャンセル")), this);
    m_clear = new QPushButton(tv::ui::toQt(sj("履歴削除")), this);
    for (QWidget* w : std::initializer_list<QWidget*>{label, m_combo, m_bodiesBox, m_exactBox, run, cancel, m_clear})
        layout->addWidget(w);
    AddControl(IDC_TEXT, m_combo);
    AddControl(IDC_BODIES, m_bodiesBox);
    AddControl(IDC_EXACT, m_exactBox);
    AddControl(tv::ui::IDOK, run);
    AddControl(tv::ui::IDCANCEL, cancel);
    AddControl(IDC_CLEAR, m_clear);
}

int CMlFindDlg::DoModalEx(const std::string& text, std::vector<std::string>* history, bool bodies, bool exact)
{
    m_text = text;
    m_history = history;
    m_bodies = bodies;
    m_exact = exact;
    // Both flags are cleared so that nothing from an earlier run counts as this run's answer.
    m_accepted = false;
    m_historyCleared = false;
    const int result = DoModal();
    // The caller's history is emptied only here, after the modal run, and also when the dialog was
    // cancelled after clearing.
    if (history && m_historyCleared)
        history->clear();
    return result;
}

bool CMlFindDlg::GetResult(std::string* text, bool* bodies, bool* exact) const
{
    // After a cancel m_text still holds the text the dialog was opened with, so m_accepted has to
    // be checked as well. On false the outputs are untouched.
    if (!m_accepted || m_text.empty())
        return false;
    *text = m_text;
    *bodies = m_bodies;
    *exact = m_exact;
    return true;
}

bool CMlFindDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    if (m_history)
        for (const std::string& entry : *m_history)
            m_combo->addItem(tv::ui::toQt(entry));
    // Must follow the items: adding the first one to an empty combo box makes it current and would
    // replace this text.
    m_combo->setCurrentText(tv::ui::toQt(m_text));
    m_clear->setEnabled(m_combo->count() > 0);
    m_bodiesBox->setChecked(m_bodies);
    m_exactBox->setChecked(m_exact);
    m_keys = std::make_unique<CKeyOperation>();
    m_keys->Attach(this, 1);
    m_combo->setFocus();
    return false;
}

bool CMlFindDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (id == IDC_CLEAR && code == tv::ui::BN_CLICKED) {
        m_combo->clear();
        // The focus leaves the button before it is disabled, otherwise Qt would pass it on to
        // another widget by itself.
        m_combo->setFocus();
        m_clear->setEnabled(false);
        m_historyCleared = true;
        StopSpeech();
        CPmxSettings settings;
        settings.SpeakResult(sj("削除しました").c_str());
        WaitWhileSpeaking(5);
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void CMlFindDlg::OnOK()
{
    const std::string utf8 = m_combo->currentText().toStdString();
    const std::string text = tv::cp::fromUtf8(utf8);
    // A character the mails' code page cannot hold would be searched as another one.
    const char* refusal = text.empty() ? "検索する文字列を入力してください"
                          : !tv::cp::canEncode(utf8) ? "検索できない文字が含まれています 別の文字で入力してください"
                                                     : nullptr;
    // A refusal returns without EndDialog: the dialog stays open and the members keep their
    // previous values.
    if (refusal) {
        CPmxSettings settings;
        settings.ShowGuideTip(m_combo, sj(refusal).c_str());
        WaitWhileSpeaking(5);
        m_combo->setFocus();
        return;
    }
    m_text = text;
    m_bodies = m_bodiesBox->isChecked();
    m_exact = m_exactBox->isChecked();
    m_accepted = true;
    EndDialog(tv::ui::IDOK);
}

void CMlFindDlg::OnCancel()
{
    refuseWithPass();
    // m_keys exists only once OnInitDialog has run.
    if (m_keys)
        m_keys->Detach();
    EndDialog(tv::ui::IDCANCEL);
}
