#pragma once
// The compose window's header form: To, CC, BCC, subject and attachment rows. The attachment list
// of the form's own fields is the authority; its row only shows the display names.

#include "mlwrite/core/ComposeFields.h"
#include "pmx/PmxEditSupport.h"
#include "pmxform/PmxFormView.h"

#include <vector>

class CAddrEdit;
class CPmxEdit;
class CMlWriteFrame;
class QLabel;
class QLineEdit;

// The screen reader's callbacks (its queries and its named reading commands) act on the focused row
// while the form exists; the previous callbacks come back when it goes.
class CMlToWrtView : public CPmxFormView, public CPmxSpeechCommandSink {
public:
    enum Row : int { RowTo = 0, RowCc, RowBcc, RowSubject, RowAttach, RowCount };

    explicit CMlToWrtView(CMlWriteFrame* frame);
    ~CMlToWrtView() override;

    // The fields as given, all rows unmodified.
    void TakeFields(const ComposeFields& fields);
    void FillFromFields(const ComposeFields& fields, bool relayout, bool caretToStart);
    void CollectFields(ComposeFields& out) const;
    const std::vector<ComposeItem>& Attachments() const { return m_fields.Attachments; }
    // kind 1 before queuing or sending, 2 before a draft; out: the refusing row.
    bool CheckRows(int kind, QWidget** out);
    // Names without an address completed from the address book; out: the row of one that is not.
    bool ResolveAddresses(QWidget** out);
    bool IsModified() const;
    void SetModified(bool modified);
    bool IsEmpty() const;
    void ClearAll();
    // Inserts chosen entries into an address row (-1 the current one); the number inserted.
    int InsertAddresses(const std::vector<ComposeItem>& items, int row, bool speak);
    // Appends the items to an address row as they are (shortcuts and groups): a typed item stays; the
    // row's item count afterwards.
    int AppendAddresses(int row, const std::vector<ComposeItem>& items);

    QLineEdit* RowEdit(int row) const;
    // The address row holding the focus (RowTo … RowBcc), else -1.
    int FocusedAddressRow() const;
    void ShowRow(int row);
    // The caret's item of an address row, when any.
    bool CaretItem(int row, ComposeItem& out) const;
    void DeleteAddressAtCaret();
    // The header read aloud (command 32789).
    std::string HeaderSpeech() const;

    void OnInitialUpdate() override;
    void OnRowFocused(QWidget* field) override;
    BOOL NextRowIfNotLast() override;
    BOOL CanMoveRow(int direction) override;
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    void ApplyFont(const PmxFontZoom* font) override;
    // The label texts for the zoom level (below the sub-bar level only).
    void UpdateRowLabels();

    // CPmxSpeechCommandSink: the focused row.
    QWidget* SinkWindow() override;
    bool IsSpeechBusy() const override { return false; }
    int PreSpeechCommand(const char*) override { return 0; }
    int SinkSpeechCommand(const char* name) override;
    // The screen reader's query: 1 for kind 10, and for kind 14 while the focused row has a selection.
    int AnswerQuery(int kind);

protected:
    // A click on the To, CC, BCC or attachment label is its command (4006-4008, 4010).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void relayout();
    void setRowVisible(int row, bool visible);

    CMlWriteFrame* m_frame;
    ComposeFields m_fields;
    QLabel* m_labels[RowCount] = {};
    QLineEdit* m_edits[RowCount] = {};
    bool m_attachChanged = false;
    tv::pmx::SpeechCommandHook m_commandHook;
    intptr_t m_prevEventProc = 0;
    bool m_inCommand = false;
    bool m_composing = false;
};
