// The list's rows over the engine's mail sets: row fields, spoken texts per reading mode, engine
// sorting, marks, deletes with the focus on the following mail, and replacing the open set.

#include "mllist/core/AttachFiles.h"
#include "mllist/core/ComposeRequest.h"
#include "mllist/core/ItemSpeech.h"
#include "mllist/core/ListCommands.h"
#include "mllist/core/MailHelper.h"
#include "mllist/core/MailRows.h"
#include "shared/SpokenDate.h"
#include "tests/mllist/MailListFixture.h"

using tv::cp::sj;

namespace {

// Builds the speech input for one row. The index is zero-based and is spoken plus one; simple
// turns on both brevity settings together; pattern 1 reads the subject before the name and pattern
// 2 the name first.
std::string rowSpeech(const MlMailRow& row, int index, int box, ReadingMode mode, bool simple = false, int pattern = 1)
{
    tv::ItemSpeechInput in;
    in.Row = &row;
    in.FocusIndex = index;
    in.BoxPosition = box;
    in.Pattern = pattern;
    in.NoVoiceSiege = in.NoVoiceDate = simple;
    return tv::buildItemSpeech(in, mode);
}

} // namespace

// The first mail fills every field the speech can use, while the second has neither subject nor
// sender and shows what is said in their place.
TEST_F(MailListTest, RowsAndTheirSpokenTexts)
{
    store({{.Subject = "[ml:7] Re: Plan",
            .From = "Sato <sato@x.jp>",
            .To = "me@example.jp",
            .Cc = "Kato <k@x.jp>, b@y.jp",
            .Day = 4,
            .Attachments = {{"a.txt", std::string(120, 'a')}}},
           {.To = "me@example.jp", .Day = 5, .RecvAttr = 1}});
    // The set owns the engine's handle, and the rows work on that handle, so the set has to stay
    // open as long as they are used.
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    tv::MailRows rows;
    rows.Reset(&engine, set.Get(), BoxInbox);
    ASSERT_EQ(rows.Count(), 2);

    MlMailRow row;
    // Positions count from 1. The last argument asks for the whole mail; the header fields and the
    // attachment flag are there without it.
    ASSERT_TRUE(rows.FetchRow(1, row, false));
    EXPECT_EQ(row.Read, 0);
    EXPECT_EQ(row.Attach, 1);
    EXPECT_EQ(row.Date, "26/12/04 09:05");
    EXPECT_EQ(row.Block.Position, 1);

    std::string date;
    // The expected date text is made by the same function the speech relies on, so these checks
    // are about where the date stands and not how it is worded.
    tv::spokenDateTime(date, row.Date, 1, 0);
    date += " ";
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Standard),
              sj("未開封 添付ファイルあり [ml:7] Re: Plan  差出人 Sato 受信日時 ") + date + "CC Kato b@y.jp ");
    // The leading 1 is index 0 plus one. Pattern 2 brings the sender forward and gives the subject
    // its label instead.
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::WithNumber, false, 2),
              "1 " + sj("未開封 添付ファイルあり Sato  題名 [ml:7] Re: Plan 受信日時 ") + date + "CC Kato b@y.jp ");
    // The brief form drops the list tag in brackets and speaks the reply mark in capitals.
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Subject, true), " RE: Plan ");
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Name), "Sato ");
    // The brief date leaves out the year and the time.
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Date, true), sj("12がつ 4にち "));
    // In the unread-mail list a read mail is announced as read; an empty row says what is missing.
    ASSERT_TRUE(rows.FetchRow(2, row, false));
    // Both sides are cut at 40 bytes, which falls inside a two-byte character. That does no harm,
    // as the bytes are only compared and the cut is the same.
    EXPECT_EQ(rowSpeech(row, 1, BoxUnreadList, ReadingMode::Standard, true).substr(0, 40),
              sj("開封 題名なし  差出人なし 受信 12がつ 5にち").substr(0, 40));

    CMlMailHelper helper;
    // The attachment names and sizes come with the whole mail, so the row is fetched again with
    // the last argument true.
    ASSERT_TRUE(rows.FetchRow(1, row, true));
    // The size is that of the stored content, 120 letters.
    EXPECT_EQ(helper.AttachmentSummary(row), "a.txt 120" + sj("バイトが 添付されています"));
    std::vector<std::string> lines;
    helper.BuildHeaderLines(row, lines);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], sj("ＣＣ     : Kato <k@x.jp>, b@y.jp"));
    EXPECT_EQ(lines[4], sj("添付     : a.txt"));
    EXPECT_EQ(lines[5], sj("受信日時 : 26年12月04日 09時05分"));
}

