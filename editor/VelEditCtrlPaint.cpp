// Fonts and cell metrics, the wrap width, the caret rectangle, painting the text area with its
// colour runs (selection, links, marks, keywords, composition) and the scroll bars.

#include "editor/LinkScanner.h"
#include "editor/SjisText.h"
#include "editor/VelEditCtrl.h"
#include "editor/VelRegex.h"
#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace tv::edit;

// ---- keyword rules ----

struct VelKeywordRule {
    std::string word; // upper-cased for caseless words
    int kind = 0;     // 0 caseless, 1 exact, 2 pattern
    int colour = 0;
    // Once such a rule matches anywhere in a paragraph, its colour also becomes the text colour of
    // the paragraph's plain bytes, through VelParaRuns::wholeColour.
    bool wholePara = false;
    bool bold = false;
    // Set for pattern rules only. matchPattern dereferences it unchecked, so a rule may enter the
    // patterns table only after it has compiled.
    std::unique_ptr<CVelRegex> regex;
};

// The rules of one option, split by kind because each kind is matched differently. Words are
// stored in reverse, so of two equal words the later one in the list wins, while for patterns the
// earlier one wins.
class VelKeywordRules {
public:
    std::vector<VelKeywordRule> exact;    // reversed list order
    std::vector<VelKeywordRule> caseless; // reversed list order
    std::vector<VelKeywordRule> patterns; // list order
};

