// The list's rows over the engine's mail sets: row fields, spoken texts per reading mode, engine
// sorting, marks, deletes with the focus on the following mail, and replacing the open set.

#include "mllist/core/ItemSpeech.h"
#include "mllist/core/MailHelper.h"
#include "mllist/core/MailRows.h"
#include "shared/PmxSettings.h"
#include "tests/mllist/MailListFixture.h"

using tv::cp::sj;

namespace {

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

TEST_F(MailListTest, RowsAndTheirSpokenTexts)
{
    store({{.Subject = "[ml:7] Re: Plan",
            .From = "Sato <sato@x.jp>",
            .To = "me@example.jp",
            .Cc = "Kato <k@x.jp>, b@y.jp",
            .Day = 4,
            .Attachments = {{"a.txt", std::string(120, 'a')}}},
           {.To = "me@example.jp", .Day = 5, .RecvAttr = 1}});
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    tv::MailRows rows;
    rows.Reset(&engine, set.Get(), BoxInbox);
    ASSERT_EQ(rows.Count(), 2);

    MlMailRow row;
    ASSERT_TRUE(rows.FetchRow(1, row, false));
    EXPECT_EQ(row.Read, 0);
    EXPECT_EQ(row.Attach, 1);
    EXPECT_EQ(row.Date, "26/12/04 09:05");
    EXPECT_EQ(row.Block.Position, 1);

    std::string date;
    CPmxSettings::GetSpokenDateTime(date, row.Date, 1, 0);
    date += " ";
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Standard),
              sj("未開封 添付ファイルあり [ml:7] Re: Plan  差出人 Sato 受信日時 ") + date + "CC Kato b@y.jp ");
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::WithNumber, false, 2),
              "1 " + sj("未開封 添付ファイルあり Sato  題名 [ml:7] Re: Plan 受信日時 ") + date + "CC Kato b@y.jp ");
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Subject, true), " RE: Plan ");
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Name), "Sato ");
    EXPECT_EQ(rowSpeech(row, 0, BoxInbox, ReadingMode::Date, true), sj("12がつ 4にち "));
    // In the unread-mail list a read mail is announced as read; an empty row says what is missing.
    ASSERT_TRUE(rows.FetchRow(2, row, false));
    EXPECT_EQ(rowSpeech(row, 1, BoxUnreadList, ReadingMode::Standard, true).substr(0, 40),
              sj("開封 題名なし  差出人なし 受信 12がつ 5にち").substr(0, 40));

    CMlMailHelper helper;
    ASSERT_TRUE(rows.FetchRow(1, row, true));
    EXPECT_EQ(helper.AttachmentSummary(row), "a.txt 120" + sj("バイトが 添付されています"));
    std::vector<std::string> lines;
    helper.BuildHeaderLines(row, lines);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], sj("ＣＣ     : Kato <k@x.jp>, b@y.jp"));
    EXPECT_EQ(lines[4], sj("添付     : a.txt"));
    EXPECT_EQ(lines[5], sj("受信日時 : 26年12月04日 09時05分"));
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
    auto subjects = [&] {
        std::string order;
        MlMailRow row;
        for (int p = 1; p <= rows.Count(); ++p)
            order += rows.FetchRow(p, row, false) ? row.Subject : "?";
        return order;
    };
    tv::SortColumn column = tv::SortColumn::Subject;
    ASSERT_EQ(rows.Sort(tv::sortKeyFor(column, true, BoxInbox)), 0);
    EXPECT_EQ(subjects(), "abc");
    column = tv::SortColumn::Date;
    ASSERT_EQ(rows.Sort(tv::sortKeyFor(column, false, BoxInbox)), 0);
    EXPECT_EQ(subjects(), "acb");
    EXPECT_EQ(rows.IndexOfMail(ids[1]), 1);
    // Bcc is no column of a receiving box: the date takes its place.
    column = tv::SortColumn::Bcc;
    EXPECT_EQ(tv::sortKeyFor(column, true, BoxInbox), 32);
    EXPECT_EQ(column, tv::SortColumn::Date);
    column = tv::SortColumn::Bcc;
    EXPECT_EQ(tv::sortKeyFor(column, false, BoxOutbox), int32_t(0x80002000u));
    EXPECT_EQ(tv::sortColumnFromSetting(2), tv::SortColumn::Date);
}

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
    EXPECT_EQ(tv::MailRows::FocusForRequest(-1, 0, true), -1);
    EXPECT_EQ(tv::MailRows::FocusForRequest(-1, 5, true), 4);
    EXPECT_EQ(tv::MailRows::FocusForRequest(-2, 5, false), 4);
    EXPECT_EQ(tv::MailRows::FocusForRequest(9, 5, true), 4);
}

TEST_F(MailListTest, AFailedOpenLeavesNoReleasedSet)
{
    store({{.Subject = "one"}});
    tv::OpenMailSet set;
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    const intptr_t first = set.Get();
    EXPECT_FALSE(set.Open(&engine, 0, BoxInbox));
    EXPECT_EQ(set.Get(), 0);
    EXPECT_EQ(engine(first, PVQS_EV_MAILCOUNT, 0), 0) << "the old set was released";
    ASSERT_TRUE(set.Open(&engine, account, BoxInbox));
    EXPECT_EQ(engine(set.Get(), PVQS_EV_MAILCOUNT, 0), 1);
}
