// The editor control: life cycle, options, key and character dispatch, the command dispatcher,
// focus, size, scroll, wheel, mouse and the input method.

#include "editor/VelEditCtrl.h"

#include "editor/EditPhrases.h"
#include "editor/LinkScanner.h"
#include "editor/RepeatReader.h"
#include "editor/SjisText.h"
#include "editor/VelRangeMode.h"
#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"
#include "platform/keys/Keys.h"
#include "platform/sound/Sound.h"
#include "shared/SpeechApi.h"

#include <QFontMetrics>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace tv::edit;
using tv::cp::sj;

namespace {

// Process-wide editor state shared by every control.
bool g_insertMode = true;
std::vector<KeyRow> g_customKeys; // ends with a key word 0 when set

} // namespace

bool CVelEditCtrl::InsertMode() { return g_insertMode; }

// A null table leaves the vector empty, and that is what OnKeyDown tests before it searches; keys
// then go straight to the built-in map.
void CVelEditCtrl::SetKeyMap(const KeyRow* rows)
{
    g_customKeys.clear();
    if (rows == nullptr)
        return;
    for (; rows->key != 0; ++rows)
        g_customKeys.push_back(*rows);
    // The loop stops before copying the closing row, so one is added here: FindCustomKey gets a
    // bare pointer with no length and needs the key word 0 to end its search.
    g_customKeys.push_back({0, 0});
}

CVelEditCtrl::CVelEditCtrl(VelEditHost* host) : host_(host)
{
    opt_.quoteChars = sj(">|＞〉》");
    leftMargin_ = textLeft_ = opt_.leftMargin;
    topMargin_ = textTop_ = opt_.topMargin;
    wrap_.wrapWidth = opt_.wrapWidth;
    wrap_.tabWidth = opt_.tabWidth;
    // The document is built from the address of wrap_, so the wrap and tab widths are filled in
    // above this line.
    doc_ = std::make_unique<CVelEditDoc>(0, &wrap_);
    undo_ = std::make_unique<CVelUndoMgr>(this, kUndoActionBlock, kUndoEntryBlock, opt_.undoBudget, 0);
    work_.Init(4095, 1);
    // The lambda makes a virtual call. While this constructor runs it reaches the empty
    // BeforeTextChange of this class; a derived override takes part only after the constructor is
    // done.
    doc_->SetBeforeChange([this] { BeforeTextChange(); });
    doc_->Create();
    // until the widget has a size the text wraps at 80 columns
    doc_->Lines()->SetWrapWidth(80);
    doc_->Lines()->Rebuild();
    UpdateFontMetrics();
    BindLine(caret_, 1);
    SetColumn(true, caret_, 1, false);
    prevCaret_ = anchor_ = selStart_ = selEnd_ = caret_;
}

CVelEditCtrl::~CVelEditCtrl()
{
    // Repeat reading works on this control, so it stops while the text still exists. The undo
    // manager has this control as its host and Doc() dereferences doc_, so the document is
    // released last.
    stopRepeatReading(this);
    rangeMode_.reset();
    undo_.reset();
    doc_.reset();
}

// ---- text ----

void CVelEditCtrl::SetText(const std::string& cp932)
{
    // Characters gathered by OnChar but not yet inserted belong to the old text. Dropping them
    // keeps a later FlushTyped from typing them into the new one.
    typed_.clear();
    CancelComposition();
    selActive_ = false;
    rangeMode_.reset();
    selKind_ = 0;
    char* buffer = static_cast<char*>(std::malloc(cp932.size() + 4));
    if (buffer == nullptr)
        return;
    std::memcpy(buffer, cp932.data(), cp932.size());
    // A plain byte replacement is enough: in code page 932 a trail byte is 0x40 or higher, so a
    // byte of 9 is a real tab and not half of a character. The length stays the same.
    if (tabMode_ != 0)
        std::replace(buffer, buffer + cp932.size(), '\t', ' ');
    int code = 0, style = 0, endMark = 0, bom = 0;
    doc_->LoadBuffer(buffer, cp932.size(), code, &style, &endMark, &bom, 0, 0, nullptr);
    AfterLoad();
}

int CVelEditCtrl::LoadFile(const std::string& path, int codeType)
{
    CancelComposition();
    selActive_ = false;
    rangeMode_.reset();
    selKind_ = 0;
    int style = 0, endMark = 0, bom = 0;
    const int result = doc_->Load(path, codeType, &style, &endMark, &bom, 0, 0, nullptr);
    if (result == kLoadOk)
        TabsToSpaces();
    fileKnown_ = result == kLoadOk;
    // Runs whatever the load result was, so caret, undo history and scroll position are reset
    // after a failed load too.
    AfterLoad();
    return result;
}

