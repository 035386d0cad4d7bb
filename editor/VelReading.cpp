// Reading aloud: the character readings on the user-interface thread and the reading thread that
// speaks the longer readings chunk by chunk. The worker reads a copy of the paragraphs and its own
// copies of the options; the user-interface thread steers it through atomics and the jump
// position (under a small mutex) and shows its progress from queued calls.

#include "editor/EditKeyMap.h"
#include "editor/EditPhrases.h"
#include "editor/LinkScanner.h"
#include "editor/SjisJis.h"
#include "editor/SjisText.h"
#include "editor/VelEditor.h"
#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdio>

using namespace tv::edit;

namespace {

// Positions are a paragraph number counted from 1 and a byte offset into that paragraph, compared
// in that order, so {2, 0} comes after {1, 50}.
bool samePos(VelParaPos a, VelParaPos b) { return a.para == b.para && a.offset == b.offset; }
bool lessPos(VelParaPos a, VelParaPos b) { return a.para < b.para || (a.para == b.para && a.offset < b.offset); }

constexpr int kPitchItem = 24;

// One reading at a time per process.
std::atomic<CVelEditor*> g_reader{nullptr};

} // namespace

// A compiled skip-reading entry. The start pattern is set in each stored rule; end stays null when
// the entry has no end pattern or it failed to compile, and then only the matching paragraph is
// skipped.
struct CVelEditor::SkipRule {
    std::string title;
    std::unique_ptr<CVelRegex> start;
    std::unique_ptr<CVelRegex> end;
};

// The state of one reading, held by shared_ptr by the control, the worker and the queued calls, so
// it lives until the last of them lets go. Text, range and options are filled in before the worker
// starts and stay as they are, which is why both threads read them without the lock.
struct CVelEditor::Reading {
    int kind = 0;
    bool modal = false;
    std::vector<std::string> paras; // the text when the reading started
    VelParaPos from{}, rangeEnd{};  // rangeEnd exclusive
    // Set when there is nothing to speak. The worker is still started, because its last queued
    // call performs the normal ending.
    bool empty = false;
    // options copied for the worker
    bool readAll = false;
    // Zero keeps one pitch for the whole reading; otherwise it is added to the saved pitch for
    // quoted paragraphs.
    int pitchChange = 0;
    bool pastQuotes = false, throughLineEnds = false, spaceBreak = true, briefUrls = false;
    std::string quoteChars;
    std::vector<SkipRule> skips;
    bool skipGuide = true;
    bool speech = true;
    // steering
    std::atomic<bool> stop{false}, pause{false}, jump{false}, restoreView{true}, finished{false};
    // Guards jumpPos, chunkStart, chunkEnd and haveChunk, which both threads use; the condition
    // variable waits on it too.
    std::mutex m;
    std::condition_variable cv;
    // jumpPos has three uses: the start of the chunk now being read, the place where a key command
    // wants reading to go on, and after the end the start of the last chunk, where the caret may
    // be put.
    VelParaPos jumpPos{}, chunkStart{}, chunkEnd{};
    bool haveChunk = false;
    bool endedByItself = false;
    // Read from the speech settings by the worker for a read-all; the user-interface thread also
    // uses it to put the pitch back, hence atomic.
    std::atomic<int> savedPitch{1};
    std::thread worker;
    QPointer<QWidget> widget; // the view that the worker's queued calls go to
    // the view and the selection as they were
    int firstLine = 1, firstColumn = 1;
    bool hadSelection = false, hadFind = false;
    VelParaPos selA{}, selB{}, findA{}, findB{};
    // Points to a local variable of ReadAllModal and is valid only while that function runs its
    // loop; null for other readings.
    QEventLoop* loop = nullptr;
    int modalKey = 0;       // the key that stopped a modal read-all
    bool ownerGone = false; // the control went while its modal loop ran

