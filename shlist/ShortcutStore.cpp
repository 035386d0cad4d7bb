/*
 * Keeps the shortcut numbers as pairs of number and person's record number in a table of the
 * address database, and joins them with the people when read. Reading finds each number through
 * the index; writing replaces the whole table inside one transaction. Record number 0 means an
 * empty slot throughout and is not written as a row. CShortcutBook holds the slots for the list
 * and reloads them after each store, so memory follows the table. ReadShortcutAddress answers for
 * one number without a book.
 */
#include "shlist/ShortcutStore.h"

#include "adlist/AddressNames.h"
#include "platform/codepage/CodePage.h"
#include "platform/dao/DaoCalls.h"
#include "shared/PmxSettings.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using namespace tv::dao;
using tv::cp::sj;

namespace {

// A null result comes with its reason in rc, which callers pass on as their own result.
std::unique_ptr<CDaoRecordset> newRecordset(CAddressDatabase& db, int& rc)
{
    rc = AD_OK;
    if (!db.IsOpen()) {
        rc = AD_BADARG;
        return nullptr;
    }
    std::unique_ptr<CDaoRecordset> rs(new (std::nothrow) CDaoRecordset(db.GetDatabase()));
    if (!rs)
        rc = AD_NOMEMORY;
    return rs;
}

// A table-type recordset on table ordered by its index.
std::unique_ptr<CDaoRecordset> indexedTable(CAddressDatabase& db, const std::string& table, const std::string& index,
                                            int& rc)
{
    std::unique_ptr<CDaoRecordset> rs = newRecordset(db, rc);
    if (!rs)
        return nullptr;
    // DAO seeks work on table-type recordsets with a current index, so both steps must succeed
    // before a caller may use DaoSeek.
    if ((rc = DaoOpenRecordset(rs.get(), dbOpenTable, table.c_str(), 0)) != 0)
        return nullptr;
    if ((rc = DaoSetCurrentIndex(rs.get(), index.c_str())) != 0)
        return nullptr;
    return rs;
}

// The field as a 4-byte integer; false for any other type.
bool readLong(CDaoRecordset* rs, const std::string& field, int& out)
{
    Value v;
    if (DaoGetFieldValue(rs, field.c_str(), v) != 0 || v.type() != Value::Long)
        return false;
    out = v.asLong();
    return true;
}

// Deletes every row of the table recordset (standing on a non-empty table).
int deleteAllRows(CDaoRecordset* rs)
{
    int count = 0;
    // Moving to the last row fails on an empty table, which is why the caller tests for that
    // first.
    if (int rc = DaoMoveLast(rs))
        return rc;
    if (int rc = DaoGetRecordCount(rs, count))
        return rc;
    if (int rc = DaoMoveFirst(rs))
        return rc;
    for (int i = 0; i < count; ++i) {
        if (int rc = DaoDelete(rs))
            return rc;
        // A deleted record stays current in DAO until the position moves, so each deletion is
        // followed by a move.
        if (DaoMoveNext(rs) != 0)
            break;
    }
    return AD_OK;
}

int appendPair(CDaoRecordset* rs, const ShortcutPair& pair)
{
    const AddressNames& n = AdNames();
    if (int rc = DaoAddNew(rs))
        return rc;
    int rc = DaoSetFieldValue(rs, n.shortcutNo.c_str(), Value(static_cast<int32_t>(pair.number)));
    if (rc == 0)
        rc = DaoSetFieldValue(rs, n.recNo.c_str(), Value(static_cast<int32_t>(pair.recNo)));
    if (rc != 0) {
        // Gives up the new record begun by DaoAddNew, so the recordset is not left in the middle
        // of an edit.
        DaoCancelUpdate(rs);
        return rc;
    }
    return DaoUpdate(rs);
}

// Record numbers of people that no longer exist become 0.
int dropMissingPeople(CAddressDatabase& db, ShortcutPair* pairs, int count)
{
    const AddressNames& n = AdNames();
    int rc = 0;
    std::unique_ptr<CDaoRecordset> people = indexedTable(db, n.people, n.recNo, rc);
    if (!people)
        return rc;
    for (int i = 0; i < count; ++i) {
        if (pairs[i].recNo == 0)
            continue;
        const Value key(static_cast<int32_t>(pairs[i].recNo));
        // The caller's array itself is changed: {4, 120} becomes {4, 0} when there is no person
        // 120, and number 4 then loses its row.
        if (!DaoSeek(people.get(), "=", &key))
            pairs[i].recNo = 0;
    }
    return AD_OK;
}

int rewriteTable(CAddressDatabase& db, const ShortcutPair* pairs, int count)
{
    int rc = 0;
    std::unique_ptr<CDaoRecordset> rs = newRecordset(db, rc);
    if (!rs)
        return rc;
    if ((rc = DaoOpenRecordset(rs.get(), dbOpenTable, AdNames().shortcuts.c_str(), 0)) != 0)
        return rc;
    // Tested before anything is deleted.
    if (!DaoCanUpdate(rs.get()) || !DaoCanAppend(rs.get()))
        return AD_FAILED;
    // Standing at both ends at once is DAO's sign of an empty recordset.
    if (!(DaoIsBOF(rs.get()) && DaoIsEOF(rs.get())))
        if ((rc = deleteAllRows(rs.get())) != 0)
            return rc;
    // With numbers 2 and 5 in use the table gets two rows; ReadShortcuts supplies the other seven
    // as empty.
    for (int i = 0; i < count; ++i)
        if (pairs[i].recNo != 0)
            if ((rc = appendPair(rs.get(), pairs[i])) != 0)
                return rc;
    return AD_OK;
}

void copyField(char (&out)[256], const char* text)
{
    std::memset(out, 0, sizeof out);
    // At most 255 bytes are copied, so the zero fill leaves a terminator even after a longer text.
    std::strncpy(out, text, sizeof out - 1);
}

} // namespace

