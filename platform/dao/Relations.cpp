// Relations as documented in the file: one row per field pair in "tv.relations", enforced or not.

#include "platform/codepage/CodePage.h"
#include "platform/dao/Connection.h"

namespace tv::dao {

namespace {

// The key on (name, position) allows a relation name just once per field position, so recording
// the same relation twice conflicts at position 0. Positions start at 0 and follow the order of
// the field pairs.
const char* kRelationSchema = R"sql(CREATE TABLE IF NOT EXISTS "tv.relations"(name TEXT NOT NULL,
  position INTEGER NOT NULL, tbl TEXT NOT NULL, foreign_tbl TEXT NOT NULL, attributes INTEGER NOT NULL,
  field TEXT NOT NULL, foreign_field TEXT NOT NULL, PRIMARY KEY(name, position)))sql";

bool hasRelationTable(Connection& conn)
{
    Stmt s = conn.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tv.relations'");
    return s.step() && sqlite3_column_int(s.get(), 0) == 1;
}

// A NULL column comes back as an empty string, with a byte count of 0. The length is asked for
// after the text pointer because SQLite's count refers to the converted text, and it keeps
// embedded zero bytes.
std::string columnText(sqlite3_stmt* s, int i)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return {p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i))};
}

// The names of the relations in creation order.
std::vector<std::string> relationNames(Connection& conn)
{
    std::vector<std::string> names;
    if (!hasRelationTable(conn))
        return names;
    // A relation over three field pairs has rows at positions 0, 1 and 2. Filtering on 0 yields
    // its name once without DISTINCT.
    Stmt s = conn.prepare(R"(SELECT name FROM "tv.relations" WHERE position = 0 ORDER BY rowid)");
    while (s.step())
        names.push_back(columnText(s.get(), 0));
    return names;
}

} // namespace

bool relationExists(Connection& conn, std::string_view cp932Name)
{
    if (!hasRelationTable(conn))
        return false;
    Stmt s = conn.prepare(R"(SELECT count(*) FROM "tv.relations" WHERE name = ?)");
    s.bindText(1, cp::toUtf8(cp932Name));
    return s.step() && sqlite3_column_int(s.get(), 0) > 0;
}

void recordRelation(Connection& conn, const CDaoRelationInfo& info)
{
    // The table comes into being with the first recorded relation, which is why the readers ask
    // hasRelationTable first.
    conn.exec(kRelationSchema);
    for (short i = 0; i < info.m_nFields; ++i) {
        Stmt s = conn.prepare(R"(INSERT INTO "tv.relations"(name, position, tbl, foreign_tbl, attributes, field,
            foreign_field) VALUES (?, ?, ?, ?, ?, ?, ?))");
        s.bindText(1, cp::toUtf8(info.m_strName));
        s.bind(2, static_cast<std::int64_t>(i));
        s.bindText(3, cp::toUtf8(info.m_strTable));
        s.bindText(4, cp::toUtf8(info.m_strForeignTable));
        s.bind(5, static_cast<std::int64_t>(info.m_lAttributes));
        // m_pFieldInfos must point to at least m_nFields entries.
        s.bindText(6, cp::toUtf8(info.m_pFieldInfos[i].m_strName));
        s.bindText(7, cp::toUtf8(info.m_pFieldInfos[i].m_strForeignName));
        s.step();
    }
}

short CDaoDatabase::GetRelationCount()
{
    return guarded([&] { return static_cast<short>(relationNames(*connection()).size()); });
}

void CDaoDatabase::GetRelationInfo(int index, CDaoRelationInfo& info, std::vector<CDaoRelationFieldInfo>& fields)
{
    guarded([&] {
        auto conn = connection();
        const auto names = relationNames(*conn);
        // The negative test comes before the cast, which would turn -1 into a huge unsigned value.
        // The caller's info and fields are still untouched when this throws.
        if (index < 0 || static_cast<size_t>(index) >= names.size())
            throwDao(kItemNotFound, "Item not found in this collection.");
        fields.clear();
        info = CDaoRelationInfo{};
        Stmt s = conn->prepare(R"(SELECT tbl, foreign_tbl, attributes, field, foreign_field FROM "tv.relations"
            WHERE name = ? ORDER BY position)");
        // The names were read back as stored, in UTF-8, so this one is bound without conversion.
        s.bindText(1, names[static_cast<size_t>(index)]);
        while (s.step()) {
            info.m_strTable = cp::fromUtf8(columnText(s.get(), 0));
            info.m_strForeignTable = cp::fromUtf8(columnText(s.get(), 1));
            info.m_lAttributes = static_cast<long>(sqlite3_column_int64(s.get(), 2));
            fields.push_back({cp::fromUtf8(columnText(s.get(), 3)), cp::fromUtf8(columnText(s.get(), 4))});
        }
        info.m_strName = cp::fromUtf8(names[static_cast<size_t>(index)]);
        // The pointer is taken after the last push_back, since growth may move the elements. It
        // borrows the caller's vector: info is usable only while fields lives and is not resized.
        info.m_pFieldInfos = fields.data();
        info.m_nFields = static_cast<short>(fields.size());
    });
}

} // namespace tv::dao
