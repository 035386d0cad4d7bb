/*
 * Implements a DAO-style recordset over SQLite. A list of row ids, the keyset, fixes which rows
 * there are and in what order, while field values are read row by row when asked for. Moves,
 * searches and bookmarks come down to a position in that list and the row id of the current row. A
 * read goes through column and value to fetch, which tries the rows read ahead before it queries
 * for a single row. AddNew or Edit fills a buffer, SetFieldValue changes it and Update writes it;
 * moving to another row drops it.
 */
#include "platform/codepage/CodePage.h"
#include "platform/dao/Connection.h"
#include "platform/dao/JetText.h"
#include "platform/dao/Sql.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

namespace tv::dao {

namespace {

// Also stands for "nothing modified yet" in lastModified and for a slot already served in
// aheadIds.
constexpr std::int64_t kNoRow = INT64_MIN; // the missing side of a LEFT JOIN

[[noreturn]] void noCurrentRecord() { throwDao(kNoCurrentRecord, "No current record."); }
[[noreturn]] void conversionError(const FieldMeta& f)
{
    throwDao(kTypeConversion, "Data type conversion error for field '" + cp::toUtf8(f.name) + "'.");
}

// The result follows the field's declared type, not the storage class SQLite chose for the value.
// NULL is sorted out first, because the column functions would turn it into 0.
Value readColumn(sqlite3_stmt* s, int i, const FieldMeta& f)
{
    const int t = sqlite3_column_type(s, i);
    if (t == SQLITE_NULL)
        return Value::makeNull();
    switch (f.type) {
    case dbBoolean:
        // Every nonzero number reads as True, so the -1 that bindValue writes and a stored 1 give
        // the same Value.
        return Value(sqlite3_column_int64(s, i) != 0);
    case dbByte:
        return Value(static_cast<std::uint8_t>(sqlite3_column_int64(s, i)));
    case dbInteger:
        return Value(static_cast<std::int16_t>(sqlite3_column_int64(s, i)));
    case dbLong:
        return Value(static_cast<std::int32_t>(sqlite3_column_int64(s, i)));
    case dbSingle:
        return Value(static_cast<float>(sqlite3_column_double(s, i)));
    case dbDouble:
        return Value(sqlite3_column_double(s, i));
    case dbDate:
        return Value::date(sqlite3_column_double(s, i));
    default: {
        // The text is fetched before its length, because sqlite3_column_text may convert the value
        // and sqlite3_column_bytes then counts the converted form. Taking the length from SQLite
        // also keeps a text with a zero byte inside whole.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return Value(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i))));
    }
    }
}

// Parameters count from 1, as in SQLite. The Value's own type decides how it is bound, so
// SetFieldValue and Seek pass their values through convert beforehand to get the field's type.
void bindValue(Stmt& s, int i, const Value& v)
{
    switch (v.type()) {
    case Value::Empty:
    case Value::Null:
        s.bindNull(i);
        break;
    case Value::Boolean:
        s.bind(i, static_cast<std::int64_t>(v.asBool() ? -1 : 0));
        break;
    case Value::Byte:
        s.bind(i, static_cast<std::int64_t>(v.asByte()));
        break;
    case Value::Integer:
        s.bind(i, static_cast<std::int64_t>(v.asInteger()));
        break;
    case Value::Long:
        s.bind(i, static_cast<std::int64_t>(v.asLong()));
        break;
    case Value::Single:
        s.bind(i, static_cast<double>(v.asSingle()));
        break;
    case Value::Double:
        s.bind(i, v.asDouble());
        break;
    case Value::Date:
        s.bind(i, v.asDate());
        break;
    case Value::Text:
        s.bindText(i, v.asText());
        break;
    case Value::Bookmark:
        s.bind(i, v.asBookmark());
        break;
    }
}

// A number held by a Value, or false when it holds none.
bool numberOf(const Value& v, double& out)
{
    // Text is not parsed: a Text "12" gives false and leaves out untouched, and convert then
    // reports a conversion error for a numeric field.
    switch (v.type()) {
    case Value::Boolean:
        out = v.asBool() ? -1 : 0;
        return true;
    case Value::Byte:
        out = v.asByte();
        return true;
    case Value::Integer:
        out = v.asInteger();
        return true;
    case Value::Long:
        out = v.asLong();
        return true;
    case Value::Single:
        out = v.asSingle();
        return true;
    case Value::Double:
        out = v.asDouble();
        return true;
    case Value::Date:
        out = v.asDate();
        return true;
    default:
        return false;
    }
}

// The value converted to the field's type; refuses other types, numbers out of range and texts longer
// than the field.
Value convert(const Value& v, const FieldMeta& f)
{
    // Empty and Null both become Null for every field type; whether the field accepts Null is
    // checked later, in Update.
    if (v.isNull() || v.isEmpty())
        return Value::makeNull();
    if (f.isText()) {
        if (v.type() != Value::Text)
            conversionError(f);
        // The limit counts bytes, not characters: three double-byte characters need a field size
        // of 6. Text fields of a type other than dbText are not limited here.
        if (f.type == dbText && static_cast<long>(v.asText().size()) > f.size)
            throwDao(kFieldTooSmall, "The field '" + cp::toUtf8(f.name) + "' is too small for the data.");
        return v;
    }
    double d = 0;
    if (!numberOf(v, d))
        conversionError(f);
    // Rounds first and checks the range afterwards, so for a Byte field 255.4 becomes 255 and is
    // accepted while 255.6 becomes 256 and is refused. In the default rounding mode halves go to
    // the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    auto integral = [&](double lo, double hi) {
        const double r = std::nearbyint(d);
        if (r < lo || r > hi)
            throwDao(kFieldTooSmall, "Numeric overflow in field '" + cp::toUtf8(f.name) + "'.");
        return r;
    };
    switch (f.type) {
    case dbBoolean:
        return Value(d != 0);
    case dbByte:
        return Value(static_cast<std::uint8_t>(integral(0, 255)));
    case dbInteger:
        return Value(static_cast<std::int16_t>(integral(INT16_MIN, INT16_MAX)));
    case dbLong:
        return Value(static_cast<std::int32_t>(integral(INT32_MIN, INT32_MAX)));
    case dbSingle:
        return Value(static_cast<float>(d));
    case dbDouble:
        return Value(d);
    case dbDate:
        return Value::date(d);
    default:
        conversionError(f);
    }
}

// A field's default value for a new row.
Value defaultValue(const FieldMeta& f)
{
    std::string text = f.defaultValue;
    // Blanks are removed just to recognise the expression, so "Date() + Time()" is found as
    // "Date()+Time()". A quoted default is cut from the untouched string further down and keeps
    // its blanks.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    // An auto-increment field stays Null in the buffer, and Update leaves it out of the INSERT so
    // that SQLite assigns the number.
    if (text.empty() || f.autoIncrement())
        return Value::makeNull();
    const double now = nowOleDate();
    if (jetSameName(text, "Date()+Time()") || jetSameName(text, "Now()"))
        return convert(Value::date(now), f);
    if (jetSameName(text, "Date()"))
        return convert(Value::date(std::floor(now)), f);
    // An OLE date counts days, with the time of day as the fraction: 45000.75 splits into the date
    // 45000 and the time 0.75, which is 18:00.
    if (jetSameName(text, "Time()"))
        return convert(Value::date(now - std::floor(now)), f);
    const std::string& raw = f.defaultValue;
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        return convert(Value(std::string_view(raw).substr(1, raw.size() - 2)), f);
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The number must use up the whole text. "10" is taken as 10, while "10x" stops at the 'x' and
    // goes on to the names below.
    if (end && *end == '\0')
        return convert(Value(d), f);
    if (jetSameName(text, "True") || jetSameName(text, "Yes"))
        return convert(Value(true), f);
    if (jetSameName(text, "False") || jetSameName(text, "No"))
        return convert(Value(false), f);
    // An expression that is not recognised gives Null instead of an error, so a required field
    // with such a default has to be set before Update.
    return Value::makeNull();
}

} // namespace

