/*
 * Holds an edited text as a list of paragraphs in Shift-JIS, plus a list of display lines built
 * over it, and moves that text to and from files. Loading reads the whole file, converts it in one
 * buffer, cuts it into paragraphs at the line ends and then rebuilds the lines; saving walks the
 * paragraphs, encodes each one and replaces the target at the end. Line nodes refer to paragraphs,
 * and paragraphs may point into the loaded buffer, so these are released in that order. Callers
 * walk the text with line records, which the stepping methods update in place and refill from the
 * current node.
 */
#include "editor/VelEditDoc.h"

#include "editor/CodeConv.h"
#include "editor/SjisText.h"
#include "editor/VelByteBuffer.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Codes other than the three named ones count as LF.
int styleOfCode(int code)
{
    switch (code) {
    case kLineEndCrLf:
        return kStyleCrLf;
    case kLineEndLfCr:
        return kStyleLfCr;
    case kLineEndCr:
        return kStyleCr;
    default:
        return kStyleLf;
    }
}

const char* lineEndBytes(int style)
{
    switch (style) {
    case kStyleLfCr:
        return "\n\r";
    case kStyleCr:
        return "\r";
    case kStyleLf:
        return "\n";
    default:
        return "\r\n";
    }
}

int lineEndLength(int style) { return style == kStyleCrLf || style == kStyleLfCr ? 2 : 1; }

// Writes a file through a temporary in the same folder that replaces it only when every byte was
// written, so that a failed save leaves the old file intact.
class AtomicFile {
public:
    // The temporary sits beside the resolved target because rename can only replace a file within
    // one file system. Failure to create it is remembered in ok_ and comes out as a false Commit.
    explicit AtomicFile(const std::string& path) : path_(resolved(path))
    {
        struct stat st {};
        const bool exists = ::stat(path_.c_str(), &st) == 0;
        fd_ = tv::os::createUniqueFile(path_ + ".~tvsave", exists ? (st.st_mode & 07777) : 0666, &temp_);
        if (fd_ >= 0 && exists)
            ::fchmod(fd_, st.st_mode & 07777); // the mode of the file it replaces, whatever the umask
        ok_ = fd_ >= 0;
    }
    // A descriptor still open here means Commit was never reached, so the temporary is dropped and
    // the target stays as it was.
    ~AtomicFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }
    // Collects output and passes it on once 1 MiB has gathered, which keeps small paragraphs from
    // costing a system call each. After a failure further data is ignored, so callers need to
    // check only Commit.
    void Write(const char* p, size_t n)
    {
        if (!ok_)
            return;
        buffer_.append(p, n);
        if (buffer_.size() >= (1u << 20))
            Flush();
    }
    void Write(const std::string& s) { Write(s.data(), s.size()); }
    // The order matters: the data is flushed and synced before the rename, so the target's name
    // never points to a half-written file. Any failed step leaves ok_ false, which skips the
    // rename and removes the temporary.
    bool Commit()
    {
        Flush();
        if (ok_ && ::fsync(fd_) != 0)
            ok_ = false;
        const int fd = fd_;
        // Cleared before closing so that the destructor does not close the descriptor again or
        // unlink the temporary's old name.
        fd_ = -1;
        if (::close(fd) != 0)
            ok_ = false;
        if (ok_ && ::rename(temp_.c_str(), path_.c_str()) != 0)
            ok_ = false;
        if (!ok_)
            ::unlink(temp_.c_str());
        return ok_;
    }

private:
    // A symbolic link is followed, so that the file it names is replaced and the link stays.
    static std::string resolved(const std::string& path)
    {
        std::error_code ec;
        if (std::filesystem::is_symlink(path, ec)) {
            // The weak form also resolves a link whose target does not exist yet; on an error the
            // link's own path is used.
            const auto target = std::filesystem::weakly_canonical(path, ec);
            if (!ec)
                return target.string();
        }
        return path;
    }

    void Flush()
    {
        if (ok_ && !tv::os::writeAll(fd_, buffer_.data(), buffer_.size()))
            ok_ = false;
        // Emptied after a failure too, since the data can no longer be used.
        buffer_.clear();
    }

    std::string path_;
    std::string temp_;
    std::string buffer_;
    int fd_ = -1;
    bool ok_ = false;
};

