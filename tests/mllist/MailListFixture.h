#pragma once
// The engine module with one account whose store a test fills: mails with the header fields, times,
// read marks and attachments the mail list shows.

#include "engine/core/AttachInfo.h"
#include "mllist/core/MailRow.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Fields left out of a designated initializer take their defaults here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Runs act on the next modal dialog once it is up.
inline void onDialog(std::function<void(QWidget&)> act) { tv::test::onModalWindow(std::move(act)); }

struct TestMail {
    std::string Subject, From, To, Cc;
    int Day = 1;                                                  // December 2026, 09:05 on that day
    int RecvAttr = 2;                                             // 1 read, 2 unread
    std::vector<std::pair<std::string, std::string>> Attachments; // name, bytes
    int BoxId = 1;
    int SendAttr = 0;
    std::string Body = "body";
};

class MailListTest : public PvqsTest {
protected:
    void SetUp() override
    {
        PvqsTest::SetUp();
        if (HasFatalFailure())
            return;
        folder = makeAccount("Home", "Me", "me@example.jp");
        {
            // One box of the user's besides the three standard ones (position 4).
            CMailDatabase db;
            ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
            BoxRecord box{};
            std::strcpy(box.Name, tv::cp::sj("仕事").c_str());
            ASSERT_EQ(db.AddBox(box), 0);
        }
        ASSERT_EQ(begin(), 0);
        void* module = tv::os::loadModule("PVQS");
        engine.Event = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(module, "PVQS_Event"));
        engine.MailData = m_mailData;
        engine.Module = module;
        account = ev(0, PVQS_EV_GETACCOUNT, 1, 1);
        ASSERT_NE(account, 0);
    }

    // Stores the mails in the account's store; returns their mail IDs.
    std::vector<int> store(const std::vector<TestMail>& list)
    {
        std::vector<int> ids;
        CMailDatabase db;
        EXPECT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        for (const TestMail& m : list) {
            CMailData mail;
            mail.Subject = m.Subject;
            mail.From = m.From;
            mail.To = m.To;
            mail.Cc = m.Cc;
            mail.Body = m.Body;
            mail.Record.BoxID = m.BoxId;
            mail.Record.RecvAttr = m.SendAttr ? 0 : m.RecvAttr;
            mail.Record.SendAttr = m.SendAttr;
            mail.Record.AttachCount = int32_t(m.Attachments.size());
            mail.Record.SendRecvTime = {2026, 12, 0, uint16_t(m.Day), 9, 5, 0, 0};
            mail.Record.ServerRecvTime = {2026, 12, 0, uint16_t(m.Day), 9, 5, 0, 0};
            EXPECT_EQ(mail.BuildTextBlock(), 0);
            char* block = nullptr;
            int32_t size = 0;
            MailRecord* rec = nullptr;
            mail.GetTextBlock(&block, &size, &rec);
            rec->AttachCount = int32_t(m.Attachments.size());
            EXPECT_EQ(db.AddMail(*rec, block, size), 0);
            ids.push_back(rec->MailID);
            if (!m.Attachments.empty()) {
                CAttachInfoList attachments;
                for (const auto& [name, bytes] : m.Attachments) {
                    const std::string scratch = folder + "scratch.bin";
                    tv::test::writeFile(tv::os::toFsPath(scratch), bytes);
                    EXPECT_EQ(attachments.Add(scratch, name), 0);
                }
                EXPECT_EQ(attachments.WriteFile(folder + std::to_string(rec->MailID) + ".af"), 0);
            }
        }
        return ids;
    }

    intptr_t openSet(int box) { return ev(account, PVQS_EV_OPENMAILSET, 1, box); }

    MlEngine engine;
    std::string folder;
    intptr_t account = 0;
};
