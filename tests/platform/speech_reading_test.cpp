// The reading pass of the speech module: what a synthesizer without a Japanese dictionary is given.

#include "platform/os/Folders.h"
#include "platform/speech/SpeechReading.h"
#include "tests/support/TestEnv.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tv::speech::ReadingPass;
using tv::speech::readingPassWanted;
using tv::speech::sayableText;

// The speech module's pause marks as UTF-8 (code page 932 bytes 0xFE and 0xFF).
const std::string kPause = "\uF8F2";
const std::string kEnd = "\uF8F3";

bool holdsKanji(const std::string& utf8)
{
    const std::u32string s = QString::fromStdString(utf8).toStdU32String();
    for (const char32_t c : s) {
        if (tv::speech::isKanji(c))
            return true;
    }
    return false;
}

TEST(SpeechReadingTest, MailTextsBecomeWhatTheSynthesizerCanSay)
{
    struct Case {
        const char* what;
        std::string text;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"name", "山田太郎", "やまだたろう"},
        {"words read in context", "今日は会議に行った", "きょうはかいぎにいった"},
        {"sender with address", "株式会社テスト 営業部 鈴木一郎 <suzuki@example.co.jp>",
         "かぶしきがいしゃテスト えいぎょうぶ すずきいちろう <suzuki@example.co.jp>"},
        {"subject with numbers and brackets", "Re: 【重要】12月20日(金)14時からの打ち合わせについて",
         "Re: 【じゅうよう】12がつ20にち(きん)14じからのうちあわせについて"},
        {"full-width month", "１２月の予定", "じゅうにがつのよてい"},
        {"half-width katakana stays", "ｶﾀｶﾅ半角の件名です", "ｶﾀｶﾅはんかくのけんめいです"},
        {"CP932 symbols", "①議事録 ②資料 ㈱山田商事", "1ぎじろく 2しりょう (かぶ)やまだしょうじ"},
        {"unknown word keeps its characters", "髙橋様", "髙橋さま"},
        {"iteration mark", "日々の記録", "ひびのきろく"},
        {"pause marks stay and split words", "受信箱" + kPause + "未読 3件" + kEnd,
         "じゅしんばこ" + kPause + "みどく 3けん" + kEnd},
        {"a word never spans a pause", "東" + kPause + "京", "ひがし" + kPause + "きょう"},
        {"kana, digits, ASCII and punctuation pass", "メールマガジン、ABC 123！？ ｱｲｳ",
         "メールマガジン、ABC 123！？ ｱｲｳ"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = sayableText(c.text);
        EXPECT_EQ(said, c.said);
        // Converting again changes nothing: readings are not read twice.
        EXPECT_EQ(sayableText(said), said);
    }
}

