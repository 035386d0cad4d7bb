#pragma once
// The rows of one box as the list view shows them: every row is a 1-based position in the engine's
// mail set, fetched on demand through a one-row cache; ordering, counting, marking, deleting and
// moving are the engine's. No row text is copied into the view.

#include "mllist/core/MailRow.h"

#include <cstdint>
#include <vector>

class CMailData;

namespace tv {

// Sort columns of the list (column 6, Bcc, exists only in outgoing boxes).
enum class SortColumn : int { State = 0, Attach = 1, Subject = 2, Name = 3, Date = 4, Cc = 5, Bcc = 6 };

// The engine's sort key for the column in the box; a receiving box sorts column 6 as the date and
// turns the column into 4.
int32_t sortKeyFor(SortColumn& column, bool ascending, int boxPosition);
// The sort column read from the settings (0, 3 and 4 are taken; any other value gives the date).
SortColumn sortColumnFromSetting(int value);

// Result of a delete or move: the engine's result and the focus request for the refill.
struct RowChange {
    int Result = -1; // the count of mails, -1 when the engine failed or nothing was selected
    int FocusRequest = 0;
};

class MailRows {
public:
    MailRows() = default;

    // Shows the set (owned by the caller): the cache emptied, the count read.
    void Reset(const MlEngine* engine, intptr_t mailSet, int boxPosition);
    void Clear() { Reset(nullptr, 0, m_box); }
    // The count read again from the engine (after a requery the engine made itself).
    int Recount();

    const MlEngine* Engine() const { return m_engine; }
    intptr_t MailSet() const { return m_set; }
    int BoxPosition() const { return m_box; }
    int Count() const { return m_count; }

    // The row at the 1-based position; the cache answers when it holds the position and full is not
    // asked. false when the engine has no such mail.
    bool FetchRow(int position, MlMailRow& row, bool full);
    void EmptyCache() { m_cachePosition = -1; }
    // The row fields of a mail data object read in the box.
    static void FillRow(const CMailData& mail, int boxPosition, MlMailRow& row);

    // Re-sorts the set (event 154); 0 or the engine's error.
    int Sort(int32_t key);
    // The 0-based index of the mail in the current order, 0 when absent (event 155).
    int IndexOfMail(int mailId) const;
    // The mail ID at the position, -1 when none.
    int MailIdAt(int position);

    // Sets or clears the read mark of the mails at the positions (event 173).
    void MarkRead(const std::vector<int>& positions, bool read);
    // Deletes (event 203) or moves (event 204, target box position) the mails at the selected 0-based
    // item indexes; the focus request keeps the focus on the mail that followed the focused one.
    RowChange DeleteOrMove(const std::vector<int>& selectedIndexes, int focusIndex, bool remove, int targetBox);
    // Deletes every mail of the set (event 203 with count 0): 0 or the engine's result.
    int DeleteAll();

    // The item to focus after filling: request -1 the last item when ascending (the first when
    // descending), -2 the first when ascending (the last when descending), otherwise the request
    // limited to the last item; -1 when there are no rows.
    static int FocusForRequest(int request, int count, bool ascending);

private:
    const MlEngine* m_engine = nullptr;
    intptr_t m_set = 0;
    int m_box = 1;
    int m_count = 0;
    int m_cachePosition = -1;
    MlMailRow m_cache;
};

} // namespace tv

namespace tv {

// The mail set a list shows, released through the engine. Showing another box opens the new set
// first; the old one is released either way, so a failed open leaves no set rather than a released one.
class OpenMailSet {
public:
    OpenMailSet() = default;
    ~OpenMailSet() { Close(); }
    OpenMailSet(const OpenMailSet&) = delete;
    OpenMailSet& operator=(const OpenMailSet&) = delete;

    // Opens the box's set (event 151): true with the new set held, false with none.
    bool Open(const MlEngine* engine, intptr_t account, int boxPosition);
    // Releases the set (event 152).
    void Close();
    intptr_t Get() const { return m_set; }

private:
    const MlEngine* m_engine = nullptr;
    intptr_t m_set = 0;
};

} // namespace tv