namespace {

// The rule set every control colours with; replaced by the next keyword option. A control keeps
// a reference while it paints, and closing a control never frees it.
std::shared_ptr<VelKeywordRules> g_rules;

// Colours index the five keywordColors entries. The rule format has three bits for a colour, so 5
// to 7 can arrive and fall back to 0.
int g_ruleColour(int index) { return index >= 0 && index < 5 ? index : 0; }

// Changes single-byte letters in place and keeps the length, so an offset into the upper-cased
// copy is also valid in the original text.
void upperAscii(std::string& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The second byte of a double-byte character can have the value of a lower-case letter.
        // Changing it would turn the character into another one, so both bytes are skipped.
        if (SjisIsLead(c) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (c >= 'a' && c <= 'z')
            s[i] = static_cast<char>(c - 32);
    }
}

// Digits are not letters here, so a keyword directly followed by a digit still counts as a
// separate word, while one followed by an underscore does not.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '`'; }

// Byte styles of one paragraph.
enum RunKind : uint16_t {
    // The values are compared whole and never combined: a byte has exactly one kind, and a later
    // pass replaces the kind an earlier one gave.
    RunPlain = 1,
    RunTab = 2,
    RunWideSpace = 4,
    RunComposition = 32,
    RunUrl = 64,
    RunMail = 128,
    RunToken = 256,
};

// One entry per byte, not per character. PaintLine reads the entry of a character's first byte, so
// passes that look for overlaps can test any byte offset.
struct ByteStyle {
    uint16_t kind = RunPlain;
    uint8_t colour = 0; // keyword colour, composition attribute
    bool bold = false;
    bool pattern = false; // a token of a pattern rule: nothing else colours it
};

// The first word rule of a kind that matches at text (first-byte walk over the reversed table).
const VelKeywordRule* matchWord(const std::vector<VelKeywordRule>& rules, const char* text, size_t avail)
{
    size_t i = 0;
    // Reading word[0] relies on SetColouring dropping empty words.
    while (i < rules.size() && rules[i].word[0] != text[0])
        ++i;
    // The walk ends at the first rule with another first byte, so only the adjoining group that
    // starts at i is compared. The size test comes before memcmp to keep the comparison inside the
    // paragraph.
    for (; i < rules.size() && rules[i].word[0] == text[0]; ++i)
        if (rules[i].word.size() <= avail && std::memcmp(rules[i].word.data(), text, rules[i].word.size()) == 0)
            return &rules[i];
    return nullptr;
}

// The first pattern rule in list order that matches at or after `from`: its match.
const VelKeywordRule* matchPattern(const std::vector<VelKeywordRule>& rules, const std::string& text, int from,
                                   int* start, int* length)
{
    // List order counts before position: if rule 1 matches at offset 40 and rule 2 at offset 3,
    // rule 1 is returned with start 40. The caller then goes on from the end of that match.
    for (const VelKeywordRule& rule : rules)
        if (const char* m = rule.regex->Match(text.c_str(), length, from)) {
            *start = static_cast<int>(m - text.c_str());
            return &rule;
        }
    return nullptr;
}

// Comment, string and tag tokens of the C-like (1) and HTML (2) colouring modes. idx chooses the
// keyword colours of C comments, C strings, tag text, HTML comments and attribute values.
void scanSyntax(int mode, CVelParaNode* node, std::vector<ByteStyle>& styles, const std::array<int, 5>& idx)
{
    const char* t = node->text.Text();
    const int n = node->text.Length();
    const VelParaRecord rec{t, n, node};
    auto colour = [&](int which) { return static_cast<uint8_t>(g_ruleColour(idx[static_cast<size_t>(which)])); };
    // Bytes of a pattern token keep their style, which is why BuildRuns runs the patterns before
    // this scan. The end may lie beyond the text; it is cut at n.
    auto mark = [&](int from, int to, uint8_t c) {
        for (int k = from; k < to && k < n; ++k)
            if (!styles[static_cast<size_t>(k)].pattern)
                styles[static_cast<size_t>(k)] = {RunToken, c, false};
    };
    // Steps by whole characters, so the second byte of a double-byte character is never taken for
    // the start of the searched text. Returns -1 when there is no match.
    auto find = [&](int from, const char* s) {
        const size_t len = std::strlen(s);
        for (int k = from; k + static_cast<int>(len) <= n; k += SjisCharLen(t + k))
            if (std::memcmp(t + k, s, len) == 0)
                return k;
        return -1;
    };
    int i = 0;
    if (mode == 1) {
        // Whether a comment is open from an earlier paragraph can't be told from this text alone,
        // so the document's stored state is asked first.
        if (CVelEditDoc::InsideCommentWhole(rec) != 0) {
            mark(0, n, colour(0));
            return;
        }
        if (CVelEditDoc::CommentEndsHere(rec) != 0) {
            const int end = find(0, "*/");
            i = end < 0 ? n : end + 2;
            mark(0, i, colour(0));
        }
        while (i < n) {
            if (t[i] == '/' && i + 1 < n && t[i + 1] == '/') {
                mark(i, n, colour(0));
                return;
            }
            if (t[i] == '/' && i + 1 < n && t[i + 1] == '*') {
                const int end = find(i + 2, "*/");
                const int stop = end < 0 ? n : end + 2;
                mark(i, stop, colour(0));
                i = stop;
                continue;
            }
            if (t[i] == '"' || t[i] == '\'') {
                const char quote = t[i];
                int k = i + 1;
                // A backslash takes the whole next character with it, so an escaped quote doesn't
                // end the string. In "a\"b" with its outer quotes, k goes 1, 2, 4, 5 and the token
                // stops at 6.
                while (k < n && t[k] != quote)
                    k += t[k] == '\\' && k + 1 < n ? 1 + SjisCharLen(t + k + 1) : SjisCharLen(t + k);
                // Without a closing quote k reaches n, and k + 1 would pass the end. An unclosed
                // string therefore runs to the paragraph end and isn't carried into the next one.
                const int stop = std::min(n, k + 1);
                mark(i, stop, colour(1));
                i = stop;
                continue;
            }
            i += SjisCharLen(t + i);
        }
        return;
    }
    if (CVelEditDoc::InsideMarkupCommentWhole(rec) != 0) {
        mark(0, n, colour(3));
        return;
    }
    // A tag may span paragraphs, so the scan starts with the state the document holds for this
    // one.
    bool inTag = CVelEditDoc::TagState(rec) != 0;
    if (CVelEditDoc::MarkupCommentEndsHere(rec) != 0) {
        const int end = find(0, "-->");
        i = end < 0 ? n : end + 3;
        mark(0, i, colour(3));
        // Text after a closing comment is outside any tag, whatever the stored tag state said.
        inTag = false;
    }
    // Set after '=' inside a tag: the next character that isn't a blank starts an attribute value.
    // In <a b=5> the 5 gets the value colour, and all the rest the tag colour.
    bool armed = false;
    while (i < n) {
        if (!inTag) {
            // Tested before the plain '<', which would otherwise take the comment opening for a
            // tag.
            if (n - i >= 4 && std::memcmp(t + i, "<!--", 4) == 0) {
                const int end = find(i + 4, "-->");
                const int stop = end < 0 ? n : end + 3;
                mark(i, stop, colour(3));
                i = stop;
            } else if (t[i] == '<') {
                inTag = true;
                mark(i, i + 1, colour(2));
                ++i;
            } else {
                i += SjisCharLen(t + i);
            }
            continue;
        }
        // A quoted run in a tag gets the value colour whether or not an '=' came before it, and a
        // '>' inside it doesn't close the tag.
        if (t[i] == '"') {
            int k = i + 1;
            while (k < n && t[k] != '"')
                k += SjisCharLen(t + k);
            const int stop = std::min(n, k + 1);
            mark(i, stop, colour(4));
            i = stop;
            armed = false;
        } else if (armed && t[i] != ' ' && t[i] != '\t') {
            // With nothing between '=' and '>' this marks nothing and leaves i where it is.
            // Clearing armed is what lets the next round reach the branch below and close the tag.
            int k = i;
            while (k < n && t[k] != ' ' && t[k] != '\t' && t[k] != '>')
                k += SjisCharLen(t + k);
            mark(i, k, colour(4));
            i = k;
            armed = false;
        } else {
            if (t[i] == '=')
                armed = true;
            mark(i, i + SjisCharLen(t + i), colour(2));
            if (t[i] == '>') {
                inTag = false;
                armed = false;
            }
            i += SjisCharLen(t + i);
        }
    }
}

} // namespace