    // Sleeps up to ms, waking early on stop.
    void nap(int ms)
    {
        std::unique_lock lock(m);
        // The predicate tests stop alone, so a notification for the end of a pause does not cut
        // the sleep short. Callers therefore sleep in short steps and test their other conditions
        // in between.
        cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop.load(); });
    }
    // A paragraph counts as quoted when its very first character is in quoteChars. Numbers outside
    // the text, empty paragraphs and an empty character list give false, so callers may probe a
    // neighbour without a range check.
    bool quoted(int para) const
    {
        if (para < 1 || para > static_cast<int>(paras.size()) || quoteChars.empty())
            return false;
        const std::string& t = paras[static_cast<size_t>(para) - 1];
        if (t.empty())
            return false;
        const int n = SjisCharLen(t.c_str());
        return SjisFindChar(quoteChars.c_str(), t.substr(0, static_cast<size_t>(n)).c_str()) != nullptr;
    }
    const std::string& text(int para) const { return paras[static_cast<size_t>(para) - 1]; }
    int count() const { return static_cast<int>(paras.size()); }
    // The entry whose start pattern matches the paragraph; -1 none.
    int skipRuleOf(int para)
    {
        // The first entry in list order wins when several start patterns match.
        for (size_t i = 0; i < skips.size(); ++i) {
            int length = 0;
            if (skips[i].start->Match(text(para).c_str(), &length, 0) != nullptr)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Moves pos behind the cut piece and puts the words in out. A return of 0 can come with text
    // in out, namely the last chunk, so the caller has to speak out before it acts on the result.
    int nextChunk(VelParaPos& pos, VelParaPos* chunkEndOut, std::string& out);
};

namespace {

// Covers half-width letters and digits and their full-width forms in Shift_JIS. The two bytes are
// joined before comparing: 0x82 0x60, the full-width A, becomes 0x8260, the lower bound of the
// letter range.
bool isAlnum(const char* p)
{
    const auto c = static_cast<unsigned char>(p[0]);
    if (SjisCharLen(p) == 1)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const unsigned code = (c << 8) | static_cast<unsigned char>(p[1]);
    return (code >= 0x8260 && code <= 0x829A) || (code >= 0x824F && code <= 0x8258);
}

// The mark itself still belongs to the chunk: nextChunk appends it first and only then notes that
// a break is due.
bool endsChunkAfter(const char* p)
{
    const auto c = static_cast<unsigned char>(p[0]);
    // These values are not lead bytes in Shift_JIS, so the first byte alone decides.
    if (c == '\t' || c == 0xA4 || c == 0xA1) // tab, half-width "､" and "｡"
        return true;
    return SjisCharLen(p) == 2 && c == 0x81 &&
           (static_cast<unsigned char>(p[1]) == 0x41 || // "、"
            static_cast<unsigned char>(p[1]) == 0x42);  // "。"
}

// Accepts the half-width space and the full-width one, 0x8140. The second byte is read only after
// a lead byte matched, so at worst it is the terminating NUL.
bool isSpace(const char* p)
{
    return p[0] == ' ' || (static_cast<unsigned char>(p[0]) == 0x81 && static_cast<unsigned char>(p[1]) == 0x40);
}

} // namespace

// Cuts the next chunk from pos; 0 when the range or the text ended.
int CVelEditor::Reading::nextChunk(VelParaPos& pos, VelParaPos* chunkEndOut, std::string& out)
{
    out.clear();
    *chunkEndOut = pos;
    if (!lessPos(pos, rangeEnd) || pos.para > count())
        return 0;
    // skip-reading patterns
    if (readAll && pos.offset == 0 && !skips.empty()) {
        // Rules are tried only at the head of a paragraph. A reading that starts in the middle of
        // a matching paragraph reads the rest of it.
        const int rule = skipRuleOf(pos.para);
        if (rule >= 0) {
            if (skipGuide && speech) {
                const std::string words = skips[static_cast<size_t>(rule)].title + tv::cp::sj("　スキップ");
                SpeakText(words.c_str(), 0, 1);
                // The title is spoken from inside the cutting step, so the wait is here as well.
                // It lasts at most about 5 seconds and ends early on stop, which the caller tests
                // right after this method returns.
                for (int waited = 0; waited < 5000 && SpeechGetVStatus() == 1 && !stop; waited += 100)
                    nap(100);
            }
            const CVelRegex* end = skips[static_cast<size_t>(rule)].end.get();
            int next = pos.para + 1;
            if (end != nullptr) {
                // Looks at no more than 100 paragraphs after the start. With a start in paragraph
                // 5 and an end match in 8, reading goes on at 9; without a match in 6 to 105 it
                // goes on at 6, so a missing end mark does not swallow the rest of the text.
                for (int p = next, n = 0; p <= count() && n < 100; ++p, ++n) {
                    int length = 0;
                    if (const_cast<CVelRegex*>(end)->Match(text(p).c_str(), &length, 0) != nullptr) {
                        next = p + 1;
                        break;
                    }
                }
            }
            if (next > count())
                return 0;
            // Returns an empty chunk rather than cutting on from here. The next call then begins
            // at a paragraph head and tests the rules again, so adjoining skip blocks are passed
            // one after the other.
            pos = {next, 0};
            *chunkEndOut = pos;
            return 1;
        }
    }
    const bool mailQuotes = readAll && pastQuotes;
    // Moves a position behind the leading run of quote marks and spaces, and never backwards. With
    // ">" as a quote mark, "> > text" moves offset 0 to 4, while offset 6 stays. A paragraph made
    // of marks only moves to its end.
    auto passQuoteMarks = [&](VelParaPos& at) {
        if (!mailQuotes || !quoted(at.para))
            return;
        const std::string& t = text(at.para);
        int i = 0;
        while (i < static_cast<int>(t.size())) {
            const int n = SjisCharLen(t.c_str() + i);
            const std::string ch = t.substr(static_cast<size_t>(i), static_cast<size_t>(n));
            if (!isSpace(t.c_str() + i) && SjisFindChar(quoteChars.c_str(), ch.c_str()) == nullptr)
                break;
            i += n;
        }
        if (at.offset < i)
            at.offset = i;
    };
    passQuoteMarks(pos);
    // the URL and mail spans of the paragraph being cut
    int spansOf = 0;
    std::vector<std::pair<int, int>> spans;
    // Finds the link that starts exactly at the position. The spans of one paragraph are cached
    // because this is asked for each character; 0 in spansOf means none yet, as paragraphs count
    // from 1. From a position inside a link the rest is cut like plain text.
    auto spanAt = [&](VelParaPos at) -> const std::pair<int, int>* {
        if (spansOf != at.para) {
            spansOf = at.para;
            spans.clear();
            const char* t = text(at.para).c_str();
            const char* rest = t;
            const char *a = nullptr, *b = nullptr;
            // The test b > a makes each round move forward; an empty match would otherwise repeat
            // forever.
            while (FindLink(rest, &a, &b) != LinkKind::None && b > a) {
                spans.emplace_back(static_cast<int>(a - t), static_cast<int>(b - t));
                rest = b;
            }
        }
        for (const auto& sp : spans)
            if (sp.first == at.offset)
                return &sp;
        return nullptr;
    };
    // A break that is due is carried out only at the next visible character. Spaces after a word
    // or a comma thus fall into the finished chunk, and the next one starts on text.
    bool pendingBreak = false;
    bool lastAlnum = false;
    bool haveText = false;
    // True from a line end until more text is added, so a second line end in a row closes the
    // chunk.
    bool paraEndInRow = false;
    for (;;) {
        if (!lessPos(pos, rangeEnd)) {
            *chunkEndOut = pos;
            return 0;
        }
        const std::string& t = text(pos.para);
        // Tested with >= because positions may stand at the end of the text, as they do after the
        // last character was taken.
        if (pos.offset >= static_cast<int>(t.size())) { // paragraph end
            if (pos.para >= count()) {
                *chunkEndOut = pos;
                return 0;
            }
            // Lets a sentence run over a line end: "これは" followed by "本です。" becomes one chunk.
            // After "です。" or a trailing space that ends a chunk, pendingBreak is already set and
            // the chunk ends with the paragraph.
            const bool cont = readAll && throughLineEnds && haveText && !paraEndInRow && !pendingBreak;
            const int next = pos.para + 1;
            pos = {next, 0};
            *chunkEndOut = pos;
            // Even a sentence in progress stops before an empty paragraph, a skip block or a
            // change between quoted and unquoted text. Skip rules and pitch are handled only when
            // a chunk begins at a paragraph head, so running on would miss them.
            if (!cont || text(next).empty() || (readAll && !skips.empty() && skipRuleOf(next) >= 0) ||
                (mailQuotes && quoted(next) != quoted(next - 1)))
                return 1;
            // Both paragraphs are quoted here; without this the marks of the second would be
            // spoken in the middle of the sentence.
            if (mailQuotes && quoted(next))
                passQuoteMarks(pos);
            paraEndInRow = true;
            continue;
        }
        const char* p = t.c_str() + pos.offset;
        const int n = SjisCharLen(p);
        // A link forms a chunk of its own. Text collected before it is returned first, and the
        // following call finds the link at its start position with nothing collected.
        if (const std::pair<int, int>* link = spanAt(pos)) {
            if (haveText) { // the chunk ends before the link
                *chunkEndOut = pos;
                return 1;
            }
            int end = link->second;
            if (readAll && briefUrls && UrlSchemeLength(p) > 0) // a URL up to its first ":"
                end =
                    pos.offset + static_cast<int>(std::string_view(p, static_cast<size_t>(end - pos.offset)).find(':'));
            out.assign(p, static_cast<size_t>(end - pos.offset));
            pos.offset = link->second;
            *chunkEndOut = pos;
            return 1;
        }
        if (isSpace(p)) {
            // Spaces are never added to out. With spaceBreak off, a read-all still breaks after a
            // letter or digit, as "abc def" would otherwise be spoken as "abcdef"; "日本 語" is
            // joined to "日本語". Leading spaces cause no break because haveText is still false.
            if (spaceBreak || !readAll || lastAlnum)
                pendingBreak = haveText;
            pos.offset += n;
            continue;
        }
        if (pendingBreak) {
            *chunkEndOut = pos;
            return 1;
        }
        out.append(p, static_cast<size_t>(n));
        haveText = true;
        paraEndInRow = false;
        lastAlnum = isAlnum(p);
        if (endsChunkAfter(p))
            pendingBreak = true;
        pos.offset += n;
    }
}

// ---- starting and ending ----

void CVelEditor::StartReading(int kind) { StartReadingCommon(kind, false); }

// Collects the range, the options and the view on the user-interface thread, switches the editor
// to reading and starts the worker. It returns without a message when this or another editor is
// already reading, or when there is no selection to read.
void CVelEditor::StartReadingCommon(int kind, bool modal)
{
    if (reading_ != nullptr || g_reader.load() != nullptr)
        return;
    if (kind == VECMD_READSELECTION && !HasSelection())
        return;
    if (kind == VECMD_READALL && HasSelection())
        kind = VECMD_READSELECTION;
    auto r = std::make_shared<Reading>();
    r->kind = kind;
    r->modal = modal;
    r->speech = SpeechOn();
    // the range
    const int count = ParaCount();
    // Copied in list order, so paragraph n is element n - 1. The worker never touches the live
    // document.
    for (CVelParaNode* p = doc_->Paras()->Head(); p != nullptr; p = p->next)
        r->paras.emplace_back(p->text.Text(), static_cast<size_t>(p->text.Length()));
    // These two enclose the displayed line of the caret, which can be just a part of its
    // paragraph.
    TextPos lineHead = caret_;
    lineHead.offset = 0;
    TextPos lineEnd = caret_;
    lineEnd.offset = caret_.rec.length;
    const VelParaPos here = ParaPosOf(caret_);
    switch (kind) {
    case VECMD_READSELECTION: {
        VelParaPos a, b;
        if (!SelectionRange(&a, &b))
            return;
        r->from = a;
        r->rangeEnd = b;
        // The selection end is the position of its last character, while rangeEnd is exclusive, so
        // that character's length is added: a two-byte character at offset 4 gives 6. The min
        // keeps the pointer within the text.
        r->rangeEnd.offset += SjisCharLen(r->text(b.para).c_str() + std::min<size_t>(b.offset, r->text(b.para).size()));
        break;
    }
    case VECMD_READCURLINE:
        r->from = ParaPosOf(lineHead);
        r->rangeEnd = ParaPosOf(lineEnd);
        break;
    case VECMD_READCURPARA:
        r->from = {here.para, 0};
        r->rangeEnd = {here.para, static_cast<int>(r->text(here.para).size())};
        break;
    case VECMD_READCURLINEFRONT:
        r->from = ParaPosOf(lineHead);
        // The end is exclusive, so the character at the caret is left out here; reading from the
        // caret onwards includes it.
        r->rangeEnd = here;
        break;
    case VECMD_READCURLINEAFTER:
        r->from = here;
        r->rangeEnd = ParaPosOf(lineEnd);
        r->empty = caret_.ch[0] == 0;
        break;
    default: // read all
        r->from = here;
        // No character stands at the caret. At the end of the document nothing is left to read;
        // elsewhere the reading starts from the end of this line.
        if (caret_.ch[0] == 0) {
            if ((caret_.rec.flags & kLineDocEnd) != 0)
                r->empty = true;
            else
                r->from = ParaPosOf(lineEnd);
        }
        // One past the end of the last paragraph. Even with an empty last paragraph 5 the range
        // {5, 0} to {5, 1} is not empty, and the reading ends by running out of paragraphs.
        r->rangeEnd = {count, static_cast<int>(r->text(count).size()) + 1};
        r->readAll = true;
        break;
    }
    if (!lessPos(r->from, r->rangeEnd))
        r->empty = true;
    if (r->readAll) {
        // With this off, the caret goes to the last chunk when the reading ends; with it on, the
        // old view comes back unless the user ends with Enter.
        r->restoreView = opt_.stopLikeScreenReader != 0;
        if (opt_.mailReadingOn != 0) {
            r->pitchChange = opt_.quotedPitchChange;
            r->pastQuotes = opt_.readPastQuotes != 0;
            r->throughLineEnds = opt_.readThroughLineEnds != 0;
            r->briefUrls = opt_.briefUrls != 0;
        }
        r->quoteChars = opt_.quoteChars; // Tab and Shift+Tab pass quoted blocks with or without the mail rules
        r->spaceBreak = opt_.spaceEndsChunk != 0;
        r->skipGuide = skipGuide_ != 0;
        if (!skipPatterns_.empty() && BindRegexLibrary() != 0) {
            for (const SkipPattern& s : skipPatterns_) {
                SkipRule rule;
                rule.title = s.name;
                rule.start = std::make_unique<CVelRegex>();
                // An entry without a usable start pattern is dropped. A faulty end pattern costs
                // only the end, and the entry then skips a single paragraph.
                if (s.start.empty() || rule.start->Compile(s.start.c_str()) == 0)
                    continue;
                if (!s.end.empty()) {
                    rule.end = std::make_unique<CVelRegex>();
                    if (rule.end->Compile(s.end.c_str()) == 0)
                        rule.end.reset();
                }
                r->skips.push_back(std::move(rule));
            }
        }
    }
    // the view and the selection as they were; both are switched off while reading
    r->firstLine = firstLine_;
    r->firstColumn = firstColumn_;
    // Has to come before the selection and the highlight are switched off below, since
    // FinishReading restores them from these copies.
    r->hadSelection = SelectionRange(&r->selA, &r->selB);
    r->hadFind = findHighlight_;
    r->findA = matchStart_;
    r->findB = matchEnd_;
    // Gives key commands a valid starting point before the worker has cut its first chunk.
    r->jumpPos = r->chunkStart = r->chunkEnd = r->from;
    r->widget = host_->Widget();
    if (rangeMode_ != nullptr)
        ClearSelection();
    selActive_ = false;
    findHighlight_ = false;
    HideCaret();
    // Set before the key filter and the worker, because the filter asks reading_ whether it is
    // modal and queued calls are dropped unless reading_ is their own reading.
    reading_ = r;
    readingActive_ = true;
    g_reader = this;
    // A modal reading gets its filter from ReadAllModal, once its event loop is in place.
    if (!modal)
        InstallReadingHook();
    host_->Notify(VEN_READSTART, 0);
    try {
        // The lambda holds its own reference, so the Reading outlives the thread function even
        // when the control has let go of it.
        r->worker = std::thread([this, r] { ReadingThread(r); });
    } catch (const std::system_error&) {
        // Thread creation can fail. Without resetting g_reader here, every later reading in the
        // process would be refused.
        reading_.reset();
        readingActive_ = false;
        g_reader = nullptr;
        RemoveReadingHook();
        ShowCaret();
    }
}

// Loops over cutting, speaking, waiting and looking for commands. It reads only from r and changes
// the control solely through queued calls, of which the last brings the ending.
void CVelEditor::ReadingThread(std::shared_ptr<Reading> r)
{
    const QPointer<QWidget> widget = r->widget; // taken on the user-interface thread
    auto post = [this, r, widget](std::function<void()> f) {
        if (widget)
            QMetaObject::invokeMethod(
                widget.data(),
                [this, r, f] {
                    // Runs later on the user-interface thread. The test drops calls left over from
                    // a reading that has ended or been replaced, so they cannot scroll or end a
                    // newer one.
                    if (reading_ == r && !r->finished)
                        f();
                },
                Qt::QueuedConnection);
    };
    post([this] { ReaderCtl(kReaderImeAside, 0); });
    VelParaPos lastStart = r->from;
    if (!r->empty) {
        if (r->readAll)
            r->savedPitch = static_cast<int>(SpeechGetStatus(kSpeechSetting, kPitchItem, 0));
        int d = r->pitchChange;
        // Turns the wish into the shift that really fits in 1 to 9: a saved pitch of 8 and a
        // change of 3 give 9, so d becomes 1. At 9 it becomes 0 and the pitch is never switched.
        if (d != 0)
            d = std::clamp(r->savedPitch + d, 1, 9) - r->savedPitch;
        int pitch = r->savedPitch;
        VelParaPos pos = r->from;
        std::string text;
        for (;;) {
            {
                std::lock_guard lock(r->m);
                // Published before the chunk is cut, so that a key command from now on moves
                // relative to this chunk and not the previous one.
                r->jumpPos = r->chunkStart = pos;
            }
            // The pitch changes only at paragraph heads, which is enough because nextChunk does
            // not join quoted and unquoted paragraphs.
            if (d != 0 && pos.offset == 0 && pos.para <= r->count()) {
                const int want = r->quoted(pos.para) ? r->savedPitch + d : r->savedPitch.load();
                if (want != pitch) {
                    SpeechSetStatus(kSpeechSetting, kPitchItem, want);
                    pitch = want;
                    r->nap(30);
                }
            }
            const VelParaPos start = pos;
            VelParaPos end;
            const int more = r->nextChunk(pos, &end, text);
            // Tested again because nextChunk may have spent seconds announcing a skip block.
            if (r->stop)
                break;
            {
                std::lock_guard lock(r->m);
                r->chunkStart = start;
                r->chunkEnd = end;
                r->haveChunk = true;
            }
            lastStart = start;
            // A selection is read without moving the view.
            if (r->kind != VECMD_READSELECTION)
                post([this, start, end] { FollowChunk(start, end); });
            if (!text.empty() && !r->pause) {
                if (r->speech)
                    SpeakText(text.c_str(), 0, 1);
                // Ends when the speech status leaves 1, on stop, or after about 30 seconds, so a
                // chunk that never reports its end cannot hold up the reading for good.
                for (int waited = 0; waited < 30000 && SpeechGetVStatus() == 1 && !r->stop; waited += 100)
                    r->nap(100);
            }
            // ReadingCommand holds the worker here while it works out a new position; only after
            // its release is the jump flag looked at.
            while (r->pause && !r->stop)
                r->nap(100);
            if (r->stop)
                break;
            // Comes before the test of more, so a jump made during the last chunk continues the
            // reading instead of ending it. The exchange takes the request exactly once.
            if (r->jump.exchange(false)) {
                std::lock_guard lock(r->m);
                pos = r->jumpPos;
                continue;
            }
            if (!more) {
                r->endedByItself = true;
                break;
            }
        }
        // The speech setting outlives this reading, so a pitch left shifted would affect all later
        // speech.
        if (pitch != r->savedPitch)
            SpeechSetStatus(kSpeechSetting, kPitchItem, r->savedPitch);
    } else {
        r->endedByItself = true;
    }
    {
        std::lock_guard lock(r->m);
        // Leaves the start of the last chunk for FinishReading, replacing a jump target that was
        // never read.
        r->jumpPos = lastStart;
    }
    SpeechCallEvents(20);
    if (!r->modal && r->speech) {
        // A stopped reading says a closing word, except for a selection; a read-all that reached
        // its end gives three beeps and another word. A modal reading stays silent.
        if (r->stop && r->kind != VECMD_READSELECTION) {
            const std::string pass = tv::cp::sj("パス");
            SpeakText(pass.c_str(), 0, 1);
        } else if (r->endedByItself && r->readAll && !r->empty) {
            for (int i = 0; i < 3; ++i) {
                SpeechBeep(2, 10, 0);
                r->nap(40);
            }
            const std::string end = tv::cp::sj("終わり");
            SpeakText(end.c_str(), 0, 1);
        }
    }
    const intptr_t lParam =
        (intptr_t(r->kind == VECMD_READSELECTION ? 1 : 0) << 16) | (r->endedByItself && !r->readAll ? 1 : 0);
    post([this] { ReaderCtl(kReaderImeBack, 0); });
    // Has to be the last call posted: once it has run, the reading is finished and later calls
    // would be dropped.
    post([this, lParam] { ReaderCtl(kReaderEnd, lParam); });
}

bool CVelEditor::ReadingChunk(VelParaPos* start, VelParaPos* end) const
{
    if (reading_ == nullptr)
        return false;
    std::lock_guard lock(reading_->m);
    // False until a first chunk has been cut, and for modal readings throughout; start and end are
    // then left untouched.
    if (!reading_->haveChunk || reading_->modal)
        return false;
    *start = reading_->chunkStart;
    *end = reading_->chunkEnd;
    return true;
}

void CVelEditor::FollowChunk(VelParaPos start, VelParaPos end)
{
    // the chunk's first and last character on the grid
    const TextPos first = PosOfPara(start);
    // The chunk end is exclusive, so the last character is the one before it. An empty chunk uses
    // its start for both.
    const TextPos last = PosOfPara(lessPos(start, end) ? doc_->LastCharBefore(end) : start);
    const int v = VisibleLines(), c = VisibleColumns();
    // Two rows are kept free below the chunk, but only in a read-all with more than 10 visible
    // lines.
    const int free = reading_ != nullptr && reading_->readAll && v > 10 ? 2 : 0;
    bool moved = false;
    // columns: to column 1 when the chunk fits from there, else from the chunk's start
    const int left = std::min(first.column, last.column), right = std::max(first.column, last.column) + 1;
    if (left < firstColumn_ || right > firstColumn_ + c - 1) {
        firstColumn_ = right <= c ? 1 : std::max(1, left);
        moved = true;
    }
    // lines: the first line visible, the last one at least two rows above the bottom when it can be
    const int top = first.Line(), bottom = last.Line();
    const int lastRow = firstLine_ + v - 1 - free;
    if (top < firstLine_ || bottom > lastRow) {
        firstLine_ = std::max(1, std::min(top, bottom - (v - 1 - free)));
        moved = true;
    }
    if (moved)
        UpdateScrollBars();
    RepaintAll();
}

void CVelEditor::StopReading() { StopReadingImpl(ReadingEnd::Full); }

// Ends the reading before an edit while leaving the caret where it is, as the edit is about to
// work at that place.
void CVelEditor::BeforeTextChange() { StopReadingImpl(ReadingEnd::TextChange); }

// Works synchronously: on return the worker has been joined and reading_ is empty. The local
// reference keeps the Reading alive after the member is reset.
void CVelEditor::StopReadingImpl(ReadingEnd how)
{
    const std::shared_ptr<Reading> r = reading_;
    if (r == nullptr)
        return;
    // Stop is set and the sleeper woken before the join, which could otherwise last until the
    // chunk is spoken. The worker's queued calls do not wait for this thread, so they cannot block
    // the join.
    r->stop = true;
    r->cv.notify_all();
    if (!r->finished) // a finished reading says nothing more; other speech is left alone
        StopSpeech();
    if (r->worker.joinable())
        r->worker.join();
    // The worker's own ending call may still be in the queue. The ending is done here directly,
    // and the queued call is dropped later because reading_ has changed.
    if (how != ReadingEnd::ControlGone && !r->finished) {
        ReaderCtl(kReaderImeBack, 0);
        endingForced_ = true;                          // no closing words
        textChanging_ = how == ReadingEnd::TextChange; // the caret stays
        ReaderCtl(kReaderEnd, 0);
        endingForced_ = textChanging_ = false;
        return;
    }
    // For a control being destroyed: the host is not called and nothing is repainted. ownerGone
    // tells ReadAllModal, which may still be on the stack, to leave the members alone.
    r->finished = true;
    r->ownerGone = how == ReadingEnd::ControlGone;
    if (r->loop != nullptr)
        r->loop->quit();
    reading_.reset();
    readingActive_ = false;
    RemoveReadingHook();
    g_reader = nullptr;
}

void CVelEditor::FinishReading(const std::shared_ptr<Reading>& r)
{
    if (r->worker.joinable())
        r->worker.join(); // it has posted its last call; this returns at once
    r->finished = true;
    RemoveReadingHook();
    g_reader = nullptr;
    VelParaPos last;
    {
        std::lock_guard lock(r->m);
        last = r->jumpPos;
    }
    // the text is about to change: the caret stays and the old selection and match mean nothing
    const bool textChanging = textChanging_;
    // Either the old view returns and the caret stays, or the caret goes to the start of the last
    // chunk read. The range check covers a position that no longer exists.
    if (r->restoreView || textChanging) {
        firstLine_ = r->firstLine;
        firstColumn_ = r->firstColumn;
    } else if (last.para >= 1 && last.para <= ParaCount()) {
        MoveCaretTo(last);
        ScrollCaretIntoView();
    }
    if (textChanging)
        return;
    if (r->hadSelection)
        SelectRange(r->selA, r->selB);
    if (r->hadFind) {
        findHighlight_ = true;
        matchStart_ = r->findA;
        matchEnd_ = r->findB;
    }
    UpdateScrollBars();
    if (!r->restoreView)
        NotifyCursorStatus();
}

// The user-interface side of the worker's messages. imeAside_ makes the input method calls
// harmless to repeat: the host hears of a change only once, even though the ending also puts the
// input method back.
void CVelEditor::ReaderCtl(int code, intptr_t lParam)
{
    if (code == kReaderImeAside) {
        if (!imeAside_) {
            imeAside_ = true;
            host_->InputMethodChanged(true);
        }
        return;
    }
    if (code == kReaderImeBack) {
        if (imeAside_) {
            imeAside_ = false;
            host_->InputMethodChanged(false);
        }
        return;
    }
    if (code != kReaderEnd || reading_ == nullptr)
        return;
    const std::shared_ptr<Reading> r = reading_;
    FinishReading(r);
    reading_.reset();
    if (imeAside_) {
        imeAside_ = false;
        host_->InputMethodChanged(false);
    }
    HideCaret();
    if ((lParam >> 16) != 0)
        RepaintAll();
    else
        RepaintAll();
    readingActive_ = false;
    ShowCaret();
    if ((lParam & 0xFFFF) != 0)
        say::PlayWrapTones();
    // After a normal ending the character at the caret is spoken, once the closing words are out.
    // A forced ending skips this, so the edit or command that caused it is not delayed.
    if (SpeechOn() && !endingForced_) {
        say::WaitForSpeech();
        say::SilenceSpeech();
        say::SayChar(caret_.Lead(), caret_.Trail());
    }
    if (r->loop != nullptr)
        r->loop->quit();
    host_->Notify(VEN_READEND, 0);
}

// ---- keys while reading ----

namespace {

// Installed on the application object, so it sees the events of all its widgets and not just those
// of the editor. It decides about mouse and input method events itself and hands keys to
// ReadingKey.
class ReadingKeyFilter : public QObject {
public:
    ReadingKeyFilter(CVelEditor* editor, bool modal) : editor_(editor), modal_(modal) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        (void)watched;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepting this event tells Qt not to treat the key as a shortcut; it then arrives as
            // an ordinary key press, which the reading can use.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            return editor_->ReadingKey(tv::keys::vkFromEvent(*key), tv::keys::modifiersFromQt(key->modifiers()),
                                       event->type() == QEvent::KeyPress);
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (modal_)
                return true;
            // The click only requests the stop and is passed on, so the widget still receives it.
            if (event->type() == QEvent::MouseButtonPress &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                auto* w = qobject_cast<QWidget*>(watched);
                if (w != nullptr && (w == editor_->Widget() || editor_->Widget()->isAncestorOf(w)))
                    editor_->StopByUser();
            }
            return false;
        case QEvent::InputMethod:
            if (modal_) {
                const auto* im = static_cast<QInputMethodEvent*>(event);
                // Composed input is swallowed in a modal reading, but a committed full-width space
                // counts as the Space key, so Space also stops the reading while an input method
                // is on.
                if (im->commitString() == QString(QChar(0x3000)))
                    editor_->ReadingKey(32, 0, true);
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    CVelEditor* editor_;
    bool modal_;
};

} // namespace

QWidget* CVelEditor::Widget() const { return host_->Widget(); }

void CVelEditor::InstallReadingHook()
{
    if (keyFilter_ != nullptr || qApp == nullptr)
        return;
    keyFilter_ = std::make_unique<ReadingKeyFilter>(this, reading_ != nullptr && reading_->modal);
    qApp->installEventFilter(keyFilter_.get());
}

void CVelEditor::RemoveReadingHook()
{
    if (keyFilter_ != nullptr && qApp != nullptr)
        qApp->removeEventFilter(keyFilter_.get());
    keyFilter_.reset();
}

// Only asks for the stop and does not join. The worker leaves its loop, says its closing word and
// posts the regular ending, unlike StopReadingImpl, which finishes at once.
void CVelEditor::StopByUser()
{
    if (reading_ == nullptr)
        return;
    reading_->stop = true;
    reading_->cv.notify_all();
    StopSpeech();
}

// True means the key is swallowed. While a reading runs that holds for every key, including
// releases, so none of them edits the text.
bool CVelEditor::ReadingKey(int vk, unsigned mods, bool press)
{
    using namespace tv::keys;
    const std::shared_ptr<Reading> r = reading_;
    if (r == nullptr || r->finished)
        return false;
    if (!press)
        return true;
    if (r->modal) {
        r->stop = true;
        r->cv.notify_all();
        StopSpeech();
        // Any key stops a modal reading, but only the first is kept as the result; keys that
        // arrive before the worker has ended are swallowed.
        if (r->modalKey == 0) {
            r->modalKey = vk;
            SpeechSetStatus(kSpeechSetting, kPitchItem, r->savedPitch);
        }
        return true;
    }
    // Escape stops each kind of reading, and a selection reading stops on any key. The shorter
    // readings below swallow other keys without effect.
    if (vk == VK_ESCAPE || r->kind == VECMD_READSELECTION) {
        r->stop = true;
        r->cv.notify_all();
        StopSpeech();
        return true;
    }
    if (!r->readAll)
        return true;
    if (vk == VK_RETURN && mods == 0 && opt_.stopLikeScreenReader != 0) {
        // Cleared so that FinishReading puts the caret at the place reached instead of restoring
        // the old view.
        r->restoreView = false;
        r->stop = true;
        r->cv.notify_all();
        StopSpeech();
        return true;
    }
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU)
        return true;
    const int key = keyWord(mods, vk);
    // The reading keys take precedence; quick find is asked only when they do not know the key.
    int command = LookupReadKey(key);
    if (command == 0)
        command = LookupQuickFindKey(key);
    if (command != 0)
        ReadingCommand(command);
    return true;
}

