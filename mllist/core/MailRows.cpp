/*
 * Presents an engine mail set as numbered rows and passes sorting, marking, deleting and moving on
 * to the engine. Reset binds a set that the caller keeps open; FetchRow then copies a mail's
 * fields into a row and remembers that one row. Operations that change order, marks or membership
 * empty the cache first or through Recount, since a cached position would otherwise describe
 * another mail or an old state. OpenMailSet at the end owns the handle of a set and closes it
 * through the engine that opened it.
 */
#include "mllist/core/MailRows.h"

#include "engine/core/MailData.h"
#include "mllist/core/MailHelper.h"
#include "shared/SpokenDate.h"

#include <algorithm>

namespace tv {

int32_t sortKeyFor(SortColumn& column, bool ascending, int boxPosition)
{
    const bool receiving = isReceivingBox(boxPosition);
    int32_t key = 0;
    switch (column) {
    case SortColumn::State:
        key = receiving ? 4 : 8;
        break;
    case SortColumn::Attach:
        key = 256;
        break;
    case SortColumn::Subject:
        key = 0x8000;
        break;
    case SortColumn::Name:
        key = receiving ? 1024 : 2048;
        break;
    case SortColumn::Date:
        key = receiving ? 32 : 16;
        break;
    case SortColumn::Cc:
        key = 4096;
        break;
    case SortColumn::Bcc:
        // Column 6 does not exist here, so the caller's column is changed too and stays in step
        // with the key really used.
        if (receiving) {
            column = SortColumn::Date;
            key = 32;
        } else {
            key = 8192;
        }
        break;
    }
    // The top bit marks descending order: the subject key 0x8000 becomes 0x80008000.
    return ascending ? key : int32_t(uint32_t(key) | 0x80000000u);
}

SortColumn sortColumnFromSetting(int value) { return value == 0 || value == 3 ? SortColumn(value) : SortColumn::Date; }

void MailRows::Reset(const MlEngine* engine, intptr_t mailSet, int boxPosition)
{
    m_engine = engine;
    m_set = mailSet;
    m_box = boxPosition;
    EmptyCache();
    Recount();
}

int MailRows::Recount()
{
    EmptyCache();
    m_count = m_engine && m_set ? int((*m_engine)(m_set, PVQS_EV_MAILCOUNT, 0)) : 0;
    if (m_count < 0)
        m_count = 0;
    return m_count;
}

void MailRows::FillRow(const CMailData& mail, int boxPosition, MlMailRow& row)
{
    const bool receiving = isReceivingBox(boxPosition);
    // Attribute is read by box: 1 means read in a receiving box and sent in an outgoing one, where
    // 2 means queued and anything else a draft.
    row.Read = receiving && mail.Attribute == 1 ? 1 : 0;
    row.SendState = 0;
    if (!receiving)
        row.SendState = mail.Attribute == 1 ? 1 : mail.Attribute == 2 ? 2 : 3;
    row.Attach = mail.HasAttachments() ? 1 : 0;
    row.Subject = mail.Subject;
    row.From = mail.From;
    row.To = mail.To;
    row.Cc = mail.Cc;
    row.Bcc = receiving ? std::string() : mail.Bcc;
    tv::formatDateTime(row.Date, receiving ? mail.ServerRecvTime : mail.SendRecvTime);
    row.BoxKind = boxPosition;
}

bool MailRows::FetchRow(int position, MlMailRow& row, bool full)
{
    // Positions start at 1, which keeps them apart from the -1 of an empty cache. A full request
    // goes to the engine even on a match.
    if (position == m_cachePosition && !full) {
        row = m_cache;
        return true;
    }
    FetchedMail mail = CMlMailHelper::GetMail({position, m_set, m_engine}, full);
    // On failure both the caller's row and the cache stay as they were.
    if (!mail)
        return false;
    FillRow(*mail, m_box, row);
    // FillRow leaves Block alone, so it is set here, before the row is copied into the cache.
    row.Block = {position, m_set, m_engine};
    m_cache = row;
    m_cachePosition = position;
    return true;
}

int MailRows::Sort(int32_t key)
{
    EmptyCache();
    return m_engine && m_set ? int((*m_engine)(m_set, PVQS_EV_REQUERY, key)) : -2;
}

int MailRows::IndexOfMail(int mailId) const
{
    return m_engine && m_set ? int((*m_engine)(m_set, PVQS_EV_FINDMAIL, mailId)) : 0;
}

int MailRows::MailIdAt(int position)
{
    // Goes past the row cache because MlMailRow carries no mail ID.
    FetchedMail mail = CMlMailHelper::GetMail({position, m_set, m_engine}, false);
    return mail ? mail->Record.MailID : -1;
}

void MailRows::MarkRead(const std::vector<int>& positions, bool read)
{
    // The cached row holds the read flag, so it would show the old mark.
    EmptyCache();
    if (m_engine && m_set && !positions.empty())
        (*m_engine)(m_set, PVQS_EV_SETREADMARK, intptr_t(positions.size()),
                    reinterpret_cast<intptr_t>(positions.data()), read ? 1 : 0);
}

RowChange MailRows::DeleteOrMove(const std::vector<int>& selectedIndexes, int focusIndex, bool remove, int targetBox)
{
    RowChange change;
    // The empty selection must stop here: the delete event with count 0 deletes every mail of the
    // set, as DeleteAll uses it.
    if (selectedIndexes.empty() || !m_engine || !m_set)
        return change;
    std::vector<int> indexes = selectedIndexes;
    std::sort(indexes.begin(), indexes.end());
    std::vector<int> positions;
    int before = 0;
    for (int index : indexes) {
        // Item indexes count from 0, engine positions from 1. Selection {5, 2} with focus 5 sends
        // positions {3, 6}; one index lies before the focus, so the request is 4, where the mail
        // from index 6 ends up.
        positions.push_back(index + 1);
        if (index < focusIndex)
            ++before;
    }
    const auto count = intptr_t(positions.size());
    const auto data = reinterpret_cast<intptr_t>(positions.data());
    const intptr_t rc = remove ? (*m_engine)(m_set, PVQS_EV_DELETEMAILS, count, data)
                               : (*m_engine)(m_set, PVQS_EV_MOVEMAILS, count, data, targetBox);
    Recount();
    // The focused mail, or the one that followed it when it went, moves up by the mails before it.
    change.FocusRequest = std::max(0, focusIndex - before);
    change.Result = rc == 0 ? int(count) : -1;
    return change;
}

int MailRows::DeleteAll()
{
    if (!m_engine || !m_set)
        return -2;
    const int rc = int((*m_engine)(m_set, PVQS_EV_DELETEMAILS, 0, 0));
    Recount();
    return rc;
}

int MailRows::FocusForRequest(int request, int count, bool ascending)
{
    if (count <= 0)
        return -1;
    if (request == -1)
        return ascending ? count - 1 : 0;
    if (request == -2)
        return ascending ? 0 : count - 1;
    // A request past the end, as after deleting the last rows, lands on the last item: 7 with 5
    // rows gives 4.
    return std::clamp(request, 0, count - 1);
}

} // namespace tv

namespace tv {

bool OpenMailSet::Open(const MlEngine* engine, intptr_t account, int boxPosition)
{
    const intptr_t opened =
        engine && engine->IsBound() && account ? (*engine)(account, PVQS_EV_OPENMAILSET, 1, boxPosition) : 0;
    // Runs before m_engine is replaced, because the old set has to be closed through its old
    // engine.
    Close();
    m_engine = engine;
    m_set = opened;
    return m_set != 0;
}

void OpenMailSet::Close()
{
    if (m_engine && m_set)
        (*m_engine)(m_set, PVQS_EV_CLOSEMAILSET);
    // A zero set makes a repeated Close, including the destructor's, do nothing.
    m_set = 0;
}

} // namespace tv
