// The mail store: data file, store life cycle, rows, queries, boxes and sorting rules.

#include "StoreFixture.h"

#include "engine/core/Box.h"
#include "engine/core/EngineMessage.h"
#include "engine/core/MailLog.h"

#include <cstdlib>
#include <sys/stat.h>

using tv::cp::sj;
using tv::test::readFile;
using tv::test::writeFile;

namespace {

// The length is given because the marker is 16 bytes: fifteen characters of text and a closing
// 0x1A. A new data file holds exactly this, and the first block follows it.
std::string marker() { return std::string("VELMLDATAVER1.0\x1A", 16); }

// Pins the layout of the data file. A block is a 16-byte header, made of the payload length in
// little-endian order and twelve zero bytes, followed by the payload. AppendBlock hands back the
// offset of the payload, not of the header: 16 + 16 = 32 for the first block, and 32 + 5 + 16 = 53
// for the second.
TEST_F(StoreTest, DataFileHeaderAndBlockOffsets)
{
    EXPECT_EQ(readFile(dataPath()), marker());
    int32_t first = 0, second = 0;
    ASSERT_EQ(db.AppendBlock("abcde", 5, first), 1);
    ASSERT_EQ(db.AppendBlock("xyz", 3, second), 1);
    EXPECT_EQ(first, 32);
    EXPECT_EQ(second, 32 + 5 + 16);
    std::string file = readFile(dataPath());
    // Marker 16, then 16 + 5 = 21 for "abcde" and 16 + 3 = 19 for "xyz", so nothing is padded
    // between blocks.
    ASSERT_EQ(file.size(), 16u + 21 + 19);
    EXPECT_EQ(file.substr(16, 4), std::string("\x05\x00\x00\x00", 4));
    EXPECT_EQ(file.substr(20, 12), std::string(12, '\0'));
    EXPECT_EQ(file.substr(32, 5), "abcde");

    char buf[8] = {};
    EXPECT_EQ(db.ReadBlock(buf, 3, second), 1);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    // Every requested byte must be there.
    EXPECT_EQ(db.ReadBlock(buf, 4, second), 0);
    // An offset equal to the file size is already past the last byte. Offset 0 in the next check
    // does have a byte behind it, but it belongs to the marker and is refused as well.
    EXPECT_EQ(db.ReadBlock(buf, 1, int32_t(file.size())), 0);
    EXPECT_EQ(db.ReadBlock(buf, 1, 0), 0);
}

// Damages one field of a good row at a time and expects both readers to refuse it: ReadMailText
// with -5 and no buffer, CMailData with an empty body. The stored block is 10 bytes long, which is
// what the damaged sizes and offsets are measured against.
TEST_F(StoreTest, ReadersRefuseRowsThatPointOutsideTheirBlock)
{
    int id = storeSimple(1, "s", "0123456789");
    MailRecord rec{};
    ASSERT_EQ(db.GetMailAt(1, rec), 0);
    ASSERT_EQ(rec.MailID, id);
    // ReadMailText allocates the buffer and the caller releases it with FreeTextBlock. The text
    // inside is found by offset and size, not by a terminator.
    char* block = nullptr;
    ASSERT_EQ(db.ReadMailText(rec, &block), 0);
    EXPECT_EQ(std::string(block + rec.TextOfs, size_t(rec.TextSize)), "0123456789");
    FreeTextBlock(block);

    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(MailRecord&);
    } cases[] = {
        {"body beyond block", [](MailRecord& r) { r.TextSize = r.MailSize + 1; }},
        {"negative offset", [](MailRecord& r) { r.TextOfs = -4; }},
        {"long header beyond block",
         [](MailRecord& r) {
             // A size above 255 means that the header lies in the block instead of the row, as
             // LongHeadersGoIntoTheBlock shows. 300 bytes from offset 0 run far past this 10-byte
             // block.
             r.FromSize = 300;
             r.FromOfs = 0;
         }},
        {"block beyond file", [](MailRecord& r) { r.MailBase += 100; }},
        {"block in the header", [](MailRecord& r) { r.MailBase = 0; }},
    };
    for (const Case& c : cases) {
        // Starting again from the good record keeps the damages from adding up, so a failure
        // points to the one case named in what.
        MailRecord bad = rec;
        c.damage(bad);
        block = nullptr;
        EXPECT_EQ(db.ReadMailText(bad, &block), -5) << c.what;
        EXPECT_EQ(block, nullptr);
        // Writes the damaged fields into the row too, with no new block, so the object below meets
        // the same values in its Record and in the store.
        ASSERT_EQ(db.UpdateMail(bad, nullptr, 0), 0);
        CMailData mail;
        mail.Record = bad;
        mail.DbPath = dbPath();
        mail.DataPath = dataPath();
        EXPECT_EQ(mail.GetBody(), "") << c.what;
    }
}