void CVelEditCtrl::TabsToSpaces()
{
    if (tabMode_ == 0)
        return;
    // The memchr test comes first so that a paragraph without tabs is neither copied nor assigned
    // again.
    for (CVelParaNode* p = doc_->Paras()->Head(); p != nullptr; p = p->next)
        if (std::memchr(p->text.Text(), '\t', static_cast<size_t>(p->text.Length())) != nullptr) {
            std::string t(p->text.Text(), static_cast<size_t>(p->text.Length()));
            std::replace(t.begin(), t.end(), '\t', ' ');
            p->text.Assign(t.data(), static_cast<int>(t.size()));
        }
}

void CVelEditCtrl::AfterLoad()
{
    // The recorded steps describe the text that was just replaced and could not be applied to the
    // new one.
    undo_->DiscardAll();
    undo_->ResetChangeCount();
    firstLine_ = firstColumn_ = 1;
    UpdateWrapWidth(); // the document wrapped at the present width; this re-wraps only when it changed
    BindLine(caret_, 1);
    SetColumn(true, caret_, 1, false);
    // Each position carries a line record that points into the document's nodes. All of them are
    // bound to the new text here, before the repaint, so none still refers to the old one.
    anchor_ = selStart_ = selEnd_ = prevCaret_ = caret_;
    desiredColumn_ = 1;
    RepaintAll();
    UpdateScrollBars();
    ShowCaret();
    NotifyCursorStatus();
}

std::string CVelEditCtrl::Text() const
{
    std::string out;
    for (CVelParaNode* p = doc_->Paras()->Head(); p != nullptr; p = p->next) {
        // The separator goes before each paragraph but the first, so the text does not end with an
        // added line end: paragraphs "a" and "b" give "a", CR LF, "b".
        if (p != doc_->Paras()->Head())
            out += "\r\n";
        out.append(p->text.Text(), static_cast<size_t>(p->text.Length()));
    }
    return out;
}

void CVelEditCtrl::ClearText() { SetText(std::string()); }

// ---- options ----

void CVelEditCtrl::SetCursorOptions(int freeCaret, int doubleStep)
{
    opt_.freeCaret = freeCaret;
    opt_.doubleStep = doubleStep;
}

void CVelEditCtrl::SetPageLines(int lines) { opt_.pageLines = lines; }

void CVelEditCtrl::SetPageWindow(int half)
{
    opt_.halfPage = half != 0;
    // Clears a fixed line count set earlier through SetPageLines, so the page size is no longer
    // tied to a number of lines.
    opt_.pageLines = 0;
}

void CVelEditCtrl::SetCaretType(int bar)
{
    opt_.barCaret = bar != 0;
    HideCaret();
    ShowCaret();
}

void CVelEditCtrl::SetFont(const std::string& cp932Face, int tenthsOfPoint, int bold)
{
    opt_.fontFace = cp932Face.substr(0, 31);
    opt_.fontSize = tenthsOfPoint;
    opt_.fontBold = bold;
    UpdateFontMetrics();
    // With wrap width 0 the text wraps at the window, and a new cell width changes how many
    // columns fit, so the lines are built again. A fixed wrap width is counted in columns and
    // needs only the caret placed. The same holds before the first OnSize, when there is no window
    // width to wrap to.
    if (opt_.wrapWidth != 0 || clientWidth_ <= 0)
        PlaceCaretAfterLayout();
    else
        RewrapKeepingCaret();
    RepaintAll();
    ShowCaret();
}

void CVelEditCtrl::SetLayout(const LayoutOption& l)
{
    opt_.showLineNumbers = l.lineNumbers;
    opt_.showRuler = l.ruler;
    opt_.showParaEnd = l.paraEnd;
    opt_.showTab = l.tab;
    opt_.showWideSpace = l.wideSpace;
    opt_.showEndMark = l.endMark;
    // The option is stored the other way round from how it arrives: 0 in countByDisplayLine turns
    // counting by paragraph on.
    opt_.countByParagraph = l.countByDisplayLine == 0;
    opt_.lineSpacing = l.lineSpacing;
    opt_.leftMargin = l.leftMargin;
    opt_.topMargin = l.topMargin;
    leftMargin_ = l.leftMargin;
    topMargin_ = l.topMargin;
    UpdateWrapWidth();
    RepaintAll();
    ShowCaret();
}

void CVelEditCtrl::SetScrollBars(int vertical, int horizontal)
{
    opt_.vScrollBar = vertical != 0;
    opt_.hScrollBar = horizontal != 0;
    host_->ShowScrollBar(Qt::Vertical, opt_.vScrollBar != 0);
    host_->ShowScrollBar(Qt::Horizontal, opt_.hScrollBar != 0);
    UpdateScrollBars();
}

void CVelEditCtrl::SetColors(const COLORREF* backgrounds, const COLORREF* texts)
{
    // Reads kColorPairs entries from each array without a test, so both must be non-null and at
    // least that long.
    std::copy(backgrounds, backgrounds + kColorPairs, opt_.background.begin());
    std::copy(texts, texts + kColorPairs, opt_.textColor.begin());
    RepaintAll();
}

