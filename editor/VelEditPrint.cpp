/*
 * Carries printing from the dialog to the printer. The two CVelEditor entry points turn the host's
 * record into a dialog record and a job, let PrintDialog settle printer, copies and page size, and
 * hand the job to PrintJob. PrintJob pulls the text out of the editor window by messages, loads it
 * into a document of its own that can wrap it, and feeds the resulting lines to the print layer.
 * Margins are converted after the dialog, because the page size depends on the printer chosen
 * there.
 */
#include "editor/VelEditPrint.h"

#include "editor/EditPhrases.h"
#include "editor/VelEditDoc.h"
#include "editor/VelEditMessages.h"
#include "editor/VelEditor.h"
#include "platform/codepage/CodePage.h"
#include "platform/print/Print.h"
#include "platform/ui/Message.h"
#include "platform/ui/QtText.h"
#include "shared/SpeechApi.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

using namespace tv::edit;

namespace {

using tv::ui::toQt;

int mulDiv(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }

// Copies at most N - 1 bytes and zeroes the rest, so the field ends in a NUL however long the
// input is; in must point to a string.
template <size_t N>
void copyField(char (&out)[N], const char* in)
{
    std::memset(out, 0, N);
    std::memcpy(out, in, strnlen(in, N - 1));
}

} // namespace

CVelPrintDlg::CVelPrintDlg(QWidget* parent) : CBaseDialog(parent)
{
    setWindowTitle(toQt(tv::cp::sj("印刷")));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(toQt(tv::cp::sj("プリンター")), this);
    m_list = new QComboBox(this);
    tv::ui::SetLabelFor(label, m_list);
    auto* copiesLabel = new QLabel(toQt(tv::cp::sj("部数")), this);
    m_copiesBox = new QSpinBox(this);
    m_copiesBox->setRange(1, 999);
    tv::ui::SetLabelFor(copiesLabel, m_copiesBox);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(copiesLabel);
    layout->addWidget(m_copiesBox);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(toQt(tv::cp::sj("ｷｬﾝｾﾙ")), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    AddControl(IDC_PRINTER, m_list);
    AddControl(IDC_COPIES, m_copiesBox);
    AddControl(tv::ui::IDOK, ok);
    AddControl(tv::ui::IDCANCEL, cancel);
}

bool CVelPrintDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    for (const std::string& name : tv::print::printerNames())
        m_list->addItem(QString::fromStdString(name));
    // findText gives -1 for a printer that is not in the list, and the maximum turns that into the
    // first entry.
    const int at = m_list->findText(QString::fromStdString(m_printer));
    m_list->setCurrentIndex(std::max(0, at));
    m_copiesBox->setValue(std::clamp(m_copies, 1, 999));
    m_keyOperation.Attach(this, 1);
    m_list->setFocus();
    return false;
}

// Without a printer the dialog shows a guide at the list and stays open. Otherwise the choices go
// into the public members before it ends, where PrintDialog reads them.
void CVelPrintDlg::OnOK()
{
    if (m_list->count() == 0) {
        const std::string guide = tv::cp::sj("プリンターがありません");
        m_keyOperation.ShowGuideById(IDC_PRINTER, guide.c_str(), guide.c_str());
        return;
    }
    m_printer = m_list->currentText().toStdString();
    m_copies = m_copiesBox->value();
    EndDialog(tv::ui::IDOK);
}

void CVelPrintDlg::OnCancel()
{
    say::SilenceSpeech();
    say::SayWord(say::kPass);
    WaitWhileSpeaking(1);
    EndDialog(tv::ui::IDCANCEL);
}

