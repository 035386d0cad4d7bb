// The mail export file: writing a box byte for byte, reading it back through the engine into a user
// box and the outbox, and the parser's field and date rules.

#include "main/MailExport.h"
#include "main/MailCommon.h"
#include "main/MailImport.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/maindata/StoreMail.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

using namespace tv::main;
using tv::cp::sj;

namespace {

// Follows mails out to a text file and back in, checking the bytes written, the fields parsed and
// the records stored. The format tests call the line builders directly, and the parser tests feed
// text to CMailTextImporter, whose ParseMessage returns where the next mail begins. The round trip
// fixture joins the two: it stores two mails, exports the inbox with Load and then Write, and
// hands the file to importMailText together with engine functions looked up at run time.
TEST(ExportFormat, DateLines)
{
    // The fields run year, month, weekday, day, hour, minute, second: weekday 6 gives Sat and day
    // 5 gives 05.
    EXPECT_EQ(exportDateLine({2003, 4, 6, 5, 6, 7, 8, 0}), "Date: Sat, 05 Apr 2003 06:07:08");
    // 65535 marks seconds that are not known, so they are left out.
    EXPECT_EQ(exportDateLine({2003, 4, 6, 5, 6, 7, 65535, 0}), "Date: Sat, 05 Apr 2003 06:07");
    // Weekday 9 is outside 0 to 6, so the name is dropped while the date stays.
    EXPECT_EQ(exportDateLine({2003, 12, 9, 25, 23, 0, 0, 0}), "Date: 25 Dec 2003 23:00:00");
}

TEST(ExportFormat, FoldedListsAndSenderOfDraft)
{
    // Each comma ends a line and the next address starts after four blanks; blanks after a comma
    // in the input do not add to them.
    EXPECT_EQ(foldAddressList("To: ", "a@x, b@x,c@x"), "To: a@x,\r\n    b@x,\r\n    c@x");
    EXPECT_EQ(foldAddressList("Bcc: ", "a@x"), "Bcc: a@x");
    MailRecord draft{};
    draft.SendRecvTime = {2020, 1, 4, 2, 3, 4, 5, 0};
    // Box 2 is the outbox: the sender comes from the name and address passed in, since the draft
    // record holds none. Header lines with no value are left out.
    std::string text = formatExportMail(draft, nullptr, 2, sj("山田"), "me@x");
    EXPECT_EQ(text, sj("Date: Thu, 02 Jan 2020 03:04:05\r\nFrom: 山田<me@x>\r\n\r\n\r\n\r\n\r\n"));
    // The Date line takes 31 characters plus its line break, so the From line starts at 33.
    // Without a name the address stands without angle brackets.
    EXPECT_EQ(formatExportMail(draft, nullptr, 2, "", "me@x").substr(33, 14), "From: me@x\r\n\r\n");
    // A line break stored in a header value is written as a blank: importing it makes no header.
    std::strcpy(draft.Subject, "Hello\r\nBcc: evil@x");
    draft.SubjectSize = int32_t(std::strlen(draft.Subject));
    std::strcpy(draft.To, "a@x,\nb@x");
    draft.ToSize = int32_t(std::strlen(draft.To));
    text = formatExportMail(draft, nullptr, 2, "", "me@x");
    // CR and LF each turn into one blank, hence the two blanks before Bcc.
    EXPECT_NE(text.find("\r\nSubject: Hello  Bcc: evil@x\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << text;
}

TEST(ExportFormat, WriteErrorIsReported)
{
    // A store with one mail, written to a device that refuses every byte.
    auto dir = std::filesystem::temp_directory_path() / ("tv-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string folder = dir.string() + "/";
    {
        CMailDatabase db;
        ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 1), 0);
        // The order matters: the boxes get the numbers 1, 2 and 3, and the checks below load 1 and
        // 3.
        for (const char* name : {"受信", "送信", "送信済み"}) {
            BoxRecord box{};
            std::strcpy(box.Name, sj(name).c_str());
            ASSERT_EQ(db.AddBox(box), 0);
        }
        CMailData mail;
        mail.From = "a@x";
        mail.Body = "b";
        storeMail(db, mail, {2020, 1, 0, 2, 3, 4, 5, 0});
    }
    CMailTextExporter exporter("", "me@x");
    int count = 0, written = -1;
    ASSERT_EQ(exporter.Load(folder + "MBX.mdb", folder + "MBX.mtx", 1, count), 0);
    // /dev/full opens normally and fails with "no space" on writing, so the error has to be
    // noticed at the write or the flush. written must go from -1 to 0, as no mail was completed.
    EXPECT_EQ(exporter.Write("/dev/full", written), EXPORT_WRITE_ERROR);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(exporter.Write(folder, written), EXPORT_CANNOT_CREATE);
    // The flag tells whether the file has to exist. With false, a missing name is a new target and
    // a present one is reported as existing; with true, they are missing and usable.
    EXPECT_EQ(checkTransferTarget(folder, false), TARGET_FOLDER);
    EXPECT_EQ(checkTransferTarget(folder + "none.txt", false), TARGET_NEW);
    EXPECT_EQ(checkTransferTarget(folder + "none.txt", true), TARGET_MISSING);
    EXPECT_EQ(checkTransferTarget(folder + "MBX.mdb", true), TARGET_FILE);
    EXPECT_EQ(checkTransferTarget(folder + "MBX.mdb", false), TARGET_EXISTING);
    EXPECT_EQ(exporter.Load(folder + "MBX.mdb", folder + "MBX.mtx", 3, count), EXPORT_EMPTY_BOX);
    std::filesystem::remove_all(dir);
}

TEST(ImportParse, FieldsOnlyAtLineStarts)
{
    std::string text = "Date: 5 Apr 03 6:07\r\nFrom: a@x\r\nReply-To: r@x, s@x\r\nBcc: b1@x,\r\n     b2@x\r\n"
                       "Subject: long\r\n subject\r\nX-Note: To: fake@x\r\n\r\nbody\r\n\r\n\r\n";
    CMailTextImporter mail;
    EXPECT_EQ(mail.ParseMessage(text, 0), text.size());
    ASSERT_TRUE(mail.IsValid());
    // The To: inside the X-Note line is no field, as it does not start the line.
    EXPECT_EQ(mail.To(), "");
    EXPECT_EQ(mail.Cc(), "");
    // Folded lines are joined and the blanks of the fold dropped; the subject below loses the
    // blank between its words the same way.
    EXPECT_EQ(mail.Bcc(), "b1@x,b2@x");
    EXPECT_EQ(mail.ReplyTo(), "r@x");
    EXPECT_EQ(mail.Subject(), "longsubject");
    EXPECT_EQ(mail.Body(), "body");
    const SYSTEMTIME& d = mail.Date();
    // The year 03 is read as 2003. Seconds and weekday were not given and stay at 65535.
    EXPECT_EQ((std::vector<int>{d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute, d.wSecond, d.wDayOfWeek}),
              (std::vector<int>{2003, 4, 5, 6, 7, 65535, 65535}));
}

TEST(ImportParse, DatesThatNameNoRealTimeBecomeNow)
{
    struct Case {
        const char* text;
        // There are two grades of bad date. Numbers the parser refuses, such as day 32 or minute
        // 60, or a missing time make the mail invalid. A well-formed date that does not exist,
        // such as 31 Feb, leaves it valid and the current time is used.
        bool parses;
        const char* instant; // the time stored (UTC, ISO 8601); null: now
    } cases[] = {
        {"Sat, 05 Apr 2003 06:07:08 +0900", true, "2003-04-04T21:07:08Z"}, // the zone counts
        {"Mon, 31 Dec 2007 23:30:00 -0500", true, "2008-01-01T04:30:00Z"},
        {"29 Feb 2004 23:59 +0000", true, "2004-02-29T23:59:00Z"},
        {"31 Feb 2003 10:00", true, nullptr},
        {"29 Feb 2003 10:00", true, nullptr},
        {"5 Foo 2003 10:00", true, nullptr},
        {"5 Apr 2003 24:00 +0000", true, nullptr}, // no hour 24
        {"5 Apr 1850 10:00 +0000", true, nullptr},
        {"32 Apr 2003 10:00", false, nullptr},
        {"5 Apr 2003 10:60", false, nullptr},
        {"5 Apr 2003", false, nullptr},
        {"5 Apr 99999 10:00", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = std::string("Date: ") + c.text + "\r\nFrom: a@x\r\n\r\nb";
        CMailTextImporter mail;
        mail.ParseMessage(text, 0);
        EXPECT_EQ(mail.IsValid(), c.parses);
        if (!c.parses)
            continue;
        SYSTEMTIME now = localNow();
        SYSTEMTIME used = mail.UsableDate();
        if (c.instant) {
            // The expected instant is turned into local time, so the test does not depend on the
            // machine's zone: 23:30 at -0500 is 04:30 UTC on the next day.
            const SYSTEMTIME want = LocalSystemTime(QDateTime::fromString(c.instant, Qt::ISODate));
            EXPECT_EQ((std::vector<int>{used.wYear, used.wMonth, used.wDay, used.wHour, used.wMinute, used.wSecond}),
                      (std::vector<int>{want.wYear, want.wMonth, want.wDay, want.wHour, want.wMinute, want.wSecond}));
        } else {
            EXPECT_EQ((std::vector<int>{used.wYear, used.wMonth, used.wDay}),
                      (std::vector<int>{now.wYear, now.wMonth, now.wDay}));
        }
        // The 65535 of missing seconds must not come through, whether the date was real or
        // replaced.
        EXPECT_LE(used.wHour, 23);
        EXPECT_LE(used.wSecond, 59);
    }
}

TEST(ImportParse, BlocksBodiesAndMultipart)
{
    // A quoted header in a body starts a new mail; an empty-body mail is followed directly by the next.
    std::string text = "Date: 1 Jan 2020 1:00\r\nFrom: a@x\r\n\r\n\r\n\r\n\r\n"
                       "Date: 2 Jan 2020 1:00\r\nFrom: b@x\r\n\r\nhello\r\n\r\n"
                       "Date: 3 Jan 2020 1:00\r\nFrom: c@x\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
                       "preamble\r\n--XX\r\nContent-Type: text/plain\r\n\r\npart one\r\n--XX\r\n"
                       "Content-Type: text/html\r\n\r\n<p>two</p>\r\n--XX--\r\n\r\n"
                       "Date: 4 Jan 2020 1:00\nFrom: d@x\n\nunix\n";
    std::vector<std::pair<std::string, std::string>> got;
    CMailTextImporter mail;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = mail.ParseMessage(text, pos);
        ASSERT_TRUE(mail.IsValid());
        // Without progress the loop would run for ever.
        ASSERT_GT(next, pos);
        got.emplace_back(mail.From(), std::string(mail.Body()));
        pos = next;
    }
    // From the multipart mail only the text/plain part is kept; preamble, boundaries and the HTML
    // part are dropped. The last mail ends its lines with LF alone.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"a@x", ""}, {"b@x", "hello"}, {"c@x", "part one"}, {"d@x", "unix"}}));
    CMailTextImporter none;
    EXPECT_EQ(none.ParseMessage("From: a@x\r\n\r\nno date", 0), 0u);
    EXPECT_FALSE(none.IsValid());
    // The first two codes move down by 30, -2 to -32 and -11 to -41; -7 passes unchanged.
    EXPECT_EQ(mapEngineResult(-2), -32);
    EXPECT_EQ(mapEngineResult(-11), -41);
    EXPECT_EQ(mapEngineResult(-7), -7);
}

// Export of a fixture box and import of the file through the engine.
class MailTextRoundTrip : public PvqsTest {
protected:
    void SetUp() override
    {
        PvqsTest::SetUp();
        folder = makeAccount("acct", sj("山田"), "me@example.jp");
        CMailDatabase db;
        ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        BoxRecord box{};
        std::strcpy(box.Name, sj("保存").c_str());
        ASSERT_EQ(db.AddBox(box), 0);
        userBox = box.BoxID;
        longTo.clear();
        // The list is 618 characters long with its blanks and 589 without, so it cannot fit in 255
        // bytes.
        for (int i = 0; i < 30; ++i)
            longTo += (i ? ", " : "") + ("person" + std::to_string(i) + "@example.jp");
        add(db, {2003, 4, 6, 5, 6, 7, 8, 0}, "Alice <alice@example.jp>", "b@x, c@x,d@x", "cc@x", "", sj("会議の件"),
            sj("一行目\r\n二行目\r\n\r\n"));
        add(db, {2003, 4, 6, 5, 7, 0, 0, 0}, "bob@example.jp", longTo, "", "secret@x", "", "");
    }

    void add(CMailDatabase& db, SYSTEMTIME time, const std::string& from, const std::string& to, const std::string& cc,
             const std::string& bcc, const std::string& subject, const std::string& body)
    {
        CMailData mail;
        mail.From = from;
        mail.To = to;
        mail.Cc = cc;
        mail.Bcc = bcc;
        mail.Subject = subject;
        mail.Body = body;
        storeMail(db, mail, time);
    }

    std::string exportInbox()
    {
        CMailTextExporter exporter(sj("山田"), "me@example.jp");
        int count = 0, written = 0;
        EXPECT_EQ(exporter.Load(folder + "MBX.mdb", folder + "MBX.mtx", 1, count), 0);
        EXPECT_EQ(count, 2);
        std::string path = (root() / "out.txt").string();
        EXPECT_EQ(exporter.Write(path, written), 0);
        EXPECT_EQ(written, 2);
        return path;
    }

    int import(const std::string& path, int32_t boxId, int& count)
    {
        begin();
        intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 1, 0);
        EXPECT_NE(account, 0);
        EngineCalls engine;
        // The lambda captures nothing and asks event() at each call, so the pointer can be set
        // below but must be in place before importMailText runs.
        engine.event = [](intptr_t h, unsigned c, intptr_t a, intptr_t b, intptr_t d) {
            return event()(h, c, a, b, d);
        };
        engine.mailData =
            reinterpret_cast<PVQS_MailDataFn>(tv::os::moduleSymbol(tv::os::loadModule("PVQS"), "PVQS_MailData"));
        event() = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(tv::os::loadModule("PVQS"), "PVQS_Event"));
        std::string text;
        EXPECT_EQ(readImportFile(path, text), 0);
        return importMailText(text, engine, account, boxId, count);
    }
    static PVQS_EventFn& event()
    {
        static PVQS_EventFn fn = nullptr;
        return fn;
    }

