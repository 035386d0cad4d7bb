// Exchanging entries: CSV files, other address files (both layouts), the export into a new file, and
// the templates new files are made from.

#include "AdFixture.h"

#include "adlist/AddressCsvFile.h"
#include "adlist/AddressList.h"
#include "adlist/AddressTemplate.h"

#include <chrono>
#include <filesystem>

#include <sqlite3.h>
#include <sys/stat.h>

namespace tv::test {
namespace {

namespace fs = std::filesystem;
const AddressNames& N = AdNames();

// Adds source files to the open book of AdTest: a test writes a file into its folder, imports it
// and compares what the book holds afterwards.
class AdExchangeTest : public AdTest {
protected:
    std::string file(const char* name) { return tv::os::fromFsPath(root() / name); }

    // Writes a CSV source from UTF-8 text (lines ended by "\r\n" in the text).
    std::string csvSource(const char* name, const std::string& utf8)
    {
        const std::string p = file(name);
        writeFile(tv::os::toFsPath(p), sj(utf8));
        return p;
    }

    int import(const std::string& source, int kind, int expectedResult = AD_OK)
    {
        // Starting at -1 shows that Import sets the count even when it refuses the source; the
        // refusals below expect 0, not -1.
        int added = -1;
        EXPECT_EQ(book.Import(source.c_str(), kind, &added), expectedResult);
        return added;
    }
};

TEST_F(AdExchangeTest, CsvExportWritesSixColumnsInCodePage932)
{
    int written = -1;
    const std::string out = file("out.csv");
    ASSERT_EQ(book.ExportCsv(out.c_str(), 1, &written), AD_OK);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(fs::exists(tv::os::toFsPath(out)));
    // Exporting an empty book still creates the file, with no bytes in it and thus no header line.
    EXPECT_EQ(readFile(tv::os::toFsPath(out)), "");

    add(entry("やまだ", "山田", "yamada@example.jp", "東京,大阪"));
    // In code page 932 both characters end in the byte 0x5C, the backslash, so any byte-wise
    // treatment of backslashes would show up here.
    add(entry("ソ", "表"));
    ASSERT_EQ(book.ExportCsv(out.c_str(), 1, &written), AD_OK);
    EXPECT_EQ(written, 2);
    // The columns are reading, name, mail address and three notes. The comma within the first note
    // is written as it stands, without quotes, so the first line holds six commas and the second
    // five.
    EXPECT_EQ(readFile(tv::os::toFsPath(out)), sj("やまだ,山田,yamada@example.jp,東京,大阪,,\r\nソ,表,,,,\r\n"));
    EXPECT_EQ(book.ExportCsv(out.c_str(), 2, &written), AD_FAILED);
    // The open book itself is refused as the target, which would otherwise be overwritten while in
    // use.
    EXPECT_EQ(book.ExportCsv(path.c_str(), 1, &written), AD_BADARG);
}

TEST_F(AdExchangeTest, CsvImportWithHeaderInAnyOrder)
{
    // The header decides where each column goes: here mail address, name, reading and second note.
    // The data lines cover a quoted value, missing fields at the end, a quoted empty reading, and
    // surplus fields with a bare "\n" as line end.
    const std::string src = csvSource("in.csv", "Ｅメール,名前１,よみがな,備考２\r\n"
                                                "a@example.jp,青木,あおき,\"メモ\"\r\n"
                                                ",名前だけ\r\n"
                                                "b@example.jp,名,\"\",x\r\n"
                                                "c@example.jp,文字,こ,,余り,余り\n");
    // The source is made read-only because an import must manage without writing to it.
    fs::permissions(tv::os::toFsPath(src), fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(import(src, 1), 3);
    const auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(std::string(all[0].Yomi), sj("あおき"));
    EXPECT_EQ(std::string(all[0].Address), "a@example.jp");
    EXPECT_EQ(std::string(all[0].Note2), sj("メモ"));
    // The second line stops after the name, so it has no reading field at all; such an entry gets
    // this placeholder instead of being refused.
    EXPECT_EQ(std::string(all[1].Yomi), sj("よみ無し"));
    EXPECT_EQ(std::string(all[1].Name), sj("名前だけ"));
    // The third line's reading is empty once its quotes are gone; the database refuses it and the
    // line is skipped.
    EXPECT_EQ(std::string(all[2].Yomi), sj("こ"));
}

TEST_F(AdExchangeTest, CsvImportWithoutHeaderAndCutsOnCharacterBoundaries)
{
    // 日 is 0x93 0xFA: its trail byte lies in the lead-byte range.
    std::string day;
    // 35 characters make 70 bytes in code page 932, more than the 64 of the reading and the 30 of
    // the name.
    for (int i = 0; i < 35; ++i)
        day += "日";
    const std::string src = csvSource("plain.csv", day + ",a" + day + "\r\nかな,名\r\n");
    EXPECT_EQ(import(src, 1), 2);
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::string(all[0].Yomi), sj(day.substr(0, 32 * 3)));       // 64 bytes: 32 whole characters
    // The leading "a" shifts the characters to odd offsets: 1 + 14 * 2 = 29 bytes fit into 30, and
    // a fifteenth character would need 31, so it is dropped whole. The factor 3 is the character's
    // length in UTF-8.
    EXPECT_EQ(std::string(all[0].Name), sj("a" + day.substr(0, 14 * 3))); // 29 bytes
    EXPECT_EQ(std::string(all[1].Yomi), sj("かな"));

    // Sources with nothing to read are bad sources: an empty file, a header with no data and a
    // missing file. The open book and an unknown kind have codes of their own, and none of these
    // calls changes the book.
    EXPECT_EQ(import(csvSource("empty.csv", ""), 1, AD_BADSOURCE), 0);
    EXPECT_EQ(import(csvSource("header.csv", "よみがな,名前１,Ｅメール\r\n"), 1, AD_BADSOURCE), 0);
    EXPECT_EQ(import(file("none.csv"), 1, AD_BADSOURCE), 0);
    EXPECT_EQ(import(path, 1, AD_BADARG), 0);
    EXPECT_EQ(import(src, 5, AD_FAILED), 0);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(AdExchangeTest, CsvFieldSplitting)
{
    const std::string src = csvSource("fields.csv", "表,ソ,,\"q\",\"\r\n");
    CAddressCsvFile csv;
    ASSERT_TRUE(csv.Open(src.c_str(), false));
    std::vector<std::string> fields;
    ASSERT_TRUE(csv.ReadFields(fields, 254));
    // Splitting leaves the quotes in place; removing them is the separate step of StripQuotes. A
    // lone quote is a field like any other and does not draw the line end into it.
    EXPECT_EQ(fields, (std::vector<std::string>{sj("表"), sj("ソ"), "", "\"q\"", "\""}));
    EXPECT_FALSE(csv.ReadFields(fields, 254));
    EXPECT_EQ(CAddressCsvFile::StripQuotes("\"q\"", '"'), "q");
    // A single quote character has no partner, so it is kept.
    EXPECT_EQ(CAddressCsvFile::StripQuotes("\"", '"'), "\"");
}

TEST_F(AdExchangeTest, ImportOfAddressFilesInBothLayouts)
{
    // A label-layout file made here, write-protected.
    const std::string label = file("label.mdb");
    {
        CDaoDatabase db;
        db.Create(tv::os::toFsPath(label));
        CDaoTableDef td(&db);
        td.Create(N.people);
        td.CreateField(N.recNo, dbLong, 4, dbAutoIncrField);
        td.CreateField(N.registered, dbDate, 8);
        td.CreateField(N.updated, dbDate, 8);
        // The label layout has its own names for the reading, the name and the three notes; the
        // mail address field is named the same in both layouts.
        for (const std::string* f : {&N.labelYomi, &N.labelName, &N.mail, &N.memo1, &N.memo2, &N.memo3})
            td.CreateField(*f, dbText, 128);
        td.Append();
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, N.people);
        // The second row leaves its reading Null, which the import must turn into the placeholder.
        for (const char* yomi : {"らべる", ""}) {
            rs.AddNew();
            rs.SetFieldValue(N.registered, Value::date(nowOleDate()));
            rs.SetFieldValue(N.updated, Value::date(nowOleDate()));
            if (*yomi)
                rs.SetFieldValue(N.labelYomi, Value(sj(yomi)));
            rs.SetFieldValue(N.labelName, Value(sj("名前")));
            rs.SetFieldValue(N.memo3, Value(sj("メモ３")));
            rs.Update();
        }
    }
    fs::permissions(tv::os::toFsPath(label), fs::perms::owner_read, fs::perm_options::replace);
    add(entry("もと"));
    EXPECT_EQ(import(label, 0), 2);
    auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(std::string(all[1].Yomi), sj("らべる"));
    EXPECT_EQ(std::string(all[1].Name), sj("名前"));
    EXPECT_EQ(std::string(all[1].Note3), sj("メモ３"));
    EXPECT_EQ(std::string(all[2].Yomi), sj("よみ無し"));
    // Imported entries get an access row too, like the one added by hand: three entries, three
    // rows.
    EXPECT_EQ(countRowsOf(path, N.access), 3);

    // A file of the current layout; the open file itself under another spelling; files of no layout.
    const std::string other = file("other.mdb");
    ASSERT_EQ(CAddressDatabase().CreateFromTemplate(shippedTemplate().c_str(), other.c_str()), AD_OK);
    {
        CAddressDatabase second;
        ASSERT_EQ(second.Open(other.c_str()), AD_OK);
        AddressRow r = entry("ほか", "他");
        ASSERT_EQ(second.AddEntry(r), AD_OK);
    }
    EXPECT_EQ(import(other, 0), 1);
    EXPECT_EQ(std::string(rows().back().Name), sj("他"));
    // The folder must exist for "sub/../book.mdb" to resolve. That path and the symbolic link both
    // lead to the open book, so comparing path texts would not be enough to recognise it.
    fs::create_directory(root() / "sub");
    fs::create_symlink(tv::os::toFsPath(path), root() / "link.mdb");
    EXPECT_EQ(import(file("sub/../book.mdb"), 0, AD_BADARG), 0);
    EXPECT_EQ(import(file("link.mdb"), 0, AD_BADARG), 0);
    EXPECT_EQ(import(csvSource("text.mdb", "not a database"), 0, AD_BADSOURCE), 0);
    EXPECT_EQ(import(file("missing.mdb"), 0, AD_BADSOURCE), 0);
    // One entry added by hand, two from the label file and one from the other book; the refused
    // sources added nothing.
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(AdExchangeTest, CraftedSourcesAreRefusedBeforeTheyRun)
{
    add(entry("もと"));
    // Address files whose schema holds what reading would run, or what the template does not know.
    const struct {
        const char* name;
        const char* sql; // UTF-8, run on a copy of a new book
    } cases[] = {
        {"view.mdb", "DROP TABLE 個人データ; CREATE VIEW 個人データ AS WITH RECURSIVE r(n) AS "
                     "(SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS よみがな FROM r"},
        {"table.mdb", "CREATE TABLE extra(x)"},
        {"column.mdb", "ALTER TABLE 個人データ ADD COLUMN extra TEXT"},
        {"generated.mdb", "ALTER TABLE 個人データ ADD COLUMN g TEXT AS (upper(よみがな))"},
    };
    for (const auto& c : cases) {
        const std::string source = file(c.name);
        // Each source starts as a valid book with one entry, so the statement run on it afterwards
        // is the one reason for its refusal.
        ASSERT_EQ(CAddressDatabase().CreateFromTemplate(shippedTemplate().c_str(), source.c_str()), AD_OK);
        {
            CAddressDatabase other;
            ASSERT_EQ(other.Open(source.c_str()), AD_OK);
            AddressRow r = entry("ほか", "他");
            ASSERT_EQ(other.AddEntry(r), AD_OK);
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(tv::os::toFsPath(source).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        // The message belongs to SQLite and must be released this way; on success it is null,
        // which sqlite3_free accepts.
        sqlite3_free(error);
        sqlite3_close(db);
        EXPECT_EQ(import(source, 0, AD_BADSOURCE), 0) << c.name;
    }
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(AdExchangeTest, ARefusedSourceLeavesNoConnectionOpen)
{
    // Plain tables the check lets through, refused afterwards for their layout: every descriptor of
    // the source is closed again.
    auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    const std::string source = file("layout.mdb");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(tv::os::toFsPath(source).c_str(), &db), SQLITE_OK);
    const std::string sql = "CREATE TABLE [" + tv::cp::toUtf8(N.people) + "]([" + tv::cp::toUtf8(N.yomi) +
                            "] TEXT); INSERT INTO [" + tv::cp::toUtf8(N.people) + "] VALUES('x')";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Taken after the test's own connection is closed, so the sources opened by the imports are
    // all that can change the number.
    const auto before = openFiles();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(import(source, 0, AD_BADSOURCE), 0);
    EXPECT_EQ(openFiles(), before);
}

TEST_F(AdExchangeTest, AReplacingImportThatTakesNothingDeletesNothing)
{
    // A braced list is evaluated from left to right, so shown holds the two numbers in rising
    // order, as recNos returns them.
    const std::vector<int> shown = {add(entry("いち")), add(entry("に"))};
    const std::string emptyBook = file("empty.mdb");
    ASSERT_EQ(CAddressDatabase().CreateFromTemplate(shippedTemplate().c_str(), emptyBook.c_str()), AD_OK);
    int added = -1;
    // A valid book without entries is reported as AD_NOENTRIES, and the entries in shown, which a
    // successful import would replace, stay.
    EXPECT_EQ(book.ImportReplacing(emptyBook.c_str(), 0, shown, &added), AD_NOENTRIES);
    EXPECT_EQ(recNos(), shown);
    for (const std::string& csv :
         {csvSource("empty.csv", ""), csvSource("header.csv", "よみがな,名前１,Ｅメール\r\n")}) {
        EXPECT_NE(book.ImportReplacing(csv.c_str(), 1, shown, &added), AD_OK) << csv;
        EXPECT_EQ(recNos(), shown) << csv;
    }
    ASSERT_EQ(book.ImportReplacing(csvSource("one.csv", "さん,三\r\n").c_str(), 1, shown, &added), AD_OK);
    EXPECT_EQ(added, 1);
    // Once something has been taken over, the two entries in shown are gone and just the imported
    // one is left.
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(std::string(rows()[0].Yomi), sj("さん"));
}

TEST_F(AdExchangeTest, ImportsCountWhatTheyLeaveOut)
{
    const std::vector<int> shown = {add(entry("いち", "一")), add(entry("に", "二"))};
    int added = -1;
    AdImportNotes notes;
    // Blank lines, or a reading alone, are no entries: a replacing import of them keeps the book.
    for (const char* text : {"\r\n\r\n\r\n", "よみ\r\n,,,メモ\r\n"}) {
        const std::string csv = csvSource("blank.csv", text);
        EXPECT_EQ(book.ImportReplacing(csv.c_str(), 1, shown, &added, &notes), AD_NOENTRIES) << text;
        EXPECT_EQ(added, 0);
        EXPECT_EQ(recNos(), shown) << text;
        // The same file is no error for an adding import, which has nothing to delete: it returns
        // AD_OK and adds 0.
        EXPECT_EQ(book.Import(csv.c_str(), 1, &added), AD_OK);
        EXPECT_EQ(added, 0);
    }
    EXPECT_EQ(tv::cp::toUtf8(tv::adlist::importResultText(AD_NOENTRIES, 0, notes)),
              "取り込めるアドレスがありませんでした \n登録中のアドレスは削除していません");

    // Lines between entries without a name or an address are counted; a NUL keeps the rest of its field.
    const std::string mixed = file("mixed.csv");
    // The NUL is joined on as a string of explicit length 1, since a plain literal would end at
    // it. It falls inside the name "よん", which must come out complete.
    writeFile(tv::os::toFsPath(mixed),
              sj("さん,三\r\n\r\nよみだけ\r\nし,よ") + std::string("\0", 1) + sj("ん,d@x.jp\r\n"));
    EXPECT_EQ(book.Import(mixed.c_str(), 1, &added, &notes), AD_OK);
    EXPECT_EQ(added, 2);
    // Between the two entries lie a blank line and a reading alone, and just one of the two is
    // counted as left out.
    EXPECT_EQ(notes.skipped, 1);
    EXPECT_FALSE(notes.cut);
    EXPECT_EQ(std::string(rows().back().Name), sj("よん"));
    EXPECT_EQ(tv::cp::toUtf8(tv::adlist::importResultText(AD_OK, added, notes)),
              "2件のアドレスを取り込みました \n名前もアドレスも無いか登録できない 1件は取り込んでいません");

    // An import cut at the limit says so.
    const std::string many = file("many.csv");
    // Blank lines use up the limit as well: after kAdMaxImportEntries of them the one real entry
    // is never reached, so nothing is added and cut is set.
    writeFile(tv::os::toFsPath(many), std::string(size_t(kAdMaxImportEntries), '\n') + "ご,五\n");
    EXPECT_EQ(book.Import(many.c_str(), 1, &added, &notes), AD_OK);
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(notes.cut);
    EXPECT_NE(tv::cp::toUtf8(tv::adlist::importResultText(AD_OK, added, notes)).find("100000件まで"),
              std::string::npos);

    // An adding import that fails part way reports the entries it added before the failure.
    EXPECT_EQ(tv::cp::toUtf8(tv::adlist::importResultText(AD_FAILED, 2, {})),
              "アドレスの取り込みに失敗しました \n失敗するまでに2件を取り込みました");
    // With nothing added before the failure, the second line of the message is left out.
    EXPECT_EQ(tv::cp::toUtf8(tv::adlist::importResultText(AD_FAILED, 0, {})), "アドレスの取り込みに失敗しました");
}

TEST_F(AdExchangeTest, CsvLinesAreBoundedAndHalfCharactersDropped)
{
    // A line far past the limit keeps its first bytes; a field ending in a lone lead byte loses it.
    const std::string longLine(kCsvMaxLineBytes * 4, 'a');
    const std::string src = file("long.csv");
    // 0x82 and 0x83 are lead bytes in code page 932. The comma after the first must still separate
    // the fields, and the line end after the second must still end the line.
    writeFile(tv::os::toFsPath(src), longLine + "\r\n" + sj("よみ") + "\x82,x\x83\r\nnext\r\n");
    CAddressCsvFile csv;
    ASSERT_TRUE(csv.Open(src.c_str(), false));
    std::vector<std::string> fields;
    ASSERT_TRUE(csv.ReadFields(fields, kCsvMaxFields));
    ASSERT_EQ(fields.size(), 1u);
    // The rest of the long line is discarded rather than returned as further lines: the next call
    // already delivers the line after it.
    EXPECT_EQ(fields[0].size(), kCsvMaxLineBytes);
    ASSERT_TRUE(csv.ReadFields(fields, kCsvMaxFields));
    EXPECT_EQ(fields, (std::vector<std::string>{sj("よみ"), "x"}));
    ASSERT_TRUE(csv.ReadFields(fields, kCsvMaxFields));
    EXPECT_EQ(fields, (std::vector<std::string>{"next"}));
    // A FIFO is no source.
    const fs::path fifo = root() / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits until something opens it for writing, so the kind
    // of file has to be found out without such a wait.
    EXPECT_FALSE(CAddressCsvFile().Open(tv::os::fromFsPath(fifo).c_str(), false));
    EXPECT_EQ(import(tv::os::fromFsPath(fifo), 1, AD_NOTREGULAR), 0);
    // Nor is a FIFO or a device named like an address file (SQLite would block on it).
    const fs::path mdbFifo = root() / "pipe.mdb";
    ASSERT_EQ(::mkfifo(mdbFifo.c_str(), 0600), 0);
    EXPECT_EQ(import(tv::os::fromFsPath(mdbFifo), 0, AD_NOTREGULAR), 0);
    // This device delivers bytes without end, so it must be turned away as an address file and as
    // a CSV file before its content is read.
    EXPECT_EQ(import("/dev/zero", 0, AD_NOTREGULAR), 0);
    EXPECT_EQ(import("/dev/zero", 1, AD_NOTREGULAR), 0);
    EXPECT_EQ(tv::cp::toUtf8(tv::adlist::importResultText(AD_NOTREGULAR, 0, {})),
              "通常のファイルではありません \nアドレスを取り込めません");
}

TEST_F(AdExchangeTest, ReadingTheListLeavesOtherReadersAndWritersAlone)
{
    add(entry("いち"));
    // Another connection holds the write lock: reading the whole list does not wait for it.
    CAddressDatabase writer;
    ASSERT_EQ(writer.Open(path.c_str()), AD_OK);
    CDaoDatabase raw;
    raw.Open(tv::os::toFsPath(path));
    raw.BeginTrans();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rows().size(), 1u);
    // A read that waited for the lock would use up the whole busy timeout, so half of it clearly
    // tells the two cases apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBusyTimeoutMs / 2))
        << "the read waited for the write lock";
    raw.Rollback();
}

TEST_F(AdExchangeTest, MdbExportRenumbersFromOne)
{
    for (const char* yomi : {"いち", "に", "さん"})
        add(entry(yomi));
    // Leaves the numbers 2 and 3, so the export has a gap at the start to close.
    ASSERT_EQ(book.DeleteEntry(1), AD_OK);
    // The access date, the membership and the new group name belong to this book; the checks below
    // expect none of them in the exported file.
    ASSERT_EQ(book.StampAccessDate(3), AD_OK);
    ASSERT_EQ(book.AddToGroup(2, 3), AD_OK);
    AddressGroupRecord renamed{1, {}};
    SetAdText(renamed.Name, "X");
    ASSERT_EQ(book.RenameGroup(renamed), AD_OK);

    const std::string out = file("export.mdb");
    // The target already exists and is not a database; the export must replace it.
    writeFile(tv::os::toFsPath(out), "old file");
    int copied = -1;
    ASSERT_EQ(book.ExportMdb(out.c_str(), shippedTemplate().c_str(), &copied), AD_OK);
    EXPECT_EQ(copied, 2);
    CAddressDatabase exported;
    ASSERT_EQ(exported.Open(out.c_str()), AD_OK);
    AddressRow* raw = nullptr;
    int count = 0;
    ASSERT_EQ(exported.ReadRows(raw, count, 0), AD_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(raw[0].RecNo, 1);
    EXPECT_EQ(std::string(raw[0].Yomi), sj("に"));
    // "に" went from 2 to 1 and "さん" from 3 to 2. The latter had an access date here but arrives
    // without one, though both have an access row.
    EXPECT_EQ(raw[1].RecNo, 2);
    EXPECT_EQ(raw[1].Access.wYear, 0);
    CAddressDatabase::FreeRows(raw);
    EXPECT_EQ(countRowsOf(out, N.access), 2);
    EXPECT_EQ(countRowsOf(out, N.members), 0);
    EXPECT_EQ(countRowsOf(out, N.shortcuts), 0);
    AddressGroupRecord* groups = nullptr;
    ASSERT_EQ(exported.ReadGroupNames(groups, count, 0), AD_OK);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(std::string(groups[0].Name), sj("グループ１"));
    CAddressDatabase::FreeRows(groups);

    // Neither an export nor a new file may replace the book that is open; its two entries are
    // still there afterwards.
    EXPECT_EQ(book.ExportMdb(path.c_str(), shippedTemplate().c_str(), &copied), AD_BADARG);
    EXPECT_EQ(book.CreateFromTemplate(shippedTemplate().c_str(), path.c_str()), AD_BADARG);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(book.ExportMdb(file("bad.mdb").c_str(), file("missing.tpl").c_str(), &copied), AD_FAILED);
}

// ---- Templates ----------------------------------------------------------------------------------------

struct TemplateCase {
    const char* what;
    // Null for the one case whose text is put together in the loop.
    const char* text; // UTF-8
    bool accepted;
};

TEST(AddressTemplate, AcceptsAndRejects)
{
    const TemplateCase cases[] = {
        {"comment after a header", "[名前]  ; note\ntype=n\n", true},
        {"key in capitals", "[名前]\nTYPE = n\nSize=20\n", true},
        {"tab and quotes as spaces", "[\"名前\"]\n\ttype\t=\tn\n", true},
        {"full-width space", "　[名前]\ntype=n\n", true},
        {"type of two letters", "[名前]\ntype=nn\n", false},
        {"unknown type", "[名前]\ntype=x\n", false},
        {"size 256", "[名前]\ntype=n\nsize=256\n", false},
        {"size with a letter", "[名前]\ntype=n\nsize=1a\n", false},
        {"empty number", "[名前]\ntype=n\nkey=\n", false},
        {"key 3", "[名前]\ntype=n\nkey=3\n", false},
        {"no type", "[名前]\nsize=10\n", false},
        {"same section twice", "[名前]\ntype=n\n[名前]\ntype=n\n", false},
        {"key before the first section", "type=n\n[名前]\ntype=n\n", false},
        {"no section at all", "; nothing\n", false},
        {"unknown key", "[名前]\ntype=n\ncolour=1\n", false},
        {"key without =", "[名前]\ntype n\n", false},
        {"header without ]", "[名前\ntype=n\n", false},
        {"name with @", "[a@b]\ntype=n\n", false},
        {"name with a comma", "[a,b]\ntype=n\n", false},
        {"empty sel", "[名前]\ntype=n\nsel= , \n", false},
        {"sel of 256 bytes", nullptr, false},
    };
    for (const TemplateCase& c : cases) {
        TemplateDefinition def;
        // The value list of 256 bytes is built here.
        const std::string text = c.text ? sj(c.text) : "[a]\ntype=n\nsel=" + std::string(256, 'x') + "\n";
        // ParseText returns 0 for a template it accepts.
        EXPECT_EQ(def.ParseText(text) == 0, c.accepted) << c.what;
    }
}

TEST(AddressTemplate, ItemsSizesIndexesAndValueLists)
{
    TemplateDefinition def;
    ASSERT_EQ(
        def.ParseText(sj("[メモ]\ntype=m\n[区分]\ntype=k\nsize=4\nkey=2\nsel=あいう, ,い\nsel=う\n[都市]\ntype=t\n"
                         "size=0\nstate=0\n")),
        0);
    ASSERT_EQ(def.items.size(), 3u);
    // No size was given, so the type's default applies. A size of 0 has the same effect on the
    // third item, which gets 20.
    EXPECT_EQ(def.items[0].size, 128);
    EXPECT_EQ(def.items[1].key, 2);
    EXPECT_EQ(def.items[2].size, 20);
    EXPECT_EQ(def.items[2].state, 0);
    ASSERT_EQ(def.lists.size(), 1u);
    // Values are cut to the field's 4 bytes on a character boundary.
    EXPECT_EQ(def.lists[0].values, (std::vector<std::string>{sj("あい"), sj("い"), sj("う")}));
}

TEST_F(AdExchangeTest, DatabaseFromATemplateWithAValueList)
{
    const std::string tpl = file("list.tpl");
    writeFile(tv::os::toFsPath(tpl),
              sj("[よみがな]\ntype=h\nsize=64\n[名前１]\ntype=n\n[Ｅメール]\ntype=e\n[備考１]\ntype=m\n"
                 "[備考２]\ntype=m\n[備考３]\ntype=m\n[区分]\ntype=k\nkey=2\nsel=仕事,家族\n"));
    const std::string out = file("list.mdb");
    ASSERT_EQ(CAddressDatabase().CreateFromTemplate(tpl.c_str(), out.c_str()), AD_OK);
    // A value list becomes a table named after its item, with one row for each value: 仕事 and 家族.
    EXPECT_EQ(countRowsOf(out, sj("区分")), 2);
    CDaoDatabase db;
    db.Open(tv::os::toFsPath(out));
    CDaoRelationInfo info;
    std::vector<CDaoRelationFieldInfo> links;
    db.GetRelationInfo(0, info, links);
    EXPECT_EQ(info.m_strName, "Reference1");
    EXPECT_EQ(info.m_strTable, sj("区分"));
    EXPECT_EQ(info.m_strForeignTable, N.people);
    EXPECT_EQ(info.m_lAttributes, dbRelationDontEnforce);
    CDaoTableDef people(&db);
    people.Open(N.people);
    bool descending = false;
    for (short i = 0; i < people.GetIndexCount(); ++i) {
        CDaoIndexInfo ix;
        std::vector<CDaoIndexFieldInfo> fields;
        people.GetIndexInfo(i, ix, fields);
        // key=2 gives an index named after the field, descending and open to duplicates, so
        // several people can share a value.
        if (ix.m_strName == sj("区分"))
            descending = fields.at(0).m_bDescending && !ix.m_bUnique;
    }
    EXPECT_TRUE(descending);
    // Not enforced: a person may hold a value the list lacks.
    CAddressDatabase book2;
    // A book with a field beyond the standard ones is still accepted by Open.
    ASSERT_EQ(book2.Open(out.c_str()), AD_OK);
    CDaoRecordset rs(book2.GetDatabase());
    rs.Open(dbOpenTable, N.people);
    rs.AddNew();
    rs.SetFieldValue(N.yomi, Value(sj("あ")));
    rs.SetFieldValue(sj("区分"), Value(sj("他")));
    EXPECT_NO_THROW(rs.Update());

    // A rejected template makes no file.
    writeFile(tv::os::toFsPath(tpl), "[a]\n[a]\ntype=n\n");
    const std::string none = file("none.mdb");
    EXPECT_EQ(CAddressDatabase().CreateFromTemplate(tpl.c_str(), none.c_str()), AD_FAILED);
    EXPECT_FALSE(fs::exists(tv::os::toFsPath(none)));
}

} // namespace
} // namespace tv::test
