/*
 * Shows one address in six edits, checks it and hands it to the list for saving.
 * WM_PMX_ADDRFILLFORM leads to Fill, which sets the mode and the texts; Enter in the last field
 * leads through Check and a question to WM_PMX_ADDRSAVEFORM, sent to the list. Afterwards the
 * frame either closes or shows the list again. The mode and the edits' modified flags are the
 * state the frame relies on when it decides whether to ask before leaving the form.
 */
#include "adlist/AdEditView.h"

#include "adlist/AdListFrame.h"
#include "adlist/AdListView.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/QtText.h"
#include "shared/PmxEdit.h"
#include "shared/SpeechApi.h"

#include <QLabel>

using namespace tv::ui;
using tv::cp::sj;

namespace {

struct FieldSpec {
    int id;
    const char* label;
    size_t limit;
};

// The order must match AdFormRow, because the index here is also the row number and the index into
// m_edits. Labels are UTF-8 and limits are in bytes.
const FieldSpec kFields[] = {{IDC_AD_YOMI, "よみがな", kAdYomiBytes},       {IDC_AD_NAME, "名前", kAdNameBytes},
                             {IDC_AD_MAIL, "メールアドレス", kAdMailBytes}, {IDC_AD_NOTE1, "備考１", kAdNoteBytes},
                             {IDC_AD_NOTE2, "備考２", kAdNoteBytes},        {IDC_AD_NOTE3, "備考３", kAdNoteBytes}};

// Trimming goes through QString, which also removes full-width blanks, so a field holding just
// those counts as empty.
std::string trimmed(const std::string& text) { return fromQt(toQt(text).trimmed()); }

} // namespace

CAdEditView::CAdEditView(CAdListFrame* frame) : CPmxFormView(frame, PMXS_ADLISTEDIT), m_adFrame(frame)
{
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromUtf8(kFields[i].label));
        auto* edit = new CPmxEdit;
        edit->SetLimitBytes(static_cast<int>(kFields[i].limit));
        edit->SetSpeechFeedback(1);
        m_edits[i] = edit;
        if (i == static_cast<int>(AdFormRow::Mail)) {
            // Kept because this label changes its wording with the zoom.
            m_mailLabel = label;
            SetDlgCtrlID(label, IDC_AD_MAILLABEL);
            // Addresses are typed directly; the input method stays out of this field.
            edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
        }
        AddRow(label, edit, kFields[i].id);
    }
}

CAdEditView::~CAdEditView() = default;

void CAdEditView::OnInitialUpdate()
{
    CPmxFormView::OnInitialUpdate();
    applyMailLabel();
}

void CAdEditView::ApplyFont(const PmxFontZoom* font)
{
    // The wording is settled first, so the base class applies the font to the label text that
    // belongs to this zoom.
    applyMailLabel();
    CPmxFormView::ApplyFont(font);
}

// Picks the short or long mail label for the current zoom by looking two steps ahead. If zooms up
// to 5 are below the border, zoom 3 gets the long text (5 is still below), zoom 4 the short one (6
// is not), and zoom 6 returns early with the label unchanged.
void CAdEditView::applyMailLabel()
{
    if (!m_mailLabel)
        return;
    const int z = Settings().GetZoomNo();
    if (!Settings().IsBelowBorder(BORDER_SUBBAR, z))
        return;
    const bool shortLabel = z >= 1 && z <= 5 && !Settings().IsBelowBorder(BORDER_SUBBAR, z + 2);
    m_mailLabel->setText(shortLabel ? QStringLiteral("アドレス") : QStringLiteral("メールアドレス"));
}

void CAdEditView::Fill(AdFormMode mode, const AddressItem* item)
{
    m_mode = mode;
    const std::string* texts[6] = {};
    // Without an item the pointers stay null and the loop below clears the fields, as for a new
    // address.
    if (item) {
        texts[0] = &item->reading;
        texts[1] = &item->name;
        texts[2] = &item->mail;
        texts[3] = &item->note1;
        texts[4] = &item->note2;
        texts[5] = &item->note3;
    }
    for (int i = 0; i < 6; ++i) {
        m_edits[i]->setText(texts[i] ? toQt(*texts[i]) : QString());
        m_edits[i]->setModified(false);
    }
    // A hidden form takes no focus here; the frame's ShowForm focuses the first row when it shows
    // the form.
    if (isVisible())
        FocusFirstRow();
}

bool CAdEditView::IsModified() const
{
    for (const CPmxEdit* edit : m_edits)
        if (edit->isModified())
            return true;
    return false;
}