// What an open recordset holds; it is created in Open and destroyed in Close. The current row is
// kept both as cur, its row id, and as pos, its place in the keyset. For a single table cur is
// enough to read the row, so a table-type recordset can stand on a row before its keyset is
// loaded.
struct CDaoRecordset::State {
    std::shared_ptr<Connection> conn;
    int type = 0;
    CompiledSelect q;
    const IndexMeta* index = nullptr; // current index of a table-type recordset

    bool materialized = false;
    // width() row ids per row; shared with the connection's table keyset while in table order
    std::shared_ptr<const std::vector<std::int64_t>> keyset = std::make_shared<std::vector<std::int64_t>>();
    bool rowidOrder = false;                        // keys ascending: positions by binary search
    std::unordered_map<std::int64_t, size_t> posOf; // first-table row id to position, built on demand
    bool posOfBuilt = false;

    // With neither flag set there is a current row. An empty list sets both, which is why toBof
    // and toEof derive the other flag from count().
    bool bof = true, eof = true;
    // False while the recordset stands on a row known by its id alone; pos must not be used until
    // materialize has found it.
    bool posKnown = false;
    size_t pos = 0;
    std::int64_t cur = 0; // first-table row id of the current row
    size_t visited = 0;   // dynaset record count

    // Says that row holds the current row's values. setPosition, toBof and toEof clear it, as do
    // writes that make the values stale.
    bool cached = false;
    std::vector<std::vector<Value>> row; // per table, per field
    std::vector<std::string> selects;    // per table, the row's SELECT; made on first use
    // Field names asked for, in the order first asked, with their columns: a reader that asks for the
    // same fields row after row finds each one at the cursor.
    std::vector<std::pair<std::string, int>> asked;
    std::unordered_map<std::string, size_t> askedAt;
    // Index in asked where the next name is expected.
    size_t nextAsked = 0;

    // Rows of a single-table recordset read ahead of a walk from row to neighbouring row, one statement
    // for many rows. They are served only while the file's version is the one they were read at and
    // no transaction is open, so a row served is the row as it is now. The count read doubles while
    // the walk uses them all and starts small again when a write made them stale.
    static constexpr size_t kReadAheadFirst = 2, kReadAheadMost = 64;
    size_t aheadSize = kReadAheadFirst;
    std::vector<std::int64_t> aheadIds; // row id of each position from aheadFirst on; kNoRow once served
    std::vector<std::vector<Value>> aheadRows;
    size_t aheadFirst = 0;
    Connection::FileVersion aheadVersion{};
    // Compared with the new position to tell a walk from a jump.
    std::optional<size_t> lastRead; // position of the row read last

    short editMode = dbEditNone;
    // The pending record of AddNew or Edit, one entry per field of the first table. dirty marks
    // the entries that SetFieldValue changed, and an edit writes just those.
    std::vector<Value> buf;
    std::vector<bool> dirty;
    std::int64_t lastModified = kNoRow;

    size_t width() const { return q.tables.size(); }
    const std::vector<std::int64_t>& keys() const { return *keyset; }
    // The keyset is one flat list. With two tables, row r owns entries 2r and 2r + 1, so six ids
    // make three rows.
    size_t count() const { return keys().size() / width(); }
    const TableMeta& main() const { return *q.tables[0]; }
    bool single() const { return q.tables.size() == 1; }

    void checkOpen() const
    {
        if (!conn)
            throwDao(kObjectClosed, "Object invalid or no longer set.");
        conn->checkOpen();
    }

    // Loads the keyset on first need and keeps it, so the rows and their order stay fixed while
    // the data changes. SetCurrentIndex and Seek clear the flag to force another read.
    void materialize()
    {
        if (materialized)
            return;
        // Plain table order is the one case where the connection's list can be shared; an index or
        // a query orders the rows differently and needs a list of its own. The flag also tells
        // position() how to search, so it must be set before the call below.
        rowidOrder = type == dbOpenTable && !index;
        if (rowidOrder) {
            keyset = conn->tableKeys(main());
        } else {
            auto fresh = std::make_shared<std::vector<std::int64_t>>();
            Stmt s = conn->prepare(q.keysetSql);
            bindAll(s, q.binds);
            while (s.step())
                for (size_t t = 0; t < width(); ++t)
                    fresh->push_back(sqlite3_column_type(s.get(), static_cast<int>(t)) == SQLITE_NULL
                                         ? kNoRow
                                         : sqlite3_column_int64(s.get(), static_cast<int>(t)));
            keyset = std::move(fresh);
        }
        materialized = true;
        // The map describes the old list, so it has to go before position() looks up the current
        // row.
        posOf.clear();
        posOfBuilt = false;
        // Open puts a table-type recordset on its first row by id alone, and SetBookmark can do
        // the same; this is where such a row gets its position. On a reread the row keeps its id
        // but may stand elsewhere.
        if (!bof && !eof) { // find the current row in the new list
            const auto p = position(cur);
            if (p) {
                pos = *p;
                posKnown = true;
            } else {
                toEof(); // it is no longer in the table
            }
        }
    }

