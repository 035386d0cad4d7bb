/*
 * Checks how stored face names and sizes become Qt fonts. Names pass through sj() into Shift_JIS
 * before the lookup functions see them, and createFont turns tenths of a point and a dpi into the
 * pixel size that pointToHeight gives as a negative height. The results are compared with what Qt
 * really resolves, so the IPA fonts must be installed where the tests run.
 */
#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

using tv::cp::sj;
using namespace tv::fonts;

TEST(Fonts, SettingsFacesMapToInstalledJapaneseFontsOfTheirPitch)
{
    struct Case {
        const char* face;
        const char* family;
        bool fixed;
    };
    // Spellings of one face must agree: full-width or ASCII letters, either case, and a half-width
    // or ideographic space between the words.
    const Case cases[] = {
        {"ＭＳ ゴシック", "IPAGothic", true},  {"MS Gothic", "IPAGothic", true},
        {"ＭＳ　ゴシック", "IPAGothic", true}, {"ＭＳ Ｐゴシック", "IPAPGothic", false},
        {"ms pgothic", "IPAPGothic", false},   {"ＭＳ 明朝", "IPAMincho", true},
        {"ＭＳ Ｐ明朝", "IPAPMincho", false},  {"FixedSys", "IPAGothic", true},
        {"Terminal", "IPAGothic", true},       {"System", "IPAPGothic", false},
        {"メイリオ", "IPAPGothic", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        const std::string face = sj(c.face);
        EXPECT_TRUE(faceAvailable(face));
        EXPECT_EQ(installedFamily(face), QString::fromLatin1(c.family));
        EXPECT_EQ(isFixedPitch(face), c.fixed);
        const QFont font = createFont(face, 120, 400, 96);
        // 120 tenths are 12 points, and 12 * 96 / 72 = 16 pixels.
        EXPECT_EQ(font.pixelSize(), 16);
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.family));
        const QFontMetrics metrics(font);
        EXPECT_GT(metrics.averageCharWidth(), 0);
        EXPECT_GT(metrics.horizontalAdvance(QChar(0x3042)), 0);
    }
}

TEST(Fonts, UnknownFacesFallBackAndCreationNeverGivesAnEmptyFont)
{
    EXPECT_FALSE(faceAvailable(sj("存在しない書体")));
    EXPECT_FALSE(faceAvailable(""));
    EXPECT_EQ(installedFamily(sj("存在しない書体")), installedFamily(sj("ＭＳ ゴシック")));
    EXPECT_TRUE(faceAvailable("IPAPGothic")); // installed under its own name
    EXPECT_EQ(installedFamily("IPAPGothic"), "IPAPGothic");

    // One tenth of a point at 96 dpi is about 0.13 pixel and would round to 0, so tiny, zero and
    // negative sizes must still end at 1 pixel or more. The weight 0 passed here must come out as
    // Normal.
    for (int point : {0, 1, -50, 120, 1800}) {
        SCOPED_TRACE(point);
        const QFont font = createFont(sj("存在しない書体"), point, 0, 96);
        EXPECT_GE(font.pixelSize(), 1);
        EXPECT_GT(QFontMetrics(font).averageCharWidth(), 0);
        EXPECT_EQ(font.weight(), QFont::Normal);
    }
    EXPECT_EQ(createFont(sj("ＭＳ ゴシック"), 120, 700, 96).weight(), QFont::Bold);
}

TEST(Fonts, HeightsFollowWindowsRules)
{
    struct Case {
        int tenths, dpi, height;
    };
    // The height is -(tenths * dpi / 720), rounded to the nearest pixel with halves away from
    // zero: 100 at 96 gives 13.33 and so -13, 45 at 120 gives 7.5 and so -8.
    const Case cases[] = {{120, 96, -16}, {90, 96, -12},    {100, 96, -13},
                          {45, 120, -8},  {1800, 96, -240}, {120, 144, -24}};
    for (const Case& c : cases)
        EXPECT_EQ(pointToHeight(c.tenths, c.dpi), c.height) << c.tenths << " at " << c.dpi;

    EXPECT_EQ(createFontFromHeight(sj("ＭＳ ゴシック"), -20).pixelSize(), 20);
    // Height 0 asks for the default size, 9 points at the screen's dpi.
    EXPECT_EQ(createFontFromHeight(sj("ＭＳ ゴシック"), 0).pixelSize(), -pointToHeight(90, screenDpiY()));
    // A positive height is the cell: the character height is smaller and the cell measures about it.
    const QFont cell = createFontFromHeight(sj("ＭＳ Ｐゴシック"), 40);
    EXPECT_LT(cell.pixelSize(), 40);
    EXPECT_NEAR(QFontMetrics(cell).height(), 40, 2);
    EXPECT_EQ(createFont(sj("ＭＳ ゴシック"), 120).pixelSize(), -pointToHeight(120, screenDpiY()));
}
