// File formats of the mail store that need no database: record layouts, text cutting, the archive
// strings and attachment-list files, query texts.

#include "engine/archive/Archive.h"
#include "engine/core/AttachInfo.h"
#include "engine/core/EngineMessage.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/core/MailRecord.h"
#include "engine/core/SjisText.h"
#include "platform/codepage/CodePage.h"
#include "tests/support/TestEnv.h"

#include <cstring>

using tv::cp::sj;
using tv::test::readFile;
using tv::test::writeFile;

namespace {

// Fixture for the tests that go through real files. path() turns a name below root() into the
// std::string that the list calls take, while writeFile and readFile are given the filesystem path
// itself.
class AttachFileTest : public tv::test::TavrelTest {
protected:
    std::string path(const std::string& name) const { return (root() / name).string(); }
};

// The offsets are pinned as plain numbers, so inserting, resizing or reordering a field ahead of
// one of these fails here although the code still compiles. To, Cc, Bcc and Replyto lie 264 bytes
// apart (616, 880, 1144, 1408).
TEST(MailRecordLayout, OffsetsOfTheSharedFields)
{
    EXPECT_EQ(offsetof(MailRecord, MailBase), 68u);
    EXPECT_EQ(offsetof(MailRecord, TextSize), 84u);
    EXPECT_EQ(offsetof(MailRecord, MessageidSize), 348u);
    EXPECT_EQ(offsetof(MailRecord, To), 616u);
    EXPECT_EQ(offsetof(MailRecord, Cc), 880u);
    EXPECT_EQ(offsetof(MailRecord, Bcc), 1144u);
    EXPECT_EQ(offsetof(MailRecord, Replyto), 1408u);
    EXPECT_EQ(offsetof(MailRecord, SubjectSize), 1932u);
    EXPECT_EQ(offsetof(BoxRecord, Name), 4u);
    EXPECT_EQ(offsetof(SortConditionRecord, BoxID), 260u);
}

TEST(SjisCut, NeverSplitsADoubleByteCharacter)
{
    std::string kanji = sj("漢"); // two bytes
    // The limit counts bytes, not characters. With 254 letters and a two-byte kanji the text has
    // 256 bytes, and a cut at 255 would leave a lone lead byte, so the result drops to 254. With
    // 253 letters the kanji ends exactly at 255 and stays.
    struct Case {
        std::string text;
        size_t max;
        size_t expected;
    } cases[] = {
        {std::string(255, 'a'), 255, 255},
        {std::string(254, 'a') + kanji, 255, 254}, // straddles the limit
        {std::string(253, 'a') + kanji + "b", 255, 255},
        {std::string(29, 'x') + kanji, 30, 29},
        {sj("表"), 1, 0}, // trail byte 0x5C
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        TruncateSjisString(s, c.max);
        EXPECT_EQ(s.size(), c.expected) << c.text;
        // The buffer form shortens the text in place by writing a NUL, so the length is measured
        // with strlen; size() of the string would still show the old length.
        std::string buf = c.text;
        TruncateSjisBuffer(buf.data(), c.max);
        EXPECT_EQ(std::strlen(buf.c_str()), c.expected);
    }
}

TEST(MailRecordBlock, PiecesMustLieInsideTheBlock)
{
    // The valid record fills its block exactly: 300 subject bytes, then 100 text bytes from offset
    // 300, together the 400 of MailSize. One byte more in any piece must therefore be refused.
    MailRecord ok{};
    ok.MailSize = 400;
    ok.SubjectSize = 300;
    ok.TextOfs = 300;
    ok.TextSize = 100;
    EXPECT_TRUE(MailRecordFitsBlock(ok));

    // Works on a copy of the valid record, so each change is judged alone, and returns true when
    // the changed record is refused.
    auto broken = [&](auto change) {
        MailRecord r = ok;
        change(r);
        return !MailRecordFitsBlock(r);
    };
    EXPECT_TRUE(broken([](MailRecord& r) { r.TextSize = 101; }));
    EXPECT_TRUE(broken([](MailRecord& r) { r.TextOfs = -1; }));
    EXPECT_TRUE(broken([](MailRecord& r) { r.SubjectSize = 401; }));
    // At 256 bytes the sender no longer fits the row and counts as a piece of the block: 200 + 256
    // = 456 lies beyond 400. With 255 bytes, as in the last case, its offset is not looked at.
    EXPECT_TRUE(broken([](MailRecord& r) {
        r.FromSize = 256;
        r.FromOfs = 200;
    }));
    // Added in 32 bits, these two would wrap round to -2 and seem to fit below 400. The check has
    // to compare without overflowing.
    EXPECT_TRUE(broken([](MailRecord& r) {
        r.TextOfs = INT32_MAX;
        r.TextSize = INT32_MAX;
    }));
    EXPECT_TRUE(broken([](MailRecord& r) { r.MailSize = 0; }));
    EXPECT_FALSE(broken([](MailRecord& r) {
        r.FromSize = 255;
        r.FromOfs = 9999;
    })); // kept in the row
}

TEST(ArchiveString, LengthPrefixes)
{
    // Up to 254 the length is one byte. From 255 it is FF and two bytes, low byte first, and from
    // 0xFFFE it is FF FF FF and four bytes. The last step comes one value early because FF FE FF,
    // which a length of 0xFFFE would give, is the mark of a sixteen-bit string.
    struct Case {
        size_t length;
        // The prefixes with zero bytes are built with an explicit length, since a plain literal
        // would end at the first NUL.
        std::string prefix;
    } cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {0xFFFD, "\xFF\xFD\xFF"},
        {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
    };
    for (const Case& c : cases) {
        CArchive out;
        std::string text(c.length, 'x');
        out.WriteString(text);
        ASSERT_EQ(out.Stored().substr(0, c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(out.Stored().size(), c.prefix.size() + c.length);
        CArchive in(out.Stored());
        EXPECT_EQ(in.ReadString(), text);
        // Nothing may be left over: a reader that took too few bytes would start the next field in
        // the wrong place.
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(ArchiveString, ReadsSixteenBitStrings)
{
    // FF FE FF marks the sixteen-bit form and 02 counts its units, not its bytes. D7 53 and E1 4F
    // are then U+53D7 and U+4FE1, and ReadString hands them back as Shift-JIS.
    std::string bytes("\xFF\xFE\xFF\x02\xD7\x53\xE1\x4F", 8); // 受信 as UTF-16LE
    CArchive in(bytes);
    EXPECT_EQ(in.ReadString(), sj("受信"));
}

TEST_F(AttachFileTest, RoundTripKeepsNamesPathsAndBytes)
{
    // The embedded NUL shows that data is handled by size and not as a C string. The second file
    // has 70000 bytes because a size kept in 16 bits would come back as 4464.
    writeFile(root() / "a.txt", std::string("hello\0world", 11));
    writeFile(root() / "big.bin", std::string(70000, '\x5C'));
    CAttachInfoList list;
    // An empty display name makes Add take the file's own name from the path; a given name, as in
    // the next call, replaces it.
    ASSERT_EQ(list.Add(path("a.txt"), ""), 0);
    ASSERT_EQ(list.Add(path("big.bin"), sj("資料.bin")), 0);
    ASSERT_EQ(list.WriteFile(path("7.af")), 0);

    CAttachInfoList loaded;
    ASSERT_EQ(loaded.ReadFile(path("7.af")), 0);
    ASSERT_EQ(loaded.GetCount(), 2);
    std::string s;
    // The last argument chooses between the display name (false) and the source path (true).
    loaded.GetString(s, 0, false);
    EXPECT_EQ(s, "a.txt");
    loaded.GetString(s, 0, true);
    EXPECT_EQ(s, path("a.txt"));
    loaded.GetString(s, 1, false);
    EXPECT_EQ(s, sj("資料.bin"));
    EXPECT_EQ(std::string(loaded.GetAt(0)->Data.data(), 11), std::string("hello\0world", 11));
    EXPECT_EQ(loaded.GetAt(1)->Size(), 70000u);
    // Indexes start at 0, so 2 is past the end. The output is emptied and does not keep the name
    // from the call before.
    loaded.GetString(s, 2, false);
    EXPECT_EQ(s, "");

    // The file format, byte for byte: count, name, path, size, data.
    std::string file = readFile(root() / "7.af");
    EXPECT_EQ(file.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
    // The name has the one-byte length prefix of the archive strings. The literal is split because
    // a hex escape swallows following hex digits, and the a of a.txt is one.
    EXPECT_EQ(file.substr(4, 6), std::string("\x05"
                                             "a.txt"));

    // A list without entries becomes a file of zero bytes, not a count of 0. ReadFile answers such
    // a file with -4, as the damaged-file test shows.
    CAttachInfoList empty;
    ASSERT_EQ(empty.WriteFile(path("8.af")), 0);
    EXPECT_EQ(readFile(root() / "8.af"), "");
}

TEST_F(AttachFileTest, DamagedFilesFailWithoutHugeAllocations)
{
    // The valid start of a one-entry file: count 1, name "a", path "p". The cases that append to
    // it damage just the size and data that follow.
    std::string one("\x01\x00\x00\x00"
                    "\x01"
                    "a"
                    "\x01"
                    "p",
                    8);
    // Lengths and counts in the file are claims to be held against the bytes that are left. One
    // case states a size of 0x7FFFFFFF with three bytes behind it, another a size of 5 with two.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"count only", std::string("\x01\x00\x00\x00", 4)},
        {"huge count", std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00", 10)},
        {"size beyond the file", one + std::string("\xFF\xFF\xFF\x7F"
                                                   "abc",
                                                   7)},
        {"string beyond the file", std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xF0\xFF\xFF\xFF", 11)},
        {"wide string beyond the file", std::string("\x01\x00\x00\x00\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 13)},
        {"truncated data", one + std::string("\x05\x00\x00\x00"
                                             "ab",
                                             6)},
    };
    for (const Case& c : cases) {
        writeFile(root() / "1.af", c.bytes);
        CAttachInfoList list;
        EXPECT_EQ(list.ReadFile(path("1.af")), -4) << c.what;
        // A failed read leaves the list empty, with no half-read entry for a caller to find.
        EXPECT_EQ(list.GetCount(), 0) << c.what;
    }
    CAttachInfoList list;
    // A missing file gives the same -4 as a damaged one, so the code alone does not tell them
    // apart.
    EXPECT_EQ(list.ReadFile(path("missing.af")), -4);
}

TEST_F(AttachFileTest, DuplicateNamesGetNumbers)
{
    writeFile(root() / "a.txt", "x");
    writeFile(root() / "memo", "y");
    CAttachInfoList list;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(list.Add(path("a.txt"), "a.txt"), 0);
    // The number goes before the extension, or to the end if there is none. This entry gets "memo"
    // from its path, so the explicit "memo" after it collides and becomes "memo_2".
    ASSERT_EQ(list.Add(path("memo"), ""), 0);
    ASSERT_EQ(list.Add(path("memo"), "memo"), 0);
    const char* expected[] = {"a.txt", "a_2.txt", "a_3.txt", "memo", "memo_2"};
    for (int i = 0; i < 5; ++i) {
        std::string name;
        list.GetString(name, i, false);
        EXPECT_EQ(name, expected[i]);
    }
    // A source that cannot be read adds no entry; the count stays at five.
    EXPECT_EQ(list.Add(path("nothing-here"), "x"), -4);
    EXPECT_EQ(list.GetCount(), 5);
}

TEST_F(AttachFileTest, NamesBecomeSafeBaseNames)
{
    // Both slashes separate, control characters are dropped, and a result of "." or ".." becomes
    // empty. 0x8F is a Shift-JIS lead byte, but neither "/" nor 0x0A can be its trail byte. The
    // slash therefore still separates instead of being swallowed as half a character.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\evil.exe", "evil.exe"},
        {"..", ""},
        {".", ""},
        {"dir/", ""},
        {"a\x01"
         "b\x7F"
         "c\r\n.txt",
         "abc.txt"},
        {sj("表.txt"), sj("表.txt")}, // 0x5C as a trail byte is not a separator
        {"..hidden", "..hidden"},
        {"\x8f/evil.txt", "evil.txt"},
        {"\x8f\x0a"
         "b.txt",
         "b.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSafeAttachName(c.in), c.out) << c.in;

    // A name read from a file is made safe too.
    CAttachInfo entry;
    entry.Name = "../../x";
    entry.Data = {'1'};
    // Serialize works in both directions, depending on the archive: one built without bytes
    // stores, one built over stored bytes loads.
    CArchive out;
    entry.Serialize(out);
    CArchive in(out.Stored());
    CAttachInfo loaded;
    loaded.Serialize(in);
    EXPECT_EQ(loaded.Name, "x");

    writeFile(root() / "f.txt", "z");
    CAttachInfoList list;
    // The display name passed to Add goes through the same reduction to a base name.
    ASSERT_EQ(list.Add(path("f.txt"), "../up.txt"), 0);
    std::string name;
    list.GetString(name, 0, false);
    EXPECT_EQ(name, "up.txt");
}

TEST_F(AttachFileTest, NamelessEntriesGetOneGeneratedNameWhenRead)
{
    writeFile(root() / "f.bin", "x");
    CAttachInfoList list;
    const std::pair<std::string, std::string> entries[] = {
        {"", "plain words\r\n"}, {"a.txt", "a"}, {"", "<html><body>page</body></html>"}, {"", "\x01\x02\xff"}};
    for (const auto& [name, data] : entries) {
        ASSERT_EQ(list.Add(path("f.bin"), "x"), 0);
        // Add would fill in a name, so the entry is changed afterwards through the pointer from
        // GetAt.
        CAttachInfo* entry = list.GetAt(list.GetCount() - 1);
        entry->Name = name; // as stores made before nameless parts were named hold them
        entry->Data.assign(data.begin(), data.end());
    }
    ASSERT_EQ(list.WriteFile(path("1.af")), 0);
    CAttachInfoList read;
    ASSERT_EQ(read.ReadFile(path("1.af")), 0);
    std::vector<std::string> names(4);
    for (int i = 0; i < 4; ++i)
        read.GetString(names[size_t(i)], i, false);
    // The number is the entry's place in the list, counted from 1, not a count of the nameless
    // ones: a.txt holds place 2, so the next is 3. The ending follows the content: .txt for text,
    // .htm for HTML, none for other bytes.
    EXPECT_EQ(names, (std::vector<std::string>{sj("添付1.txt"), "a.txt", sj("添付3.htm"), sj("添付4")}));
    // The same rule as when the mail is stored, and never a name another entry has.
    EXPECT_EQ(GeneratedAttachName(3, "<html><body>page</body></html>"), sj("添付3.htm"));
    // Entry 1 now holds the very name that place 1 would generate, so NameUnnamed has to number
    // the new one.
    read.GetAt(1)->Name = sj("添付1.txt");
    read.GetAt(0)->Name.clear();
    read.NameUnnamed();
    read.GetString(names[0], 0, false);
    EXPECT_EQ(names[0], sj("添付1_2.txt"));
}

TEST_F(AttachFileTest, AMissingListIsWarnedOncePerMail)
{
    std::vector<std::string> warnings;
    // The handler refers to the local vector, so the previous one is kept and put back.
    const EngineMessageHandler previous =
        SetEngineMessageHandler([&](const std::string& text) { warnings.push_back(text); });
    // Each fetch builds a new CMailData, so what has been warned about must be remembered outside
    // the mail object. Eighteen calls in all may give two warnings, one for each mail.
    for (int fetch = 0; fetch < 3; ++fetch) {
        for (int32_t id : {41, 42}) {
            CMailData mail;
            mail.Folder = root().string() + "/";
            mail.Record.MailID = id;
            // The record claims one attachment but no list file exists, and GetAttachCount then
            // gives 0.
            mail.Record.AttachCount = 1;
            for (int call = 0; call < 3; ++call)
                EXPECT_EQ(mail.GetAttachCount(), 0);
        }
    }
    // Put back ahead of the ASSERT, which could leave the test while the handler still pointed at
    // the vector.
    SetEngineMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find(root().string() + "/41.af"), std::string::npos);
    EXPECT_NE(warnings[1].find(root().string() + "/42.af"), std::string::npos);
}

TEST(QueryText, FilterConditions)
{
    const std::string head = sj("SELECT [メールデータ].* FROM [メールデータ] ");
    MailRecord f{};
    // A mask of 0 adds no WHERE at all.
    EXPECT_EQ(CMailDatabase::BuildSelect(f, 0), head);

    f.BoxID = 4;
    f.SendAttr = 2;
    // The mask decides which fields become conditions, not their values: BoxID keeps its 4 below,
    // yet the later queries do not mention it.
    EXPECT_EQ(CMailDatabase::BuildSelect(f, 0x2 | 0x8),
              head + sj("WHERE (((メールデータ.ボックスＩＤ)=4) AND ((メールデータ.送信メール属性)=2))"));

    // The third number is the day of the week and is not written; the day is the fourth. The text
    // puts the month first, so 2 March becomes 03/02.
    f.SendRecvTime = {2001, 3, 5, 2, 14, 5, 9, 0};
    EXPECT_EQ(CMailDatabase::BuildSelect(f, 0x10),
              head + sj("WHERE (((メールデータ.送受信日時)=#3/02/2001 14:05:09#))"));
    f.ServerSendTime = {2031, 12, 3, 31, 23, 59, 0, 0};
    EXPECT_EQ(CMailDatabase::BuildSelect(f, 0x40),
              head + sj("WHERE (((メールデータ.サーバー送信日時)=#12/31/2031 23:59:00#))"));

    // Quotes inside the text are doubled so that they do not end the literal, while * passes
    // through as the wildcard of Like.
    std::strcpy(f.Subject, "say \"hi\"*");
    f.SavedSource = -1;
    EXPECT_EQ(
        CMailDatabase::BuildSelect(f, 0x80 | 0x8000),
        head + sj("WHERE (((メールデータ.SavedSource)=True) AND ((メールデータ.Subject) Like \"say \"\"hi\"\"*\"))"));
}

TEST(QueryText, SortKeys)
{
    // The top bit asks for descending order and the rest names one field. The mail ID is added as
    // a second key so that equal values keep a fixed order. Keys without a sort, such as 0 and 2,
    // give an empty text.
    struct Case {
        int32_t key;
        std::string sort;
    } cases[] = {
        {1, sj("メールＩＤ")},
        {int32_t(0x80000001), sj("メールＩＤ DESC,メールＩＤ")},
        {16, sj("送受信日時,メールＩＤ")},
        {int32_t(0x80008000), sj("Subject DESC,メールＩＤ")},
        {2, ""},
        {0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMailDatabase::BuildSort(c.key), c.sort) << c.key;
}

TEST(QueryText, MergeCopiesOnlyTheMaskedFields)
{
    MailRecord base{}, rec{};
    base.BoxID = 2;
    rec.BoxID = 9;
    rec.RecvAttr = 2;
    std::strcpy(rec.From, "x@example.jp");
    // The mask names RecvAttr and From. BoxID differs in the two records but its bit, 0x2, is not
    // set, so base keeps its own 2.
    CMailDatabase::MergeFilter(base, rec, 0x4 | 0x400);
    EXPECT_EQ(base.BoxID, 2);
    EXPECT_EQ(base.RecvAttr, 2);
    EXPECT_STREQ(base.From, "x@example.jp");
}

} // namespace