    std::optional<size_t> position(std::int64_t rowid)
    {
        if (rowidOrder) {
            const auto it = std::lower_bound(keys().begin(), keys().end(), rowid);
            if (it == keys().end() || *it != rowid)
                return std::nullopt;
            return static_cast<size_t>(it - keys().begin());
        }
        if (!posOfBuilt) {
            posOf.clear();
            // Goes from the back so that the first place of a repeated id wins. In a join, a
            // first-table row at positions 2 and 4 is entered as 4 and then overwritten with 2.
            for (size_t i = count(); i-- > 0;)
                posOf[keys()[i * width()]] = i;
            posOfBuilt = true;
        }
        auto it = posOf.find(rowid);
        if (it == posOf.end())
            return std::nullopt;
        return it->second;
    }

    // The caller makes sure that p is below count(). Even a move to the same position clears
    // cached, so the next read gets the row afresh.
    void setPosition(size_t p)
    {
        bof = eof = false;
        pos = p;
        posKnown = true;
        cur = keys()[p * width()];
        cached = false;
        // Going back does not lower the count: after reaching position 4 it stays at 5 or more.
        visited = std::max(visited, p + 1);
    }

    void toBof()
    {
        bof = true;
        eof = count() == 0;
        cached = false;
    }

    void toEof()
    {
        eof = true;
        bof = count() == 0;
        cached = false;
        // Running off the end means that all rows have been passed, so a dynaset's record count
        // becomes exact here.
        visited = count();
    }

    void needRow() const
    {
        if (bof || eof)
            noCurrentRecord();
    }

    static std::string columnList(const TableMeta& m)
    {
        std::string cols;
        for (const FieldMeta& f : m.fields)
            cols += (cols.empty() ? "" : ", ") + f.sqlName;
        return cols;
    }

    // The SELECT names the columns in the order of m.fields, which lets fetch use the same index
    // for the result column and the field.
    const std::string& selectSql(size_t t)
    {
        if (selects.size() != width())
            selects.assign(width(), {});
        if (selects[t].empty()) {
            const TableMeta& m = *q.tables[t];
            selects[t] = "SELECT " + columnList(m) + " FROM " + m.sqlName + " WHERE " + m.rowidSql + " = ?";
        }
        return selects[t];
    }

    void dropAhead()
    {
        aheadIds.clear();
        aheadRows.clear();
    }

    // Moves the current row out of the rows read ahead when they hold it and are still valid.
    bool takeAhead()
    {
        // The difference wraps around when pos lies before aheadFirst, so that case is tested
        // before slot is used. Comparing the id with cur matters once the keyset has been
        // reordered by another index: the same position may then belong to another row.
        const size_t slot = pos - aheadFirst;
        if (pos < aheadFirst || slot >= aheadIds.size() || aheadIds[slot] != cur || aheadRows[slot].empty())
            return false;
        Connection::FileVersion now;
        // Dropping the rows also empties aheadIds, which makes the next readAhead start again with
        // kReadAheadFirst rows.
        if (sqlite3_get_autocommit(conn->db) == 0 || !conn->fileVersion(now) || now != aheadVersion) {
            dropAhead();
            return false;
        }
        row.resize(1);
        // A row is moved out and its slot marked, so it is served once. Asking for the same
        // position again goes to the database.
        row[0] = std::move(aheadRows[slot]);
        aheadRows[slot].clear();
        aheadIds[slot] = kNoRow;
        return true;
    }

    // Reads the rows of up to aheadSize positions from the current one on, in the walk's direction.
    // Nothing is kept when a write was committed while they were read.
    void readAhead(bool forward)
    {
        // The batch is used up when the walk has just stepped past its end. Going forward, a batch
        // of two read at position 1 covers 1 and 2; at position 3 the sum 1 + 2 equals pos, so
        // four rows are read, then eight, up to 64. Going back, pos is just below aheadFirst.
        const bool usedUp =
            !aheadIds.empty() && (forward ? aheadFirst + aheadIds.size() == pos : aheadFirst == pos + 1);
        aheadSize = usedUp ? std::min(aheadSize * 2, kReadAheadMost) : kReadAheadFirst;
        dropAhead();
        Connection::FileVersion before, after;
        if (sqlite3_get_autocommit(conn->db) == 0 || !conn->fileVersion(before))
            return;
        // The batch always includes the current position and is cut at either end of the keyset.
        // Walking back from position 9 with a size of 2 gives first = 8 and the rows 8 and 9; at
        // position 0 only that one row is left.
        const size_t n = std::min(aheadSize, forward ? count() - pos : pos + 1);
        const size_t first = forward ? pos : pos + 1 - n;
        std::vector<std::int64_t> ids(keys().begin() + static_cast<std::ptrdiff_t>(first),
                                      keys().begin() + static_cast<std::ptrdiff_t>(first + n));
        std::vector<std::vector<Value>> rows(n);
        const TableMeta& m = main();
        {
            std::string sql = "SELECT " + m.rowidSql + ", " + columnList(m) + " FROM " + m.sqlName + " WHERE " +
                              m.rowidSql + " IN (?";
            // The number of marks depends on aheadSize, not on n, so the SQL text is the same for
            // every batch of one size. Marks left over near the end of the list are bound to NULL,
            // which matches no row in an IN list.
            for (size_t i = 1; i < aheadSize; ++i)
                sql += ", ?";
            Stmt s = conn->prepare(sql + ")");
            for (size_t i = 0; i < aheadSize; ++i) {
                if (i < n)
                    s.bind(static_cast<int>(i + 1), ids[i]);
                else
                    s.bindNull(static_cast<int>(i + 1));
            }
            while (s.step()) {
                // IN promises no order, so each row is put in its place by its id. A row deleted
                // in the meantime leaves its entry empty; takeAhead does not serve that, and fetch
                // then finds out that it is gone.
                const auto it = std::find(ids.begin(), ids.end(), sqlite3_column_int64(s.get(), 0));
                if (it == ids.end())
                    continue;
                std::vector<Value>& r = rows[static_cast<size_t>(it - ids.begin())];
                r.reserve(m.fields.size());
                for (size_t f = 0; f < m.fields.size(); ++f)
                    r.push_back(readColumn(s.get(), static_cast<int>(f + 1), m.fields[f]));
            }
        }
        if (!conn->fileVersion(after) || after != before)
            return;
        aheadFirst = first;
        aheadIds = std::move(ids);
        aheadRows = std::move(rows);
        aheadVersion = before;
    }

