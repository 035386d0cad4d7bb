// Send run figures: queued mails of realistic size handed to a local Exim (SMTP with STARTTLS and
// authentication) by one send run, each moved to the sent box afterwards; then the same mails, as the
// run composed them, submitted by Python's smtplib in one session, side by side.
//
// Usage: send_bench [mails] [--syncs]   (default 500). Needs exim4-daemon-light, dovecot-pop3d and
// python3; with --syncs also strace, which counts the run's sync calls and file creations per mail.

#include "bench/BenchClock.h"
#include "bench/BenchSyscalls.h"
#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/RunCosts.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/os/Paths.h"
#include "tests/support/MailServers.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// A mail as people write them: Japanese subject and text of 1-8 KB, every tenth with a 40 KB file.
void fillMail(CMailData& mail, int i, std::mt19937& rng, const std::string& attachment)
{
    // main calls this in two loops, for the send run and for smtplib. The generator is used once
    // per mail, so two loops with the same seed and the same order of i build the same mails.
    mail.Clear();
    mail.To = "hanako@example.jp";
    if (i % 5 == 0)
        mail.Cc = "taro@example.jp";
    mail.Subject = sj("【ご連絡】定例会議の議事録について（第") + std::to_string(i) + sj("回）");
    const std::string line = sj("本日の会議の内容を以下のとおり共有いたします。ご確認をお願いします。") + "\r\n";
    std::string body;
    // The size lies between 1,024 and 8,191 bytes and is tested before a line is added, so the
    // body ends less than one line above it.
    for (size_t size = 1024 + rng() % 7168; body.size() < size;)
        body += line;
    mail.SetBody(body);
    if (i % 10 == 0)
        mail.AddAttachment(attachment, sj("資料.pdf"));
}

} // namespace