void CVelEditCtrl::SetWrap(int wrapWidth, int tabWidth, int kinsoku, const char* head, const char* tail)
{
    const int oldWrap = opt_.wrapWidth, oldTab = opt_.tabWidth, oldKinsoku = opt_.kinsoku;
    const std::string oldHead = opt_.kinsokuHead, oldTail = opt_.kinsokuTail;
    // Width 0 keeps its own meaning, wrapping at the window; 1 to 7 are raised to 8. The tab width
    // is then held between 1 and the wrap width, so a call with wrap 3 and tab 12 ends as 8 and 8.
    if (wrapWidth >= 1 && wrapWidth <= 7)
        wrapWidth = 8;
    if (tabWidth <= 0)
        tabWidth = 1;
    if (wrapWidth != 0 && tabWidth > wrapWidth)
        tabWidth = wrapWidth;
    opt_.wrapWidth = wrapWidth;
    opt_.tabWidth = tabWidth;
    opt_.kinsoku = kinsoku;
    opt_.kinsokuHead = head != nullptr ? head : "";
    opt_.kinsokuTail = tail != nullptr ? tail : "";
    wrap_.wrapWidth = wrapWidth;
    wrap_.tabWidth = tabWidth;
    wrap_.kinsoku = kinsoku;
    // wrap_ keeps bare pointers into the two strings of opt_. The strings are assigned first, and
    // code that assigns them again must renew these pointers as well.
    wrap_.kinsokuHead = opt_.kinsokuHead.c_str();
    wrap_.kinsokuTail = opt_.kinsokuTail.c_str();
    if (oldWrap != wrapWidth || oldTab != tabWidth || oldKinsoku != kinsoku || oldHead != opt_.kinsokuHead ||
        oldTail != opt_.kinsokuTail) {
        doc_->Lines()->SetWrapParams(tabWidth, kinsoku, wrap_.kinsokuHead, wrap_.kinsokuTail);
        // Width 0 is not a column count and is not passed on; the width in columns then comes from
        // the window, as in OnSize.
        if (wrapWidth != 0)
            doc_->Lines()->SetWrapWidth(wrapWidth);
        RewrapKeepingCaret();
    }
    // Stands outside the test above, so each call empties the undo history, even one that repeats
    // the present values.
    undo_->DiscardAll();
    PlaceCaretAfterLayout();
    RepaintAll();
    ShowCaret();
}

void CVelEditCtrl::SetEditKeys(int shiftSelection, int copyClearsSelection, int enterMovesDown)
{
    opt_.shiftSelection = shiftSelection;
    opt_.copyClearsSelection = copyClearsSelection;
    opt_.enterMovesDown = enterMovesDown;
}

void CVelEditCtrl::SetUndoSize(int kilobytes)
{
    // A kilobyte counts as 1000 bytes here: 1 is raised to 4 and gives 4000 bytes, and 5000 is
    // lowered to 2048 and gives 2048000.
    const int v = std::clamp(kilobytes, 4, 2048);
    const int budget = v * 1000;
    if (budget != opt_.undoBudget) {
        opt_.undoBudget = budget;
        undo_->SetBudget(budget, 0);
    }
}

void CVelEditCtrl::SetImeColors(int closeAfter, const ImeColor* four)
{
    opt_.closeImeAfterComposition = closeAfter;
    std::copy(four, four + 4, opt_.imeColors.begin());
}

void CVelEditCtrl::SetReading(const ReadingOption& r)
{
    opt_.repeatUpDown = r.repeatUpDown;
    opt_.repeatLeftRight = r.repeatLeftRight;
    opt_.wrapTones = r.wrapTones;
    opt_.spaceTone = r.spaceTone;
    opt_.blankTone = r.blankTone;
    opt_.readLineFromHead = r.readLineFromHead;
    opt_.speakPassedOver = r.speakPassedOver;
    opt_.readAfterFind = r.readAfterFind;
    opt_.positionAfterFind = r.positionAfterFind;
    opt_.stopLikeScreenReader = r.stopLikeScreenReader;
    opt_.positionFormat = r.positionFormat;
    say::SetSpaceTone(r.spaceTone);
    say::SetBlankTone(r.blankTone);
    say::SetPositionFormat(r.positionFormat);
}