// Takes rules as packed records and replaces the set shared by all controls, but repaints this
// control only. A null rules pointer installs an empty set, which turns keywords off while the
// syntax colours of the mode stay.
void CVelEditCtrl::SetColouring(int mode, int ruleCount, const unsigned char* rules, int reclassify)
{
    auto set = std::make_shared<VelKeywordRules>();
    if (rules != nullptr) {
        const unsigned char* p = rules;
        std::vector<VelKeywordRule> exact, caseless;
        for (int i = 0; i < ruleCount; ++i) {
            // A record is an attribute byte, a length byte, the word and one more byte, so "if"
            // takes 5 bytes. Attribute 0x89 reads as kind 1, colour 1, bold, not whole paragraph.
            const unsigned attribute = p[0];
            const int n = p[1];
            VelKeywordRule rule;
            rule.word.assign(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(n));
            rule.kind = static_cast<int>(attribute & 3);
            rule.colour = g_ruleColour(static_cast<int>((attribute >> 3) & 7));
            rule.wholePara = (attribute & 0x40) != 0;
            rule.bold = (attribute & 0x80) != 0;
            // Must advance before the checks below, so that a dropped rule doesn't leave p in the
            // middle of its record.
            p += n + 3;
            if (rule.word.empty() || rule.kind == 3)
                continue;
            if (rule.kind == 1) {
                exact.push_back(std::move(rule));
            } else if (rule.kind == 0) {
                upperAscii(rule.word);
                caseless.push_back(std::move(rule));
            } else {
                BindRegexLibrary();
                rule.regex = std::make_unique<CVelRegex>();
                // A pattern that doesn't compile is dropped without a report, and the other rules
                // still apply.
                if (rule.regex->Compile(rule.word.c_str()) != 0)
                    set->patterns.push_back(std::move(rule));
            }
        }
        // Reversing here makes the forward walk in matchWord meet the later rules of the list
        // first.
        std::move(exact.rbegin(), exact.rend(), std::back_inserter(set->exact));
        std::move(caseless.rbegin(), caseless.rend(), std::back_inserter(set->caseless));
    }
    // Only the shared pointer is exchanged. A paint that holds the old set can finish with it, and
    // the old set is freed with its last reference.
    g_rules = std::move(set);
    rules_ = g_rules;
    opt_.colouringMode = rules != nullptr || mode != 0 ? mode : 0;
    // The comment and tag states that scanSyntax asks for belong to a mode. A caller that passes 0
    // keeps the states as they are.
    if (reclassify != 0)
        doc_->SetCommentMode(opt_.colouringMode);
    RepaintAll();
}

// Both arrays must hold five entries. The indexes are not checked here; g_ruleColour bounds them
// when they are used.
void CVelEditCtrl::SetColouringColours(const int* indexes, const COLORREF* colours)
{
    std::copy(indexes, indexes + 5, opt_.keywordIndexes.begin());
    std::copy(colours, colours + 5, opt_.keywordColors.begin());
    RepaintAll();
}

// ---- metrics and layout ----

void CVelEditCtrl::UpdateFontMetrics()
{
    const int weight = opt_.fontBold != 0 ? 700 : 400;
    font_ = tv::fonts::createFont(opt_.fontFace, opt_.fontSize, weight);
    fixedPitch_ = tv::fonts::isFixedPitch(opt_.fontFace);
    // If the text is bold already, bold keywords use the same font and differ by colour only.
    if (opt_.fontBold == 0)
        boldFont_ = tv::fonts::createFont(opt_.fontFace, opt_.fontSize, 700);
    else
        boldFont_ = font_;
    const QFontMetrics m(font_);
    const QString wide = QString::fromUtf8("亜");
    // The text sits on a grid whose cell is half a full-width character: an advance of 17 gives
    // cells of 8. The lower limit of 1 matters because widths are divided by it in
    // UpdateWrapWidth.
    cellWidth_ = std::max(1, m.horizontalAdvance(wide) / 2);
    lineHeight_ = std::max(1, m.height());
    ascent_ = m.ascent();
    // The ruler font doesn't follow the text font, so the ruler keeps its height when the text
    // size changes.
    rulerFont_ = tv::fonts::createFont(tv::cp::sj("ＭＳ ゴシック"), 75, 400);
    rulerHeight_ = QFontMetrics(rulerFont_).height() + 3;
    haveFonts_ = true;
}

void CVelEditCtrl::UpdateWrapWidth()
{
    // The text origin is set before the early return below, because margins, ruler and number
    // strip matter with a fixed wrap width too.
    textTop_ = opt_.showRuler != 0 ? rulerHeight_ : topMargin_;
    int strip = 0;
    if (opt_.showLineNumbers != 0) {
        const int paras = doc_->Paras()->Count();
        // Five cells are enough below 10000 paragraphs. From there on the strip has one cell more
        // than the count has digits, so 10000 needs 6.
        strip = paras < 10000 ? 5 : static_cast<int>(std::to_string(paras).size()) + 1;
    }
    textLeft_ = leftMargin_ + strip * cellWidth_;
    if (opt_.wrapWidth != 0 || clientWidth_ <= 0 || clientHeight_ <= 0)
        return;
    // One column is kept free and at least 20 are used. With a client width of 800, a margin of 4,
    // 8-pixel cells and a 5-cell strip, 756 / 8 gives 94, so the width is 93.
    const int width = std::max(20, (clientWidth_ - leftMargin_ - strip * cellWidth_) / cellWidth_ - 1);
    if (width != doc_->Lines()->WrapWidth()) {
        // Line numbers lose their meaning when the lines are rebuilt, so the caret is carried over
        // as a paragraph and an offset. This must be read before the rebuild.
        const VelParaPos at = ParaPosOf(caret_);
        doc_->Lines()->SetWrapWidth(width);
        doc_->Lines()->Rebuild();
        caret_ = PosOfPara(at);
        prevCaret_ = caret_;
        if (desiredColumn_ > width)
            desiredColumn_ = width;
    }
}

void CVelEditCtrl::RewrapKeepingCaret()
{
    const VelParaPos at = ParaPosOf(caret_);
    const int row = caret_.Line() - firstLine_;
    if (opt_.wrapWidth != 0) {
        doc_->Lines()->Rebuild();
        caret_ = PosOfPara(at);
    } else {
        // Wraps to the window. It restores the caret itself, and rebuilds the lines only if the
        // width has changed.
        UpdateWrapWidth();
    }
    // A caret that was above or below the view is brought to the first or last visible row.
    // VisibleLines() must be at least 1 for the clamp to be valid.
    firstLine_ = std::max(1, caret_.Line() - std::clamp(row, 0, VisibleLines() - 1));
    // When the whole wrap width and its spare columns fit, a horizontal offset would only hide
    // text.
    if (doc_->Lines()->WrapWidth() + 5 <= VisibleColumns())
        firstColumn_ = 1;
    prevCaret_ = caret_;
}

