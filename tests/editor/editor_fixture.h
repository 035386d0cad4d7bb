/*
 * Drives a live view with numbered messages or keys, then lets a test compare text, caret, speech,
 * sounds and notifications. The view overrides the notification callback, so a question raised in
 * the middle of a replace is answered from a queue filled before the message is sent. SetText
 * starts a fresh observation: it loads the text, then drops the speech, sounds and notifications
 * gathered so far, but leaves queued answers alone.
 */
#pragma once
// The complete editor in its view, shown and focused on the offscreen platform, driven through its
// messages, with its notifications, what it said and the sounds it made.

#include "editor/VelEditMessages.h"
#include "editor/VelEditView.h"
#include "editor/VelEditor.h"
#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Message.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Answers replace questions from a queue and records every notification.
class AnsweringView : public CVelEditView {
public:
    intptr_t OnEditorNotify(int code, intptr_t value) override
    {
        notes.emplace_back(code, value);
        if (code == tv::edit::kNotifyReplaceAsk) {
            // Sampled during the question, because the view is ready again once the replace has
            // returned.
            readyWhileAsked = Ready();
            // A queue that runs dry stops the replace, so it can't go on asking.
            if (answers.empty())
                return tv::edit::kReplaceStop;
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return 0;
    }
    int Count(int code) const
    {
        return static_cast<int>(
            std::count_if(notes.begin(), notes.end(), [code](const auto& n) { return n.first == code; }));
    }
    std::deque<int> answers;
    std::vector<std::pair<int, intptr_t>> notes;
    bool readyWhileAsked = true;
};

class EditorTest : public tv::test::SpeechTest {
protected:
    std::unique_ptr<AnsweringView> view;
    std::unique_ptr<tv::sound::Recording> sounds;

    void SetUp() override
    {
        SpeechTest::SetUp();
        sounds = std::make_unique<tv::sound::Recording>();
        view = std::make_unique<AnsweringView>();
        view->resize(640, 400);
        ASSERT_TRUE(tv::test::showActive(*view));
        view->setFocus();
        ASSERT_TRUE(tv::test::waitFor([&] { return view->hasFocus(); }));
        ASSERT_NE(view->Editor(), nullptr);
        // Insert mode is static and outlives a control, so an earlier test may have left it off.
        if (!CVelEditCtrl::InsertMode())
            Ctrl().ExecuteCommand(tv::edit::VECMD_INSERTTOGGLE);
    }
    void TearDown() override
    {
        tv::test::SpeechLog::speakEachFor(0);
        // The view goes first, while the recording and the base's speech setup still exist: SetUp
        // in reverse.
        view.reset();
        sounds.reset();
        SpeechTest::TearDown();
    }
    CVelEditor& Ctrl() { return *view->Editor(); }
    tv::ui::LRESULT Send(unsigned msg, tv::ui::WPARAM w = 0, tv::ui::LPARAM l = 0)
    {
        return tv::ui::SendMessage(view.get(), msg, w, l);
    }
    template <typename T>
    tv::ui::LRESULT Send(unsigned msg, tv::ui::WPARAM w, T* record)
    {
        return Send(msg, w, reinterpret_cast<tv::ui::LPARAM>(record));
    }
    void SetText(const char* utf8)
    {
        Ctrl().SetText(tv::cp::sj(utf8));
        tv::test::SpeechLog::clear();
        sounds->clear();
        view->notes.clear();
    }
    std::string Text() { return tv::cp::toUtf8(Ctrl().Text()); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { tv::test::keyInto(*view, key, mods); }
    // The column is a byte position counted from 1, while MoveCaretTo takes an offset from 0.
    std::pair<int, int> Caret() { return {Ctrl().Caret().Line(), Ctrl().Caret().column}; }
    // Counting empties the recording, so the next call sees just the beeps made since.
    int Beeps()
    {
        const auto s = sounds->sounds();
        sounds->clear();
        return static_cast<int>(std::count(s.begin(), s.end(), tv::sound::Sound::Default));
    }
    static bool Heard(const char* utf8)
    {
        const auto t = tv::test::SpeechLog::texts();
        return std::find(t.begin(), t.end(), std::string(utf8)) != t.end();
    }
};
