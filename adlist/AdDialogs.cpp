/*
 * Builds and runs the modal, speaking dialogs of the address book. In the search and group
 * dialogs, Run keeps its arguments in members, OnInitDialog puts them into the controls, and OnOK
 * takes the input back before it ends the dialog. The two group dialogs hold a pointer to the
 * caller's rows, so the rows must stay in place until Run returns. These three dialogs attach
 * their key operation in OnInitDialog and give it up in done. The three-choice dialog sets its
 * texts in Run and answers with the number of the choice.
 */
#include "adlist/AdDialogs.h"

#include "adlist/AddressList.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/ui/KeyWait.h"
#include "platform/ui/QtText.h"
#include "shared/PmxEdit.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// Stops the running speech first, so the new text does not have to wait for it.
void speak(const std::string& text)
{
    StopSpeech();
    SpeakText(text.c_str(), 4, 1);
}

// "パス", then the dialog ends as cancelled.
void sayPass()
{
    speak(sj("パス"));
    WaitWhileSpeaking(3);
}

// OK and cancel buttons under a dialog's rows.
QHBoxLayout* buttonRow(Dialog* dialog, const char* okText)
{
    auto* ok = new QPushButton(QString::fromUtf8(okText), dialog);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), dialog);
    ok->setDefault(true);
    dialog->AddControl(IDOK, ok);
    dialog->AddControl(IDCANCEL, cancel);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// Waits for a guide to be heard (5 seconds at most), then puts the focus on the control.
void guideAt(QWidget* control, const std::string& text)
{
    CPmxSettings settings;
    settings.ShowGuideTip(control, text.c_str());
    WaitWhileSpeaking(5);
    control->setFocus();
}

} // namespace

// ---- Three choices ----

CAdChoiceDlg::CAdChoiceDlg(QWidget* parent) : CBaseDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 3; ++i) {
        // A press chooses: push buttons, the current choice marked by the focus.
        auto* choice = new QPushButton(this);
        choice->setFlat(true);
        // A push button in a Qt dialog is auto-default and would take over as default button when
        // focused; switched off, that role stays with OK.
        choice->setAutoDefault(false);
        m_choices[i] = choice;
        // The ids must stay consecutive, because OnCommand and OnOK work out the choice number
        // from the distance to IDC_AD_CHOICE1.
        AddControl(IDC_AD_CHOICE1 + i, choice);
        layout->addWidget(choice);
    }
    layout->addLayout(buttonRow(this, "OK"));
}

CAdChoiceDlg::~CAdChoiceDlg() = default;

// Shows the question under changed speech mode flags and turns the modal result into a choice.
// Caption and texts are cut to 255 bytes.
int CAdChoiceDlg::Run(const std::string& caption, const std::string& text1, const std::string& text2,
                      const std::string& text3)
{
    setWindowTitle(toQt(caption.substr(0, 255)));
    const std::string* texts[] = {&text1, &text2, &text3};
    for (int i = 0; i < 3; ++i)
        m_choices[i]->setText(toQt(texts[i]->substr(0, 255)));
    // The call answers the previous flags. They are put back right after DoModal; otherwise the
    // dialog's mode would stay in force for the rest of the program.
    const intptr_t oldMode = SpeechSetStatus(kSpeechModeFlags, 0x2000008, 0);
    const int result = DoModal();
    SpeechSetStatus(kSpeechModeFlags, oldMode, 0);
    // A result outside 1 to 3 counts as the third choice, so a DoModal answer of 0 becomes 3.
    return result >= 1 && result <= 3 ? result : 3;
}

bool CAdChoiceDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    for (int i = 0; i < 3; ++i)
        m_speaking[i].Attach(m_choices[i]);
    // The prefix has to be set before the first choice becomes the current one, since it belongs
    // to that first announcement.
    if (!m_prefix.empty())
        m_speaking[0].SetFocusPrefix(m_prefix.c_str());
    m_speaking[0].SetCurrent();
    // As in MFC, false says that the focus has already been placed here.
    return false;
}