// Covers what Open refuses and with which code: -2 for a wrong call (one path for both files, or a
// store already open), -4 for the database file, -5 for the data file. The cases build on one
// another, since the data file stays altered from one to the next.
TEST_F(StoreTest, OpenChecksFilesAndState)
{
    CMailDatabase other;
    EXPECT_EQ(other.Open(dbPath(), dbPath(), 0), -2);
    EXPECT_EQ(db.Open(dbPath(), dataPath(), 0), -2); // already open, stays open
    EXPECT_TRUE(db.IsOpen());

    // The 16th byte is not checked; a different marker is refused.
    std::string file = readFile(dataPath());
    // Index 15 is the closing 0x1A of the marker. Index 3, changed further down, is the M inside
    // the text, where a difference does count.
    file[15] = 'x';
    writeFile(dataPath(), file);
    EXPECT_EQ(other.Open(dbPath(), dataPath(), 0), 0);
    other.Close();
    file[3] = 'X';
    writeFile(dataPath(), file);
    EXPECT_EQ(other.Open(dbPath(), dataPath(), 0), -5);
    EXPECT_FALSE(other.IsOpen());

    // The data file still carries the wrong marker here, so -4 rather than -5 shows that a missing
    // database is reported ahead of a bad data file.
    EXPECT_EQ(other.Open(folder + "none.mdb", dataPath(), 0), -4);
    // With the create flag a store is only made when both files are missing.
    EXPECT_EQ(other.Open(dbPath(), folder + "none.mtx", 1), -5);
    // The refused call must not leave half a store behind: the database existed, so no data file
    // may be created beside it.
    EXPECT_FALSE(std::filesystem::exists(folder + "none.mtx"));
    writeFile(folder + "junk.mdb", "not a database");
    EXPECT_EQ(other.Open(folder + "junk.mdb", dataPath(), 0), -4);
}

// Follows one row through adding, updating and deleting. AddMail and UpdateMail work on the
// caller's record, and AddMail refreshes it from the stored row, which is why the checks after it
// read rec itself.
TEST_F(StoreTest, RowsRoundTrip)
{
    MailRecord rec{};
    rec.BoxID = 1;
    rec.RecvAttr = 2;
    rec.SavedSource = 1;
    rec.Priority = 3;
    // The fields run year, month, day of week, day. The weekday is given as 3 although the date
    // falls on a Thursday, so reading back 4 proves that it is worked out from the date and not
    // stored.
    rec.ServerSendTime = {2031, 1, 3, 2, 8, 9, 10, 0};
    std::strcpy(rec.Subject, sj("件名").c_str());
    // A null text with size 0 adds the row without a block, hence MailBase and MailSize of 0
    // below.
    ASSERT_EQ(db.AddMail(rec, nullptr, 0), 0);
    EXPECT_GT(rec.MailID, 0);
    EXPECT_EQ(rec.MailBase, 0);
    EXPECT_EQ(rec.MailSize, 0);
    EXPECT_EQ(rec.SavedSource, -1);       // Yes reads back as -1
    EXPECT_EQ(rec.SendRecvTime.wYear, 0); // a zero time stays empty
    EXPECT_EQ(rec.ServerSendTime.wYear, 2031);
    EXPECT_EQ(rec.ServerSendTime.wDayOfWeek, 4); // 2 January 2031 is a Thursday
    EXPECT_EQ(rec.Priority, 3);
    EXPECT_STREQ(rec.Subject, sj("件名").c_str());

    // Asks for 0 while also passing a body; the body wins, and the row reads back as -1.
    rec.SavedSource = 0;
    ASSERT_EQ(db.UpdateMail(rec, "body", 4), 0);
    MailRecord back{};
    ASSERT_EQ(db.GetMailAt(1, back), 0);
    EXPECT_EQ(back.SavedSource, -1); // a new block marks the row
    EXPECT_EQ(back.MailSize, 4);
    // 32 is the lowest offset a payload can have, after the marker and one block header.
    EXPECT_GE(back.MailBase, 32);

    // An unknown MailID is reported as -2 by both update and delete, and the real row is still
    // there to be deleted afterwards.
    MailRecord missing = rec;
    missing.MailID = 999;
    EXPECT_EQ(db.UpdateMail(missing, nullptr, 0), -2);
    EXPECT_EQ(db.DeleteMail(999), -2);
    EXPECT_EQ(db.DeleteMail(rec.MailID), 0);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    ASSERT_EQ(db.GetMailCount(count), 0);
    EXPECT_EQ(count, 0);
}

