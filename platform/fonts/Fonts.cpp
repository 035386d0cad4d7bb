/*
 * Turns Windows face names in code page 932 into fonts that are installed here. A name is decoded,
 * looked up in kTable by a normalised key and resolved to a family, a pitch and a style hint, from
 * which make() builds the QFont. The public functions either report parts of that result or first
 * convert point sizes and Windows-style heights to pixels. In those heights a negative number is a
 * character height and a positive one a cell height.
 */
#include "platform/fonts/Fonts.h"

#include "platform/codepage/CodePage.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tv::fonts {

namespace {

enum class Kind { FixedGothic, Gothic, FixedMincho, Mincho };

struct Substitute {
    // A row that fills all four slots has no null at its end, so lookup walks the array by its
    // size and skips nulls.
    const char* faces[4]; // UTF-8 names of the face, null-terminated list
    Kind kind;
};

// The face every unknown name falls back to.
constexpr const char* kDefaultFace = "ＭＳ ゴシック";

// kDefaultFace must keep a row here: resolve uses the result of looking it up without a null test.
constexpr Substitute kTable[] = {
    {{"ＭＳ ゴシック", "MS Gothic", nullptr}, Kind::FixedGothic},
    {{"ＭＳ Ｐゴシック", "MS PGothic", nullptr}, Kind::Gothic},
    {{"ＭＳ ＵＩ Gothic", "MS UI Gothic", "メイリオ", "Meiryo"}, Kind::Gothic},
    {{"ＭＳ 明朝", "MS Mincho", nullptr}, Kind::FixedMincho},
    {{"ＭＳ Ｐ明朝", "MS PMincho", nullptr}, Kind::Mincho},
    {{"FixedSys", "Terminal", "Courier", "Courier New"}, Kind::FixedGothic},
    {{"System", nullptr}, Kind::Gothic},
};

// Installed families for each kind, in order of preference.
const QStringList& familiesOf(Kind kind)
{
    // Each list ends in families of another pitch or style, so that Japanese text still finds a
    // font when the preferred ones are absent.
    static const QStringList fixedGothic{"IPAGothic", "Noto Sans Mono CJK JP", "IPAPGothic", "Noto Sans CJK JP"};
    static const QStringList gothic{"IPAPGothic", "Noto Sans CJK JP", "IPAGothic", "Noto Sans Mono CJK JP"};
    static const QStringList fixedMincho{"IPAMincho", "Noto Serif CJK JP", "IPAGothic", "Noto Sans Mono CJK JP"};
    static const QStringList mincho{"IPAPMincho", "Noto Serif CJK JP", "IPAPGothic", "Noto Sans CJK JP"};
    switch (kind) {
    case Kind::FixedGothic:
        return fixedGothic;
    case Kind::Gothic:
        return gothic;
    case Kind::FixedMincho:
        return fixedMincho;
    case Kind::Mincho:
        break;
    }
    return mincho;
}

bool isFixed(Kind kind) { return kind == Kind::FixedGothic || kind == Kind::FixedMincho; }

// Names compare without width, case or blanks: "ＭＳ ゴシック" = "MSゴシック".
QString keyOf(const QString& name)
{
    // Form KC folds full-width letters to plain ones and half-width kana to full-width, which
    // makes both spellings give one key.
    QString key;
    for (QChar c : name.normalized(QString::NormalizationForm_KC))
        if (!c.isSpace())
            key.append(c.toLower());
    return key;
}

const Substitute* lookup(const QString& face)
{
    const QString key = keyOf(face);
    for (const Substitute& s : kTable)
        for (const char* name : s.faces)
            if (name != nullptr && keyOf(QString::fromUtf8(name)) == key)
                return &s;
    return nullptr;
}

QString faceName(std::string_view cp932Face) { return QString::fromStdString(tv::cp::toUtf8(cp932Face)).trimmed(); }

struct Resolved {
    QString family;
    bool fixed;
    QFont::StyleHint hint;
};

Resolved resolve(std::string_view cp932Face)
{
    const QString face = faceName(cp932Face);
    const Substitute* s = lookup(face);
    // An installed family is taken directly only when the table does not know the name; a listed
    // face goes through its substitutes even if it is installed itself.
    if (s == nullptr && !face.isEmpty() && QFontDatabase::hasFamily(face))
        return {face, QFontDatabase::isFixedPitch(face), QFont::AnyStyle};
    if (s == nullptr)
        s = lookup(QString::fromUtf8(kDefaultFace));
    // Mincho is tested first, so a fixed-pitch Mincho asks for a serif font rather than a
    // monospaced one.
    const QFont::StyleHint hint = s->kind == Kind::Mincho || s->kind == Kind::FixedMincho ? QFont::Serif
                                  : isFixed(s->kind)                                      ? QFont::Monospace
                                                                                          : QFont::SansSerif;
    // The pitch reported is that of the requested face, not of the family found, which may be
    // proportional.
    for (const QString& family : familiesOf(s->kind))
        if (QFontDatabase::hasFamily(family))
            return {family, isFixed(s->kind), hint};
    // No Japanese font installed: the system's own font of the right pitch.
    const QFont system =
        QFontDatabase::systemFont(isFixed(s->kind) ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    return {system.family(), isFixed(s->kind), hint};
}

QFont make(std::string_view cp932Face, int pixelHeight, int weight)
{
    const Resolved r = resolve(cp932Face);
    QFont font(r.family);
    font.setStyleHint(r.hint);
    font.setFixedPitch(r.fixed);
    // Kerning would shift characters off the even columns of a fixed-pitch face.
    if (r.fixed)
        font.setKerning(false);
    // Qt refuses a pixel size of zero or less, so one pixel is the minimum.
    font.setPixelSize(std::max(1, pixelHeight));
    // Zero or a negative weight means normal, 400; larger values are held to Qt's limit of 1000.
    font.setWeight(static_cast<QFont::Weight>(weight <= 0 ? 400 : std::min(weight, 1000)));
    // A font without any average width cannot be laid out, so the system's fixed font replaces it
    // at the same size and weight.
    if (QFontMetrics(font).averageCharWidth() <= 0) {
        QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fallback.setPixelSize(std::max(1, pixelHeight));
        fallback.setWeight(font.weight());
        return fallback;
    }
    return font;
}

} // namespace

bool faceAvailable(std::string_view cp932Face)
{
    const QString face = faceName(cp932Face);
    // True for a listed name even when none of its substitutes is installed, since resolve still
    // finds a system font for it.
    return lookup(face) != nullptr || (!face.isEmpty() && QFontDatabase::hasFamily(face));
}

QString installedFamily(std::string_view cp932Face) { return resolve(cp932Face).family; }

bool isFixedPitch(std::string_view cp932Face) { return resolve(cp932Face).fixed; }

int screenDpiY()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, or with one that reports no density, the result is 96.
    const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 0;
    return dpi > 0 ? dpi : 96;
}

