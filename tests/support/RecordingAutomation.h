#pragma once
// A speech automation object that speaks nothing: it logs every call in order. WaitUtterance runs
// the test's onWait hook (what the user does while an utterance plays) and returns.

#include "platform/speech/SpeechAutomation.h"

#include <functional>
#include <vector>

namespace tv::test {

class RecordingAutomation : public tv::SpeechAutomation {
public:
    enum class Call { Speak, Stop, TakeOver, HandBack, Wait, SendCodes };
    struct Entry {
        Call call;
        QString text; // Speak: the text as given; SendCodes: "a,b,c"
    };

    void Speak(const QString& text) override { m_log.push_back({Call::Speak, text}); }
    void StopUtterance() override { m_log.push_back({Call::Stop, {}}); }
    void TakeOverReading() override { m_log.push_back({Call::TakeOver, {}}); }
    void HandBackReading() override { m_log.push_back({Call::HandBack, {}}); }
    void WaitUtterance() override
    {
        m_log.push_back({Call::Wait, {}});
        if (onWait)
            onWait();
    }
    void SendCodes(int a, int b, int c) override
    {
        m_log.push_back({Call::SendCodes, QStringLiteral("%1,%2,%3").arg(a).arg(b).arg(c)});
    }

    const std::vector<Entry>& log() const { return m_log; }
    // The texts of the Speak calls, in order.
    QStringList spoken() const
    {
        QStringList out;
        for (const Entry& e : m_log) {
            if (e.call == Call::Speak)
                out.push_back(e.text);
        }
        return out;
    }
    int count(Call call) const
    {
        int n = 0;
        for (const Entry& e : m_log)
            n += e.call == call;
        return n;
    }
    void clear() { m_log.clear(); }

    std::function<void()> onWait;

private:
    std::vector<Entry> m_log;
};

} // namespace tv::test
