/*
 * Builds small DAO tables, fills one with mails and reads their IDs back, so that tests can
 * compare query results with known rows. createMailTable must run before addMails, which opens
 * that table by name. The IDs addMails returns follow the order of its input, so they can be
 * matched against what idsOf reads from a recordset. Names and text are written as UTF-8 literals
 * and pass through sj before they reach the database layer.
 */
#pragma once
// Shared helpers of the database layer tests: error capture and a small mail table.

#include "platform/codepage/CodePage.h"
#include "platform/dao/Dao.h"
#include "tests/support/TestEnv.h"

#include <optional>
#include <string>
#include <vector>

namespace tv::test {

using namespace tv::dao;
using tv::cp::sj;

// The error code a call throws, 0 when it returns.
template <class F>
long daoError(F&& fn)
{
    try {
        fn();
    } catch (CDaoException* e) {
        // The code is read first, because Delete ends the exception object's life.
        const long code = e->GetErrorCode();
        e->Delete();
        return code;
    }
    return 0;
}

// OLE dates count days from 30 December 1899 with the time as a fraction, so 1900-01-01 12:00
// gives 2.5. A failed conversion fails the running test but still returns.
inline double oleDate(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    double out = 0;
    EXPECT_TRUE(toOleDate({y, mo, d, h, mi, s}, out));
    return out;
}

inline void addField(CDaoTableDef& td, const char* utf8Name, short type, long size, bool required, long attributes = 0)
{
    CDaoFieldInfo f;
    f.m_strName = sj(utf8Name);
    f.m_nType = type;
    f.m_lSize = size;
    f.m_lAttributes = attributes;
    f.m_bRequired = required;
    f.m_bAllowZeroLength = type == dbText;
    f.m_lCollatingOrder = dbSortJapanese;
    td.CreateField(f);
}

inline void addIndex(CDaoTableDef& td, const char* utf8Name, std::vector<std::pair<const char*, bool>> fields,
                     bool primary, bool unique)
{
    std::vector<CDaoIndexFieldInfo> infos;
    for (auto& [name, desc] : fields)
        infos.push_back({sj(name), desc});
    // ix holds only a raw pointer into infos, so infos must stay alive and unchanged until
    // CreateIndex returns.
    CDaoIndexInfo ix;
    ix.m_strName = sj(utf8Name);
    ix.m_pFieldInfos = infos.data();
    ix.m_nFields = static_cast<short>(infos.size());
    ix.m_bPrimary = primary;
    ix.m_bUnique = unique;
    ix.m_bRequired = primary;
    td.CreateIndex(ix);
}

// "メールデータ" with the columns the queries test.
inline void createMailTable(CDaoDatabase& db)
{
    CDaoTableDef td(&db);
    td.Create(sj("メールデータ"));
    addField(td, "メールＩＤ", dbLong, 4, true, dbAutoIncrField);
    addIndex(td, "メールＩＤ", {{"メールＩＤ", false}}, true, true);
    addField(td, "ボックスＩＤ", dbLong, 4, true);
    addField(td, "受信メール属性", dbByte, 1, true);
    addField(td, "送受信日時", dbDate, 8, false);
    addField(td, "SavedSource", dbBoolean, 1, true);
    addField(td, "From", dbText, 255, false);
    addField(td, "Subject", dbText, 255, false);
    td.Append();
}

// An empty date leaves its column unset. from must not be null, since addMails converts it without
// a check.
struct Mail {
    int box;
    int read;
    std::optional<double> date;
    bool saved;
    const char* from;    // UTF-8 literal
    const char* subject; // UTF-8 literal, null for Null
};

// Adds the mails through a table-type recordset; returns their IDs.
inline std::vector<int> addMails(CDaoDatabase& db, const std::vector<Mail>& mails)
{
    std::vector<int> ids;
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, sj("メールデータ"));
    for (const Mail& m : mails) {
        rs.AddNew();
        rs.SetFieldValue(sj("ボックスＩＤ"), Value(std::int32_t(m.box)));
        rs.SetFieldValue(sj("受信メール属性"), Value(std::uint8_t(m.read)));
        if (m.date)
            rs.SetFieldValue(sj("送受信日時"), Value::date(*m.date));
        rs.SetFieldValue(sj("SavedSource"), Value(m.saved));
        rs.SetFieldValue("From", Value(sj(m.from)));
        if (m.subject)
            rs.SetFieldValue("Subject", Value(sj(m.subject)));
        rs.Update();
        // Update does not leave the new row current, so the bookmark moves there before its
        // auto-increment ID is read.
        rs.SetBookmark(rs.GetLastModifiedBookmark());
        ids.push_back(rs.GetFieldValue(sj("メールＩＤ")).asLong());
    }
    return ids;
}

// The mail IDs of a recordset from its first row on.
inline std::vector<int> idsOf(CDaoRecordset& rs, const char* idField = "メールＩＤ")
{
    std::vector<int> ids;
    // MoveFirst would throw on an empty recordset, which is at both ends at once.
    if (rs.IsBOF() && rs.IsEOF())
        return ids;
    rs.MoveFirst();
    while (!rs.IsEOF()) {
        ids.push_back(rs.GetFieldValue(sj(idField)).asLong());
        rs.MoveNext();
    }
    return ids;
}

} // namespace tv::test
