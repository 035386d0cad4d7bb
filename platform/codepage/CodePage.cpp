#include "platform/codepage/CodePage.h"

#include <QString>

#include <iconv.h>

#include <algorithm>

#include <cerrno>
#include <stdexcept>

namespace tv::cp {

namespace {

std::string iconvAll(const char* to, const char* from, std::string_view in, std::string_view substitute,
                     size_t unitSize)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open failed");
    std::string out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (::iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: skip one unit of input and write the substitute.
        const size_t skip = std::min(unitSize, srcLeft);
        src += skip;
        srcLeft -= skip;
        if (dstLeft < substitute.size() + 8) {
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2 + substitute.size());
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        for (char c : substitute) {
            *dst++ = c;
            --dstLeft;
        }
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    ::iconv_close(cd);
    return out;
}

} // namespace

std::string toUtf8(std::string_view cp932)
{
    return iconvAll("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", 1);
}

std::string fromUtf8(std::string_view utf8)
{
    return iconvAll("CP932", "UTF-8", utf8, std::string_view(&kUnmappable, 1), 1);
}

std::u16string toUtf16(std::string_view cp932)
{
    const QString s = QString::fromStdString(toUtf8(cp932));
    return s.toStdU16String();
}

std::string fromUtf16(std::u16string_view utf16)
{
    return fromUtf8(QString::fromStdU16String(std::u16string(utf16)).toStdString());
}

bool canEncode(std::string_view utf8)
{
    return toUtf8(fromUtf8(utf8)) == utf8;
}

std::string foldAscii(std::string_view cp932)
{
    std::string out(cp932);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (isLeadByte(c) && i + 1 < out.size())
            ++i;
        else if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace tv::cp
