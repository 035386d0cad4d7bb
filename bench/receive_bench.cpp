// Receiving: a receive run fetching 2,000 mails of realistic size (Japanese text of a few KB, every
// fifth with an attachment) from a local Dovecot over STLS and storing them, then fetchmail fetching
// the same mails from the same server into an mbox through an MDA, side by side.
//
// Usage: receive_bench [mails]. Needs dovecot-pop3d, openssl and fetchmail.

#include "engine/Account.h"
#include "engine/Box.h"
#include "engine/MailSet.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "tests/support/MailServers.h"

#include <QApplication>
#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

using tv::cp::sj;
using tv::test::MailServers;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

std::string makeMail(int i, std::mt19937& rng, const fs::path& attachment)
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
    while (body.size() < target)
        body += sj(kSentences[pick(rng)]) + "\r\n";
    smtp.SetText(body);
    if (i % 5 == 0)
        smtp.AttachFile(attachment.string());
    // Each mail sent a minute before the next, as in a real mailbox.
    std::string raw = smtp.Compose();
    const size_t date = raw.find("Date: ");
    const size_t end = raw.find("\r\n", date);
    const QDateTime sent = QDateTime::currentDateTime().addSecs(-60 * (3000 - i));
    return raw.replace(date, end - date, "Date: " + sent.toString(Qt::RFC2822Date).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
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
    QApplication app(argc, argv);

    MailServers servers(MailServers::Options{.smtp = false});
    if (!servers.error().empty()) {
        std::fprintf(stderr, "servers: %s\n", servers.error().c_str());
        return 1;
    }
    tv::inet::addTrustedCaCertificates(servers.certificateFile());

    const fs::path attachment = work / "estimate.pdf";
    {
        std::mt19937 rng(7);
        std::string bytes = "%PDF-1.4\n";
        while (bytes.size() < 20000)
            bytes += char(rng() & 0xFF);
        std::ofstream(attachment, std::ios::binary) << bytes;
    }
    std::mt19937 rng(42);
    std::vector<std::string> mails;
    size_t totalBytes = 0;
    for (int i = 1; i <= count; ++i) {
        mails.push_back(makeMail(i, rng, attachment));
        totalBytes += mails.back().size();
    }
    std::printf("%d mails, %.1f KB on average, every fifth with a 20 KB attachment\n", count,
                double(totalBytes) / count / 1024);

    // Tavrel's receive run.
    for (const std::string& raw : mails)
        servers.deliver(MailServers::kUser, raw);
    CAccount account;
    account.Title = "Bench";
    if (account.CreateFolder((work / "data" / "@MBX").string()) != 0)
        return 1;
    account.Pop = "127.0.0.1";
    account.PopPort = servers.pop3Port();
    account.PopUser = MailServers::kUser;
    account.Poppass = MailServers::kPassword;
    Clock::time_point start = Clock::now();
    const int result = account.RunReceive(true);
    const double ours = secondsSince(start);
    account.cact9_LoadBoxSet();
    CMailSet inbox(account.Folder(), *account.BoxSet(), 1, 1);
    const int stored = inbox.GetMailCount(0);
    std::printf("Tavrel receive run   %5d mails stored (result %d, %zu left on the server)  %8.3f s  %8.1f mails/s  %7.2f ms/mail\n",
                stored, result, servers.mailbox(MailServers::kUser).size(), ours, stored / ours, ours * 1000 / stored);

    // fetchmail on the same mails, each handed to an MDA appending to an mbox.
    for (const std::string& raw : mails)
        servers.deliver(MailServers::kUser, raw);
    const fs::path mbox = work / "fetchmail.mbox";
    const fs::path rc = work / "fetchmailrc";
    std::ofstream(rc) << "set no syslog\npoll 127.0.0.1 protocol pop3 port " << servers.pop3Port() << "\n  user \""
                      << MailServers::kUser << "\" password \"" << MailServers::kPassword
                      << "\"\n  fetchall sslcommonname localhost sslcertck sslcertfile \"" << servers.certificateFile() << "\"\n  mda \"cat >> "
                      << mbox.string() << "\"\n";
    ::chmod(rc.c_str(), 0600);
    const std::string command = "FETCHMAILHOME='" + work.string() + "' fetchmail -s -f '" + rc.string() +
                                "' --pidfile '" + (work / "fetchmail.pid").string() + "' 2>'" +
                                (work / "fetchmail.err").string() + "'";
    start = Clock::now();
    const int status = std::system(command.c_str());
    const double theirs = secondsSince(start);
    std::ifstream in(mbox, std::ios::binary);
    const std::string fetched((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int fetchedCount = 0;
    for (size_t at = fetched.find("\nMessage-ID: "); at != std::string::npos; at = fetched.find("\nMessage-ID: ", at + 1))
        ++fetchedCount;
    std::printf("fetchmail (mda)      %5d mails fetched (exit %d, %zu left on the server)  %8.3f s  %8.1f mails/s  %7.2f ms/mail\n",
                fetchedCount, WEXITSTATUS(status), servers.mailbox(MailServers::kUser).size(), theirs,
                fetchedCount / theirs, theirs * 1000 / std::max(fetchedCount, 1));
    if (status != 0) {
        std::ifstream err(work / "fetchmail.err");
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(err), {}).c_str());
    }
    std::printf("time ratio Tavrel / fetchmail: %.2f\n", ours / theirs);

    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
