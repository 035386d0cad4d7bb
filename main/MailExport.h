#pragma once
// The mail export file: every mail of one box as code page 932 text with CR LF line ends, each as a
// date line, header lines, an empty line, the body and three empty lines. Read back by MailImport.h.

#include "engine/core/MailDatabase.h"

#include <memory>
#include <string>
#include <string_view>

namespace tv::main {

// Results of the export beyond the data-layer codes.
enum : int {
    EXPORT_OK = 0,
    EXPORT_EMPTY_BOX = 3,
    EXPORT_STORE_NOT_OPEN = -6,
    EXPORT_WRITE_ERROR = -8,
    EXPORT_CANNOT_CREATE = -100,
};

// "Date: Sat, 05 Apr 2003 06:07:08": no day name for a day of week beyond 6, no seconds above 59.
std::string exportDateLine(const SYSTEMTIME& time);
// A header of an address list: "To: a,\r\n    b" — split at every comma, the continuation lines
// indented by the header name's length, the commas and spaces after each comma dropped.
std::string foldAddressList(std::string_view name, std::string_view list);
// One mail as the export file holds it. block is the mail's text block (null when it has none); the
// sender is used when the mail has no From. Header texts of 256 bytes or more come whole from the block.
std::string formatExportMail(const MailRecord& rec, const char* block, int32_t boxId, std::string_view fromName,
                             std::string_view fromMail);

// What a chosen file path is. Import: 1 missing, 2 a folder, 10 a file. Export: 20 missing, 2 a folder,
// 3 a file that cannot be written, 30 a writable file.
enum : int {
    TARGET_MISSING = 1,
    TARGET_FOLDER = 2,
    TARGET_READ_ONLY = 3,
    TARGET_FILE = 10,
    TARGET_NEW = 20,
    TARGET_EXISTING = 30,
};
int checkTransferTarget(const std::string& path, bool import);

class CMailTextExporter {
public:
    // fromName and fromMail: the account's sender, for mails without a From.
    CMailTextExporter(std::string fromName, std::string fromMail);
    ~CMailTextExporter();
    CMailTextExporter(const CMailTextExporter&) = delete;
    CMailTextExporter& operator=(const CMailTextExporter&) = delete;

    // Opens the store and loads every mail of the box, oldest first: 0, EXPORT_EMPTY_BOX, or a
    // data-layer code (EXPORT_STORE_NOT_OPEN when the store does not open).
    int Load(const std::string& dbPath, const std::string& dataPath, int32_t boxId, int& count);
    // Writes the loaded mails to the file (replaced): 0, EXPORT_CANNOT_CREATE, EXPORT_WRITE_ERROR or the
    // data-layer code of a block read. written counts the mails written completely.
    int Write(const std::string& path, int& written);
    // Releases the loaded mails and closes the store.
    void Release();

private:
    std::string m_fromName;
    std::string m_fromMail;
    std::unique_ptr<CMailDatabase> m_db;
    MailRecord* m_mails = nullptr;
    int m_count = 0;
    int32_t m_boxId = -1;
};

} // namespace tv::main
