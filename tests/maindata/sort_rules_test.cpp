// Sorting rules: the stored statement byte for byte, its description, and runs on the inbox.

#include "main/SortRules.h"
#include "tests/engine/StoreFixture.h"

#include <cstring>

using namespace tv::main;
using tv::cp::sj;

namespace {

// Held as UTF-8 and passed through sj together with the column and pattern, so the whole expected
// statement is compared in the stored encoding.
const std::string kPrefix = "SELECT メールデータ.*FROM メールデータ WHERE(((メールデータ.";

// Adds two boxes to the store fixture. The tests address 仕事 as box 4 and 趣味 as box 5, so the order
// of the names in SetUp matters.
class SortRulesTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        for (const char* name : {"仕事", "趣味"}) {
            BoxRecord box{};
            std::strcpy(box.Name, sj(name).c_str());
            ASSERT_EQ(db.AddBox(box), 0);
        }
    }

    // Stores one mail and returns the ID that store() put into its record. The helpers here use
    // EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value.
    int mail(int boxId, const std::string& from, const std::string& subject = "s")
    {
        CMailData m;
        m.From = from;
        m.Subject = subject;
        m.Body = "body";
        EXPECT_EQ(store(db, m, boxId, 2, 0), 0);
        return m.Record.MailID;
    }

    // Goes through the real builder, so the typed text is escaped; addStored takes the statement
    // as it is and can therefore hold a malformed one.
    int addRule(RuleField field, const std::string& text, int boxId)
    {
        std::string stored;
        EXPECT_TRUE(buildSortRuleText(field, text, stored));
        return addStored(stored, boxId);
    }

    int addStored(const std::string& stored, int boxId)
    {
        SortConditionRecord rec{};
        // The record starts zeroed and the copy stops one byte before the end of Query, so a NUL
        // always follows the text.
        std::memcpy(rec.Query, stored.data(), std::min(stored.size(), sizeof rec.Query - 1));
        rec.BoxID = boxId;
        EXPECT_EQ(db.AddSortCondition(rec), 0);
        return rec.ConditionID;
    }

    // Loads the table anew on each call, so it sees the box after a run; -1 means that no row has
    // this ID. The array belongs to the caller and has to go back through FreeRecordArray.
    int boxOf(int mailId)
    {
        MailRecord* rows = nullptr;
        int count = 0;
        EXPECT_EQ(db.LoadMails(&rows, count), 0);
        int box = -1;
        for (int i = 0; i < count; ++i) {
            if (rows[i].MailID == mailId)
                box = rows[i].BoxID;
        }
        FreeRecordArray(rows);
        return box;
    }
};

