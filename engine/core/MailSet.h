#pragma once
// A selection of one account's mails (one box, the unread mails of every box, all mails, a stored
// query, or a filter such as the queued mails of the outbox). Each set owns its own connection to the
// account's store; positions are 1-based in the order of the set's query.

#include "engine/core/MailRecord.h"

#include <memory>
#include <string>
#include <vector>

class CBoxSet;
class CMailData;
class CMailDatabase;

class CMailSet {
public:
    // By box position: p >= 1 a box of the list, 0 all mails, -1 the unread mails of every box.
    CMailSet(const std::string& folder, const CBoxSet& boxes, int boxPosition, int32_t sortKey);
    // By query text ("WHERE …" or "SELECT …").
    CMailSet(const std::string& folder, const std::string& queryText, int32_t sortKey);
    // By filter record and field mask.
    CMailSet(const std::string& folder, const MailRecord& filter, int mask, int32_t sortKey);
    ~CMailSet();
    CMailSet(const CMailSet&) = delete;
    CMailSet& operator=(const CMailSet&) = delete;

    int Requery(int32_t sortKey);
    // which 0: every mail of the set; otherwise the unread mails (queued mails for the outbox and the
    // sent box). 0 when the store is not open or on error.
    int GetMailCount(int which);
    // A new mail data object for the mail at the position (owned by the caller), or null.
    CMailData* GetMail(int position, bool full);
    // The 0-based index of the mail in the set; 0 when absent.
    int FindMail(int mailId);
    void SetReadMarks(int count, const int* positions, bool read);
    int DeleteMails(int count, const int* positions);
    int MoveMails(int count, const int* positions, int targetBoxPosition);

    const std::string& Folder() const { return m_folder; }

private:
    void init(const std::string& folder, int32_t sortKey);
    bool isOpen() const;
    std::vector<int> positionsToWalk(int count, const int* positions);

    std::string m_queryText;
    std::string m_folder;
    std::unique_ptr<CMailDatabase> m_db;
    MailRecord m_filter{};
    int m_mask = 0;
    int32_t m_sortKey = 1;
};