void CVelEditCtrl::PlaceCaretAfterLayout()
{
    const int w = doc_->Lines()->WrapWidth();
    if (w == 0)
        return;
    if (caret_.Line() <= 0 || caret_.Line() > doc_->Lines()->Count()) {
        BindLine(caret_, 1);
        caret_.column = 1;
    }
    if (caret_.column <= 0 || caret_.column > w)
        caret_.column = 1;
    if (desiredColumn_ > w)
        desiredColumn_ = w;
    if (desiredColumn_ <= 0)
        desiredColumn_ = caret_.column;
    // The line is bound before the column is set, since the column is placed within that line.
    BindLine(caret_, caret_.Line());
    SetColumn(true, caret_, caret_.column, opt_.freeCaret != 0);
}

// ---- caret ----

void CVelEditCtrl::ShowCaret()
{
    if (composing_ || !host_->HasFocus() || !drawing_) {
        HideCaret();
        return;
    }
    // A second byte in ch means a double-byte character, so the caret covers two cells.
    const int w = caret_.ch[1] != 0 ? 2 * cellWidth_ : cellWidth_;
    int width = w, height = lineHeight_;
    // The order decides the shape: a shown highlight gives a 1-pixel caret, then the bar option
    // gives 2 pixels. Otherwise it is a block, full height when inserting and half height when
    // overwriting.
    if (selActive_ || findHighlight_ || ReadingActive())
        width = 1;
    else if (opt_.barCaret != 0)
        width = 2;
    else if (!InsertMode())
        height = lineHeight_ / 2;
    int x = textLeft_ + caret_.x - (firstColumn_ - 1) * cellWidth_;
    // The caret belongs after its character here, so it moves right by that character's width, one
    // cell or two.
    if (caretAfter_ && selActive_)
        x += w;
    // Adding lineHeight_ - height puts a lower caret at the bottom of the line: 8 pixels down for
    // a height of 8 in a line of 16.
    const int y = textTop_ + (caret_.Line() - firstLine_) * LinePitch() + lineHeight_ - height;
    QRect rect(x, y, width, height);
    // A caret scrolled out of the text area becomes a null rectangle, which is also the hidden
    // state HideCaret tests for.
    if (x < textLeft_ || x > clientWidth_ || y < textTop_ || y > clientHeight_)
        rect = QRect();
    if (rect != caretRect_) {
        // The old place is repainted before caretRect_ is overwritten, or the old caret would stay
        // on screen. The extra pixel on each side covers its edges.
        if (!caretRect_.isNull())
            host_->UpdateRect(caretRect_.adjusted(-1, -1, 1, 1));
        caretRect_ = rect;
        if (!rect.isNull())
            host_->UpdateRect(rect.adjusted(-1, -1, 1, 1));
    }
    host_->CaretChanged(caretRect_);
}

void CVelEditCtrl::HideCaret()
{
    if (caretRect_.isNull())
        return;
    host_->UpdateRect(caretRect_.adjusted(-1, -1, 1, 1));
    caretRect_ = QRect();
    host_->CaretChanged(caretRect_);
}

// ---- repainting ----

void CVelEditCtrl::RepaintAll()
{
    if (drawing_)
        host_->UpdateRect(QRect());
}

void CVelEditCtrl::RepaintLines(int first, int last)
{
    if (!drawing_ || clientHeight_ <= 0)
        return;
    // The ruler shows the caret column, so it is repainted together with the lines.
    if (opt_.showRuler != 0)
        host_->UpdateRect(QRect(0, 0, clientWidth_, textTop_));
    const int pitch = LinePitch();
    const int top = std::max(0, first - firstLine_);
    const int y0 = textTop_ + top * pitch;
    // INT_MAX stands for everything down to the bottom. The wider type keeps a large line number
    // times the pitch from overflowing.
    const long long bottom =
        last == INT_MAX ? clientHeight_ : textTop_ + static_cast<long long>(last - firstLine_ + 1) * pitch;
    const int y1 = static_cast<int>(std::min<long long>(clientHeight_, bottom));
    if (y1 > y0)
        host_->UpdateRect(QRect(0, y0, clientWidth_, y1 - y0));
}

void CVelEditCtrl::EnsureVisibleOrRepaint()
{
    // The caret is hidden while its rectangle still fits the old scroll position, and shown again
    // only after scrolling has settled the new one.
    HideCaret();
    ScrollCaretIntoView();
    RepaintAll();
    UpdateScrollBars();
    ShowCaret();
}

void CVelEditCtrl::UpdateScrollBars()
{
    if (clientHeight_ <= 0)
        return;
    const int count = doc_->Lines()->Count();
    const int v = VisibleLines();
    if (opt_.vScrollBar != 0) {
        int maximum = count;
        if (v >= count && firstLine_ != 1)
            maximum = firstLine_ + v - 1;
        host_->SetScrollBar(Qt::Vertical, 1, maximum, v, firstLine_, maximum > v || firstLine_ != 1);
    }
    if (opt_.hScrollBar != 0) {
        const int c = VisibleColumns();
        // The four extra columns match the ruler, which also runs to wrap width + 4. When wrapping
        // to the window, wrapWidth is 0 and there is normally nothing to scroll.
        int maximum = opt_.wrapWidth + 4;
        if (c >= maximum && firstColumn_ != 1)
            maximum = firstColumn_ + c - 1;
        host_->SetScrollBar(Qt::Horizontal, 1, maximum, c, firstColumn_, maximum > c || firstColumn_ != 1);
    }
}