void CVelEditCtrl::SetMailRead(const MailReadOption& m)
{
    // the field holds 127 bytes and its terminator; a longer text is cut on a character boundary
    std::string quotes = m.quoteChars != nullptr ? m.quoteChars : "";
    size_t keep = 0;
    while (keep < quotes.size()) {
        const size_t n = SjisCharLen(quotes.c_str() + keep);
        // A character that does not fit whole is left out. With 126 bytes kept and a two-byte
        // character next, 126 + 2 passes 127, so the text ends at 126 instead of on a lone lead
        // byte.
        if (keep + n > kQuoteCharsMax)
            break;
        keep += n;
    }
    opt_.quoteChars = quotes.substr(0, keep);
    opt_.colourQuoted = m.colourQuoted;
    opt_.quotedPitchChange = m.pitchChange;
    opt_.readPastQuotes = m.readPastQuotes;
    opt_.readThroughLineEnds = m.readThroughLineEnds;
    opt_.briefUrls = m.briefUrls;
    RepaintAll();
}

void CVelEditCtrl::SetQuickFind(const QuickFindSlot* twenty) { std::copy(twenty, twenty + 20, opt_.quickFind.begin()); }

void CVelEditCtrl::SetSkipPatterns(const std::vector<SkipPattern>* patterns)
{
    skipPatterns_ = patterns != nullptr ? *patterns : std::vector<SkipPattern>();
}

void CVelEditCtrl::SetRedraw(bool on)
{
    // Set before the repaint is asked for, so that the request is made with drawing already on.
    drawing_ = on;
    if (on) {
        RepaintAll();
        ShowCaret();
    } else {
        HideCaret();
    }
}

// ---- undo host ----

void CVelEditCtrl::Beep() { tv::sound::play(tv::sound::Sound::Default); }

void CVelEditCtrl::Speak(const std::string& text)
{
    if (SpeechOn())
        SpeakText(text.c_str(), 4, 0);
}

bool CVelEditCtrl::KeyDownPending() { return say::KeyWaiting(); }

void CVelEditCtrl::Notify(int code) { host_->Notify(code, 0); }

void CVelEditCtrl::EndSelection() { ClearSelection(); }

void CVelEditCtrl::PlaceCaret(const VelDisplayPos& pos, bool fullRepaint)
{
    MoveCaretTo(doc_->ParaPosOf(pos));
    if (fullRepaint)
        RepaintAll();
}

void CVelEditCtrl::RepaintFrom(const VelDisplayPos& pos, bool whole)
{
    if (whole)
        RepaintAll();
    else
        RepaintLines(pos.line, INT_MAX);
}

void CVelEditCtrl::UpdateCaretAndScroll()
{
    EnsureVisibleOrRepaint();
    NotifyCursorStatus();
}

void CVelEditCtrl::RederiveCaret()
{
    const int line = std::min(caret_.Line(), doc_->Lines()->Count());
    const int column = caret_.column;
    TextPos pos;
    BindLine(pos, line);
    SetColumn(true, pos, column, opt_.freeCaret != 0);
    if (pos.Line() != caret_.Line() || pos.column != caret_.column)
        prevCaret_ = caret_;
    caret_ = pos;
}

void CVelEditCtrl::NotifyCursorStatus()
{
    int32_t status[5]{};
    GetCaretLineColumn(&status[0], &status[1]);
    status[2] = opt_.countByParagraph != 0 ? doc_->Paras()->Count() : doc_->Lines()->Count();
    status[3] = doc_->Lines()->WrapWidth();
    const unsigned lead = caret_.Lead();
    // The character under the caret as one number: a paragraph end gives 0x0D0A, the end of the
    // text 0, a two-byte character lead * 256 + trail, so 0x82 and 0xA0 give 0x82A0, and a single
    // byte gives itself.
    status[4] = lead == 13            ? 0x0D0A
                : lead == 26          ? 0
                : caret_.Trail() != 0 ? static_cast<int>(lead * 256 + caret_.Trail())
                                      : static_cast<int>(lead);
    // The value is the address of a local array, so the receiver must read or copy it before
    // Notify returns.
    host_->Notify(VEN_CURSOR, reinterpret_cast<intptr_t>(status));
    host_->InputMethodChanged(false);
}

// ---- keys ----

