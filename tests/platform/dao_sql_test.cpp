// The SQL forms the system builds, their results, and the texts the layer refuses.
#include "platform/dao/JetText.h"
#include "tests/platform/DaoFixture.h"

namespace tv::test {
namespace {

// Every test queries the same small mail table, so expected results are plain lists of mail ids. A
// query goes through run(), which opens a dynaset and collects the ids in recordset order. Refused
// texts are opened directly, so that the error number can be compared. Texts are written in UTF-8
// and pass through sj() before they reach the database layer.
class DaoSql : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        db.Create(root() / "MBX.mdb");
        createMailTable(db);
        // The rows are chosen to tell near cases apart. Mails 1 and 5 share a date, which tests
        // ties; mail 6 has no date and no subject. Mail 3 starts with 表, whose second byte in
        // CP932 equals a backslash, while mail 5 holds a real one. Mail 4 has a full-width sender
        // and a subject with a star in it.
        ids =
            addMails(db, {
                             {1, 2, oleDate(2001, 3, 2, 14, 5, 9), false, "Taro <taro@example.jp>", "会議の件"},
                             {1, 1, oleDate(2001, 3, 3, 9, 0, 0), true, "hanako@example.jp", "Re: 会議の件"},
                             {2, 0, oleDate(1999, 12, 31, 23, 59, 59), false, "表示 <hyouji@example.jp>", "ソフト[1]"},
                             {3, 1, oleDate(2030, 1, 1), false, "ＡＢＣ", "abc*def"},
                             {1, 2, oleDate(2001, 3, 2, 14, 5, 9), false, "x\\y", "abc"},
                             {1, 2, std::nullopt, false, "Quote \"q\"", nullptr},
                         });
        // Stops the test at once if the numbers differ, because all the expected lists name rows
        // by these ids.
        ASSERT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }

    // Runs one query and returns the mail ids in the order of the recordset. The sort text has to
    // be set before Open, which builds the order from it.
    std::vector<int> run(const char* utf8Sql, const char* utf8Sort = "")
    {
        CDaoRecordset rs(&db);
        rs.m_strSort = sj(utf8Sort);
        rs.Open(dbOpenDynaset, sj(utf8Sql));
        return idsOf(rs);
    }

    CDaoDatabase db;
    std::vector<int> ids;
};

