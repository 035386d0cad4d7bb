/*
 * Holds one mail and loads its larger parts on demand: GetBody fetches the text block through
 * CMailDatabase, and reading, saving or removing attachments goes through LoadAttachList. For
 * storing, BuildTextBlock packs the header texts and Body into TextBuffer and fills Record, and
 * GetTextBlock then hands both out. Record and the three paths must be set before a stored mail is
 * read. The object owns TextBuffer and AttachList, which Clear and the destructor release.
 */
#include "engine/core/MailData.h"

#include "engine/core/EngineMessage.h"
#include "engine/core/MailDatabase.h"
#include "engine/core/SjisText.h"
#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

// Both raw pointers must be null before Clear runs, because Clear frees whatever they hold.
CMailData::CMailData() : TextBuffer(nullptr), AttachList(nullptr) { Clear(); }

CMailData::~CMailData()
{
    delete AttachList;
    freeTextBuffer();
}

void CMailData::freeTextBuffer()
{
    FreeTextBlock(TextBuffer);
    TextBuffer = nullptr;
}

void CMailData::Clear()
{
    SendRecvTime = ServerRecvTime = ServerSendTime = SYSTEMTIME{};
    Attribute = 0;
    Priority = 2;
    for (std::string* s : {&Subject, &From, &To, &Cc, &Bcc, &ReplyTo, &MessageID, &Body})
        s->clear();
    ReadOnly = 0;
    freeTextBuffer();
    Record = MailRecord{};
    delete AttachList;
    AttachList = nullptr;
}

std::string CMailData::GetBody()
{
    // MailID 0 marks a mail not in the store, so there is nothing to fetch. A block once read
    // stays in TextBuffer, and the database is not opened for it again.
    if (Record.MailID != 0 && Body.empty()) {
        if (!TextBuffer) {
            CMailDatabase db;
            if (db.Open(DbPath, DataPath, 0) == MDB_OK) {
                char* block = nullptr;
                if (db.ReadMailText(Record, &block) == MDB_OK)
                    TextBuffer = block;
                db.Close();
            }
        }
        // The offset and size come from the stored record, so they are checked against the block
        // before they are used as an index. If the check fails, the body stays empty.
        if (TextBuffer && MailRecordFitsBlock(Record))
            Body.assign(TextBuffer + Record.TextOfs, size_t(Record.TextSize));
    }
    return Body;
}

void CMailData::SetBody(const std::string& text)
{
    if (!IsReadOnly())
        Body = text;
}

void CMailData::GetTextBlock(char** buffer, int32_t* size, MailRecord** record)
{
    // Each output is optional. The buffer and record still belong to this mail, and the buffer is
    // valid only until Clear, the next successful BuildTextBlock or destruction.
    if (buffer)
        *buffer = TextBuffer;
    if (size)
        *size = Record.MailSize;
    if (record)
        *record = &Record;
}

std::string CMailData::AttachListPath() const { return Folder + std::to_string(Record.MailID) + ".af"; }

namespace {

// Whether the attachment list of this path failed for the first time in this process: a mail whose
// list is missing or damaged is warned about once, however often it is fetched.
bool firstFailure(const std::string& path)
{
    static std::mutex lock;
    static std::set<std::string> failed;
    const std::lock_guard<std::mutex> guard(lock);
    // insert reports true only for a path that was not in the set. The lock is needed because the
    // set is shared by all mails in the process.
    return failed.insert(path).second;
}

} // namespace

int CMailData::LoadAttachList()
{
    if (AttachList)
        return 0;
    // A mail that is not stored or has no attachments gives -4 without a warning, as no file is
    // expected.
    if (Record.MailID == 0 || Record.AttachCount == 0)
        return -4;
    CAttachInfoList* list = new (std::nothrow) CAttachInfoList;
    int rc = list ? list->ReadFile(AttachListPath()) : -3;
    // Lack of memory is reported every time, a file failure only once per path.
    if (rc == -3) {
        ShowEngineWarning(tv::cp::sj("メモリ不足です"));
    } else if (rc != 0 && firstFailure(AttachListPath())) {
        ShowEngineWarning(tv::cp::sj("添付ファイル情報へのアクセスに失敗しました \n\n") + AttachListPath());
    }
    if (rc != 0) {
        delete list;
        return rc;
    }
    // The member is set only after a full load, so a failed one is tried again on the next call.
    AttachList = list;
    return 0;
}

