#pragma once
// Fixed-layout rows of the mail store ("MBX.mdb"). The layouts are shared with the other deliverables,
// which read them in place, so their sizes and field offsets are fixed.

#include "platform/os/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// One row of the mail table "メールデータ". Texts are NUL-terminated code page 932; a header text longer
// than 255 bytes lives in full in the mail's text block at its Ofs, and its Size is the full length.
struct MailRecord {
    int32_t MailID;            // メールＩＤ
    int32_t BoxID;             // ボックスＩＤ
    int32_t RecvAttr;          // 受信メール属性: 0 n/a, 1 read, 2 unread
    int32_t SendAttr;          // 送信メール属性: 0 n/a, 1 sent, 2 queued, 3 draft
    SYSTEMTIME SendRecvTime;   // 送受信日時
    SYSTEMTIME ServerRecvTime; // サーバー受信日時
    SYSTEMTIME ServerSendTime; // サーバー送信日時
    int32_t SavedSource;
    int32_t MailBase; // offset of the text block's first data byte in MBX.mtx
    int32_t MailSize; // length of the text block; 0 for none
    int32_t AttachCount;
    int32_t TextOfs;  // body offset inside the block
    int32_t TextSize; // body length
    char Messageid[256];
    int32_t MessageidOfs, MessageidSize;
    char From[256];
    int32_t FromOfs, FromSize;
    char To[256];
    int32_t ToOfs, ToSize;
    char Cc[256];
    int32_t CcOfs, CcSize;
    char Bcc[256];
    int32_t BccOfs, BccSize;
    char Replyto[256];
    int32_t ReplytoOfs, ReplytoSize;
    char Subject[256];
    int32_t SubjectOfs, SubjectSize;
    int32_t Priority;
};
static_assert(sizeof(MailRecord) == 1940);
static_assert(offsetof(MailRecord, SendRecvTime) == 16);
static_assert(offsetof(MailRecord, SavedSource) == 64);
static_assert(offsetof(MailRecord, Messageid) == 88);
static_assert(offsetof(MailRecord, From) == 352);
static_assert(offsetof(MailRecord, Subject) == 1672);
static_assert(offsetof(MailRecord, Priority) == 1936);

// One row of the box table "ボックスデータ".
struct BoxRecord {
    int32_t BoxID; // ボックスＩＤ
    char Name[32]; // ボックス名: at most 30 bytes and a NUL
};
static_assert(sizeof(BoxRecord) == 36);

// One row of the sorting-rule table "振り分けデータ".
struct SortConditionRecord {
    int32_t ConditionID; // 振り分けＩＤ
    char Query[256];     // 振り分け条件: at most 255 bytes and a NUL
    int32_t BoxID;       // ボックスＩＤ: target box
};
static_assert(sizeof(SortConditionRecord) == 264);

// The header texts of a mail row, in the order their long forms are packed into the text block.
enum class MailText { Subject, From, To, Cc, Bcc, Replyto, Messageid };
inline constexpr MailText kMailTexts[] = {MailText::Subject, MailText::From,    MailText::To,       MailText::Cc,
                                          MailText::Bcc,     MailText::Replyto, MailText::Messageid};

struct MailTextFields {
    char* text; // 256 bytes
    int32_t* ofs;
    int32_t* size;
};
MailTextFields MailTextOf(MailRecord& rec, MailText which);
inline const char* MailTextValue(const MailRecord& rec, MailText which)
{
    return MailTextOf(const_cast<MailRecord&>(rec), which).text;
}

// True when the row's block description is consistent: every piece that lies in the block (a header
// text of 256 bytes or more, and the body) lies inside MailSize bytes. A row that fails is unreadable.
bool MailRecordFitsBlock(const MailRecord& rec);

// The header text or body of a mail taken from its text block; the row must fit the block.
bool TextFromBlock(const MailRecord& rec, const char* block, MailText which, std::string_view& out);