bool CAdChoiceDlg::OnCommand(UINT id, UINT code)
{
    // The id gives the answer: 4018 - 4017 + 1 = 2 for the second choice. Other notification codes
    // go on to the base class.
    if (id >= IDC_AD_CHOICE1 && id < IDC_AD_CHOICE1 + 3 && code == BN_DOUBLECLICKED) {
        EndDialog(static_cast<int>(id) - IDC_AD_CHOICE1 + 1);
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void CAdChoiceDlg::OnOK()
{
    // OK takes the choice that is current now. With none current the number falls outside 1 to 3
    // and the dialog stays open.
    const int checked = CPmxButton::CurrentChoice(this) - IDC_AD_CHOICE1 + 1;
    if (checked >= 1 && checked <= 3)
        EndDialog(checked);
}

void CAdChoiceDlg::OnCancel()
{
    sayPass();
    // Cancelling gives the same answer as the third choice. Run's caller can't tell them apart, so
    // the third text should be the one that changes nothing.
    EndDialog(3);
}

// ---- Search and groups ----

void CAdKeyDialog::OnCancel()
{
    sayPass();
    EndDialog(IDCANCEL);
}

// Detaches the key operation before the base class ends the dialog. Qt's accept and reject pass
// through done too, so the detaching does not depend on which button was used.
void CAdKeyDialog::done(int result)
{
    m_keys.Detach();
    CBaseDialog::done(result);
}

// ---- Search ----

CAdFindDlg::CAdFindDlg(QWidget* parent)
        : CAdKeyDialog(parent), m_edit(new CPmxEdit(this)),
          m_exact(new QCheckBox(QStringLiteral("完全一致で検索する"), this))
{
    setWindowTitle(QStringLiteral("検索"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("検索する文字列"), this);
    SetLabelFor(label, m_edit);
    m_edit->SetLimitBytes(64);
    AddControl(IDC_AD_FINDTEXT, m_edit);
    AddControl(IDC_AD_FINDEXACT, m_exact);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(m_exact);
    layout->addLayout(buttonRow(this, "実行"));
}

CAdFindDlg::~CAdFindDlg() = default;

// The caller's text and exact are written only after OK; a cancelled search leaves both as they
// were.
bool CAdFindDlg::Run(std::string& text, bool& exact, bool imeAuto)
{
    m_text = text;
    m_exactFlag = exact;
    m_imeAuto = imeAuto;
    if (DoModal() != IDOK)
        return false;
    text = m_text;
    exact = m_exactFlag;
    return true;
}

bool CAdFindDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_edit->setText(toQt(m_text));
    // With the previous text selected, typing replaces it at once.
    m_edit->selectAll();
    m_exact->setChecked(m_exactFlag);
    m_keys.Attach(this, 1);
    m_edit->setFocus();
    if (m_imeAuto)
        CPmxSettings::SetImeOpen(m_edit, 1);
    return false;
}

void CAdFindDlg::OnOK()
{
    const std::string text = fromQt(m_edit->text());
    // An empty search text does not close the dialog: the guide is spoken, the focus returns to
    // the edit and the user can go on.
    if (text.empty()) {
        guideAt(m_edit, sj("検索する文字列を入力してください"));
        return;
    }
    m_text = text;
    m_exactFlag = m_exact->isChecked();
    EndDialog(IDOK);
}

// ---- Groups of one person ----

CAdGroupDlg::CAdGroupDlg(QWidget* parent) : CAdKeyDialog(parent), m_text(new QLabel(this))
{
    setWindowTitle(QStringLiteral("グループ登録"));
    auto* layout = new QVBoxLayout(this);
    AddControl(IDC_AD_GROUPTEXT, m_text);
    layout->addWidget(m_text);
    for (int i = 0; i < 9; ++i) {
        // 0xFF11 is the full-width digit one, so i = 0 gives "グループ１" and i = 8 gives "グループ９".
        // OnInitDialog replaces the text with the group's own name where a row exists.
        m_checks[i] = new QCheckBox(QStringLiteral("グループ%1").arg(QChar(0xFF11 + i)), this);
        AddControl(IDC_AD_GROUPCHECK1 + i, m_checks[i]);
        layout->addWidget(m_checks[i]);
    }
    layout->addLayout(buttonRow(this, "登録"));
}

CAdGroupDlg::~CAdGroupDlg() = default;

// Reads and writes the caller's rows through m_rows. Only OnOK changes them, so they are untouched
// after a cancel.
bool CAdGroupDlg::Run(std::vector<AdGroupCheckRow>& rows, const std::string& reading, const std::string& name)
{
    m_rows = &rows;
    m_reading = reading;
    m_name = name;
    return DoModal() == IDOK;
}

bool CAdGroupDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    speak(sj("登録グループの設定"));
    // The name is preferred and the reading stands in for an empty one. When both are empty, the
    // text speaks of the selected addresses instead of a person.
    const std::string who = m_name.empty() ? m_reading : m_name;
    std::string text =
        who.empty() ? sj("選択されたアドレスをグループに登録します") : who + sj("さんをグループに登録します");
    text += sj("\n登録するグループ名にチェックしてください");
    m_text->setText(toQt(text));
    for (int i = 0; i < 9; ++i) {
        // Boxes without a row are hidden: with 4 rows, boxes 0 to 3 are shown and 4 to 8 are not.
        const bool exists = m_rows && i < static_cast<int>(m_rows->size());
        m_checks[i]->setVisible(exists);
        if (exists) {
            m_checks[i]->setText(toQt((*m_rows)[static_cast<size_t>(i)].group.Name));
            m_checks[i]->setChecked((*m_rows)[static_cast<size_t>(i)].checked != 0);
        }
    }
    m_keys.Attach(this, 1);
    m_checks[0]->setFocus();
    // The zero timer fires from the event loop, after this method has returned. Waiting right here
    // would hold up the dialog's start for as long as the announcement lasts.
    QTimer::singleShot(0, this, [this] { waitForAnnouncement(); });
    return false;
}

// Up to 15 seconds for the announcement; a key pressed meanwhile ends the wait and is dropped.
void CAdGroupDlg::waitForAnnouncement()
{
    struct Eater : QObject {
        bool pressed = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Installed on qApp, the filter sees the keys before the dialog's controls do.
            // Releases are dropped as well but don't end the wait, so letting go of the key that
            // opened the dialog does not cut it short.
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease ||
                e->type() == QEvent::ShortcutOverride) {
                if (e->type() == QEvent::KeyPress)
                    pressed = true;
                return true;
            }
            return false;
        }
    } eater;
    qApp->installEventFilter(&eater);
    QElapsedTimer clock;
    clock.start();
    // Ends at the first key press, when the speech status is no longer 1, or after 15000 ms.
    // Events are still processed meanwhile so the dialog gets painted, and the short sleep keeps
    // the loop from using the processor fully.
    while (!eater.pressed && SpeechGetVStatus() == 1 && clock.elapsed() < 15000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    qApp->removeEventFilter(&eater);
}

