// The speech automation object over speech-dispatcher. The window never waits for the server: one
// worker thread connects, hands each phrase over as one message (through the reading pass when the
// synthesizer cannot read kanji) and cancels. The server's begin,
// end and cancel events (on the library's own thread) keep the set of messages still to be heard,
// and WaitUtterance runs window events until nothing is queued or heard any more, or a stop came.

#include "platform/speech/SpeechAutomation.h"

#include "platform/speech/ReaderState.h"
#include "platform/speech/SpeechdConnection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// How long the start may wait for the server to answer.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// A message that has not begun after this long no longer counts (a server without a working audio
// output never reports its messages).
constexpr auto kBeginGrace = std::chrono::seconds(3);
constexpr int kPollMs = 50;

// The longest a message may take: a server whose output hangs never reports its end.
Clock::duration speakingLimit(const std::string& utf8)
{
    const auto chars = std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; });
    return std::chrono::seconds(5) + std::chrono::milliseconds(250) * chars;
}

// What the window thread, the worker and the server's event thread share; guarded by mutex.
struct Shared {
    struct Command {
        enum Kind { Say, Cancel, Quit } kind;
        std::string utf8;
        unsigned generation = 0;
    };
    struct Message {
        Clock::time_point submitted;
        Clock::time_point deadline; // past it the message no longer counts, begun or not
        bool begun = false;
    };

    std::mutex mutex;
    std::condition_variable wake;
    enum class Connection { Pending, Open, Failed } connection = Connection::Pending;
    std::deque<Command> queue;
    int queuedSays = 0;
    bool inFlight = false; // a phrase being handed to the server
    Clock::time_point inFlightSince{};
    unsigned generation = 0; // raised by every stop
    std::map<size_t, Message> outstanding;
    std::deque<size_t> finishedEarly; // ended before spd_say returned their id

    bool speakingLocked() const
    {
        const auto now = Clock::now();
        if (inFlight && now - inFlightSince >= kBeginGrace)
            return false; // the server does not answer
        if (queuedSays > 0 || inFlight)
            return true;
        return std::any_of(outstanding.begin(), outstanding.end(), [now](const auto& entry) {
            const Message& m = entry.second;
            return now < m.deadline && (m.begun || now - m.submitted < kBeginGrace);
        });
    }
};

std::mutex g_eventsMutex;
std::shared_ptr<Shared> g_events; // the receiver of the server's events

void onEvent(size_t msgId, size_t, SPDNotificationType type)
{
    std::shared_ptr<Shared> s;
    {
        std::lock_guard lock(g_eventsMutex);
        s = g_events;
    }
    if (!s)
        return;
    {
        std::lock_guard lock(s->mutex);
        if (type == SPD_EVENT_BEGIN) {
            if (auto it = s->outstanding.find(msgId); it != s->outstanding.end())
                it->second.begun = true;
            return;
        }
        if (type != SPD_EVENT_END && type != SPD_EVENT_CANCEL)
            return;
        if (s->outstanding.erase(msgId) == 0) {
            s->finishedEarly.push_back(msgId);
            if (s->finishedEarly.size() > 32)
                s->finishedEarly.pop_front();
        }
    }
    // Wake a waiting loop at once.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

// The worker: connects, then carries out the commands until told to quit.
void work(std::shared_ptr<Shared> s)
{
    SPDConnection* c = tv::speech::openSpeechd("docpicker", &onEvent);
    const bool readingPass = c && tv::speech::readingPassFor(c);
    std::unique_lock lock(s->mutex);
    s->connection = c ? Shared::Connection::Open : Shared::Connection::Failed;
    s->wake.notify_all();
    while (c) {
        s->wake.wait(lock, [&] { return !s->queue.empty(); });
        Shared::Command command = std::move(s->queue.front());
        s->queue.pop_front();
        if (command.kind == Shared::Command::Quit)
            break;
        if (command.kind == Shared::Command::Cancel) {
            lock.unlock();
            spd_cancel(c);
            lock.lock();
            continue;
        }
        --s->queuedSays;
        s->inFlight = true;
        s->inFlightSince = Clock::now();
        lock.unlock();
        const std::string said = readingPass ? tv::speech::sayableText(command.utf8) : command.utf8;
        // "message", as Tavrel's speech module: the screen reader's own messages queue with these.
        const int id = spd_say(c, SPD_MESSAGE, said.c_str());
        lock.lock();
        s->inFlight = false;
        const auto now = Clock::now();
        if (id < 0)
            continue; // the server went away: nothing to hear
        const auto early = std::find(s->finishedEarly.begin(), s->finishedEarly.end(), size_t(id));
        if (early != s->finishedEarly.end())
            s->finishedEarly.erase(early);
        else if (command.generation == s->generation)
            s->outstanding.try_emplace(size_t(id), Shared::Message{now, now + speakingLimit(command.utf8)});
    }
    lock.unlock();
    if (c)
        spd_close(c);
}

class DispatcherAutomation final : public SpeechAutomation {
public:
    explicit DispatcherAutomation(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    ~DispatcherAutomation() override
    {
        {
            std::lock_guard lock(g_eventsMutex);
            if (g_events == m_shared)
                g_events.reset();
        }
        enqueue({Shared::Command::Quit, {}});
        tv::speech::withdrawReaderState();
    }

    void Speak(const QString& text) override
    {
        for (const QString& phrase : speechPhrases(text))
            enqueue({Shared::Command::Say, phrase.toStdString()});
    }

    void StopUtterance() override
    {
        ++m_stops;
        std::lock_guard lock(m_shared->mutex);
        std::erase_if(m_shared->queue, [](const Shared::Command& c) { return c.kind == Shared::Command::Say; });
        m_shared->queuedSays = 0;
        ++m_shared->generation;
        m_shared->outstanding.clear();
        m_shared->queue.push_back({Shared::Command::Cancel, {}});
        m_shared->wake.notify_all();
    }

    // The screen reader's Tavrel script reads the state (ReaderState.h): while the program speaks for
    // itself the screen reader leaves the focus to it.
    void TakeOverReading() override { tv::speech::publishReaderState({true, true}); }
    void HandBackReading() override { tv::speech::publishReaderState({false, true}); }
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
    void enqueue(Shared::Command command)
    {
        std::lock_guard lock(m_shared->mutex);
        command.generation = m_shared->generation;
        if (command.kind == Shared::Command::Say)
            ++m_shared->queuedSays;
        m_shared->queue.push_back(std::move(command));
        m_shared->wake.notify_all();
    }

    bool speaking()
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->speakingLocked();
    }

    std::shared_ptr<Shared> m_shared;
    unsigned m_stops = 0; // window thread only
};

} // namespace

std::unique_ptr<SpeechAutomation> createSpeechAutomation()
{
    auto shared = std::make_shared<Shared>();
    {
        std::lock_guard lock(g_eventsMutex);
        g_events = shared;
    }
    // Detached: a server that never answers must not hold the program at its end.
    std::thread(work, shared).detach();
    std::unique_lock lock(shared->mutex);
    shared->wake.wait_for(lock, kConnectTimeout, [&] { return shared->connection != Shared::Connection::Pending; });
    if (shared->connection != Shared::Connection::Open) {
        // The worker ends by itself once the server answers, or with the process.
        shared->queue.push_back({Shared::Command::Quit, {}});
        shared->wake.notify_all();
        lock.unlock();
        std::lock_guard events(g_eventsMutex);
        if (g_events == shared)
            g_events.reset();
        return nullptr;
    }
    lock.unlock();
    return std::make_unique<DispatcherAutomation>(shared);
}

} // namespace tv
