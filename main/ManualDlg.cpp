/*
 * Lists the text manuals of a folder, speaks the selected one and opens it on request.
 * manualCommand drives the sequence: SetFolder must succeed first, then SetTitle, then RunOpening,
 * whose modal loop fills the controls in OnInitDialog. The list rows and m_manuals share one
 * order, so a row number is also the index of the manual to open. Enter, a double click and the
 * open button all end in OnOK, which decides whether the dialog stays. Speech mode flags are
 * changed for the lifetime of the object and put back by the destructor.
 */
#include "main/ManualDlg.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "shared/KeyOperation.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using tv::cp::sj;
using namespace tv::ui;

namespace {

constexpr intptr_t kManualModeFlags = 0x20040;
constexpr int kCancelWaitSeconds = 1;
const char kFullWidthSpace[] = "\xE3\x80\x80";

QString qu(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

CManualDlg::CManualDlg(QWidget* parent) : CBaseDialog(parent)
{
    // The returned value is kept for the destructor, which passes it back. The changed mode
    // therefore lasts from construction to destruction, even if the dialog is never shown.
    m_modeFlags = SpeechSetStatus(0x20002, kManualModeFlags, 0);
    setWindowTitle(qu("オンラインマニュアル"));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(side, side));
    m_titleLabel = new QLabel(this);
    auto* label = new QLabel(qu("マニュアル一覧"), this);
    m_list = new QListWidget(this);
    m_list->setProperty(kSpeakingControlProperty, true); // the dialog speaks the list's choice
    SetLabelFor(label, m_list);
    for (QWidget* w : std::initializer_list<QWidget*>{icon, m_titleLabel, label, m_list})
        layout->addWidget(w);
    auto* buttons = new QDialogButtonBox(this);
    auto* open = buttons->addButton(qu("開く"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(qu("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
    open->setDefault(true);
    layout->addWidget(buttons);
    AddControl(IDC_ICON, icon);
    AddControl(IDC_TITLE, m_titleLabel);
    AddControl(IDC_LIST, m_list);
    AddControl(IDOK, open);
    AddControl(IDCANCEL, cancel);
    // Focus entering the list arrives as an event, not as a command, so the dialog filters the
    // list's events to announce it.
    m_list->installEventFilter(this);
}

CManualDlg::~CManualDlg() { SpeechSetStatus(0x20002, m_modeFlags, 0); }

// On failure m_folder keeps its earlier value although m_manuals is now empty. OnInitDialog uses
// an empty m_folder as the sign that there is nothing to list.
bool CManualDlg::SetFolder(const std::string& folder)
{
    m_manuals = tv::main::listManuals(folder);
    if (m_manuals.empty())
        return false;
    m_folder = folder;
    return true;
}

// Takes code page 932 text. It is copied to the label only in OnInitDialog, so set it before
// running the dialog.
void CManualDlg::SetTitle(const std::string& title) { m_title = title; }

int CManualDlg::RunOpening()
{
    // Without this flag OnOK only closes the dialog with IDOK and opens nothing.
    m_open = true;
    return DoModal();
}

bool CManualDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_titleLabel->setText(QString::fromStdString(tv::cp::toUtf8(m_title)));
    if (m_folder.empty())
        return true;
    const QPixmap bitmap = style()->standardIcon(QStyle::SP_FileIcon, nullptr, this).pixmap(16, 16);
    // Rows must be added in the order of m_manuals, because OnOK indexes that vector with the
    // current row. Sorting or filtering the list widget alone would open the wrong manual.
    for (const tv::main::ManualFile& manual : m_manuals)
        AddBitmapItem(IDC_LIST, manual.name, bitmap);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    // With the input method off, keys typed in the list go to the list and do not start a text
    // composition.
    m_list->setAttribute(Qt::WA_InputMethodEnabled, false);
    return true;
}

bool CManualDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Earlier speech is cut off first, then the prompt and the current choice are spoken in that
    // order. The event is still passed on, so normal focus handling is kept.
    if (watched == m_list && event->type() == QEvent::FocusIn) {
        StopSpeech();
        SpeakText(sj(kFullWidthSpace).c_str(), 4, 0);
        SpeakText(sj("マニュアル一覧の 選択").c_str(), 4, 0);
        SpeakText(sj(kFullWidthSpace).c_str(), 4, 0);
        speakSelection();
    }
    return CBaseDialog::eventFilter(watched, event);
}

void CManualDlg::speakSelection()
{
    char text[256];
    // Stays silent when no row is selected or the text cannot be fetched.
    if (m_list->currentRow() >= 0 && GetItemText(IDC_LIST, m_list->currentRow(), text, sizeof text) >= 0)
        SpeakText(text, 4, 1);
}

bool CManualDlg::OnCommand(UINT id, UINT code)
{
    if (id == IDC_LIST && code == LBN_SELCHANGE) {
        speakSelection();
        return true;
    }
    if (id == IDC_LIST && code == LBN_DBLCLK) {
        if (m_list->currentRow() >= 0)
            OnOK();
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

// Enter in the list acts like the open button. It returns 1 even with no row selected, so the key
// does not fall through to the base class.
int CManualDlg::OnEnterKey(int id)
{
    if (id != IDC_LIST)
        return CBaseDialog::OnEnterKey(id);
    if (m_list->currentRow() >= 0)
        OnOK();
    return 1;
}

void CManualDlg::OnOK()
{
    const int row = m_list->currentRow();
    if (!m_open || m_manuals.empty() || row < 0) {
        EndDialog(IDOK);
        return;
    }
    const tv::main::ManualFile& manual = m_manuals[size_t(row)];
    // Without an external editor the manual opens in the program's own window, and the dialog must
    // end to let it have the focus. With an editor the dialog stays for another choice.
    const bool ownWindow = tv::main::manualEditorProgram().empty();
    // The dialog's parent is passed, not the dialog itself, because the dialog may end right after
    // this and the reader window has to outlive it.
    if (tv::main::openManual(parentWidget(), m_folder + "/" + manual.fileName, manual.name)) {
        if (ownWindow)
            EndDialog(IDOK); // the manual's window takes the focus
        return;
    }
    // Said as well as shown; the dialog stays for another choice.
    const std::string text = manual.name + sj(" を開けませんでした");
    StopSpeech();
    SpeakText(text.c_str(), 4, 1);
    ShowMessageDlg(text.c_str(), sj("オンラインマニュアル").c_str(), MB_ICONEXCLAMATION, 0);
}

void CManualDlg::OnCancel()
{
    SpeakText(sj("パス").c_str(), 4, 0);
    // The wait comes before EndDialog so that the spoken word is heard before the dialog goes
    // away.
    WaitWhileSpeaking(kCancelWaitSeconds);
    EndDialog(IDCANCEL);
}

namespace tv::main {

void manualCommand(QWidget* parent)
{
    CManualDlg dialog(parent);
    if (!dialog.SetFolder(manualFolder())) {
        // Said as well as shown: F1 must never pass without an answer.
        const std::string text = sj("オンラインマニュアルが見つかりません");
        StopSpeech();
        SpeakText(text.c_str(), 4, 1);
        ShowMessageDlg(text.c_str(), sj("オンラインマニュアル").c_str(), MB_ICONINFORMATION, 0);
        return;
    }
    dialog.SetTitle("TavRel");
    dialog.RunOpening();
}

} // namespace tv::main
