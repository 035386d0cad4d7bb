// Query texts of the mail store: SELECT statements from a filter record and ORDER BY texts from a
// sort key.

#include "engine/core/MailDatabase.h"
#include "engine/core/StoreSchema.h"
#include "platform/dao/DaoCalls.h"

#include <cstdio>
#include <cstring>

namespace {

// Decides how BuildSelect writes a value into the query and how MergeFilter copies it.
enum class Kind { Long, Date, YesNo, Text };

// Ties one mask bit to its value kind and column name. The name comes from a function, so the
// table holds no string that might not be constructed yet during static initialization.
struct FilterBit {
    int bit;
    Kind kind;
    const std::string& (*column)();
};

// Defines a function whose string is built on the first call and then shared, in the form
// FilterBit and the sort table expect.
#define TV_COL(fn, text)                                                                                               \
    const std::string& fn()                                                                                            \
    {                                                                                                                  \
        static const std::string n = text;                                                                             \
        return n;                                                                                                      \
    }
TV_COL(colAttachCount, "AttachCount")
TV_COL(colSavedSource, "SavedSource")
TV_COL(colMessageid, "Messageid")
TV_COL(colFrom, "From")
TV_COL(colTo, "To")
TV_COL(colCc, "Cc")
TV_COL(colBcc, "Bcc")
TV_COL(colReplyto, "Replyto")
TV_COL(colSubject, "Subject")
TV_COL(colPriority, "Priority")
#undef TV_COL

const FilterBit kFilterBits[] = {
    {0x1, Kind::Long, store::ColMailID},
    {0x2, Kind::Long, store::ColBoxID},
    {0x4, Kind::Long, store::ColRecvAttr},
    {0x8, Kind::Long, store::ColSendAttr},
    {0x10, Kind::Date, store::ColSendRecvTime},
    {0x20, Kind::Date, store::ColServerRecvTime},
    {0x40, Kind::Date, store::ColServerSendTime},
    {0x80, Kind::YesNo, colSavedSource},
    {0x100, Kind::Long, colAttachCount},
    {0x200, Kind::Text, colMessageid},
    {0x400, Kind::Text, colFrom},
    {0x800, Kind::Text, colTo},
    {0x1000, Kind::Text, colCc},
    {0x2000, Kind::Text, colBcc},
    {0x4000, Kind::Text, colReplyto},
    {0x8000, Kind::Text, colSubject},
    {0x10000, Kind::Long, colPriority},
};

// The default serves 0x10000, the one Long bit without a case. A new Long column needs a case here
// and in MergeFilter, or it would silently use Priority.
int32_t longField(const MailRecord& r, int bit)
{
    switch (bit) {
    case 0x1:
        return r.MailID;
    case 0x2:
        return r.BoxID;
    case 0x4:
        return r.RecvAttr;
    case 0x8:
        return r.SendAttr;
    case 0x100:
        return r.AttachCount;
    default:
        return r.Priority;
    }
}

// Returns a writable pointer because MergeFilter assigns through it; 0x40 takes the last branch.
SYSTEMTIME* dateField(MailRecord& r, int bit)
{
    return bit == 0x10 ? &r.SendRecvTime : bit == 0x20 ? &r.ServerRecvTime : &r.ServerSendTime;
}

char* textField(MailRecord& r, int bit)
{
    switch (bit) {
    case 0x200:
        return r.Messageid;
    case 0x400:
        return r.From;
    case 0x800:
        return r.To;
    case 0x1000:
        return r.Cc;
    case 0x2000:
        return r.Bcc;
    case 0x4000:
        return r.Replyto;
    default:
        return r.Subject;
    }
}

// The bound of 256 keeps the read inside the array even when a field has no NUL.
std::string nulTerminated(const char* field) { return std::string(field, strnlen(field, 256)); }

} // namespace