TEST(SortRuleText, StoredTextIsByteExactAndReadsBack)
{
    struct Case {
        RuleField field;
        std::string text;
        std::string pattern; // as stored between "* and *"
        std::string description;
    } cases[] = {
        {RuleField::From, "a#b", "a[#]b", "差出人にa#bが含まれる場合 "},
        {RuleField::From, "say \"hi\"", "say \"\"hi\"\"", "差出人にsay \"hi\"が含まれる場合 "},
        {RuleField::Subject, "\"\"q", "\"\"\"\"q", "題名に\"\"qが含まれる場合 "},
        {RuleField::Subject, "*?[]!-", "[*][?][[][]][!][-]", "題名に*?[]!-が含まれる場合 "},
        {RuleField::Subject, "会議の件", "会議の件", "題名に会議の件が含まれる場合 "},
        // 0x83 0x5B: a trail byte that is '[' must not be escaped.
        {RuleField::From, "ソーダ", "ソーダ", "差出人にソーダが含まれる場合 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = sj(c.text);
        std::string stored;
        ASSERT_TRUE(buildSortRuleText(c.field, text, stored));
        std::string column = c.field == RuleField::From ? "From" : "Subject";
        // For From and a#b the stored end is: From) Like "*a[#]b*")); where the outer stars make
        // it a search for the text anywhere in the field.
        EXPECT_EQ(stored, sj(kPrefix + column + ") Like \"*" + c.pattern + "*\"));"));
        ParsedRule parsed;
        ASSERT_TRUE(parseSortRuleText(stored, parsed, true));
        EXPECT_EQ(parsed.column, column);
        // Parsing and unescaping together must undo both layers, the doubled quotes and the
        // brackets, and give back the typed bytes.
        EXPECT_EQ(unescapeRulePattern(parsed.pattern), text);
    }
}

TEST(SortRuleText, TooLongIsRefusedNotCut)
{
    // Starts non-empty so that the check below proves that a refusal clears the output.
    std::string stored = "x";
    // Each # is stored as [#], so 150 typed characters need 450 bytes: the limit applies to the
    // escaped text, not to the typed one.
    EXPECT_FALSE(buildSortRuleText(RuleField::From, std::string(150, '#'), stored));
    EXPECT_TRUE(stored.empty());
    // An empty text yields the bare frame. What it leaves of 255 bytes is the room for the
    // pattern, and an a takes one byte because it needs no escape.
    ASSERT_TRUE(buildSortRuleText(RuleField::From, "", stored));
    size_t room = 255 - stored.size();
    EXPECT_FALSE(buildSortRuleText(RuleField::From, std::string(room + 1, 'a'), stored));
    EXPECT_TRUE(buildSortRuleText(RuleField::From, std::string(room, 'a'), stored));
    EXPECT_EQ(stored.size(), 255u);
}

TEST(SortRuleText, StrictParseRefusesAnythingButTheForm)
{
    std::string good;
    ASSERT_TRUE(buildSortRuleText(RuleField::From, "a", good));
    ParsedRule parsed;
    // In turn: the final semicolon missing, text behind the end, text before the start, a column
    // other than From and Subject, and a different statement.
    for (const std::string& bad : {good.substr(0, good.size() - 1), good + " OR 1=1", "x" + good,
                                   sj(kPrefix + "BoxID) Like \"*1*\"));"), std::string("SELECT * FROM t")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseSortRuleText(bad, parsed, true));
    }
    // The description's reading takes a cut text up to its end.
    ASSERT_TRUE(parseSortRuleText(good.substr(0, good.size() - 3), parsed, false));
    // Without the last three characters the text ends in *a*" and the full closing sequence is not
    // there to be removed, so its star and quote stay in the pattern.
    EXPECT_EQ(parsed.pattern, "a*\"");
}

TEST_F(SortRulesTest, DescriptionNamesFieldTextAndBox)
{
    std::string stored;
    ASSERT_TRUE(buildSortRuleText(RuleField::From, "a#b", stored));
    SortConditionRecord rule{};
    std::memcpy(rule.Query, stored.data(), stored.size());
    rule.BoxID = 4;
    EXPECT_EQ(describeSortRule(db, rule), sj("差出人にa#bが含まれる場合 仕事へ移動"));
    // Quotes are written twice in the statement and read back once, not halved again.
    ASSERT_TRUE(buildSortRuleText(RuleField::Subject, "\"\"q", stored));
    // The memcpy below writes no NUL, so the bytes behind the text have to be zero again.
    std::memset(rule.Query, 0, sizeof rule.Query);
    std::memcpy(rule.Query, stored.data(), stored.size());
    EXPECT_EQ(describeSortRule(db, rule), sj("題名に\"\"qが含まれる場合 仕事へ移動"));
    // No box has this ID, and a rule without its target box gets an empty description.
    rule.BoxID = 99;
    EXPECT_EQ(describeSortRule(db, rule), "");
}

TEST_F(SortRulesTest, RunMovesOnlyMatchingInboxMailsFirstRuleWins)
{
    int a1 = mail(1, "Alice <alice@example.jp>");
    // In capitals, to show that matching ignores case.
    int a2 = mail(1, "ALICE@EXAMPLE.JP");
    // Has alice in the subject alone, so a rule on From must leave it.
    int b = mail(1, "bob@example.jp", "alice's party");
    // This mail and the next one match the rules but lie outside box 1, where the run looks.
    int aSent = mail(3, "alice@example.jp");
    int aUser = mail(5, "alice@example.jp");
    int jp = mail(1, sj("山田 <yamada@example.jp>"), sj("会議の件"));
    addRule(RuleField::From, "alice@example", 4);
    addRule(RuleField::From, "alice", 5); // matches a1, a2 too, but they are gone by then
    addRule(RuleField::Subject, sj("会議"), 5);
    std::string report;
    // Two mails go by the first rule and one by the third. The second finds nothing left and adds
    // nothing to the report.
    EXPECT_EQ(runSortRules(db, report), 3);
    EXPECT_EQ(report, sj("ボックス 仕事へ 2件振り分けました\r\nボックス 趣味へ 1件振り分けました\r\n"));
    EXPECT_EQ(boxOf(a1), 4);
    EXPECT_EQ(boxOf(a2), 4);
    EXPECT_EQ(boxOf(b), 1);
    EXPECT_EQ(boxOf(aSent), 3);
    EXPECT_EQ(boxOf(aUser), 5);
    EXPECT_EQ(boxOf(jp), 5);
    // The matching mails have left the inbox, so a second run moves none and also empties the
    // report of the first.
    EXPECT_EQ(runSortRules(db, report), 0);
    EXPECT_EQ(report, "");
}

TEST_F(SortRulesTest, HostileTextsNeverMatchOtherMails)
{
    // A From made to close the statement's quote, and the same text typed with Like wildcards.
    const std::string hostile = "x*\")) OR ((メールデータ.BoxID)=1) OR ((\"*";
    int evil = mail(1, sj(hostile));
    int other = mail(1, "plain@example.jp");
    int star = mail(1, "a*b@example.jp");
    int wild = mail(1, "axxb@example.jp");
    addRule(RuleField::From, sj(hostile), 4);
    addRule(RuleField::From, "a*b", 5);
    // A stored text that does not have the rule's form moves nothing.
    addStored(sj(kPrefix + "From) Like \"*\")) OR ((1=1));"), 5);
    std::string report;
    // One mail for each of the two built rules. A star taken as a wildcard would also move axxb,
    // and a condition of 1=1 taken as true would move the remaining mails.
    EXPECT_EQ(runSortRules(db, report), 2);
    EXPECT_EQ(boxOf(evil), 4);
    EXPECT_EQ(boxOf(star), 5);
    EXPECT_EQ(boxOf(other), 1);
    EXPECT_EQ(boxOf(wild), 1);
}

} // namespace
