// The main program for the screen reader check: one account with Japanese mails in its inbox, the
// real modules and the real speech module of the product folder; the program then starts as usual.
// screenreader_check.py drives it by keys beside a screen reader.

#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "main/TavrelApp.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"

#include <QApplication>

using tv::cp::sj;

namespace {

bool addMail(const std::string& folder, const char* subject, const char* from, const char* body, uint16_t day)
{
    CMailDatabase db;
    if (db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0) != 0)
        return false;
    CMailData mail;
    mail.Subject = sj(subject);
    mail.From = sj(from);
    mail.To = "taro@example.jp";
    mail.Body = sj(body);
    mail.Record.BoxID = 1;
    mail.Record.RecvAttr = 2;
    mail.Record.SendRecvTime = {2026, 12, 0, day, 9, 5, 0, 0};
    mail.Record.ServerRecvTime = mail.Record.SendRecvTime;
    if (mail.BuildTextBlock() != 0)
        return false;
    char* block = nullptr;
    int32_t size = 0;
    MailRecord* rec = nullptr;
    mail.GetTextBlock(&block, &size, &rec);
    return db.AddMail(*rec, block, size) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    CAccount account;
    account.Title = "taro";
    account.FromName = sj("山田太郎");
    account.FromMail = "taro@example.jp";
    if (account.CreateFolder(tv::os::fromFsPath(tv::os::dataDir() / "@MBX") + "/") != 0)
        return 2;
    const std::string folder = account.Folder();
    if (!addMail(folder, "会議の件", "花子 <hanako@example.jp>", "太郎さん\r\n会議は明日です。\r\n", 17) ||
        !addMail(folder, "出張報告", "次郎 <jiro@example.jp>", "報告書を送ります。\r\n", 16))
        return 4;
    CTAVRELApp app;
    if (app.InitInstance({}) != CTAVRELApp::Start::Running)
        return 3;
    QApplication::exec();
    app.ExitInstance();
    return 0;
}
