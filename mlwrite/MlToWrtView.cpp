/*
 * Implements the header form of a mail being written, with rows for To, Cc, Bcc, subject and
 * attachments. TakeFields and FillFromFields put a ComposeFields into the rows, and CollectFields
 * reads the edited text back. Address rows are plain text: editing methods parse a row into
 * ComposeItem records, change the list and write the whole row again. The attachment row shows
 * names, while the records themselves stay in m_fields. While a row has the focus, the form also
 * answers queries and reading commands from the speech side, except during an input method
 * composition.
 */
#include "mlwrite/MlToWrtView.h"

#include "mlwrite/MlWriteFrame.h"
#include "mlwrite/MlWriteIds.h"
#include "mlwrite/MlWriteUi.h"
#include "mlwrite/core/AddressRow.h"
#include "mlwrite/core/ComposeSpeech.h"
#include "mlwrite/core/AttachCheck.h"
#include "mlwrite/core/RequestFields.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/codepage/TextTemplate.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "shared/PmxEdit.h"
#include "platform/speech/SpeechEntryPoints.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QInputMethodEvent>
#include <QLabel>

#include <fstream>

using namespace tv::ui;
using namespace mlw;
using tv::cp::sj;

namespace {

// The same limit applies to typing and to address text rebuilt by the program.
constexpr int kRowBytes = 30000;

// Indexed by row, so the order must stay To, Cc, Bcc.
const char* const kRowWords[] = {"宛先に", "CCに", "BCCに"};

// The speech callback receives no object, so it finds the form through this pointer; the form
// constructed last holds it.
CMlToWrtView* g_form = nullptr;

int headerEventProc(int kind, int) { return g_form ? g_form->AnswerQuery(kind) : 0; }

} // namespace

CMlToWrtView::CMlToWrtView(CMlWriteFrame* frame) : CPmxFormView(frame, PMXS_MLWRITFORM), m_frame(frame)
{
    setAccessibleName(QStringLiteral(u"宛先")); // the header form, as its pane is titled
    // The index in this table is also the row number that picks the label and the edit, so the
    // order must match the Row constants.
    static const struct {
        const char* label;
        int id;
        bool address;
    } rows[RowCount] = {{"  宛先", IDC_TO, true},
                        {"  ＣＣ", IDC_CC, true},
                        {"  ＢＣＣ", IDC_BCC, true},
                        {"  題名", IDC_SUBJECT, false},
                        {"  添付ファイル", IDC_ATTACH, true}};
    for (int i = 0; i < RowCount; ++i) {
        m_labels[i] = new QLabel(tv::ui::toQt(sj(rows[i].label)));
        CPmxEdit* edit = rows[i].address ? new CAddrEdit : new CPmxEdit;
        edit->SetLimitBytes(kRowBytes);
        edit->SetSpeechFeedback(1);
        m_edits[i] = edit;
        AddRow(m_labels[i], edit, rows[i].id);
    }
    // The subject label is left out, so a click on it posts no command.
    for (int row : {RowTo, RowCc, RowBcc, RowAttach})
        m_labels[row]->installEventFilter(this);
    for (QLineEdit* edit : m_edits) {
        edit->installEventFilter(this);
        edit->setContextMenuPolicy(Qt::NoContextMenu); // the form's own menu
    }
    m_edits[RowAttach]->setReadOnly(true);
    // Tab passes over this row; a mouse click can still focus it.
    m_edits[RowAttach]->setFocusPolicy(Qt::ClickFocus);
    for (int row : {RowCc, RowBcc, RowAttach})
        setRowVisible(row, false);
    // Set before the callback is registered, so that a query arriving at once finds the form. The
    // value SpeechSetStatus returns is kept for the destructor to put back.
    g_form = this;
    m_prevEventProc = SpeechSetStatus(kSpeechEventProc, reinterpret_cast<intptr_t>(&headerEventProc), 0);
    m_commandHook.install();
}

