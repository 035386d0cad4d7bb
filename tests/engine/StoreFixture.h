/*
 * Gives engine tests a mail store that is already open and has its boxes before the test body
 * runs. Mails pass through one path: the mail builds its text block, then the block and its record
 * go to AddMail together, and the caller gets the new MailID or an error code. The database member
 * stays open for the whole test, so the helpers write to it without opening it.
 */
#pragma once
// A fresh account folder with a created store and the three standard boxes.

#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "platform/codepage/CodePage.h"
#include "tests/support/TestEnv.h"

#include <cstring>

class StoreTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        std::filesystem::create_directories(root() / "acct");
        // The closing slash is needed, because dbPath() and dataPath() append the file name
        // directly.
        folder = (root() / "acct").string() + "/";
        ASSERT_EQ(db.Open(dbPath(), dataPath(), 1), 0);
        for (const char* name : {"受信ボックス", "送信ボックス", "送信済みボックス"}) {
            BoxRecord box{};
            std::strcpy(box.Name, tv::cp::sj(name).c_str());
            ASSERT_EQ(db.AddBox(box), 0);
        }
    }

    std::string dbPath() const { return folder + "MBX.mdb"; }
    std::string dataPath() const { return folder + "MBX.mtx"; }

    // Stores a mail the way the engine does: build the text block, then add the row.
    int store(CMailDatabase& into, CMailData& mail, int boxId, int recvAttr, int sendAttr)
    {
        mail.Record.BoxID = boxId;
        mail.Record.RecvAttr = recvAttr;
        mail.Record.SendAttr = sendAttr;
        mail.Record.SendRecvTime = {2026, 12, 4, 17, 10, 30, 0, 0};
        if (int rc = mail.BuildTextBlock())
            return rc;
        char* block = nullptr;
        int32_t size = 0;
        MailRecord* rec = nullptr;
        mail.GetTextBlock(&block, &size, &rec);
        return into.AddMail(*rec, block, size);
    }

    int storeSimple(int boxId, const std::string& subject, const std::string& body, int recvAttr = 2, int sendAttr = 0)
    {
        CMailData mail;
        mail.Subject = subject;
        mail.From = "sender@example.jp";
        mail.Body = body;
        int rc = store(db, mail, boxId, recvAttr, sendAttr);
        // MailID is read from mail.Record although AddMail was given *rec, so this relies on
        // GetTextBlock handing out the mail's own record.
        return rc == 0 ? mail.Record.MailID : rc;
    }

    std::string folder;
    CMailDatabase db;
};
