#pragma once
// The complete editor control: CVelEditCtrl with the find engine, the reading thread and the
// message interface (typed operations, and WindowMessage, the one adapter from the numbered
// messages 1422-1525 to them).
//
// Reading: one reading at a time per process. The worker thread reads a copy of the paragraphs
// taken when the reading starts and never touches the document or a widget; what it shows
// (follow, highlight, scroll) and the end hand-shake (READERCTL 1002, 1001, 1000 in that order)
// are queued to the user-interface thread; a queued call of a reading that has ended is dropped.
// Every change of the text, whatever its path, first stops the reading and waits for the worker.

#include "editor/VelEditCtrl.h"
#include "editor/SjisText.h"
#include "editor/VelEditMessages.h"
#include "editor/VelRegex.h"
#include "platform/ui/Message.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QObject;

class CVelEditor : public CVelEditCtrl {
public:
    explicit CVelEditor(VelEditHost* host);
    ~CVelEditor() override;

    // The adapter: messages 1422-1525; unlisted numbers in the range answer 0.
    tv::ui::LRESULT WindowMessage(unsigned message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam);

    // ---- message interface ----
    void EnumStart(bool displayLines);
    intptr_t EnumNext(tv::edit::VelLineEnum* rec);
    int LoadArchive(tv::edit::VelArchiveBlock& block, bool extended);
    int SaveArchive(tv::edit::VelArchiveBlock& block, bool copy, bool extended);
    int InsertFile(tv::edit::VelArchiveBlock& block, bool undoable);
    void InsertText(const char* bytes, int count);
    void Clear();
    void SetSaved();
    int PrintWithDialog(tv::edit::VelHostPrintRecord& rec);
    int PrintWithSettings(tv::edit::VelHostPrintRecord& rec);
    void SetOption(int id, intptr_t value);
    long long GetLength() const;
    long long GetCharCount() const;
    void GetDocInfo(tv::edit::VelDocInfo& info) const;
    int Find(const std::string& text, bool forward, bool exact, bool pattern);
    int QuickFind(int slot, bool forward);
    // Algorithm of the replace run; pattern: 1459 (with the \n, \t escapes).
    intptr_t Replace(const tv::edit::VelReplaceRequest& req, bool pattern);
    void JumpToLine(int line);
    void ConvertSelection(int kind);
    void ToggleMark();
    void ClearMark(int line);
    int EnumMarks(bool next, tv::edit::VelMarkEnum* rec);
    void JumpToMark(bool next);
    int GetSelLength() const;
    int GetParaLength() const;
    // Built from the byte counts (the text may hold NUL bytes): bytes copied, 0 without selection.
    int GetSelText(int size, char* buffer) const;
    int GetParaText(int size, char* buffer) const;
    void GetCursor(tv::edit::VelCursorStatus& status) const;
    void GetMarkList(tv::edit::VelMarkList& list) const;
    int SearchText(tv::edit::VelSearchRequest& req);
    int SetRedrawMessage(bool on, bool repaintNow);
    int SetSpeechMessage(bool on, bool speakNow);
    void ReaderCtl(int code, intptr_t lParam);

    // ---- find engine (positions are paragraph positions; end is exclusive) ----
    int FindText(VelParaPos pos, const std::string& text, bool forward, bool skipCurrent, bool exact, VelParaPos* start,
                 VelParaPos* end);
    int FindPattern(VelParaPos pos, const std::string& pattern, bool forward, bool skipCurrent, VelParaPos* start,
                    VelParaPos* end);
    int FindPatternInNextPara(VelParaPos& pos, const std::string& pattern);
    int FindPatternInPrevPara(VelParaPos& pos, const std::string& pattern);
    static bool NeedsNoFolding(const std::string& text);
    void ShowMatch(bool forward);