// Splits each unit by hand, low byte first, so the result does not depend on the byte order of the
// machine: 0x3042 becomes 42 30.
void appendUtf16Le(std::string& out, std::u16string_view units)
{
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
}

} // namespace

// The options are kept as a pointer and read again at each Create and load, so they must outlive
// those calls; null means no wrap settings are applied.
CVelEditDoc::CVelEditDoc(int singleLine, const VelWrapSettings* options)
        : paraBlockSize_(singleLine ? 1 : 1000), lineBlockSize_(singleLine ? 1 : 1000), singleLine_(singleLine),
          options_(options)
{}

CVelEditDoc::~CVelEditDoc()
{
    lineList_.reset();
    paraList_.reset();
    FreeFileBuffer();
}

void CVelEditDoc::FreeFileBuffer()
{
    std::free(fileBuffer_);
    fileBuffer_ = nullptr;
}

// Needs lineList_ to exist. A wrapWidth of 0 leaves the list's present width alone, which is why
// callers restore the earlier width before calling this.
void CVelEditDoc::ApplyWrapSettings()
{
    if (options_ == nullptr)
        return;
    lineList_->SetWrapParams(options_->tabWidth, options_->kinsoku, options_->kinsokuHead, options_->kinsokuTail);
    if (options_->wrapWidth != 0)
        lineList_->SetWrapWidth(options_->wrapWidth);
}

// Replaces the content with one empty paragraph while carrying the comment mode and wrap width
// over from the old lists. Also serves as first-time setup, when there are no lists and both
// values start at 0.
int CVelEditDoc::Create()
{
    BeforeChange();
    const int commentMode = paraList_ ? paraList_->CommentMode() : 0;
    const int wrapWidth = lineList_ ? lineList_->WrapWidth() : 0;
    lineList_.reset();
    paraList_.reset();
    // The mark cursor holds a paragraph node and a text pointer, both of which died with the old
    // list.
    markCursor_.reset();
    FreeFileBuffer();
    paraList_ = std::make_unique<CVelParaList>(paraBlockSize_);
    lineList_ = std::make_unique<CVelLineList>(lineBlockSize_, paraList_.get());
    lineList_->SetWrapWidth(wrapWidth);
    // The document has at least one paragraph, so the line list has something to build a first
    // line from.
    paraList_->InsertNodeAfter(nullptr);
    paraList_->SetCommentMode(commentMode);
    ApplyWrapSettings();
    lineList_->Rebuild();
    return 1;
}

// A single line of length 0 counts as empty, because that is what Create leaves behind.
int CVelEditDoc::IsEmpty() const
{
    return lineList_->Count() <= 1 && (lineList_->Head() == nullptr || lineList_->Head()->length == 0);
}

// ---- loading ----

int CVelEditDoc::Load(const std::string& path, int& codeType, int* lineEndStyle, int* endedAtMark, int* hadBom,
                      int inPlace, int markCount, const int* marks)
{
    std::string bytes;
    if (const int rc = ReadEditFile(path, kMaxEditFileBytes, bytes); rc != kLoadOk)
        return rc;
    // The four extra bytes are the room for the zeros that LoadBuffer writes after the text.
    char* buffer = static_cast<char*>(std::malloc(bytes.size() + 4));
    if (buffer == nullptr)
        return kLoadNoMemory;
    std::memcpy(buffer, bytes.data(), bytes.size());
    const size_t length = bytes.size();
    // Gives back the first copy now, so that a large file is not held twice during conversion and
    // splitting. The malloc'ed buffer passes to LoadBuffer, which frees or keeps it.
    std::string().swap(bytes);
    return LoadBuffer(buffer, length, codeType, lineEndStyle, endedAtMark, hadBom, inPlace, markCount, marks);
}

