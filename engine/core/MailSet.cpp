/*
 * Presents one selection of mails from a store as a list addressed by position. The constructors
 * reduce a box position, a query text or a filter record to m_filter, m_mask and m_queryText, and
 * Requery turns these into an open query on the set's own CMailDatabase. The reading and changing
 * methods then work against that query, mostly by loading a mail through GetMail, and DeleteMails
 * and MoveMails run Requery again at the end. Positions a caller kept from before such a call may
 * then name other mails.
 */
#include "engine/core/MailSet.h"
#include "engine/core/StoredValues.h"

#include "engine/core/Box.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/core/StoreFiles.h"

#include <algorithm>
#include <new>

CMailSet::CMailSet(const std::string& folder, const CBoxSet& boxes, int boxPosition, int32_t sortKey)
{
    // Position 0 matches neither branch, so m_mask stays 0 and Requery takes the query text path
    // instead of the filter.
    if (boxPosition == -1) {
        m_filter.RecvAttr = 2;
        m_mask = 0x4;
    } else if (boxPosition != 0) {
        const CBox* box = boxes.GetBox(boxPosition);
        // An unknown box still sets the mask, with -2 as the box number. Leaving the mask at 0
        // would widen the set to the unfiltered query.
        m_filter.BoxID = box ? box->BoxID : -2;
        m_mask = 0x2;
    }
    init(folder, sortKey);
}

CMailSet::CMailSet(const std::string& folder, const std::string& queryText, int32_t sortKey) : m_queryText(queryText)
{
    init(folder, sortKey);
}

CMailSet::CMailSet(const std::string& folder, const MailRecord& filter, int mask, int32_t sortKey)
        : m_filter(filter), m_mask(mask)
{
    init(folder, sortKey);
}

CMailSet::~CMailSet()
{
    // m_db is null when the folder was empty or the allocation in Requery failed.
    if (m_db)
        m_db->Close();
}

void CMailSet::init(const std::string& folder, int32_t sortKey)
{
    m_folder = folder;
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    m_sortKey = sortKey ? sortKey : 1;
    // The result is dropped, so construction succeeds even when the store cannot be opened. The
    // other methods find this out through isOpen.
    Requery(0);
}

bool CMailSet::isOpen() const { return m_db && m_db->IsOpen(); }

int CMailSet::Requery(int32_t sortKey)
{
    if (m_folder.empty())
        return MDB_NOTFOUND;
    // Key 0 keeps the current order, which is how the set refreshes itself after changes.
    if (sortKey)
        m_sortKey = sortKey;
    // An existing database object is closed and reused, so the open below starts afresh on every
    // requery.
    if (m_db) {
        m_db->Close();
    } else {
        m_db.reset(new (std::nothrow) CMailDatabase);
        if (!m_db)
            return MDB_NOMEMORY;
    }
    if (int rc = m_db->Open(m_folder + "MBX.mdb", m_folder + "MBX.mtx", 0))
        return rc;
    int count = 0;
    // A nonzero mask selects the filter query. The sort key is passed only here; the text query
    // below does not receive it.
    if (m_mask)
        return m_db->QueryByFilter(m_filter, m_mask, count, m_sortKey);
    return m_db->OpenQuery(m_queryText, count, nullptr);
}

int CMailSet::GetMailCount(int which)
{
    if (!isOpen())
        return 0;
    int count = 0;
    int rc;
    if (which == 0) {
        rc = m_db->GetMailCount(count);
    } else {
        MailRecord rec{};
        // For a set filtered on box 2 or 3 the count uses mask 0x8, otherwise 0x4. Both attributes
        // are set to 2 beforehand, so the mask alone decides which one is compared. A set built
        // with mask 0x4, for example, counts with 0x4.
        bool sending = m_mask & 0x2 && (m_filter.BoxID == 2 || m_filter.BoxID == 3);
        rec.SendAttr = rec.RecvAttr = 2;
        rc = m_db->CountByFilter(rec, sending ? 0x8 : 0x4, count);
    }
    return rc == MDB_OK ? count : 0;
}