// Shows that the store keeps one current query which GetMailAt, GetMailCount, FindMailIndex and
// CountByFilter all work within, until another query replaces it or CloseQuery brings back the
// whole table. Mails a and b are in box 1, c is in box 2.
TEST_F(StoreTest, QueriesSelectCountAndOrder)
{
    int a = storeSimple(1, "b-subject", "1");
    int b = storeSimple(1, "a-subject", "2", 1);
    int c = storeSimple(2, "c-subject", "3", 0, 2);
    int count = 0;
    // The keyword has to be in capitals; the same clause form with WHERE is accepted just below.
    EXPECT_EQ(db.OpenQuery(sj("where 1=1"), count, nullptr), -1);
    ASSERT_EQ(db.OpenQuery(sj("WHERE ((メールデータ.ボックスＩＤ)=1)"), count, nullptr), 0);
    EXPECT_EQ(count, 2);
    // A refused query leaves the previous one in force, so the count remains that of box 1.
    EXPECT_EQ(db.OpenQuery("bogus", count, nullptr), -1);
    ASSERT_EQ(db.GetMailCount(count), 0); // the query stays open
    EXPECT_EQ(count, 2);

    MailRecord filter{};
    filter.BoxID = 1;
    // The mask picks which fields of the filter record count, here the box alone, so the zeroed
    // rest of the record does not restrict the result. In this order b, which was stored after a,
    // comes first.
    ASSERT_EQ(db.QueryByFilter(filter, 0x2, count, int32_t(0x80000001)), 0);
    MailRecord rec{};
    ASSERT_EQ(db.GetMailAt(1, rec), 0);
    EXPECT_EQ(rec.MailID, b);
    ASSERT_EQ(db.GetMailAt(0, rec), 0); // position 0 reads the first row
    EXPECT_EQ(rec.MailID, b);
    // Two rows match, so position 3 is past the end. Position 0 is let through as the first row,
    // but -1 is not.
    EXPECT_EQ(db.GetMailAt(3, rec), -2);
    EXPECT_EQ(db.GetMailAt(-1, rec), -2);

    // FindMailIndex counts from 0 while GetMailAt counts from 1: a is the second row, so its index
    // is 1. The starting value 77 makes sure that the result was written.
    int index = 77;
    ASSERT_EQ(db.FindMailIndex(a, index), 0);
    EXPECT_EQ(index, 1);
    // Mail c exists but lies outside the current query, so it is not found, and index keeps its
    // earlier value.
    EXPECT_EQ(db.FindMailIndex(c, index), -4);
    EXPECT_EQ(index, 1);

    // Counting inside the kept filter: unread mails of box 1.
    MailRecord unread{};
    // BoxID stays 0 here without harm, as the mask 0x4 leaves it out; the restriction to box 1
    // comes from the query that is still open.
    unread.RecvAttr = 2;
    ASSERT_EQ(db.CountByFilter(unread, 0x4, count), 0);
    EXPECT_EQ(count, 1);

    ASSERT_EQ(db.QueryByFilter(filter, 0x2, count, 0x8000), 0);
    ASSERT_EQ(db.GetMailAt(1, rec), 0);
    EXPECT_EQ(rec.MailID, b); // by subject
    // Without a query the count covers the whole table, and c, unreachable before, is found as the
    // third row at index 2.
    db.CloseQuery();
    ASSERT_EQ(db.GetMailCount(count), 0);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(db.FindMailIndex(c, index), 0); // table order without a query
    EXPECT_EQ(index, 2);
    EXPECT_EQ(db.FindMailIndex(999, index), -4);
}

