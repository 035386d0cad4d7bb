// Receiving: a receive run fetching 2,000 mails of realistic size (Japanese text of a few KB, every
// fifth with an attachment) from a local Dovecot over POP3 with TLS (port 995) into a store that holds
// 20,000 mails already, then fetchmail (through an MDA into an mbox) and getmail6 (into a Maildir)
// fetching the same mails from the same server, side by side. Prints where Tavrel's time goes. Runs
// twice: with a send time of its own for every mail, then with the new and the stored mails sharing
// 20 send times.
//
// Usage: receive_bench [mails] [stored mails] [options]. Options, joined by commas: "noid" (neither the
// new nor the stored mails have a Message-ID), "nogetmail" (fetchmail alone beside Tavrel). Runs as
// root (port 995). Needs dovecot-pop3d, openssl, fetchmail and getmail6.

#include "bench/BenchClock.h"
#include "engine/core/Account.h"
#include "engine/core/Box.h"
#include "engine/core/MailData.h"
#include "engine/core/MailSet.h"
#include "engine/core/RunCosts.h"
#include "platform/codepage/CodePage.h"
#include "platform/dao/JetText.h"
#include "platform/inetpost/InetPost.h"
#include "tests/support/MailServers.h"

#include <QApplication>
#include <QDateTime>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

using tv::cp::sj;
using tv::test::MailServers;
namespace fs = std::filesystem;