int CMailData::GetAttachCount()
{
    if (LoadAttachList() != 0)
        return 0;
    return AttachList->GetCount();
}

void CMailData::GetAttachName(std::string& out, int index, bool pathFlag)
{
    out.clear();
    if (LoadAttachList() == 0)
        AttachList->GetString(out, index, pathFlag);
}

void CMailData::GetAttachInfo(int index, std::string* text, int* size, bool pathFlag)
{
    text->clear();
    *size = 0;
    if (LoadAttachList() != 0)
        return;
    if (const CAttachInfo* entry = AttachList->GetAt(index)) {
        AttachList->GetString(*text, index, pathFlag);
        *size = int(entry->Size());
    }
}

int CMailData::prepareAttachList()
{
    // Checked before anything is allocated, so a refused addition leaves AttachList as it was.
    if (IsReadOnly())
        return -2;
    if (!AttachList)
        AttachList = new (std::nothrow) CAttachInfoList;
    return AttachList ? 0 : -3;
}

int CMailData::AddAttachment(const std::string& filePath, const std::string& name)
{
    const int rc = prepareAttachList();
    return rc != 0 ? rc : AttachList->Add(filePath, name);
}

int CMailData::AddAttachmentBytes(std::string_view bytes, const std::string& name)
{
    const int rc = prepareAttachList();
    return rc != 0 ? rc : AttachList->AddBytes(bytes, name);
}

int CMailData::SaveAttachment(int index, const std::string& targetPath)
{
    if (LoadAttachList() != 0)
        return -2;
    CAttachInfo* entry = AttachList->GetAt(index);
    return entry ? entry->WriteToFile(targetPath) : -2;
}

void CMailData::RemoveAttachment(int index)
{
    if (IsReadOnly() || LoadAttachList() != 0)
        return;
    // -1 empties the list; any other index outside it is ignored by RemoveAt.
    if (index == -1)
        AttachList->RemoveAll();
    else
        AttachList->RemoveAt(index);
}

int CMailData::BuildTextBlock()
{
    std::string block;
    try {
        block.reserve(8192 + std::max<size_t>(Body.size(), size_t(std::max(Record.TextSize, 0))));
        Record.Priority = Priority;
        const std::string* texts[] = {&Subject, &From, &To, &Cc, &Bcc, &ReplyTo, &MessageID};
        for (size_t i = 0; i < std::size(texts); ++i) {
            const std::string& text = *texts[i];
            // Texts over 255 bytes go whole into the block. With a 300-byte Subject and a 400-byte
            // From, the offsets are 0 and 300 and the body starts at 700. Offset 0 is thus also
            // valid for a long text, and the size is what tells the cases apart.
            MailTextFields f = MailTextOf(Record, kMailTexts[i]);
            *f.size = int32_t(text.size());
            *f.ofs = text.size() > 255 ? int32_t(block.size()) : 0;
            if (text.size() > 255)
                block += text;
            std::string cut = text;
            // At most 255 bytes are copied into the zeroed 256-byte column, so a terminating zero
            // remains.
            TruncateSjisString(cut, 255);
            std::memset(f.text, 0, 256);
            std::memcpy(f.text, cut.data(), cut.size());
        }
        Record.TextOfs = int32_t(block.size());
        Record.TextSize = int32_t(Body.size());
        block += Body;
    } catch (const std::bad_alloc&) {
        return -3;
    }
    // The record holds sizes and offsets as 32-bit values, and the block header has to fit in that
    // range as well.
    if (block.size() > size_t(INT32_MAX) - kBlockHeaderSize)
        return -3;
    char* buffer = nullptr;
    // With no long text and no body, the buffer stays null and MailSize becomes 0.
    if (!block.empty()) {
        buffer = static_cast<char*>(std::malloc(block.size()));
        if (!buffer)
            return -3;
        std::memcpy(buffer, block.data(), block.size());
    }
    Record.AttachCount = AttachList ? AttachList->GetCount() : 0;
    Record.MailSize = int32_t(block.size());
    // The old buffer is released only now that nothing can fail any more; an earlier -3 leaves it
    // in place.
    freeTextBuffer();
    TextBuffer = buffer;
    return 0;
}