// In the Japanese code page 0x83 begins a two-byte character. Code that skips in pairs would take
// the line break for the second byte and leave it in, splitting the header line. The row is filled
// by hand, so no engine is needed.
TEST(MailHelper, ALeadByteBeforeALineBreakLeavesTheHeaderLineOneLine)
{
    // A subject decoded with a lead byte before its line break: the break still becomes a blank.
    for (const char* subject : {"a\x83\nb", "a\x83\r\nb", "a\x83\tb"}) {
        MlMailRow row;
        row.BoxKind = BoxInbox;
        row.Subject = subject;
        row.From = "f@x.jp";
        std::vector<std::string> lines;
        CMlMailHelper().BuildHeaderLines(row, lines);
        ASSERT_FALSE(lines.empty());
        // The carriage return and line feed together become one blank, like the single characters
        // in the other two cases.
        EXPECT_EQ(lines[0], sj("題名     : ") + "a\x83 b") << subject;
    }
}

TEST_F(MailListTest, EngineSortsAndFinds)
{
    const std::vector<int> ids = store({{.Subject = "b", .From = "x@x"},
                                        {.Subject = "c", .From = "y@x", .Day = 3},
                                        {.Subject = "a", .From = "z@x", .Day = 9}});
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    tv::MailRows rows;
    rows.Reset(&engine, set.Get(), BoxInbox);
    // Joins the one-letter subjects in list order, so an order can be compared as one string; a
    // row that cannot be fetched shows as "?".
    auto subjects = [&] {
        std::string order;
        MlMailRow row;
        for (int p = 1; p <= rows.Count(); ++p)
            order += rows.FetchRow(p, row, false) ? row.Subject : "?";
        return order;
    };
    // The column is a variable because sortKeyFor may change it when the box has no such column,
    // as happens with Bcc below.
    tv::SortColumn column = tv::SortColumn::Subject;
    ASSERT_EQ(rows.Sort(tv::sortKeyFor(column, true, BoxInbox)), 0);
    EXPECT_EQ(subjects(), "abc");
    column = tv::SortColumn::Date;
    ASSERT_EQ(rows.Sort(tv::sortKeyFor(column, false, BoxInbox)), 0);
    // Descending by date: day 9, day 3 and then the mail with the default day.
    EXPECT_EQ(subjects(), "acb");
    // The index is zero-based, unlike the positions of FetchRow: "c" stands second and gives 1.
    EXPECT_EQ(rows.IndexOfMail(ids[1]), 1);
    // Bcc is no column of a receiving box: the date takes its place.
    column = tv::SortColumn::Bcc;
    EXPECT_EQ(tv::sortKeyFor(column, true, BoxInbox), 32);
    EXPECT_EQ(column, tv::SortColumn::Date);
    column = tv::SortColumn::Bcc;
    // A sending box does have Bcc, so the column stays. The cast is needed because the key has its
    // top bit set and is compared as a signed value.
    EXPECT_EQ(tv::sortKeyFor(column, false, BoxOutbox), int32_t(0x80002000u));
    EXPECT_EQ(tv::sortColumnFromSetting(2), tv::SortColumn::Date);
}