void CVelEditor::ReadingCommand(int command)
{
    const std::shared_ptr<Reading> r = reading_;
    if (r == nullptr)
        return;
    // Keeps the worker from going on to the next chunk while the target is computed from the
    // current one. Each path below reaches the release at the end.
    r->pause = true;
    VelParaPos pos;
    {
        std::lock_guard lock(r->m);
        pos = r->jumpPos;
    }
    const VelParaPos was = pos;
    const int count = ParaCount();
    bool moved = false;
    auto heading = [&](int n) {
        const char* pats[] = {kHeadingPattern1, kHeadingPattern2, kHeadingPattern3};
        return tv::cp::sj(pats[n]);
    };
    switch (command) {
    // The position stays the same, but moved forces a jump to it, so the current chunk is spoken
    // again with the new setting.
    case VECMD_SPEEDTOGGLE:
    case VECMD_VOLUMETOGGLE:
        StopSpeech();
        SpeechCommand(command == VECMD_SPEEDTOGGLE ? "SetSpeedToggle" : "SetVolumeToggle", 0, 0);
        moved = true;
        break;
    case VECMD_RD_PREVPARA:
        if (pos.para > 1)
            pos = {pos.para - 1, 0};
        break;
    case VECMD_RD_NEXTPARA:
        if (pos.para < count)
            pos = {pos.para + 1, 0};
        break;
    case VECMD_RD_PARAHEAD:
        pos.offset = 0;
        break;
    case VECMD_RD_NEXTLINE: {
        TextPos t = PosOfPara(pos);
        if (NextLineStart(t) < kPosRefused)
            pos = ParaPosOf(t);
        break;
    }
    case VECMD_RD_STOPCHUNK:
        // No jump is requested, so the worker simply goes on to the next chunk.
        StopSpeech();
        break;
    case VECMD_RD_NEXTBLOCK:
    case VECMD_RD_PREVBLOCK: {
        const int step = command == VECMD_RD_NEXTBLOCK ? 1 : -1;
        // Starts beside the current paragraph, so repeating the command from a blank one finds the
        // next. Without a hit the position and the speech stay as they are.
        for (int p = pos.para + step; p >= 1 && p <= count; p += step)
            if (SjisIsBlankLine(ParaText(p).c_str())) {
                pos = {p, 0};
                break;
            }
        break;
    }
    case VECMD_RD_NEXTHEAD1:
    case VECMD_RD_NEXTHEAD2:
    case VECMD_RD_NEXTHEAD3:
        // Halving the distance from the first id picks the pattern: distances 0, 2 and 4 give
        // indexes 0, 1 and 2.
        FindPatternInNextPara(pos, heading((command - VECMD_RD_NEXTHEAD1) / 2));
        break;
    case VECMD_RD_PREVHEAD1:
    case VECMD_RD_PREVHEAD2:
    case VECMD_RD_PREVHEAD3:
        FindPatternInPrevPara(pos, heading((command - VECMD_RD_PREVHEAD1) / 2));
        break;
    case VECMD_RD_NEXTFOUND:
    case VECMD_RD_PREVFOUND: {
        VelParaPos s, e;
        const bool fwd = command == VECMD_RD_NEXTFOUND;
        if (!lastFind_.empty() && (lastPattern_ ? FindPattern(pos, lastFind_, fwd, true, &s, &e)
                                                : FindText(pos, lastFind_, fwd, true, lastExact_, &s, &e)))
            pos = s;
        break;
    }
    case VECMD_RD_SKIPQUOTE:
    case VECMD_RD_BACKQUOTE: {
        auto quoted = [&](int p) { return r->quoted(p); };
        int p = pos.para;
        if (command == VECMD_RD_SKIPQUOTE) {
            // Works only from inside a quoted block. If the block reaches the end of the text
            // there is nowhere to go, and reading continues unchanged.
            if (quoted(p)) {
                while (p <= count && quoted(p))
                    ++p;
                if (p <= count) {
                    StopSpeech();
                    // Back to the normal pitch, so that the announcement does not sound like part
                    // of the quote.
                    SpeechSetStatus(kSpeechSetting, kPitchItem, r->savedPitch);
                    say::SayWord("スキップ");
                    say::WaitForSpeech();
                    pos = {p, 0};
                }
            }
        } else {
            // Goes back to the nearest quoted paragraph and from there to the head of its block:
            // with 4 to 6 quoted, both 9 and 5 lead to 4.
            while (p >= 1 && !quoted(p))
                --p;
            while (p > 1 && quoted(p - 1))
                --p;
            if (p >= 1 && quoted(p)) {
                StopSpeech();
                say::SayWord("バック");
                say::WaitForSpeech();
                pos = {p, 0};
            }
        }
        break;
    }
    default:
        if (command >= VECMD_QUICKFIND_NEXT1 && command <= VECMD_QUICKFIND_PREV20) {
            const bool fwd = command <= VECMD_QUICKFIND_NEXT20;
            const int slot = (fwd ? command - VECMD_QUICKFIND_NEXT1 : command - VECMD_QUICKFIND_PREV1);
            if (slot >= 0 && slot < 20) {
                const QuickFindSlot& q = opt_.quickFind[static_cast<size_t>(slot)];
                VelParaPos s, e;
                // Method 2 searches with a pattern, 1 sets the exact flag of the text search, and
                // other values search plain text. An empty slot does nothing.
                if (!q.text.empty() && (q.method == 2 ? FindPattern(pos, q.text, fwd, true, &s, &e)
                                                      : FindText(pos, q.text, fwd, true, q.method == 1, &s, &e)))
                    pos = s;
            }
        }
        break;
    }
    // The order matters: first the position under the lock, then the flag, and last the release of
    // the pause. The worker leaving its pause then finds both the request and its target. A
    // command that changed nothing lets the current speech go on.
    if (moved || !samePos(pos, was)) {
        StopSpeech();
        {
            std::lock_guard lock(r->m);
            r->jumpPos = pos;
        }
        r->jump = true;
    }
    r->pause = false;
    r->cv.notify_all();
}