    // The current row from the rows read ahead; when it is not there and the recordset walks on from
    // the row read last to its neighbour, the next rows are read ahead first. False: read it alone.
    bool fromAhead()
    {
        // Reading ahead needs positions and one id per row, so joins and recordsets without a
        // known position read row by row. Forgetting lastRead keeps a later read from passing for
        // the next step of an old walk.
        if (!single() || !materialized || !posKnown) {
            lastRead.reset();
            return false;
        }
        // Written as pos + 1 == *lastRead because pos - 1 would wrap around at position 0.
        const bool walking = lastRead && (pos == *lastRead + 1 || pos + 1 == *lastRead);
        const bool forward = lastRead && pos > *lastRead;
        // Set before any early return, so the second of two neighbouring reads already counts as
        // walking: position 0 is read alone and position 1 starts the first batch.
        lastRead = pos;
        if (takeAhead())
            return true;
        if (!walking)
            return false;
        readAhead(forward);
        return takeAhead();
    }

    // Fills row for the current position, one query per table, unless the rows read ahead have it.
    // cached is set only on success, so a read that throws is tried again the next time.
    void fetch()
    {
        if (cached)
            return;
        needRow();
        if (fromAhead()) {
            cached = true;
            return;
        }
        row.assign(width(), {});
        for (size_t t = 0; t < width(); ++t) {
            const TableMeta& m = *q.tables[t];
            // The first table goes by cur, which is valid even without a position. Other tables
            // exist only in dynasets, whose keyset is loaded in Open, so pos can be used for them.
            const std::int64_t rid = t == 0 ? cur : keys()[pos * width() + t];
            bool found = false;
            if (rid != kNoRow) {
                Stmt s = conn->prepare(selectSql(t));
                s.bind(1, rid);
                if (s.step()) {
                    found = true;
                    for (size_t f = 0; f < m.fields.size(); ++f)
                        row[t].push_back(readColumn(s.get(), static_cast<int>(f), m.fields[f]));
                }
            }
            if (!found) {
                // Just the first table's row is indispensable. A joined row that was missing from
                // the start, or has been deleted since, reads as all Null, like the empty side of
                // a LEFT JOIN.
                if (t == 0)
                    throwDao(kRecordDeleted, "Record is deleted.");
                row[t].assign(m.fields.size(), Value::makeNull());
            }
        }
        cached = true;
    }

    // The column of a field name: "field" or "table.field".
    int column(const std::string& name)
    {
        // When a reader asks for A, B and C on every row, the first row fills asked. On the next
        // row A is found through the map, which sets the cursor to 1, and B and C then match at
        // the cursor without any lookup.
        if (nextAsked < asked.size() && asked[nextAsked].first == name)
            return asked[nextAsked++].second;
        auto it = askedAt.find(name);
        if (it == askedAt.end()) {
            const int c = findColumn(name);
            it = askedAt.emplace(name, asked.size()).first;
            asked.emplace_back(name, c);
        }
        nextAsked = it->second + 1;
        return asked[it->second].second;
    }

    int findColumn(std::string_view name) const
    {
        std::string_view qual, field = name;
        size_t dot = std::string_view::npos;
        for (size_t i = 0; i < name.size(); ++i) {
            // Steps over both bytes of a double-byte character, so only a '.' standing on its own
            // splits the name. The first one counts: "a.b.c" means field "b.c" of table "a".
            if (cp::isLeadByte(static_cast<unsigned char>(name[i]))) {
                ++i;
                continue;
            }
            if (name[i] == '.') {
                dot = i;
                break;
            }
        }
        if (dot != std::string_view::npos) {
            qual = name.substr(0, dot);
            field = name.substr(dot + 1);
        }
        // Without a table name the first matching column wins, so in a join a field name found in
        // several tables needs the "table.field" form to reach the later ones.
        for (size_t c = 0; c < q.columns.size(); ++c) {
            const ColumnRef& ref = q.columns[c];
            const TableMeta& m = *q.tables[static_cast<size_t>(ref.table)];
            if (jetSameName(m.fields[static_cast<size_t>(ref.field)].name, field) &&
                (qual.empty() || jetSameName(m.name, qual)))
                return static_cast<int>(c);
        }
        throwDao(kItemNotFound, "Item '" + cp::toUtf8(name) + "' not found in this collection.");
    }

    Value value(int c)
    {
        if (c < 0 || static_cast<size_t>(c) >= q.columns.size())
            throwDao(kItemNotFound, "Item not found in this collection.");
        const ColumnRef& ref = q.columns[static_cast<size_t>(c)];
        // During AddNew or Edit the first table's fields come from the buffer, so the caller sees
        // the values it has set. In AddNew the auto-increment field is still Null at this point.
        if (editMode != dbEditNone && ref.table == 0)
            return buf[static_cast<size_t>(ref.field)];
        if (!cached && ref.table == 0 && main().fields[static_cast<size_t>(ref.field)].autoIncrement()) {
            // the auto-increment field is the row id itself: only check that the row still exists
            needRow();
            if (fromAhead()) {
                cached = true;
                return row[0][static_cast<size_t>(ref.field)];
            }
            // cached stays false here because no values were read; another field of this row still
            // goes through fetch.
            Stmt s = conn->prepare("SELECT 1 FROM " + main().sqlName + " WHERE " + main().rowidSql + " = ?");
            s.bind(1, cur);
            if (!s.step())
                throwDao(kRecordDeleted, "Record is deleted.");
            return Value(static_cast<std::int32_t>(cur));
        }
        fetch();
        return row[static_cast<size_t>(ref.table)][static_cast<size_t>(ref.field)];
    }

    // Guards AddNew, Edit and Delete. Joins are refused because the edit buffer and the SQL in
    // Update cover the first table alone.
    void checkUpdatable() const
    {
        if (!conn->canUpdate())
            throwDao(kReadOnly, "Cannot update. Database or object is read-only.");
        if (!single())
            throwDao(kNotSupported, "This recordset is not updatable.");
    }

