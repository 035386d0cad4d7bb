// The mail-data commands reached through the main frame.

#include "main/SortRules.h"
#include "tests/main/ProgramFixture.h"
#include "tests/maindata/StoreMail.h"

#include <cstring>

using tv::cp::sj;

namespace {

// Runs the sorting command in a started program and checks both the mail store and the result
// shown. prepare() fills the store with a user box, a sender rule and one mail the rule does not
// match; the test adds a matching mail, starts the program and sends the command twice. Each
// answer to a modal window is set up before the command that opens it, and inBox reads the store
// again to count the mails of a box.
class FrameMailDataTest : public ProgramTest {
protected:
    // An account with a box of its own, inbox mails from two senders and one rule on the sender.
    std::string prepare()
    {
        const std::string folder = makeAccount("taro");
        CMailDatabase db;
        EXPECT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        BoxRecord box{};
        std::strcpy(box.Name, sj("仕事").c_str());
        EXPECT_EQ(db.AddBox(box), 0);
        std::string stored;
        EXPECT_TRUE(tv::main::buildSortRuleText(tv::main::RuleField::From, "boss", stored));
        SortConditionRecord rule{};
        // The record was zeroed, so the bytes after the copied rule stay null.
        std::memcpy(rule.Query, stored.data(), stored.size());
        // AddBox filled in the box number, 4 here, which the rule takes as its target.
        rule.BoxID = box.BoxID;
        EXPECT_EQ(db.AddSortCondition(rule), 0);
        db.Close();
        addMail(folder, 1, "from boss");
        return folder;
    }
    static int inBox(const std::string& folder, int boxId)
    {
        int n = 0;
        for (const MailRecord& r : mails(folder))
            n += r.BoxID == boxId;
        return n;
    }
};

TEST_F(FrameMailDataTest, SortRunMovesMatchingInboxMailsAndShowsTheResult)
{
    const std::string folder = prepare();
    {
        CMailDatabase db;
        ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        CMailData mail;
        mail.From = "The Boss <boss@example.jp>";
        storeMail(db, mail, {2026, 1, 0, 2, 3, 4, 5, 0});
    }
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    answerModal([&](QWidget& dialog) { click(dialog, tv::ui::IDOK); });
    command(ID_SORT_RUN);
    ASSERT_TRUE(modalsDone(1));
    EXPECT_EQ(modalTitle, "振り分け実行(1件 振り分けました)");
    EXPECT_EQ(inBox(folder, 4), 1);
    EXPECT_EQ(inBox(folder, 1), 1);

    // Nothing left to move.
    answerModal([&](QWidget& box) {
        modalTitle = box.accessibleDescription().toStdString();
        click(box, CMessageDlg::kButton1);
    });
    command(ID_SORT_RUN);
    // The count runs on from the first command, so the second window makes 2.
    ASSERT_TRUE(modalsDone(2));
    EXPECT_EQ(modalTitle, "振り分けは 実行されませんでした");
}

} // namespace
