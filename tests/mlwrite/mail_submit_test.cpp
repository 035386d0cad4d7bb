// The hand-over of a composed mail to the engine: a recording engine checks the order and the
// arguments of the events; the real engine checks what ends up in the outbox.

#include "mlwrite/core/MailSubmit.h"
#include "tests/mllist/MailListFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using tv::cp::sj;

namespace {

// Records every event as "code handle p1 p2 p3", strings of the filling events as their text.
class RecordingEngine final : public tv::ComposeEngine {
public:
    // The tests switch this off through bound to play an engine that cannot be reached; a store
    // must then end without a single event.
    bool bind() override { return bound; }
    // Logs the call before it looks for an answer, so refused events show up in calls as well. The
    // answer comes from onEvent first and from the fixed table below otherwise.
    intptr_t event(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3) override
    {
        // A null pointer prints as a bare 0 and an empty string as '', so the expected lines can
        // tell "no argument" from "empty text".
        auto text = [](intptr_t p) { return p ? "'" + std::string(reinterpret_cast<const char*>(p)) + "'" : "0"; };
        // Only the filling events carry pointers in p1 and p2. Reading the arguments of other
        // events as text would dereference plain numbers such as handle 101.
        const bool strings = code >= PVQS_EV_SETFROM && code <= PVQS_EV_SETATTACHMENT;
        // The attachment event is the exception among the filling events: its third argument is a
        // number, as in "215 101 '/tmp/a.txt' 'a.txt' 0", and must not be read as a string.
        calls.push_back(std::to_string(code) + " " + std::to_string(handle) + " " +
                        (strings ? text(p1) : std::to_string(p1)) + " " + (strings ? text(p2) : std::to_string(p2)) +
                        " " + (strings && code != PVQS_EV_SETATTACHMENT ? text(p3) : std::to_string(p3)));
        // The hook sees only the code and p1. Returning kNoAnswer leaves the event to the table,
        // so a test can override one event and keep the rest working.
        if (onEvent)
            if (auto r = onEvent(code, p1); r != kNoAnswer)
                return r;
        switch (code) {
        case PVQS_EV_ACCOUNTCOUNT:
            return accounts;
        case PVQS_EV_GETACCOUNT:
            return 7;
        case PVQS_EV_CREATEMAIL:
            // Each created mail gets its own handle, 101 for the first and 102 for the second. A
            // store that wrongly made a new mail would therefore show in the log and in created.
            return ++created + 100;
        case PVQS_EV_GETMAIL:
            // Differs from the handles of created mails, which start at 101, so the log shows
            // whether a fetched or a new mail was stored.
            return 55;
        default:
            return 0;
        }
    }
    // Lies outside the answers the tests give on purpose; 0 and negative values are real answers
    // here and could not mean "no opinion".
    static constexpr intptr_t kNoAnswer = -999;
    bool bound = true;
    int accounts = 1;
    int created = 0;
    std::function<intptr_t(unsigned, intptr_t)> onEvent;
    std::vector<std::string> calls;
};

class RecordingContent final : public tv::ComposeContent {
public:
    bool collect(ComposeFields& out) override
    {
        ++collected;
        out = fields;
        // The fields are filled in even when this is false, so the caller has to go by the return
        // value and not by what it finds in out.
        return canCollect;
    }
    // Counts the stores reported as successful; the tests compare it to prove that a failed store
    // reports nothing.
    void markStored() override { ++marked; }
    ComposeFields fields;
    bool canCollect = true;
    int collected = 0, marked = 0;
};

ComposeFields sampleFields()
{
    ComposeFields f;
    f.To = {{"", "Ann", "ann@x.jp"}, {"", "", "bob@y.jp"}};
    f.Subject = "Hi";
    f.Body = "line\r\n";
    f.Attachments = {{"/tmp/a.txt", "a.txt", ""}};
    return f;
}

} // namespace

