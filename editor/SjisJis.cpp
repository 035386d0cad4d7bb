/*
 * Converts single character codes by arithmetic alone, without tables or state; the two Shift-JIS
 * functions are inverses for valid codes.
 */
#include "editor/SjisJis.h"

namespace {

constexpr unsigned U(char c) { return static_cast<unsigned char>(c); }

} // namespace

// One lead byte covers two JIS rows, and the trail byte tells which. For 0x82A0, 0x82 becomes
// 0x23; 0xA0 drops to 0x9F, which is at least 0x9E, so the row rises to 0x24 and the cell is 0x22,
// giving 0x2422.
unsigned SjisToJis(unsigned code)
{
    unsigned c1 = (code >> 8) & 0xFF;
    unsigned c2 = code & 0xFF;
    c1 -= c1 <= 0x9F ? 0x71 : 0xB1;
    c1 = c1 * 2 + 1;
    // Shift-JIS has no trail byte 0x7F, so higher ones move down to close the gap.
    if (c2 > 0x7F)
        --c2;
    if (c2 >= 0x9E) {
        c2 -= 0x7D;
        ++c1;
    } else {
        c2 -= 0x1F;
    }
    return ((c1 << 8) | (c2 & 0xFF)) & 0x7F7F;
}

unsigned JisToSjis(unsigned code)
{
    unsigned c1 = (code >> 8) & 0xFF;
    unsigned c2 = code & 0xFF;
    // Odd rows use the lower trail bytes, skipping 0x7F, and even rows the upper ones: 0x2422
    // gives 0x22 + 0x7E = 0xA0.
    if (c1 & 1)
        c2 += c2 <= 0x5F ? 0x1F : 0x20;
    else
        c2 += 0x7E;
    c1 = ((c1 + 1) >> 1) + (c1 <= 0x5E ? 0x70 : 0xB0);
    return ((c1 & 0xFF) << 8) | (c2 & 0xFF);
}

int Utf8DecodeChar(const char* utf8, char16_t* code)
{
    *code = 0;
    const unsigned b0 = U(utf8[0]);
    if (b0 < 0x80) {
        if (b0 == 0 && utf8[1] == 0)
            return 0;
        *code = static_cast<char16_t>(b0);
        return 1;
    }
    // A continuation byte cannot begin a character.
    if ((b0 & 0xC0) != 0xC0)
        return 0;
    const unsigned b1 = U(utf8[1]);
    if ((b1 & 0xC0) != 0x80)
        return 0;
    if ((b0 & 0xE0) == 0xC0) {
        *code = static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
        return 2;
    }
    const unsigned b2 = U(utf8[2]);
    if (b2 == 0)
        return 0;
    *code = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    return 3;
}

int Utf8EncodeChar(const char16_t* code, char* out)
{
    const unsigned c = *code;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}
