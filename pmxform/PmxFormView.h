#pragma once
// CPmxFormView: the speaking form of the plug-ins. Rows of a label and a field are registered in
// order; the view places them itself (fixed margins and pitches measured in its font), moves
// between them row by row with spoken feedback, reads a row or all rows, colours the current row's
// label and follows the frame's colour and zoom messages like every framework view.
//
// Fields that are speaking edits (CPmxEdit) report their focus, Up, Down, Enter and caret moves to
// the view (WM_PMX_EDITNOTIFY); other fields are rows too but only move with the row commands.
// A row takes part in navigation while its field is visible and enabled.
//
// Commands: 57634 copy, 57635 cut, 57637 paste, 57643 undo (on the focused edit), 39904 read all
// rows, 39905 next row, 39906 previous row. Commands the view does not handle go to its frame.

#include "platform/ui/Frame.h"
#include "platform/ui/Message.h"
#include "shared/PmxSettings.h"

#include <QPointer>
#include <QScrollArea>

#include <string>
#include <vector>

class CPmxBmpStatic;
class CPmxFrame;
class QLabel;

using BOOL = int;

inline constexpr tv::ui::UINT ID_EDIT_COPY = 57634;
inline constexpr tv::ui::UINT ID_EDIT_CUT = 57635;
inline constexpr tv::ui::UINT ID_EDIT_PASTE = 57637;
inline constexpr tv::ui::UINT ID_EDIT_UNDO = 57643;
inline constexpr tv::ui::UINT ID_FORM_READALL = 39904;
inline constexpr tv::ui::UINT ID_FORM_NEXTROW = 39905;
inline constexpr tv::ui::UINT ID_FORM_PREVROW = 39906;

// Layout figures of the form, in pixels unless stated.
struct PmxFormLayout {
    static constexpr int kLeftMargin = 6;
    static constexpr int kTopMargin = 6;
    static constexpr int kLabelGap = 1; // between label and field
    static constexpr int kRowGap = 1;
    static constexpr int kFieldChars = 60; // half-width characters
    static constexpr int kExtraWidth = 4;
    static constexpr int kExtraHeight = 2;
    static constexpr int kComboExtra = 3; // added to both pitches after a combo box
};

class CPmxFormView : public QScrollArea, public tv::ui::MessageTarget, public tv::ui::View {
public:
    using UINT = tv::ui::UINT;
    using WPARAM = tv::ui::WPARAM;
    using LPARAM = tv::ui::LPARAM;
    using LRESULT = tv::ui::LRESULT;

    // frame: the control frame the view lives in; null for a form on its own.
    explicit CPmxFormView(CPmxFrame* frame, PmxSettingsMask sectionMask = PMXS_PMXFORM);
    ~CPmxFormView() override;

    // Adds a row at the end: label (may be null) and field, moved into the form. The field gets the
    // control id. Returns the row's number.
    int AddRow(QLabel* label, QWidget* field, int ctrlId);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    QWidget* GetRowField(int row) const;
    QLabel* GetRowLabelWindow(int row) const;
    // The row of a field (or a window inside it); -1 when none.
    int FindRow(const QWidget* field) const;

    // Font of the current zoom and layout; call once the rows are in.
    virtual void OnInitialUpdate();

    // ---- Virtual operations, in their fixed order ----
    virtual void SpeakRow(QLabel* label, QWidget* field, const std::string& prefix, BOOL separately);
    virtual void OnRowFocused(QWidget* field);
    virtual void SpeakCopyWord();
    virtual void SpeakCutWord();
    virtual void SpeakPasteWord();
    virtual void SpeakUndoWord();
    // The label's text (code page 932); with no label given, the current row's.
    virtual void GetRowLabel(std::string& out, int row, QLabel* label);
    // A speaking edit's whole text with a CR (whole), else its selection, else the character at the
    // caret; empty for other fields. With no field given, the current row's.
    virtual void GetRowText(std::string& out, QWidget* field, BOOL whole);
    virtual BOOL FocusRow(int row);
    virtual BOOL NextRow();
    virtual BOOL PrevRow();
    virtual BOOL NextRowIfNotLast();
    // Asked before the row commands (1 down, 2 up); 1 here.
    virtual BOOL CanMoveRow(int direction);
    virtual int ApplyColors(const PmxColorSet* colors);
    virtual int GetColorSetNo();
    virtual PmxColorSet* GetColors();
    virtual void ApplyFont(const PmxFontZoom* font);
    virtual int GetZoom();

    // ---- Helpers for derived views and frames ----
    void ReadCurrentRow(QWidget* field, BOOL separately);
    void RereadCurrentRow(BOOL sayPass);
    BOOL FocusFirstRow();
    BOOL FocusLastRow();
    int GetCurrentRow() const { return m_currentRow; }
    QRect GetContentRect() const { return m_contentRect; }
    // Spoken in place of the row at the next focus report.
    void SetFocusAnnouncement(const std::string& text) { m_pendingAnnouncement = text; }
    void SetSpeakOnFocus(BOOL on) { m_speakOnFocus = on != 0; }
    void SetWrapAround(BOOL on) { m_wrapAround = on != 0; }
    // The next focus report of any form of this module is silent.
    static void SuppressNextFocusSpeech();
    static void ResetSuppressNextFocusSpeech();
    void ReadAllRows();
    CPmxSettings& Settings() { return m_settings; }
    CPmxFrame* GetPmxFrame() const { return m_frame; }

    // Rectangles the last layout gave row 0's label and field, and the pitches.
    QRect GetFirstLabelRect() const { return m_labelRect0; }
    QRect GetFirstFieldRect() const { return m_fieldRect0; }
    int GetFieldPitch() const { return m_fieldPitch; }
    void RecalcLayout();

    // View
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    tv::ui::Frame* GetParentFrame() const override;
    bool OnCmdMsg(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    // Bitmap hover: the icon under the mouse is framed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QPointer<QLabel> label;
        QPointer<QWidget> field;
    };

    bool navigable(int row) const;
    // One row down (1) or up (-1), wrapping or speaking the edge.
    BOOL moveRow(int step);
    // Focus to the row with nothing selected and the caret at the start of its edit.
    BOOL focusAtStart(int row);
    int firstNavigable() const;
    int lastNavigable() const;
    void onFieldFocus(QWidget* field);
    void setCurrentLabel(QLabel* label);
    void paintLabels();
    void scrollCaretIntoView(QWidget* field);
    void editCommand(UINT id);

    CPmxFrame* m_frame;
    QWidget* m_content;
    CPmxSettings m_settings;
    QFont m_font;
    std::vector<Row> m_rows;
    QRect m_labelRect0, m_fieldRect0, m_contentRect;
    int m_labelPitch = 0;
    int m_fieldPitch = 0;
    QPointer<QLabel> m_currentLabel;
    int m_currentRow = -1;
    bool m_wrapAround = true;
    bool m_speakOnFocus = true;
    std::string m_pendingAnnouncement;
    QPointer<CPmxBmpStatic> m_hovered;
    COLORREF m_rowBkgd = 0, m_rowText = 0, m_focusBkgd = 0, m_focusText = 0;
};