namespace tv::edit {

int PrintDialog(VelPrintDialogRecord& dialog, VelPrintJobRecord* job, QWidget* parent)
{
    CVelPrintDlg dlg(parent);
    dlg.m_printer = std::string(dialog.printer, strnlen(dialog.printer, sizeof dialog.printer));
    if (dialog.dialogWords[0] > 0)
        dlg.m_copies = dialog.dialogWords[0];
    if (dlg.DoModal() != tv::ui::IDOK)
        return 0;
    // Reached only after OK; a cancelled dialog leaves both records as they were.
    copyField(dialog.printer, dlg.m_printer.c_str());
    const tv::print::PageSize page = tv::print::pageSize(dlg.m_printer);
    dialog.pageWidth = page.width;
    dialog.pageHeight = page.height;
    if (job != nullptr) {
        job->copies = dlg.m_copies;
        copyField(job->printer, dlg.m_printer.c_str());
    }
    return 1;
}

int PrintJob(const VelPrintJobRecord& job, QWidget* editorWindow)
{
    if (editorWindow == nullptr)
        return -1;
    tv::print::PrintJob pj;
    pj.printer = std::string(job.printer, strnlen(job.printer, sizeof job.printer));
    pj.copies = std::max(1, job.copies);
    pj.title = tv::cp::toUtf8(std::string(job.title, strnlen(job.title, sizeof job.title)));
    pj.face = std::string(job.face, strnlen(job.face, sizeof job.face));
    pj.sizeTenths = job.size;
    pj.bold = job.fontSetting == 1;
    pj.titleHeader = job.switches[kPrintTitleHeader] != 0;
    pj.lineNumbers = job.switches[kPrintLineNumbers] != 0;
    pj.dateHeader = job.switches[kPrintDateHeader] != 0;
    pj.pageNumbers = job.switches[kPrintPageNumbers] != 0;
    pj.top = job.margins[0];
    pj.bottom = job.margins[1];
    pj.left = job.margins[2];
    pj.right = job.margins[3];
    // the text, paragraph by paragraph, through the control's enumeration
    tv::ui::SendMessage(editorWindow, tv::ui::WM_VELEDIT_ENUMSTART, 0, 0);
    std::string text;
    VelLineEnum rec{};
    bool first = true;
    for (;;) {
        // Cleared before each message, so a null text means nothing was delivered and can't be a
        // leftover from the round before.
        rec = {};
        const intptr_t more =
            tv::ui::SendMessage(editorWindow, tv::ui::WM_VELEDIT_ENUMNEXT, 0, reinterpret_cast<tv::ui::LPARAM>(&rec));
        if (rec.text == nullptr)
            break;
        // The break goes before each paragraph but the first, so none is added at the end: a, an
        // empty paragraph and b give a CR LF CR LF b. A zero answer comes with the last paragraph,
        // which is still appended.
        if (!first)
            text += "\r\n";
        first = false;
        text.append(rec.text, static_cast<size_t>(rec.length));
        if (more == 0)
            break;
    }
    // wrapped for the page by the document's own wrapper
    const int columns = job.switches[kPrintWrap] != 0 ? tv::print::columnsPerLine(pj) : 0;
    // The columns are worked out from pj, so its fields must be filled before this point; a job
    // without the wrap switch gets width 0.
    VelWrapSettings wrap;
    wrap.wrapWidth = columns;
    wrap.tabWidth = std::max(1, job.tabWidth);
    wrap.kinsoku = job.kinsoku;
    wrap.kinsokuHead = job.head;
    wrap.kinsokuTail = job.tail;
    CVelEditDoc doc(0, &wrap);
    doc.Create();
    char* buffer = static_cast<char*>(std::malloc(text.size() + 4));
    if (buffer == nullptr)
        return -1;
    std::memcpy(buffer, text.data(), text.size());
    std::memset(buffer + text.size(), 0, 4);
    int code = 0, style = 0, endMark = 0, bom = 0;
    if (doc.LoadBuffer(buffer, text.size(), code, &style, &endMark, &bom, 0, 0, nullptr) != kLoadOk)
        return -1;
    int line = 1;
    const int count = doc.Lines()->Count();
    // The print layer pulls lines through this callback until it returns false. The captured line
    // number starts at 1 and moves on by one with each line delivered.
    return tv::print::printLines(pj, [&](tv::print::PrintLine& out) {
        VelLineRecord rec2;
        if (line > count || !doc.GetLine(line, rec2))
            return false;
        std::string bytes(rec2.text, static_cast<size_t>(rec2.length));
        // In code page 932 the second byte of a character is never below 0x40, so this bytewise
        // replacement can't hit half a character.
        std::replace(bytes.begin(), bytes.end(), '\t', ' ');
        out.text = tv::cp::toUtf8(bytes);
        // Only a line flagged as first carries a paragraph number: paragraph 2 wrapped into three
        // lines gives 2, 0, 0.
        out.number = (rec2.flags & kLineFirst) != 0 ? doc.Lines()->ParaOfLine(line) : 0;
        ++line;
        return true;
    });
}

} // namespace tv::edit

// ---- the control's print messages ----

