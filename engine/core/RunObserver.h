#pragma once
// What a run (receive, send) tells whoever watches it: the run window, or a test. Texts are code page
// 932.

#include <string>

namespace tv::inet {
class InetError;
}

namespace tv {

class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void status(const std::string& text) = 0;
    virtual void progress(int total, int position) = 0;
    virtual void speak(const std::string& text) = 0;
    // A failure of the mail component (perMail: while one mail was handled), shown or spoken as the
    // account asks.
    virtual void failure(const inet::InetError& error, const std::string& caption, bool perMail) = 0;
    // Lets other work (the windows' events) go on.
    virtual void pump() {}
    // True once the user asked to cancel.
    virtual bool cancelled() const { return false; }
    // Around connecting and logging in, while the screen reader may speak the client's own texts.
    virtual void connecting(bool /*begins*/) {}
    // Mails of the store changed.
    virtual void dataChanged() {}
};

} // namespace tv