    // ---- reading ----
    void StartReading(int kind);
    // Reads all from the caret in a nested event loop; the virtual key that stopped it, 0 at the end.
    int ReadAllModal();
    // Stops a running reading and waits for the worker; its end is processed at once.
    void StopReading();
    void ReadCursorPosition();
    void ReadCharAttribute();
    void ReadCharCode();
    void ReadCharBraille();

    // CVelEditCtrl hooks
    void OnReadingCommand(int id) override;
    bool ReadingActive() const override { return readingActive_; }
    void ClearFindHighlight() override;
    bool HighlightRange(VelParaPos* first, VelParaPos* last, int* pair) const override;
    // Stops a running reading and waits for its worker before the text changes.
    void BeforeTextChange() override;

    QWidget* Widget() const;
    // The reading's key handling (the application event filter calls it): true when swallowed.
    bool ReadingKey(int vk, unsigned mods, bool press);
    // A left click on the editor during a reading stops it like Esc.
    void StopByUser();
    // Moves the jump position by a reading command while the worker waits.
    void ReadingCommand(int command);

private:
    struct Reading;
    struct SkipRule;
    void SpeakFound();
    // Highlights a match, puts the caret on its start, shows it and speaks it.
    void PresentMatch(VelParaPos start, VelParaPos end, bool forward);
    void StepForward(VelParaPos& pos) const;
    bool StepBackward(VelParaPos& pos) const;
    // Where a search of count paragraphs starts: pos clamped to them, one character on (or back)
    // when the current one is skipped; false when none is left that way.
    bool SearchStart(VelParaPos& pos, int count, bool forward, bool skipCurrent) const;
    std::string ParaText(int para) const;
    int ParaCount() const;
    void ReplaceMatch(VelParaPos start, VelParaPos end, const std::string& bytes);
    void LoadCommon();
    enum class ReadingEnd { Full, TextChange, ControlGone };
    void StopReadingImpl(ReadingEnd how);
    bool ReadingChunk(VelParaPos* start, VelParaPos* end) const;
    void InstallReadingHook();
    void RemoveReadingHook();
    void ReadingThread(std::shared_ptr<Reading> r);
    void FinishReading(const std::shared_ptr<Reading>& r);
    void FollowChunk(VelParaPos start, VelParaPos end);
    void StartReadingCommon(int kind, bool modal);

    // The paragraph a pattern search looked into last, kept while the text stays the same, so that a
    // search for every match of a long paragraph copies it once: its text with the end character a
    // pattern sees (LF, or 0x1A after the last paragraph).
    struct SearchedPara {
        unsigned generation = 0;
        const CVelParaNode* node = nullptr;
        std::string text;
    };
    const SearchedPara& Searched(const CVelParaNode* node);

    CVelRegex regex_;
    tv::edit::FoldedNeedle foldedNeedle_; // of the last folded text search
    SearchedPara searched_;
    // last find (the reading commands repeat it)
    std::string lastFind_;
    bool lastExact_ = false;
    bool lastPattern_ = false;
    VelParaPos matchStart_{}, matchEnd_{};
    // 1491: the text-search position of this control (dropped on any text change)
    std::optional<VelParaPos> searchPos_;
    int searchGeneration_ = -1;
    // 1422/1423 enumeration
    int enumKind_ = 0; // 0 none, 1 lines, 2 paragraphs
    int enumNext_ = 0;
    int enumGeneration_ = -1;
    int markNext_ = 0;
    // load and save
    std::string filePath_;
    int codeType_ = 0, lineEnd_ = 0, endMark_ = 0, bom_ = 0;
    // reading
    std::shared_ptr<Reading> reading_;
    bool readingActive_ = false;
    std::unique_ptr<QObject> keyFilter_;
    bool imeAside_ = false;
    bool endingForced_ = false;
    bool textChanging_ = false;
};

namespace tv::edit {

// The code type that automatic loading (100) finds in a file's bytes: a UTF-16LE byte-order mark,
// a UTF-8 one, ISO-2022-JP escapes, valid multi-byte UTF-8, else code page 932.
int DetectCodeType(const std::string& bytes);

} // namespace tv::edit
