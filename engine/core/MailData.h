#pragma once
// One mail in flight between the engine and the other deliverables, which read its fields in place.

#include "engine/core/AttachInfo.h"
#include "engine/core/MailRecord.h"

#include <string>
#include <string_view>

class CMailData {
public:
    CMailData();
    ~CMailData();
    CMailData(const CMailData&) = delete;
    CMailData& operator=(const CMailData&) = delete;

    // Back to an empty mail (priority 2, editable); the three paths stay.
    void Clear();
    bool IsReadOnly() const { return ReadOnly != 0; }
    // The body, read from the store on first use for a stored mail.
    std::string GetBody();
    void SetBody(const std::string& text);
    // The text block built for storing, its length and the record.
    void GetTextBlock(char** buffer, int32_t* size, MailRecord** record);
    bool HasAttachments() const { return Record.AttachCount != 0; }
    int GetAttachCount();
    void GetAttachName(std::string& out, int index, bool pathFlag);
    // The index-th attachment's source path (pathFlag) or name and its byte count, loading the list
    // when needed; empty and 0 when the list cannot be loaded or has no such entry.
    void GetAttachInfo(int index, std::string* text, int* size, bool pathFlag);
    int AddAttachment(const std::string& filePath, const std::string& name);
    // The bytes as an attachment under the name (see CAttachInfoList::AddBytes): 0, -2, -3.
    int AddAttachmentBytes(std::string_view bytes, const std::string& name);
    int SaveAttachment(int index, const std::string& targetPath);
    void RemoveAttachment(int index);
    // Packs the long header texts and the body into a new text buffer and fills the record's text
    // columns: 0 or -3.
    int BuildTextBlock();
    int LoadAttachList();
    // The folder's attachment-list file of this mail ("<mail ID>.af").
    std::string AttachListPath() const;

    SYSTEMTIME SendRecvTime;
    SYSTEMTIME ServerRecvTime;
    SYSTEMTIME ServerSendTime;
    int32_t Attribute; // receive attribute | send attribute
    int32_t Priority;
    std::string Subject;
    std::string From;
    std::string To;
    std::string Cc;
    std::string Bcc;
    std::string ReplyTo;
    std::string MessageID;
    int32_t ReadOnly;
    std::string Body;
    char* TextBuffer; // the mail text block; released with FreeTextBlock
    MailRecord Record;
    std::string Folder; // account folder with a trailing separator
    std::string DbPath;
    std::string DataPath;
    CAttachInfoList* AttachList;

private:
    void freeTextBuffer();
    // Makes the attachment list to add to: 0, -2 (read-only mail) or -3 (no memory).
    int prepareAttachList();
};
