#pragma once
// The account and box commands of the accounts pane over the mail engine: the questions they ask,
// what they say and the engine calls they make. The pane supplies the questions and the message to
// the mail list, and rebuilds or refreshes its list by the result.

#include <cstdint>
#include <string>

namespace tv::main {

class ActCommandUi {
public:
    virtual ~ActCommandUi() = default;
    // A Yes/No question with the question icon; true on Yes.
    virtual bool ask(const std::string& text, const std::string& caption) = 0;
    // A notice with the exclamation icon.
    virtual void notify(const std::string& text, const std::string& caption) = 0;
    // Says the text, stopping earlier speech.
    virtual void say(const std::string& text) = 0;
    // Says a result, stopping earlier speech; it is heard whole before what follows.
    virtual void sayResult(const std::string& text) = 0;
    // The mail list lets go of its box before the store changes under it.
    virtual void closeBox() = 0;
};

// An account holds at most this many boxes.
inline constexpr intptr_t kMaxBoxes = 102;

// The questions (code page 932) before deleting an account or a box and before optimising.
std::string deleteAccountQuestion(const std::string& title);
std::string deleteBoxQuestion(const std::string& boxName);
std::string optimiseQuestion(const std::string& title);

// Each returns true when the store changed. The engine runs its own dialogs (new box, rename).
bool newBoxCommand(intptr_t account, ActCommandUi& ui);
bool renameBoxCommand(intptr_t account, int box);
// Boxes 1-3 (inbox, outbox, sent box) are never deleted.
bool deleteBoxCommand(intptr_t account, int box, ActCommandUi& ui);
bool deleteAccountCommand(intptr_t account, ActCommandUi& ui);
// The store is closed for the run; the caller shows the box again afterwards.
bool optimiseCommand(intptr_t account, ActCommandUi& ui);

} // namespace tv::main