int ReadShortcuts(CAddressDatabase& db, ShortcutPair* pairs, int count)
{
    const AddressNames& n = AdNames();
    // Filled in first, so that on each way out, failures included, the pairs have their numbers
    // and 0 for what was not read.
    for (int i = 0; i < count; ++i)
        pairs[i] = {i + 1, 0};
    int rc = 0;
    std::unique_ptr<CDaoRecordset> rs = indexedTable(db, n.shortcuts, n.shortcutNo, rc);
    if (!rs)
        return rc;
    for (int i = 0; i < count; ++i) {
        const Value key(static_cast<int32_t>(i + 1));
        // A number without a row stays empty.
        if (!DaoSeek(rs.get(), "=", &key))
            continue;
        ShortcutPair pair{};
        if (!readLong(rs.get(), n.shortcutNo, pair.number) || !readLong(rs.get(), n.recNo, pair.recNo))
            return AD_OK; // a field of another type ends the reading
        pairs[i] = pair;
    }
    return AD_OK;
}

int WriteShortcuts(CAddressDatabase& db, ShortcutPair* pairs, int count)
{
    if (!db.IsOpen())
        return AD_BADARG;
    // Done before the transaction, since it reads the people and changes nothing but the array.
    if (int rc = dropMissingPeople(db, pairs, count))
        return rc;
    CDaoDatabase* dao = db.GetDatabase();
    if (int rc = DaoBeginTrans(dao))
        return rc;
    int rc = rewriteTable(db, pairs, count);
    if (rc == 0)
        rc = DaoCommitTrans(dao);
    // Covers a failed commit as well as a failed rewrite; without it a failure halfway could leave
    // the table emptied.
    if (rc != 0)
        DaoRollback(dao);
    return rc;
}

int ReadPerson(CAddressDatabase& db, AddressRow& row)
{
    const AddressNames& n = AdNames();
    int rc = 0;
    std::unique_ptr<CDaoRecordset> rs = newRecordset(db, rc);
    if (!rs)
        return rc;
    // The left join keeps people without an access row; an inner join would report them as
    // missing.
    const std::string sql = "SELECT " + n.people + ".*, " + n.access + "." + n.accessDate + " FROM " + n.people +
                            " LEFT JOIN " + n.access + " ON (" + n.people + "." + n.recNo + " = " + n.access + "." +
                            n.recNo + ")" + " WHERE (" + n.people + "." + n.recNo + " = " + std::to_string(row.RecNo) +
                            ")";
    if ((rc = DaoOpenRecordset(rs.get(), dbOpenDynaset, sql.c_str(), 0)) != 0)
        return rc;
    if (DaoIsBOF(rs.get()) && DaoIsEOF(rs.get()))
        return AD_NORECORD;
    // The row is both the question and the answer: its key is saved while old contents are wiped.
    const int recNo = row.RecNo;
    row = AddressRow{};
    row.RecNo = recNo;
    return CAddressDatabase::ReadRowWithAccessDate(rs.get(), row);
}