CMlToWrtView::~CMlToWrtView()
{
    // If a newer form has taken over the callback, its registration must stay; otherwise the
    // previous one is restored and the pointer to this form cleared.
    if (g_form == this) {
        g_form = nullptr;
        SpeechSetStatus(kSpeechEventProc, m_prevEventProc, 0);
    }
    // OnRowFocused stores this form as the current edit view, and the pointer must not outlive the
    // form.
    if (tv::pmx::currentEditView() == this)
        tv::pmx::setCurrentEditView(nullptr);
}

// Gives the row edit that has the focus, or null when the focus is elsewhere. AnswerQuery and
// SinkSpeechCommand both start here, so they decline while another pane is in use.
QWidget* CMlToWrtView::SinkWindow()
{
    QWidget* focus = QApplication::focusWidget();
    for (QLineEdit* edit : m_edits)
        if (edit == focus)
            return edit;
    return nullptr;
}

// With a row focused and no composition pending, kind 10 is answered 1 and kind 14 is answered 1
// if text is selected. Every other case gives 0.
int CMlToWrtView::AnswerQuery(int kind)
{
    auto* edit = static_cast<QLineEdit*>(SinkWindow());
    if (!edit || m_composing)
        return 0;
    if (kind == 10)
        return 1;
    return kind == 14 && edit->hasSelectedText() ? 1 : 0;
}

// Returns 1 when the command was carried out on the focused row and 0 when it was not taken, which
// includes unknown names, a call made while another command is still running, and a pending
// composition.
int CMlToWrtView::SinkSpeechCommand(const char* name)
{
    auto* edit = dynamic_cast<CPmxEdit*>(SinkWindow());
    if (!edit || !name || m_inCommand || m_composing)
        return 0;
    const std::string command = name;
    // The guard clears the flag on every way out, including the return for an unknown name; a flag
    // left set would block all later commands.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_inCommand};
    m_inCommand = true;
    if (command == "ReadCurLine")
        edit->ReadPart(1);
    else if (command == "ReadCurLineFront" || command == "ReadCurFromTop")
        edit->ReadPart(2);
    else if (command == "ReadCurLineAfter" || command == "ReadAll")
        edit->ReadPart(3);
    else if (command == "ReadCurBraile")
        edit->ReadCaretCharInfo(1);
    else if (command == "ReadCurCode")
        edit->ReadCaretCharInfo(2);
    else if (command == "ReadCurAtrb")
        edit->ReadCaretCharInfo(3);
    else
        return 0;
    return 1;
}

QLineEdit* CMlToWrtView::RowEdit(int row) const { return row >= 0 && row < RowCount ? m_edits[row] : nullptr; }

void CMlToWrtView::setRowVisible(int row, bool visible)
{
    m_labels[row]->setVisible(visible);
    m_edits[row]->setVisible(visible);
}

void CMlToWrtView::relayout()
{
    // The label texts are replaced before the layout is recalculated, so that it works with the
    // new texts.
    UpdateRowLabels();
    RecalcLayout();
    if (m_frame)
        m_frame->LayoutPanes();
}

void CMlToWrtView::UpdateRowLabels()
{
    // isHidden reports the row's own state, whereas isVisible would also be false while the form
    // itself is not yet on screen.
    const tv::RowLabelStyle style =
        tv::rowLabelStyle(GetZoom(), Settings().GetBorderLevel(BORDER_SUBBAR), !m_edits[RowBcc]->isHidden());
    if (style == tv::RowLabelStyle::Unchanged)
        return;
    for (int row = 0; row < RowCount; ++row)
        m_labels[row]->setText(tv::ui::toQt(tv::rowLabelText(row, style)));
}

void CMlToWrtView::ApplyFont(const PmxFontZoom* font)
{
    CPmxFormView::ApplyFont(font);
    UpdateRowLabels();
}

void CMlToWrtView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_frame)
        m_frame->ShowContextMenu(true, event->globalPos());
}

