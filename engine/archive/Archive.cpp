#include "engine/archive/Archive.h"

#include "platform/codepage/CodePage.h"

void CArchive::WriteBytes(const void* data, size_t count) { m_out.append(static_cast<const char*>(data), count); }

void CArchive::WriteUInt32(uint32_t value)
{
    const unsigned char b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    WriteBytes(b, 4);
}

void CArchive::WriteCount(uint32_t count)
{
    if (count < 0xFFFF) {
        const unsigned char b[2] = {uint8_t(count), uint8_t(count >> 8)};
        WriteBytes(b, 2);
    } else {
        WriteBytes("\xFF\xFF", 2);
        WriteUInt32(count);
    }
}

uint32_t CArchive::ReadCount()
{
    const uint16_t n = ReadUInt16();
    return n < 0xFFFF ? n : ReadUInt32();
}

void CArchive::WriteString(std::string_view text)
{
    size_t n = text.size();
    if (n < 0xFF) {
        m_out.push_back(char(n));
    } else if (n < 0xFFFE) {
        m_out.push_back(char(0xFF));
        m_out.push_back(char(n & 0xFF));
        m_out.push_back(char(n >> 8));
    } else {
        m_out.append("\xFF\xFF\xFF", 3);
        WriteUInt32(uint32_t(n));
    }
    WriteBytes(text.data(), n);
}

std::string_view CArchive::ReadBytes(size_t count)
{
    if (count > Remaining())
        throw CArchiveError("archive ends early");
    std::string_view part = m_in.substr(m_pos, count);
    m_pos += count;
    return part;
}

uint8_t CArchive::ReadUInt8() { return uint8_t(ReadBytes(1)[0]); }

uint16_t CArchive::ReadUInt16()
{
    std::string_view b = ReadBytes(2);
    return uint16_t(uint8_t(b[0]) | uint8_t(b[1]) << 8);
}

uint32_t CArchive::ReadUInt32()
{
    std::string_view b = ReadBytes(4);
    return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
           uint32_t(uint8_t(b[3])) << 24;
}

// The length prefix of a string; a 0xFF 0xFFFE marker announces a string of 16-bit characters.
uint64_t CArchive::readLength(bool& wide)
{
    uint8_t b = ReadUInt8();
    if (b < 0xFF)
        return b;
    uint16_t w = ReadUInt16();
    if (w == 0xFFFE) {
        if (wide)
            throw CArchiveError("bad string marker");
        wide = true;
        return readLength(wide);
    }
    if (w < 0xFFFF)
        return w;
    uint32_t d = ReadUInt32();
    if (d < 0xFFFFFFFF)
        return d;
    throw CArchiveError("string too long");
}

std::string CArchive::ReadString()
{
    bool wide = false;
    uint64_t n = readLength(wide);
    if (n > (wide ? Remaining() / 2 : Remaining()))
        throw CArchiveError("archive ends early");
    if (!wide)
        return std::string(ReadBytes(size_t(n)));
    std::string_view bytes = ReadBytes(size_t(n) * 2);
    std::u16string text(size_t(n), u'\0');
    for (size_t i = 0; i < n; ++i)
        text[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return tv::cp::fromUtf16(text);
}
