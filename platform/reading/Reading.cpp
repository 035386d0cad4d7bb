#include "platform/reading/Reading.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"

#include <mecab.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tv::reading {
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
        std::string arg = std::filesystem::is_directory(kIpadic, ec) ? std::string("-d ") + kIpadic : "";
        // The product's words, unless the dictionary is not the one they were made for.
        const std::filesystem::path words = tv::os::productDir() / "reading" / "tavrel.dic";
        if (!arg.empty() && std::filesystem::is_regular_file(words, ec) &&
            words.string().find('"') == std::string::npos)
            arg += " -u \"" + words.string() + "\"";
        model = mecab_model_new2(arg.c_str());
        if (!model && !arg.empty()) // a damaged word dictionary costs the product words only
            model = mecab_model_new2(("-d " + std::string(kIpadic)).c_str());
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

// Field of the IPA feature string that the product's words mark with kProductWord.
constexpr int kMarkField = 2;
constexpr std::string_view kProductWord = "製品語";

// Field `index` of a node's features ("" when it has none).
std::string_view featureField(const mecab_node_t& node, int index)
{
    std::string_view feature = node.feature ? node.feature : "";
    for (int i = 0; i < index; ++i) {
        const size_t comma = feature.find(',');
        if (comma == std::string_view::npos)
            return {};
        feature.remove_prefix(comma + 1);
    }
    return feature.substr(0, feature.find(','));
}

// The reading field of a node's features, or nothing when the dictionary has none for the word.
std::string_view readingOf(const mecab_node_t& node)
{
    const std::string_view field = featureField(node, kReadingField);
    return field == "*" ? std::string_view() : field;
}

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
        onWord({{node->surface - blank, blank},
                {node->surface, node->length},
                readingOf(*node),
                featureField(*node, kMarkField) == kProductWord});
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

} // namespace tv::reading