int pointToHeight(int tenthsOfPoint, int dpiY)
{
    const int64_t product = static_cast<int64_t>(tenthsOfPoint) * dpiY;
    // There are 720 tenths of a point to an inch, and adding 360 rounds to the nearest pixel: 90
    // tenths at 96 dpi give (8640 + 360) / 720 = 12, returned as -12. The product is 64 bits wide
    // so that it cannot overflow.
    const int64_t rounded = (std::llabs(product) + 360) / 720;
    return static_cast<int>(product < 0 ? rounded : -rounded);
}

QFont createFont(std::string_view cp932Face, int tenthsOfPoint, int weight, int dpiY)
{
    // pointToHeight returns a negative character height, while make wants positive pixels.
    return make(cp932Face, -pointToHeight(tenthsOfPoint, dpiY > 0 ? dpiY : screenDpiY()), weight);
}

QFont createFontFromHeight(std::string_view cp932Face, int height, int weight)
{
    // Height 0 stands for 9 points; the result is negative and so takes the next branch.
    if (height == 0)
        height = pointToHeight(90, screenDpiY());
    if (height < 0)
        return make(cp932Face, -height, weight);
    // A cell height: scale the character height by how the face's cell measures.
    QFont font = make(cp932Face, height, weight);
    const int cell = QFontMetrics(font).height();
    // If height 20 gives a cell of 24, the size becomes 20 * 20 / 24, rounded to 17, whose cell
    // comes close to 20. Working in double keeps the product from overflowing.
    if (cell > 0 && cell != height)
        font.setPixelSize(std::max(1, qRound(static_cast<double>(height) * height / cell)));
    return font;
}

} // namespace tv::fonts