bool CVelEditCtrl::OnKeyDown(int vk, unsigned mods, bool autoRepeat, bool extended)
{
    using namespace tv::keys;
    // Delete and Backspace leave lastDeletion_ as it is, apart from an extended Backspace, which
    // sets -1. Other keys, the modifiers included, put it back to 0.
    if (vk == VK_BACK) {
        if (extended)
            lastDeletion_ = -1;
    } else if (vk != VK_DELETE) {
        lastDeletion_ = 0;
    }
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
        // the key's own bit: some window systems report the state before the press
        const unsigned held = mods | (vk == VK_SHIFT ? kShift : vk == VK_CONTROL ? kCtrl : kAlt);
        // OnKeyUp uses this flag to tell a tap of Shift from Shift held for another key. Shift
        // pressed while Ctrl is down gives both bits and does not count; a key pressed afterwards
        // clears the flag.
        shiftAlone_ = held == kShift;
        return false;
    }
    shiftAlone_ = false;
    if (mods == (kAlt | kShift))
        return false;
    // Plain letters leave before either table is searched, so no custom row can take them away
    // from typing.
    if (mods == 0 && vk >= 'A' && vk <= 'Z')
        return false;
    // Escape is consumed only when there is a selection to clear; otherwise the caller gets it and
    // can use it for its own purpose.
    if (mods == 0 && vk == VK_ESCAPE) {
        FlushTyped();
        if (!selActive_)
            return false;
        const bool wasRange = rangeMode_ != nullptr;
        ClearSelection();
        RepaintAll();
        ShowCaret();
        if (SpeechOn()) {
            if (wasRange)
                say::SayPass();
            say::SayRangeCleared();
        }
        return true;
    }
    const int key = keyWord(mods, vk);
    if (!g_customKeys.empty()) {
        if (const KeyRow* row = FindCustomKey(g_customKeys.data(), key)) {
            // A matching custom row decides even when its command lies outside 10000 to 10999: the
            // built-in map is not tried. A row with command 0 therefore switches a built-in key
            // off.
            if (row->command < 10000 || row->command > 10999)
                return false;
            ExecuteCommand(row->command, autoRepeat);
            return true;
        }
    }
    const int command = LookupEditKey(key);
    if (command == 0)
        return false;
    ExecuteCommand(command, autoRepeat);
    return true;
}

void CVelEditCtrl::OnKeyUp(int vk, bool autoRepeat)
{
    if (vk == tv::keys::VK_SHIFT && !autoRepeat && shiftAlone_ && selActive_) {
        shiftAlone_ = false;
        OnReadingCommand(VECMD_READSELECTION);
    }
}

// The order of the tests sets what is allowed when. Moving, selecting, reading commands and the
// insert toggle come before the checks for composition, range mode and read-only text, so those
// states do not stop them here. The tests compare id ranges, so they depend on the order of the
// ids.
void CVelEditCtrl::ExecuteCommand(int id, bool repeat)
{
    // Characters still gathered are typed first, so the command acts on the text and caret as they
    // stand after everything typed before it.
    FlushTyped();
    if (id >= VECMD_UP && id <= VECMD_NEXTPHRASE) {
        if (id <= VECMD_RIGHT)
            MoveCommand(id, repeat);
        else
            JumpCommand(id);
        return;
    }
    if (id >= VECMD_SEL_UP && id <= VECMD_SEL_NEXTPHRASE && id != 10113) {
        // Key repeat is passed on only for the single steps; the larger selecting moves are told
        // false.
        SelectMoveCommand(id, id <= VECMD_SEL_RIGHT && repeat);
        return;
    }
    if ((id >= VECMD_READCURLINE && id <= VECMD_READALL) || (id >= VECMD_READCURPOS && id <= VECMD_READSELECTION) ||
        (id >= VECMD_SPEEDTOGGLE && id <= VECMD_CURGUIDE)) {
        OnReadingCommand(id);
        return;
    }
    if (id == VECMD_INSERTTOGGLE) {
        g_insertMode = !g_insertMode;
        HideCaret();
        ShowCaret();
        host_->Notify(VEN_TYPINGMODE, g_insertMode ? 1 : 0);
        if (SpeechOn())
            say::SayWord(g_insertMode ? say::kInsert : say::kOverwrite);
        return;
    }
    // The id range of the reading commands also encloses the ids from VECMD_DELETE to
    // VECMD_OPENLINK; the second half of the test lets those through to the code below.
    if (id >= VECMD_RD_PREVPARA && id <= VECMD_QUICKFIND_PREV20 && !(id >= VECMD_DELETE && id <= VECMD_OPENLINK))
        return; // reading commands act only while a reading runs
    ClearFindHighlight();
    if (composing_) {
        Beep();
        return;
    }
    if (id >= VECMD_CUT && id <= VECMD_PASTE) {
        const bool copy = id == VECMD_COPY || id == VECMD_COPYAPPEND;
        // Copying leaves the text alone, so it is refused by copyDisabled_ and not by read-only.
        // This group stands before the range mode test, so a range being marked can still be cut
        // or copied.
        if (copy ? copyDisabled_ : ReadOnly() != 0) {
            Beep();
            return;
        }
        DispatchEdit(id);
        return;
    }
    if (rangeMode_ != nullptr) {
        Beep();
        return;
    }
    // These are dispatched ahead of the read-only test and so work in a read-only control too.
    if ((id >= VECMD_RANGEMODE && id <= VECMD_PREVITEM) || id == VECMD_SELECTLINK || id == VECMD_OPENLINK) {
        DispatchEdit(id);
        return;
    }
    if (ReadOnly() != 0) {
        Beep();
        return;
    }
    // An id that matches nothing here is ignored without a beep.
    if (id == VECMD_DELETE || id == VECMD_BACKSPACE || (id >= VECMD_INSERTLINE && id <= VECMD_DELETEBELOW) ||
        id == VECMD_UNDO || id == VECMD_REDO)
        DispatchEdit(id);
}

