#pragma once
// The compose window's road to the mail engine: a finished mail filled into the engine's mail object
// and stored as a draft, queued in the outbox, or queued and sent at once. The engine sits behind
// ComposeEngine so that the order and the arguments of its events can be checked.
//
// The held mail object: a re-edited source mail, or the mail object of an earlier store. Every store
// hands that same object to the engine, which then updates the stored mail instead of adding one. A
// successful queue store releases it; a failed store of any kind keeps it, so that a retry updates the
// same mail instead of storing a second copy that could be sent twice.

#include "engine/api/Pvqs.h"
#include "mlwrite/core/ComposeFields.h"

#include <cstdint>
#include <string>

namespace tv {

class ComposeEngine {
public:
    virtual ~ComposeEngine() = default;
    // Binds the engine: the one already loaded in the process, else loaded and started (PVQS_Begin).
    // false when the module or one of its entry points is missing.
    virtual bool bind() = 0;
    virtual intptr_t event(intptr_t handle, unsigned code, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0) = 0;
};

// The engine module PVQS. An engine this object loaded and started is ended (PVQS_End) when it goes.
class PvqsComposeEngine final : public ComposeEngine {
public:
    PvqsComposeEngine() = default;
    PvqsComposeEngine(const PvqsComposeEngine&) = delete;
    PvqsComposeEngine& operator=(const PvqsComposeEngine&) = delete;
    ~PvqsComposeEngine() override;
    bool bind() override;
    intptr_t event(intptr_t handle, unsigned code, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0) override;
    bool startedByThis() const { return m_own; }

private:
    void* m_module = nullptr;
    PVQS_EventFn m_event = nullptr;
    bool m_own = false;
};

// What the window hands to a store.
class ComposeContent {
public:
    virtual ~ComposeContent() = default;
    // The header's fields and the body text; the body keeps its modified mark. false when the body
    // cannot be had.
    virtual bool collect(ComposeFields& out) = 0;
    // Called only after a successful store: header rows unmodified, the body marked saved.
    virtual void markStored() = 0;
};

enum class SubmitResult : int {
    Stored = 0,
    Failed = -1,           // the engine refused, or a step failed
    EngineMissing = -2,    // the engine module or its entry point is missing
    NoAccount = -3,        // the engine has no account
    AttachmentFailed = -4, // the engine did not take an attachment
    Busy = -5,             // a store is already running (a send run pumps messages)
};

class MailSubmitter {
public:
    explicit MailSubmitter(ComposeEngine& engine) : m_engine(engine) {}
    MailSubmitter(const MailSubmitter&) = delete;
    MailSubmitter& operator=(const MailSubmitter&) = delete;
    ~MailSubmitter();

    // The number of accounts (event 51); 0 without engine.
    int accountCount();
    // The account handle a host handed over; 0 takes the default account at the first store.
    void setAccount(intptr_t account) { m_account = account; }
    intptr_t account() const { return m_account; }

    // Holds the mail at the 1-based position of a mail set (read in full, event 171) so that storing
    // replaces it; a held mail is released first. false when it could not be opened.
    bool holdSource(intptr_t mailSet, int position);
    // Releases the held mail (event 172 for a fetched one, 206 for one this object created).
    void releaseHeld();
    intptr_t heldMail() const { return m_mail; }
    bool busy() const { return m_busy; }

    SubmitResult store(StoreKind kind, ComposeContent& content);

private:
    bool fill(const ComposeFields& fields, SubmitResult& failure);

    ComposeEngine& m_engine;
    intptr_t m_account = 0;
    intptr_t m_mail = 0;
    bool m_fetched = false;
    bool m_busy = false;
};

// What the user hears after a successful store (code page 932): "保存しました" ("送信ボックスに
// 保存しました" in automatic queuing), "下書き保存しました", nothing for a send-now (the send run speaks).
std::string storedSpeech(StoreKind kind, int composeMode);

struct StoreFailureText {
    std::string Text, Caption;
};
// The message box of a failed store (code page 932).
StoreFailureText storeFailureText(StoreKind kind, SubmitResult result);

} // namespace tv