// A file above maxBytes is reported as lack of memory, while a missing file and something that is
// not a regular file both give the read error.
int ReadEditFile(const std::string& path, std::uint64_t maxBytes, std::string& out)
{
    switch (tv::os::readRegularFile(tv::os::toFsPath(path), maxBytes, out)) {
    case tv::os::FileCheck::Ok:
        return kLoadOk;
    case tv::os::FileCheck::TooLarge:
        return kLoadNoMemory;
    case tv::os::FileCheck::Missing:
    case tv::os::FileCheck::NotRegular:
        break;
    }
    return kLoadReadError;
}

int CVelEditDoc::LoadBuffer(char* buffer, size_t length, int& codeType, int* lineEndStyle, int* endedAtMark,
                            int* hadBom, int inPlace, int markCount, const int* marks)
{
    // Tested before BeforeChange and before the lists are touched, so a refused buffer leaves the
    // current document as it was. The buffer is freed here because this method owns it from the
    // call on.
    if (length > static_cast<size_t>(INT_MAX) - 1024) { // paragraph lengths and offsets are 32-bit
        std::free(buffer);
        return kLoadNoMemory;
    }
    BeforeChange();
    std::memset(buffer + length, 0, 4);
    // Taken before the conversion, so the in-place threshold is compared with the size as it was
    // passed in.
    const long long fileLength = static_cast<long long>(length);
    int bom = 0;
    if (codeType != VELCODE_SJIS)
        bom = ConvertToSjis(codeType, buffer, length);
    if (hadBom != nullptr)
        *hadBom = bom;

    // In-place paragraphs point straight into the buffer instead of copying their text, which pays
    // off for large files. It is done for Shift-JIS only, either on request or from kInPlaceSize
    // bytes upward.
    const bool keepInPlace = codeType == VELCODE_SJIS && (inPlace != 0 || fileLength >= kInPlaceSize);
    const int commentMode = paraList_ ? paraList_->CommentMode() : 0;
    const int wrapWidth = lineList_ ? lineList_->WrapWidth() : 0;
    // The lines go first because they were built over the old paragraphs. The old file buffer is
    // freed further down, once no old paragraph can point into it.
    lineList_.reset();
    paraList_ = std::make_unique<CVelParaList>(paraBlockSize_);
    lineList_ = std::make_unique<CVelLineList>(lineBlockSize_, paraList_.get());
    markCursor_.reset();
    FreeFileBuffer();
    lineList_->SetWrapWidth(wrapWidth);
    ApplyWrapSettings();
    BuildParagraphs(buffer, static_cast<long long>(length), keepInPlace, lineEndStyle, endedAtMark, markCount, marks);
    // In-place paragraphs need the buffer for as long as they exist, so the document keeps it; in
    // copy mode it has served its purpose.
    if (keepInPlace)
        fileBuffer_ = buffer;
    else
        std::free(buffer);
    paraList_->SetCommentMode(commentMode);
    lineList_->Rebuild();
    return kLoadOk;
}