// Adds a mail for each year and looks it up by its own send time. 2029 and 2030 lie on either side
// of the usual limit at which a two-digit year is taken as 20xx or 19xx, so a date passed through
// such a form would stop matching from 2030 on.
TEST_F(StoreTest, DateFiltersMatchAfter2029)
{
    for (uint16_t year : {2001, 2029, 2030, 2045}) {
        MailRecord rec{};
        rec.BoxID = 1;
        rec.ServerSendTime = {year, 3, 0, 2, 14, 5, 9, 0};
        // A Message-ID of its own per year keeps the rows apart, so the count must be 1 and not
        // the number of rows added so far.
        std::snprintf(rec.Messageid, sizeof rec.Messageid, "<%d@example.jp>", year);
        ASSERT_EQ(db.AddMail(rec, nullptr, 0), 0);
        // The receive run's duplicate test: Message-ID and server send time.
        int count = 0;
        ASSERT_EQ(db.QueryByFilter(rec, 0x200 | 0x40, count, 1), 0) << year;
        EXPECT_EQ(count, 1) << year;
    }
}

// A header of up to 255 bytes stays in the row; a longer one goes whole into the block, ahead of
// the body, and the row keeps a shortened copy. Here subject and sender take 300 bytes each, the
// recipient stays out, and the body starts at 300 + 300 = 600 and ends at 604.
TEST_F(StoreTest, LongHeadersGoIntoTheBlock)
{
    CMailData mail;
    // 254 + 2 + 44 = 300 bytes, with the two-byte character lying across the 255-byte limit. The
    // copy in the row must therefore stop at 254, since a cut at 255 would keep half a character.
    mail.Subject = std::string(254, 'S') + sj("表") + std::string(44, 's');
    mail.From = std::string(300, 'F');
    mail.To = std::string(255, 'T');
    mail.Body = "body";
    ASSERT_EQ(store(db, mail, 1, 2, 0), 0);
    const MailRecord& r = mail.Record;
    EXPECT_EQ(r.SubjectOfs, 0);
    EXPECT_EQ(r.SubjectSize, 300);
    EXPECT_EQ(std::strlen(r.Subject), 254u);
    EXPECT_EQ(r.FromOfs, 300);
    EXPECT_EQ(r.FromSize, 300);
    // Exactly 255 bytes still fit the row, so the recipient has a size but no place in the block.
    EXPECT_EQ(r.ToOfs, 0);
    EXPECT_EQ(r.ToSize, 255);
    EXPECT_EQ(r.TextOfs, 600);
    EXPECT_EQ(r.MailSize, 604);

    // With neither long headers nor a body there is nothing to put into a block, and none is
    // written.
    CMailData empty;
    ASSERT_EQ(store(db, empty, 1, 2, 0), 0);
    EXPECT_EQ(empty.Record.MailSize, 0);
    EXPECT_EQ(empty.Record.MailBase, 0);
}