void CVelEditCtrl::ToggleSpeechSpeed() { SpeechCommand("SetSpeedToggle", 0, 0); }

void CVelEditCtrl::OnReadingCommand(int id)
{
    // Without the reading part only the position and the character are spoken here.
    if (!SpeechOn())
        return;
    if (id == VECMD_READCURPOS) {
        int line = 0, column = 0;
        GetCaretLineColumn(&line, &column);
        say::SayPosition(line, column);
    } else if (id == VECMD_READAGAIN) {
        say::SayCharAgain(caret_.Lead(), caret_.Trail(), true);
    } else if (id == VECMD_SPEEDTOGGLE) {
        ToggleSpeechSpeed();
    } else if (id == VECMD_VOLUMETOGGLE) {
        SpeechCommand("SetVolumeToggle", 0, 0);
    } else if (id == VECMD_CURGUIDE) {
        SpeechCommand("SetCurGuide", 0, 0);
    }
}

bool CVelEditCtrl::OnChar(const QString& text, unsigned mods)
{
    if (text.isEmpty() || text.at(0) == QChar(0x1B))
        return false;
    const QChar first = text.at(0);
    // None of these cases adds to the batch, so what was typed before is inserted first and the
    // order of typing is kept.
    if (first.unicode() < 32 || rangeMode_ != nullptr || ReadOnly() != 0)
        FlushTyped();
    if (rangeMode_ != nullptr) {
        if (first == QChar('\r') || first == QChar('\n')) {
            if (rangeMode_->Confirm()) {
                // Fetched before range mode ends, because the object holding it belongs to that
                // mode. The command runs only after EndRangeMode, since ExecuteCommand answers
                // most editing commands with a beep while rangeMode_ is set. VECMD_RANGEMODE
                // leaves nothing further to run.
                const int pending = rangeMode_->PendingCommand();
                EndRangeMode();
                if (pending != VECMD_RANGEMODE)
                    ExecuteCommand(pending);
            }
        } else if (first == QChar(' ') || first == QChar(0x3000)) {
            rangeMode_->Advance();
        } else {
            say::SilenceSpeech();
            Beep();
        }
        return true;
    }
    if (ReadOnly() != 0) {
        Beep();
        return true;
    }
    ClearFindHighlight();
    if (first.unicode() < 32 || first.unicode() == 127) {
        char c = static_cast<char>(first.unicode());
        // Tab mode 2 swallows the tab but reports it as consumed, mode 1 types a space in its
        // place, and mode 0 goes on to TypeControl.
        if (c == '\t') {
            if (tabMode_ == 2)
                return true;
            if (tabMode_ == 1) {
                TypeText(" ");
                return true;
            }
        }
        if (c == '\b') {
            DispatchEdit(VECMD_BACKSPACE);
            return true;
        }
        if (c == '\t' || c == '\r' || c == '\n')
            TypeControl(c, mods);
        return true;
    }
    // gathered until no further character waits, then typed as one insertion
    const bool startsBatch = typed_.empty();
    // startsBatch was taken before this line, so only the character that finds typed_ empty asks
    // the host for a flush; those that follow join the same insertion.
    typed_ += tv::cp::fromUtf16(text.toStdU16String());
    if (startsBatch)
        host_->FlushTypedLater();
    return true;
}

void CVelEditCtrl::FlushTyped()
{
    if (typed_.empty())
        return;
    // The bytes are taken out before they are typed, so a FlushTyped reached from within TypeText
    // finds nothing and cannot insert them twice. The clear is needed because a moved-from string
    // has no guaranteed content.
    const std::string bytes = std::move(typed_);
    typed_.clear();
    TypeText(bytes);
}

// ---- focus, size, scroll ----

void CVelEditCtrl::OnSize(int width, int height)
{
    clientWidth_ = width;
    clientHeight_ = height;
    if (rangeMode_ != nullptr)
        rangeMode_->HideTip();
    prevCaret_ = caret_;
    // The size is recorded, but a window with no area gives nothing to wrap or place, so the
    // layout waits for the next real size.
    if (width <= 0 || height <= 0)
        return;
    if (opt_.wrapWidth == 0)
        RewrapKeepingCaret();
    else
        PlaceCaretAfterLayout();
    // Scrolling is done with drawing off because everything is repainted just below. The earlier
    // value is put back rather than true, so that a SetRedraw(false) in force stays in force.
    const bool wasDrawing = drawing_;
    drawing_ = false;
    ScrollCaretIntoView();
    drawing_ = wasDrawing;
    UpdateScrollBars();
    RepaintAll();
    ShowCaret();
}

