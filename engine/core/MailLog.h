#pragma once
// The receive and send logs: one text entry per stored or sent mail, collected during a run and
// appended to "受信.log" or "送信.log" in the account folder at its end.

#include "engine/core/MailRecord.h"

#include <memory>
#include <string>

class CMailData;

class CMailLog {
public:
    CMailLog() = default;
    ~CMailLog() = default;

    int Start();
    int AddMail(const CMailData& mail);
    static void FormatDate(const SYSTEMTIME& time, std::string& out);
    int WriteFile(const std::string& folder, bool receive);
    int Drop();

private:
    std::unique_ptr<std::string> m_file;
};