    std::vector<MailRecord> inBox(int boxId)
    {
        std::vector<MailRecord> rows;
        for (const MailRecord& r : mails(folder))
            if (r.BoxID == boxId)
                rows.push_back(r);
        return rows;
    }

    std::string folder;
    std::string longTo;
    int userBox = 0;
};

TEST_F(MailTextRoundTrip, ExportIsByteExactAndImportsIntoUserBox)
{
    std::string path = exportInbox();
    std::string folded;
    for (int i = 0; i < 30; ++i)
        folded += (i ? ",\r\n    " : "") + ("person" + std::to_string(i) + "@example.jp");
    // The first body ends in two line breaks and gets two more; the empty body of the second mail
    // gets three.
    std::string expected = sj("Date: Sat, 05 Apr 2003 06:07:08\r\nFrom: Alice <alice@example.jp>\r\n"
                              "To: b@x,\r\n    c@x,\r\n    d@x\r\nCc: cc@x\r\nSubject: 会議の件\r\n\r\n"
                              "一行目\r\n二行目\r\n\r\n\r\n\r\n") +
                           "Date: Sat, 05 Apr 2003 07:00:00\r\nFrom: bob@example.jp\r\nTo: " + folded +
                           "\r\nBcc: secret@x\r\n\r\n\r\n\r\n\r\n";
    EXPECT_EQ(tv::test::readFile(path), expected);

    int count = 0;
    ASSERT_EQ(import(path, userBox, count), 0);
    EXPECT_EQ(count, 2);
    std::vector<MailRecord> rows = inBox(userBox);
    ASSERT_EQ(rows.size(), 2u);
    CMailDatabase db;
    ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
    char* block = nullptr;
    int length = 0;
    for (const MailRecord& r : rows) {
        EXPECT_EQ(r.RecvAttr, 2);
        EXPECT_EQ(r.SendAttr, 0);
    }
    EXPECT_STREQ(rows[0].Subject, sj("会議の件").c_str());
    EXPECT_STREQ(rows[0].To, "b@x,c@x,d@x");
    EXPECT_EQ(rows[0].ServerRecvTime.wHour, 6);
    EXPECT_EQ(rows[0].ServerRecvTime.wSecond, 8);
    // The list is too long for the record, so it is read from the text block. The result is a
    // view, so it is compared before the block is freed.
    ASSERT_EQ(db.ReadMailBlock(rows[1].MailID, &block, length), 0);
    std::string_view to;
    ASSERT_TRUE(TextFromBlock(rows[1], block, MailText::To, to));
    std::string joined = longTo;
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    EXPECT_EQ(to, joined); // whole, not cut at 255 bytes
    FreeTextBlock(block);
    EXPECT_STREQ(rows[1].Bcc, "secret@x");
    EXPECT_STREQ(rows[1].Cc, "");
}