// Cuts the buffer into paragraphs and returns how many were made. The marks are 1-based paragraph
// numbers and must be in ascending order, because they are matched in a single forward pass.
int CVelEditDoc::BuildParagraphs(char* buffer, long long length, bool inPlace, int* lineEndStyle, int* endedAtMark,
                                 int markCount, const int* marks)
{
    if (endedAtMark != nullptr)
        *endedAtMark = 0;
    // NUL bytes become spaces; in copy mode the end mark stays in its line as a middle dot.
    for (char* p = buffer; p < buffer + length; ++p) {
        if (*p == '\0')
            *p = ' ';
        else if (*p == kLineEndEof && !inPlace)
            *p = static_cast<char>(0xA5);
    }
    const char* const end = buffer + length;
    bool styleSet = false;
    bool endedWithLineEnd = false;
    int number = 0;
    int markIndex = 0;
    CVelParaNode* last = nullptr;
    for (char* pos = buffer; pos < end;) {
        int code = 0, eolLen = 0;
        char* lineEnd = const_cast<char*>(SjisScanLineEnd(pos, end, &code, &eolLen));
        if (code == kLineEndEof && lineEnd == pos) { // an end mark at the start of a line ends the text
            if (endedAtMark != nullptr)
                *endedAtMark = 1;
            break;
        }
        last = paraList_->InsertNodeAfter(last);
        ++number;
        const int n = static_cast<int>(lineEnd - pos);
        // Ends the paragraph by overwriting the first byte of its line end, which is harmless as
        // code and eolLen were already read. For a last line without a line end, the write lands
        // on the first zero after the text.
        if (inPlace) {
            *lineEnd = '\0';
            last->text.AssignInPlace(pos, n);
        } else {
            last->text.Assign(pos, n);
        }
        // Passes over numbers already behind, duplicates included: with marks 2, 2, 5, paragraph 2
        // matches the first entry, paragraph 3 skips both twos, and 5 waits for its turn.
        while (markIndex < markCount && marks[markIndex] < number)
            ++markIndex;
        if (markIndex < markCount && marks[markIndex] == number)
            last->text.SetFlags(kParaMarked);
        // The first real line end decides the style for the whole document. A text without one
        // leaves the caller's value untouched.
        if (code != kLineEndNone && code != kLineEndEof && !styleSet && lineEndStyle != nullptr) {
            *lineEndStyle = styleOfCode(code);
            styleSet = true;
        }
        endedWithLineEnd = eolLen > 0;
        pos = lineEnd + eolLen;
    }
    // A final line end opens one more, empty paragraph: "a\r\nb\r\n" gives three and "a\r\nb"
    // gives two. An empty buffer gets one as well, so the list is never left empty.
    if (endedWithLineEnd || last == nullptr) {
        last = paraList_->InsertNodeAfter(last);
        ++number;
        while (markIndex < markCount && marks[markIndex] < number)
            ++markIndex;
        if (markIndex < markCount && marks[markIndex] == number)
            last->text.SetFlags(kParaMarked);
    }
    return number;
}

// ---- saving ----

int CVelEditDoc::Save(const std::string& path, int codeType, int lineEndStyle, int writeEndMark, int writeBom,
                      int* markCount, int* marks) const
{
    // On entry *markCount is the room in marks, on return the number stored; marks beyond the room
    // are dropped. The numbers come out ascending, as loading expects them.
    int collected = 0;
    const int room = markCount != nullptr ? *markCount : 0;
    if (paraList_->Count() == 0) {
        if (markCount != nullptr)
            *markCount = 0;
        // With no paragraphs this reports success without creating or replacing a file.
        return 0;
    }
    AtomicFile file(path);
    const char* eol = lineEndBytes(lineEndStyle);
    const int eolLen = lineEndLength(lineEndStyle);
    std::string chunk;
    std::u16string units;
    if (writeBom && codeType == VELCODE_UTF16LE)
        file.Write("\xFF\xFE", 2);
    if (writeBom && codeType == VELCODE_UTF8)
        file.Write("\xEF\xBB\xBF", 3);
    int number = 0;
    for (const CVelParaNode* p = paraList_->Head(); p != nullptr; p = p->next) {
        ++number;
        if ((p->text.Flags() & kParaMarked) && collected < room && marks != nullptr)
            marks[collected++] = number;
        // The length is passed explicitly, so the text is not measured by searching for a
        // terminator.
        const std::string_view text(p->text.Text(), static_cast<size_t>(p->text.Length()));
        const bool lastPara = p->next == nullptr;
        chunk.clear();
        switch (codeType) {
        case VELCODE_JIS:
            SjisToJisText(text, chunk); // always ends in one-byte mode
            break;
        case VELCODE_EUC:
            SjisToEucText(text, chunk);
            break;
        case VELCODE_UTF16LE:
            appendUtf16Le(chunk, tv::cp::toUtf16(text));
            break;
        case VELCODE_UTF7:
            units = tv::cp::toUtf16(text);
            Ucs2ToUtf7(units, chunk);
            break;
        case VELCODE_UTF8:
            units = tv::cp::toUtf16(text);
            Ucs2ToUtf8(units, chunk);
            break;
        default:
            chunk.assign(text);
            break;
        }
        // Line ends go between paragraphs, not after the last one. This mirrors loading: the empty
        // last paragraph made from "a\r\n" brings back that final line end, and "a" gains none.
        if (!lastPara) {
            if (codeType == VELCODE_UTF16LE) {
                // Line ends bypass the conversion, so each byte gets its zero high byte here: CR
                // LF becomes 0D 00 0A 00.
                for (int i = 0; i < eolLen; ++i) {
                    chunk.push_back(eol[i]);
                    chunk.push_back('\0');
                }
            } else {
                chunk.append(eol, static_cast<size_t>(eolLen));
            }
        } else if (writeEndMark && codeType == VELCODE_SJIS) {
            chunk.push_back(kLineEndEof);
        }
        file.Write(chunk);
    }
    // Set before the commit, so the marks are reported even when writing fails.
    if (markCount != nullptr)
        *markCount = collected;
    return file.Commit() ? 0 : kSaveWriteError;
}

