#pragma once
// Address CSV files: code page 932 lines ended by CR LF, split at every comma (never inside a
// double-byte character), without a quoting convention. A source is opened read-only.

#include <cstdio>
#include <string>
#include <vector>

inline constexpr int kCsvMaxFields = 254;
// The longest line kept; the rest of a longer line is skipped.
inline constexpr size_t kCsvMaxLineBytes = 64 * 1024;

class CAddressCsvFile {
public:
    CAddressCsvFile() = default;
    virtual ~CAddressCsvFile(); // closes
    CAddressCsvFile(const CAddressCsvFile&) = delete;
    CAddressCsvFile& operator=(const CAddressCsvFile&) = delete;

    // Reading opens an existing regular file read-only; writing creates or empties it. False when a
    // file is open already or the file cannot be opened (or is no regular file).
    bool Open(const char* path, bool write);
    // False when the data could not be written completely.
    bool Close();

    // The next line (at most kCsvMaxLineBytes of it) split at commas into at most count fields (an
    // empty piece stays empty, a lead byte without its trail byte and a NUL are dropped); false at the
    // end of the file, without an open file or on a read error.
    bool ReadFields(std::vector<std::string>& fields, int count);
    // The fields joined with commas and a line break; false when nothing is open or the write fails.
    bool WriteFields(const std::vector<std::string>& fields);

    // The text without its first and last character when it is longer than one character and both
    // are the quote.
    static std::string StripQuotes(const std::string& text, char quote);

private:
    std::FILE* m_file = nullptr;
    bool m_writing = false;
    bool m_failed = false;
};