    // Puts a new row at the end of the keyset, whatever the sort or index order, until the list is
    // read again. The current position does not move. Without a loaded keyset there is nothing to
    // do, since a later load finds the row itself.
    void appended(std::int64_t rowid)
    {
        if (materialized) {
            if (keyset.use_count() == 1) { // not shared: made here as a mutable vector
                const_cast<std::vector<std::int64_t>&>(*keyset).push_back(rowid);
            } else {
                // The list is shared, so it is copied before it grows; others holding it would
                // otherwise see their row count change.
                auto grown = std::make_shared<std::vector<std::int64_t>>(keys());
                grown->push_back(rowid);
                keyset = std::move(grown);
            }
            // A map not built yet needs no entry, because position() builds it from the grown
            // list.
            if (posOfBuilt)
                posOf[rowid] = count() - 1;
            if (type == dbOpenDynaset)
                ++visited;
        }
    }
};

CDaoRecordset::CDaoRecordset(CDaoDatabase* database) : m_pDatabase(database) {}

CDaoRecordset::~CDaoRecordset() = default;

// The last parameter is ignored. For dbOpenTable sql is a table name; a dynaset also accepts a
// SELECT. m_strSort is used for dynasets alone and must be set before the call.
void CDaoRecordset::Open(int openType, const std::string& sql, int)
{
    guarded([&] {
        if (m_state)
            throwDao(kInvalidOperation, "The recordset is already open.");
        auto st = std::make_unique<State>();
        st->conn = m_pDatabase->connection();
        st->type = openType;
        std::string tableName;
        const bool bare = isTableName(sql, tableName);
        if (openType == dbOpenTable) {
            auto t = st->conn->findTable(sql);
            if (!t)
                throwDao(kUnknownTable, "Cannot find the table '" + cp::toUtf8(sql) + "'.");
            st->q = compileTable(t);
            // Reads just the first row id, so opening does not load the keyset. That waits for a
            // move, a count, a position or an index.
            Stmt s = st->conn->prepare("SELECT " + t->rowidSql + " FROM " + t->sqlName + " ORDER BY " + t->rowidSql +
                                       " LIMIT 1");
            if (s.step()) {
                st->cur = sqlite3_column_int64(s.get(), 0);
                st->bof = st->eof = false;
            }
        } else if (openType == dbOpenDynaset) {
            // compileTable is given no sort order, so a bare name with m_strSort set is rewritten
            // as a SELECT over the table.
            if (bare && m_strSort.empty())
                st->q = compileTable(st->conn->table(tableName));
            else if (bare)
                st->q = compileSelect(*st->conn, "SELECT [" + tableName + "].* FROM [" + tableName + "]", m_strSort);
            else
                st->q = compileSelect(*st->conn, sql, m_strSort);
            // A dynaset takes its rows and their order at this moment. Field values are still read
            // later, so changes to a row show up but newly matching rows do not.
            st->materialize();
            if (st->count() > 0)
                st->setPosition(0);
        } else {
            throwDao(kInvalidArgument, "Invalid recordset type.");
        }
        // Handed over last: if anything above throws, the recordset stays closed and Open can be
        // called again.
        m_state = std::move(st);
    });
}

void CDaoRecordset::Open(CDaoTableDef* tableDef, int openType, int options)
{
    if (!tableDef || !tableDef->IsOpen())
        throw new CDaoException(kObjectClosed, "Object invalid or no longer set.");
    Open(openType, tableDef->GetName(), options);
}

// Drops a pending edit without writing it. A second Close does nothing, and Open may follow.
void CDaoRecordset::Close() { m_state.reset(); }

bool CDaoRecordset::IsOpen() const { return m_state && m_state->conn->isOpen(); }

bool CDaoRecordset::IsBOF() const
{
    return guarded([&] {
        if (!m_state)
            throwDao(kObjectClosed, "Object invalid or no longer set.");
        m_state->checkOpen();
        return m_state->bof;
    });
}

bool CDaoRecordset::IsEOF() const
{
    return guarded([&] {
        if (!m_state)
            throwDao(kObjectClosed, "Object invalid or no longer set.");
        m_state->checkOpen();
        return m_state->eof;
    });
}

namespace {

// Gives a non-const State even to const methods, because the unique_ptr does not pass its
// constness on. GetRecordCount and GetAbsolutePosition rely on this to load the keyset.
CDaoRecordset::State& opened(const std::unique_ptr<CDaoRecordset::State>& st)
{
    if (!st)
        throwDao(kObjectClosed, "Object invalid or no longer set.");
    st->checkOpen();
    return *st;
}

} // namespace

long CDaoRecordset::GetRecordCount() const
{
    return guarded([&] {
        State& st = opened(m_state);
        // A table-type recordset reports all its rows at once. A dynaset reports the rows reached
        // so far, so the full number needs a MoveLast first.
        if (st.type == dbOpenTable) {
            st.materialize();
            return static_cast<long>(st.count());
        }
        return static_cast<long>(st.visited);
    });
}

long CDaoRecordset::GetAbsolutePosition() const
{
    return guarded([&] {
        State& st = opened(m_state);
        st.materialize();
        // Positions start at 0; -1 means there is no current row.
        return st.bof || st.eof ? -1L : static_cast<long>(st.pos);
    });
}

void CDaoRecordset::MoveFirst() { Move(AFX_MOVE_FIRST); }
void CDaoRecordset::MoveLast() { Move(AFX_MOVE_LAST); }

void CDaoRecordset::MoveNext()
{
    guarded([&] {
        State& st = opened(m_state);
        st.materialize();
        // An empty recordset has eof set as well, so it stops here and setPosition(0) below has a
        // row to go to. The check comes before editMode is reset, so a refused move keeps the
        // pending edit.
        if (st.eof)
            noCurrentRecord();
        st.editMode = dbEditNone;
        if (st.bof)
            st.setPosition(0);
        else if (st.pos + 1 < st.count())
            st.setPosition(st.pos + 1);
        else
            st.toEof();
    });
}

void CDaoRecordset::MovePrev()
{
    guarded([&] {
        State& st = opened(m_state);
        st.materialize();
        if (st.bof)
            noCurrentRecord();
        st.editMode = dbEditNone;
        // count() is not 0 here: with no rows bof would be set too and the call would have been
        // refused above.
        if (st.eof)
            st.setPosition(st.count() - 1);
        else if (st.pos > 0)
            st.setPosition(st.pos - 1);
        else
            st.toBof();
    });
}

