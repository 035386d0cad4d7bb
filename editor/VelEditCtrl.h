#pragma once
// The speaking text editor control: a plain object owned by its widget (CVelEditView), which hands
// it keys, characters, mouse, focus, size, scroll, paint and input-method events. It keeps the text
// (CVelEditDoc) with undo, the caret and the selection on a grid of character cells (one cell per
// byte), runs the editor commands, speaks every step, and asks the widget to repaint regions,
// scroll, set the scroll bars and place the caret. Reading, find and the message interface plug in
// through the virtual hooks at the end.

#include "editor/EditCommands.h"
#include "editor/EditKeyMap.h"
#include "editor/VelByteBuffer.h"
#include "editor/VelEditDoc.h"
#include "editor/VelEditOptions.h"
#include "editor/VelUndoMgr.h"

#include <QFont>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QWidget;
class CVelGuideTip;

// A text position: the display line record, the cell column (1-based), the byte offset in the
// line, the x of the column and the character under the position (lead and trail byte; 13 on a
// paragraph end, 26 on the end of the text, 0 in the free area past the text).
struct TextPos {
    VelLineRecord rec;
    int column = 1;
    int offset = 0;
    int x = 0;
    unsigned char ch[3]{};
    int Line() const { return rec.line; }
    unsigned Lead() const { return ch[0]; }
    unsigned Trail() const { return ch[1]; }
};

// Result bits of the position primitives.
enum PosResult : int {
    kPosColumnOne = 0x5,
    kPosLineEnd = 0x2,
    kPosRightmost = 0x8,
    kPosPastText = 0x10,
    kPosFirstLine = 0x20,
    kPosLastLine = 0x40,
    kPosRefused = 0x10000, // any of the refusal bits below and above
    kPosNoLeft = 0x10000,
    kPosNoRight = 0x20000,
    kPosNoUp = 0x40000,
    kPosNoDown = 0x80000,
    kPosNoPara = 0x100000,
};

// What the control needs of its widget.
class VelEditHost {
public:
    virtual ~VelEditHost() = default;
    virtual QSize ClientSize() const = 0;
    virtual void UpdateRect(const QRect& rect) = 0; // an empty rectangle repaints everything
    virtual void ScrollContents(int dx, int dy, const QRect& rect) = 0;
    virtual void SetScrollBar(Qt::Orientation bar, int minimum, int maximum, int page, int position, bool enabled) = 0;
    virtual void ShowScrollBar(Qt::Orientation bar, bool shown) = 0;
    virtual bool HasFocus() const = 0;
    // The caret rectangle in client pixels; a null rectangle: no caret.
    virtual void CaretChanged(const QRect& rect) = 0;
    virtual intptr_t Notify(int code, intptr_t value) = 0;
    virtual void SetCursorShape(Qt::CursorShape shape) = 0;
    virtual QWidget* Widget() = 0;
    // The input method's state (enabled, cursor rectangle) changed; reset drops its composition.
    virtual void InputMethodChanged(bool reset) = 0;
    // Calls FlushTyped once the characters already waiting have been handled.
    virtual void FlushTypedLater() = 0;
};

// The compiled keyword rules, shared by the controls that colour with them.
class VelKeywordRules;
struct VelParaRuns;
struct VelPaintPass;

class CVelRangeMode;

class CVelEditCtrl : public VelUndoHost {
public:
    explicit CVelEditCtrl(VelEditHost* host);
    ~CVelEditCtrl() override;
    CVelEditCtrl(const CVelEditCtrl&) = delete;
    CVelEditCtrl& operator=(const CVelEditCtrl&) = delete;

    // ---- text ----
    CVelEditDoc& Doc() override { return *doc_; }
    CVelUndoMgr& Undo() { return *undo_; }
    // Replaces the whole text by code page 932 bytes (CR LF, CR or LF line ends); undo emptied.
    void SetText(const std::string& cp932);
    // Replaces the whole text by a file's (code type as the document takes it); the load result.
    int LoadFile(const std::string& path, int codeType);
    std::string Text() const; // paragraphs joined by CR LF
    void ClearText();