void CVelEditCtrl::OnSetFocus()
{
    PlaceCaretAfterLayout();
    ShowCaret();
    if (rangeMode_ != nullptr) {
        rangeMode_->ShowTip(true);
        return;
    }
    // An empty text with nothing to undo is entered silently; otherwise the position and the
    // character under the caret are spoken.
    if ((doc_->IsEmpty() && !undo_->CanUndo()) || !SpeechOn())
        return;
    int line = 0, column = 0;
    GetCaretLineColumn(&line, &column);
    say::SayPosition(line, column);
    say::SayChar(caret_.Lead(), caret_.Trail());
}

void CVelEditCtrl::OnKillFocus()
{
    FlushTyped();
    HideCaret();
    if (rangeMode_ != nullptr)
        rangeMode_->HideTip();
}

namespace {

// The first line or column after a scroll bar action: 1 and 2 a step back and on, 3 and 4 a page,
// anything else the position; kept within 1 and last.
int scrollTarget(int first, int action, int step, int page, int position, int last)
{
    switch (action) {
    case 1:
        first -= step;
        break;
    case 2:
        first += step;
        break;
    case 3:
        first -= page;
        break;
    case 4:
        first += page;
        break;
    default:
        first = position;
        break;
    }
    return std::clamp(first, 1, std::max(1, last));
}

} // namespace

void CVelEditCtrl::OnVScroll(int action, int position)
{
    FlushTyped();
    ClearFindHighlight();
    const int count = doc_->Lines()->Count();
    const int v = VisibleLines();
    const int first = scrollTarget(firstLine_, action, 1, v, position, count);
    if (first == firstLine_)
        return;
    const int moved = first - firstLine_;
    firstLine_ = first;
    // the caret keeps its row on the screen
    TextPos pos = caret_;
    BindLine(pos, std::clamp(caret_.Line() + moved, 1, count));
    // Uses the remembered column, not the present one, so passing over short lines does not pull
    // the caret to the left for good.
    SetColumn(true, pos, desiredColumn_, opt_.freeCaret != 0);
    prevCaret_ = caret_;
    caret_ = pos;
    RepaintAll();
    UpdateScrollBars();
    ShowCaret();
    NotifyCursorStatus();
}

void CVelEditCtrl::OnHScroll(int action, int position)
{
    ClearFindHighlight();
    const int c = VisibleColumns();
    const int end = opt_.wrapWidth + 4;
    const int first = scrollTarget(firstColumn_, action, 4, c, position, end);
    if (first == firstColumn_)
        return;
    // Unlike OnVScroll, only the view moves here; the caret keeps its place in the text.
    firstColumn_ = first;
    RepaintAll();
    UpdateScrollBars();
    ShowCaret();
}

bool CVelEditCtrl::OnMouseWheel(int delta)
{
    if (opt_.vScrollBar == 0)
        return true;
    // One notch of 120 gives three lines. The division drops fractions, so a delta below 40 either
    // way moves nothing, though the event still counts as consumed.
    const int lines = delta * 3 / 120;
    if (lines == 0)
        return true;
    const int count = doc_->Lines()->Count();
    if ((lines > 0 && firstLine_ == 1) || (lines < 0 && firstLine_ + VisibleLines() > count))
        return true;
    OnVScroll(0, std::clamp(firstLine_ - lines, 1, count));
    return true;
}

// ---- mouse ----

void CVelEditCtrl::OnLButtonDown(QPoint point)
{
    FlushTyped();
    if (ReadingActive())
        return;
    TextPos pos;
    bool past = false;
    const int hit = MouseHitTest(point, pos, &past);
    dragPressLine_ = dragLastLine_ = pos.Line();
    dragPressPast_ = dragLastPast_ = past;
    if ((hit & 0x10000) != 0 && point.x() >= 0) {
        // left margin: whole lines
        ClearSelection();
        prevCaret_ = caret_;
        caret_ = anchor_ = pos;
        lineSelection_ = true;
        UpdateDragSelection();
        dragging_ = true;
        RepaintAll();
        ShowCaret();
        NotifyCursorStatus();
        return;
    }
    // A press above the text only drops a selection; the caret stays and no drag begins.
    if ((hit & 0x40000) != 0) {
        if (selActive_) {
            ClearSelection();
            RepaintAll();
        }
        return;
    }
    // Drawing is off while the selection and caret are in between states; RevealCaret then shows
    // the result in one repaint.
    drawing_ = false;
    ClearSelection();
    prevCaret_ = caret_;
    caret_ = anchor_ = pos;
    desiredColumn_ = caret_.column;
    const std::string para(caret_.rec.node->text->Text(), static_cast<size_t>(caret_.rec.node->text->Length()));
    int s = 0, e = 0;
    // The caret's offset counts from the start of its display line, while the link search works on
    // the whole paragraph, so the line's own start is added: start 80 and offset 5 give 85.
    const bool onLink = FindLinkAt(para.c_str(), caret_.rec.node->start + caret_.offset, &s, &e) != LinkKind::None;
    if (onLink) {
        const int paraNo = ParaPosOf(caret_).para;
        SelectRange({paraNo, e}, {paraNo, s});
    }
    // A press on a link has selected the link already. Starting no drag keeps a small movement of
    // the mouse from replacing that selection.
    if (!onLink)
        dragging_ = true;
    drawing_ = true;
    RevealCaret();
}

