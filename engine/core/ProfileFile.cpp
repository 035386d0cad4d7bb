/*
 * Reads and writes typed values in one section of an INI file through the profile functions. The
 * short accessors lead to ReadValue or WriteValue, which convert between text and the caller's
 * bytes. The object holds just the path and the section name, so each call goes to the profile
 * functions again. SetSection must come first, as an empty section makes reads return 0 and writes
 * return kValueNothingToWorkOn.
 */
#include "engine/core/ProfileFile.h"

#include "engine/core/SjisText.h"
#include "platform/profile/Profile.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The decimal number at the start of the text ("%d": blanks, a sign, digits); false when there is none
// or it does not fit an int.
bool scanInt(const char* text, int& value)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+')
        ++text;
    const char* end = text + std::strlen(text);
    // Parsing stops at the first character that is not a digit: "12abc" gives 12. A number too
    // large for an int, such as 99999999999, is an error and leaves value unchanged.
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr != text;
}

// Stores the low width bytes of the number; the width stored, 0 for another width.
int storeInt(int value, void* buffer, int width)
{
    // Higher bytes are dropped without an error: 300 stored in one byte becomes 44.
    switch (width) {
    case 1:
        *static_cast<uint8_t*>(buffer) = uint8_t(value);
        return 1;
    case 2:
        *static_cast<uint16_t*>(buffer) = uint16_t(value);
        return 2;
    case 4:
        *static_cast<int32_t*>(buffer) = int32_t(value);
        return 4;
    default:
        return 0;
    }
}

} // namespace

CProfileFile::CProfileFile(const std::string& path) : m_path(path) {}

void CProfileFile::SetSection(const std::string& name) { m_section = name; }

int CProfileFile::ReadValue(const char* key, void* buffer, int size, int kind)
{
    if (m_path.empty() || m_section.empty() || !buffer || size <= 0)
        return 0;
    if (kind == kValueText) {
        // One byte more than fits shows whether the cut would split a double-byte character.
        std::vector<char> text(size_t(size) + 1, '\0');
        int count = int(tv::profile::GetPrivateProfileString(m_section.c_str(), key, "", text.data(),
                                                             tv::profile::DWORD(size) + 1, m_path.c_str()));
        // With size 4, up to 4 bytes are asked for but only 3 fit beside the NUL. Two double-byte
        // characters fill 4 bytes and are cut back to the first, 2 bytes.
        if (count > size - 1) {
            TruncateSjisBuffer(text.data(), size_t(size) - 1);
            count = int(std::strlen(text.data()));
        }
        // An empty result leaves the caller's buffer untouched, so a default placed there
        // beforehand survives. The extra byte copied is the NUL.
        if (count > 0)
            std::memcpy(buffer, text.data(), size_t(count) + 1);
        return count;
    }
    if (kind == kValueInt) {
        char text[32] = {};
        // A missing key and an empty value both give 0 and cannot be told apart.
        if (tv::profile::GetPrivateProfileString(m_section.c_str(), key, "", text, sizeof text, m_path.c_str()) == 0)
            return 0;
        int value = 0;
        if (!scanInt(text, value))
            return 0; // not a number: taken as missing
        return storeInt(value, buffer, size);
    }
    // Other kinds, kValueBytes among them, are not read from files.
    return 0;
}

int CProfileFile::ReadInt(const char* key, int* out) { return ReadValue(key, out, 4, kValueInt); }

int CProfileFile::ReadString(const char* key, std::string& out, int maxLength)
{
    if (maxLength <= 0)
        return 0;
    // The extra byte is for the NUL, so maxLength counts text bytes only.
    std::vector<char> text(size_t(maxLength) + 1, '\0');
    int count = ReadValue(key, text.data(), maxLength + 1, kValueText);
    if (count > 0)
        out.assign(text.data(), size_t(count));
    return count;
}

int CProfileFile::ReadString(const char* key, char* buffer, int size)
{
    return ReadValue(key, buffer, size, kValueText);
}

int CProfileFile::WriteValue(const char* key, const void* data, int size, int kind)
{
    if (m_path.empty() || m_section.empty())
        return kValueNothingToWorkOn;
    std::string text;
    if (kind == kValueInt) {
        uint32_t value = 0;
        // One- and two-byte values are widened unsigned, so a byte 0xFF is written as 255, while
        // four bytes of 0xFF are written as -1.
        if (!readIntValue(data, size, value))
            return -1;
        text = std::to_string(static_cast<int32_t>(value)); // 4 bytes are a signed int
    } else if (kind == kValueText) {
        // Null data or a size of 0 or less leaves the text empty, which removes the key below.
        if (data && size > 0)
            text.assign(static_cast<const char*>(data), size_t(size));
    } else {
        return -1;
    }
    // Cleared so that an error left by an earlier call is not reported for this write.
    errno = 0;
    // A null value is the profile function's request to delete the key. The text is passed as a C
    // string, so it ends at the first NUL byte.
    if (tv::profile::WritePrivateProfileString(m_section.c_str(), key, text.empty() ? nullptr : text.c_str(),
                                               m_path.c_str()))
        return 0;
    // A failed write must not return 0, which means success, so EIO stands in when errno was not
    // set.
    return errno ? errno : EIO;
}

int CProfileFile::WriteInt(const char* key, int value) { return WriteValue(key, &value, 4, kValueInt); }

int CProfileFile::WriteString(const char* key, const std::string& text)
{
    return WriteValue(key, text.data(), int(text.size()), kValueText);
}