TEST(MailSubmit, EventsInOrderForEachKind)
{
    // In store, 7 is the account handle the engine answers and 101 the created mail. The third
    // number separates sending now (1) from sending later (0); a draft uses event 201 instead of
    // 202.
    const struct {
        StoreKind kind;
        const char* store;
        bool held;
    } cases[] = {
        {StoreKind::SendLater, "202 7 0 101 0", false},
        {StoreKind::SendNow, "202 7 1 101 0", false},
        {StoreKind::Draft, "201 7 0 101 0", true},
    };
    for (const auto& c : cases) {
        RecordingEngine engine;
        RecordingContent content;
        content.fields = sampleFields();
        // The account is looked up first, then the mail is created and filled, and the store event
        // comes last. An attachment event with null names and a 1 at the end goes ahead of the
        // real attachment.
        std::vector<std::string> expected = {"51 0 0 0 0",
                                             "52 0 0 1 0",
                                             "205 0 0 0 0",
                                             "211 101 '' 0 0",
                                             "212 101 'Ann<ann@x.jp>, bob@y.jp' '' ''",
                                             "213 101 'Hi' 0 0",
                                             "214 101 'line\r\n' 0 0",
                                             "215 101 0 0 1",
                                             "215 101 '/tmp/a.txt' 'a.txt' 0",
                                             c.store};
        {
            // The inner block ends the submitter's life before the log is checked again below,
            // because a held draft is released only by its destructor. The engine is declared
            // outside and outlives it.
            tv::MailSubmitter submitter(engine);
            ASSERT_EQ(submitter.store(c.kind, content), tv::SubmitResult::Stored);
            EXPECT_EQ(content.marked, 1);
            EXPECT_EQ(submitter.heldMail() != 0, c.held);
            // A queued mail is released within store itself, so its release already belongs to the
            // expected list here; for a draft it must still be absent.
            if (!c.held)
                expected.push_back("206 101 0 0 0");
            EXPECT_EQ(engine.calls, expected) << int(c.kind);
        }
        // A draft still held is released with the window.
        if (c.held) {
            EXPECT_EQ(engine.calls.back(), "206 101 0 0 0");
        }
    }
}

TEST(MailSubmit, DraftsUpdateTheSameMailAndFailuresKeepIt)
{
    RecordingEngine engine;
    RecordingContent content;
    content.fields = sampleFields();
    tv::MailSubmitter submitter(engine);
    ASSERT_EQ(submitter.store(StoreKind::Draft, content), tv::SubmitResult::Stored);
    ASSERT_EQ(submitter.store(StoreKind::Draft, content), tv::SubmitResult::Stored);
    // A refused queue store: nothing marked, the mail object kept for the retry.
    engine.onEvent = [](unsigned code, intptr_t) {
        return code == PVQS_EV_QUEUEMAIL ? -1 : RecordingEngine::kNoAnswer;
    };
    EXPECT_EQ(submitter.store(StoreKind::SendLater, content), tv::SubmitResult::Failed);
    // Both marks come from the two drafts; the refused queue store adds none.
    EXPECT_EQ(content.marked, 2);
    EXPECT_EQ(submitter.heldMail(), 101);
    // An attachment the engine does not take fails the store before anything is stored.
    engine.onEvent = [](unsigned code, intptr_t p1) {
        // The test on p1 lets the leading attachment event with null names pass, so the failure
        // hits the real file, as the last logged call confirms.
        return code == PVQS_EV_SETATTACHMENT && p1 ? -2 : RecordingEngine::kNoAnswer;
    };
    engine.calls.clear();
    EXPECT_EQ(submitter.store(StoreKind::SendLater, content), tv::SubmitResult::AttachmentFailed);
    // With the attachment event last in the log, neither a store nor a release followed the
    // failure.
    EXPECT_EQ(engine.calls.back(), "215 101 '/tmp/a.txt' 'a.txt' 0");
    EXPECT_EQ(content.marked, 2);
    engine.onEvent = nullptr;
    ASSERT_EQ(submitter.store(StoreKind::SendLater, content), tv::SubmitResult::Stored);
    EXPECT_EQ(engine.created, 1) << "every store used the first mail object";
    EXPECT_EQ(submitter.heldMail(), 0);
    EXPECT_EQ(engine.calls.back(), "206 101 0 0 0");
}

