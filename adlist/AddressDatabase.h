#pragma once
// The address book's database "MlAddres.mdb": people with their access dates, nine named groups and
// their members, and the shortcut slots. Row-level requests answer 0 or a negative AdResult; nothing
// is shown or spoken here. Texts are code page 932; paths are code page 932 strings.
//
// Adding, updating, importing and copying write a person and his "拡張データ" row together: when
// either write fails, neither stays.

#include "platform/codepage/SjisCut.h"
#include "platform/dao/Dao.h"
#include "platform/os/WinTypes.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using tv::dao::CDaoDatabase;
using tv::dao::CDaoRecordset;

enum AdResult : int {
    AD_OK = 0,
    AD_FAILED = -1, // a recordset takes no rows or cannot be updated; unexpected value; unknown kind
    AD_BADARG = -2, // nothing open, file missing, already open, or the target is the open file
    AD_NOMEMORY = -3,
    AD_NORECORD = -5,    // record, group or membership row missing
    AD_NOSCHEMA = -6,    // the file lacks one of the five tables
    AD_BADSOURCE = -7,   // an import source that cannot be opened or read, or of no known layout
    AD_WRITEERROR = -8,  // an export target that cannot be opened or written
    AD_NOREADING = -9,   // the entry's reading is empty
    AD_NOENTRIES = -10,  // a replacing import that would take no entry: nothing was deleted
    AD_NOTREGULAR = -11, // an import source that is a folder, FIFO or device: it was not opened
};

// At most this many entries come from one import source (lines of a CSV file included).
inline constexpr int kAdMaxImportEntries = 100000;

// What an import left out besides its count.
struct AdImportNotes {
    int skipped = 0;  // lines or rows with neither a name nor an address, or refused by the book
    bool cut = false; // the source held more than kAdMaxImportEntries entries
};

// Import kinds and export forms.
enum class AdImportKind : int { Mdb = 0, Csv = 1 };
enum class AdCsvForm : int { SixColumns = 1 };

// Field sizes of "個人データ" in bytes.
inline constexpr size_t kAdYomiBytes = 64, kAdNameBytes = 30, kAdMailBytes = 50, kAdNoteBytes = 128,
                        kAdGroupNameBytes = 30;

// One entry. An all-zero SYSTEMTIME means there is no date.
struct AddressRow {
    int RecNo;
    SYSTEMTIME Registered, Updated, Access;
    char Yomi[kAdYomiBytes + 1];
    char Name[kAdNameBytes + 1];
    char Address[kAdMailBytes + 1];
    char Note1[kAdNoteBytes + 1], Note2[kAdNoteBytes + 1], Note3[kAdNoteBytes + 1];
};

struct AddressGroupRecord {
    int GroupNo;
    char Name[kAdGroupNameBytes + 2];
};

struct AccessDateRecord {
    int RecNo;
    SYSTEMTIME Access;
};

// Copies text into a fixed field, cut on a character boundary to the field's size.
template <size_t N>
void SetAdText(char (&field)[N], std::string_view text);

class CAddressDatabase {
public:
    CAddressDatabase();
    virtual ~CAddressDatabase(); // closes
    CAddressDatabase(const CAddressDatabase&) = delete;
    CAddressDatabase& operator=(const CAddressDatabase&) = delete;

    // Opens an existing file shared and writable; a bare file name lies in GetModuleFolder().
    // -2 missing file or already open, -3, -6 schema incomplete.
    int Open(const char* path);
    void Close();
    bool IsOpen() const;
    bool CheckSchema();

    // All entries (group <= 0) or the members of a group, with access dates. rows is allocated here
    // (none when count is 0) and freed with FreeRows.
    int ReadRows(AddressRow*& rows, int& count, int group);
    static void FreeRows(AddressRow* rows);
    static void FreeRows(AddressGroupRecord* records);
    int CountEntries(int& count, int group);

    // On success row holds the new record number and the stored values.
    int AddEntry(AddressRow& row);
    int UpdateEntry(AddressRow& row);
    int DeleteEntry(int recNo);
    int StampAccessDate(int recNo);

    // Every group (recNo 0) or the groups of one entry.
    int ReadGroupNames(AddressGroupRecord*& records, int& count, int recNo);
    int RenameGroup(const AddressGroupRecord& record);
    int AddToGroup(int group, int recNo);
    int RemoveFromGroup(int group, int recNo);