bool CMlToWrtView::eventFilter(QObject* watched, QEvent* event)
{
    // A pending composition of the input method keeps the screen reader's own handling.
    if (event->type() == QEvent::InputMethod)
        m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
    if (event->type() == QEvent::MouseButtonPress && m_frame)
        for (int row : {RowTo, RowCc, RowBcc, RowAttach})
            if (watched == m_labels[row]) {
                // The command IDs of the labels must run in row order from IDC_LABEL_TO: the Bcc
                // label posts IDC_LABEL_TO + 2. Posting lets the mouse event finish before the
                // command runs.
                PostMessage(m_frame, WM_COMMAND, UINT(IDC_LABEL_TO + row), 0);
                return true;
            }
    return CPmxFormView::eventFilter(watched, event);
}

void CMlToWrtView::OnInitialUpdate() { CPmxFormView::OnInitialUpdate(); }

void CMlToWrtView::TakeFields(const ComposeFields& fields)
{
    FillFromFields(fields, true, true);
    // Must follow the fill, which marks the attachments as changed; a mail just loaded counts as
    // unmodified.
    SetModified(false);
}

// Replaces the stored fields and the text of all rows. The Cc and Bcc rows are shown when they
// have content but are not hidden when empty, so a row the user opened stays; the attachment row
// follows its list both ways.
void CMlToWrtView::FillFromFields(const ComposeFields& fields, bool relayoutNow, bool caretToStart)
{
    m_fields = fields;
    const std::vector<ComposeItem>* lists[3] = {&fields.To, &fields.Cc, &fields.Bcc};
    for (int row = RowTo; row <= RowBcc; ++row) {
        std::string text;
        for (const ComposeItem& item : *lists[row])
            tv::appendAddressItems(text, {item}, kRowBytes);
        // QLineEdit's setText resets the modified flag and puts the caret at the end, so without
        // caretToStart the caret stays there.
        m_edits[row]->setText(tv::ui::toQt(text));
        if (caretToStart)
            m_edits[row]->setCursorPosition(0);
    }
    m_edits[RowSubject]->setText(tv::ui::toQt(fields.Subject));
    std::string names;
    for (const ComposeItem& a : fields.Attachments)
        names += (names.empty() ? "" : ", ") + a.Name;
    m_edits[RowAttach]->setText(tv::ui::toQt(names));
    if (!fields.Cc.empty())
        setRowVisible(RowCc, true);
    if (!fields.Bcc.empty())
        setRowVisible(RowBcc, true);
    setRowVisible(RowAttach, !fields.Attachments.empty());
    // A refill changes the attachment list (added, removed, the last one gone): closing asks.
    m_attachChanged = true;
    if (relayoutNow)
        relayout();
}

// Reads the text as it stands in the rows, not the fields last filled in. Members of out other
// than the recipients, subject and attachments are left untouched.
void CMlToWrtView::CollectFields(ComposeFields& out) const
{
    std::vector<ComposeItem>* lists[3] = {&out.To, &out.Cc, &out.Bcc};
    for (int row = RowTo; row <= RowBcc; ++row)
        *lists[row] = tv::addressItems(tv::stripControlChars(tv::ui::fromQt(m_edits[row]->text())));
    // A line break typed or pasted into a row never reaches the mail's header.
    out.Subject = tv::stripControlChars(tv::ui::fromQt(m_edits[RowSubject]->text()));
    // The row holds just joined names, from which the paths could not be recovered.
    out.Attachments = m_fields.Attachments;
}

