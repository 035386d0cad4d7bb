#include "imectl/Reading.h"

#include "platform/codepage/CodePage.h"

#include <mecab.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tv::imectl {
namespace {

// The IPA dictionary in UTF-8; the system default (mecabrc) is used when it is not there, so a
// machine that chose another dictionary still gets readings.
constexpr const char* kIpadic = "/var/lib/mecab/dic/ipadic-utf8";
// Field of the IPA dictionary's feature string that holds the reading (katakana).
constexpr int kReadingField = 7;

struct Analyser {
    mecab_model_t* model = nullptr;
    mecab_t* tagger = nullptr;
    mecab_lattice_t* lattice = nullptr;

    Analyser()
    {
        std::error_code ec;
        const std::string arg = std::filesystem::is_directory(kIpadic, ec) ? std::string("-d ") + kIpadic : "";
        model = mecab_model_new2(arg.c_str());
        if (!model)
            return;
        tagger = mecab_model_new_tagger(model);
        lattice = mecab_model_new_lattice(model);
    }
    ~Analyser()
    {
        if (lattice)
            mecab_lattice_destroy(lattice);
        if (tagger)
            mecab_destroy(tagger);
        if (model)
            mecab_model_destroy(model);
    }
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    bool ok() const { return model && tagger && lattice; }
};

std::mutex g_mutex; // one parse at a time on the shared analyser

// Caller holds g_mutex.
Analyser& analyser()
{
    static Analyser instance;
    return instance;
}

// The reading field of a node's features, or nothing when the dictionary has none for the word.
std::string_view readingOf(const mecab_node_t& node)
{
    std::string_view feature = node.feature ? node.feature : "";
    for (int i = 0; i < kReadingField; ++i) {
        const size_t comma = feature.find(',');
        if (comma == std::string_view::npos)
            return {};
        feature.remove_prefix(comma + 1);
    }
    const std::string_view field = feature.substr(0, feature.find(','));
    return field == "*" ? std::string_view() : field;
}

bool isDoubleByte(unsigned char c) { return cp::isLeadByte(c); }

} // namespace

bool readingAvailable()
{
    std::lock_guard lock(g_mutex);
    return analyser().ok();
}

bool forEachWord(std::string_view utf8, const std::function<void(const Word&)>& onWord)
{
    std::lock_guard lock(g_mutex);
    Analyser& a = analyser();
    if (!a.ok())
        return false;
    mecab_lattice_set_sentence2(a.lattice, utf8.data(), utf8.size());
    if (!mecab_parse_lattice(a.tagger, a.lattice)) {
        mecab_lattice_clear(a.lattice);
        return false;
    }
    for (const mecab_node_t* node = mecab_lattice_get_bos_node(a.lattice); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        // A blank before the word belongs to the text too.
        const size_t blank = node->rlength - node->length;
        onWord({{node->surface - blank, blank}, {node->surface, node->length}, readingOf(*node)});
    }
    mecab_lattice_clear(a.lattice);
    return true;
}

std::optional<std::string> katakanaReading(std::string_view cp932)
{
    const std::u16string units = cp::toUtf16(cp932);
    if (units.size() > static_cast<size_t>(kMaxReadingChars))
        return std::nullopt;
    std::string reading;
    const bool parsed = forEachWord(cp::toUtf8(cp932), [&](const Word& w) {
        reading.append(w.blank);
        reading.append(w.reading.empty() ? w.surface : w.reading);
    });
    if (!parsed)
        return std::nullopt;
    return cp::fromUtf8(reading);
}

int katakanaToHiraganaCopy(const char* source, char* dest, int size)
{
    if (!source || !dest || size < 1)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    int written = 0;
    while (*s) {
        if (isDoubleByte(*s)) {
            if (!s[1])
                break; // half a character at the end of the text
            if (written + 2 > size - 1)
                break;
            unsigned code = (unsigned(s[0]) << 8) | s[1];
            if (code >= 0x8340 && code <= 0x837E)
                code -= 0xA1;
            else if (code >= 0x8380 && code <= 0x8393)
                code -= 0xA2;
            dest[written++] = static_cast<char>(code >> 8);
            dest[written++] = static_cast<char>(code & 0xFF);
            s += 2;
        } else {
            if (written + 1 > size - 1)
                break;
            dest[written++] = static_cast<char>(*s++);
        }
    }
    dest[written] = '\0';
    return written;
}

int phoneticString(const char* text, char* buffer, int bufferSize)
{
    if (!text || bufferSize < 0 || (bufferSize > 0 && !buffer))
        return 0;
    const std::optional<std::string> reading = katakanaReading(text);
    if (!reading)
        return 0;
    if (bufferSize == 0)
        return static_cast<int>(reading->size()) + 1;
    return katakanaToHiraganaCopy(reading->c_str(), buffer, bufferSize);
}

} // namespace tv::imectl