    // Adds the entries of another address file (kind Mdb, either layout) or a CSV file. Entries with
    // neither a name nor an address are skipped. count is the number of entries added, also when a
    // later one failed (those added before it stay).
    int Import(const char* path, int kind, int* count, AdImportNotes* notes = nullptr);
    // The same after deleting the entries recNos, in one transaction: the source is opened and its
    // layout checked before anything is deleted; when the import fails or would add no entry
    // (AD_NOENTRIES) nothing is deleted and nothing added.
    int ImportReplacing(const char* path, int kind, const std::vector<int>& recNos, int* count,
                        AdImportNotes* notes = nullptr);
    int ExportCsv(const char* path, int form, int* count);
    // A new file from the template holding copies of the people, renumbered from 1.
    int ExportMdb(const char* path, const char* templatePath, int* count);
    int CreateFromTemplate(const char* templatePath, const char* targetPath);

    // The folder of the module holding this code, ending in '/'.
    static std::string GetModuleFolder();

    // Row helpers on a recordset standing on a row.
    static int ReadRow(CDaoRecordset* rs, AddressRow& row);
    static int ReadRowWithAccessDate(CDaoRecordset* rs, AddressRow& row);
    static int ReadLabelRow(CDaoRecordset* rs, AddressRow& row);
    static int WriteRow(CDaoRecordset* rs, const AddressRow& row);
    static int ReadLastModifiedRow(CDaoRecordset* rs, AddressRow& row);
    static int AddAccessRow(CDaoRecordset* rs, AccessDateRecord& record);
    static int EditAccessRow(CDaoRecordset* rs, AccessDateRecord& record);

    // The fixed tables and relations of a new file, and its nine groups.
    static int CreateGroupNameTable(CDaoDatabase* db);
    static int CreateGroupMemberTable(CDaoDatabase* db);
    static int CreateShortcutTable(CDaoDatabase* db);
    static int CreateAccessTable(CDaoDatabase* db);
    static int CreateRelations(CDaoDatabase* db);
    static int CreateDefaultGroups(CDaoDatabase* db);

    CDaoDatabase* GetDatabase() { return m_db.get(); }

private:
    int NewRecordset(std::unique_ptr<CDaoRecordset>& rs);
    // A new recordset opened on a table or a query; the first failing step's code.
    int OpenRecordset(std::unique_ptr<CDaoRecordset>& rs, int type, const std::string& sql);
    // Table-type recordsets on "個人データ" and "拡張データ" that take new rows; -1 when they do not.
    int OpenAppendTargets(std::unique_ptr<CDaoRecordset>& people, std::unique_ptr<CDaoRecordset>& access);
    // -2 when no database is open or path names the open file.
    int CheckTarget(const char* path);
    // replace: entries deleted in the import's transaction (null: none).
    // replace: the entries deleted in the import's transaction (nullptr: adding). added is what stays.
    int RunImport(const char* path, int kind, const std::vector<int>* replace, int* count, AdImportNotes* notes);
    int ImportMdb(const char* path, int& added, const std::vector<int>* replace, AdImportNotes& notes);
    int ImportCsv(const char* path, int& added, const std::vector<int>* replace, AdImportNotes& notes);
    // Deletes the entries; entries already gone are skipped.
    int DeleteAll(const std::vector<int>& recNos);
    int WriteCsv(const char* path, int* count);
    int CopyEntriesTo(const char* path, int* count);

    std::unique_ptr<CDaoDatabase> m_db;
};

// Adds a person and his access-date row (with row.Access when keepAccessDate, else none) through the
// two table recordsets; on success row holds the stored values. When the access row fails the person
// is deleted again; personLeft tells that even that failed (the caller then rolls back).
int AddPersonWithAccessRow(CDaoRecordset* people, CDaoRecordset* access, AddressRow& row, bool keepAccessDate,
                           bool& personLeft);

// True when both code page 932 paths name the same file (after resolving links and dot segments).
bool SameAddressFile(const std::string& a, const std::string& b);

template <size_t N>
void SetAdText(char (&field)[N], std::string_view text)
{
    std::string cut(text);
    TruncateSjisString(cut, N - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}
