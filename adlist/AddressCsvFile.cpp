#include "adlist/AddressCsvFile.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"

#include <cstdint>

CAddressCsvFile::~CAddressCsvFile() { Close(); }

bool CAddressCsvFile::Open(const char* path, bool write)
{
    if (m_file || !path)
        return false;
    // A source is read only when it is a regular file: a FIFO or a device would hang or never end.
    std::uint64_t size = 0;
    if (!write && tv::os::checkRegularFile(tv::os::toFsPath(path), UINT64_MAX, size) != tv::os::FileCheck::Ok)
        return false;
    m_file = std::fopen(tv::os::toFsPath(path).c_str(), write ? "wbe" : "rbe");
    m_writing = write;
    m_failed = false;
    return m_file != nullptr;
}

bool CAddressCsvFile::Close()
{
    if (!m_file)
        return true;
    bool ok = !m_failed;
    if (m_writing && std::fflush(m_file) != 0)
        ok = false;
    if (std::fclose(m_file) != 0 && m_writing)
        ok = false;
    m_file = nullptr;
    return ok;
}

bool CAddressCsvFile::ReadFields(std::vector<std::string>& fields, int count)
{
    fields.clear();
    if (!m_file || m_writing)
        return false;
    // A line is kept up to kCsvMaxLineBytes; the rest of a longer one is skipped.
    std::string line;
    int c = 0;
    while ((c = std::getc(m_file)) != EOF && c != '\n')
        if (line.size() < kCsvMaxLineBytes)
            line.push_back(static_cast<char>(c));
    if (std::ferror(m_file) || (c == EOF && line.empty()))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string piece;
    auto flush = [&] {
        if (static_cast<int>(fields.size()) < count)
            fields.push_back(piece);
        piece.clear();
    };
    for (size_t i = 0; i < line.size();) {
        const size_t step = tv::cp::charLengthAt(line, i);
        const auto byte = static_cast<unsigned char>(line[i]);
        if (step == 2)
            piece.append(line, i, 2);
        else if (byte == ',')
            flush();
        else if (byte != '\0' && !tv::cp::isLeadByte(byte))
            piece.push_back(static_cast<char>(byte));
        // A lead byte without its trail byte is no character and a NUL would end the stored text
        // early: both are dropped, the rest of the field stays.
        i += step;
    }
    flush();
    return true;
}

bool CAddressCsvFile::WriteFields(const std::vector<std::string>& fields)
{
    if (!m_file || !m_writing)
        return false;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line.push_back(',');
        line += fields[i];
    }
    line += "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size()) {
        m_failed = true;
        return false;
    }
    return true;
}

std::string CAddressCsvFile::StripQuotes(const std::string& text, char quote)
{
    if (text.size() > 1 && text.front() == quote && text.back() == quote)
        return text.substr(1, text.size() - 2);
    return text;
}