// Marking takes positions from 1, while deleting takes indexes from 0. The focus request is an
// index as well, so 1 is added before it goes to FetchRow.
TEST_F(MailListTest, MarksDeletesAndMoves)
{
    const std::vector<int> ids = store({{.Subject = "one"},
                                        {.Subject = "two", .Day = 2, .Attachments = {{"f.txt", "x"}}},
                                        {.Subject = "three", .Day = 3}});
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    tv::MailRows rows;
    rows.Reset(&engine, set.Get(), BoxInbox);
    MlMailRow row;
    rows.MarkRead({1, 3}, true);
    ASSERT_TRUE(rows.FetchRow(3, row, false));
    EXPECT_EQ(row.Read, 1);

    // Deleting the focused mail leaves the focus on the mail that followed it; its ".af" goes too.
    const std::string af = folder + std::to_string(ids[1]) + ".af";
    ASSERT_TRUE(std::filesystem::exists(tv::os::toFsPath(af)));
    // From one, two, three, index 1 is removed while it has the focus. "three" moves up to index 1
    // and should be the one requested.
    tv::RowChange change = rows.DeleteOrMove({1}, 1, true, 0);
    EXPECT_EQ(change.Result, 1);
    EXPECT_EQ(rows.Count(), 2);
    ASSERT_TRUE(rows.FetchRow(change.FocusRequest + 1, row, false));
    EXPECT_EQ(row.Subject, "three");
    EXPECT_FALSE(std::filesystem::exists(tv::os::toFsPath(af)));
    // A selected mail above an unselected focused one: the focus stays on the focused mail.
    change = rows.DeleteOrMove({0}, 1, true, 0);
    ASSERT_TRUE(rows.FetchRow(change.FocusRequest + 1, row, false));
    EXPECT_EQ(row.Subject, "three");

    EXPECT_EQ(rows.DeleteAll(), 0);
    EXPECT_EQ(rows.Count(), 0);
    // The arguments begin with the request and the number of rows. With no rows the answer is -1,
    // no focus. With five rows, the negative requests and the 9 that lies past the end all come
    // out as the last index, 4.
    EXPECT_EQ(tv::MailRows::FocusForRequest(-1, 0, true), -1);
    EXPECT_EQ(tv::MailRows::FocusForRequest(-1, 5, true), 4);
    EXPECT_EQ(tv::MailRows::FocusForRequest(-2, 5, false), 4);
    EXPECT_EQ(tv::MailRows::FocusForRequest(9, 5, true), 4);
}

// A failed open must not leave the object holding a handle it has already released, or later calls
// would work on a dead set. The object stays usable and can be opened again.
TEST_F(MailListTest, AFailedOpenLeavesNoReleasedSet)
{
    store({{.Subject = "one"}});
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    // Kept as a plain number, to ask the engine about the old set after it has been released.
    const intptr_t first = set.Get();
    EXPECT_FALSE(set.Open(&engine, 0, BoxInbox));
    EXPECT_EQ(set.Get(), 0);
    EXPECT_EQ(engine(first, PVQS_EV_MAILCOUNT, 0), 0) << "the old set was released";
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    EXPECT_EQ(engine(set.Get(), PVQS_EV_MAILCOUNT, 0), 1);
}

