// Mail texts: decoding of Japanese headers and bodies, address lists, parameters, wrapping, safe
// names, composing, and a small corpus of mails shaped like those Japanese senders produce.
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeMail.h"
#include "platform/inetpost/MimeText.h"
#include "platform/os/Paths.h"
#include "tests/support/TestEnv.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>

#include <gmime/gmime.h>

#include <gmock/gmock.h>

#include <unistd.h>

using namespace tv::inet;
using ::testing::HasSubstr;
using ::testing::Not;
using tv::cp::sj;

namespace {

// Encodes the raw bytes of the string, whatever charset they are in, so the tests can wrap UTF-8,
// JIS or Shift_JIS bytes alike.
std::string b64(const std::string& s) { return QByteArray::fromStdString(s).toBase64().toStdString(); }
// Goes by way of code page 932, the form in which the mail functions return decoded text. The
// literals in this file are UTF-8, so sj() gives the expected value and jis() or euc() the same
// text as the mail carries it.
std::string jis(const char* utf8) { return tv::cp::cp932ToJis(sj(utf8)); }
std::string euc(const char* utf8) { return tv::cp::cp932ToEuc(sj(utf8)); }

TEST(MimeHeader, DecodesEncodedWordsAndRawBytes)
{
    // Four characters of three UTF-8 bytes each, 12 in all. Cutting after byte 4 leaves the first
    // byte of the second character in one encoded word and its other two in the next, so the
    // words' bytes must be joined before the charset is decoded.
    const std::string u = "日本語①";
    struct Case {
        std::string raw;
        std::string expected;
    };
    // Expected values are code page 932 bytes. In the Q form, =93=FA and =96=7B are two Shift_JIS
    // characters and the underscore stands for a blank. A word that lacks its closing ?= is no
    // word at all and comes back unchanged. Raw 8-bit headers carry no label, so the charset has
    // to be told from the bytes themselves.
    const Case cases[] = {
        // ISO-2022-JP with NEC row 13 and IBM extension characters.
        {"=?ISO-2022-JP?B?" + b64(jis("①㈱Ⅰ髙～")) + "?=", sj("①㈱Ⅰ髙～")},
        {"=?iso-2022-jp?b?" + b64(jis("件名")) + "?=", sj("件名")},
        // A UTF-8 character split across two words, and blanks between words dropped.
        {"=?UTF-8?B?" + b64(u.substr(0, 4)) + "?= \r\n =?UTF-8?B?" + b64(u.substr(4)) + "?=", sj("日本語①")},
        // A JIS word that does not return to ASCII, continued by the next.
        {"=?ISO-2022-JP?B?" + b64("\x1b$B" + std::string("F|")) + "?=\t=?ISO-2022-JP?B?" + b64("K\\\x1b(B") + "?=",
         sj("日本")},
        {"=?Shift_JIS?Q?" + std::string("=93=FA=96=7B") + "_abc?=", sj("日本 abc")},
        {"Re: =?UTF-8?B?" + b64("返信") + "?= (fwd)", sj("Re: 返信 (fwd)")},
        {"a=?ISO-2022-JP?B?" + b64(jis("語")) + "?=b", sj("a語b")}, // loose: no blanks around
        {"=?ISO-2022-JP*ja?B?" + b64(jis("言語")) + "?=", sj("言語")},
        {"broken =?ISO-2022-JP?B?GyRCRnxLXBsoQg", "broken =?ISO-2022-JP?B?GyRCRnxLXBsoQg"},
        // Raw 8-bit headers.
        {u, sj("日本語①")},
        {sj("件名①テスト"), sj("件名①テスト")},
        {euc("日本語のメール"), sj("日本語のメール")},
        {jis("生のJIS"), sj("生のJIS")},
        // A word labelled UTF-8 that holds Shift_JIS.
        {"=?UTF-8?B?" + b64(sj("ソフト")) + "?=", sj("ソフト")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeHeader(c.raw), c.expected) << c.raw;
}

TEST(MimeHeader, HugeHeadersOfOpenersDecodeInLinearTime)
{
    // Megabytes of openers without a close (or with a blank before it): each search must resume where
    // the last one ended. A quadratic decoder takes hours here; the alarm ends the test long before.
    const std::string openers = [] {
        // Adds whole 6-byte openers until 4 MiB is reached, which makes 699051 of them with no ?=
        // anywhere. A decoder that scans to the end for each opener would read the rest of the
        // string about 700000 times.
        std::string s;
        while (s.size() < (4u << 20))
            s += "=?x?B?";
        return s;
    }();
    // Here one ?= stands at the very end, so a search from any opener does find a close, but only
    // after megabytes, and the blank in between rules the word out. Remembering that no close
    // exists is therefore not enough to keep this input fast.
    const std::string blanks = [] {
        std::string s;
        while (s.size() < (4u << 20))
            s += "=?x?B?ab ";
        return s + "?=";
    }();
    ::alarm(60);
    // The alarm set just before kills the whole test process if decoding hangs. It is cancelled at
    // the end of the test, as it would otherwise go off during a later one.
    EXPECT_FALSE(decodeHeader(openers).empty());
    const std::string literal = decodeHeader(blanks); // no word is complete: all stays as it was
    // Compares with EXPECT_TRUE and prints 40 characters, because EXPECT_EQ would write both 4 MiB
    // strings to the log on failure.
    EXPECT_TRUE(literal == blanks) << literal.substr(0, 40);
    ::alarm(0);
}

TEST(MimeText, BodiesAreReadWhateverTheirLabelClaims)
{
    // The label is what a mail's charset parameter would claim. The bytes may be in another
    // charset, and the expected text follows the bytes.
    struct Case {
        const char* label;
        std::string bytes;
        std::string expected;
    };
    const std::string text = "日本語の本文①㈱\r\n";
    // The UTF-16LE bytes need the explicit length 4, since a string built from the bare literal
    // would stop at the first zero byte. An empty label leaves only the bytes to go by. The
    // mislabelled rows hold the same text as the correct ones, so they must give the same result.
    const Case cases[] = {
        {"ISO-2022-JP", jis(text.c_str()), sj(text.c_str())},
        {"shift_jis", sj(text.c_str()), sj(text.c_str())},
        {"Shift_JIS", text, sj(text.c_str())},               // UTF-8 labelled Shift_JIS
        {"utf-8", sj(text.c_str()), sj(text.c_str())},       // Shift_JIS labelled UTF-8
        {"iso-2022-jp", sj(text.c_str()), sj(text.c_str())}, // Shift_JIS labelled ISO-2022-JP
        {"", euc("ひらがなとカタカナ"), sj("ひらがなとカタカナ")},
        {"EUC-JP", euc("漢字"), sj("漢字")},
        {"us-ascii", "plain", "plain"},
        {"iso-8859-1", "caf\xe9", sj("café")},
        {"UTF-16LE", std::string("a\0b\0", 4), "ab"},
        {"utf-7", "+ZeVnLIqe-", sj("日本語")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeText(c.label, c.bytes), c.expected) << c.label;
}

TEST(MimeParams, Rfc2231AndEncodedWordNames)
{
    struct Case {
        std::string raw;
        std::string name;
    };
    // The starred form holds a charset, an optional language and percent-coded bytes: %E8%B3%87 is
    // one UTF-8 character. Numbered pieces are joined in order, and the charset given in piece 0
    // holds for piece 1 too. A semicolon inside quotes does not end the value, and when both
    // filename and filename* are present, the starred one wins.
    const Case cases[] = {
        {"attachment; filename*=UTF-8''%E8%B3%87%E6%96%99%E2%91%A0.pdf", sj("資料①.pdf")},
        {"attachment;\r\n filename*0*=UTF-8''%E8%B3%87;\r\n filename*1*=%E6%96%99.txt", sj("資料.txt")},
        {"attachment; filename*0=\"long \"; filename*1=\"name.txt\"", "long name.txt"},
        {"attachment; filename=\"=?ISO-2022-JP?B?" + b64(jis("見積書.xls")) + "?=\"", sj("見積書.xls")},
        {"attachment; filename=" + sj("請求書.pdf"), sj("請求書.pdf")}, // raw Shift_JIS
        {"attachment; filename=\"a;b.txt\"; size=3", "a;b.txt"},
        {"attachment; filename=\"plain.txt\"; filename*=UTF-8''%E6%96%B0.txt", sj("新.txt")},
    };
    for (const Case& c : cases) {
        const HeaderParams p = parseParams(c.raw);
        EXPECT_EQ(p.value, "attachment");
        // The key is the bare name, without star or piece number. If it is missing, at() throws,
        // which fails the test instead of comparing with an empty default.
        EXPECT_EQ(p.params.at("filename"), c.name) << c.raw;
    }
    // Quotes are taken off the value, while its letter case stays.
    EXPECT_EQ(parseParams("Text/Plain; charset=\"ISO-2022-JP\"").params.at("charset"), "ISO-2022-JP");
}

TEST(MimeAddress, ListsSplitOnlyBetweenMailboxes)
{
    struct Case {
        std::string text;
        // Tells the parser that the text is code page 932, where the second byte of a character
        // may equal an ASCII sign such as the backslash.
        bool sjis;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // A comma separates mailboxes only outside quotes, so the first row gives two and not three. A
    // name may also come from the comment in parentheses after the address. A group such as "team:
    // ...;" yields its members and drops the group's own name. In the Japanese row, two characters
    // end in byte 0x5C, and reading that as an escape would damage the name. Empty text gives an
    // empty list.
    const Case cases[] = {
        {"\"Yamada, Taro\" <taro@example.jp>, hanako@example.jp",
         false,
         {{"Yamada, Taro", "taro@example.jp"}, {"", "hanako@example.jp"}}},
        {"taro@example.jp (Taro Yamada), <b@example.jp>",
         false,
         {{"Taro Yamada", "taro@example.jp"}, {"", "b@example.jp"}}},
        {"team: a@example.jp, b@example.jp;, c@example.jp",
         false,
         {{"", "a@example.jp"}, {"", "b@example.jp"}, {"", "c@example.jp"}}},
        {"\"a\\\"b\" <q@example.jp>", false, {{"a\"b", "q@example.jp"}}},
        // A code page 932 name whose trail byte is a backslash, inside quotes.
        {sj("\"ソフト表示\" <s@example.jp>, x@example.jp"),
         true,
         {{sj("ソフト表示"), "s@example.jp"}, {"", "x@example.jp"}}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const Address& a : parseAddressList(c.text, c.sjis))
            got.emplace_back(a.name, a.addr);
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // Decoded names holding commas stay one mailbox when the text is parsed again.
    const std::string header = "=?ISO-2022-JP?B?" + b64(jis("山田, 太郎")) + "?= <taro@example.jp>, b@example.jp";
    // The decoded name is put in quotes because it holds a comma. Without them the shown text
    // would split at each comma and give three mailboxes in place of two.
    const std::string shown = decodeAddressHeader(header);
    EXPECT_EQ(shown, sj("\"山田, 太郎\" <taro@example.jp>, b@example.jp"));
    EXPECT_EQ(parseAddressList(shown, true).size(), 2u);
}

TEST(MimeWrap, CutsAtTheByteLimitWithoutSplittingCharacters)
{
    // The limit counts bytes, not characters: eight bytes at a limit of 3 make lines of 3, 3 and
    // 2, with no line end added after the last.
    EXPECT_EQ(wrapText("abcdefgh", 3), "abc\r\ndef\r\ngh");
    EXPECT_EQ(wrapText(sj("aあいう"), 4), sj("aあ\r\nいう")); // 'う' would straddle
    // Each character takes two bytes, so a second one would bring the line to 4, over the limit of
    // 3. The line stops at 2 bytes instead of cutting a character in half.
    EXPECT_EQ(wrapText(sj("あいう"), 3), sj("あ\r\nい\r\nう"));
    // A limit of 0 turns wrapping off, but line ends are still made uniform: a lone LF and a lone
    // CR each become CR LF, and an existing CR LF is not doubled.
    EXPECT_EQ(wrapText("one\ntwo\r\nthree\r", 0), "one\r\ntwo\r\nthree\r\n");
    // A line that is exactly as long as the limit gets no extra break before its own line end.
    EXPECT_EQ(wrapText("ab\ncd", 2), "ab\r\ncd");
}

TEST(MimeNames, OutsideNamesBecomeSafeBaseNames)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Both slash and backslash separate folders, and only the last piece is kept. Dot names give
    // an empty result, and blanks and dots at the ends are cut off. Some literals are split in two
    // because a hex escape takes in every hex digit after it: \x01 directly followed by "c" would
    // be read as \x01c.
    const Case cases[] = {
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\report.doc", "report.doc"},
        {sj("ソフト.txt"), sj("ソフト.txt")}, // trail byte 0x5C is no separator
        {"a\tb\x01"
         "c.txt",
         "abc.txt"},
        {"..", ""},
        {"dir/..", ""},
        {"", ""},
        {"  name.txt. ", "name.txt"},
        // A lead byte counts only with a valid trail byte: it never hides a separator or control.
        {"\x8f/evil.txt", "evil.txt"},
        {"a\x8f\x01"
         "b.txt",
         "ab.txt"},
        {"x\x85\x40.txt", "x@.txt"}, // 0x8540 is no character
        {"end\x8f", "end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeBaseName(c.in), c.out) << c.in;
    // 304 bytes go in and at most 240 may come out. The cut has to fall in the stem, since the
    // extension must survive.
    const std::string longName = safeBaseName(std::string(300, 'a') + ".pdf");
    EXPECT_LE(longName.size(), 240u);
    EXPECT_TRUE(longName.ends_with(".pdf"));
}

TEST(MimeCompose, EncodedWordsStayShortAndDecodeBack)
{
    // Long enough to need several encoded words, and it mixes NEC and IBM extension characters
    // with plain ASCII, so the cuts fall between different kinds of text.
    const std::string subject =
        sj("とても長い件名①㈱髙～が続いて、さらに続いて、まだまだ続きます。ASCII mixed text 12345");
    const std::string encoded = encodeHeaderText(subject);
    // Walks the folded header line by line. Each line may hold at most 76 bytes, the limit RFC
    // 2047 sets for lines with encoded words.
    size_t start = 0;
    while (start < encoded.size()) {
        size_t end = encoded.find("\r\n", start);
        // The last line has no CR LF, so it ends at the end of the string. Adding 2 then moves
        // start past the size, which ends the loop.
        end = end == std::string::npos ? encoded.size() : end;
        EXPECT_LE(end - start, 76u);
        start = end + 2;
    }
    // Folding and splitting into words must leave no trace: blanks between the words vanish and
    // the subject comes back byte for byte.
    EXPECT_EQ(decodeHeader(encoded), subject);
    EXPECT_EQ(encodeHeaderText("plain ascii"), "plain ascii");
}

// Fixture for the tests that write files to attach; they put them under root(), which comes from
// the base class.
class MimeComposeTest : public tv::test::TavrelTest {};

TEST_F(MimeComposeTest, ComposedMailIsSevenBitWithoutBccAndReadsBack)
{
    // The expected name is code page 932, while the path on disk is built from the UTF-8 literal.
    // fromFsPath() turns the path into the form AttachFile() takes.
    const std::string attachName = sj("見積①.txt");
    const auto attachPath = root() / "見積①.txt";
    // The content ends in a lone dot without a line end. SMTP uses such a line as the end of a
    // message, so this shows that the bytes come back exactly.
    tv::test::writeFile(attachPath, "data\r\n.");
    SmtpClient smtp;
    smtp.NewMail();
    smtp.SetFrom("me@example.jp");
    smtp.SetFromName(sj("自分"));
    // The two mailboxes are separated by a semicolon here. The composed To header separates them
    // with a comma, as the check after parsing shows.
    smtp.SetTo(sj("\"山田, 太郎\" <taro@example.jp>; x@example.jp"));
    smtp.SetCc("cc@example.jp");
    smtp.SetBcc("secret@example.jp");
    // A line break in the subject would start a new header field if written as it is. Composing
    // turns CR and LF into one blank each, which is why the subject read back has two blanks
    // before "Bcc:".
    smtp.SetSubject(sj("件名\r\nBcc: injected@example.jp"));
    smtp.SetText(sj("本文①\r\n"));
    // Priorities run around 0, and the header value is 3 minus the priority: -2 is written as
    // X-Priority 5, and priorityOf() turns it back into -2.
    smtp.SetPriority(-2);
    smtp.AttachFile(tv::os::fromFsPath(attachPath));
    const std::string raw = smtp.Compose();

    // The loop variable must be unsigned: where char is signed, a byte of 0x80 or more would be
    // negative and pass the test for being below 0x80.
    for (unsigned char c : raw)
        ASSERT_LT(c, 0x80);
    // The Bcc address must appear nowhere in the text, and no line may begin with Bcc, neither
    // from SetBcc() nor from the subject.
    EXPECT_THAT(raw, Not(HasSubstr("secret@example.jp")));
    EXPECT_THAT(raw, Not(HasSubstr("\r\nBcc:")));
    EXPECT_THAT(raw, HasSubstr("\r\nMIME-Version: 1.0\r\n"));
    EXPECT_THAT(raw, HasSubstr("\r\nX-Priority: 5\r\n"));
    EXPECT_THAT(raw, HasSubstr("\r\nMessage-ID: <"));
    // The attachment's name is written twice, percent-coded as UTF-8 in filename* and as an
    // encoded word in the name parameter, so both places are checked.
    EXPECT_THAT(raw, HasSubstr("filename*=UTF-8''%E8%A6%8B%E7%A9%8D%E2%91%A0.txt"));
    EXPECT_THAT(raw, HasSubstr("name=\"=?ISO-2022-JP?B?"));

    // Reads the composed text back with the parser. header() gives a pointer, so each field
    // dereferenced below has to be present.
    const detail::ParsedMail mail = detail::parseMail(raw, true);
    EXPECT_EQ(decodeHeader(*mail.header("Subject")), sj("件名  Bcc: injected@example.jp"));
    EXPECT_EQ(decodeAddressHeader(*mail.header("To")), sj("\"山田, 太郎\" <taro@example.jp>, x@example.jp"));
    EXPECT_EQ(decodeAddressHeader(*mail.header("From")), sj("自分 <me@example.jp>"));
    EXPECT_TRUE(detail::parseDate(*mail.header("Date")).isValid());
    EXPECT_EQ(mail.text, sj("本文①\r\n"));
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].name, attachName);
    EXPECT_EQ(mail.attachments[0].data, "data\r\n.");
    EXPECT_EQ(detail::priorityOf(mail), -2);

    // AttachFile() takes a missing path without complaint. The error comes only when Compose() is
    // called, as an InetError.
    smtp.AttachFile(sj("/no/such/file.txt"));
    EXPECT_THROW(smtp.Compose(), InetError);
}

TEST_F(MimeComposeTest, AttachmentNamesWithQuotesReadBackWhole)
{
    // Quotes need escaping inside a quoted parameter, and a semicolon would end an unquoted one.
    // The second name is nothing but a quote.
    const std::vector<std::string> names = {"say \"hi\".txt", "\"", "a \";\" b.txt"};
    SmtpClient smtp;
    smtp.NewMail();
    smtp.SetFrom("me@example.jp");
    smtp.SetTo("you@example.jp");
    for (const std::string& name : names) {
        tv::test::writeFile(root() / name, "x");
        smtp.AttachFile(tv::os::fromFsPath(root() / name));
    }
    const std::string raw = smtp.Compose();

    // GMime reads each name whole from both parameters.
    g_mime_init();
    // A second, independent reader checks the output, so a mistake shared by the composer and this
    // program's own parser cannot hide.
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    ASSERT_NE(message, nullptr);
    std::vector<std::string> filenames, typeNames;
    // Walks the parts in the order they stand in the message. The do-while form reads the current
    // part before moving on, so the first one is not skipped.
    GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(message));
    do {
        GMimeObject* part = g_mime_part_iter_get_current(iter);
        if (GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part))) {
            // GMime returns null for a parameter that is not there. An empty string takes its
            // place, so the vectors stay in step and the comparison shows which name is missing.
            const char* filename = g_mime_part_get_filename(GMIME_PART(part));
            const char* typeName = g_mime_object_get_content_type_parameter(part, "name");
            filenames.push_back(filename ? filename : "");
            typeNames.push_back(typeName ? typeName : "");
        }
    } while (g_mime_part_iter_next(iter));
    // The iterator has its own free function, while the message, parser and stream are
    // reference-counted objects given back with g_object_unref().
    g_mime_part_iter_free(iter);
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    // Compares whole vectors, so number, order and spelling of the names must all match.
    EXPECT_EQ(filenames, names) << raw;
    EXPECT_EQ(typeNames, names) << raw;
    // And so does the mail reader.
    const detail::ParsedMail mail = detail::parseMail(raw, true);
    ASSERT_EQ(mail.attachments.size(), 3u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(mail.attachments[i].name, names[i]) << i;
}

// Mails shaped like those of common Japanese mail programs and web mail services.
TEST(MimeCorpus, TextAndAttachmentsOfRealWorldShapes)
{
    struct Expect {
        std::string name;
        std::string subject;
        std::string text;
        // In mail order. A part without a name, such as an HTML body or a forwarded mail, is
        // listed too, with an empty name.
        std::vector<std::string> attachmentNames;
        std::string attachmentHolds; // a piece of the first attachment's content
        std::string raw;
    };
    const std::string boundary = "----=_Part_1234_5678";
    // The text is the plain-text part alone: a mail with only HTML has empty text, and a
    // text/plain part marked as an attachment is not added to it. The line break before a boundary
    // line belongs to the boundary, so multipart texts end without one. A single-part body keeps
    // its last line end. Names are reduced to a safe base name, so "../../etc/passwd" comes out as
    // "passwd".
    const Expect corpus[] = {
        {"plain ISO-2022-JP, 7bit",
         sj("【お知らせ】①㈱"),
         sj("いつもお世話になっております。\r\n髙橋です。\r\n"),
         {},
         "",
         "Subject: =?ISO-2022-JP?B?" + b64(jis("【お知らせ】①㈱")) +
             "?=\r\n"
             "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: "
             "7bit\r\n\r\n" +
             jis("いつもお世話になっております。\r\n髙橋です。\r\n")},
        {"unlabelled Shift_JIS body and raw Shift_JIS subject",
         sj("会議のご案内"),
         sj("明日の会議は十時からです。\r\n"),
         {},
         "",
         "Subject: " + sj("会議のご案内") + "\r\n\r\n" + sj("明日の会議は十時からです。\r\n")},
        {"UTF-8 quoted-printable labelled Shift_JIS, broken encoded word in subject",
         "=?UTF-8?B?5pel5pys",
         sj("日本"),
         {},
         "",
         "Subject: =?UTF-8?B?5pel5pys\r\nContent-Type: text/plain; charset=Shift_JIS\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E6=97=A5=E6=9C=AC"},
        {"alternative plain and HTML",
         "Newsletter",
         sj("テキスト版です。"),
         {""},
         "<html>",
         "Subject: Newsletter\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"" + boundary +
             "\"\r\n\r\n--" + boundary +
             "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             b64("テキスト版です。") + "\r\n--" + boundary +
             "\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<html><body>HTML</body></html>\r\n--" + boundary +
             "--\r\n"},
        {"HTML only",
         "Only HTML",
         "",
         {""},
         "<HTML>",
         "Subject: Only HTML\r\nContent-Type: text/html; charset=ISO-2022-JP\r\n\r\n<HTML>" + jis("本文") +
             "</HTML>\r\n"},
        {"nested multiparts with an RFC 2231 named attachment and a plain-text attachment",
         "Nested",
         sj("本文です①"),
         {"", sj("資料①.pdf"), "notes.txt"},
         "<p>x</p>",
         "Subject: Nested\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=outer\r\n\r\n"
         "preamble\r\n--outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
         "--inner\r\nContent-Type: text/plain; charset=\"iso-2022-jp\"\r\n\r\n" +
             jis("本文です①") +
             "\r\n--inner\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--inner--\r\n"
             "--outer\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
             " filename*=UTF-8''%E8%B3%87%E6%96%99%E2%91%A0.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             b64("%PDF-1.4 data") +
             "\r\n--outer\r\nContent-Type: text/plain; name=notes.txt\r\n"
             "Content-Disposition: attachment; filename=notes.txt\r\n\r\nnot the text\r\n--outer--\r\n"},
        {"forwarded message/rfc822",
         sj("転送"),
         sj("転送します。"),
         {""},
         "Subject: inner",
         "Subject: =?ISO-2022-JP?B?" + b64(jis("転送")) +
             "?=\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n"
             "--b1\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
             jis("転送します。") +
             "\r\n--b1\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\nFrom: a@example.jp\r\n\r\ninner "
             "body\r\n"
             "--b1--\r\n"},
        {"EUC-JP labelled, Q-encoded subject, encoded-word name in quotes",
         sj("請求書送付"),
         sj("請求書を送ります。"),
         {sj("請求書.xls")},
         "xls",
         "Subject: =?EUC-JP?Q?" +
             [] {
                 // Builds the Q form of the subject by writing each EUC-JP byte as an equals sign
                 // and two hex digits.
                 std::string q;
                 // Unsigned, because a negative char would print as eight hex digits and be cut
                 // off by the buffer.
                 for (unsigned char c : euc("請求書送付")) {
                     // Holds the equals sign, two digits and the closing zero.
                     char buf[4];
                     std::snprintf(buf, sizeof buf, "=%02X", c);
                     q += buf;
                 }
                 return q;
             }() +
             "?=\r\nContent-Type: multipart/mixed; boundary=\"xx\"\r\n\r\n--xx\r\n"
             "Content-Type: text/plain; charset=EUC-JP\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
             euc("請求書を送ります。") + "\r\n--xx\r\nContent-Type: application/vnd.ms-excel; name=\"=?ISO-2022-JP?B?" +
             b64(jis("請求書.xls")) +
             "?=\"\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64("xls bytes") +
             "\r\n--xx--\r\n"},
        {"raw Shift_JIS attachment name and From name",
         "Raw",
         "see",
         {sj("報告書ソ.doc")},
         "doc",
         "From: " + sj("ソニー 太郎") +
             " <t@example.jp>\r\nSubject: Raw\r\nContent-Type: multipart/mixed; boundary=r\r\n\r\n"
             "--r\r\nContent-Type: text/plain\r\n\r\nsee\r\n--r\r\nContent-Type: application/msword\r\n"
             "Content-Disposition: attachment; filename=\"" +
             sj("報告書ソ.doc") + "\"\r\n\r\ndoc\r\n--r--\r\n"},
        {"hostile attachment name",
         "Evil",
         "hi",
         {"passwd"},
         "root:",
         "Subject: Evil\r\nContent-Type: multipart/mixed; boundary=e\r\n\r\n--e\r\nContent-Type: "
         "text/plain\r\n\r\nhi\r\n"
         "--e\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
         "filename=\"../../etc/passwd\"\r\n\r\n"
         "root:x\r\n--e--\r\n"},
    };
    for (const Expect& e : corpus) {
        // Adds the name of the mail to each failure message inside the loop.
        SCOPED_TRACE(e.name);
        const detail::ParsedMail mail = detail::parseMail(e.raw, true);
        // Ends the test at once if the field is missing, because the next check dereferences the
        // pointer.
        ASSERT_NE(mail.header("Subject"), nullptr);
        EXPECT_EQ(decodeHeader(*mail.header("Subject")), e.subject);
        EXPECT_EQ(mail.text, e.text);
        std::vector<std::string> names;
        for (const auto& a : mail.attachments)
            names.push_back(a.name);
        EXPECT_EQ(names, e.attachmentNames);
        // An empty string means there is no content to check. The second test keeps front() from
        // being called on an empty list, whose wrong names have already been reported above.
        if (!e.attachmentHolds.empty() && !mail.attachments.empty()) {
            EXPECT_THAT(mail.attachments.front().data, HasSubstr(e.attachmentHolds));
        }
    }
}

TEST(MimeDates, ReadsLooseDatesAndPriorities)
{
    // 10:00 at nine hours ahead of UTC is 01:00 UTC. The next check reads the same moment without
    // weekday and seconds and with a zone comment at the end.
    EXPECT_EQ(detail::parseDate("Mon, 7 Dec 2026 10:00:00 +0900"),
              QDateTime::fromString("2026-12-07T01:00:00Z", Qt::ISODate));
    EXPECT_EQ(detail::parseDate("7 Dec 2026 10:00 +0900 (JST)"),
              QDateTime::fromString("2026-12-07T01:00:00Z", Qt::ISODate));
    EXPECT_FALSE(detail::parseDate("not a date").isValid());
    const QDateTime clock = QDateTime::currentDateTime(); // read once: a second may turn between two reads
    // A mail date holds whole seconds, so the milliseconds are taken off first. With 250 ms left
    // in, the date read back would be 250 ms earlier than the original.
    const QDateTime now = clock.addMSecs(-clock.time().msec());
    EXPECT_EQ(detail::parseDate(detail::formatDate(now)), now);

    struct Case {
        const char* headers;
        int priority;
    };
    // X-Priority n gives 3 minus n, so 1 becomes 2 and 5 becomes -2, and the words after the
    // number are ignored. "Importance: High" counts as 2, and no header at all as 0. The CR LF
    // added when parsing is the blank line that ends the headers.
    for (const Case& c :
         {Case{"X-Priority: 1 (Highest)\r\n", 2}, Case{"X-Priority: 2\r\n", 1}, Case{"X-Priority: 3\r\n", 0},
          Case{"X-Priority: 5 (Lowest)\r\n", -2}, Case{"Importance: High\r\n", 2}, Case{"", 0}})
        EXPECT_EQ(detail::priorityOf(detail::parseMail(std::string(c.headers) + "\r\n", false)), c.priority)
            << c.headers;
}

// Header fields of 1 to 16 MiB, built to make a field decoder work in time that grows with the
// square of their length: the mail's cost stays near its size, and its text and parts come out.
TEST(MimeHostile, HugeHeaderFieldsCostTimeNearTheirSize)
{
    // 16 bytes long, so a field of 16 MiB holds about a million openers.
    const std::string openers = "=?ISO-2022-JP?B?"; // encoded-word openers without an end
    // Repeats whole pieces until the wanted size is reached, so the result may be longer by less
    // than one piece. The reserve allows for that.
    auto repeat = [](const std::string& piece, size_t bytes) {
        std::string out;
        out.reserve(bytes + piece.size());
        while (out.size() < bytes)
            out += piece;
        return out;
    };
    // Begins with CR LF, which after the line end of the last header makes the blank line that
    // closes the headers. It brings the text "hello" and the attachment "a.bin" that the checks
    // below look for in every case.
    const std::string multipartEnd =
        "\r\n--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n\r\ndata\r\n--b--\r\n";
    struct Case {
        const char* what;
        // Builds a mail of roughly the given size. The lambdas hold references to the strings and
        // to repeat() above, so they must not outlive this test.
        std::function<std::string(size_t)> mail;
    } cases[] = {
        {"Subject of openers",
         [&](size_t n) {
             return "Subject: " + repeat(openers, n) + "\r\nContent-Type: multipart/mixed; boundary=b\r\n" +
                    multipartEnd;
         }},
        {"folded Subject",
         [&](size_t n) {
             // Each piece ends in a line break and a blank, so the field is one long value made of
             // many short lines rather than a single huge line.
             return "Subject: " + repeat(openers + "\r\n ", n) + "\r\nContent-Type: multipart/mixed; boundary=b\r\n" +
                    multipartEnd;
         }},
        {"Content-Type with a long parameter",
         [&](size_t n) {
             // The boundary stands before the huge parameter and must still be found, or the mail
             // would not split into its parts.
             return "Subject: x\r\nContent-Type: multipart/mixed; boundary=b; x=\"" + repeat(openers, n) + "\"\r\n" +
                    multipartEnd;
         }},
        {"a part's Content-Description and Content-Type",
         [&](size_t n) {
             // Shares the size between two fields of the same part, so the mail as a whole stays
             // near n.
             return "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Description: " +
                    repeat(openers, n / 2) + "\r\nContent-Type: text/plain; y=\"" + repeat(openers, n / 2) +
                    "\"\r\n\r\nhello\r\n--b\r\nContent-Type: application/octet-stream; "
                    "name=\"a.bin\"\r\n\r\ndata\r\n--b--\r\n";
         }},
        {"Subject with a blank before the colon",
         [&](size_t n) {
             // The blank before the colon must not hide the field: the checks below still expect
             // to find a Subject.
             return "Subject : " + repeat(openers, n) + "\r\nContent-Type: multipart/mixed; boundary=b\r\n" +
                    multipartEnd;
         }},
        {"Subject with a tab before the colon",
         [&](size_t n) {
             return "Subject\t: " + repeat(openers, n) + "\r\nContent-Type: multipart/mixed; boundary=b\r\n" +
                    multipartEnd;
         }},
        {"Content-Type with a blank before the colon",
         [&](size_t n) {
             return "Subject: x\r\nContent-Type : multipart/mixed; boundary=b; x=\"" + repeat(openers, n) + "\"\r\n" +
                    multipartEnd;
         }},
        {"a part's Content-Disposition with a blank before the colon",
         [&](size_t n) {
             // The huge field gives no filename, so the attachment's name has to come from the
             // Content-Type.
             return "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
                    "text/plain\r\n\r\nhello\r\n--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                    "Content-Disposition : attachment; x=\"" +
                    repeat(openers, n) + "\"\r\n\r\ndata\r\n--b--\r\n";
         }},
        {"parts with names just under the field limit",
         [&](size_t n) {
             std::string mail = "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
                                "text/plain\r\n\r\nhello\r\n";
             // One part is about 8 KB, which makes some 130 parts at 1 MiB and over 2000 at 16
             // MiB. Here the cost lies in the number of names, not in one long field.
             const std::string part = "--b\r\nContent-Type: application/octet-stream\r\n"
                                      "Content-Disposition: attachment; filename=\"" +
                                      std::string(8000, 'n') + "\"\r\n\r\nx\r\n";
             for (size_t done = 0; done < n; done += part.size())
                 mail += part;
             return mail + "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n\r\ndata\r\n--b--\r\n";
         }},
        {"the Subject of a mail inside the mail",
         [&](size_t n) {
             // The long field belongs to the inner mail, which must still come out as an
             // attachment under the name of its part.
             return "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
                    "text/plain\r\n\r\nhello\r\n"
                    "--b\r\nContent-Type: message/rfc822; name=\"a.bin\"\r\n\r\nSubject: " +
                    repeat(openers, n) + "\r\nFrom: a@example.jp\r\n\r\ndata\r\n--b--\r\n";
         }},
    };
    for (const Case& c : cases) {
        qint64 oneMiB = 0;
        // The 1 MiB run has to come first, as its time is the base for the bounds of the larger
        // runs.
        for (size_t mib : {1, 4, 16}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(mib) + " MiB");
            // The mail is built before the clock starts, so only parsing is timed.
            const std::string raw = c.mail(mib << 20);
            QElapsedTimer clock;
            clock.start();
            const detail::ParsedMail mail = detail::parseMail(raw, true);
            const qint64 took = clock.elapsed();
            // As an example, 500 ms for 1 MiB allows 3 * 16 * 500 + 1000 = 25000 ms at 16 MiB.
            // With 100 ms the formula gives only 5800, so the fixed 20000 ms applies.
            if (mib == 1)
                oneMiB = took;
            // A square-time decoder needs hours at 16 MiB and grows 16 times faster than the size. The
            // bound is the larger of a fixed allowance and three times linear growth from the 1 MiB
            // parse, so a sanitizer build on a loaded machine stays inside it.
            EXPECT_LT(took, std::max<qint64>(20000, 3 * qint64(mib) * oneMiB + 1000))
                << "1 MiB took " << oneMiB << " ms";
            EXPECT_EQ(mail.text, "hello");
            // Guards the call to back() below, which needs at least one attachment.
            ASSERT_GE(mail.attachments.size(), 1u);
            // Each mail puts "a.bin" last, so finding it there shows that parsing went on past the
            // huge fields to the end.
            EXPECT_EQ(mail.attachments.back().name, "a.bin");
            // The 8000-byte names must have been cut to the same 240 bytes that safeBaseName()
            // keeps to.
            for (const auto& part : mail.attachments)
                EXPECT_LE(part.name.size(), 240u);
            EXPECT_NE(mail.header("Subject"), nullptr);
        }
    }
}

} // namespace