int main(int argc, char** argv)
{
    // At least one mail is sent, since count is a divisor below; text that isn't a number reads as
    // 0 and becomes 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    // Recognized only as the second argument, so the number of mails has to be given with it.
    const bool countCalls = argc > 2 && std::string(argv[2]) == "--syncs";
    const fs::path root = fs::temp_directory_path() / ("tavrel-send-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // Settings and keys of the run stay in its own folder.
    for (const char* dir : {"config", "data", "runtime"}) {
        fs::create_directories(root / dir);
        fs::permissions(root / dir, fs::perms::owner_all);
    }
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt and the settings code find the folders through the environment, so the variables are set
    // before this point.
    QApplication app(argc, argv);

    // Failures from the send run onwards are noted here instead of returning, so that the
    // comparison still runs and the folder is removed.
    int rc = 0;
    {
        // The block around servers and account ends before the folder is deleted, so both are gone
        // by the time their files are.
        tv::test::MailServers servers;
        if (!servers.error().empty()) {
            std::fprintf(stderr, "servers: %s\n", servers.error().c_str());
            return 1;
        }
        tv::inet::addTrustedCaCertificates(servers.certificateFile());
        CAccount account;
        account.Title = "bench";
        if (account.CreateFolder(tv::os::fromFsPath(root / "data" / "@MBX") + "/") != 0)
            return 1;
        account.Smtp = "127.0.0.1";
        account.SmtpPort = servers.smtpPort();
        account.PopUser = tv::test::MailServers::kUser;
        account.Poppass = tv::test::MailServers::kPassword;
        account.SmtpAuth = 1;
        account.FromName = sj("山田太郎");
        account.FromMail = "taro@example.jp";

        const fs::path file = root / "attachment.bin";
        {
            std::mt19937 bytes(7);
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < 40 * 1024; ++i)
                out.put(char(bytes()));
        }
        // The smtplib part below starts from this same seed; changing one without the other would
        // make the two sides send different mails.
        std::mt19937 rng(42);
        for (int i = 1; i <= count; ++i) {
            CMailData mail;
            fillMail(mail, i, rng, tv::os::fromFsPath(file));
            // All mails are queued before the clock starts, so composing and storing the queue
            // isn't part of the measured run.
            if (account.SubmitMail(&mail, true, false) != 0)
                return 1;
        }

        // Starts after queueing, so the calls counted are those of the send run. It is stopped
        // only once the time has been taken, which keeps the stopping out of the figure.
        std::optional<SyscallCount> calls;
        if (countCalls)
            calls.emplace(root / "send.strace");
        const auto start = Clock::now();
        account.RunSend();
        const double seconds = secondsSince(start);
        if (calls)
            calls->stop();
        std::printf("send run: %d mails in %.3f s  %8.1f mails/s  %8.2f ms/mail\n", count, seconds, count / seconds,
                    seconds * 1000 / count);
        // A negative sync count leaves the line out, as there is then no figure to print.
        if (calls && calls->syncs >= 0)
            std::printf("  per mail: %.2f sync calls, %.2f files created (counted by strace, which slows the run)\n",
                        double(calls->syncs) / count, double(calls->creations) / count);
        const tv::SendCosts& costs = tv::sendCosts();
        // Run totals in seconds become milliseconds per mail: with 500 mails the factor is 2, so
        // 1.5 s of transfer print as 3 ms.
        const double per = 1000.0 / count;
        std::printf("  per mail: read %.2f ms, compose and send %.2f ms, move to the sent box %.2f ms, other %.2f ms\n",
                    costs.read * per, costs.transfer * per, costs.move * per,
                    (seconds - costs.read - costs.transfer - costs.move) * per);
        // A mail server accepts a mail before delivering it, so the end of the send run doesn't
        // mean that the mails are in the mailbox yet.
        if (!servers.waitForMails(tv::test::MailServers::kOtherUser, size_t(count), 120000)) {
            std::fprintf(stderr, "%zu of the mails arrived\n",
                         servers.mailbox(tv::test::MailServers::kOtherUser).size());
            rc = 1;
        }

        // The same mails through smtplib: one session, STARTTLS, AUTH, one sendmail per mail.
        const fs::path mails = root / "mails";
        fs::create_directories(mails);
        std::mt19937 again(42);
        for (int i = 1; i <= count; ++i) {
            CMailData mail;
            fillMail(mail, i, again, tv::os::fromFsPath(file));
            tv::inet::SmtpClient smtp;
            // Takes sender, recipients, subject and text from the account and the rebuilt mail,
            // and attaches the file on the same tenth mails as fillMail does.
            smtp.NewMail();
            smtp.SetFrom(account.FromMail);
            smtp.SetFromName(account.FromName);
            smtp.SetTo(mail.To);
            smtp.SetCc(mail.Cc);
            smtp.SetSubject(mail.Subject);
            smtp.SetText(mail.Body);
            if (i % 10 == 0)
                smtp.AttachFile(tv::os::fromFsPath(file));
            // The numbers have no leading zeros, so the script's sorted list runs 1, 10, 100, 2;
            // the order differs from the send run but the set of mails doesn't.
            std::ofstream(mails / (std::to_string(i) + ".eml"), std::ios::binary) << smtp.Compose();
        }
        const fs::path script = root / "send.py";
        // The arguments are port, certificate file, user, password and mail folder, in the order
        // the command below passes them. SMTP delivers by envelope, not by header, so the script
        // adds the second recipient itself when it finds a Cc line.
        std::ofstream(script)
            << "import smtplib, ssl, sys, glob\n"
               "ctx = ssl.create_default_context(cafile=sys.argv[2])\n"
               "s = smtplib.SMTP('127.0.0.1', int(sys.argv[1]))\n"
               "s.starttls(context=ctx)\n"
               "s.login(sys.argv[3], sys.argv[4])\n"
               "for name in sorted(glob.glob(sys.argv[5] + '/*.eml')):\n"
               "    data = open(name, 'rb').read()\n"
               "    rcpt = ['hanako@example.jp'] + (['taro@example.jp'] if b'\\r\\nCc: ' in data else [])\n"
               "    s.sendmail('taro@example.jp', rcpt, data)\n"
               "s.quit()\n";
        // The mailbox still holds the send run's mails, so the wait below is for this number plus
        // count.
        const size_t before = servers.mailbox(tv::test::MailServers::kOtherUser).size();
        const std::string command = "python3 '" + script.string() + "' " + std::to_string(servers.smtpPort()) + " '" +
                                    servers.certificateFile() + "' " + tv::test::MailServers::kUser + " " +
                                    tv::test::MailServers::kPassword + " '" + mails.string() + "'";
        // The peer's time includes starting Python and logging in, as one command covers the whole
        // session.
        const auto peerStart = Clock::now();
        const int status = std::system(command.c_str());
        const double peer = secondsSince(peerStart);
        std::printf("smtplib:  %d mails in %.3f s  %8.1f mails/s  %8.2f ms/mail (exit %d)\n", count, peer, count / peer,
                    peer * 1000 / count, WEXITSTATUS(status));
        // The count cancels out, which leaves the ratio of the times: 2 s against 5 s for smtplib
        // gives 2.50.
        std::printf("Tavrel mails/s over smtplib's: %.2f\n", (count / seconds) / (count / peer));
        if (status != 0 || !servers.waitForMails(tv::test::MailServers::kOtherUser, before + size_t(count), 120000))
            rc = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