// Every fixed text Tavrel speaks on the main road, with the reading a Japanese reader says (reviewed):
// the editor's words heard on every key, the lists' and runs' announcements and results, the name.
// Compared in hiragana, since kana outside the converted words stay as written.
TEST(SpeechReadingTest, FixedTextsAreReadAsAJapaneseReaderSaysThem)
{
    const auto hiragana = [](const std::string& utf8) {
        std::u32string text = QString::fromStdString(utf8).toStdU32String();
        for (char32_t& c : text)
            if (c >= U'ァ' && c <= U'ヶ' && c != U'ヴ' && c != U'ヵ' && c != U'ヶ')
                c -= 0x60;
        return QString::fromStdU32String(text).toStdString();
    };
    const struct {
        const char* text;
        const char* reading;
    } table[] = {
        {"左端", "ひだりはし"},
        {"右端", "みぎはし"},
        {"左", "ひだり"},
        {"右", "みぎ"},
        {"行トー", "ぎょうとー"},
        {"行末", "ぎょうまつ"},
        {"バック段落", "ばっくだんらく"},
        {"ネクスト段落", "ねくすとだんらく"},
        {"バック文節", "ばっくぶんせつ"},
        {"ネクスト文節", "ねくすとぶんせつ"},
        {"改行", "かいぎょう"},
        {"分割　改行", "ぶんかつ　かいぎょう"},
        {"挿入", "そうにゅう"},
        {"削除", "さくじょ"},
        {"全文削除", "ぜんぶんさくじょ"},
        {"範囲削除", "はんいさくじょ"},
        {"削除　結合", "さくじょ　けつごう"},
        {"結合", "けつごう"},
        {"全角スペース", "ぜんかくすぺーす"},
        {"空行", "くうぎょう"},
        {"範囲　クリア", "はんい　くりあ"},
        {"範囲指定", "はんいしてい"},
        {"データ無し", "でーたなし"},
        {"終わり", "おわり"},
        {"左インデント", "ひだりいんでんと"},
        {"右インデント", "みぎいんでんと"},
        {"切り取り", "きりとり"},
        {"追加切り取り", "ついかきりとり"},
        {"追加コピー", "ついかこぴー"},
        {"貼り付け", "はりつけ"},
        {"行挿入", "ぎょうそうにゅう"},
        {"行削除", "ぎょうさくじょ"},
        {"すべて選択", "すべてせんたく"},
        {"改行タグ", "かいぎょうたぐ"},
        {"ボックス選択", "ぼっくすせんたく"},
        {"受信ボックス", "じゅしんぼっくす"},
        {"送信ボックス", "そうしんぼっくす"},
        {"送信済みボックス", "そうしんずみぼっくす"},
        {"未開封メール一覧", "みかいふうめーるいちらん"},
        {"拡大7", "かくだい7"},
        {"通常画面", "つうじょうがめん"},
        {"メール 終わり", "めーる おわり"},
        {"受信開始", "じゅしんかいし"},
        {"新着メールはありません", "しんちゃくめーるはありません"},
        {"2件のメールを受信しました", "2けんのめーるをじゅしんしました"},
        {"見つかりません", "みつかりません"},
        {"振り分けボックスを作成しました", "ふりわけぼっくすをさくせいしました"},
        {"題名で一致", "だいめいでいっち"},
        {"差出人で一致", "さしだしにんでいっち"},
        {"宛先で一致", "あてさきでいっち"},
        {"本文で一致", "ほんぶんでいっち"},
        {"検索 開始", "けんさく かいし"},
        {"下向き 検索", "したむき けんさく"},
        {"上向き 検索", "うわむき けんさく"},
        {"上端", "じょうたん"},
        {"下端", "かたん"},
        {"日付順", "ひづけじゅん"},
        {"名前順", "なまえじゅん"},
        {"開封と未開封に", "かいふうとみかいふうに"},
        {"送信待ちと下書きに", "そうしんまちとしたがきに"},
        {"本文なし", "ほんぶんなし"},
        {"タヴレルを初期化しました", "たヴれるをしょきかしました"},
        {"TavRel", "たヴれる"},
        {"Tavrel", "たヴれる"},
        {"TAVREL", "たヴれる"},
        {"マニュアル一覧の 選択", "まにゅあるいちらんの せんたく"},
        {"オンラインマニュアルが見つかりません", "おんらいんまにゅあるがみつかりません"},
        {"送信開始", "そうしんかいし"},
        {"3件のメールを送信しました", "3けんのめーるをそうしんしました"},
        {"既読", "きどく"},
        {"未読", "みどく"},
        {"添付ファイルはありません", "てんぷふぁいるはありません"},
        {"12月18日（金）", "12がつ18にち（きん）"},
        {"12月21日(月)", "12がつ21にち(げつ)"},
        {"文字変換", "もじへんかん"},
    };
    for (const auto& row : table) {
        const std::string said = sayableText(row.text);
        EXPECT_EQ(hiragana(said), row.reading) << row.text;
        EXPECT_FALSE(holdsKanji(said)) << row.text;
    }
}

// A lone kanji spelt out is said by a reading it is recognised by: the twenty most frequent kanji of
// Tavrel's manuals, 承 and 提 (which the word dictionary reads うけたまわ and ひさげ), and a few that
// have a word of their own.
TEST(SpeechReadingTest, ALoneKanjiIsSaidByTheReadingItIsKnownBy)
{
    if (tv::speech::sayableCharacter("承") == tv::speech::sayableText("承"))
        GTEST_SKIP() << "no kanji dictionary (kanjidic)";
    const struct {
        const char* kanji;
        const char* reading;
    } table[] = {
        {"読", "どく"},   {"上", "うえ"}, {"信", "しん"},   {"一", "いち"}, {"覧", "らん"}, {"動", "どう"},
        {"送", "そう"},   {"選", "せん"}, {"開", "かい"},   {"印", "いん"}, {"作", "さく"}, {"矢", "や"},
        {"帳", "ちょう"}, {"下", "した"}, {"移", "い"},     {"大", "だい"}, {"行", "こう"}, {"入", "にゅう"},
        {"面", "めん"},   {"成", "せい"}, {"承", "しょう"}, {"提", "てい"}, {"山", "やま"}, {"月", "つき"},
    };
    for (const auto& row : table)
        EXPECT_EQ(tv::speech::sayableCharacter(row.kanji), row.reading) << row.kanji;
    EXPECT_EQ(tv::speech::sayableCharacter("ア"), "ア");
    EXPECT_EQ(tv::speech::sayableCharacter("会議"), "会議") << "only a lone character";
}

