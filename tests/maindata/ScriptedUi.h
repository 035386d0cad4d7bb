#pragma once
// A scripted user for the main program's command flows: answers from queues, records what was shown.

#include "main/MailDataCommands.h"
#include "platform/ui/MessageIds.h"

#include <deque>
#include <string>
#include <vector>

struct Shown {
    std::string text;
    std::string caption;
    unsigned style;
    bool operator==(const Shown&) const = default;
};

// Answers from queues: message boxes (IDYES when none is left), file and folder choices (cancel
// when none is left); records what was shown and announced.
class ScriptedUi : public tv::main::MailDataUi {
public:
    int message(const std::string& text, const std::string& caption, unsigned style, bool) override
    {
        shown.push_back({text, caption, style});
        int answer = answers.empty() ? tv::ui::IDYES : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }
    bool chooseTextFile(bool, std::string& path) override { return next(path); }
    bool chooseFolder(const std::string& title, std::string& path) override
    {
        titles.push_back(title);
        return next(path);
    }
    void announce(const std::string& text, int) override { announced.push_back(text); }

    std::deque<int> answers;
    std::deque<std::string> paths;
    std::vector<Shown> shown;
    std::vector<std::string> titles;
    std::vector<std::string> announced;

private:
    bool next(std::string& path)
    {
        if (paths.empty())
            return false;
        path = paths.front();
        paths.pop_front();
        return true;
    }
};
