// Window-free parts of the compose window: request fields, address rows, signatures and date texts.

#include "mlwrite/core/AddressRow.h"
#include "mlwrite/core/ComposeSpeech.h"
#include "mlwrite/core/DateText.h"
#include "mlwrite/core/RequestFields.h"
#include "mlwrite/core/Signatures.h"
#include "shared/ComposeProtocol.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/MimeText.h"
#include "platform/os/Paths.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

using tv::cp::sj;

TEST(RequestFields, ListsOfARequest)
{
    using L = tv::RequestList;
    const struct {
        const char* text;
        L kind;
        // For an address the slots are reading, name and mail. An attachment puts its path in the
        // first slot, its shown name in the second and nothing in the third. A bare path is named
        // by what follows its last slash: "x>/tmp/y<z" is shown as "y<z".
        std::vector<ComposeItem> items;
    } cases[] = {
        {"Ann <a@x.jp>,b@y.jp", L::Addresses, {{"", "Ann", "a@x.jp"}, {"", "", "b@y.jp"}}},
        {"a@x.jp,,b@y.jp", L::Addresses, {{"", "", "a@x.jp"}}}, // an empty item ends the list
        {",a@x.jp", L::Addresses, {}},
        {"\"Suzuki, Ichiro\" <s@x.jp>", L::Addresses, {{"", "Suzuki, Ichiro", "s@x.jp"}}},
        {"Memo <\\home\\u\\m.txt>, /tmp/a b.pdf ",
         L::Attachments,
         {{"\\home\\u\\m.txt", "Memo", ""}, {"/tmp/a b.pdf", "a b.pdf", ""}}},
        {"x>/tmp/y<z", L::Attachments, {{"x>/tmp/y<z", "y<z", ""}}}, // ">" before "<": a bare path
        {"n<>/tmp/q.txt", L::Attachments, {{"n<>/tmp/q.txt", "q.txt", ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::parseRequestList(c.text, c.kind), c.items) << c.text;
}

TEST(AddressItems, WrittenItemsAreReadBackWholeByTheRowsAndTheEngine)
{
    // {name, mail, the item as a row holds it}
    const struct {
        // A comma, quote, angle bracket or "@" in a name puts the name in quotes, with a backslash
        // before each inner quote. A plain space does not, and an item without a name is the bare
        // address.
        std::string name, mail, text;
    } cases[] = {
        {"Smith, John", "j@x.jp", "\"Smith, John\"<j@x.jp>"},
        {"Ichiro \"Ichi\" Suzuki", "i@x.jp", "\"Ichiro \\\"Ichi\\\" Suzuki\"<i@x.jp>"},
        {"A <B> C; D", "a@x.jp", "\"A <B> C; D\"<a@x.jp>"},
        {"a@b", "c@x.jp", "\"a@b\"<c@x.jp>"},
        {sj("鈴木, 一郎"), "s@x.jp", "\"" + sj("鈴木, 一郎") + "\"<s@x.jp>"},
        {sj("ソフト表"), "t@x.jp", sj("ソフト表") + "<t@x.jp>"}, // a trail byte 0x5C is no escape
        {sj("山田 太郎"), "y@x.jp", sj("山田 太郎") + "<y@x.jp>"},
        {"", "e@x.jp", "e@x.jp"},
        {"Only, Name", "", "\"Only, Name\""},
    };
    std::vector<ComposeItem> items;
    for (const auto& c : cases) {
        EXPECT_EQ(tv::composeItemText({"", c.name, c.mail}), c.text) << c.text;
        // The first slot stays empty because the row text holds just name and mail, and reading it
        // back leaves that slot empty too.
        items.push_back({"", c.name, c.mail});
    }
    // A row of all of them splits back into the same items; the engine reads the same mailboxes.
    std::string row;
    // The limit is far above the length of these items. A false result would mean that some did
    // not fit, and the comparisons below would then work on a cut row.
    ASSERT_TRUE(tv::appendAddressItems(row, items, 30000));
    EXPECT_EQ(tv::addressItems(row), items) << row;
    EXPECT_EQ(tv::addressItemCount(row), int(items.size()));
    // This must come after the checks on the row, which still holds the name without an address.
    items.pop_back(); // a name alone never goes to the engine: it is resolved first
    const auto engine = tv::inet::parseAddressList(tv::joinComposeItems(items), true);
    // The loop below indexes the engine's list by the item count, so the sizes have to match
    // first.
    ASSERT_EQ(engine.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(engine[i].name, items[i].Name) << i;
        EXPECT_EQ(engine[i].addr, items[i].Mail) << i;
    }
    // The caret's item and a deletion count quoted commas as part of the name.
    EXPECT_EQ(tv::addressItemAt(row, row.find("John")), 0);
    // The address lies in the second item, index 1. If the comma inside "Smith, John" counted as a
    // separator, the result would be 2.
    EXPECT_EQ(tv::addressItemAt(row, row.find("i@x.jp")), 1);
}

TEST(AddressItems, ALeadByteWithoutItsTrailByteIsOneByteOfItsOwn)
{
    // A lead byte before a quote, a comma, a line break or the end of the name is no character: the
    // bytes after it keep their meaning, so the entry keeps its own address and nobody else is added.
    const std::vector<std::string> names = {"Q\x83\"Z, <evil@evil.example>", "Q\x83,Z <evil@evil.example>", "Q\x83\nZ",
                                            "Z\x83", "\x83"};
    for (const std::string& name : names) {
        const std::vector<ComposeItem> items = {{"", name, "own@x.jp"}, {"", "", "b@x.jp"}};
        std::string row;
        ASSERT_TRUE(tv::appendAddressItems(row, items, 30000));
        EXPECT_EQ(tv::addressItems(row), items) << row;
        const auto engine = tv::inet::parseAddressList(tv::joinComposeItems(items), true);
        ASSERT_EQ(engine.size(), 2u) << row;
        EXPECT_EQ(engine[0].addr, "own@x.jp") << row;
        EXPECT_EQ(engine[1].addr, "b@x.jp") << row;
    }
    // The lone 0x83 needs a backslash of its own. Without it, 0x83 and the backslash written for
    // the quote (0x5C) would together read as one double-byte character, and the quote would stand
    // bare and end the name.
    EXPECT_EQ(tv::inet::quoteDisplayName("Q\x83\"Z"), "\"Q\\\x83\\\"Z\"");
    // Here 0x40 is a trail byte although it is also the code of "@". Read as "@" it would bring
    // quotes, as the name "a@b" does in the test above.
    EXPECT_EQ(tv::inet::quoteDisplayName("a\x83\x40"), "a\x83\x40") << "a whole character stays as it is";
}

TEST(RequestFields, AttachmentNamesFromOutsideNeverChangeWhichFileIsAttached)
{
    // Received names, handed over with the paths of the files the list wrote, come back as they went.
    const std::vector<std::string> names = {
        "...zip",       "..zip", ".zip",   "<x>",   "a, b<x>.txt",         "\"q\", <y>.txt",
        sj("表\\.txt"), "\x82/", "\x83\"", "a\x83", std::string(300, 'n'), ""};
    std::string request;
    std::vector<ComposeItem> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        // Each name gets a path with its own number, so a name that slips to a neighbouring file
        // shows up as a mismatch.
        const std::string path = "/run/user/1000/TavRel/attach/aB3xYz/" + std::to_string(i + 1);
        request += (i ? ", " : "") + tv::attachmentRequestItem(names[i], path);
        // Even the empty name must come back empty. If its item were written as a bare path, the
        // parser would name it after the file, here "12".
        expected.push_back({path, names[i], ""});
    }
    EXPECT_EQ(tv::parseRequestList(request, tv::RequestList::Attachments), expected) << request;
}

TEST(RequestFields, HeaderFieldsLoseControlCharactersAndAttachmentsStopAutoQueuing)
{
    ComposeStrings request;
    // With the line break removed the two lines run together, and the joined text has no comma, so
    // it stays a single item whose name holds all of it.
    request.To = "a@x.jp\r\nBcc: evil@z.jp";
    request.Subject = sj("件名") + "\r\nX-Evil: 1\t\x7f";
    request.Body = "line1\r\nline2";
    ComposeFields f = tv::fieldsFromRequest(request);
    ASSERT_EQ(f.To.size(), 1u);
    EXPECT_EQ(f.To[0].Name, "a@x.jpBcc: evil@z.jp") << "one item, never a second header line";
    // The tab and the 0x7F at the end go as well, not just the line break.
    EXPECT_EQ(f.Subject, sj("件名") + "X-Evil: 1");
    EXPECT_EQ(f.Body, "line1\r\nline2") << "the body keeps its lines";
    EXPECT_EQ(tv::effectiveComposeMode(102, f), 102);
    EXPECT_EQ(tv::effectiveComposeMode(1, f), 1);
    request.Attachments = "/tmp/a.txt";
    // The mode is worked out from the fields, which do not follow later changes to the request, so
    // they are built again. With an attachment 102 becomes 101.
    f = tv::fieldsFromRequest(request);
    EXPECT_EQ(tv::effectiveComposeMode(102, f), 101);
    // A double-byte character whose trail byte is a control-range look-alike is never cut.
    EXPECT_EQ(tv::stripControlChars(sj("表示")), sj("表示"));
}

TEST(AddressRow, ItemsCountsAndAppending)
{
    const struct {
        const char* text;
        int count;
        // The offset is a caret position in bytes. In "a@x, b@y" offset 3, just before the comma,
        // is still item 0, and 5 is item 1. After a trailing comma the caret stays with the item
        // before it, and an empty row gives -1 for both count and index.
        size_t offset;
        int at;
    } cases[] = {
        {"", -1, 0, -1},       {"a@x", 1, 2, 0},      {"a@x,", 1, 4, 0},
        {"a@x, b@y", 2, 5, 1}, {"a@x, b@y", 2, 3, 0}, {"\"S, I\" <s@x>, b", 2, 3, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tv::addressItemCount(c.text), c.count) << c.text;
        EXPECT_EQ(tv::addressItemAt(c.text, c.offset), c.at) << c.text << " @" << c.offset;
    }
    // Unlike a request list, a row keeps a blank item between commas and goes on reading, so the
    // positions of later items do not shift.
    EXPECT_EQ(tv::addressItems("Ann<a@x>, ,b@y"),
              (std::vector<ComposeItem>{{"", "Ann", "a@x"}, {"", "", ""}, {"", "", "b@y"}}));

    std::string row = "a@x,";
    EXPECT_TRUE(tv::appendAddressItems(row, {{"", "B", "b@y"}, {"", "", "c@z"}}, 100));
    EXPECT_EQ(row, "a@x,B<b@y>, c@z") << "no separator after a trailing comma";
    row = "a@x";
    // The row grows to 8 bytes with b@y. The next address with its separator would make it 25,
    // over the limit of 12. False therefore does not mean unchanged: what fitted before stays in
    // the row.
    EXPECT_FALSE(tv::appendAddressItems(row, {{"", "", "b@y"}, {"", "", "long@example.jp"}}, 12));
    EXPECT_EQ(row, "a@x, b@y") << "stops at the first item that does not fit";
}

TEST(AddressRow, NamesResolveThroughTheAddressBook)
{
    std::vector<std::string> asked;
    const tv::AddressLookup book = [&](const std::string& key, int field, std::string& mail) {
        asked.push_back(key + "/" + std::to_string(field));
        if (key == "yamada" && field == 3)
            mail = "y@x.jp";
        return !mail.empty();
    };
    std::vector<ComposeItem> items = {{"", "", "a@x"}, {"", "yamada", ""}};
    EXPECT_EQ(tv::resolveAddressItems(items, book), tv::kAddressesFilled);
    EXPECT_EQ(items[1].Mail, "y@x.jp");
    // The item that already has an address is not looked up. This check has to precede the later
    // calls, which add to the same list.
    EXPECT_EQ(asked, (std::vector<std::string>{"yamada/1", "yamada/3"})) << "by name first, then by reading";
    items = {{"", "", "a@x"}};
    EXPECT_EQ(tv::resolveAddressItems(items, book), tv::kNothingToResolve);
    items = {{"", "nobody", ""}, {"", "yamada", ""}};
    // The result is the index of the first item that cannot be resolved, 0 here, although the
    // second one is in the book.
    EXPECT_EQ(tv::resolveAddressItems(items, book), 0);
    items = {{"", "", "a@x"}, {"", "", ""}};
    EXPECT_EQ(tv::resolveAddressItems(items, book), 1) << "a blank item never resolves";
}

// The signature test and the era settings test both work on real files and use this fixture for
// its root(), where each makes its own folder.
class SignatureTest : public tv::test::TavrelTest {};

TEST_F(SignatureTest, StoredAsQuotedLinesAndReadBack)
{
    const std::filesystem::path dir = root() / "sig";
    std::filesystem::create_directories(dir);
    const std::string file = tv::os::fromFsPath(dir / "MlSyomei.ini");
    std::string text;
    EXPECT_FALSE(tv::readSignature(file, 1, text)) << "no file yet";
    // The closing line break ends the second line and starts no third, so Lines is 2.
    ASSERT_TRUE(tv::writeSignature(file, 3, sj("山田 太郎") + "\r\nyamada@x.jp\r\n"));
    ASSERT_TRUE(tv::writeSignature(file, 5, ""));
    EXPECT_EQ(tv::test::readFile(dir / "MlSyomei.ini"), "[Syomei3]\r\nLines=2\r\nLine1=\"" + sj("山田 太郎") +
                                                            "\"\r\nLine2=\"yamada@x.jp\"\r\n[Syomei5]\r\nLines=0\r\n");
    ASSERT_TRUE(tv::readSignature(file, 3, text));
    EXPECT_EQ(text, sj("山田 太郎") + "\r\nyamada@x.jp\r\n");
    // A line kept without quotes reads unchanged; a rewrite with fewer lines counts only those.
    tv::test::writeFile(dir / "MlSyomei.ini", "[Syomei2]\nLines=2\nLine1=plain\nLine2=\"q\"\n");
    ASSERT_TRUE(tv::readSignature(file, 2, text));
    EXPECT_EQ(text, "plain\r\nq\r\n");
    // A bare line feed separates lines too, and the last line gains a line break when read back.
    // Line2 of the old section is replaced.
    ASSERT_TRUE(tv::writeSignature(file, 2, "one\nlast"));
    ASSERT_TRUE(tv::readSignature(file, 2, text));
    EXPECT_EQ(text, "one\r\nlast\r\n");
    // A missing section in an existing file is a success with empty text, while a missing file is
    // a failure, as checked at the start.
    EXPECT_TRUE(tv::readSignature(file, 4, text));
    EXPECT_EQ(text, "") << "a section never written is empty";
    // Number 5 was accepted above; 6 is past the end and is refused.
    EXPECT_FALSE(tv::writeSignature(file, 6, "x"));
}

TEST(DateText, FixedJapaneseFormatsAndTheEraOfTheDate)
{
    const std::optional<std::string> noName;
    const std::optional<int> noYear;
    EXPECT_EQ(tv::westernDateText(QDate(2024, 12, 7)), sj("2024年12月7日"));
    const struct {
        QDate date;
        // Without name and year the era follows the date, changing between 30 April and 1 May
        // 2019. With both set, the year is a plain subtraction whatever the date: 2024 - 1988 =
        // 36, and 1985 - 1988 = -3.
        std::optional<std::string> name;
        std::optional<int> year;
        const char* text;
    } cases[] = {
        {QDate(2024, 12, 7), noName, noYear, "令和6年12月7日"},  {QDate(2019, 5, 1), noName, noYear, "令和1年5月1日"},
        {QDate(2019, 4, 30), noName, noYear, "平成31年4月30日"}, {QDate(2003, 1, 2), noName, noYear, "平成15年1月2日"},
        {QDate(2024, 1, 2), sj("平成"), 1988, "平成36年1月2日"}, // the user's own setting stays
        {QDate(1985, 1, 2), sj("平成"), 1988, "平成-3年1月2日"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::eraDateText(c.date, c.name, c.year), sj(c.text)) << c.text;
    EXPECT_EQ(tv::time12Text(QTime(15, 5, 9)), sj("午後 3時5分9秒"));
    // Hour 0 is spoken as 12 in the morning, while 15 becomes 3 in the afternoon.
    EXPECT_EQ(tv::time12Text(QTime(0, 1, 2)), sj("午前 12時1分2秒"));
    EXPECT_EQ(tv::time24Text(QTime(15, 5, 9)), sj("15時5分9秒"));
}

TEST_F(SignatureTest, EraKeysAreReadOnlyWhenSet)
{
    const std::filesystem::path dir = root() / "era";
    std::filesystem::create_directories(dir);
    const std::string file = tv::os::fromFsPath(dir / "PmxCont.ini");
    tv::test::writeFile(dir / "PmxCont.ini", "[Option]\nImeAuto=1\n");
    std::optional<std::string> name;
    std::optional<int> year;
    tv::readEraSettings(file, name, year);
    // Both must stay unset when the section exists without the keys, because eraDateText takes an
    // unset pair as a request to choose the era by date.
    EXPECT_FALSE(name || year);
    tv::test::writeFile(dir / "PmxCont.ini", "[Option]\nNengoName=" + sj("平成") + "\nNengoYear=1988\n");
    tv::readEraSettings(file, name, year);
    ASSERT_TRUE(name && year);
    EXPECT_EQ(*name, sj("平成"));
    EXPECT_EQ(*year, 1988);
}

TEST(RowLabels, TextsFollowTheZoomBelowTheSubBarLevel)
{
    using S = tv::RowLabelStyle;
    const struct {
        // Both numbers matter: zoom 2 is Short against 4 but Indent2 against 5, and equal levels
        // leave the label unchanged. At 6 against 7 the Bcc flag widens Indent2 to Indent4.
        int zoom, subBar;
        bool bcc;
        S style;
    } cases[] = {
        {2, 4, false, S::Short},   {2, 5, false, S::Indent2},   {6, 7, true, S::Indent4},
        {6, 7, false, S::Indent2}, {4, 4, false, S::Unchanged}, {0, 1, false, S::Indent2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::rowLabelStyle(c.zoom, c.subBar, c.bcc), c.style) << c.zoom << "/" << c.subBar;
    EXPECT_EQ(tv::rowLabelText(2, S::Indent2), sj("ＢＣＣ"));
    EXPECT_EQ(tv::rowLabelText(0, S::Indent4), sj("    宛先"));
}

TEST(AddressRowWords, EachRowSaysWhereTheAddressesWent)
{
    EXPECT_EQ(tv::addressRowInputWords(0), sj("宛先に入力 "));
    EXPECT_EQ(tv::addressRowInputWords(1), sj("CCに入力 "));
    EXPECT_EQ(tv::addressRowInputWords(2), sj("BCCに入力 "));
    // Row numbers on either side of 0 to 2 give an empty text rather than a wrong row name.
    EXPECT_EQ(tv::addressRowInputWords(3), "");
    EXPECT_EQ(tv::addressRowInputWords(-1), "");
}

TEST(ComposeSpeech, HeaderAndComposeInfoSummaries)
{
    ComposeFields fields;
    EXPECT_EQ(tv::headerSummary(fields, false), sj("宛先や題名には 何も入力されていません"));
    fields.To = {ComposeItem{"", sj("花子"), "hanako@example.jp"}, ComposeItem{"", "", "taro@example.jp"}};
    fields.Bcc = {ComposeItem{"", "", "b@example.jp"}};
    fields.Subject = "Re: re:x";
    // With true, an item is spoken by its name, or by its address if it has none; with false, name
    // and address are both given. The empty CC row is left out, and each "Re:" in the subject is
    // put in capitals.
    EXPECT_EQ(tv::headerSummary(fields, true), sj("宛先 花子 taro@example.jp BCC b@example.jp 題名 RE: RE:x "));
    EXPECT_EQ(tv::headerSummary(fields, false), sj("宛先 ") + tv::joinComposeItems(fields.To) + " " + sj("BCC ") +
                                                    tv::joinComposeItems(fields.Bcc) + " " + sj("題名 RE: RE:x "));

    const struct {
        int mode;
        const char* subject;
        const char* body;
        const char* spoken;
    } cases[] = {
        {1, "", "", "新規 題名なし 本文なし "},
        {102, "a", "x", "新規 題名 a 本文なし "},
        {2, "Re: a", "本文", "返信 題名 RE: a 本文 4バイト 文字数 2 "},
        {3, "b", "ab", "転送 題名 b 本文 2バイト 文字数 2 "},
        {4, "c", "abc", "再編集 題名 c 本文 3バイト 文字数 3 "},
        {9, "d", "", "題名 d 本文なし "},
    };
    // Subject and body are converted first because the byte count is that of code page 932: "本文"
    // is 4 bytes and 2 characters. The one-byte body "x" is still announced as no body, while "ab"
    // is counted. Mode 9 has no opening word.
    for (const auto& c : cases)
        EXPECT_EQ(tv::composeInfoSummary(c.mode, sj(c.subject), sj(c.body)), sj(c.spoken)) << c.mode;
}