namespace {

// UTF-8 source text that makeMail converts with sj. The circled digits in the last sentence exist
// in code page 932 but not in plain JIS X 0208, so the bodies also exercise the vendor characters.
const char* const kSentences[] = {
    "お世話になっております。株式会社テスト営業部の鈴木です。",
    "先日の打ち合わせでは貴重なお時間をいただき、ありがとうございました。",
    "ご依頼の見積書を添付いたしますので、ご確認のほどよろしくお願いいたします。",
    "来週の会議は三階の第二会議室で午前十時から行います。",
    "資料の修正版をお送りします。変更点は赤字で示してあります。",
    "ご不明な点がございましたら、お気軽にお問い合わせください。",
    "納品は今月末を予定しておりますが、前後する場合はご連絡いたします。",
    "①～⑤の項目について、担当者の方からご回答をいただけますでしょうか。",
};

// With shared dates the mails fall on kSharedDates send times, the stored mails on the same ones: as
// copies fetched again, digests and mails without a date share theirs.
constexpr int kSharedDates = 20;

QDateTime sendTime(const QDateTime& base, int i, bool shared)
{
    // Counts back from base in minutes. With dates of their own, mail 1 is sent 2,999 minutes
    // before base and mail 2,000 is sent 1,000 minutes before it. With shared dates only the
    // remainder counts: mails 5, 25 and 45 are all sent 5 minutes before base.
    return base.addSecs(-60 * (shared ? i % kSharedDates : 3000 - i));
}

// Set once from the options in main, before makeMail and fillStore read it, so that the new and
// the stored mails agree on having an ID or not.
bool g_noIds = false;

// Composes the mail with the program's own SMTP client and then edits the finished text, because
// the date and the missing Message-ID are wanted as a server would deliver them. The caller's
// generator decides length and sentences, so the same seed and order of calls give the same
// bodies.
std::string makeMail(int i, std::mt19937& rng, const fs::path& attachment, const QDateTime& sent)
{
    tv::inet::SmtpClient smtp;
    smtp.NewMail();
    smtp.SetFrom("suzuki" + std::to_string(i % 37) + "@example.com");
    smtp.SetFromName(sj("鈴木 一郎"));
    smtp.SetTo(sj("山田 太郎 <taro@example.jp>"));
    if (i % 3 == 0)
        smtp.SetCc("hanako@example.jp, jiro@example.jp");
    smtp.SetSubject(sj("【ご確認】お見積りの件 第") + std::to_string(i) + sj("号"));
    std::string body;
    const size_t target = 1500 + rng() % 4500; // 1.5 to 6 KB of code page 932 text
    std::uniform_int_distribution<size_t> pick(0, std::size(kSentences) - 1);
    // Whole sentences are added until the target is reached, so a body ends a little above it and
    // no double-byte character is cut in half.
    while (body.size() < target)
        body += sj(kSentences[pick(rng)]) + "\r\n";
    smtp.SetText(body);
    if (i % 5 == 0)
        smtp.AttachFile(attachment.string());
    // Each mail sent a minute before the next, as in a real mailbox.
    std::string raw = smtp.Compose();
    // Only the text up to the line end is exchanged, so the CRLF stays in place. Compose has to
    // have written a Date header: without one, replace would throw.
    const size_t date = raw.find("Date: ");
    const size_t end = raw.find("\r\n", date);
    raw.replace(date, end - date, "Date: " + sent.toString(Qt::RFC2822Date).toStdString());
    // The two extra bytes take the CRLF along; leaving it would put an empty line into the header
    // and end it early.
    if (const size_t id = raw.find("Message-ID: "); g_noIds && id != std::string::npos)
        raw.erase(id, raw.find("\r\n", id) + 2 - id);
    return raw;
}

// Fills the account's store with copies of one stored mail under other Message-IDs and dates, in one
// transaction: the store a receive run meets after years of use.
bool fillStore(CAccount& account, int count, const QDateTime& base, bool shared)
{
    // The first mail goes through the engine, which fills the columns its own way. The rest are
    // made in SQL from that row, which is far quicker than storing thousands of mails one by one.
    CMailData seed;
    seed.Subject = sj("過去のメール");
    seed.From = "old@example.com";
    seed.MessageID = g_noIds ? "" : "<seed@example.com>";
    seed.Body = std::string(3000, 'x');
    seed.Record.BoxID = 1;
    seed.Record.RecvAttr = 1;
    if (account.StoreMail(&seed, false, nullptr) != 0)
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(tv::cp::toUtf8(account.DbPath()).c_str(), &db) != SQLITE_OK)
        return false;
    // Collations belong to a connection, not to the database file. SQLite refuses a statement that
    // needs TVJET on a connection where it isn't registered, so this comes before any work on the
    // table.
    sqlite3_create_collation_v2(db, "TVJET", SQLITE_UTF8, nullptr, tv::dao::jetCollation, nullptr);
    // The engine's strings are in code page 932 while SQLite takes UTF-8, hence the conversion of
    // table and column names. The double quotes make SQLite read the table name as an identifier.
    const std::string table = "\"" + tv::cp::toUtf8(sj("メールデータ")) + "\"";
    const std::string id = tv::cp::toUtf8(sj("メールＩＤ")), time = tv::cp::toUtf8(sj("サーバー送信日時"));
    std::string columns, values;
    sqlite3_stmt* info = nullptr;
    // The column list is read from the database instead of being written out here, so a change of
    // the table's columns needs no change in this function. Field 1 of each result row is the
    // column name.
    sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &info, nullptr);
    while (sqlite3_step(info) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        // The mail's key is left out of both lists, so a copy gets a key of its own instead of
        // colliding with the seed's.
        if (name == id)
            continue;
        columns += (columns.empty() ? "\"" : ", \"") + name + "\"";
        values += values.empty() ? "" : ", ";
        // Columns copy themselves except for the two that vary. For columns A, Messageid and B the
        // select list becomes "A", ?1, "B", in the same order as the column list.
        values += name == "Messageid" ? "?1" : name == time ? "?2" : "\"" + name + "\"";
    }
    sqlite3_finalize(info);
    sqlite3_stmt* insert = nullptr;
    // The WHERE clause matches the seed row alone, so one step inserts one copy. It relies on
    // StoreMail having put the new row's key into seed.Record.MailID.
    const std::string sql = "INSERT INTO " + table + " (" + columns + ") SELECT " + values + " FROM " + table +
                            " WHERE \"" + id + "\" = " + std::to_string(seed.Record.MailID);
    // Without the surrounding transaction SQLite would commit after each insert and sync the file
    // each time, which would make filling 20,000 mails very slow.
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
    // Starts at 1 because the seed is already in the store: a count of 20,000 makes 19,999 copies.
    for (int i = 1; ok && i < count; ++i) {
        const std::string messageId = g_noIds ? std::string() : "<old" + std::to_string(i) + "@example.com>";
        // SQLITE_TRANSIENT makes SQLite copy the text, as messageId lives only for this turn of
        // the loop.
        sqlite3_bind_text(insert, 1, messageId.c_str(), -1, SQLITE_TRANSIENT);
        const QDateTime when = sendTime(base, i, true);
        // An OLE date: whole days since 30 December 1899 plus the passed fraction of the day, with
        // 86,400,000 ms to a day. 06:00 on 1 January 1900 gives 2.25.
        const double ole =
            double(QDate(1899, 12, 30).daysTo(when.date())) + when.time().msecsSinceStartOfDay() / 86400000.0;
        sqlite3_bind_double(insert, 2, shared ? ole : 40000.0 + i / 1440.0); // else one a minute, in 2009
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A statement has to be reset before its parameters can be bound again for the next copy.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // After a failed insert COMMIT is skipped, and closing the connection rolls the open
    // transaction back, so the copies are stored together or not at all.
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void printPeer(const char* name, int fetched, int status, size_t left, double seconds)
{
    // The maximum with 1 keeps the time per mail finite when a peer fetched nothing; the rate is
    // then simply 0.
    std::printf("%-22s %5d mails fetched (exit %d, %zu left on the server)  %8.3f s  %8.1f mails/s  %7.2f ms/mail\n",
                name, fetched, status, left, seconds, fetched / seconds, seconds * 1000 / std::max(fetched, 1));
}

int countMatches(const std::string& text, const std::string& needle)
{
    int n = 0;
    // The search goes on one byte after the last hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int alreadyStored = argc > 2 ? std::atoi(argv[2]) : 20000;
    const std::string options = argc > 3 ? argv[3] : "";
    // The options are looked up as substrings, so their order and separator don't matter:
    // "noid,nogetmail" switches both on.
    g_noIds = options.find("noid") != std::string::npos;
    const bool withGetmail = options.find("nogetmail") == std::string::npos;
    // The process ID in the name keeps runs at the same time out of each other's folders.
    const fs::path work = fs::temp_directory_path() / ("tavrel-receive-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    for (const char* sub : {"config", "data", "runtime"}) {
        fs::create_directories(work / sub);
        ::chmod((work / sub).c_str(), 0700);
    }
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The variables above must be set before Qt starts. The platform is set without overwriting,
    // so one chosen by the caller stays in force.
    QApplication app(argc, argv);

    // SMTP stays off because the mails are put into the mailbox with deliver; the TLS ports are
    // needed for the POP3S connections of all three programs.
    MailServers servers(MailServers::Options{.smtp = false, .tlsPorts = true});
    if (!servers.error().empty()) {
        std::fprintf(stderr, "servers: %s\n", servers.error().c_str());
        return 1;
    }
    // The local server's certificate has to be known to the client code before RunReceive connects
    // over TLS.
    tv::inet::addTrustedCaCertificates(servers.certificateFile());

    const fs::path attachment = work / "estimate.pdf";
    {
        // A fixed seed gives the same attachment in each run. The bytes are random, and the PDF
        // header counts towards the 20,000.
        std::mt19937 rng(7);
        std::string bytes = "%PDF-1.4\n";
        while (bytes.size() < 20000)
            bytes += char(rng() & 0xFF);
        std::ofstream(attachment, std::ios::binary) << bytes;
    }
    for (const bool shared : {false, true}) {
        std::printf("\n== %s ==\n",
                    shared ? "the mails and the stored mails share 20 send times" : "every mail has its own send time");
        // Seeded anew in both passes, so they get the same lengths and sentences and differ in the
        // send times alone.
        std::mt19937 rng(42);
        std::vector<std::string> mails;
        size_t totalBytes = 0;
        // The milliseconds are dropped because a mail's Date header carries whole seconds;
        // otherwise the stored times computed from base would miss those of the new mails by a
        // fraction.
        const QDateTime base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        for (int i = 1; i <= count; ++i) {
            mails.push_back(makeMail(i, rng, attachment, sendTime(base, i, shared)));
            totalBytes += mails.back().size();
        }
        std::printf("%d mails%s, %.1f KB on average, every fifth with a 20 KB attachment\n", count,
                    g_noIds ? " without a Message-ID" : "", double(totalBytes) / count / 1024);

        // Tavrel's receive run, into a store that holds many mails already.
        servers.removeMails(MailServers::kUser, ""); // what a peer left behind
        for (const std::string& raw : mails)
            servers.deliver(MailServers::kUser, raw);
        CAccount account;
        account.Title = "Bench";
        // Each pass has a folder of its own, so the second doesn't meet the mails received in the
        // first.
        if (account.CreateFolder((work / "data" / (shared ? "@MBX2" : "@MBX")).string()) != 0)
            return 1;
        // fillStore stores its seed mail even for a count of 0, so an empty store is had only by
        // not calling it.
        if (alreadyStored > 0 && !fillStore(account, alreadyStored, base, shared)) {
            std::fprintf(stderr, "could not fill the store\n");
            return 1;
        }
        std::printf("store holds %d mails before the run\n", alreadyStored);
        account.Pop = servers.tlsAddress();
        account.PopPort = 995;
        account.PopUser = MailServers::kUser;
        account.Poppass = MailServers::kPassword;
        Clock::time_point start = Clock::now();
        const int result = account.RunReceive(true);
        const double ours = secondsSince(start);
        // The box set is loaded before CMailSet takes it by reference. The mails put in beforehand
        // are then subtracted, leaving those this run stored.
        account.cact9_LoadBoxSet();
        CMailSet inbox(account.Folder(), *account.BoxSet(), 1, 1);
        const int stored = inbox.GetMailCount(0) - alreadyStored;
        std::printf(
            "%-22s %5d mails stored  (result %d, %zu left on the server)  %8.3f s  %8.1f mails/s  %7.2f ms/mail\n",
            "Tavrel receive run", stored, result, servers.mailbox(MailServers::kUser).size(), ours, stored / ours,
            ours * 1000 / stored);
        const tv::ReceiveCosts& costs = tv::receiveCosts();
        // Turns the run's seconds into milliseconds per mail: for 2,000 mails the factor is 0.5,
        // so 4 s of storing print as 2 ms. The sync time is part of the store time and is
        // therefore not subtracted again for "other".
        const double per = 1000.0 / std::max(stored, 1);
        std::printf(
            "  per mail: listing %.2f ms, fetch and parse %.2f ms, duplicate test %.2f ms, store %.2f ms "
            "(of it syncing blocks and attachment lists %.2f ms), deleting on the server %.2f ms, other %.2f ms\n",
            costs.listing * per, costs.fetch * per, costs.duplicate * per, costs.store * per, costs.blockSync * per,
            costs.cleanup * per,
            (ours - costs.listing - costs.fetch - costs.duplicate - costs.store - costs.cleanup) * per);

        // fetchmail on the same mails over POP3S, each handed to an MDA appending to an mbox.
        servers.removeMails(MailServers::kUser, ""); // what a peer left behind
        // The same texts are delivered again in the same order, so fetchmail starts with the
        // mailbox that Tavrel had.
        for (const std::string& raw : mails)
            servers.deliver(MailServers::kUser, raw);
        // The MDA appends to the file, so a name shared by both passes would count the first
        // pass's mails again in the second.
        const fs::path mbox = work / (shared ? "fetchmail2.mbox" : "fetchmail.mbox");
        const fs::path rc = work / "fetchmailrc";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // fetchmail reads it. The common name localhost is what the certificate is checked
        // against, whatever address is polled.
        std::ofstream(rc) << "set no syslog\npoll " << servers.tlsAddress() << " protocol pop3 port 995\n  user \""
                          << MailServers::kUser << "\" password \"" << MailServers::kPassword
                          << "\"\n  fetchall ssl sslcommonname localhost sslcertck sslcertfile \""
                          << servers.certificateFile() << "\"\n  mda \"cat >> " << mbox.string() << "\"\n";
        ::chmod(rc.c_str(), 0600);
        // Home, pid file and error output all point into the work folder, which keeps the run
        // apart from a fetchmail already set up on the machine.
        const std::string command = "FETCHMAILHOME='" + work.string() + "' fetchmail -s -f '" + rc.string() +
                                    "' --pidfile '" + (work / "fetchmail.pid").string() + "' 2>'" +
                                    (work / "fetchmail.err").string() + "'";
        start = Clock::now();
        int status = std::system(command.c_str());
        const double fetchmailTime = secondsSince(start);
        std::ifstream in(mbox, std::ios::binary);
        const std::string fetched((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Mails are counted by their Subject line; the leading newline keeps the word inside a
        // line from counting.
        const int fetchmailCount = countMatches(fetched, "\nSubject: ");
        // system returns a wait status, not the exit code itself: an exit code of 1 arrives as
        // 256, and WEXITSTATUS takes the 1 out.
        printPeer("fetchmail (mda, mbox)", fetchmailCount, WEXITSTATUS(status),
                  servers.mailbox(MailServers::kUser).size(), fetchmailTime);
        if (status != 0) {
            std::ifstream err(work / "fetchmail.err");
            std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(err), {}).c_str());
        }

        // getmail6 on the same mails over POP3S into a Maildir.
        if (!withGetmail) {
            std::printf("Tavrel mails/s over fetchmail's: %.2f\n", (stored / ours) / (fetchmailCount / fetchmailTime));
            continue;
        }
        servers.removeMails(MailServers::kUser, ""); // what a peer left behind
        for (const std::string& raw : mails)
            servers.deliver(MailServers::kUser, raw);
        const fs::path maildir = work / (shared ? "getmail-maildir2" : "getmail-maildir");
        // getmail6 delivers as an unprivileged user only.
        const passwd* nobody = ::getpwnam("nobody");
        // The empty name stands for the Maildir itself, which must change owner like its three
        // subfolders so that the unprivileged user can deliver into it.
        for (const char* sub : {"", "cur", "new", "tmp"}) {
            fs::create_directories(maildir / sub);
            if (nobody && ::chown((maildir / sub).c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                std::perror("chown");
        }
        const fs::path getmailDir = work / "getmail";
        fs::create_directories(getmailDir);
        // Both passes use the same getmail folder, where getmail remembers the mails it has seen;
        // read_all makes it fetch them regardless.
        std::ofstream(getmailDir / "getmailrc")
            << "[retriever]\ntype = SimplePOP3SSLRetriever\nserver = " << servers.tlsAddress()
            << "\nport = 995\nusername = " << MailServers::kUser << "\npassword = " << MailServers::kPassword
            << "\nca_certs = " << servers.certificateFile()
            << "\n\n[destination]\ntype = Maildir\npath = " << maildir.string() << "/\n"
            << (nobody ? "user = nobody\n" : "") << "\n[options]\nread_all = true\ndelete = true\nverbose = 0\n";
        const std::string getmail = "getmail --getmaildir '" + getmailDir.string() + "' --rcfile getmailrc 2>'" +
                                    (work / "getmail.err").string() + "'";
        start = Clock::now();
        status = std::system(getmail.c_str());
        const double getmailTime = secondsSince(start);
        int getmailCount = 0;
        // A Maildir keeps one file per mail, and freshly delivered ones lie in "new", so the
        // number of entries is the number of mails.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(maildir / "new"))
            ++getmailCount;
        printPeer("getmail6 (Maildir)", getmailCount, WEXITSTATUS(status), servers.mailbox(MailServers::kUser).size(),
                  getmailTime);
        if (status != 0) {
            std::ifstream err(work / "getmail.err");
            std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(err), {}).c_str());
        }

        // The quicker peer sets the measure: at 100 and 150 mails/s for the peers, 300 for Tavrel
        // prints 2.00.
        const double faster = std::max(fetchmailCount / fetchmailTime, getmailCount / getmailTime);
        std::printf("Tavrel mails/s over the faster peer's: %.2f (goal 1.5)\n", (stored / ours) / faster);
        std::printf("Tavrel mails/s over fetchmail's: %.2f%s\n", (stored / ours) / (fetchmailCount / fetchmailTime),
                    shared ? " (goal 4)" : "");
    }

    std::error_code ec;
    // With the error code this overload doesn't throw, so a file that can't be removed doesn't
    // spoil a finished run.
    fs::remove_all(work, ec);
    return 0;
}