// Blocks in a nested event loop until the reading ends, and returns the key that stopped it, or 0
// when it ended otherwise or did not start.
int CVelEditor::ReadAllModal()
{
    if (reading_ != nullptr || HasSelection())
        return 0;
    StartReadingCommon(VECMD_READALL, true);
    const std::shared_ptr<Reading> r = reading_;
    if (r == nullptr)
        return 0;
    QEventLoop loop;
    // The worker may already have posted its ending, but queued calls run only once the loop below
    // processes events, so the pointer is set in time.
    r->loop = &loop;
    InstallReadingHook();
    if (!r->finished)
        loop.exec();
    r->loop = nullptr;
    SpeechCallEvents(20);
    if (!r->ownerGone) // else the control was deleted inside the loop: nothing of it is left to touch
        RemoveReadingHook();
    return r->modalKey;
}

// ---- the reading commands ----

void CVelEditor::OnReadingCommand(int id)
{
    switch (id) {
    case VECMD_READCURLINE:
    case VECMD_READCURPARA:
    case VECMD_READCURLINEFRONT:
    case VECMD_READCURLINEAFTER:
    case VECMD_READALL:
    case VECMD_READSELECTION:
        StartReading(id);
        return;
    case VECMD_READCURPOS:
        ReadCursorPosition();
        return;
    case VECMD_READCURATRB:
        ReadCharAttribute();
        return;
    case VECMD_READCURCODE:
        ReadCharCode();
        return;
    case VECMD_READCURBRAILE:
        ReadCharBraille();
        return;
    default:
        CVelEditCtrl::OnReadingCommand(id);
        return;
    }
}