std::string ShortcutDatabasePath()
{
    try {
        CPmxSettings settings;
        settings.Load(PMXS_SHLISTFRAME);
        std::string path = settings.GetAddressOption()->AddrFileName;
        // An empty setting and a failure to read the settings lead to the same default name.
        return path.empty() ? std::string("MlAddres.mdb") : path;
    } catch (...) {
        return "MlAddres.mdb";
    }
}

int ReadShortcutAddress(const std::string& path, int number, ADDRESSREC* out)
{
    if (!out)
        return 0;
    CAddressDatabase db;
    if (db.Open(path.c_str()) != AD_OK)
        return 0;
    ShortcutPair pairs[kShortcutCount];
    if (ReadShortcuts(db, pairs, kShortcutCount) != AD_OK)
        return 0;
    int recNo = 0;
    // The pairs are numbered 1 to 9, so another number matches none and ends in 0 below, as an
    // empty slot does.
    for (const ShortcutPair& p : pairs)
        if (p.number == number)
            recNo = p.recNo;
    if (recNo == 0)
        return 0;
    AddressRow row{};
    row.RecNo = recNo;
    if (ReadPerson(db, row) != AD_OK)
        return 0;
    // Reached when all reads have succeeded; until here out is untouched.
    copyField(out->Yomi, row.Yomi);
    copyField(out->Name, row.Name);
    copyField(out->Address, row.Address);
    return 1;
}

// ---- the list's slots ----

CShortcutBook::CShortcutBook() { Clear(); }

void CShortcutBook::Clear()
{
    for (int i = 0; i < kShortcutCount; ++i)
        m_slots[static_cast<size_t>(i)] = ShortcutSlot{i + 1, {}, {}, {}, 0};
    m_read = false;
}

bool CShortcutBook::Load(const std::string& path)
{
    // Emptied first, so a failed load shows blank slots marked unread and not the contents of an
    // earlier one.
    Clear();
    CAddressDatabase db;
    if (db.Open(path.c_str()) != AD_OK)
        return false;
    ShortcutPair pairs[kShortcutCount];
    if (ReadShortcuts(db, pairs, kShortcutCount) != AD_OK)
        return false;
    for (int i = 0; i < kShortcutCount; ++i) {
        if (pairs[i].recNo == 0)
            continue;
        AddressRow row{};
        row.RecNo = pairs[i].recNo;
        // A person who cannot be read leaves that slot empty, and the others are still loaded.
        if (ReadPerson(db, row) != AD_OK)
            continue;
        m_slots[static_cast<size_t>(i)] = ShortcutSlot{pairs[i].number, row.Name, row.Address, row.Yomi, row.RecNo};
    }
    // Tells that the table could be read, even if no number is in use; the frame allows
    // registering on this.
    m_read = true;
    return true;
}

bool CShortcutBook::Store(const std::string& path, int index, const ShortcutSlot& values)
{
    // The index is not checked here: the caller must pass 0 to 8. The slot's number is left alone.
    ShortcutSlot& slot = m_slots[static_cast<size_t>(index)];
    slot.name = values.name;
    slot.address = values.address;
    slot.yomi = values.yomi;
    slot.recNo = values.recNo;
    bool stored = false;
    {
        CAddressDatabase db;
        if (db.Open(path.c_str()) == AD_OK) {
            ShortcutPair pairs[kShortcutCount];
            // All nine go along because the write replaces the whole table. They are copies, so
            // people dropped there reach the slots through Load.
            for (int i = 0; i < kShortcutCount; ++i)
                pairs[i] = {m_slots[static_cast<size_t>(i)].number, m_slots[static_cast<size_t>(i)].recNo};
            stored = WriteShortcuts(db, pairs, kShortcutCount) == AD_OK;
        }
    }
    // The list shows what the table holds (also when people were dropped or nothing was stored).
    Load(path);
    return stored;
}

std::string CShortcutBook::ItemSpeech(int index, ShortcutSpeech mode) const
{
    if (index < 0 || index >= kShortcutCount)
        return {};
    const ShortcutSlot& slot = m_slots[static_cast<size_t>(index)];
    std::string text = std::to_string(slot.number) + " ";
    // The address decides, not the record number: a person without one is also spoken as
    // unregistered.
    if (slot.address.empty())
        return text + sj("未登録");
    // Standard speaks reading and address, Yomi the reading and Address the address; the name
    // stands in for an empty reading.
    if (mode != ShortcutSpeech::Address)
        text += (slot.yomi.empty() ? slot.name : slot.yomi) + " ";
    if (mode != ShortcutSpeech::Yomi)
        text += slot.address;
    return text;
}
