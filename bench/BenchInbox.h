#pragma once
// The mail-list benchmarks' box: one account whose inbox holds n generated Japanese mails.

#include "bench/BenchMail.h"
#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// Makes the account under base's data folder and fills its inbox with n mails (subjects in a
// scrambled order, 97 senders, a fifth with a Cc, two thirds read, dates over 28 days). False, with
// the reason printed, when the account or a mail cannot be stored.
inline bool makeBenchInbox(const std::filesystem::path& base, int n)
{
    using tv::cp::sj;
    CAccount account;
    account.Title = "Bench";
    account.FromMail = "me@example.jp";
    if (account.CreateFolder(tv::os::fromFsPath(base / "data" / "TavRel" / "@MBX") + "/") != 0) {
        std::printf("cannot create the account\n");
        return false;
    }
    const std::string folder = account.Folder();
    CMailDatabase db;
    if (db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0) != 0) {
        std::printf("cannot open the store\n");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        CMailData mail;
        mail.Subject = sj("【お知らせ】定例会議の議事録 第") + std::to_string((i * 7919) % n) + sj("回");
        mail.From = sj("山田 太郎 <taro") + std::to_string(i % 97) + "@example.co.jp>";
        mail.To = "me@example.jp";
        mail.Cc = i % 5 == 0 ? "Kato <kato@example.jp>, sato@example.jp" : "";
        mail.Body = sj("本日の会議の内容を共有いたします。\r\n");
        mail.Record.BoxID = 1;
        mail.Record.RecvAttr = i % 3 ? 1 : 2;
        const auto day = uint16_t(1 + (i * 31) % 28);
        mail.Record.SendRecvTime = mail.Record.ServerRecvTime = {2026, 12, 0, day, uint16_t(i % 24), 5, 0, 0};
        mail.BuildTextBlock();
        if (addBuiltMail(db, mail) != 0) {
            std::printf("store failed at mail %d\n", i);
            return false;
        }
    }
    return true;
}