// Moves by a number of rows, or to an end with one of the two AFX_MOVE constants. Those are
// handled before the arithmetic because they are markers, not distances.
void CDaoRecordset::Move(long rows)
{
    guarded([&] {
        State& st = opened(m_state);
        st.materialize();
        const long long n = static_cast<long long>(st.count());
        if (n == 0)
            noCurrentRecord();
        st.editMode = dbEditNone;
        if (rows == AFX_MOVE_FIRST) {
            st.setPosition(0);
            return;
        }
        if (rows == AFX_MOVE_LAST) {
            st.setPosition(static_cast<size_t>(n - 1));
            st.visited = static_cast<size_t>(n);
            return;
        }
        if ((st.bof && rows <= 0) || (st.eof && rows >= 0))
            noCurrentRecord();
        // BOF counts as position -1 and EOF as n. With ten rows, Move(-1) from EOF gives 9, the
        // last row, and Move(1) from BOF gives 0. From position 3, Move(-5) gives -2 and ends at
        // BOF. The sum uses long long because long may have just 32 bits.
        const long long start = st.bof ? -1 : st.eof ? n : static_cast<long long>(st.pos);
        const long long target = start + rows;
        if (target < 0)
            st.toBof();
        else if (target >= n)
            st.toEof();
        else
            st.setPosition(static_cast<size_t>(target));
    });
}

// Returns false and leaves the position and any pending edit alone when nothing matches. The
// criteria are compiled against the table, not against the recordset's own query, so position()
// decides which matches belong to it.
bool CDaoRecordset::FindFirst(const std::string& criteria)
{
    return guarded([&] {
        State& st = opened(m_state);
        if (st.type != dbOpenDynaset || !st.single())
            throwDao(kNotSupported, "Operation is not supported for this type of object.");
        const CompiledCondition cond = compileCriteria(*st.conn, st.q.tables, criteria);
        const TableMeta& m = st.main();
        std::optional<size_t> best;
        {
            Stmt s = st.conn->prepare("SELECT t0." + m.rowidSql + " FROM " + m.sqlName + " AS t0 WHERE " + cond.sql);
            bindAll(s, cond.binds);
            // The query has no ORDER BY, so every match is looked at and the lowest position kept:
            // matches at 7 and 3 give 3. A row that is not in the keyset has no position and is
            // passed over.
            while (s.step()) {
                const auto p = st.position(sqlite3_column_int64(s.get(), 0));
                if (p && (!best || *p < *best))
                    best = p;
            }
        }
        if (!best)
            return false;
        st.editMode = dbEditNone;
        st.setPosition(*best);
        return true;
    });
}

// Changes the order of a table-type recordset and goes to its first row; the row that was current
// before is not kept.
void CDaoRecordset::SetCurrentIndex(const std::string& indexName)
{
    guarded([&] {
        State& st = opened(m_state);
        if (st.type != dbOpenTable)
            throwDao(kNotSupported, "Operation is not supported for this type of object.");
        const int i = st.main().findIndex(indexName);
        if (i < 0)
            throwDao(kNotAnIndex, "'" + cp::toUtf8(indexName) + "' is not an index in this table.");
        st.index = &st.main().indexes[static_cast<size_t>(i)];
        st.q = compileTable(st.q.tables[0], st.index);
        // q has just been replaced, so SQL texts and column numbers remembered from the old one
        // must not be used again.
        st.selects.clear();
        st.asked.clear();
        st.askedAt.clear();
        st.nextAsked = 0;
        st.materialized = false;
        st.editMode = dbEditNone;
        st.materialize();
        if (st.count() > 0)
            st.setPosition(0);
        else
            st.toBof();
    });
}

// Searches the current index for the first one to three of its fields and moves to the row found.
// Without a match it returns false and a pending edit stays open.
bool CDaoRecordset::Seek(const char* comparison, const Value* key1, const Value* key2, const Value* key3)
{
    return guarded([&] {
        State& st = opened(m_state);
        if (st.type != dbOpenTable)
            throwDao(kNotSupported, "Operation is not supported for this type of object.");
        if (!st.index)
            throwDao(kNoCurrentIndex, "Operation invalid without a current index.");
        const std::string op = comparison ? comparison : "";
        if (op != "=" && op != "<" && op != "<=" && op != ">" && op != ">=")
            throwDao(kInvalidArgument, "Invalid comparison '" + op + "'.");
        std::vector<Value> keys;
        // The first null pointer ends the list, so key3 is ignored when key2 is missing. A key
        // that is Null as a Value still counts as a key.
        for (const Value* k : {key1, key2, key3}) {
            if (!k)
                break;
            keys.push_back(*k);
        }
        if (keys.empty() || keys.size() > st.index->fields.size())
            throwDao(kInvalidArgument, "Invalid number of keys.");
        const TableMeta& m = st.main();
        std::string lhs, rhs, cond, order;
        const bool backward = op == "<" || op == "<=";
        for (size_t k = 0; k < keys.size(); ++k) {
            const FieldMeta& f = m.fields[static_cast<size_t>(st.index->fields[k].first)];
            // Converting to the field's type makes the comparison use the stored form, and it
            // refuses a key of the wrong type just as SetFieldValue would. With "=" a Null key
            // finds nothing, since SQL equality with NULL is never true.
            keys[k] = convert(keys[k], f);
            lhs += (k ? ", t0." : "t0.") + f.sqlName;
            rhs += k ? ", ?" : "?";
            if (op == "=")
                cond += (k ? " AND t0." : "t0.") + f.sqlName + " = ?";
        }
        // "<" and "<=" search backwards, so each field's direction is turned round. For an
        // ascending field "<= 5" sorts descending, and LIMIT 1 then gives the largest value not
        // above 5. A descending field is sorted ascending in that case.
        for (const auto& [field, desc] : st.index->fields)
            order += "t0." + m.fields[static_cast<size_t>(field)].sqlName + ((desc != backward) ? " DESC, " : ", ");
        // Several keys are compared as a row value, such as (t0.a, t0.b) >= (?, ?), so the second
        // field matters only where the first is equal.
        if (op != "=")
            cond = keys.size() == 1 ? lhs + " " + op + " " + rhs : "(" + lhs + ") " + op + " (" + rhs + ")";
        // Holds for all fields of the index, including those without a key.
        if (st.index->ignoreNulls)
            for (const auto& [field, desc] : st.index->fields)
                cond += " AND t0." + m.fields[static_cast<size_t>(field)].sqlName + " IS NOT NULL";
        const std::string sql = "SELECT t0." + m.rowidSql + " FROM " + m.sqlName + " AS t0 WHERE " + cond +
                                " ORDER BY " + order + "t0." + m.rowidSql + (backward ? " DESC" : "") + " LIMIT 1";
        std::int64_t found = 0;
        {
            Stmt s = st.conn->prepare(sql);
            for (size_t k = 0; k < keys.size(); ++k)
                bindValue(s, static_cast<int>(k + 1), keys[k]);
            if (!s.step())
                return false;
            found = sqlite3_column_int64(s.get(), 0);
        }
        auto p = st.position(found);
        if (!p) { // added by another connection since the keyset was read
            // The list is read again once. If the row is still not in it, the result is false, and
            // the former current row has been looked up again by materialize.
            st.materialized = false;
            st.materialize();
            p = st.position(found);
            if (!p)
                return false;
        }
        st.editMode = dbEditNone;
        st.setPosition(*p);
        return true;
    });
}