// A long body is cut into pieces for the analyser without losing or doubling a byte outside the
// converted words, and without a kanji left where the dictionary knows the word.
TEST(SpeechReadingTest, LongBodyIsConvertedWhole)
{
    std::string body;
    while (body.size() < 64 * 1024)
        body += "先日の会議について資料を添付いたしました。ご確認のほどよろしくお願いいたします\n";
    body += "日本語日本語日本語日本語日本語日本語日本語日本語日本語日本語日本語日本語日本語日本語日本語"; // no break
    const std::string said = sayableText(body);
    EXPECT_FALSE(holdsKanji(said));
    EXPECT_NE(said.find("せんじつのかいぎについてしりょうをてんぷいたしました。"), std::string::npos);
    EXPECT_EQ(said.substr(said.size() - 12), "にほんご");

    // No break for kilobytes: a kanji run cut anywhere still gets readings, every byte accounted for.
    const std::string run(5000, 'a');
    const std::string mixed = run + std::string(3000, 'b') + "漢字" + std::string(5000, 'c');
    EXPECT_EQ(sayableText(mixed), run + std::string(3000, 'b') + "かんじ" + std::string(5000, 'c'));
}

TEST(SpeechReadingTest, PassIsOnForSynthesizersWithoutJapaneseReading)
{
    int asked = 0;
    const auto voices = [&](std::vector<std::string> languages) {
        return [&asked, languages] {
            ++asked;
            return languages;
        };
    };
    EXPECT_TRUE(readingPassWanted(ReadingPass::Automatic, "espeak-ng", voices({"ja"})));
    EXPECT_TRUE(readingPassWanted(ReadingPass::Automatic, "espeak", voices({"ja"})));
    EXPECT_TRUE(readingPassWanted(ReadingPass::Automatic, "espeak-ng-mbrola", voices({"ja"})));
    EXPECT_EQ(asked, 0); // the module's name decides; the long voice list is never asked for
    EXPECT_TRUE(readingPassWanted(ReadingPass::Automatic, "festival", voices({"en", "en-GB"})));
    EXPECT_TRUE(readingPassWanted(ReadingPass::Automatic, "", voices({})));
    EXPECT_FALSE(readingPassWanted(ReadingPass::Automatic, "openjtalk", voices({"ja"})));
    EXPECT_FALSE(readingPassWanted(ReadingPass::Automatic, "voxin", voices({"en-US", "ja-JP"})));
    EXPECT_FALSE(readingPassWanted(ReadingPass::Off, "espeak-ng", voices({})));
    EXPECT_TRUE(readingPassWanted(ReadingPass::On, "openjtalk", voices({"ja"})));
}

class SpeechReadingSettingTest : public tv::test::TavrelTest {};

TEST_F(SpeechReadingSettingTest, SettingsFileOverridesTheChoice)
{
    const auto ini = tv::os::dataDir() / "PmxCont.ini";
    EXPECT_EQ(tv::speech::readingPassSetting(), ReadingPass::Automatic); // no file
    for (const auto& [text, expected] : {std::pair{"[Speech]\nKanjiReadings=1\n", ReadingPass::On},
                                         std::pair{"[Speech]\nKanjiReadings=on\n", ReadingPass::On},
                                         std::pair{"[Speech]\nKanjiReadings=off\n", ReadingPass::Off},
                                         std::pair{"[Speech]\nKanjiReadings=auto\n", ReadingPass::Automatic},
                                         std::pair{"[Other]\nKanjiReadings=1\n", ReadingPass::Automatic}}) {
        tv::test::writeFile(ini, text);
        EXPECT_EQ(tv::speech::readingPassSetting(), expected) << text;
    }
}

} // namespace
