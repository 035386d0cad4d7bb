// The four fixed tables of a new address file, their relations and the nine default groups.

#include "adlist/AddressDatabase.h"
#include "adlist/AddressNames.h"
#include "platform/codepage/CodePage.h"
#include "platform/dao/DaoCalls.h"

#include <new>
#include <vector>

using namespace tv::dao;
using tv::cp::sj;

namespace {

// name points into the strings behind AdNames(), which have to outlive the createTable call.
struct FieldSpec {
    const std::string* name;
    short type;
    long size;
    bool autoIncrement;
    bool required;
    bool allowZeroLength;
};

// The field's name also serves as the name of the index.
struct IndexSpec {
    const std::string* field;
    bool primary, unique, required;
};

// Creates a table with its fields in order and one index on a field, appends and closes it.
int createTable(CDaoDatabase* db, const std::string& name, const std::vector<FieldSpec>& fields, const IndexSpec& index)
{
    // The steps run in DAO's order: definition, fields, index over those fields, then the append
    // that puts the table into the database. The first failing step's code is returned, and before
    // the append nothing has been added to the database.
    std::unique_ptr<CDaoTableDef> td(new (std::nothrow) CDaoTableDef(db));
    if (!td)
        return AD_NOMEMORY;
    if (int rc = DaoCreateTableDef(td.get(), name.c_str()))
        return rc;
    short position = 1;
    for (const FieldSpec& spec : fields) {
        CDaoFieldInfo f;
        f.m_strName = *spec.name;
        f.m_nType = spec.type;
        f.m_lSize = spec.size;
        f.m_lAttributes = spec.autoIncrement ? dbAutoIncrField : dbUpdatableField;
        f.m_nOrdinalPosition = position++;
        f.m_bRequired = spec.required;
        f.m_bAllowZeroLength = spec.allowZeroLength;
        f.m_lCollatingOrder = dbSortJapanese;
        if (int rc = DaoCreateField(td.get(), f))
            return rc;
    }
    // false means ascending. ix keeps only a pointer to this local, so it has to live until
    // DaoCreateIndex returns.
    CDaoIndexFieldInfo field{*index.field, false};
    CDaoIndexInfo ix;
    ix.m_strName = *index.field;
    ix.m_pFieldInfos = &field;
    ix.m_nFields = 1;
    ix.m_bPrimary = index.primary;
    ix.m_bUnique = index.unique;
    ix.m_bRequired = index.required;
    if (int rc = DaoCreateIndex(td.get(), ix))
        return rc;
    if (int rc = DaoAppendTableDef(td.get()))
        return rc;
    return DaoCloseTableDef(td.get());
}

} // namespace

int CAddressDatabase::CreateGroupNameTable(CDaoDatabase* db)
{
    const AddressNames& n = AdNames();
    // The engine assigns the group number, which is why CreateDefaultGroups sets only the name.
    // The text size 30 equals kAdGroupNameBytes.
    return createTable(db, n.groups,
                       {{&n.groupNo, dbLong, 4, true, true, false}, {&n.groupName, dbText, 30, false, false, true}},
                       {&n.groupNo, true, true, true});
}

int CAddressDatabase::CreateGroupMemberTable(CDaoDatabase* db)
{
    const AddressNames& n = AdNames();
    // The index is not unique because a group number repeats, once for each member.
    return createTable(db, n.members,
                       {{&n.groupNo, dbLong, 4, false, true, false}, {&n.recNo, dbLong, 4, false, true, false}},
                       {&n.groupNo, false, false, true});
}

int CAddressDatabase::CreateShortcutTable(CDaoDatabase* db)
{
    const AddressNames& n = AdNames();
    // The unique slot number allows one person per slot.
    return createTable(db, n.shortcuts,
                       {{&n.shortcutNo, dbLong, 4, false, true, false}, {&n.recNo, dbLong, 4, false, true, false}},
                       {&n.shortcutNo, true, true, true});
}

int CAddressDatabase::CreateAccessTable(CDaoDatabase* db)
{
    const AddressNames& n = AdNames();
    // Unique on the record number: at most one row per person. The date is not required, so a
    // person without an access date can still have a row.
    return createTable(db, n.access,
                       {{&n.recNo, dbLong, 4, false, true, false}, {&n.accessDate, dbDate, 8, false, false, false}},
                       {&n.recNo, false, true, true});
}

// Both tables of a relation have to exist first, including the people table, which none of the
// creators above makes.
int CAddressDatabase::CreateRelations(CDaoDatabase* db)
{
    const AddressNames& n = AdNames();
    // Deleting the primary row deletes the foreign rows.
    struct Relation {
        const std::string *name, *table, *foreign, *field;
    };
    // The members table is the foreign side twice, and relation names must be unique in a
    // database, so the first relation takes the groups table's name. The other three are named
    // after their foreign table.
    const Relation relations[] = {{&n.groups, &n.groups, &n.members, &n.groupNo},
                                  {&n.members, &n.people, &n.members, &n.recNo},
                                  {&n.shortcuts, &n.people, &n.shortcuts, &n.recNo},
                                  {&n.access, &n.people, &n.access, &n.recNo}};
    for (const Relation& r : relations) {
        // The linked field has the same name on both sides. info points to this local, which lives
        // until the relation is created.
        CDaoRelationFieldInfo link{*r.field, *r.field};
        CDaoRelationInfo info{*r.name, *r.table, *r.foreign, dbRelationDeleteCascade, &link, 1};
        if (int rc = DaoCreateRelation(db, info))
            return rc;
    }
    return AD_OK;
}

// Run on a new, empty table: the names get their numbers from the engine in the order they are
// added. A failure returns at once and leaves the groups added before it, so undoing them is up to
// the caller.
int CAddressDatabase::CreateDefaultGroups(CDaoDatabase* db)
{
    const AddressNames& n = AdNames();
    std::unique_ptr<CDaoRecordset> rs(new (std::nothrow) CDaoRecordset(db));
    if (!rs)
        return AD_NOMEMORY;
    if (int rc = DaoOpenRecordset(rs.get(), dbOpenTable, n.groups.c_str(), 0))
        return rc;
    if (!DaoCanAppend(rs.get()))
        return AD_FAILED;
    // Full-width digits, two bytes each in code page 932: a name such as "グループ１" takes 10 of the
    // field's 30 bytes.
    static const char* const kDigits[] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};
    for (const char* digit : kDigits) {
        if (int rc = DaoAddNew(rs.get()))
            return rc;
        if (int rc = DaoSetFieldText(rs.get(), n.groupName.c_str(), sj(std::string("グループ") + digit).c_str())) {
            // Drops the row begun by DaoAddNew, so the recordset is not left with a pending edit.
            DaoCancelUpdate(rs.get());
            return rc;
        }
        if (int rc = DaoUpdate(rs.get()))
            return rc;
    }
    return AD_OK;
}