CMailData* CMailSet::GetMail(int position, bool full)
{
    if (!isOpen())
        return nullptr;
    auto* mail = new (std::nothrow) CMailData;
    if (!mail)
        return nullptr;
    // A position without a mail ends here with null, and callers walking a list skip it.
    if (m_db->GetMailAt(position, mail->Record) != MDB_OK) {
        delete mail;
        return nullptr;
    }
    const MailRecord& r = mail->Record;
    mail->Folder = m_folder;
    mail->DbPath = m_folder + "MBX.mdb";
    mail->DataPath = m_folder + "MBX.mtx";
    // Writable only when loaded in full and SendAttr is above 1; a header-only load is read-only.
    mail->ReadOnly = full && r.SendAttr > 1 ? 0 : 1;
    mail->Attribute = r.RecvAttr | r.SendAttr;
    mail->SendRecvTime = r.SendRecvTime;
    mail->ServerRecvTime = r.ServerRecvTime;
    mail->ServerSendTime = r.ServerSendTime;
    mail->Priority = r.Priority;
    // The order must match kMailTexts, because both loops below pair the two arrays by index.
    std::string* strings[] = {&mail->Subject, &mail->From,    &mail->To,       &mail->Cc,
                              &mail->Bcc,     &mail->ReplyTo, &mail->MessageID};
    for (size_t i = 0; i < std::size(strings); ++i)
        *strings[i] = MailTextValue(r, kMailTexts[i]);
    // From here on a failure still returns the mail, with the texts taken from the record but
    // without body and attachment list. The fit check comes before any offset of the record is
    // applied to the text block.
    if (!full || r.MailSize == 0 || !MailRecordFitsBlock(r) || m_db->ReadMailText(r, &mail->TextBuffer) != MDB_OK ||
        !mail->TextBuffer)
        return mail;
    // The texts in the block replace those from the record. A text that cannot be taken from the
    // block keeps the value set above.
    for (size_t i = 0; i < std::size(strings); ++i) {
        std::string_view text;
        if (TextFromBlock(r, mail->TextBuffer, kMailTexts[i], text))
            strings[i]->assign(text);
    }
    mail->Body.assign(mail->TextBuffer + r.TextOfs, size_t(r.TextSize));
    mail->LoadAttachList();
    return mail;
}

int CMailSet::FindMail(int mailId)
{
    int index = 0;
    if (!isOpen() || m_db->FindMailIndex(mailId, index) != MDB_OK)
        return 0;
    return index;
}

void CMailSet::SetReadMarks(int count, const int* positions, bool read)
{
    for (int i = 0; i < count && positions; ++i) {
        std::unique_ptr<CMailData> mail(GetMail(positions[i], false));
        // Mails with RecvAttr 0 carry no read state and must not gain one here.
        if (!mail || mail->Record.RecvAttr == 0)
            continue;
        mail->Record.RecvAttr = read ? RecvAttr::Read : RecvAttr::Unread;
        // Attribute combines both fields, so it is formed again after RecvAttr changes.
        mail->Attribute = mail->Record.RecvAttr | mail->Record.SendAttr;
        m_db->UpdateMail(mail->Record, nullptr, 0);
    }
}

// The positions to work on, highest first: the given ones, or every mail of the set for count 0.
std::vector<int> CMailSet::positionsToWalk(int count, const int* positions)
{
    std::vector<int> walk;
    // A positive count without positions, or a negative count, gives an empty list, so the callers
    // change nothing. Only count 0 means the whole set.
    if (count > 0 && positions) {
        walk.assign(positions, positions + count);
    } else if (count == 0) {
        int n = GetMailCount(0);
        for (int p = 1; p <= n; ++p)
            walk.push_back(p);
    }
    // Going downwards, removing a mail cannot shift the positions still to be visited: with 5 and
    // 2, position 2 is the same mail after 5 is gone.
    std::sort(walk.begin(), walk.end(), std::greater<int>());
    return walk;
}

int CMailSet::DeleteMails(int count, const int* positions)
{
    if (!isOpen())
        return MDB_NOTFOUND;
    int result = MDB_OK;
    bool failed = false;
    for (int position : positionsToWalk(count, positions)) {
        std::unique_ptr<CMailData> mail(GetMail(position, false));
        if (!mail)
            continue;
        // An error does not stop the loop; the last one is returned.
        if (int rc = m_db->DeleteMail(mail->Record.MailID)) {
            result = rc;
            failed = true;
        }
        // The attachment list file goes only after its mail's record was deleted, so a mail that
        // stays keeps its file.
        if (!failed && mail->HasAttachments())
            RemoveStoreFile(mail->AttachListPath());
    }
    Requery(0);
    return result;
}

int CMailSet::MoveMails(int count, const int* positions, int targetBoxPosition)
{
    if (!isOpen())
        return MDB_NOTFOUND;
    BoxRecord* boxes = nullptr;
    int boxCount = 0;
    m_db->ListBoxes(&boxes, boxCount);
    int result = MDB_OK;
    // A target outside the list moves nothing and still returns MDB_OK. Positions are 1-based, so
    // position 1 is boxes[0].
    if (targetBoxPosition >= 1 && targetBoxPosition <= boxCount) {
        int target = boxes[targetBoxPosition - 1].BoxID;
        for (int position : positionsToWalk(count, positions)) {
            std::unique_ptr<CMailData> mail(GetMail(position, false));
            if (!mail)
                continue;
            mail->Record.BoxID = target;
            if (int rc = m_db->UpdateMail(mail->Record, nullptr, 0))
                result = rc;
        }
    }
    // Moved mails may no longer match the filter, so the query is run again.
    Requery(0);
    FreeRecordArray(boxes);
    return result;
}