    // ---- options ----
    const tv::edit::CVelEditOptions& Options() const { return opt_; }
    void SetCursorOptions(int freeCaret, int doubleStep);
    void SetPageLines(int lines);
    void SetPageWindow(int half);
    void SetCaretType(int bar);
    void SetFont(const std::string& cp932Face, int tenthsOfPoint, int bold);
    void SetLayout(const tv::edit::LayoutOption& layout);
    void SetScrollBars(int vertical, int horizontal);
    void SetColors(const COLORREF* backgrounds14, const COLORREF* texts14);
    void SetWrap(int wrapWidth, int tabWidth, int kinsoku, const char* head, const char* tail);
    void SetEditKeys(int shiftSelection, int copyClearsSelection, int enterMovesDown);
    void SetReadOnly(int on)
    {
        readOnly_ = on != 0;
        UpdateInputMethodState();
    }
    void SetTabMode(int mode) { tabMode_ = mode; }
    void SetUndoSize(int kilobytes);
    void SetNoCopy(int on) { copyDisabled_ = on != 0; }
    void SetReserved(int on) { opt_.reserved = on != 0; }
    void SetImeColors(int closeAfter, const tv::edit::ImeColor* four);
    void SetReading(const tv::edit::ReadingOption& reading);
    void SetReadPhrase(int on) { opt_.speakWholePhrase = on != 0; }
    void SetSpaceBreak(int on) { opt_.spaceEndsChunk = on != 0; }
    void SetMailRead(const tv::edit::MailReadOption& mail);
    void SetMailReadOn(int on) { opt_.mailReadingOn = on != 0; }
    void SetQuickFind(const tv::edit::QuickFindSlot* twenty);
    void SetSkipPatterns(const std::vector<tv::edit::SkipPattern>* patterns);
    void SetSkipGuide(int on) { skipGuide_ = on; }
    // Process-wide: searched before map A by every control; rows end with a key word 0 (copied).
    static void SetKeyMap(const tv::edit::KeyRow* rows);
    // Packed rule list (attribute, length, text, NUL per rule); null: mode 0, no rules.
    void SetColouring(int mode, int ruleCount, const unsigned char* rules, int reclassify);
    void SetColouringColours(const int* fiveIndexes, const COLORREF* fiveColours);
    int ReadOnly() const { return readOnly_ || fileReadOnly_; }
    int TabMode() const { return tabMode_; }

    // ---- state ----
    const TextPos& Caret() const { return caret_; }
    // The caret as reported: line and column (by paragraph when option 2005 says so).
    void GetCaretLineColumn(int* line, int* column) const;
    bool HasSelection() const { return selActive_; }
    // The selection ordered, as paragraph positions of its first and last character.
    bool SelectionRange(VelParaPos* first, VelParaPos* last) const;
    std::string SelectedText() const;
    bool RangeModeActive() const { return rangeMode_ != nullptr; }
    bool Composing() const { return composing_; }
    static bool InsertMode();
    int FirstVisibleLine() const { return firstLine_; }
    int FirstVisibleColumn() const { return firstColumn_; }
    int CellWidth() const { return cellWidth_; }
    int LineHeight() const { return lineHeight_; }
    int LinePitch() const { return lineHeight_ + opt_.lineSpacing; }
    int TextLeft() const { return textLeft_; }
    int TextTop() const { return textTop_; }
    int VisibleLines() const;
    int VisibleColumns() const;
    QRect CaretRect() const { return caretRect_; }
    void SetSpeech(int on) { speech_ = on; }
    int Speech() const { return speech_; }
    void SetRedraw(bool on) override;
    bool InputMethodEnabled() const;

