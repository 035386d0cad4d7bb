// The main program for the screen reader check: a first start without an account, or one account whose
// POP3 server (a private Dovecot) holds two Japanese mails; the real modules and the real speech
// module of the product folder; the program then starts as usual. screenreader_check.py drives it by
// keys beside a screen reader.

#include "engine/core/Account.h"
#include "main/TavrelApp.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "tests/support/MailServers.h"

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <memory>
#include <string>

using tv::cp::sj;

namespace {

std::string encodedWord(const char* utf8)
{
    const std::string jis = tv::cp::cp932ToJis(sj(utf8));
    return "=?ISO-2022-JP?B?" + QByteArray(jis.data(), qsizetype(jis.size())).toBase64().toStdString() + "?=";
}

std::string mail(const char* subject, const char* name, const char* user, const char* body, int day,
                 const char* cc = nullptr)
{
    return "From: " + encodedWord(name) + " <" + user + "@example.jp>\r\nTo: taro@example.jp\r\n" +
           (cc ? std::string("Cc: ") + cc + "\r\n" : std::string()) + "Subject: " + encodedWord(subject) +
           "\r\nDate: " + (day == 16 ? "Wed, " : "Thu, ") + std::to_string(day) +
           " Dec 2026 09:05:00 +0900\r\nMessage-ID: <sr-" + user +
           "@example.jp>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
           tv::cp::cp932ToJis(sj(body));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    // "first": a first start, without an account. Otherwise one account whose POP3 server holds two
    // Japanese mails to receive.
    const bool first = argc > 1 && std::string(argv[1]) == "first";
    std::unique_ptr<tv::test::MailServers> servers;
    if (!first) {
        tv::test::MailServers::Options options;
        options.smtp = false;
        servers = std::make_unique<tv::test::MailServers>(options);
        if (!servers->error().empty()) {
            std::fprintf(stderr, "mail server: %s\n", servers->error().c_str());
            return 5;
        }
        if (!tv::inet::addTrustedCaCertificates(servers->certificateFile()))
            return 6;
        servers->deliver(tv::test::MailServers::kUser,
                         mail("会議の件", "花子", "hanako", "太郎さん\r\n会議は明日です。\r\n", 17));
        servers->deliver(tv::test::MailServers::kUser,
                         mail("出張報告", "次郎", "jiro", "報告書を送ります。\r\n", 16, "saburo@example.jp"));
        CAccount account;
        account.Title = "taro";
        account.FromName = sj("山田太郎");
        account.FromMail = "taro@example.jp";
        if (account.CreateFolder(tv::os::fromFsPath(tv::os::dataDir() / "@MBX") + "/") != 0)
            return 2;
        CAccount stored(account.Folder() + "MBX.acd");
        stored.Pop = "127.0.0.1";
        stored.PopPort = servers->pop3Port();
        stored.PopUser = tv::test::MailServers::kUser;
        stored.Poppass = tv::test::MailServers::kPassword;
        if (stored.Save() != 0)
            return 4;
    }
    CTAVRELApp app;
    if (app.InitInstance({}) != CTAVRELApp::Start::Running)
        return 3;
    std::printf("running\n");
    std::fflush(stdout);
    QApplication::exec();
    app.ExitInstance();
    return 0;
}