void CAdGroupDlg::OnOK()
{
    if (m_rows)
        for (size_t i = 0; i < m_rows->size() && i < 9; ++i)
            (*m_rows)[i].checked = m_checks[i]->isChecked() ? 1 : 0;
    EndDialog(IDOK);
}

// ---- Group names ----

CAdGroupNameDlg::CAdGroupNameDlg(QWidget* parent) : CAdKeyDialog(parent)
{
    setWindowTitle(QStringLiteral("グループ名の変更"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 9; ++i) {
        auto* label = new QLabel(QStringLiteral("グループ%1の名前").arg(QChar(0xFF11 + i)), this);
        m_edits[i] = new CPmxEdit(this);
        m_edits[i]->SetLimitBytes(static_cast<int>(kAdGroupNameBytes));
        SetLabelFor(label, m_edits[i]);
        AddControl(IDC_AD_GROUPNAME1 + i, m_edits[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(m_edits[i], i, 1);
    }
    layout->addLayout(grid);
    layout->addLayout(buttonRow(this, "設定"));
}

CAdGroupNameDlg::~CAdGroupNameDlg() = default;

bool CAdGroupNameDlg::Run(std::vector<AdGroupNameRow>& rows, bool imeAuto)
{
    m_rows = &rows;
    m_imeAuto = imeAuto;
    return DoModal() == IDOK;
}

bool CAdGroupNameDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    for (int i = 0; i < 9; ++i) {
        const bool exists = m_rows && i < static_cast<int>(m_rows->size());
        m_edits[i]->setEnabled(exists);
        if (exists)
            m_edits[i]->setText(toQt((*m_rows)[static_cast<size_t>(i)].group.Name));
        // From here on the flag marks what the user typed; OnOK passes over fields where it is not
        // set.
        m_edits[i]->setModified(false);
    }
    m_keys.Attach(this, 1);
    m_edits[0]->setFocus();
    if (m_imeAuto)
        CPmxSettings::SetImeOpen(m_edits[0], 1);
    return false;
}

void CAdGroupNameDlg::OnOK()
{
    if (!m_rows)
        return;
    // Works on a copy, so the caller gets the whole set or nothing: if name 1 is new but name 3
    // was emptied, the guide is spoken for name 3 and name 1 is not written yet.
    std::vector<AdGroupNameRow> result = *m_rows;
    for (size_t i = 0; i < result.size() && i < 9; ++i) {
        CPmxEdit* edit = m_edits[i];
        const std::string text = fromQt(edit->text());
        // A name typed back to its old text counts as unchanged too, and its changed flag is left
        // alone.
        if (!edit->isModified() || text == result[i].group.Name)
            continue;
        if (text.empty()) {
            guideAt(edit, tv::adlist::fillText("グループ{}の 新しい名前を入力してください", {std::to_string(i + 1)}));
            return;
        }
        std::string cut = text;
        // Bounds the name to kAdGroupNameBytes before it goes into the record.
        TruncateSjisString(cut, kAdGroupNameBytes);
        SetAdText(result[i].group.Name, cut);
        result[i].changed = 1;
    }
    *m_rows = result;
    EndDialog(IDOK);
}