// Kind 1 demands at least one recipient. Kind 2 passes without the subject question or the
// attachment check; other kinds go through both. On a refusal out names the row to go to, except
// for a failed attachment, where it stays null.
bool CMlToWrtView::CheckRows(int kind, QWidget** out)
{
    if (out)
        *out = nullptr;
    CPmxSettings& settings = Settings();
    if (kind == 1 && m_edits[RowTo]->text().isEmpty() && m_edits[RowCc]->text().isEmpty() &&
        m_edits[RowBcc]->text().isEmpty()) {
        settings.ShowGuideTip(m_edits[RowTo], sj("宛先を入力してください").c_str());
        WaitWhileSpeaking(5);
        if (out)
            *out = m_edits[RowTo];
        return false;
    }
    if (m_edits[RowSubject]->text().isEmpty()) {
        if (kind == 2)
            return true;
        // Any answer but yes, including a closed box, refuses and points at the subject row.
        if (tv::mlWriteUi().messageBox(settings,
                                       sj("題名が入力されていません \n題名なしのまま 送信しても よろしいですか"),
                                       sj("メール作成"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
            if (out)
                *out = m_edits[RowSubject];
            return false;
        }
    } else if (kind == 2) {
        return true;
    }
    for (const ComposeItem& a : m_fields.Attachments) {
        std::uint64_t size = 0;
        std::string refusal;
        // Files are tested again here because one may have been moved or deleted since it was
        // attached. The first failure ends the check, and the message names that file.
        if (!tv::checkAttachment(a.Path(), size, refusal)) {
            const std::string text = tv::cp::fillTemplate(sj("添付ファイル %sが見つかりません"), {a.Name});
            tv::mlWriteUi().messageBox(settings, text, sj("メール作成"), MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    return true;
}

// Goes through To, Cc and Bcc in order, skips empty rows and lets the frame look up what needs an
// address. It stops at the first row that cannot be resolved; rows before it may already have been
// rewritten with the addresses found.
bool CMlToWrtView::ResolveAddresses(QWidget** out)
{
    if (out)
        *out = nullptr;
    static const char* const tips[] = {"宛先にメールアドレス以外が入力されています",
                                       "CCにメールアドレス以外が入力されています",
                                       "BCCにメールアドレス以外が入力されています"};
    for (int row = RowTo; row <= RowBcc; ++row) {
        const std::string text = tv::ui::fromQt(m_edits[row]->text());
        if (text.empty())
            continue;
        std::vector<ComposeItem> items = tv::addressItems(text);
        const int result = tv::resolveAddressItems(items, [this](const std::string& key, int field, std::string& mail) {
            return m_frame->LookUpAddress(key, field, mail);
        });
        if (result >= 0) {
            Settings().ShowGuideTip(m_edits[row], sj(tips[row]).c_str());
            WaitWhileSpeaking(10);
            if (out)
                *out = m_edits[row];
            return false;
        }
        // A row in which nothing was filled in keeps its text, caret and modified flag exactly as
        // they were.
        if (result == tv::kAddressesFilled) {
            std::string rewritten;
            tv::appendAddressItems(rewritten, items, kRowBytes);
            m_edits[row]->setText(tv::ui::toQt(rewritten));
            // Needed after setText, which has just cleared the flag; the looked-up addresses would
            // otherwise not count as a change.
            m_edits[row]->setModified(true);
            m_edits[row]->setCursorPosition(0);
        }
    }
    return true;
}

bool CMlToWrtView::IsModified() const
{
    if (m_attachChanged)
        return true;
    // The attachment row is not tested because its text is set by the program; m_attachChanged
    // stands for it.
    for (int row = RowTo; row <= RowSubject; ++row)
        if (m_edits[row]->isModified())
            return true;
    return false;
}

void CMlToWrtView::SetModified(bool modified)
{
    for (QLineEdit* edit : m_edits)
        edit->setModified(modified);
    m_attachChanged = modified;
}

bool CMlToWrtView::IsEmpty() const
{
    for (QLineEdit* edit : m_edits)
        if (!edit->text().isEmpty())
            return false;
    return true;
}

// Dropping m_fields also drops the attachment records, which CollectFields would otherwise still
// return. The visibility of the rows does not change.
void CMlToWrtView::ClearAll()
{
    m_fields = {};
    for (QLineEdit* edit : m_edits)
        edit->clear();
    SetModified(false);
}

// Gives -1 for the subject and attachment rows as well as for a focus outside the form.
int CMlToWrtView::FocusedAddressRow() const
{
    for (int row = RowTo; row <= RowBcc; ++row)
        if (m_edits[row]->hasFocus())
            return row;
    return -1;
}

void CMlToWrtView::ShowRow(int row)
{
    if (!m_edits[row]->isVisible()) {
        // The row has to be visible before FocusRow, since a hidden widget cannot take the focus.
        setRowVisible(row, true);
        relayout();
    }
    FocusRow(row);
}

bool CMlToWrtView::CaretItem(int row, ComposeItem& out) const
{
    const std::string text = tv::ui::fromQt(m_edits[row]->text());
    // Qt counts the caret in UTF-16 units, but addressItemAt works on bytes of the converted text.
    // The part before the caret is therefore converted and measured: after two kanji the caret is
    // 2, the byte offset 4.
    const QString before = m_edits[row]->text().left(m_edits[row]->cursorPosition());
    const int index = tv::addressItemAt(text, tv::ui::fromQt(before).size());
    const std::vector<ComposeItem> items = tv::addressItems(text);
    if (index < 0 || size_t(index) >= items.size())
        return false;
    out = items[size_t(index)];
    return true;
}

void CMlToWrtView::DeleteAddressAtCaret()
{
    const int row = FocusedAddressRow();
    if (row < 0)
        return;
    QLineEdit* edit = m_edits[row];
    const std::string text = tv::ui::fromQt(edit->text());
    const int index = tv::addressItemAt(text, tv::ui::fromQt(edit->text().left(edit->cursorPosition())).size());
    std::vector<ComposeItem> items = tv::addressItems(text);
    // A caret that belongs to no item gives a beep and leaves the row unchanged.
    if (index < 0 || size_t(index) >= items.size()) {
        Settings().Beep(1);
        return;
    }
    items.erase(items.begin() + index);
    std::string rewritten;
    tv::appendAddressItems(rewritten, items, kRowBytes);
    edit->setText(tv::ui::toQt(rewritten));
    edit->setModified(true);
    // Cuts off speech still running, so that the confirmation is heard at once.
    StopSpeech();
    Settings().Speak(sj("アドレス削除").c_str());
}

// Adds records to an address row, or to the focused one when row is negative, and returns by how
// many items the row grew. A row that is not To, Cc or Bcc gives 0 and changes nothing.
int CMlToWrtView::InsertAddresses(const std::vector<ComposeItem>& records, int row, bool speak)
{
    if (row < 0)
        row = FocusedAddressRow();
    if (row < RowTo || row > RowBcc)
        return 0;
    // Turned on again at the end; a return added in between would leave focus speech switched off.
    SetSpeakOnFocus(0);
    QLineEdit* edit = m_edits[row];
    std::vector<ComposeItem> items = tv::addressItems(tv::ui::fromQt(edit->text()));
    const size_t before = items.size();
    std::string word = sj("追加");
    size_t next = 0;
    // A name typed as the last item is completed by the first entry.
    if (!items.empty() && items.back().Mail.empty() && !records.empty()) {
        items.back() = records[0];
        word = sj("入力");
        // The first record has already taken the place of the typed name, so the loop starts with
        // the second.
        next = 1;
    }
    int duplicates = 0; // 0 undecided, 1 allowed, 2 skipped
    bool skipped = false;
    for (; next < records.size(); ++next) {
        const ComposeItem& item = records[next];
        bool present = false;
        // The comparison runs over items added in this call too, so a repeat within records is
        // found. Records without a mail address are never taken for duplicates.
        for (const ComposeItem& have : items)
            present = present || (!item.Mail.empty() && have.Mail == item.Mail);
        if (present && duplicates != 1) {
            // The question comes once per call and the answer holds for the rest. With A in the
            // row and records A, B, A, a no leaves A, B and returns 1; a yes gives A, A, B, A and
            // returns 3.
            if (duplicates == 0)
                duplicates =
                    tv::mlWriteUi().messageBox(
                        Settings(), sj("入力済みのメールアドレスを入力しようとしています \n重複入力でよろしいですか"),
                        sj("複数入力の確認"), MB_YESNO | MB_ICONQUESTION) == IDYES
                        ? 1
                        : 2;
            if (duplicates == 2) {
                skipped = true;
                continue;
            }
        }
        items.push_back(item);
    }
    std::string rewritten;
    tv::appendAddressItems(rewritten, items, kRowBytes);
    edit->setText(tv::ui::toQt(rewritten));
    edit->setModified(true);
    if (items.size() == before)
        word.clear();
    if (skipped)
        RereadCurrentRow(1);
    if (speak && !word.empty()) {
        // A third address added to the To row is spoken as "アドレス 宛先に追加 3人目"; the number is left
        // out while the row has a single item.
        std::string text = sj("アドレス ") + sj(kRowWords[row]) + word + " ";
        if (items.size() > 1)
            text += std::to_string(items.size()) + sj("人目");
        // Speaks at once if the row has the focus; otherwise the text is handed over as a focus
        // announcement.
        if (edit->hasFocus()) {
            StopSpeech();
            Settings().Speak(text.c_str());
        } else {
            SetFocusAnnouncement(text);
        }
    }
    SetSpeakOnFocus(1);
    return int(items.size() - before);
}

// Unlike InsertAddresses, this neither checks for duplicates nor speaks, and it returns the total
// number of items in the row, not the number added.
int CMlToWrtView::AppendAddresses(int row, const std::vector<ComposeItem>& items)
{
    if (row < RowTo || row > RowBcc)
        return 0;
    std::string text = tv::ui::fromQt(m_edits[row]->text());
    tv::appendAddressItems(text, items, kRowBytes);
    m_edits[row]->setText(tv::ui::toQt(text));
    m_edits[row]->setModified(true);
    return tv::addressItemCount(text);
}

std::string CMlToWrtView::HeaderSpeech() const
{
    ComposeFields f;
    // Taken from the rows, so edits not yet stored in m_fields are spoken as well.
    CollectFields(f);
    // With NoVoiceAddr only the names are said.
    const PmxContOption* option = m_frame ? m_frame->GetContOption() : nullptr;
    return tv::headerSummary(f, option && option->NoVoiceAddr);
}

void CMlToWrtView::OnRowFocused(QWidget* field)
{
    CPmxFormView::OnRowFocused(field);
    tv::pmx::setCurrentEditView(this);
    const PmxContOption* option = m_frame ? m_frame->GetContOption() : nullptr;
    // With the option set, the input method is opened for the subject and closed for the other
    // rows.
    if (option && option->ImeAuto)
        CPmxSettings::SetImeOpen(field, field == m_edits[RowSubject] ? 1 : 0);
}

BOOL CMlToWrtView::NextRowIfNotLast()
{
    const int row = GetCurrentRow();
    int last = -1;
    // The attachment row is not counted, so the subject is the last stop even when attachments are
    // shown.
    for (int r = RowTo; r <= RowSubject; ++r)
        if (m_edits[r]->isVisible())
            last = r;
    if (row == last) {
        // Moving on from the last row leads to the send choice. The command is posted, so it runs
        // after the current key handling has returned.
        if (m_frame)
            PostMessage(m_frame, WM_COMMAND, ID_SEND_CHOICE, 0);
        return 1;
    }
    return CPmxFormView::NextRowIfNotLast();
}

// Direction 1 at the last visible row and direction 2 at the first one leave the form: the frame
// switches panes and 0 stops the move. Anywhere else 1 lets it go ahead.
BOOL CMlToWrtView::CanMoveRow(int direction)
{
    const int row = GetCurrentRow();
    int first = -1, last = -1;
    for (int r = RowTo; r <= RowSubject; ++r)
        if (m_edits[r]->isVisible()) {
            if (first < 0)
                first = r;
            last = r;
        }
    if ((direction == 1 && row == last) || (direction == 2 && row == first)) {
        if (m_frame)
            m_frame->SwitchPane(true, 0);
        return 0;
    }
    return 1;
}

void CMlToWrtView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    CPmxFormView::OnActivateView(activate, activated, deactivated);
    // Leaving the view does not touch the braille file setting.
    if (activate)
        Settings().SetBrailleFile("BrlWSend.ini");
}