// Each case gives a mail, a search and the field that should be reported, which is the first match
// in reading order. Fields a case does not set are empty, so a hit can come just from what is
// written there.
TEST(MailSearch, FieldsOrderAndFoldingOfTheHeaderSearch)
{
    struct Mail {
        std::string subject, from, to, cc, bcc, body;
    };
    const Mail plain{.subject = "Meeting Notes",
                     .from = sj("山田 太郎 <taro@example.co.jp>"),
                     .to = "me@example.jp",
                     .cc = sj("a@x.jp, 加藤 <kato@y.jp>"),
                     .bcc = sj("Hidden <h@x.jp>"),
                     .body = sj("本文のキーワード")};
    // The comma stands inside the quotes, so this is one person and not two; the quotes themselves
    // are not part of the name that is searched.
    const Mail quoted{.from = "\"Suzuki, Ichiro\" <s@x.jp>"};
    const Mail sato{.subject = "sato report", .from = "Sato <s@x.jp>"};
    // Sender and recipient differ, so the result shows which side a box searches.
    const Mail ito{.from = "Ito <ito@x.jp>", .to = "Ueda <u@x.jp>"};
    const struct {
        Mail mail;
        std::string text;
        bool exact, bodies;
        int box, pattern;
        tv::MatchField field;
    } cases[] = {
        // letter case and width folding, and none of it when exact
        {plain, "meeting", false, false, BoxInbox, 1, tv::MatchField::Subject},
        {plain, "meeting", true, false, BoxInbox, 1, tv::MatchField::None},
        {{.subject = sj("ＡＢＣ会議")}, "abc", false, false, BoxInbox, 1, tv::MatchField::Subject},
        {{.subject = sj("ＡＢＣ会議")}, "abc", true, false, BoxInbox, 1, tv::MatchField::None},
        {{.subject = sj("ｶｲｷﾞ")}, sj("カイギ"), false, false, BoxInbox, 1, tv::MatchField::Subject},
        {{.subject = sj("かいぎ")}, sj("カイギ"), false, false, BoxInbox, 1, tv::MatchField::Subject},
        {{.subject = sj("かいぎ")}, sj("カイギ"), true, false, BoxInbox, 1, tv::MatchField::None},
        {{.subject = sj("Ｑ＆Ａ")}, "q&a", false, false, BoxInbox, 1, tv::MatchField::Subject},
        // a trail byte is no character of its own
        {{.subject = sj("表示")}, "\\", false, false, BoxInbox, 1, tv::MatchField::None},
        {{.subject = sj("表示")}, "\\", true, false, BoxInbox, 1, tv::MatchField::None},
        // addresses by their names or their addresses, never across the two, in any item
        {plain, sj("太郎"), false, false, BoxInbox, 1, tv::MatchField::From},
        {plain, "TARO@EXAMPLE", false, false, BoxInbox, 1, tv::MatchField::From},
        {plain, sj("太郎 <taro"), false, false, BoxInbox, 1, tv::MatchField::None},
        {plain, sj("加藤"), false, false, BoxInbox, 1, tv::MatchField::Cc},
        {plain, "kato@", false, false, BoxInbox, 1, tv::MatchField::Cc},
        {quoted, "suzuki, ichiro", false, false, BoxInbox, 1, tv::MatchField::From},
        {quoted, "\"suzuki", false, false, BoxInbox, 1, tv::MatchField::None},
        // the reading pattern orders subject and name
        {sato, "sato", false, false, BoxInbox, 1, tv::MatchField::Subject},
        {sato, "sato", false, false, BoxInbox, 2, tv::MatchField::From},
        // a receiving box reads the sender, a sending box the recipients and Bcc
        {ito, "ito", false, false, BoxOutbox, 1, tv::MatchField::None},
        {ito, "ueda", false, false, BoxOutbox, 1, tv::MatchField::To},
        {ito, "ueda", false, false, BoxInbox, 1, tv::MatchField::None},
        {plain, "hidden", false, false, BoxSent, 1, tv::MatchField::Bcc},
        {plain, "hidden", false, false, BoxInbox, 1, tv::MatchField::None},
        // the body only when asked; an empty text finds nothing
        {plain, sj("キーワード"), false, false, BoxInbox, 1, tv::MatchField::None},
        {plain, sj("キーワード"), false, true, BoxInbox, 1, tv::MatchField::Body},
        {plain, "", false, true, BoxInbox, 1, tv::MatchField::None},
    };
    auto fill = [](CMailData& mail, const Mail& m) {
        mail.Subject = m.subject;
        mail.From = m.from;
        mail.To = m.to;
        mail.Cc = m.cc;
        mail.Bcc = m.bcc;
        mail.Body = m.body;
    };
    for (const auto& c : cases) {
        // The second mail is searched first with the shared matcher, to leave something behind in
        // it.
        CMailData mail, before;
        fill(mail, c.mail);
        fill(before, plain);
        // The order differs from the table above: the spec takes bodies before exact, while the
        // cases list exact before bodies.
        const tv::SearchSpec spec{c.text, c.bodies, c.exact};
        EXPECT_EQ(tv::matchMail(mail, spec, c.box, c.pattern), c.field)
            << tv::cp::toUtf8(c.text) << " in " << tv::cp::toUtf8(c.mail.subject + "|" + c.mail.from);
        // one matcher for a whole search: what it read in the mail before changes nothing
        tv::MailMatcher matcher(spec);
        matcher.Match(before, c.box, c.pattern);
        EXPECT_EQ(matcher.Match(mail, c.box, c.pattern), c.field) << tv::cp::toUtf8(c.text);
    }
}