TEST_F(DaoSql, QueryFormsSelectTheRightRowsInOrder)
{
    const std::string all = "SELECT [メールデータ].* FROM [メールデータ] ";
    struct Case {
        std::string sql;
        std::string sort;
        std::vector<int> rows;
    };
    // Dates are month/day/year with two digits: 99 is 1999 and 01 is 2001, but 30 is 1930, so mail
    // 4 from 2030 is not found. In Like, * stands for any text, a character in brackets for
    // itself, and a doubled quote for one quote. Comparisons pass over Null, so only Is Null finds
    // mail 6 by its subject. In ascending order Null comes first, which puts mail 6 at the head of
    // the last case.
    const std::vector<Case> cases = {
        {all, "", {1, 2, 3, 4, 5, 6}},
        {all + "WHERE (((メールデータ.ボックスＩＤ)=1))", "", {1, 2, 5, 6}},
        {all + "WHERE (((メールデータ.ボックスＩＤ)=1) AND ((メールデータ.受信メール属性)=2))", "", {1, 5, 6}},
        {all + "WHERE ((メールデータ.送受信日時)=#3/02/01 14:05:09#)", "", {1, 5}},
        {all + "WHERE ((メールデータ.送受信日時)=#12/31/99 23:59:59#)", "", {3}},
        {all + "WHERE ((メールデータ.送受信日時)=#1/01/30 0:00:00#)", "", {}}, // 30 is 1930
        {all + "WHERE ((メールデータ.SavedSource)=True)", "", {2}},
        {all + "WHERE ((メールデータ.SavedSource)=False)", "", {1, 3, 4, 5, 6}},
        {all + "WHERE ((メールデータ.From) Like \"*example.jp*\")", "", {1, 2, 3}},
        {all + "WHERE ((メールデータ.From) Like \"*TARO*\")", "", {1}},
        {all + "WHERE ((メールデータ.From) Like \"*\"\"q\"\"*\")", "", {6}},
        {all + "WHERE ((メールデータ.From) Like \"*\\*\")", "", {5}}, // not the trail byte of 表
        {all + "WHERE ((メールデータ.From) Like \"abc\")", "", {}},   // ＡＢＣ is full width
        {all + "WHERE ((メールデータ.Subject) Like \"*[[]1]*\")", "", {3}},
        {all + "WHERE ((メールデータ.Subject) Like \"*[*]*\")", "", {4}},
        {all + "WHERE ((メールデータ.Subject)=\"ABC\")", "", {5}}, // = ignores ASCII case
        {all + "WHERE ((メールデータ.Subject) Is Null)", "", {6}},
        {all + "WHERE ((メールデータ.ボックスＩＤ)<>1) OR (NOT (メールデータ.受信メール属性)>0)", "", {3, 4}},
        {all + "WHERE ([メールデータ].[From] Like '*@*') AND メールＩＤ >= 2", "", {2, 3}},
        // the stored sorting rule, no space before FROM, closing ';'
        {"SELECT メールデータ.*FROM メールデータ WHERE(((メールデータ.Subject) Like \"*会議*\"));", "", {1, 2}},
        {"SELECT メールデータ.*FROM メールデータ WHERE(((メールデータ.From) Like \"*[#]*\"));", "", {}},
        // sort texts: ties in mail ID order, Null dates last when descending, text without case
        {all + "WHERE (((メールデータ.ボックスＩＤ)=1))", "送受信日時 DESC,メールＩＤ", {2, 1, 5, 6}},
        {all, "メールＩＤ DESC,メールＩＤ", {6, 5, 4, 3, 2, 1}},
        {all + "WHERE (((メールデータ.ボックスＩＤ)=1))", "From DESC,メールＩＤ", {5, 1, 6, 2}},
        {all + "ORDER BY メールデータ.Subject", "", {6, 5, 4, 2, 3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.sql.c_str(), c.sort.c_str()), c.rows) << c.sql << " / " << c.sort;
}

// Open must refuse a text it does not fully understand, instead of running the part it does. The
// error tells the kinds apart: form, table, field name or type.
TEST_F(DaoSql, OtherTextsAreRefused)
{
    const std::string all = "SELECT [メールデータ].* FROM [メールデータ] ";
    struct Case {
        std::string sql;
        std::string sort;
        long error;
    };
    // Most cases break the form: another statement, text after the end, an open bracket or quote,
    // or month 13. An ORDER BY in the text together with a sort text is refused too, as there may
    // be one order only. The later cases are well formed but name an unknown table or field, or
    // compare a text field with a number.
    const std::vector<Case> cases = {
        {"", "", kSyntaxError},
        {"DELETE FROM [メールデータ]", "", kSyntaxError},
        {all + "; DROP TABLE [メールデータ]", "", kSyntaxError},
        {all + "WHERE ((メールデータ.ボックスＩＤ)=1) UNION SELECT [メールデータ].* FROM [メールデータ]", "",
         kSyntaxError},
        {all + "WHERE ((メールデータ.From) Like \"a\" OR 1=1--\")", "", kSyntaxError},
        {all + "WHERE ((メールデータ.From) Like \"[abc\")", "", kSyntaxError},
        {all + "WHERE ((メールデータ.送受信日時)=#13/45/01#)", "", kSyntaxError},
        {all + "WHERE (メールデータ.ボックスＩＤ)", "", kSyntaxError},
        {all + "WHERE ((メールデータ.ボックスＩＤ)=1) ORDER BY メールＩＤ", "メールＩＤ", kSyntaxError},
        {"SELECT メールデータ.*FROM メールデータ WHERE(((メールデータ.Subject) Like \"*abc", "", kSyntaxError},
        {"SELECT * FROM [メールデータ]", "", kSyntaxError},
        {"SELECT sqlite_version() FROM [メールデータ]", "", kSyntaxError},
        {all, "メールＩＤ; DROP TABLE x", kSyntaxError},
        {"SELECT [Nope].* FROM [Nope]", "", kUnknownTable},
        {"SELECT [a\"b].* FROM [a\"b]", "", kUnknownTable},
        {"SELECT [tv.tables].* FROM [tv.tables]", "", kUnknownTable},
        {all + "WHERE ((メールデータ.Nope)=1)", "", kUnknownName},
        {all, "rowid", kUnknownName},
        {all + "WHERE ((メールデータ.From)=1)", "", kTypeMismatch},
        {all + "WHERE ((メールデータ.ボックスＩＤ) Like \"1\")", "", kTypeMismatch},
    };
    for (const Case& c : cases) {
        // A new recordset for each case, so nothing of an earlier failure can carry over.
        CDaoRecordset rs(&db);
        rs.m_strSort = sj(c.sort);
        EXPECT_EQ(daoError([&] { rs.Open(dbOpenDynaset, sj(c.sql)); }), c.error) << c.sql << " / " << c.sort;
        EXPECT_FALSE(rs.IsOpen());
    }
    // A doubled quote keeps the whole text inside the literal: nothing matches, nothing else runs.
    EXPECT_TRUE(run((all + "WHERE ((メールデータ.From) Like \"x\"\" OR \"\"1\"\"=\"\"1\")").c_str()).empty());
    // The texts above included a DELETE and DROP TABLE; all six mails are still there.
    EXPECT_EQ(run(all.c_str()).size(), 6u);
}

TEST_F(DaoSql, SearchTextsAreFoundLiterallyAndDeepNestingIsRefused)
{
    const std::string all = "SELECT [メールデータ].* FROM [メールデータ] ";
    // Builds the query as for a text typed by a user. likeLiteral() makes the pattern characters
    // stand for themselves, then each quote is doubled, as the pattern sits inside a quoted
    // literal. Both steps are needed: one guards the pattern, the other the end of the literal.
    auto search = [&](const std::string& column, const std::string& cp932Text) {
        std::string literal;
        // Going byte by byte is sound here: the quote is 0x22, and no second byte of a CP932
        // character has that value, so no character is split.
        for (char c : tv::dao::likeLiteral(cp932Text)) {
            literal += c;
            if (c == '"')
                literal += '"';
        }
        CDaoRecordset rs(&db);
        // Only the fixed parts go through sj(). The literal is CP932 already, and converting it
        // again would damage it.
        rs.Open(dbOpenDynaset, sj(all + "WHERE ((メールデータ." + column + ") Like \"*") + literal + "*\")");
        return idsOf(rs);
    };
    // The text is what the user typed, in CP932. "[1" finds mail 3 here, although an open bracket
    // in a raw pattern is a syntax error. "?" finds nothing, as no subject contains one; as a
    // pattern character it would match any character.
    struct Case {
        std::string column, text;
        std::vector<int> rows;
    } cases[] = {
        {"Subject", "c*d", {4}},
        {"Subject", "[1]", {3}},
        {"Subject", "[1", {3}},
        {"Subject", "?", {}},
        {"From", "\"q", {6}},
        {"From", "#", {}},
        {"Subject", sj("会議") + "\x88", {1, 2}}, // a cut character at the end
        {"From", sj("表"), {3}},                  // trail byte 0x5C
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(c.column, c.text), c.rows) << c.text;

    // Puts depth copies of open before one simple condition and as many of close behind it. NOT
    // needs nothing behind it, so its close is empty.
    auto nested = [&](int depth, const char* open, const char* close) {
        std::string where;
        for (int i = 0; i < depth; ++i)
            where += open;
        where += "(メールデータ.ボックスＩＤ)=1";
        for (int i = 0; i < depth; ++i)
            where += close;
        return all + "WHERE " + where;
    };
    // A long chain without any brackets: 5001 conditions joined by AND. Length is limited as well
    // as depth.
    std::string chain = all + "WHERE (メールデータ.ボックスＩＤ)=1";
    for (int i = 0; i < 5000; ++i)
        chain += " AND (メールデータ.ボックスＩＤ)=1";
    for (const std::string& sql : {nested(20000, "(", ")"), nested(20000, "NOT ", ""), chain}) {
        CDaoRecordset rs(&db);
        // Such texts must end in an ordinary error and not use up the stack.
        EXPECT_EQ(daoError([&] { rs.Open(dbOpenDynaset, sj(sql)); }), kSyntaxError);
    }
    // Moderate nesting still works: 30 levels are accepted and give the four mails of box 1. The
    // limit therefore lies between 30 and 20000.
    EXPECT_EQ(run(nested(30, "(", ")").c_str()), (std::vector<int>{1, 2, 5, 6}));
}

TEST_F(DaoSql, FindFirstTakesTheFirstMatchInRecordsetOrder)
{
    CDaoRecordset rs(&db);
    // The rows stand as 6, 5, 4, 3, 2, 1 at positions 0 to 5, so the first match in this order is
    // not the one with the lowest id.
    rs.m_strSort = sj("メールＩＤ DESC");
    rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] "));
    // Starts from the last row to show that FindFirst searches from the beginning, not from the
    // current row. It finds mail 6 at position 0.
    rs.MoveLast();
    EXPECT_TRUE(rs.FindFirst(sj("メールデータ.ボックスＩＤ=1")));
    EXPECT_EQ(rs.GetFieldValue(sj("メールＩＤ")).asLong(), 6);
    EXPECT_TRUE(rs.FindFirst(sj("メールデータ.メールＩＤ=2")));
    // Mail 2 is the fifth row in descending order, which is position 4. The failed search after it
    // must leave the recordset there.
    EXPECT_EQ(rs.GetAbsolutePosition(), 4);
    EXPECT_FALSE(rs.FindFirst(sj("メールデータ.メールＩＤ=99")));
    EXPECT_EQ(rs.GetAbsolutePosition(), 4); // unchanged
    EXPECT_EQ(daoError([&] { rs.FindFirst(sj("メールＩＤ=1; DELETE")); }), kSyntaxError);
}

