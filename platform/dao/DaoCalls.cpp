/*
 * Wraps calls on workspace, database, table definition and recordset objects so that callers get a
 * plain result instead of an exception. A wrapper packs its call into a lambda and hands it to
 * doCall, which gives 0 or an error code, or to askYesNo, which gives 1 or 0. Both run the lambda
 * through guarded, where the exceptions are caught and released. No state is kept here; the
 * objects belong to the caller. The relative moves add a rule of their own for the ends of the
 * data, and the last two functions convert dates without touching a database.
 */
#include "platform/dao/DaoCalls.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"

#include <new>

using namespace tv::dao;

namespace {

// Runs one call; the result of the call (0 or a yes/no answer) or the error code.
template <typename F>
int guarded(F&& call, int onDaoError = DAO_ERROR, int onNoMemory = DAO_NOMEMORY)
{
    try {
        return call();
    } catch (CDaoException* e) {
        // These exceptions arrive as pointers, so the handler has to release the object itself
        // before it returns, or the object leaks.
        e->Delete();
        return onDaoError;
    } catch (CMemoryException* e) {
        e->Delete();
        return onNoMemory;
    } catch (const std::bad_alloc&) {
        return onNoMemory;
    }
}

// The result of the lambda is dropped: coming back without an exception is what counts as success.
// A call that answers through its return value has to use askYesNo instead.
template <typename F>
int doCall(F&& call)
{
    return guarded([&] {
        call();
        return 0;
    });
}

// Both error codes are replaced by 0, so the caller cannot tell a failed question from a plain no.
template <typename F>
int askYesNo(F&& call)
{
    return guarded([&] { return call() ? 1 : 0; }, 0, 0);
}

} // namespace

int DaoOpenWorkspace(CDaoWorkspace* ws, const char* name)
{
    return doCall([&] { ws->Open(name); });
}
int DaoCloseWorkspace(CDaoWorkspace* ws)
{
    return doCall([&] { ws->Close(); });
}

int DaoCompactDatabase(CDaoWorkspace*, const char* srcPath, const char* dstPath)
{
    // Paths come in as code page text and are turned into UTF-8 before they become file system
    // paths. The workspace argument goes unused because the function called is static.
    return doCall(
        [&] { CDaoWorkspace::CompactDatabase(tv::cp::toUtf8(srcPath), tv::cp::toUtf8(dstPath), dbLangJapanese, 0); });
}

int DaoRepairDatabase(CDaoWorkspace*, const char* path)
{
    return doCall([&] { CDaoWorkspace::RepairDatabase(tv::cp::toUtf8(path)); });
}

int DaoOpenDatabase(CDaoDatabase* db, const char* path, bool readOnly)
{
    return doCall([&] { db->Open(tv::cp::toUtf8(path), false, readOnly, ""); });
}

int DaoCreateDatabase(CDaoDatabase* db, const char* path)
{
    return doCall([&] { db->Create(tv::cp::toUtf8(path), dbLangJapanese, 0); });
}

int DaoCloseDatabase(CDaoDatabase* db)
{
    return doCall([&] { db->Close(); });
}

int DaoGetTableDefInfo(CDaoDatabase* db, const char* table, CDaoTableDefInfo& info)
{
    return doCall([&] { db->GetTableDefInfo(table, info); });
}

int DaoCreateTableDef(CDaoTableDef* def, const char* name)
{
    return doCall([&] { def->Create(name, 0, name, {}); });
}

int DaoAppendTableDef(CDaoTableDef* def)
{
    return doCall([&] { def->Append(); });
}
int DaoCreateField(CDaoTableDef* def, const CDaoFieldInfo& info)
{
    return doCall([&] { def->CreateField(info); });
}
int DaoCreateIndex(CDaoTableDef* def, const CDaoIndexInfo& info)
{
    return doCall([&] { def->CreateIndex(info); });
}
int DaoIsTableDefOpen(CDaoTableDef* def) { return def->IsOpen() ? 1 : 0; }
int DaoCloseTableDef(CDaoTableDef* def)
{
    return doCall([&] { def->Close(); });
}

int DaoOpenRecordset(CDaoRecordset* rs, int openType, const char* sql, int options)
{
    return doCall([&] { rs->Open(openType, sql, options); });
}

int DaoCloseRecordset(CDaoRecordset* rs)
{
    return doCall([&] { rs->Close(); });
}

int DaoGetRecordCount(CDaoRecordset* rs, int& count)
{
    return doCall([&] {
        long n = rs->GetRecordCount();
        // The count is assigned only after the call has succeeded, so on an error the caller's old
        // value stays. A negative count is reported as 0.
        count = n < 0 ? 0 : int(n);
    });
}

int DaoMove(CDaoRecordset* rs, long rows)
{
    // The result of Move is returned only if the cursor ends up between the two ends. Moving 10
    // rows on from row 3 of 5 runs past the end, DaoMoveLast puts the cursor back on row 5, and
    // the answer is 0. The result of that second move is dropped.
    int rc = doCall([&] { rs->Move(rows); });
    // A move past either end stops on the last or first row and counts as done.
    if (DaoIsEOF(rs)) {
        DaoMoveLast(rs);
        return 0;
    }
    if (DaoIsBOF(rs)) {
        DaoMoveFirst(rs);
        return 0;
    }
    return rc;
}

// A step from the last row lands past the end, is pulled back to the last row and gives 0, just
// like an ordinary step. A loop needs another stop condition, such as the record count.
int DaoMoveNext(CDaoRecordset* rs)
{
    if (DaoIsEOF(rs))
        return 0;
    int rc = doCall([&] { rs->MoveNext(); });
    if (DaoIsEOF(rs)) {
        DaoMoveLast(rs);
        return 0;
    }
    return rc;
}

