#pragma once
// Storing the benchmarks' generated mails.

#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"

#include <cstdint>

// Adds a mail whose text block is built (BuildTextBlock) to the store; AddMail's result. The
// stored record, with its new id, through *stored when asked for.
inline int addBuiltMail(CMailDatabase& db, CMailData& mail, MailRecord** stored = nullptr)
{
    char* block = nullptr;
    int32_t size = 0;
    MailRecord* rec = nullptr;
    mail.GetTextBlock(&block, &size, &rec);
    const int result = db.AddMail(*rec, block, size);
    if (stored != nullptr)
        *stored = rec;
    return result;
}