// The address book's forms: a left join with an IN sub-select, and groups of one entry.
TEST_F(DaoSql, AddressBookForms)
{
    {
        CDaoTableDef td(&db);
        td.Create(sj("個人データ"));
        addField(td, "＠レコード番号", dbLong, 4, true, dbAutoIncrField);
        addIndex(td, "＠レコード番号", {{"＠レコード番号", false}}, true, true);
        addField(td, "名前１", dbText, 30, false);
        td.Append();
    }
    {
        CDaoTableDef td(&db);
        td.Create(sj("拡張データ"));
        addField(td, "＠レコード番号", dbLong, 4, true);
        // The index is unique, so a person has at most one row here and the join below cannot list
        // anyone twice.
        addIndex(td, "＠レコード番号", {{"＠レコード番号", false}}, false, true);
        addField(td, "アクセス日付", dbDate, 8, false);
        td.Append();
    }
    {
        CDaoTableDef td(&db);
        td.Create(sj("グループデータ"));
        addField(td, "グループ番号", dbLong, 4, true, dbAutoIncrField);
        addField(td, "グループ名", dbText, 30, false);
        td.Append();
    }
    {
        CDaoTableDef td(&db);
        td.Create(sj("グループ登録"));
        addField(td, "グループ番号", dbLong, 4, true);
        addField(td, "＠レコード番号", dbLong, 4, true);
        // Not unique, since a group has one row for each of its members.
        addIndex(td, "グループ番号", {{"グループ番号", false}}, false, false);
        td.Append();
    }
    CDaoRecordset people(&db), ext(&db), members(&db);
    people.Open(dbOpenTable, sj("個人データ"));
    // The names get the numbers 1, 2 and 3 in this order; the rows below refer to them by number.
    for (const char* name : {"一郎", "二郎", "三郎"}) {
        people.AddNew();
        people.SetFieldValue(sj("名前１"), Value(sj(name)));
        people.Update();
    }
    ext.Open(dbOpenTable, sj("拡張データ"));
    ext.AddNew();
    // Only person 2 gets a row here, so the join is tested both with and without a partner.
    ext.SetFieldValue(sj("＠レコード番号"), Value(std::int32_t(2)));
    ext.SetFieldValue(sj("アクセス日付"), Value::date(oleDate(2024, 5, 6)));
    ext.Update();
    CDaoRecordset groups(&db);
    groups.Open(dbOpenTable, sj("グループデータ"));
    for (int g = 1; g <= 4; ++g) {
        groups.AddNew();
        groups.SetFieldValue(sj("グループ名"), Value(sj("グループ") + std::to_string(g)));
        groups.Update();
    }
    members.Open(dbOpenTable, sj("グループ登録"));
    // Each pair is a group and a person. Group 3 gets person 3 before person 2, so that the order
    // of the result can be told from the order of insertion.
    for (auto [group, rec] : {std::pair{3, 3}, std::pair{3, 2}, std::pair{1, 2}}) {
        members.AddNew();
        members.SetFieldValue(sj("グループ番号"), Value(std::int32_t(group)));
        members.SetFieldValue(sj("＠レコード番号"), Value(rec));
        members.Update();
    }

    // The left join keeps people who have no row in the second table. The queries below add their
    // conditions behind this text.
    const std::string entries = "SELECT 個人データ.*, 拡張データ.アクセス日付 FROM 個人データ LEFT JOIN 拡張データ ON "
                                "(個人データ.＠レコード番号 = 拡張データ.＠レコード番号)";
    CDaoRecordset all(&db);
    all.Open(dbOpenDynaset, sj(entries));
    EXPECT_EQ(idsOf(all, "＠レコード番号"), (std::vector<int>{1, 2, 3}));
    // The result is drawn from two tables and cannot be edited.
    EXPECT_FALSE(all.CanUpdate());
    // idsOf() has walked through the recordset, so it must go back to the first row.
    all.MoveFirst();
    // Person 1 has no partner row, so the joined date is Null while the person is still listed.
    EXPECT_TRUE(all.GetFieldValue(sj("アクセス日付")).isNull());
    all.MoveNext();
    EXPECT_EQ(all.GetFieldValue(sj("アクセス日付")).asDate(), oleDate(2024, 5, 6));
    EXPECT_EQ(all.GetFieldValue(sj("名前１")).asText(), sj("二郎"));

    CDaoRecordset group(&db);
    group.Open(dbOpenDynaset, sj(entries + " WHERE (個人データ.＠レコード番号 IN (SELECT グループ登録.＠レコード番号 "
                                           "FROM グループ登録 WHERE ((グループ登録.グループ番号)=3)))"));
    // The sub-select only decides who is in. It meets person 3 first, yet the result follows the
    // order of the people table.
    EXPECT_EQ(idsOf(group, "＠レコード番号"), (std::vector<int>{2, 3}));

    CDaoRecordset one(&db);
    one.Open(dbOpenDynaset, sj(entries + " WHERE (個人データ.＠レコード番号 = 3)"));
    EXPECT_EQ(idsOf(one, "＠レコード番号"), (std::vector<int>{3}));

    CDaoRecordset ofEntry(&db);
    // The same form the other way round: the groups that person 2 belongs to. The pairs 3, 2 and
    // 1, 2 match, which gives groups 1 and 3.
    ofEntry.Open(dbOpenDynaset,
                 sj("SELECT グループデータ.* FROM グループデータ WHERE グループデータ.グループ番号 IN (SELECT "
                    "グループ登録.グループ番号 FROM グループ登録 WHERE ((グループ登録.＠レコード番号)=2))"));
    EXPECT_EQ(idsOf(ofEntry, "グループ番号"), (std::vector<int>{1, 3}));

    CDaoRecordset pair(&db);
    // Group and person together pick out a single membership. Group 3 also holds person 3, and
    // person 2 is also in group 1, so either condition alone would match two rows.
    pair.Open(dbOpenDynaset, sj("SELECT [グループ登録].* FROM [グループ登録] WHERE ((グループ登録.グループ番号)=3) AND "
                                "((グループ登録.＠レコード番号)=2)"));
    EXPECT_EQ(idsOf(pair, "＠レコード番号"), (std::vector<int>{2}));
}

} // namespace
} // namespace tv::test