Value CDaoRecordset::GetFieldValue(const std::string& name)
{
    return guarded([&] {
        State& st = opened(m_state);
        return st.value(st.column(name));
    });
}

Value CDaoRecordset::GetFieldValue(int index)
{
    // The index counts the recordset's columns from 0; value() checks its range.
    return guarded([&] { return opened(m_state).value(index); });
}

short CDaoRecordset::GetFieldCount() const
{
    return guarded([&] { return static_cast<short>(opened(m_state).q.columns.size()); });
}

void CDaoRecordset::GetFieldInfo(int index, CDaoFieldInfo& info) const
{
    guarded([&] {
        State& st = opened(m_state);
        if (index < 0 || static_cast<size_t>(index) >= st.q.columns.size())
            throwDao(kItemNotFound, "Item not found in this collection.");
        const ColumnRef& ref = st.q.columns[static_cast<size_t>(index)];
        const TableMeta& m = *st.q.tables[static_cast<size_t>(ref.table)];
        const FieldMeta& f = m.fields[static_cast<size_t>(ref.field)];
        info = {};
        info.m_strName = f.name;
        info.m_nType = f.type;
        info.m_lSize = f.size;
        info.m_lAttributes = f.attributes;
        // Ordinals start at 1: the column with index 0 reports 1.
        info.m_nOrdinalPosition = static_cast<short>(index + 1);
        info.m_bRequired = f.required;
        info.m_bAllowZeroLength = f.allowZeroLength;
        info.m_lCollatingOrder = f.collating;
        info.m_strDefaultValue = f.defaultValue;
        info.m_strSourceField = f.name;
        info.m_strSourceTable = m.name;
    });
}

bool CDaoRecordset::CanUpdate() const
{
    return guarded([&] {
        const State& st = opened(m_state);
        return st.conn->canUpdate() && st.single();
    });
}

bool CDaoRecordset::CanAppend() const { return CanUpdate(); }

// Needs no open recordset; a closed one reports that no edit is going on.
short CDaoRecordset::GetEditMode() const { return m_state ? m_state->editMode : static_cast<short>(dbEditNone); }

void CDaoRecordset::AddNew()
{
    guarded([&] {
        State& st = opened(m_state);
        st.checkUpdatable();
        const TableMeta& m = st.main();
        // Built apart from the state, so an error in a default value leaves the recordset as it
        // was.
        std::vector<Value> buf;
        for (const FieldMeta& f : m.fields)
            buf.push_back(defaultValue(f));
        st.buf = std::move(buf);
        st.dirty.assign(m.fields.size(), false);
        st.editMode = dbEditAdd;
    });
}

void CDaoRecordset::Edit()
{
    guarded([&] {
        State& st = opened(m_state);
        st.checkUpdatable();
        st.needRow();
        st.cached = false; // edit the row as it is now
        st.dropAhead();
        st.fetch();
        // A copy, so changes in the buffer do not touch the row just read, and CancelUpdate has
        // nothing to restore.
        st.buf = st.row[0];
        st.dirty.assign(st.buf.size(), false);
        st.editMode = dbEditInProgress;
    });
}

