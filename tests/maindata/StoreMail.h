#pragma once
// Storing a mail straight into a store the way the engine does: text block first, then the row.

#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"

#include <gtest/gtest.h>

// Stores an inbox mail with all three times set to time.
inline void storeMail(CMailDatabase& db, CMailData& mail, SYSTEMTIME time)
{
    mail.Record.BoxID = 1;
    mail.Record.RecvAttr = 2;
    mail.Record.ServerRecvTime = mail.Record.SendRecvTime = mail.Record.ServerSendTime = time;
    ASSERT_EQ(mail.BuildTextBlock(), 0);
    char* block = nullptr;
    int32_t size = 0;
    MailRecord* rec = nullptr;
    mail.GetTextBlock(&block, &size, &rec);
    ASSERT_EQ(db.AddMail(*rec, block, size), 0);
}