    // ---- commands and events ----
    void ExecuteCommand(int id, bool repeat = false);
    // mods: Shift 1, Ctrl 2, Alt 4. Returns whether the key was consumed.
    bool OnKeyDown(int vk, unsigned mods, bool autoRepeat, bool extended);
    void OnKeyUp(int vk, bool autoRepeat);
    bool OnChar(const QString& text, unsigned mods);
    // Types the characters gathered by OnChar.
    void FlushTyped();
    void Paint(QPainter& painter, const QRegion& clip);
    void OnSize(int width, int height);
    void OnSetFocus();
    void OnKillFocus();
    void OnVScroll(int action, int position);
    void OnHScroll(int action, int position);
    bool OnMouseWheel(int delta);
    void OnLButtonDown(QPoint point);
    void OnLButtonUp(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnRButtonDown(QPoint point, bool leftDown);
    void OnMouseMove(QPoint point, bool leftDown);
    // Drag auto-scroll tick while the pointer stays above or below the text area.
    bool DragTick();
    // Input method: preedit (composition string, its UTF-16 cursor and attribute per UTF-16 unit:
    // 0 input, 1 target converted, 2 converted, 3 target not converted) and commit.
    void OnComposition(const QString& preedit, int cursor, const std::vector<int>& attributes);
    void OnCommit(const QString& text);
    void CancelComposition();
    QRect CompositionStartRect() const;

    // ---- hooks of the reading, find and message parts ----
    // Reading commands 10201-10212 and the speech commands 10220-10222.
    virtual void OnReadingCommand(int id);
    // The screen reader's speed toggle (F7).
    static void ToggleSpeechSpeed();
    virtual bool ReadingActive() const { return false; }
    // Runs before every change of the text, whatever its path (the document calls it).
    virtual void BeforeTextChange() {}
    virtual void ClearFindHighlight() { findHighlight_ = false; }
    // The range painted in colour pair 10 (text being read) or 4 (find match) when no selection
    // exists: its first and last character and the pair; false when there is none.
    virtual bool HighlightRange(VelParaPos* /*first*/, VelParaPos* /*last*/, int* /*pair*/) const { return false; }

    // ---- editing core ----
    void TypeText(const std::string& bytes);
    void InsertAtCaret(const std::string& bytes, int undoKind, int subKind);
    bool DeleteSelection(int undoKind, int subKind);
    bool ReplaceSelection(const std::string& bytes, int undoKind, int subKind);
    // A file's bytes inserted as the file-insert command does: converted to code page 932 from
    // codeType (detected types resolved; the type used comes back), NUL and, with a tab mode, tabs
    // as spaces, replacing the selection or at the caret; undoable, or else with the undo history
    // emptied. False when refused (read-only) or when nothing is left to insert.
    bool InsertConverted(std::string bytes, int& codeType, bool undoable);
    void ClearSelection();
    void SelectRange(VelParaPos anchor, VelParaPos caret); // caret ends on caret, selection inclusive
    void MoveCaretTo(VelParaPos pos);
    // One step of a held movement key (key-repeat reading): the move with the view following.
    int RepeatMove(int command) { return Move(command, false, true); }

    // ---- position primitives of the text grid ----
    int SetColumn(bool fromStart, TextPos& pos, int column, bool freeCaret) const;
    int NextChar(TextPos& pos) const;
    int PrevChar(TextPos& pos) const;
    int NextLine(TextPos& pos) const;
    int PrevLine(TextPos& pos) const;
    int NextBlock(TextPos& pos) const;
    int PrevBlock(TextPos& pos) const;
    int LineStart(TextPos& pos) const;
    int LineEnd(TextPos& pos) const;
    int RightEdge(TextPos& pos) const;
    int DocStart(TextPos& pos) const;
    int DocEnd(TextPos& pos) const;
    int NextPara(TextPos& pos) const;
    int PrevPara(TextPos& pos) const;
    int NextLineStart(TextPos& pos) const;
    int PrevColumnStop(TextPos& pos) const;
    int NextColumnStop(TextPos& pos) const;
    int NextPhrase(TextPos& pos) const;
    int PrevPhrase(TextPos& pos) const;
    int GoToLine(TextPos& pos, int line) const;
    TextPos PosOfPara(VelParaPos pp) const;
    VelParaPos ParaPosOf(const TextPos& pos) const;
    // Client point to text position; bits 0x10000 left of the text, 0x20000 right of the client,
    // 0x40000 above, 0x80000 below; *past: the point lies past the line's text.
    int MouseHitTest(QPoint point, TextPos& pos, bool* past) const;

    // ---- VelUndoHost ----
    void Beep() override;
    void Speak(const std::string& text) override;
    bool KeyDownPending() override;
    void Notify(int code) override;
    bool Selecting() override { return selActive_; }
    void EndSelection() override;
    void PlaceCaret(const VelDisplayPos& pos, bool fullRepaint) override;
    void RepaintFrom(const VelDisplayPos& pos, bool whole) override;
    void UpdateCaretAndScroll() override;
    void RederiveCaret() override;

protected:
    friend class CVelRangeMode;
    void NotifyCursorStatus();
    void ShowCaret();
    void HideCaret();
    void RepaintAll();
    void RepaintLines(int first, int last);
    void ScrollCaretIntoView();
    // A paragraph range's two ends as the line records and columns the document's copy, delete
    // and convert calls take.
    struct RangeRecs {
        VelLineRecord start, end;
        int startColumn = 0, endColumn = 0;
    };
    RangeRecs RecordsOf(VelParaPos a, VelParaPos b) const;
    // After the caret moved: scrolled into view, everything repainted, the cursor status sent.
    void RevealCaret();
    // The selection after the caret moved by the command (0: a jump); in range-selection mode it
    // runs from the anchor to the caret.
    void UpdateSelection(int command);
    void EnsureVisibleOrRepaint();
    void UpdateScrollBars();
    void UpdateFontMetrics();
    void UpdateWrapWidth();
    void RewrapKeepingCaret();
    void PlaceCaretAfterLayout();
    void AfterLoad();
    // With a tab mode, the loaded text's tabs become spaces.
    void TabsToSpaces();
    void UpdateInputMethodState();
    bool SpeechOn() const { return speech_ != 0; }

private:
    // movement
    int Move(int command, bool doubleStep, bool updateView);
    void MoveCommand(int command, bool repeat);
    void JumpCommand(int command);
    void SelectMoveCommand(int command, bool repeat);
    void UpdateDragSelection();
    void SpeakMove(int command, int result);
    int WindowPage(int command, TextPos& pos);
    void StepBack(TextPos& pos) const;
    void FillChar(TextPos& pos) const;
    void BindLine(TextPos& pos, int line) const;
    // editing
    void DispatchEdit(int id);
    void DeleteCommand();
    void BackspaceCommand();
    void CutCommand(bool append);
    void CopyCommand(bool append);
    void PasteCommand();
    // After a line was inserted or deleted: the caret to a column of a line, shown and announced
    // with the word.
    void LandAfterLineEdit(int line, int column, std::string_view word);
    void InsertLineCommand();
    void DeleteLineCommand();
    void EraseCommand();
    void DeleteRestCommand(bool all);
    void SelectAllCommand();
    void FieldCommand(bool next);
    void TagCommand(bool next);
    // A refused field or tag step: drops a selection and beeps.
    void RefuseSpan();
    // Selects bytes [start, end) of a paragraph, the caret past them, and shows it.
    void SelectSpan(int para, int start, int end);
    void SelectLinkCommand();
    bool OpenLinkCommand(bool beep);
    bool SelectWordAt(const TextPos& at);
    bool IndentLines(bool unindent);
    void TypeControl(char c, unsigned mods);
    bool DeleteCharAtCaret(int undoKind, int subKind, std::string* removed);
    void RecordInsert(const VelEditResult& r, int kind, int sub);
    void RecordDelete(const VelEditResult& r, int kind, int sub, CVelByteBuffer* removed);
    void AfterEdit(const VelEditResult& r, int oldLines);
    void StartRangeMode(int unitRequest);
    void EndRangeMode();
    // clipboard
    void SetClipboardText(const std::string& cp932, bool append);
    bool GetClipboardText(std::string* cp932) const;
    // painting
    // Painting steps: the styles of a paragraph's bytes, one display line's text and end mark, and
    // its number in the strip.
    void BuildRuns(int paraNo, const CVelParaNode* para, bool links, const VelKeywordRules* rules,
                   VelParaRuns& out) const;
    void PaintLine(QPainter& p, const VelLineRecord& rec, int line, int y, const VelParaRuns& runs,
                   const VelPaintPass& pass);
    void PaintLineNumber(QPainter& p, const VelLineRecord& rec, int line, int y, int paraNo, const VelPaintPass& pass);
    void DrawRuler(QPainter& p);
    QColor Colour(COLORREF c) const;

protected:
    // State that the find, reading and message layers of a derived control work on.
    VelEditHost* host_;
    tv::edit::CVelEditOptions opt_;
    std::unique_ptr<CVelEditDoc> doc_;
    VelWrapSettings wrap_;
    std::unique_ptr<CVelUndoMgr> undo_;
    CVelByteBuffer work_;
    std::unique_ptr<CVelRangeMode> rangeMode_;
    std::shared_ptr<VelKeywordRules> rules_;

    bool readOnly_ = false;
    bool fileReadOnly_ = false;
    bool copyDisabled_ = false;
    int tabMode_ = 0;
    int skipGuide_ = 1;
    std::vector<tv::edit::SkipPattern> skipPatterns_;
    bool drawing_ = true;
    int speech_ = 1;
    bool lastRepeatScrolled_ = false;
    bool lineSelection_ = false;
    bool selActive_ = false;
    bool findHighlight_ = false;
    int selKind_ = 0;
    bool caretAfter_ = false;
    TextPos anchor_, selStart_, selEnd_;
    bool composing_ = false;
    VelParaPos compStart_, compEnd_; // exclusive end
    std::vector<int> compAttrs_;     // per composition byte
    bool fileKnown_ = false;

    QFont font_, boldFont_, rulerFont_;
    bool haveFonts_ = false;
    bool fixedPitch_ = true;
    int cellWidth_ = 8;
    int lineHeight_ = 16;
    int ascent_ = 12;
    int rulerHeight_ = 0;
    int firstLine_ = 1;
    int firstColumn_ = 1;
    TextPos caret_, prevCaret_;
    int desiredColumn_ = 1;
    QRect caretRect_;
    int clientWidth_ = 0, clientHeight_ = 0;
    int leftMargin_ = 8, topMargin_ = 8, textLeft_ = 8, textTop_ = 8;
    bool shiftAlone_ = false;
    int lastDeletion_ = 0;
    std::string typed_;
    // mouse
    bool dragging_ = false;
    int dragPressLine_ = 0;
    bool dragPressPast_ = false;
    int dragLastLine_ = 0;
    bool dragLastPast_ = false;
    QPoint dragPoint_;
};