// Boxes are addressed in two ways: DeleteBox takes a position in the list, while GetBoxById, mails
// and rules use the BoxID. The two part as soon as a box has been deleted, and the test relies on
// that difference.
TEST_F(StoreTest, BoxesAndTheirMailsAndRules)
{
    BoxRecord boxes[2] = {};
    std::strcpy(boxes[0].Name, "four");
    std::strcpy(boxes[1].Name, "five");
    ASSERT_EQ(db.AddBox(boxes[0]), 0);
    ASSERT_EQ(db.AddBox(boxes[1]), 0);
    // A new store already holds three boxes, so added ones start at 4. AddBox writes the ID into
    // the caller's record.
    EXPECT_EQ(boxes[0].BoxID, 4);
    EXPECT_EQ(boxes[1].BoxID, 5);

    BoxRecord renamed = boxes[0];
    std::strcpy(renamed.Name, sj("仕事").c_str());
    ASSERT_EQ(db.RenameBox(renamed), 0);
    // Only the ID is filled in; GetBoxById supplies the rest of the record.
    BoxRecord byId{};
    byId.BoxID = 4;
    ASSERT_EQ(db.GetBoxById(byId), 0);
    EXPECT_STREQ(byId.Name, sj("仕事").c_str());

    storeSimple(3, "sent", "x", 0, 1);
    storeSimple(4, "work", "y");
    storeSimple(3, "sent2", "z", 0, 1);
    SortConditionRecord rule{};
    std::strcpy(rule.Query, sj("WHERE ((メールデータ.From) Like \"*@x.jp\")").c_str());
    rule.BoxID = 3;
    ASSERT_EQ(db.AddSortCondition(rule), 0);
    EXPECT_EQ(rule.ConditionID, 1);
    // The copy still carries ConditionID 1, yet the new rule is stored as number 2, the number it
    // is deleted by further down: the store gives out the ID itself.
    SortConditionRecord other = rule;
    other.BoxID = 4;
    ASSERT_EQ(db.AddSortCondition(other), 0);

    // Position 3 is the sent box: its row, its mails and its rules go.
    ASSERT_EQ(db.DeleteBox(3, true, true), 0);
    BoxRecord* list = nullptr;
    int count = 0;
    ASSERT_EQ(db.ListBoxes(&list, count), 0);
    ASSERT_EQ(count, 4);
    // Box 4 has moved up to the third place but keeps its ID.
    EXPECT_EQ(list[2].BoxID, 4);
    EXPECT_EQ(list[3].BoxID, 5);
    FreeRecordArray(list);
    ASSERT_EQ(db.GetMailCount(count), 0);
    // Of the three mails only the one in box 4 is left, as the two in the sent box went with it.
    EXPECT_EQ(count, 1);
    SortConditionRecord* rules = nullptr;
    ASSERT_EQ(db.ListSortConditions(&rules, count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rules[0].BoxID, 4);
    FreeRecordArray(rules);

    byId.BoxID = 3;
    EXPECT_EQ(db.GetBoxById(byId), -2);
    // A box with ID 5 exists, but there are only four positions now, so position 5 is refused.
    EXPECT_EQ(db.DeleteBox(5, false, false), -2);
    // Rule 1 belonged to the deleted box and is already gone.
    EXPECT_EQ(db.DeleteSortCondition(1), -2);
    EXPECT_EQ(db.DeleteSortCondition(2), 0);
    ASSERT_EQ(db.ListSortConditions(&rules, count), 0);
    // An empty list comes back as a null pointer with count 0, so there is no array to free.
    EXPECT_EQ(rules, nullptr);
    EXPECT_EQ(count, 0);
}

// Positions in the set count from 1, and a position outside the list gives a null pointer. After
// RemoveAt(4) the boxes behind it move up, so position 4 now answers with box 5.
TEST(BoxSet, PositionsFollowTheList)
{
    CBoxSet set;
    for (int id = 1; id <= 6; ++id) {
        BoxRecord row{};
        row.BoxID = id;
        std::snprintf(row.Name, sizeof row.Name, "box%d", id);
        set.AddTail(row);
    }
    EXPECT_EQ(set.GetBox(0), nullptr);
    EXPECT_EQ(set.GetBox(-1), nullptr);
    EXPECT_EQ(set.GetBox(7), nullptr);
    set.RemoveAt(4);
    ASSERT_NE(set.GetBox(4), nullptr);
    EXPECT_EQ(set.GetBox(4)->BoxID, 5);
    EXPECT_EQ(set.GetBox(4)->Name, "box5");

    std::string name;
    // An empty name is refused, yet one made of blanks is accepted as it stands.
    EXPECT_FALSE(AcceptBoxName(name));
    name = "   ";
    EXPECT_TRUE(AcceptBoxName(name));
    // 29 + 2 = 31 bytes are too long. The name is accepted but shortened in place, and the
    // two-byte character goes as a whole, leaving 29 bytes.
    name = std::string(29, 'a') + sj("箱");
    EXPECT_TRUE(AcceptBoxName(name));
    EXPECT_EQ(name.size(), 29u);
}

// Builds a mail with two attachments, stores it, and reads it back through a second object that is
// given just the record and the paths. Body and attachment list are then fetched on demand, and
// the read-only flag must block changes to both.
TEST_F(StoreTest, MailDataObject)
{
    writeFile(root() / "a.txt", "attached");
    writeFile(root() / "zero.txt", "");
    CMailData mail;
    ASSERT_EQ(mail.AddAttachment((root() / "a.txt").string(), ""), 0);
    ASSERT_EQ(mail.AddAttachment((root() / "zero.txt").string(), ""), 0);
    mail.Body = "text";
    ASSERT_EQ(store(db, mail, 2, 0, 3), 0);
    EXPECT_EQ(mail.Record.AttachCount, 2);
    mail.Folder = folder;
    // The attachment list is a file of its own, written by this separate call after the mail has
    // been stored.
    ASSERT_EQ(mail.AttachList->WriteFile(mail.AttachListPath()), 0);

    CMailData stored;
    stored.Record = mail.Record;
    stored.Folder = folder;
    stored.DbPath = dbPath();
    stored.DataPath = dataPath();
    stored.ReadOnly = 1;
    EXPECT_EQ(stored.GetBody(), "text");
    // ReadOnly turns the call into one without effect; it reports no error.
    stored.SetBody("changed");
    EXPECT_EQ(stored.Body, "text");
    EXPECT_EQ(stored.GetAttachCount(), 2);
    std::string name;
    stored.GetAttachName(name, 0, false);
    EXPECT_EQ(name, "a.txt");
    EXPECT_EQ(stored.SaveAttachment(0, (root() / "out.txt").string()), 0);
    EXPECT_EQ(readFile(root() / "out.txt"), "attached");
    // An empty file can be attached and is counted, but saving it fails with -2 and leaves no
    // output file. Index 2 fails in the same way because indexes run from 0 to 1.
    EXPECT_EQ(stored.SaveAttachment(1, (root() / "out0.txt").string()), -2);
    EXPECT_FALSE(std::filesystem::exists(root() / "out0.txt"));
    EXPECT_EQ(stored.SaveAttachment(2, (root() / "out2.txt").string()), -2);
    stored.RemoveAttachment(-1); // read-only
    EXPECT_EQ(stored.GetAttachCount(), 2);

    // A damaged list reads as none and warns; a mail without attachments never tries.
    std::vector<std::string> warnings;
    // The handler holds a reference to the local vector, so it has to be taken out again before
    // the test ends.
    SetEngineMessageHandler([&](const std::string& text) { warnings.push_back(text); });
    writeFile(mail.AttachListPath(), "\x05");
    CMailData damaged;
    damaged.Record = mail.Record;
    damaged.Folder = folder;
    EXPECT_EQ(damaged.GetAttachCount(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], sj("添付ファイル情報へのアクセスに失敗しました \n\n") + mail.AttachListPath());
    CMailData none;
    none.Record.MailID = 5;
    // AttachCount is 0 in this record, so -4 comes back without a warning and the number of
    // warnings stays at one.
    EXPECT_EQ(none.LoadAttachList(), -4);
    EXPECT_EQ(warnings.size(), 1u);
    SetEngineMessageHandler(nullptr);

    none.Subject = "x";
    none.Clear();
    // Clear restores the default priority of 2, not 0.
    EXPECT_EQ(none.Priority, 2);
    EXPECT_EQ(none.Subject, "");
}

// Needs no store, just the test environment and its scratch directory.
class MailLogTest : public tv::test::TavrelTest {};

// Collects mails while the time zone is switched and checks the log text byte for byte. The zone
// is fixed when a mail is added, not when the file is written: both entries are written under UTC,
// yet the first keeps +0900.
TEST_F(MailLogTest, EntriesAndZone)
{
    CMailData mail;
    mail.From = "a@example.jp";
    mail.Subject = sj("件名");
    mail.Record.ServerRecvTime = {2026, 12, 4, 17, 9, 5, 7, 0};
    CMailLog log;
    EXPECT_EQ(log.AddMail(mail), 0); // not collecting
    log.Start();
    ::setenv("TZ", "Asia/Tokyo", 1);
    // The C library takes over a changed TZ through tzset, so the two calls belong together and
    // come before AddMail.
    tzset();
    ASSERT_EQ(log.AddMail(mail), 1);
    mail.To = "b@example.jp";
    mail.Body = "hello";
    ::setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(log.AddMail(mail), 1);

    // An empty recipient leaves out its whole line, whereas an empty body still leaves its blank
    // line. The clock time is printed as stored, not converted to the zone.
    const std::string first = "From:     a@example.jp\r\nSubject:  " + sj("件名") +
                              "\r\nDate:     Thu, 17 Dec 2026 09:05:07 +0900\r\n\r\n\r\n";
    // A zone without offset is written as -0000, not +0000.
    const std::string second = "From:     a@example.jp\r\nTo:       b@example.jp\r\nSubject:  " + sj("件名") +
                               "\r\nDate:     Thu, 17 Dec 2026 09:05:07 -0000\r\n\r\nhello\r\n";
    ASSERT_EQ(log.WriteFile(root().string(), true), 1);
    EXPECT_EQ(log.WriteFile(root().string(), true), 0); // nothing collected since
    EXPECT_EQ(readFile(root() / "受信.log"), first + second);
    // Collecting goes on after a write, so no second Start is needed.
    log.AddMail(mail);
    ASSERT_EQ(log.WriteFile(root().string(), true), 1); // appends
    EXPECT_EQ(readFile(root() / "受信.log"), first + second + second);
    EXPECT_FALSE(std::filesystem::exists(root() / "送信.log"));
    ::unsetenv("TZ");
    // The zone applies to the whole process, so it is cleared here for the tests that follow.
    tzset();
}

} // namespace