TEST(MailSubmit, RefusalsBeforeTheMailIsFilled)
{
    struct Case {
        const char* name;
        std::function<void(RecordingEngine&, RecordingContent&)> setUp;
        tv::SubmitResult result;
        // Number of events logged before the refusal, which pins down the step that stopped the
        // store: 1 is the account count, 2 adds the account lookup, 3 adds the creation. A missing
        // body gives 2, so no mail object is created for it.
        size_t calls;
    };
    const Case cases[] = {
        {"no engine", [](RecordingEngine& e, RecordingContent&) { e.bound = false; }, tv::SubmitResult::EngineMissing,
         0},
        {"no account", [](RecordingEngine& e, RecordingContent&) { e.accounts = 0; }, tv::SubmitResult::NoAccount, 1},
        {"no default account",
         [](RecordingEngine& e, RecordingContent&) {
             e.onEvent = [](unsigned code, intptr_t) {
                 return code == PVQS_EV_GETACCOUNT ? 0 : RecordingEngine::kNoAnswer;
             };
         },
         tv::SubmitResult::Failed, 2},
        {"no body", [](RecordingEngine&, RecordingContent& c) { c.canCollect = false; }, tv::SubmitResult::Failed, 2},
        {"no mail object",
         [](RecordingEngine& e, RecordingContent&) {
             e.onEvent = [](unsigned code, intptr_t) {
                 return code == PVQS_EV_CREATEMAIL ? 0 : RecordingEngine::kNoAnswer;
             };
         },
         tv::SubmitResult::Failed, 3},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case starts the event count at zero and drops the previous hook.
        RecordingEngine engine;
        RecordingContent content;
        content.fields = sampleFields();
        c.setUp(engine, content);
        tv::MailSubmitter submitter(engine);
        EXPECT_EQ(submitter.store(StoreKind::SendLater, content), c.result) << c.name;
        EXPECT_EQ(engine.calls.size(), c.calls) << c.name;
        EXPECT_EQ(content.marked, 0) << c.name;
    }
}

TEST(MailSubmit, ReEditReplacesTheSourceAndASendRunCannotReenter)
{
    RecordingEngine engine;
    RecordingContent content;
    content.fields = sampleFields();
    tv::MailSubmitter submitter(engine);
    // The explicit account shows up as 9 in the store event below, in place of the 7 the engine
    // would answer.
    submitter.setAccount(9);
    // Fetches mail 3 of set 300 and holds the answered handle 55, which the next store then uses
    // instead of creating a mail.
    ASSERT_TRUE(submitter.holdSource(300, 3));
    EXPECT_EQ(engine.calls.back(), "171 300 3 1 0");
    // The engine pumps messages during a send run: a second store asked for meanwhile is refused.
    tv::SubmitResult inner = tv::SubmitResult::Stored;
    engine.onEvent = [&](unsigned code, intptr_t) {
        // Runs while the outer store still waits for its queue event. Without the refusal the
        // inner store would reach this event again and recurse without end.
        if (code == PVQS_EV_QUEUEMAIL)
            inner = submitter.store(StoreKind::SendNow, content);
        return RecordingEngine::kNoAnswer;
    };
    ASSERT_EQ(submitter.store(StoreKind::SendNow, content), tv::SubmitResult::Stored);
    // inner starts as Stored, so this also fails if the hook never ran.
    EXPECT_EQ(inner, tv::SubmitResult::Busy);
    EXPECT_EQ(engine.created, 0);
    const std::vector<std::string> tail(engine.calls.end() - 2, engine.calls.end());
    // The fetched mail is finished with event 172, whereas a mail created by the submitter ends
    // with 206.
    EXPECT_EQ(tail, (std::vector<std::string>{"202 9 1 55 0", "172 55 0 0 0"}));
}