AddressItem CAdEditView::Texts() const
{
    AddressItem item;
    item.reading = fromQt(m_edits[0]->text());
    item.name = fromQt(m_edits[1]->text());
    item.mail = fromQt(m_edits[2]->text());
    item.note1 = fromQt(m_edits[3]->text());
    item.note2 = fromQt(m_edits[4]->text());
    item.note3 = fromQt(m_edits[5]->text());
    return item;
}

// Stops at the first fault, in the order reading missing, mail missing, mail without an address in
// it. The answer is a row number that Check uses as an index into m_edits.
int CAdEditView::CheckTexts(const std::string& reading, const std::string& mail, std::string& guide)
{
    if (trimmed(reading).empty()) {
        guide = sj("よみがなが") + sj("入力されていません");
        return static_cast<int>(AdFormRow::Reading);
    }
    if (trimmed(mail).empty()) {
        guide = sj("メールアドレスが") + sj("入力されていません");
        return static_cast<int>(AdFormRow::Mail);
    }
    std::string cut = mail.substr(0, kAdMailBytes), name, address;
    // Splits the text into name and address, so an entry with a name in front passes as long as an
    // address is found.
    CAddrEdit::SplitAddress(cut.c_str(), name, address);
    if (address.empty()) {
        guide = sj("メールアドレス以外が入力されています");
        return static_cast<int>(AdFormRow::Mail);
    }
    return -1;
}

bool CAdEditView::Check()
{
    std::string guide;
    const int row = CheckTexts(fromQt(m_edits[0]->text()), fromQt(m_edits[2]->text()), guide);
    if (row < 0)
        return true;
    CPmxEdit* field = m_edits[row];
    Settings().ShowGuideTip(field, guide.c_str());
    WaitWhileSpeaking(5);
    // The guide has just told the user what is wrong, so the field's own focus announcement is
    // left out.
    SuppressNextFocusSpeech();
    FocusRow(row);
    return false;
}

// Answers 1 after saving, and 0 when the check fails, the user declines or there is no frame; the
// form then stays open.
BOOL CAdEditView::NextRowIfNotLast()
{
    if (GetCurrentRow() != static_cast<int>(AdFormRow::Note3))
        return CPmxFormView::NextRow();
    if (!Check())
        return 0;
    const bool add = m_mode == AdFormMode::Add;
    if (Settings().MessageBox(sj(add ? "アドレスを追加しますか" : "アドレスを更新しますか").c_str(),
                              sj(add ? "アドレス追加" : "アドレス修正").c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        RereadCurrentRow(0);
        return 0;
    }
    if (!m_adFrame) {
        Settings().Beep(2);
        return 0;
    }
    if (m_mode == AdFormMode::Add || m_mode == AdFormMode::Modify) {
        const AddressItem item = Texts();
        // SendMessage returns after the list has handled the message, so the pointer to the local
        // item is good for long enough. A posted message would arrive after item is gone.
        SendMessage(m_adFrame->List(), WM_PMX_ADDRSAVEFORM, static_cast<WPARAM>(m_mode),
                    reinterpret_cast<LPARAM>(&item));
    }
    // Cleared before leaving, so that the frame finds nothing unsaved and does not ask again.
    for (CPmxEdit* edit : m_edits)
        edit->setModified(false);
    if (m_adFrame->CloseAfterSaving())
        PostMessage(m_adFrame, WM_COMMAND, ID_PMX_LEAVE, 0);
    else
        m_adFrame->ShowForm(false);
    return 1;
}

void CAdEditView::OnRowFocused(QWidget* field)
{
    const int row = FindRow(field);
    if (row < 0)
        return;
    const PmxContOption* option = m_adFrame ? m_adFrame->GetContOption() : nullptr;
    // With ImeAuto on, the input method is opened for the field, or closed if it is the mail
    // address.
    if (option && option->ImeAuto)
        CPmxSettings::SetImeOpen(field, row == static_cast<int>(AdFormRow::Mail) ? 0 : 1);
}

void CAdEditView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    if (activate && activated == this)
        Settings().SetBrailleFile("BrlAEdit.ini");
    CPmxFormView::OnActivateView(activate, activated, deactivated);
}

CAdEditView::LRESULT CAdEditView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message == WM_PMX_ADDRFILLFORM) {
        // A null lParam clears the form. The texts are copied into the edits, so the item is
        // needed only during the call.
        Fill(static_cast<AdFormMode>(wParam), reinterpret_cast<const AddressItem*>(lParam));
        return 0;
    }
    return CPmxFormView::windowProc(message, wParam, lParam, handled);
}