void CVelEditCtrl::OnLButtonUp(QPoint)
{
    // A selection whose two ends are the same cell, with no character under it, covers only free
    // space past the text, so it is dropped when the button is released.
    if (selActive_ && selStart_.Line() == selEnd_.Line() && selStart_.column == selEnd_.column && selStart_.ch[0] == 0)
        ClearSelection();
    dragging_ = false;
}

void CVelEditCtrl::OnLButtonDblClk(QPoint point)
{
    if (ReadingActive())
        return;
    TextPos pos;
    bool past = false;
    MouseHitTest(point, pos, &past);
    // The link command takes no position and so works from the caret, which is why the caret is
    // set first. Only when no link was opened is the word selected.
    caret_ = pos;
    if (OpenLinkCommand(false))
        return;
    SelectWordAt(pos);
    RevealCaret();
}

void CVelEditCtrl::OnRButtonDown(QPoint point, bool leftDown)
{
    FlushTyped();
    if (leftDown || ReadingActive())
        return;
    TextPos pos;
    bool past = false;
    MouseHitTest(point, pos, &past);
    if (selActive_) {
        VelParaPos a, b;
        SelectionRange(&a, &b);
        const VelParaPos p = ParaPosOf(pos);
        // Compares paragraph first and offset second, both ends included. For a selection from
        // paragraph 2, offset 5 to paragraph 4, offset 1, offset 0 of paragraph 3 is inside and
        // offset 2 of paragraph 4 is not. A press inside leaves selection and caret alone.
        const bool inside = (p.para > a.para || (p.para == a.para && p.offset >= a.offset)) &&
                            (p.para < b.para || (p.para == b.para && p.offset <= b.offset));
        if (inside)
            return;
    }
    ClearSelection();
    prevCaret_ = caret_;
    caret_ = anchor_ = pos;
    desiredColumn_ = caret_.column;
    RevealCaret();
}

void CVelEditCtrl::OnMouseMove(QPoint point, bool leftDown)
{
    TextPos pos;
    bool past = false;
    // Without a drag the move only picks the pointer shape: an arrow outside the text or over the
    // selection, a hand on a link, which wins over the selection, and the text beam elsewhere.
    if (!leftDown || !dragging_) {
        const int hit = MouseHitTest(point, pos, &past);
        Qt::CursorShape shape = Qt::IBeamCursor;
        if ((hit & 0xF0000) != 0 || past) {
            shape = Qt::ArrowCursor;
        } else {
            const VelParaPos at = ParaPosOf(pos);
            const CVelParaNode* para = pos.rec.node->para;
            const std::string text(para->text.Text(), static_cast<size_t>(para->text.Length()));
            int s = 0, e = 0;
            if (FindLinkAt(text.c_str(), at.offset, &s, &e) != LinkKind::None)
                shape = Qt::PointingHandCursor;
            VelParaPos a, b;
            if (shape == Qt::IBeamCursor && SelectionRange(&a, &b) &&
                (at.para > a.para || (at.para == a.para && at.offset >= a.offset)) &&
                (at.para < b.para || (at.para == b.para && at.offset <= b.offset)))
                shape = Qt::ArrowCursor;
        }
        host_->SetCursorShape(shape);
        return;
    }
    // Kept so that DragTick can repeat this move while the mouse is held still outside the text.
    dragPoint_ = point;
    const int hit = MouseHitTest(point, pos, &past);
    // Above the text the position is taken one line further back, or two with doubleStep, so each
    // call moves the caret and the view follows it. Below the text a further line is added only
    // with doubleStep.
    if ((hit & 0x40000) != 0)
        for (int i = 0; i < (opt_.doubleStep != 0 ? 2 : 1); ++i)
            PrevLine(pos);
    else if ((hit & 0x80000) != 0 && opt_.doubleStep != 0)
        NextLine(pos);
    dragLastLine_ = pos.Line();
    dragLastPast_ = past;
    prevCaret_ = caret_;
    caret_ = pos;
    UpdateDragSelection();
    RevealCaret();
}

bool CVelEditCtrl::DragTick()
{
    if (!dragging_)
        return false;
    // Back between the top of the text and the bottom of the window, real mouse moves are enough,
    // so the tick does nothing and returns false.
    if (dragPoint_.y() >= textTop_ && dragPoint_.y() <= clientHeight_)
        return false;
    OnMouseMove(dragPoint_, true);
    return true;
}