// ---- painting ----

QColor CVelEditCtrl::Colour(COLORREF c) const { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace {

// Gives one character for each cell group, so the grid holds even for bytes that can't be shown.
// Those become a middle dot.
QString glyphOf(const char* p, int len)
{
    const unsigned char c = static_cast<unsigned char>(p[0]);
    if (len == 1) {
        if (c >= 0x20 && c < 0x7F)
            return QString(QChar(c));
        // Half-width katakana lie in the same order in both encodings: 0xB1 is 16 after 0xA1 and
        // gives U+FF71.
        if (c >= 0xA1 && c <= 0xDF)
            return QString(QChar(0xFF61 + (c - 0xA1)));
        return QString(QChar(0x30FB));
    }
    const std::u16string u = tv::cp::toUtf16(std::string_view(p, 2));
    if (u.size() != 1 || u[0] == tv::cp::kReplacement)
        return QString(QChar(0x30FB)); // no Unicode form: "・"
    return QString(QChar(u[0]));
}

} // namespace

// The styles of one paragraph's bytes (its terminating NUL included) and what holds for all of it.
struct VelParaRuns {
    // Paint compares this pointer to see whether the runs already belong to the line's paragraph.
    const CVelParaNode* para = nullptr;
    int number = 0;
    std::vector<ByteStyle> styles;
    bool quoted = false;
    int wholeColour = -1; // the keyword colour a rule gave the whole paragraph
};

// What one paint holds for every line.
struct VelPaintPass {
    bool highlight = false; // a selection, a reading chunk or a find match is shown
    // Both ends are included: PaintLine highlights the character at highlightTo as well.
    VelParaPos highlightFrom{}, highlightTo{};
    int highlightPair = PairSelection;
    bool caretLine = false; // the caret line has colours of its own
    int tabWidth = 1;
};

void CVelEditCtrl::BuildRuns(int paraNo, const CVelParaNode* para, bool links, const VelKeywordRules* rules,
                             VelParaRuns& out) const
{
    // The same object is reused for each paragraph of a paint, so every field has to be reset, or
    // a quote or whole-paragraph colour would leak into the next one.
    out.para = para;
    out.number = paraNo;
    out.quoted = false;
    out.wholeColour = -1;
    const char* t = para->text.Text();
    const int n = para->text.Length();
    std::vector<ByteStyle>& styles = out.styles;
    // The extra entry is for the terminating NUL.
    styles.assign(static_cast<size_t>(n) + 1, ByteStyle{});
    // tabs, wide spaces
    for (int i = 0; i < n; i += SjisCharLen(t + i)) {
        if (t[i] == '\t')
            styles[static_cast<size_t>(i)].kind = RunTab;
        else if (static_cast<unsigned char>(t[i]) == 0x81 && i + 1 < n &&
                 static_cast<unsigned char>(t[i + 1]) == 0x40 && opt_.showWideSpace != 0)
            styles[static_cast<size_t>(i)].kind = styles[static_cast<size_t>(i) + 1].kind = RunWideSpace;
    }
    const std::string text(t, static_cast<size_t>(n));
    const int mode = opt_.colouringMode;
    const VelParaRecord rec{t, n, const_cast<CVelParaNode*>(para)};
    // a paragraph wholly inside a comment is one comment token and holds no keywords
    const bool keywords = rules != nullptr && !(mode == 1 && CVelEditDoc::InsideCommentWhole(rec) != 0) &&
                          !(mode == 2 && CVelEditDoc::InsideMarkupCommentWhole(rec) != 0);
    auto token = [&](int from, int to, const VelKeywordRule& rule, bool pattern) {
        for (int k = from; k < to && k < n; ++k)
            styles[static_cast<size_t>(k)] = {RunToken, static_cast<uint8_t>(rule.colour), rule.bold, pattern};
        // The first rule to claim the paragraph keeps it. Since patterns run before words, a
        // pattern's claim wins over a word's.
        if (rule.wholePara && out.wholeColour < 0)
            out.wholeColour = rule.colour;
    };
    // pattern tokens first: the first rule in list order that matches, then on from its end
    if (keywords && !rules->patterns.empty()) {
        for (int from = 0, start = 0, length = 0; from < n;) {
            const VelKeywordRule* rule = matchPattern(rules->patterns, text, from, &start, &length);
            if (rule == nullptr)
                break;
            if (length > 0)
                token(start, start + length, *rule, true);
            // An empty match colours nothing and moves on by one character from its start. Without
            // that step the same empty match would be found forever.
            from = length > 0 ? start + length : start + SjisCharLen(t + start);
        }
    }
    if (mode == 1 || mode == 2)
        scanSyntax(mode, const_cast<CVelParaNode*>(para), styles, opt_.keywordIndexes);
    // URLs and mail addresses
    if (links && mode != 1) {
        const char *s = nullptr, *e = nullptr;
        for (size_t from = 0; from < text.size();) {
            const LinkKind kind = FindLink(text.c_str() + from, &s, &e);
            if (kind == LinkKind::None)
                break;
            // Only the kind changes. A link inside an HTML comment or tag is therefore shown as a
            // link, but pattern tokens stay as they are.
            for (const char* q = s; q < e; ++q)
                if (!styles[static_cast<size_t>(q - text.c_str())].pattern)
                    styles[static_cast<size_t>(q - text.c_str())].kind = kind == LinkKind::Url ? RunUrl : RunMail;
            from = static_cast<size_t>(e - text.c_str());
        }
    }
    // words outside tokens and links, not glued to letters, never over the start of a link
    if (keywords && (!rules->exact.empty() || !rules->caseless.empty())) {
        std::string upper = text;
        upperAscii(upper);
        auto taken = [&](int k) {
            const uint16_t kind = styles[static_cast<size_t>(k)].kind;
            return kind == RunToken || kind == RunUrl || kind == RunMail;
        };
        for (int i = 0; i < n;) {
            const int len = SjisCharLen(t + i);
            // A word can't begin in the middle of a run of letters, so "int" isn't found in
            // "print".
            if (taken(i) || (i > 0 && isLetter(static_cast<unsigned char>(t[i - 1])) &&
                             isLetter(static_cast<unsigned char>(t[i])))) {
                i += len;
                continue;
            }
            // Exact words are tried before caseless ones. The caseless table holds upper-case
            // words, so it is compared with the upper-cased copy at the same offset.
            const VelKeywordRule* hit = matchWord(rules->exact, t + i, static_cast<size_t>(n - i));
            if (hit == nullptr)
                hit = matchWord(rules->caseless, upper.c_str() + i, static_cast<size_t>(n - i));
            if (hit != nullptr) {
                const int end = i + static_cast<int>(hit->word.size());
                // Refuses "int" in "integer", where a letter stands on both sides of the word's
                // end. A word that ends in a sign may be followed directly by a letter.
                bool keep = !(end < n && isLetter(static_cast<unsigned char>(t[end])) &&
                              isLetter(static_cast<unsigned char>(t[end - 1])));
                // The start was checked above, but a longer word could still run into a token or
                // link further on; then it is refused as a whole.
                for (int k = i; keep && k < end; ++k)
                    keep = !taken(k);
                if (keep) {
                    token(i, end, *hit, false);
                    i = end;
                    continue;
                }
            }
            i += len;
        }
    }
    // a composition shown in place
    if (composing_ && compStart_.para == paraNo) {
        // Runs after all the other byte styles, so text being composed replaces them. A byte
        // without an attribute uses 0, and the mask keeps the value within the four composition
        // colours.
        for (int k = compStart_.offset; k < compEnd_.offset && k < n; ++k) {
            const size_t a = static_cast<size_t>(k - compStart_.offset);
            styles[static_cast<size_t>(k)] = {
                RunComposition, static_cast<uint8_t>(a < compAttrs_.size() ? compAttrs_[a] & 3 : 0), false, false};
        }
    }
    // a quoted paragraph (plain colouring only)
    if (mode == 0 && opt_.colourQuoted != 0 && n > 0) {
        // Compares whole characters, so a double-byte quote sign matches only as a pair of bytes.
        const std::string first(t, static_cast<size_t>(SjisCharLen(t)));
        for (size_t q = 0; q < opt_.quoteChars.size();) {
            const size_t len = static_cast<size_t>(SjisCharLen(opt_.quoteChars.c_str() + q));
            if (opt_.quoteChars.compare(q, len, first) == 0)
                out.quoted = true;
            q += len;
        }
    }
}

void CVelEditCtrl::PaintLine(QPainter& p, const VelLineRecord& rec, int line, int y, const VelParaRuns& runs,
                             const VelPaintPass& pass)
{
    const int right = std::min(clientWidth_, textLeft_ + (doc_->Lines()->WrapWidth() - firstColumn_ + 6) * cellWidth_);
    const QRect lineRect(textLeft_, y, std::max(0, right - textLeft_), LinePitch());
    const bool onCaretLine = pass.caretLine && line == caret_.Line();
    // The caret line's colours go before those of a quoted paragraph, and both go before a
    // whole-paragraph keyword colour, which applies to normal lines only.
    const int linePair = onCaretLine ? PairCaretLine : runs.quoted ? PairQuoted : PairText;
    const QColor lineBg = Colour(opt_.background[linePair]);
    const QColor plainFg = linePair == PairText && runs.wholeColour >= 0
                               ? Colour(opt_.keywordColors[static_cast<size_t>(g_ruleColour(runs.wholeColour))])
                               : Colour(opt_.textColor[linePair]);
    p.fillRect(lineRect, lineBg);
    // Styles and highlight ends count bytes from the start of the paragraph, but the loop counts
    // from the start of this line. Adding start converts one to the other.
    const int start = rec.node->start;
    auto highlighted = [&](int offset) {
        if (!pass.highlight)
            return false;
        const VelParaPos q{runs.number, offset};
        const VelParaPos& a = pass.highlightFrom;
        const VelParaPos& b = pass.highlightTo;
        const bool afterA = q.para > a.para || (q.para == a.para && q.offset >= a.offset);
        const bool beforeB = q.para < b.para || (q.para == b.para && q.offset <= b.offset);
        return afterA && beforeB;
    };
    const QColor highlightBg = Colour(opt_.background[static_cast<size_t>(pass.highlightPair)]);
    const QColor highlightFg = Colour(opt_.textColor[static_cast<size_t>(pass.highlightPair)]);
    int col = 1;
    const char* t = rec.text;
    for (int off = 0; off < rec.length;) {
        const int len = (off + 1 < rec.length && SjisIsLead(static_cast<unsigned char>(t[off]))) ? 2 : 1;
        // A tab reaches to the next stop, counted from the start of the wrapped line. With a width
        // of 8, a tab in column 3 spans 6 cells and the next character is in column 9.
        const int span = t[off] == '\t' ? pass.tabWidth - ((col - 1) % pass.tabWidth) : len;
        const int x = textLeft_ + (col - firstColumn_) * cellWidth_;
        // Tests the far edge, so a tab or wide character that is cut by the left side of the view
        // is still drawn.
        if (col + span > firstColumn_ && x < clientWidth_) {
            const ByteStyle& st = runs.styles[static_cast<size_t>(start + off)];
            QColor bg = lineBg, fg = plainFg;
            bool underline = false;
            switch (st.kind) {
            case RunTab:
            case RunWideSpace:
            case RunUrl:
            case RunMail: { // marked cells in their own pair; links underlined
                const int pair = st.kind == RunTab         ? PairTab
                                 : st.kind == RunWideSpace ? PairWideSpace
                                 : st.kind == RunUrl       ? PairUrl
                                                           : PairMail;
                // On the caret line and in quoted paragraphs the line keeps one even background,
                // and the marks show by their text colour alone.
                if (!onCaretLine && !runs.quoted)
                    bg = Colour(opt_.background[pair]);
                fg = Colour(opt_.textColor[pair]);
                underline = st.kind == RunUrl || st.kind == RunMail;
                break;
            }
            case RunToken:
                fg = Colour(opt_.keywordColors[static_cast<size_t>(g_ruleColour(st.colour))]);
                break;
            case RunComposition: {
                const ImeColor& ic = opt_.imeColors[st.colour & 3];
                bg = Colour(ic.background);
                fg = Colour(ic.text);
                underline = ic.underline != 0;
                break;
            }
            default:
                break;
            }
            // Composition text keeps its own colours inside a highlight, so its parts can still be
            // told apart.
            if (st.kind != RunComposition && highlighted(start + off)) {
                bg = highlightBg;
                fg = highlightFg;
            }
            const QRect cell(x, y, span * cellWidth_, lineHeight_);
            if (bg != lineBg)
                p.fillRect(cell, bg);
            if (st.kind == RunTab) {
                if (opt_.showTab != 0) {
                    p.setPen(fg);
                    p.drawLine(x + 1, y + lineHeight_ / 2, x + cellWidth_ - 1, y + lineHeight_ / 2);
                }
            } else if (st.kind == RunWideSpace) {
                p.setPen(fg);
                p.drawRect(cell.adjusted(2, 2, -3, -3));
            } else if (t[off] != ' ') {
                p.setPen(fg);
                // The bold font may have other widths, but each character is placed at its own
                // cell, so the columns don't shift.
                p.setFont(st.bold ? boldFont_ : font_);
                p.drawText(x, y + ascent_, glyphOf(t + off, len));
                if (st.bold)
                    p.setFont(font_);
            }
            if (underline)
                p.fillRect(QRect(x, y + lineHeight_ - 1, span * cellWidth_, 1), fg);
        }
        // Advances for characters outside the view too, since later tab stops and the end mark
        // depend on the true column.
        col += span;
        off += len;
    }
    if ((rec.flags & kLineLast) == 0)
        return;
    // The paragraph end or the end of the text, in pair 7 (the line's own colours on the caret line
    // and in a quoted paragraph). A highlighted paragraph end is drawn so and then inverted.
    const int x = textLeft_ + (col - firstColumn_) * cellWidth_;
    const bool docEnd = (rec.flags & kLineDocEnd) != 0;
    const QColor markBg = onCaretLine || runs.quoted ? lineBg : Colour(opt_.background[PairParaEnd]);
    const QColor markFg = Colour(opt_.textColor[PairParaEnd]);
    if (docEnd) {
        if (opt_.showEndMark != 0) {
            p.fillRect(QRect(x, y, 5 * cellWidth_ + 2, lineHeight_), Colour(opt_.background[PairParaEnd]));
            p.setPen(markFg);
            p.drawText(x, y + ascent_, QStringLiteral("[EOF]"));
        }
        return;
    }
    const QRect cell(x, y, cellWidth_, lineHeight_);
    // The offset just after the last character stands for the paragraph end, so it is lit only if
    // the highlight reaches that far.
    const bool lit = highlighted(start + rec.length);
    p.fillRect(cell, lit ? Colour(opt_.background[PairParaEnd]) : markBg);
    if (opt_.showParaEnd != 0) {
        p.setPen(markFg);
        const int mx = x + cellWidth_ / 2;
        p.drawLine(mx, y + 3, mx, y + lineHeight_ - 3);
        p.drawLine(mx, y + lineHeight_ - 3, mx - std::max(3, cellWidth_ / 2 - 1) / 2, y + lineHeight_ - 6);
        p.drawLine(mx, y + lineHeight_ - 3, mx + std::max(3, cellWidth_ / 2 - 1) / 2, y + lineHeight_ - 6);
    }
    if (lit) {
        const QPainter::CompositionMode mode = p.compositionMode();
        // XOR with white inverts what is already there, so it has to come after the background and
        // the arrow. The old mode is put back for the lines that follow.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(cell, Qt::white);
        p.setCompositionMode(mode);
    }
}

void CVelEditCtrl::PaintLineNumber(QPainter& p, const VelLineRecord& rec, int line, int y, int paraNo,
                                   const VelPaintPass& pass)
{
    if (opt_.countByParagraph != 0 && (rec.flags & kLineFirst) == 0)
        return; // by paragraph only a paragraph's first line is numbered
    const int number = opt_.countByParagraph != 0 ? paraNo : line;
    const int pair = pass.caretLine && line == caret_.Line() ? PairCaretLine : PairLineNumbers;
    QColor bg = Colour(opt_.background[pair]), fg = Colour(opt_.textColor[pair]);
    if ((rec.flags & kLineMarked) != 0) // a marked paragraph: colours swapped
        std::swap(bg, fg);
    // The strip stops one cell before the text, which leaves room for the separator that Paint
    // draws in the middle of that gap.
    const QRect strip(0, y, textLeft_ - cellWidth_, lineHeight_);
    p.fillRect(strip, bg);
    p.setPen(fg);
    const bool changed = (rec.flags & kLineChanged) != 0 && fileKnown_;
    p.setFont(changed ? boldFont_ : font_);
    p.drawText(strip, Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
    // PaintLine draws the [EOF] mark with whatever font is set, so a bold number must not leave
    // its font behind.
    p.setFont(font_);
}

void CVelEditCtrl::Paint(QPainter& p, const QRegion& clip)
{
    if (!drawing_ || clientWidth_ <= 0 || clientHeight_ <= 0)
        return;
    const std::shared_ptr<VelKeywordRules> rules = g_rules; // kept alive while this paint runs
    const bool anyRules = rules && (!rules->exact.empty() || !rules->caseless.empty() || !rules->patterns.empty());
    // the frame: background, ruler, the number strip's separator
    p.fillRect(QRect(0, 0, clientWidth_, clientHeight_), Colour(opt_.background[PairText]));
    if (opt_.showRuler != 0)
        DrawRuler(p);
    if (opt_.showLineNumbers != 0) {
        p.setPen(Colour(opt_.textColor[PairLineNumbers]));
        p.drawLine(textLeft_ - cellWidth_ / 2, textTop_, textLeft_ - cellWidth_ / 2, clientHeight_);
    }
    // DrawRuler leaves its own font in the painter, so the text font is set after it.
    p.setFont(font_);
    // the colours that hold for every line
    VelPaintPass pass;
    // A selection is asked for first, and the other highlight only if there is none; the pair then
    // stays PairSelection.
    pass.highlight = SelectionRange(&pass.highlightFrom, &pass.highlightTo) ||
                     HighlightRange(&pass.highlightFrom, &pass.highlightTo, &pass.highlightPair);
    pass.caretLine = (opt_.background[PairCaretLine] != opt_.background[PairText] ||
                      opt_.textColor[PairCaretLine] != opt_.textColor[PairText]) &&
                     !pass.highlight && !findHighlight_ && !ReadingActive();
    pass.tabWidth = std::max(1, doc_->Lines()->TabWidth());
    // the visible lines, the runs built once per paragraph
    const int pitch = LinePitch();
    const int count = doc_->Lines()->Count();
    const int right = std::min(clientWidth_, textLeft_ + (doc_->Lines()->WrapWidth() - firstColumn_ + 6) * cellWidth_);
    VelParaRuns runs;
    // row also counts the lines skipped below, so the y of the later lines stays right.
    for (int line = firstLine_, row = 0; line <= count; ++line, ++row) {
        const int y = textTop_ + row * pitch;
        if (y >= clientHeight_)
            break;
        const bool textShown = clip.intersects(QRect(textLeft_, y, std::max(0, right - textLeft_), pitch));
        const bool numberShown = opt_.showLineNumbers != 0 && clip.intersects(QRect(0, y, textLeft_, pitch));
        if (!textShown && !numberShown)
            continue;
        VelLineRecord rec;
        if (!doc_->GetLine(line, rec))
            break;
        // The wrapped lines of a paragraph follow each other, so comparing with the last paragraph
        // is enough to build its styles once. They cover the whole paragraph, even if its first
        // lines are above the view.
        if (rec.node->para != runs.para)
            BuildRuns(doc_->Lines()->ParaOfLine(line), rec.node->para, (rec.flags & kLineLink) != 0,
                      anyRules ? rules.get() : nullptr, runs);
        PaintLine(p, rec, line, y, runs, pass);
        if (opt_.showLineNumbers != 0)
            PaintLineNumber(p, rec, line, y, runs.number, pass);
    }
    // the caret is drawn by the widget over the text
}

void CVelEditCtrl::DrawRuler(QPainter& p)
{
    p.fillRect(QRect(textLeft_, 0, clientWidth_ - textLeft_, textTop_), Colour(opt_.background[PairRuler]));
    const QColor ink = Colour(opt_.textColor[PairRuler]);
    p.setPen(ink);
    const int w = doc_->Lines()->WrapWidth();
    p.drawLine(textLeft_, textTop_ - 1, textLeft_ + (w - firstColumn_ + 5) * cellWidth_, textTop_ - 1);
    p.setFont(rulerFont_);
    for (int c = firstColumn_; c <= w + 4; ++c) {
        const int x = textLeft_ + (c - firstColumn_) * cellWidth_;
        if (x > clientWidth_)
            break;
        // Labels give the number of columns to the left: column 1 is labelled 0 and column 11 is
        // labelled 10. Columns such as 6 and 16 get a longer tick than the rest.
        if (c % 10 == 1) {
            p.drawLine(x, 0, x, textTop_ - 1);
            p.drawText(x + 2, QFontMetrics(rulerFont_).ascent(), QString::number(c - 1));
        } else {
            p.drawLine(x, textTop_ - (c % 5 == 1 ? 6 : 2), x, textTop_ - 1);
        }
    }
    if (caret_.column >= firstColumn_ && !ReadingActive()) {
        const int x = textLeft_ + (caret_.column - firstColumn_) * cellWidth_;
        // Inverts the caret's column over the finished ruler, so the ticks and digits stay
        // readable, then returns to normal drawing for the text.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(QRect(x + 1, 0, cellWidth_ - 1, textTop_ - 1), Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}