// ---- measuring ----

long long CVelEditDoc::GetLength(int lineEndStyle, int endMark) const
{
    // Counts Shift-JIS bytes as held in memory, not the size in another encoding. Paragraphs "ab"
    // and "c" with CR LF and an end mark give 3 + 2 + 1 = 6.
    long long total = 0;
    for (const CVelParaNode* p = paraList_->Head(); p != nullptr; p = p->next)
        total += p->text.Length();
    if (paraList_->Count() > 1)
        total += static_cast<long long>(paraList_->Count() - 1) * lineEndLength(lineEndStyle);
    return total + (endMark ? 1 : 0);
}

// Counts a double-byte character once, but a two-byte line end still counts as two. One
// double-byte character and "a" in separate paragraphs with CR LF give 2 + 2 = 4, where GetLength
// gives 5.
long long CVelEditDoc::GetCharCount(int lineEndStyle, int endMark) const
{
    long long total = 0;
    for (const CVelParaNode* p = paraList_->Head(); p != nullptr; p = p->next) {
        const char* s = p->text.Text();
        for (int i = 0; i < p->text.Length(); i += SjisCharLen(s + i))
            ++total;
    }
    if (paraList_->Count() > 1)
        total += static_cast<long long>(paraList_->Count() - 1) * lineEndLength(lineEndStyle);
    return total + (endMark ? 1 : 0);
}

// The total is in bytes and includes line ends and the end mark, while the other figures count
// characters of the text alone, so they need not add up to it. All six pointers are written
// without a null test.
long long CVelEditDoc::GetStatistics(int lineEndStyle, int endMark, long long* total, long long* singles,
                                     long long* doubles, long long* spaces, long long* wideSpaces,
                                     long long* tabs) const
{
    *total = GetLength(lineEndStyle, endMark);
    *singles = *doubles = *spaces = *wideSpaces = *tabs = 0;
    for (const CVelParaNode* p = paraList_->Head(); p != nullptr; p = p->next) {
        const char* s = p->text.Text();
        for (int i = 0; i < p->text.Length();) {
            const int n = SjisCharLen(s + i);
            // The byte pair 81 40 is the full-width space in Shift-JIS, counted apart from the
            // other double-byte characters.
            if (n == 2)
                ++(static_cast<unsigned char>(s[i]) == 0x81 && s[i + 1] == 0x40 ? *wideSpaces : *doubles);
            else if (s[i] == ' ')
                ++*spaces;
            else if (s[i] == '\t')
                ++*tabs;
            else
                ++*singles;
            i += n;
        }
    }
    return *total;
}

// Values other than 1 and 2 fall back to 0. Mode 1 also switches off link marking, so
// FillLineRecord then leaves kLineLink out even where a paragraph has a link.
int CVelEditDoc::SetCommentMode(int mode)
{
    if (mode != 1 && mode != 2)
        mode = 0;
    linkMarking_ = mode != 1 ? 1 : 0;
    return paraList_->SetCommentMode(mode);
}

