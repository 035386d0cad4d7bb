// The speech automation object over speech-dispatcher. Each phrase of a text is one message; the
// server's begin, end and cancel events (on the library's own thread) keep the set of messages still
// to be heard, and WaitUtterance runs window events until that set is empty or a stop came.

#include "platform/speech/SpeechAutomation.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <libspeechd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

namespace tv {

QStringList speechPhrases(const QString& text)
{
    QString clean = text;
    clean.remove(QChar(kTextEnd));
    QStringList phrases;
    for (const QString& part : clean.split(QChar(kPhraseBreak))) {
        if (!part.trimmed().isEmpty())
            phrases.push_back(part);
    }
    return phrases;
}

namespace {

using Clock = std::chrono::steady_clock;

// A message that has not begun after this long no longer counts (a server without a working audio
// output never reports its messages).
constexpr auto kBeginGrace = std::chrono::seconds(3);
constexpr int kPollMs = 50;

class DispatcherAutomation;

std::mutex g_mutex;
DispatcherAutomation* g_instance = nullptr; // the events' receiver; guarded by g_mutex

class DispatcherAutomation final : public SpeechAutomation {
public:
    explicit DispatcherAutomation(SPDConnection* connection) : m_conn(connection)
    {
        std::lock_guard lock(g_mutex);
        g_instance = this;
        m_conn->callback_begin = &DispatcherAutomation::onEvent;
        m_conn->callback_end = &DispatcherAutomation::onEvent;
        m_conn->callback_cancel = &DispatcherAutomation::onEvent;
        spd_set_notification_on(m_conn, SPD_BEGIN);
        spd_set_notification_on(m_conn, SPD_END);
        spd_set_notification_on(m_conn, SPD_CANCEL);
        spd_set_language(m_conn, "ja");
    }

    ~DispatcherAutomation() override
    {
        {
            std::lock_guard lock(g_mutex);
            g_instance = nullptr;
        }
        spd_close(m_conn); // joins the event thread, which may be waiting for g_mutex
    }

    void Speak(const QString& text) override
    {
        for (const QString& phrase : speechPhrases(text)) {
            const int id = spd_say(m_conn, SPD_TEXT, phrase.toUtf8().constData());
            if (id < 0)
                return; // the server went away: nothing more to hear
            std::lock_guard lock(g_mutex);
            const auto early = std::find(m_finishedEarly.begin(), m_finishedEarly.end(), size_t(id));
            if (early != m_finishedEarly.end())
                m_finishedEarly.erase(early);
            else
                m_outstanding.try_emplace(size_t(id), Message{Clock::now()});
        }
    }

    void StopUtterance() override
    {
        ++m_stops;
        spd_cancel(m_conn);
        std::lock_guard lock(g_mutex);
        m_outstanding.clear();
    }

    void TakeOverReading() override {}
    void HandBackReading() override {}
    void SendCodes(int, int, int) override {}

    void WaitUtterance() override
    {
        const unsigned stops = m_stops;
        QTimer tick; // wakes the loop now and then, so the begin grace is looked at
        tick.start(kPollMs);
        while (stops == m_stops && speaking())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

private:
    struct Message {
        Clock::time_point submitted;
        bool begun = false;
    };

    bool speaking()
    {
        std::lock_guard lock(g_mutex);
        const auto now = Clock::now();
        for (const auto& [id, message] : m_outstanding) {
            if (message.begun || now - message.submitted < kBeginGrace)
                return true;
        }
        return false;
    }

    static void onEvent(size_t msgId, size_t, SPDNotificationType type)
    {
        {
            std::lock_guard lock(g_mutex);
            DispatcherAutomation* self = g_instance;
            if (!self)
                return;
            if (type == SPD_EVENT_BEGIN) {
                if (auto it = self->m_outstanding.find(msgId); it != self->m_outstanding.end())
                    it->second.begun = true;
                return;
            }
            if (type != SPD_EVENT_END && type != SPD_EVENT_CANCEL)
                return;
            if (self->m_outstanding.erase(msgId) == 0) {
                self->m_finishedEarly.push_back(msgId);
                if (self->m_finishedEarly.size() > 32)
                    self->m_finishedEarly.pop_front();
            }
        }
        // Wake a waiting loop at once.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    }

    SPDConnection* m_conn;
    unsigned m_stops = 0; // user-interface thread only
    std::map<size_t, Message> m_outstanding;
    std::deque<size_t> m_finishedEarly; // ended before spd_say returned their id
};

} // namespace

std::unique_ptr<SpeechAutomation> createSpeechAutomation()
{
    char* error = nullptr;
    SPDConnection* c = spd_open2("tavrel", "docpicker", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    std::free(error);
    if (!c)
        return nullptr;
    return std::make_unique<DispatcherAutomation>(c);
}

} // namespace tv