// Changes the buffer alone; the database sees nothing until Update. Type, range and length are
// checked here, Null and zero-length rules in Update, so the fields can be set in any order.
void CDaoRecordset::SetFieldValue(const std::string& name, const Value& value)
{
    guarded([&] {
        State& st = opened(m_state);
        if (st.editMode == dbEditNone)
            throwDao(kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit.");
        const int f = st.main().findField(name);
        if (f < 0)
            throwDao(kItemNotFound, "Item '" + cp::toUtf8(name) + "' not found in this collection.");
        const FieldMeta& field = st.main().fields[static_cast<size_t>(f)];
        if (field.autoIncrement())
            throwDao(kFieldNotUpdatable, "Field '" + cp::toUtf8(name) + "' can't be updated.");
        // convert may throw, and the field then keeps its former value and its dirty mark.
        st.buf[static_cast<size_t>(f)] = convert(value, field);
        st.dirty[static_cast<size_t>(f)] = true;
    });
}

void CDaoRecordset::SetFieldValue(const std::string& name, const char* cp932Text)
{
    SetFieldValue(name, Value(cp932Text));
}

void CDaoRecordset::SetFieldValueNull(const std::string& name) { SetFieldValue(name, Value::makeNull()); }

// Checks the whole buffer and then writes it as an INSERT or an UPDATE. editMode is reset on the
// last step, so after an exception the buffer is still pending and the caller can correct a field
// and call Update again, or call CancelUpdate.
void CDaoRecordset::Update()
{
    guarded([&] {
        State& st = opened(m_state);
        if (st.editMode == dbEditNone)
            throwDao(kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit.");
        const TableMeta& m = st.main();
        // All fields are checked, including those an edit did not change. Auto-increment fields
        // are skipped because they are Null until SQLite assigns the number.
        for (size_t f = 0; f < m.fields.size(); ++f) {
            const FieldMeta& field = m.fields[f];
            if (field.autoIncrement())
                continue;
            const Value& v = st.buf[f];
            if (v.isNull() && field.required)
                throwDao(kNullNotAllowed, "The field '" + cp::toUtf8(field.name) + "' cannot contain a Null value.");
            if (v.type() == Value::Text && v.asText().empty() && !field.allowZeroLength)
                throwDao(kZeroLengthNotAllowed,
                         "Field '" + cp::toUtf8(field.name) + "' cannot be a zero-length string.");
        }
        // An index marked required forbids Null in each of its fields, even where the field itself
        // allows it.
        for (const IndexMeta& ix : m.indexes)
            if (ix.required)
                for (const auto& [field, desc] : ix.fields)
                    if (st.buf[static_cast<size_t>(field)].isNull() &&
                        !m.fields[static_cast<size_t>(field)].autoIncrement())
                        throwDao(kNullNotAllowed, "Index '" + cp::toUtf8(ix.name) + "' cannot contain a Null value.");

        if (st.editMode == dbEditAdd) {
            std::string cols, marks;
            std::vector<size_t> written;
            // A new row writes every field except the auto-increment one, changed or not, since
            // the defaults exist only in the buffer.
            for (size_t f = 0; f < m.fields.size(); ++f) {
                if (m.fields[f].autoIncrement())
                    continue;
                cols += (cols.empty() ? "" : ", ") + m.fields[f].sqlName;
                marks += marks.empty() ? "?" : ", ?";
                written.push_back(f);
            }
            // SQL has no INSERT with an empty column list, so a table with nothing but an
            // auto-increment field needs DEFAULT VALUES.
            const std::string sql = cols.empty()
                                        ? "INSERT INTO " + m.sqlName + " DEFAULT VALUES"
                                        : "INSERT INTO " + m.sqlName + " (" + cols + ") VALUES (" + marks + ")";
            {
                Stmt s = st.conn->prepare(sql);
                for (size_t k = 0; k < written.size(); ++k)
                    bindValue(s, static_cast<int>(k + 1), st.buf[written[k]]);
                s.step();
            }
            // Read straight after the INSERT, because the next insert on this connection would
            // replace it.
            const std::int64_t rowid = sqlite3_last_insert_rowid(st.conn->db);
            st.conn->tableChanged(&m);
            st.appended(rowid);
            // The current row stays where it was; the caller gets to the new one by passing
            // GetLastModifiedBookmark to SetBookmark.
            st.lastModified = rowid;
        } else {
            std::string sets;
            std::vector<size_t> written;
            for (size_t f = 0; f < m.fields.size(); ++f) {
                // Writing just the changed fields leaves alone what another connection has stored
                // in the others since Edit. With no field changed, no statement runs and Update
                // still succeeds.
                if (!st.dirty[f])
                    continue;
                sets += (sets.empty() ? "" : ", ") + m.fields[f].sqlName + " = ?";
                written.push_back(f);
            }
            if (!written.empty()) {
                Stmt s = st.conn->prepare("UPDATE " + m.sqlName + " SET " + sets + " WHERE " + m.rowidSql + " = ?");
                for (size_t k = 0; k < written.size(); ++k)
                    bindValue(s, static_cast<int>(k + 1), st.buf[written[k]]);
                s.bind(static_cast<int>(written.size() + 1), st.cur);
                s.step();
                // Zero rows changed means that the row was deleted after Edit had read it.
                if (sqlite3_changes(st.conn->db) == 0)
                    throwDao(kRecordDeleted, "Record is deleted.");
            }
            st.lastModified = st.cur;
            st.cached = false;
        }
        st.editMode = dbEditNone;
    });
}

void CDaoRecordset::CancelUpdate()
{
    guarded([&] {
        State& st = opened(m_state);
        if (st.editMode == dbEditNone)
            throwDao(kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit.");
        st.editMode = dbEditNone;
        st.buf.clear();
        st.dirty.clear();
    });
}

// Deletes the current row but keeps its id in the keyset, so the positions of other rows do not
// shift. The recordset stays on the deleted row, and reading it reports "Record is deleted." until
// the caller moves on.
void CDaoRecordset::Delete()
{
    guarded([&] {
        State& st = opened(m_state);
        st.checkUpdatable();
        st.needRow();
        st.editMode = dbEditNone;
        const TableMeta& m = st.main();
        {
            Stmt s = st.conn->prepare("DELETE FROM " + m.sqlName + " WHERE " + m.rowidSql + " = ?");
            s.bind(1, st.cur);
            s.step();
        }
        st.conn->tableChanged(nullptr); // relations may have deleted rows elsewhere too
        if (sqlite3_changes(st.conn->db) == 0)
            throwDao(kRecordDeleted, "Record is deleted.");
        st.cached = false;
    });
}

Value CDaoRecordset::GetBookmark() const
{
    return guarded([&] {
        State& st = opened(m_state);
        st.needRow();
        // A row id still finds its row after the order changes. In a join the first table's row id
        // can occur several times, so the position is used instead.
        if (st.single())
            return Value::bookmark(st.cur);
        return Value::bookmark(static_cast<std::int64_t>(st.pos));
    });
}

void CDaoRecordset::SetBookmark(const Value& bookmark)
{
    guarded([&] {
        State& st = opened(m_state);
        if (bookmark.type() != Value::Bookmark)
            throwDao(kNotBookmark, "Not a valid bookmark.");
        const std::int64_t key = bookmark.asBookmark();
        st.editMode = dbEditNone;
        if (!st.single()) {
            // Here the key is a position, so it must lie within the list.
            if (key < 0 || static_cast<size_t>(key) >= st.count())
                throwDao(kNotBookmark, "Not a valid bookmark.");
            st.setPosition(static_cast<size_t>(key));
            return;
        }
        if (st.materialized) {
            const auto p = st.position(key);
            if (!p)
                throwDao(kNotBookmark, "Not a valid bookmark.");
            st.setPosition(*p);
            return;
        }
        const TableMeta& m = st.main();
        // A keyset that is not loaded is not loaded just for this: one query shows that the row
        // exists, and the recordset then knows it by id until materialize works out the position.
        Stmt s = st.conn->prepare("SELECT 1 FROM " + m.sqlName + " WHERE " + m.rowidSql + " = ?");
        s.bind(1, key);
        if (!s.step())
            throwDao(kNotBookmark, "Not a valid bookmark.");
        st.bof = st.eof = false;
        st.posKnown = false;
        st.cur = key;
        st.cached = false;
    });
}

Value CDaoRecordset::GetLastModifiedBookmark() const
{
    return guarded([&] {
        State& st = opened(m_state);
        // Nothing has been added or updated through this recordset since Open.
        if (st.lastModified == kNoRow)
            noCurrentRecord();
        return Value::bookmark(st.lastModified);
    });
}

} // namespace tv::dao