TEST(MailSubmit, TextsOfTheOutcome)
{
    EXPECT_EQ(tv::storedSpeech(StoreKind::SendLater, 1), sj("保存しました"));
    // The same kind has two sentences: with 102 the text names the outbox, with 1 it only says
    // that the mail was saved.
    EXPECT_EQ(tv::storedSpeech(StoreKind::SendLater, 102), sj("送信ボックスに保存しました"));
    EXPECT_EQ(tv::storedSpeech(StoreKind::Draft, 1), sj("下書き保存しました"));
    EXPECT_EQ(tv::storedSpeech(StoreKind::SendNow, 1), "");
    EXPECT_EQ(tv::storeFailureText(StoreKind::SendNow, tv::SubmitResult::Failed).Text,
              sj("何らかの原因で送信に失敗しました"));
    EXPECT_EQ(tv::storeFailureText(StoreKind::Draft, tv::SubmitResult::AttachmentFailed).Text,
              sj("何らかの原因で送信ボックスへの保存に失敗しました"));
    EXPECT_EQ(tv::storeFailureText(StoreKind::SendLater, tv::SubmitResult::EngineMissing).Caption, sj("保存エラー"));
}

// The real engine: two drafts and a queue store leave one queued mail with the account's sender.
TEST_F(MailListTest, ComposedMailReachesTheOutboxOnce)
{
    tv::PvqsComposeEngine pvqs;
    ASSERT_TRUE(pvqs.bind());
    EXPECT_FALSE(pvqs.startedByThis()) << "the engine already running in the process is used";
    RecordingContent content;
    content.fields.To = {{"", sj("山田"), "yamada@example.jp"}};
    content.fields.Subject = sj("会議");
    content.fields.Body = sj("本文です\r\n");
    // The file has to exist on disk, since the real engine refuses an attachment it cannot find,
    // as gone.txt shows further down.
    const std::string file = folder + "memo.txt";
    tv::test::writeFile(tv::os::toFsPath(file), "memo");
    content.fields.Attachments = {{file, "memo.txt", ""}};
    tv::MailSubmitter submitter(pvqs);
    ASSERT_EQ(submitter.store(StoreKind::Draft, content), tv::SubmitResult::Stored);
    // The changed subject makes the two drafts distinguishable; the outbox check later expects
    // this one, which proves that the second store overwrote the first.
    content.fields.Subject = sj("会議の件");
    ASSERT_EQ(submitter.store(StoreKind::Draft, content), tv::SubmitResult::Stored);
    // A vanished attachment fails the store; the held draft stays as it was.
    content.fields.Attachments.push_back({folder + "gone.txt", "gone.txt", ""});
    EXPECT_EQ(submitter.store(StoreKind::SendLater, content), tv::SubmitResult::AttachmentFailed);
    content.fields.Attachments.pop_back();
    ASSERT_EQ(submitter.store(StoreKind::SendLater, content), tv::SubmitResult::Stored);
    // Two drafts and one queue store succeeded out of four attempts.
    EXPECT_EQ(content.marked, 3);

    const intptr_t set = openSet(BoxOutbox);
    ASSERT_NE(set, 0);
    // A single mail after four store calls shows that the drafts and the queue store shared one
    // mail object.
    ASSERT_EQ(ev(set, PVQS_EV_MAILCOUNT), 1);
    const intptr_t mail = ev(set, PVQS_EV_GETMAIL, 1, 1);
    ASSERT_NE(mail, 0);
    CMailData* data = engine.MailData(mail);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Record.SendAttr, 2);
    EXPECT_EQ(data->Subject, sj("会議の件"));
    EXPECT_EQ(data->To, sj("山田") + "<yamada@example.jp>");
    // The content names no sender, so this address has to come from the account. Only a part is
    // compared because the field may hold more than the address.
    EXPECT_NE(data->From.find("me@example.jp"), std::string::npos) << data->From;
    // The failed attempt with the vanished file left no extra attachment behind.
    EXPECT_EQ(data->Record.AttachCount, 1);
    // The mail is given back before the set it was fetched from, and only after the last look at
    // data.
    ev(mail, PVQS_EV_FREEMAIL);
    ev(set, PVQS_EV_CLOSEMAILSET);
}