TEST_F(MailListTest, ListStateSearchAndMoveTargets)
{
    // Index 2 is spoken as the third mail. One selected mail is not mentioned; the second call has
    // two selected and gets the extra sentence.
    EXPECT_EQ(tv::listStateText(sj("受信"), 12, 2, tv::SortColumn::Date, true, BoxInbox, 1),
              sj("受信 12件中 3件目のメールを 受信日時の順に一覧中です "));
    EXPECT_EQ(tv::listStateText("b", 5, 0, tv::SortColumn::State, false, BoxOutbox, 2),
              "b 5" +
                  sj("件中 1件目のメールを 下書きメールを上側に集めて一覧中です 尚 現在 2件のメールを選択しています"));

    store({{.Subject = sj("会議ＡＢＣ"), .From = sj("鈴木 <suzuki@x.jp>"), .Body = sj("本文のキーワード")}});
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    // The block names the position, the set and the engine. The whole mail is read because some of
    // the cases search the body.
    tv::FetchedMail mail = CMlMailHelper::GetMail({1, set.Get(), &engine}, true);
    ASSERT_TRUE(mail);
    const struct {
        std::string text;
        bool exact, bodies;
        tv::MatchField field;
    } cases[] = {
        {"abc", false, false, tv::MatchField::Subject},        {"abc", true, false, tv::MatchField::None},
        {sj("ＡＢＣ"), true, false, tv::MatchField::Subject},  {"SUZUKI@", false, false, tv::MatchField::From},
        {sj("鈴木"), true, false, tv::MatchField::From},       {sj("キーワード"), false, false, tv::MatchField::None},
        {sj("キーワード"), false, true, tv::MatchField::Body},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::matchMail(*mail, {c.text, c.bodies, c.exact}, BoxInbox, 1), c.field) << tv::cp::toUtf8(c.text);

    // A header search reads the row alone unless a header is longer than the row keeps.
    store({{.Subject = std::string(300, 'x') + "tail"}});
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    int longRows = 0;
    for (int position : {1, 2}) {
        tv::FetchedMail row = CMlMailHelper::GetMail({position, set.Get(), &engine}, false);
        ASSERT_TRUE(row);
        // The record gives the full length of the subject even when the row holds less, which is
        // how a cut header is recognised.
        const bool longSubject = row->Record.SubjectSize > 255;
        longRows += longSubject;
        EXPECT_EQ(tv::searchNeedsWholeMail(*row, {"tail", false, false}), longSubject);
        // A body search needs the whole mail whatever the length of the headers.
        EXPECT_TRUE(tv::searchNeedsWholeMail(*row, {"tail", true, false}));
        if (longSubject) {
            // The row alone misses the word because it was cut off; the whole mail below finds it.
            // Without the check for long headers the search would pass this mail by.
            EXPECT_EQ(tv::matchMail(*row, {"tail", false, false}, BoxInbox, 1), tv::MatchField::None);
            tv::FetchedMail whole = CMlMailHelper::GetMail({position, set.Get(), &engine}, true);
            EXPECT_EQ(tv::matchMail(*whole, {"tail", false, false}, BoxInbox, 1), tv::MatchField::Subject);
        }
    }
    // Either position may hold the long mail, so this makes sure the branch above ran for exactly
    // one of them.
    EXPECT_EQ(longRows, 1);

    // The box the mail is in is not offered: from the inbox the user's box is left, and from that
    // box the inbox.
    const auto fromInbox = tv::moveTargets(engine, account, BoxInbox);
    ASSERT_EQ(fromInbox.size(), 1u);
    EXPECT_EQ(fromInbox[0], std::make_pair(4, sj("仕事")));
    const auto fromUserBox = tv::moveTargets(engine, account, 4);
    ASSERT_EQ(fromUserBox.size(), 1u);
    EXPECT_EQ(fromUserBox[0].first, BoxInbox);
}