TEST_F(MailTextRoundTrip, ImportIntoOutboxMakesDraftsAndRefusesOtherText)
{
    std::string path = exportInbox();
    int count = 0;
    ASSERT_EQ(import(path, 2, count), 0);
    std::vector<MailRecord> drafts = inBox(2);
    ASSERT_EQ(drafts.size(), 2u);
    for (const MailRecord& r : drafts) {
        EXPECT_EQ(r.SendAttr, 3);
        EXPECT_EQ(r.RecvAttr, 0);
    }
    std::string other = (root() / "other.txt").string();
    tv::test::writeFile(other, "Subject: hi\r\nFrom: a@x\r\n\r\nbody");
    std::string text;
    ASSERT_EQ(readImportFile(other, text), 0);
    // No engine functions are set here: text without a Date line must be refused before the engine
    // is called.
    EngineCalls engine;
    EXPECT_EQ(importMailText(text, engine, 0, 2, count), IMPORT_NOT_MAIL_TEXT);
    EXPECT_EQ(importMailText("", engine, 0, 2, count), IMPORT_NOT_MAIL_TEXT);
    EXPECT_EQ(readImportFile((root() / "missing.txt").string(), text), IMPORT_CANNOT_READ);
    EXPECT_EQ(readImportFile(root().string(), text), IMPORT_CANNOT_READ);
    // A FIFO or a device is refused before it is opened.
    const std::string fifo = (root() / "pipe.txt").string();
    // Opening a FIFO for reading waits until a writer comes, and /dev/zero has no end, so reading
    // either could hang the import.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readImportFile(fifo, text), IMPORT_CANNOT_READ);
    EXPECT_EQ(readImportFile("/dev/zero", text), IMPORT_CANNOT_READ);
}

} // namespace