void CVelEditor::ReadCursorPosition()
{
    int line = 0, column = 0;
    GetCaretLineColumn(&line, &column);
    say::SayPosition(line, column);
}

void CVelEditor::ReadCharAttribute()
{
    const unsigned lead = caret_.Lead(), trail = caret_.Trail();
    // Positions without a printable character are left to the ordinary character speech, as they
    // have no width or letter kind to report.
    if (lead == 0 || lead == 13 || lead == 26) {
        say::SayChar(lead, trail);
        return;
    }
    if (lead == '\t') {
        say::SayWord("タブ");
        return;
    }
    if (lead == ' ') {
        say::SayWord("スペース");
        return;
    }
    char ch[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
    const unsigned cls = SjisCharClass(ch) & 0xFFFF;
    const bool wide = trail != 0;
    std::string kindWord;
    // The kana classes are tested before the symbol class, so a character belonging to both is
    // named as kana.
    if ((cls & kClassHiragana) != 0)
        kindWord = "ひらがな";
    else if ((cls & kClassKatakana) != 0)
        kindWord = "カタカナ";
    else if (!wide && lead >= 'A' && lead <= 'Z')
        kindWord = "アルファベット　おおもじ";
    else if (!wide && lead >= 'a' && lead <= 'z')
        kindWord = "アルファベット　こもじ";
    else if (wide && lead == 0x82 && trail >= 0x60 && trail <= 0x80)
        kindWord = "アルファベット　おおもじ";
    else if (wide && lead == 0x82 && trail > 0x80 && trail <= 0x9A)
        kindWord = "アルファベット　こもじ";
    else if ((cls & kClassSymbol) != 0 || lead == '_')
        kindWord = "記号";
    // A character that fits none of the tests gets only the spoken guide, without a word for its
    // width.
    if (kindWord.empty()) {
        SpeakCharGuide(ch, 6);
        return;
    }
    // The setting is switched on just for this one guide when it was off, and put back afterwards;
    // a non-zero value is left alone.
    const intptr_t was = SpeechGetStatus(kSpeechSetting, 6, 0);
    if (was == 0)
        SpeechSetStatus(kSpeechSetting, 6, 1);
    SpeakCharGuide(ch, 0);
    if (was == 0)
        SpeechSetStatus(kSpeechSetting, 6, was);
    say::SayWord(std::string(wide ? " 全角 " : " 半角 ") + kindWord);
}

void CVelEditor::ReadCharCode()
{
    const unsigned lead = caret_.Lead(), trail = caret_.Trail();
    if (lead == 0 || lead == 26) {
        Beep();
        return;
    }
    // A two-byte character is joined with the lead byte on top: 0x82 0xA0 gives 82a0. A single
    // byte has the same value in both codes.
    const unsigned sjis = trail != 0 ? (lead << 8) | trail : lead;
    const unsigned jis = trail != 0 ? SjisToJis(sjis) : lead;
    char s[5], j[5];
    // The mask limits the value to four hex digits, which with the NUL fill the buffer exactly; a
    // half-width A gives "0041".
    std::snprintf(s, sizeof s, "%04x", sjis & 0xFFFF);
    std::snprintf(j, sizeof j, "%04x", jis & 0xFFFF);
    char words[128];
    // Spaces between the digits keep the voice from reading them as one number or word.
    std::snprintf(words, sizeof words, "シフトジスコード %c %c %c %c ジスコード  %c %c %c %c", s[0], s[1], s[2], s[3],
                  j[0], j[1], j[2], j[3]);
    say::SayWord(words);
}

void CVelEditor::ReadCharBraille()
{
    const unsigned lead = caret_.Lead(), trail = caret_.Trail();
    // Where no printable character stands at the caret, a beep replaces the braille guide.
    if (lead == 0 || lead == 13 || lead == 26) {
        Beep();
        return;
    }
    const char ch[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
    SpeakCharGuide(ch, 9);
}