int DaoMoveFirst(CDaoRecordset* rs)
{
    return doCall([&] { rs->MoveFirst(); });
}
int DaoMoveLast(CDaoRecordset* rs)
{
    return doCall([&] { rs->MoveLast(); });
}

int DaoGetFieldValue(CDaoRecordset* rs, const char* field, Value& value)
{
    return doCall([&] { value = rs->GetFieldValue(std::string(field)); });
}

int DaoSetFieldValue(CDaoRecordset* rs, const char* field, const Value& value)
{
    return doCall([&] { rs->SetFieldValue(std::string(field), value); });
}

int DaoAddNew(CDaoRecordset* rs)
{
    return doCall([&] { rs->AddNew(); });
}
int DaoEdit(CDaoRecordset* rs)
{
    return doCall([&] { rs->Edit(); });
}
int DaoUpdate(CDaoRecordset* rs)
{
    return doCall([&] { rs->Update(); });
}
int DaoCancelUpdate(CDaoRecordset* rs)
{
    return doCall([&] { rs->CancelUpdate(); });
}
int DaoCanUpdate(CDaoRecordset* rs)
{
    return askYesNo([&] { return rs->CanUpdate(); });
}
int DaoCanAppend(CDaoRecordset* rs)
{
    return askYesNo([&] { return rs->CanAppend(); });
}
int DaoDelete(CDaoRecordset* rs)
{
    return doCall([&] { rs->Delete(); });
}
int DaoIsBOF(CDaoRecordset* rs)
{
    return askYesNo([&] { return rs->IsBOF(); });
}
int DaoIsEOF(CDaoRecordset* rs)
{
    return askYesNo([&] { return rs->IsEOF(); });
}

int DaoFindFirst(CDaoRecordset* rs, const char* criteria)
{
    return askYesNo([&] { return rs->FindFirst(criteria); });
}

int DaoGetAbsolutePosition(CDaoRecordset* rs, long& position)
{
    return doCall([&] { position = rs->GetAbsolutePosition(); });
}

int DaoGetLastModifiedBookmark(CDaoRecordset* rs, Value& bookmark)
{
    return doCall([&] { bookmark = rs->GetLastModifiedBookmark(); });
}

int DaoSetBookmark(CDaoRecordset* rs, const Value& bookmark)
{
    return doCall([&] { rs->SetBookmark(bookmark); });
}

int DaoCreateRelation(CDaoDatabase* db, const CDaoRelationInfo& info)
{
    return doCall([&] { db->CreateRelation(info); });
}

std::string DaoGetDatabaseName(CDaoDatabase* db)
{
    // A closed database gives an empty name without raising an error; an exception on the way
    // gives the same empty result.
    std::string name;
    if (doCall([&] { name = db->IsOpen() ? tv::os::fromFsPath(db->GetName()) : std::string(); }) != 0)
        name.clear();
    return name;
}

int DaoSetFieldText(CDaoRecordset* rs, const char* field, const char* text)
{
    return doCall([&] { rs->SetFieldValue(std::string(field), Value(text)); });
}

int DaoSetFieldNull(CDaoRecordset* rs, const char* field)
{
    return doCall([&] { rs->SetFieldValueNull(std::string(field)); });
}

int DaoBeginTrans(CDaoDatabase* db)
{
    return doCall([&] { db->BeginTrans(); });
}
int DaoCommitTrans(CDaoDatabase* db)
{
    return doCall([&] { db->CommitTrans(); });
}
int DaoRollback(CDaoDatabase* db)
{
    return doCall([&] { db->Rollback(); });
}

int DaoSetCurrentIndex(CDaoRecordset* rs, const char* indexName)
{
    return doCall([&] { rs->SetCurrentIndex(indexName); });
}

int DaoSeek(CDaoRecordset* rs, const char* comparison, const Value* key1, const Value* key2, const Value* key3)
{
    return askYesNo([&] { return rs->Seek(comparison, key1, key2, key3); });
}

bool SystemTimeToOleDate(const SYSTEMTIME& t, double& oleDate)
{
    tv::dao::DateParts parts{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    // The time of day is checked here and the date is left to toOleDate. An hour of 24 or a second
    // of 60 ends the test early, so toOleDate is not called and oleDate keeps its old value.
    // Milliseconds are not carried over.
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && tv::dao::toOleDate(parts, oleDate);
}

bool OleDateToSystemTime(double oleDate, SYSTEMTIME& t)
{
    tv::dao::DateParts parts;
    if (!tv::dao::fromOleDate(oleDate, parts))
        return false;
    // The target is cleared only once the conversion has succeeded, so a refused date leaves the
    // caller's value alone. Clearing also sets the milliseconds to 0, as nothing below fills them
    // in.
    t = SYSTEMTIME{};
    t.wYear = uint16_t(parts.year);
    t.wMonth = uint16_t(parts.month);
    t.wDay = uint16_t(parts.day);
    t.wHour = uint16_t(parts.hour);
    t.wMinute = uint16_t(parts.minute);
    t.wSecond = uint16_t(parts.second);
    // Sakamoto's weekday formula, with 0 for Sunday. January and February count as part of the
    // year before, so that a leap day comes last in its year. For 1 January 2000, y is 1999 and
    // the sum is 1999 + 499 - 19 + 4 + 0 + 1 = 2484, which leaves 6 after division by 7, a
    // Saturday.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int y = parts.year - (parts.month < 3 ? 1 : 0);
    t.wDayOfWeek = uint16_t((y + y / 4 - y / 100 + y / 400 + offsets[parts.month - 1] + parts.day) % 7);
    return true;
}