// One input is used for a reply, a forward and a re-edit, with just the type and the quoting
// changed between them. Attachments are to come from the stored bytes and go to private folders.
TEST_F(MailListTest, ReplyAndForwardRequests)
{
    // No such file is made here, so if it exists later, building a request must have written it.
    const std::string original = folder + "own-original.txt";
    // The recipients repeat the user and the sender in other letter case, the attachment name
    // climbs out of its folder, and the body has a line longer than the width: each is checked
    // below.
    store({{.Subject = "RE: Plan",
            .From = "Sato <Sato@x.jp>",
            .To = "ME@example.jp, sato@x.jp",
            .Day = 4,
            .Attachments = {{"../a.txt", "attached"}},
            .Body = std::string(30, 'a') + "\nnext\n"}});
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    tv::MailRows rows;
    rows.Reset(&engine, set.Get(), BoxInbox);
    MlMailRow row;
    ASSERT_TRUE(rows.FetchRow(1, row, true));
    tv::FetchedMail mail = CMlMailHelper::GetMail(row.Block, true);
    ASSERT_TRUE(mail);
    // The stored source path of the attachment is the user's own file: a forward must not write it.
    mail->AttachList->GetAt(0)->Path = original;

    int asked = 0;
    tv::ComposeInput in{ComposeType::Reply,
                        &row,
                        mail.get(),
                        20,
                        true,
                        "me@example.jp",
                        [&](int, const std::string&, const std::string&) { return ++asked, tv::ReplyAll; }};
    ComposeStrings reply;
    ASSERT_TRUE(tv::buildComposeRequest(in, reply).Built);
    EXPECT_EQ(asked, 0) << "only the sender is left: no question";
    // Compared without regard to case, both recipients fall away and the sender is there once, in
    // the form of the From line.
    EXPECT_EQ(reply.To, "Sato <Sato@x.jp>");
    EXPECT_EQ(reply.Subject, "Re: Plan");
    EXPECT_EQ(reply.Attachments, "");
    // The width of 20 includes the two characters of the quote mark. The 30 letters break into 18
    // and 12, and the 12 left over run on into the next line of the mail instead of ending in a
    // short one.
    EXPECT_EQ(reply.Body, sj("以下、Sato <Sato@x.jp>さんのメールを引用しています。\n") + "> " + std::string(18, 'a') +
                              "\n> " + std::string(12, 'a') + "next\n");

    in.Type = ComposeType::Forward;
    in.QuoteWrite = false;
    ComposeStrings forward;
    ASSERT_TRUE(tv::buildComposeRequest(in, forward).Built);
    EXPECT_EQ(forward.Subject, "Fw: Plan");
    EXPECT_TRUE(forward.To.empty());
    EXPECT_EQ(forward.Body.rfind(sj("-- 転送元のメール --\n題名  : RE: Plan\n"), 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(tv::os::toFsPath(original)));
    std::string name, path;
    ASSERT_TRUE(tv::parseAttachmentRequestItem(forward.Attachments, name, path)) << forward.Attachments;
    // The folder part of the stored name is gone, so the name cannot lead out of the private
    // folder.
    EXPECT_EQ(name, "a.txt");
    EXPECT_EQ(path.rfind(tv::privateAttachmentRoot(), 0), 0u) << path;
    EXPECT_EQ(tv::test::readFile(tv::os::toFsPath(path)), "attached");

    // A re-edit gets the stored bytes the same way: the path it was added from may be gone.
    in.Type = ComposeType::ReEdit;
    ComposeStrings reedit;
    ASSERT_TRUE(tv::buildComposeRequest(in, reedit).Built);
    const size_t at = reedit.Attachments.find('<');
    ASSERT_NE(at, std::string::npos);
    // Takes what stands between the angle brackets: it starts one past the opening one, and the
    // length leaves out both.
    const std::string stored = reedit.Attachments.substr(at + 1, reedit.Attachments.size() - at - 2);
    EXPECT_EQ(stored.rfind(tv::privateAttachmentRoot(), 0), 0u) << stored;
    // The forward already wrote its copy, and a shared folder would let one request overwrite the
    // other's file.
    EXPECT_NE(stored, path) << "a folder of its own";
    EXPECT_EQ(tv::test::readFile(tv::os::toFsPath(stored)), "attached");
    EXPECT_FALSE(std::filesystem::exists(tv::os::toFsPath(original)));
    in.Type = ComposeType::Forward;

    // Three columns are too few for a quote mark and text. This is reported as a flag of its own
    // and the body stays empty, so the caller can tell it from a mail without text.
    in.Width = 3;
    ComposeStrings narrow;
    EXPECT_TRUE(tv::buildComposeRequest(in, narrow).WidthTooSmall);
    EXPECT_TRUE(narrow.Body.empty());
}
