/*
 * Saves or queues the composed mail through the PVQS library, which is bound at run time and
 * driven by event codes. MailSubmitter::store binds it, gets an account, collects the fields,
 * takes the held mail or creates one, fills it and hands it over. The held mail is state shared
 * between calls: holdSource puts an existing mail there, a draft save keeps it and queuing
 * releases it. The last two functions turn the outcome into spoken or message box text.
 */
#include "mlwrite/core/MailSubmit.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"

using tv::cp::sj;

namespace tv {

namespace {

// Passes a bare pointer, so the string must stay alive and unchanged during the event call.
intptr_t arg(const std::string& text) { return reinterpret_cast<intptr_t>(text.c_str()); }

// Holds the flag for a scope, so each return from store clears it. Copying is barred because the
// copy's destructor would clear the flag too early.
class BusyFlag {
public:
    explicit BusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    ~BusyFlag() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

PvqsComposeEngine::~PvqsComposeEngine()
{
    // PVQS_End is called only when bind() itself loaded the library and called PVQS_Begin; a copy
    // that was already loaded is left to whoever started it.
    if (m_own && m_module)
        if (auto end = reinterpret_cast<PVQS_EndFn>(os::moduleSymbol(m_module, "PVQS_End")))
            end();
}

bool PvqsComposeEngine::bind()
{
    // m_event is set only by a complete bind, so it also marks that the work is done.
    if (m_event)
        return true;
    void* module = os::loadedModule("PVQS");
    const bool own = module == nullptr;
    if (own)
        module = os::loadModule("PVQS");
    if (!module)
        return false;
    auto event = reinterpret_cast<PVQS_EventFn>(os::moduleSymbol(module, "PVQS_Event"));
    auto begin = reinterpret_cast<PVQS_BeginFn>(os::moduleSymbol(module, "PVQS_Begin"));
    // PVQS_Begin is required only for a library loaded here. The members are still untouched at
    // this point, so a failed bind can be tried again.
    if (!event || (own && !begin))
        return false;
    if (own)
        begin();
    m_module = module;
    m_event = event;
    m_own = own;
    return true;
}

intptr_t PvqsComposeEngine::event(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3)
{
    // An unbound engine answers 0, which store would read as success from a save or queue event;
    // bind() must succeed first.
    return m_event ? m_event(handle, code, p1, p2, p3) : 0;
}

MailSubmitter::~MailSubmitter() { releaseHeld(); }

int MailSubmitter::accountCount()
{
    if (!m_engine.bind())
        return 0;
    const intptr_t n = m_engine.event(0, PVQS_EV_ACCOUNTCOUNT);
    return n > 0 ? int(n) : 0;
}

bool MailSubmitter::holdSource(intptr_t mailSet, int position)
{
    // Comes before the checks, so a call with mailSet 0 still lets go of the mail held so far.
    releaseHeld();
    if (!mailSet || !m_engine.bind())
        return false;
    m_mail = m_engine.event(mailSet, PVQS_EV_GETMAIL, position, 1);
    m_fetched = m_mail != 0;
    return m_mail != 0;
}

void MailSubmitter::releaseHeld()
{
    // A fetched mail and a created one are given back by different events; m_fetched remembers
    // which applies. Clearing both members makes a second call do nothing.
    if (m_mail)
        m_engine.event(m_mail, m_fetched ? PVQS_EV_FREEMAIL : PVQS_EV_DESTROYMAIL);
    m_mail = 0;
    m_fetched = false;
}

bool MailSubmitter::fill(const ComposeFields& fields, SubmitResult& failure)
{
    // Kept in named locals because the engine is given raw pointers into them.
    const std::string empty, to = joinComposeItems(fields.To), cc = joinComposeItems(fields.Cc),
                             bcc = joinComposeItems(fields.Bcc);
    m_engine.event(m_mail, PVQS_EV_SETFROM, arg(empty));
    m_engine.event(m_mail, PVQS_EV_SETRECIPIENTS, arg(to), arg(cc), arg(bcc));
    m_engine.event(m_mail, PVQS_EV_SETSUBJECT, arg(fields.Subject));
    m_engine.event(m_mail, PVQS_EV_SETBODY, arg(fields.Body));
    m_engine.event(m_mail, PVQS_EV_SETATTACHMENT, 0, 0, 1);
    for (const ComposeItem& a : fields.Attachments)
        if (m_engine.event(m_mail, PVQS_EV_SETATTACHMENT, arg(a.Path()), arg(a.Name), 0) != 0) {
            // Stops at the first refused attachment. What was set before stays in the held mail,
            // and the next store fills it again.
            failure = SubmitResult::AttachmentFailed;
            return false;
        }
    return true;
}

SubmitResult MailSubmitter::store(StoreKind kind, ComposeContent& content)
{
    // Refuses a call that arrives while another is still running, such as one made from within
    // collect.
    if (m_busy)
        return SubmitResult::Busy;
    BusyFlag busy(m_busy);
    if (!m_engine.bind())
        return SubmitResult::EngineMissing;
    if (m_engine.event(0, PVQS_EV_ACCOUNTCOUNT) <= 0)
        return SubmitResult::NoAccount;
    // Fetched once and reused by later stores.
    if (!m_account) {
        m_account = m_engine.event(0, PVQS_EV_GETACCOUNT, 0, 1);
        if (!m_account)
            return SubmitResult::Failed;
    }
    ComposeFields fields;
    // Runs before a mail is created, so a failed collect leaves no new mail behind.
    if (!content.collect(fields))
        return SubmitResult::Failed;
    // Reuses the mail from holdSource or an earlier draft save, so saving a draft twice passes the
    // same mail both times.
    if (!m_mail) {
        m_mail = m_engine.event(0, PVQS_EV_CREATEMAIL);
        m_fetched = false;
        if (!m_mail)
            return SubmitResult::Failed;
    }
    SubmitResult failure = SubmitResult::Failed;
    if (!fill(fields, failure))
        return failure;
    if (kind == StoreKind::Draft) {
        if (m_engine.event(m_account, PVQS_EV_SAVEDRAFT, 0, m_mail) != 0)
            return SubmitResult::Failed;
    } else {
        const intptr_t sendNow = kind == StoreKind::SendNow ? 1 : 0;
        // On failure the mail stays held, and another attempt uses it again.
        if (m_engine.event(m_account, PVQS_EV_QUEUEMAIL, sendNow, m_mail) != 0)
            return SubmitResult::Failed;
        // A queued mail is finished with here; the next store creates a new one. The draft branch
        // skips this on purpose of reuse.
        releaseHeld();
    }
    // Reached only after the engine accepted the mail, so a failed store never marks the content
    // as stored.
    content.markStored();
    return SubmitResult::Stored;
}

std::string storedSpeech(StoreKind kind, int composeMode)
{
    switch (kind) {
    case StoreKind::SendLater:
        return composeMode == int(ComposeMode::ToolAutoQueue) ? sj("送信ボックスに保存しました") : sj("保存しました");
    case StoreKind::Draft:
        return sj("下書き保存しました");
    case StoreKind::SendNow:
        // Sending now has no text of its own here and returns an empty string.
        break;
    }
    return {};
}

StoreFailureText storeFailureText(StoreKind kind, SubmitResult result)
{
    if (result == SubmitResult::NoAccount)
        return {sj("メールアドレスが登録されていません \nこのままではメールの送信や保存ができません \n"
                   "タヴレルでメールアドレスの設定を行なってください"),
                kind == StoreKind::SendNow ? sj("送信エラー") : sj("保存エラー")};
    // Results other than a missing engine, a refused attachment among them, share the general
    // text. Drafts use the same wording as send later.
    const bool missing = result == SubmitResult::EngineMissing;
    if (kind == StoreKind::SendNow)
        return {missing ? sj("TavrelのDllが欠落しています  送信できません \nTavrelを再インストールしてください")
                        : sj("何らかの原因で送信に失敗しました"),
                sj("送信エラー")};
    return {missing ? sj("TavrelのDllが欠落しています  保存できません \nTavrelを再インストールしてください")
                    : sj("何らかの原因で送信ボックスへの保存に失敗しました"),
            sj("保存エラー")};
}

} // namespace tv