// Returns the masked flag bit itself, so test for nonzero rather than for 1; a record without a
// node gives 0. The next three queries work the same way.
int CVelEditDoc::InsideCommentWhole(const VelParaRecord& para)
{
    return para.node != nullptr ? static_cast<int>(para.node->text.Flags() & kParaInComment) : 0;
}

int CVelEditDoc::CommentEndsHere(const VelParaRecord& para)
{
    return para.node != nullptr ? static_cast<int>(para.node->text.Flags() & kParaCommentEnds) : 0;
}

int CVelEditDoc::InsideMarkupCommentWhole(const VelParaRecord& para)
{
    return para.node != nullptr ? static_cast<int>(para.node->text.Flags() & kParaInMarkup) : 0;
}

int CVelEditDoc::MarkupCommentEndsHere(const VelParaRecord& para)
{
    return para.node != nullptr ? static_cast<int>(para.node->text.Flags() & kParaMarkupEnds) : 0;
}

// Two flags share the result, so a caller can tell whether either or both are set.
int CVelEditDoc::TagState(const VelParaRecord& para)
{
    return para.node != nullptr ? static_cast<int>(para.node->text.Flags() & (kParaInTag | kParaTagEnds)) : 0;
}

// ---- line records ----

void CVelEditDoc::FillLineRecord(VelLineRecord& rec) const
{
    // The record's text points into the paragraph and is not terminated at the end of a wrapped
    // line, so readers must go by length. Changing the paragraph's text can leave the pointer
    // stale.
    const CVelLineNode* n = rec.node;
    rec.text = n->text->Text() + n->start;
    rec.length = n->length;
    const uint32_t pf = n->text->Flags();
    int flags = 0;
    if (n->start == 0)
        flags |= kLineFirst;
    // A paragraph of 10 bytes wrapped as 6 and 4 has its last line at 6 + 4 = 10. An unwrapped
    // paragraph is both first and last.
    if (n->start + n->length == n->text->Length())
        flags |= kLineLast;
    if (n == lineList_->Tail())
        flags |= kLineDocEnd;
    if (pf & kParaChanged)
        flags |= kLineChanged;
    if (pf & kParaMarked)
        flags |= kLineMarked;
    if (linkMarking_ && (pf & kParaHasLink))
        flags |= kLineLink;
    rec.flags = flags;
}

// Looks the line up by its number, counted from 1; if there is no such line, the record stays
// unchanged.
int CVelEditDoc::GetLine(int number, VelLineRecord& rec) const
{
    CVelLineNode* node = lineList_->LineNode(number);
    if (node == nullptr)
        return 0;
    rec.node = node;
    rec.line = number;
    FillLineRecord(rec);
    return 1;
}

// Relies on a record filled earlier, as it reads its flags and node. At the end of the document it
// returns 0 and leaves the record where it was.
int CVelEditDoc::NextLine(VelLineRecord& rec) const
{
    if ((rec.flags & kLineDocEnd) || rec.node->next == nullptr)
        return 0;
    rec.node = rec.node->next;
    ++rec.line;
    FillLineRecord(rec);
    return 1;
}

int CVelEditDoc::PrevLine(VelLineRecord& rec) const
{
    if (rec.line <= 1 || rec.node->prev == nullptr)
        return 0;
    rec.node = rec.node->prev;
    --rec.line;
    FillLineRecord(rec);
    return 1;
}

int CVelEditDoc::NextParaLine(VelLineRecord& rec) const
{
    // Checking for a following paragraph first lets the loop run without a null test: that
    // paragraph's first line, with start 0, is bound to come.
    if (rec.node->para->next == nullptr)
        return 0;
    CVelLineNode* n = rec.node;
    int line = rec.line;
    do {
        n = n->next;
        ++line;
    } while (n->start != 0);
    rec.node = n;
    rec.line = line;
    FillLineRecord(rec);
    return 1;
}

int CVelEditDoc::PrevParaLine(VelLineRecord& rec) const
{
    if (rec.node->para->prev == nullptr)
        return 0;
    ParaFirstLine(rec);
    rec.node = rec.node->prev;
    --rec.line;
    ParaFirstLine(rec);
    return 1;
}

