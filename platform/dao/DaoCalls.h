#pragma once
// One database call each, with the database layer's exceptions turned into plain results:
// 0 done, -258 the engine raised an error, -257 memory ran out. Yes/no calls answer 0 on an error.
// No exception leaves these functions.

#include "platform/dao/Dao.h"
#include "platform/os/WinTypes.h"

#include <string>

using tv::dao::CDaoDatabase;
using tv::dao::CDaoRecordset;
using tv::dao::CDaoTableDef;
using tv::dao::CDaoWorkspace;

inline constexpr int DAO_ERROR = -258;
inline constexpr int DAO_NOMEMORY = -257;

int DaoOpenWorkspace(CDaoWorkspace* ws, const char* name);
int DaoCloseWorkspace(CDaoWorkspace* ws);
int DaoCompactDatabase(CDaoWorkspace* ws, const char* srcPath, const char* dstPath);
int DaoRepairDatabase(CDaoWorkspace* ws, const char* path);
int DaoOpenDatabase(CDaoDatabase* db, const char* path, bool readOnly);
int DaoCreateDatabase(CDaoDatabase* db, const char* path);
int DaoCloseDatabase(CDaoDatabase* db);
int DaoGetTableDefInfo(CDaoDatabase* db, const char* table, tv::dao::CDaoTableDefInfo& info);
int DaoCreateTableDef(CDaoTableDef* def, const char* name);
int DaoAppendTableDef(CDaoTableDef* def);
int DaoCreateField(CDaoTableDef* def, const tv::dao::CDaoFieldInfo& info);
int DaoCreateIndex(CDaoTableDef* def, const tv::dao::CDaoIndexInfo& info);
int DaoIsTableDefOpen(CDaoTableDef* def);
int DaoCloseTableDef(CDaoTableDef* def);
int DaoOpenRecordset(CDaoRecordset* rs, int openType, const char* sql, int options);
int DaoCloseRecordset(CDaoRecordset* rs);
int DaoGetRecordCount(CDaoRecordset* rs, int& count);
int DaoMove(CDaoRecordset* rs, long rows);
int DaoMoveNext(CDaoRecordset* rs);
int DaoMoveFirst(CDaoRecordset* rs);
int DaoMoveLast(CDaoRecordset* rs);
int DaoGetFieldValue(CDaoRecordset* rs, const char* field, tv::dao::Value& value);
int DaoSetFieldValue(CDaoRecordset* rs, const char* field, const tv::dao::Value& value);
int DaoAddNew(CDaoRecordset* rs);
int DaoEdit(CDaoRecordset* rs);
int DaoUpdate(CDaoRecordset* rs);
int DaoCancelUpdate(CDaoRecordset* rs);
int DaoCanUpdate(CDaoRecordset* rs);
int DaoCanAppend(CDaoRecordset* rs);
int DaoDelete(CDaoRecordset* rs);
int DaoIsBOF(CDaoRecordset* rs);
int DaoIsEOF(CDaoRecordset* rs);
int DaoFindFirst(CDaoRecordset* rs, const char* criteria);
int DaoGetAbsolutePosition(CDaoRecordset* rs, long& position);
int DaoGetLastModifiedBookmark(CDaoRecordset* rs, tv::dao::Value& bookmark);
int DaoSetBookmark(CDaoRecordset* rs, const tv::dao::Value& bookmark);
// Index seek on a table-type recordset (the shortcut book's calls). DaoSeek answers 1 when found,
// 0 when not found or on an error.
int DaoSetCurrentIndex(CDaoRecordset* rs, const char* indexName);
int DaoSeek(CDaoRecordset* rs, const char* comparison, const tv::dao::Value* key1, const tv::dao::Value* key2 = nullptr,
            const tv::dao::Value* key3 = nullptr);

// Relations, field texts and transactions (the address book's calls).
int DaoCreateRelation(CDaoDatabase* db, const tv::dao::CDaoRelationInfo& info);
// The path of the open database as a code page 932 string; empty on an error.
std::string DaoGetDatabaseName(CDaoDatabase* db);
int DaoSetFieldText(CDaoRecordset* rs, const char* field, const char* text);
int DaoSetFieldNull(CDaoRecordset* rs, const char* field);
int DaoBeginTrans(CDaoDatabase* db);
int DaoCommitTrans(CDaoDatabase* db);
int DaoRollback(CDaoDatabase* db);

// Conversions between SYSTEMTIME and the database's OLE dates (days since 30 December 1899).
bool SystemTimeToOleDate(const SYSTEMTIME& time, double& oleDate);
bool OleDateToSystemTime(double oleDate, SYSTEMTIME& time);
