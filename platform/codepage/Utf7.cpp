// UTF-7 (RFC 2152).

#include "platform/codepage/CodePage.h"

#include <cstdint>
#include <cstring>

namespace tv::cp {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64; -1 marks a character that cannot continue a run.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool isDirect(char16_t u, Utf7Direct direct)
{
    if (direct == Utf7Direct::AllAscii)
        return u < 0x80;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    // strchr also finds the string's closing NUL, so 0 is ruled out first. Units from 0x80 up are
    // ruled out before the cast, which would cut 0x0141 down to 'A'.
    return u != 0 && u < 0x80 && std::strchr("'(),-./:? \t\r\n!\"#$%&*;<=>@[]^_`{|}", static_cast<char>(u));
}

} // namespace

std::u16string utf7ToUtf16(std::string_view utf7)
{
    std::u16string out;
    out.reserve(utf7.size());
    for (size_t i = 0; i < utf7.size();) {
        const auto b = static_cast<unsigned char>(utf7[i++]);
        if (b != '+') {
            out.push_back(b < 0x80 ? b : kReplacement);
            continue;
        }
        if (i < utf7.size() && utf7[i] == '-') {
            out.push_back(u'+');
            ++i;
            continue;
        }
        uint32_t bits = 0;
        int count = 0;
        while (i < utf7.size()) {
            const int v = base64Value(static_cast<unsigned char>(utf7[i]));
            if (v < 0)
                break;
            ++i;
            // Up to 15 bits wait here and a digit adds 6, so 22 bits are enough and the mask drops
            // those already given out. In "+AGE-" the digits 0, 6, 4 make 388 with 18 bits; 388 >>
            // 2 is 97, 'a', and the 2 bits left are zero.
            bits = (bits << 6 | static_cast<uint32_t>(v)) & 0x3FFFFF;
            count += 6;
            if (count >= 16) {
                count -= 16;
                out.push_back(static_cast<char16_t>(bits >> count));
            }
        }
        // Leftover bits are padding and must be zero.
        if (count >= 6 || (bits & ((1u << count) - 1)) != 0)
            out.push_back(kReplacement);
        // A '-' only ends the run and is swallowed; another character stays for the outer loop.
        if (i < utf7.size() && utf7[i] == '-')
            ++i;
    }
    return out;
}

std::string utf16ToUtf7(std::u16string_view utf16, Utf7Direct direct)
{
    std::string out;
    out.reserve(utf16.size() * 2);
    bool inRun = false;
    uint32_t bits = 0;
    int count = 0;
    // Pads the last bits with zeros to a full digit: U+00E9 leaves 1001 after "AO", which becomes
    // 100100, 36, 'k'.
    auto closeRun = [&](bool terminator) {
        if (count > 0)
            out.push_back(kBase64[(bits << (6 - count)) & 0x3F]);
        if (terminator)
            out.push_back('-');
        inRun = false;
        bits = 0;
        count = 0;
    };
    for (char16_t u : utf16) {
        if (isDirect(u, direct) || u == u'+') {
            // The '-' is written only where the next character would read as part of the run or be
            // swallowed as its end.
            if (inRun)
                closeRun(base64Value(static_cast<unsigned char>(u)) >= 0 || u == u'-');
            if (u == u'+')
                out += "+-";
            else
                out.push_back(static_cast<char>(u));
            continue;
        }
        if (!inRun) {
            out.push_back('+');
            inRun = true;
        }
        bits = (bits << 16 | u) & 0x3FFFFF;
        count += 16;
        while (count >= 6) {
            count -= 6;
            out.push_back(kBase64[(bits >> count) & 0x3F]);
        }
    }
    if (inRun)
        closeRun(true);
    return out;
}

} // namespace tv::cp