void CVelEditDoc::ParaFirstLine(VelLineRecord& rec) const
{
    while (rec.node->start != 0) {
        rec.node = rec.node->prev;
        --rec.line;
    }
    FillLineRecord(rec);
}

// Without a node the line is looked up by number. With one, pos.line is taken as given and must
// belong to that node.
int CVelEditDoc::LineRecordOf(const VelDisplayPos& pos, VelLineRecord& rec) const
{
    if (pos.node == nullptr)
        return GetLine(pos.line, rec);
    rec.node = pos.node;
    rec.line = pos.line;
    FillLineRecord(rec);
    return 1;
}

// ---- marks ----

VelMarkRecord* CVelEditDoc::NextMark(int next, int* line, int* para, const char** text, int* length)
{
    // The returned record belongs to the document and is overwritten by the next hit. When no mark
    // is left it is released, so earlier pointers to it die and the next call starts again from
    // the top.
    CVelParaNode* n = paraList_->Head();
    int number = 1;
    if (next && markCursor_) { // by number: the node found last may have been edited away since
        number = markCursor_->para + 1;
        n = paraList_->GetNode(number);
    }
    for (; n != nullptr; n = n->next, ++number) {
        if (n->text.Flags() & kParaMarked) {
            if (!markCursor_)
                markCursor_ = std::make_unique<VelMarkRecord>();
            *markCursor_ = {number, lineList_->FirstLineOfPara(number), n->text.Text(), n->text.Length(), n};
            if (line != nullptr)
                *line = markCursor_->line;
            if (para != nullptr)
                *para = number;
            if (text != nullptr)
                *text = markCursor_->text;
            if (length != nullptr)
                *length = markCursor_->length;
            return markCursor_.get();
        }
    }
    markCursor_.reset();
    return nullptr;
}

int CVelEditDoc::NextMarkedLine(VelLineRecord& rec) const
{
    CVelLineNode* n = rec.node;
    int line = rec.line;
    // Looked up once and then counted along, going up at each line whose start is 0, so the walk
    // needs no further lookups.
    int para = lineList_->ParaOfLine(rec.line);
    for (n = n->next, ++line; n != nullptr; n = n->next, ++line) {
        if (n->start != 0)
            continue;
        ++para;
        if (n->text->Flags() & kParaMarked) {
            rec.node = n;
            rec.line = line;
            // Hands the matching line number, paragraph number and node to the line list, so all
            // three must describe the same line.
            lineList_->SeedCache(line, para, n);
            FillLineRecord(rec);
            return 1;
        }
    }
    return 0;
}

int CVelEditDoc::PrevMarkedLine(VelLineRecord& rec) const
{
    // Starting from the first line of the current paragraph keeps its own mark from being found,
    // even when the record stands on a wrapped line further down.
    CVelLineNode* n = CVelLineList::FirstLineOf(rec.node);
    int line = rec.line;
    // The record knows only its own line number, so that of the first line is found by counting
    // the steps back to it.
    for (CVelLineNode* p = rec.node; p != n; p = p->prev)
        --line;
    int para = lineList_->ParaOfLine(line);
    // Going backwards, a paragraph's wrapped lines come before its first line, so para drops once
    // per paragraph, on reaching start 0.
    for (n = n->prev, --line; n != nullptr; n = n->prev, --line) {
        if (n->start != 0)
            continue;
        --para;
        if (n->text->Flags() & kParaMarked) {
            rec.node = n;
            rec.line = line;
            lineList_->SeedCache(line, para, n);
            FillLineRecord(rec);
            return 1;
        }
    }
    return 0;
}

void CVelEditDoc::GetMarks(int* count, int* numbers) const
{
    // *count gives the room in numbers on entry and the amount stored on return. The walk stops
    // when the room is used up, so only the first marks are reported.
    int stored = 0;
    int number = 1;
    for (const CVelParaNode* p = paraList_->Head(); p != nullptr && stored < *count; p = p->next, ++number)
        if (p->text.Flags() & kParaMarked)
            numbers[stored++] = number;
    *count = stored;
}