namespace {

// Builds a job for one copy and leaves printer and margins zero for the caller. Head and tail are
// stored as pointers, so the strings must outlive the job.
VelPrintJobRecord jobFromHost(const VelHostPrintRecord& rec, int tabWidth, int kinsoku, const char* head,
                              const char* tail)
{
    VelPrintJobRecord job{};
    copyField(job.title, rec.title);
    std::memcpy(job.face, rec.face, sizeof job.face);
    job.face[sizeof job.face - 1] = '\0';
    job.size = rec.size;
    job.fontSetting = rec.fontSetting;
    job.tabWidth = tabWidth;
    std::copy(std::begin(rec.switches), std::end(rec.switches), job.switches);
    job.kinsoku = kinsoku;
    job.head = head;
    job.tail = tail;
    job.copies = 1;
    return job;
}

VelPrintDialogRecord dialogFromHost(const VelHostPrintRecord& rec)
{
    VelPrintDialogRecord dialog{};
    copyField(dialog.printer, rec.printer);
    std::copy(std::begin(rec.dialogWords), std::end(rec.dialogWords), dialog.dialogWords);
    return dialog;
}

// The per-mille margins (left, top, right, bottom) as the job's points on the chosen page (top,
// bottom, left, right).
void marginsOnPage(VelPrintJobRecord& job, const VelPrintDialogRecord& page, const int32_t* perMille)
{
    job.margins[0] = mulDiv(page.pageHeight, perMille[1], 1000);
    job.margins[1] = mulDiv(page.pageHeight, perMille[3], 1000);
    job.margins[2] = mulDiv(page.pageWidth, perMille[0], 1000);
    job.margins[3] = mulDiv(page.pageWidth, perMille[2], 1000);
}

// Prints the job, then the editor's window takes the focus back.
void printAndRefocus(const VelPrintJobRecord& job, QWidget* editorWindow)
{
    // The result is not passed on, so the focus comes back after a failed print too.
    PrintJob(job, editorWindow);
    editorWindow->activateWindow();
    editorWindow->setFocus();
}

} // namespace

// Returns 1 both after printing and after a cancel; a cancel comes back before reading and speech
// are stopped.
int CVelEditor::PrintWithDialog(VelHostPrintRecord& rec)
{
    VelPrintDialogRecord dialog = dialogFromHost(rec);
    VelPrintJobRecord chosen{};
    chosen.copies = 1;
    if (PrintDialog(dialog, &chosen, host_->Widget()) == 0)
        return 1;
    StopReading();
    StopSpeech();
    VelPrintJobRecord job = jobFromHost(rec, tabMode_ != 0 ? 1 : opt_.tabWidth, opt_.kinsoku, opt_.kinsokuHead.c_str(),
                                        opt_.kinsokuTail.c_str());
    job.copies = chosen.copies;
    std::memcpy(job.printer, chosen.printer, sizeof job.printer);
    marginsOnPage(job, dialog, rec.margins);
    printAndRefocus(job, host_->Widget());
    return 1;
}

// Works like PrintWithDialog, but gives the dialog the job itself and, after OK, writes face,
// size, switches and margins back to the host's record.
int CVelEditor::PrintWithSettings(VelHostPrintRecord& rec)
{
    VelPrintJobRecord job = jobFromHost(rec, tabMode_ != 0 ? 1 : opt_.tabWidth, opt_.kinsoku, opt_.kinsokuHead.c_str(),
                                        opt_.kinsokuTail.c_str());
    std::copy(std::begin(rec.margins), std::end(rec.margins), job.margins);
    VelPrintDialogRecord dialog = dialogFromHost(rec);
    if (PrintDialog(dialog, &job, host_->Widget()) == 0)
        return 1;
    std::memcpy(rec.face, job.face, sizeof rec.face);
    rec.size = job.size;
    std::copy(std::begin(job.switches), std::end(job.switches), rec.switches);
    // Must come before marginsOnPage, which replaces the job's per-mille values with points.
    std::copy(std::begin(job.margins), std::end(job.margins), rec.margins);
    StopReading();
    // marginsOnPage writes job.margins while still reading its input, so it needs a copy: the new
    // top in slot 0 would otherwise be read as the left margin.
    const int32_t perMille[4] = {job.margins[0], job.margins[1], job.margins[2], job.margins[3]};
    marginsOnPage(job, dialog, perMille);
    printAndRefocus(job, host_->Widget());
    return 1;
}