namespace tv {

// The converted value goes unused; the conversion only tells whether the time is a valid date. For
// column T.C, 5 March 2031 07:08:09 gives ((T.C)=#3/05/2031 7:08:09#). Milliseconds are left out.
std::string dateCondition(const std::string& column, const SYSTEMTIME& t)
{
    double ole = 0;
    if (!SystemTimeToOleDate(t, ole))
        return "((" + column + ") IS NULL)";
    // The full year: a two-digit year would be read as 19xx from 2030 on.
    char value[64];
    std::snprintf(value, sizeof value, "=#%d/%02d/%04d %d:%02d:%02d#)", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute,
                  t.wSecond);
    return "((" + column + ")" + value;
}

// Turns a"b into "a""b", so a quote in the text can't end the literal early. Going byte by byte is
// fine for code page 932, where 0x22 is never the second byte of a character.
std::string quotedText(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

} // namespace tv

// Joins one condition per set mask bit with AND, in table order. Mask 0x6 with BoxID 3 and
// RecvAttr 2 gives WHERE (((table.box)=3) AND ((table.attr)=2)), with the real names in place.
// Bits missing from the table are ignored, and a mask that selects nothing leaves out WHERE, so
// the query returns the whole table.
std::string CMailDatabase::BuildSelect(const MailRecord& filter, int mask)
{
    // The field helpers take a non-const record because MergeFilter writes through them; here they
    // only read.
    auto& rec = const_cast<MailRecord&>(filter);
    const std::string& table = store::MailTable();
    std::string where;
    for (const FilterBit& f : kFilterBits) {
        if (!(mask & f.bit))
            continue;
        std::string cond = "((" + table + "." + f.column() + ")";
        char value[64];
        switch (f.kind) {
        case Kind::Long:
            std::snprintf(value, sizeof value, "=%d)", longField(rec, f.bit));
            cond += value;
            break;
        case Kind::Date:
            // Replaces the condition begun above, because an invalid time needs IS NULL instead of
            // a comparison.
            cond = tv::dateCondition(table + "." + f.column(), *dateField(rec, f.bit));
            break;
        case Kind::YesNo:
            cond += rec.SavedSource ? "=True)" : "=False)";
            break;
        case Kind::Text:
            cond += " Like " + tv::quotedText(nulTerminated(textField(rec, f.bit))) + ")";
            break;
        }
        if (!where.empty())
            where += " AND ";
        where += cond;
    }
    std::string text = "SELECT [" + table + "].* FROM [" + table + "] ";
    if (!where.empty())
        text += "WHERE (" + where + ")";
    return text;
}

// The low 17 bits must equal exactly one listed key, and the top bit asks for descending order.
// 0x80000020 gives the server receive time column with DESC, then the mail ID. A combination of
// keys, zero or an unlisted bit such as 0x2 returns an empty text.
std::string CMailDatabase::BuildSort(int32_t sortKey)
{
    static const struct {
        uint32_t key;
        const std::string& (*column)();
    } kSortKeys[] = {
        {1, store::ColMailID},
        {4, store::ColRecvAttr},
        {8, store::ColSendAttr},
        {16, store::ColSendRecvTime},
        {32, store::ColServerRecvTime},
        {0x100, colAttachCount},
        {0x400, colFrom},
        {0x800, colTo},
        {0x1000, colCc},
        {0x2000, colBcc},
        {0x8000, colSubject},
    };
    uint32_t low = uint32_t(sortKey) & 0x1FFFF;
    for (const auto& k : kSortKeys) {
        if (k.key != low)
            continue;
        std::string sort = k.column();
        if (uint32_t(sortKey) & 0x80000000u)
            sort += " DESC";
        // The mail ID as second key gives rows with equal values a fixed order; plain key 1
        // already sorts by it.
        if (sortKey != 1)
            sort += "," + store::ColMailID();
        return sort;
    }
    return {};
}

// Overwrites in base the fields chosen by mask and leaves the others as they were. The masks
// themselves aren't combined here, so the caller has to keep track of which fields of base count.
void CMailDatabase::MergeFilter(MailRecord& base, const MailRecord& rec, int mask)
{
    auto& src = const_cast<MailRecord&>(rec);
    for (const FilterBit& f : kFilterBits) {
        if (!(mask & f.bit))
            continue;
        switch (f.kind) {
        case Kind::Long:
            switch (f.bit) {
            case 0x1:
                base.MailID = rec.MailID;
                break;
            case 0x2:
                base.BoxID = rec.BoxID;
                break;
            case 0x4:
                base.RecvAttr = rec.RecvAttr;
                break;
            case 0x8:
                base.SendAttr = rec.SendAttr;
                break;
            case 0x100:
                base.AttachCount = rec.AttachCount;
                break;
            default:
                base.Priority = rec.Priority;
                break;
            }
            break;
        case Kind::Date:
            *dateField(base, f.bit) = *dateField(src, f.bit);
            break;
        case Kind::YesNo:
            base.SavedSource = rec.SavedSource;
            break;
        case Kind::Text:
            // Copies the whole array, including bytes after the NUL. The Ofs and Size of the text
            // stay those of base; BuildSelect doesn't use them.
            std::memcpy(textField(base, f.bit), textField(src, f.bit), 256);
            break;
        }
    }
}
