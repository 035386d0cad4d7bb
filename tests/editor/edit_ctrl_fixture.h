#pragma once
// An editor widget shown and focused on the offscreen platform, driven by keys through its window,
// with what it said (the recording speech double) and the sounds it made.

#include "editor/VelEditView.h"
#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"

#include <QApplication>
#include <QClipboard>

#include <memory>
#include <string>
#include <vector>

// Records the notifications the control sends.
class RecordingView : public CVelEditView {
public:
    explicit RecordingView(const CtrlFactory& make = {}) : CVelEditView(nullptr, make) {}
    intptr_t OnEditorNotify(int code, intptr_t value) override
    {
        if (code == 120 || code == 121)
            links.emplace_back(code, tv::cp::toUtf8(reinterpret_cast<const char*>(value)));
        return linkAnswer;
    }
    std::vector<std::pair<int, std::string>> links;
    intptr_t linkAnswer = 1;
};

class EditCtrlTest : public tv::test::SpeechTest {
protected:
    std::unique_ptr<RecordingView> view;
    std::unique_ptr<tv::sound::Recording> sounds;

    void SetUp() override
    {
        SpeechTest::SetUp();
        sounds = std::make_unique<tv::sound::Recording>();
        view = std::make_unique<RecordingView>();
        view->resize(640, 400);
        ASSERT_TRUE(tv::test::showActive(*view));
        view->setFocus();
        ASSERT_TRUE(tv::test::waitFor([&] { return view->hasFocus(); }));
        if (!CVelEditCtrl::InsertMode()) // the typing mode is process-wide
            Ctrl().ExecuteCommand(tv::edit::VECMD_INSERTTOGGLE);
    }
    void TearDown() override
    {
        view.reset();
        sounds.reset();
        SpeechTest::TearDown();
    }
    CVelEditCtrl& Ctrl() { return view->Ctrl(); }
    void SetText(const char* utf8)
    {
        Ctrl().SetText(tv::cp::sj(utf8));
        tv::test::SpeechLog::clear();
        sounds->clear();
    }
    std::string Text() { return tv::cp::toUtf8(Ctrl().Text()); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { tv::test::keyInto(*view, key, mods); }
    void Type(const char* ascii) { tv::test::typeInto(*view, QString::fromLatin1(ascii)); }
    // Caret as {line, column}.
    std::pair<int, int> Caret() { return {Ctrl().Caret().Line(), Ctrl().Caret().column}; }
    std::string Selected() { return tv::cp::toUtf8(Ctrl().SelectedText()); }
    // What was heard, in order: texts as they are, character readings in [ ], tones as <tone k>.
    static std::vector<std::string> Heard()
    {
        using tv::test::SpeechEvent;
        std::vector<std::string> out;
        for (const SpeechEvent& e : tv::test::SpeechLog::events()) {
            if (e.kind == SpeechEvent::Kind::Text)
                out.push_back(e.utf8);
            else if (e.kind == SpeechEvent::Kind::Char)
                out.push_back("[" + e.utf8 + "]");
            else if (e.kind == SpeechEvent::Kind::Beep)
                out.push_back("<tone " + std::to_string(e.a) + ">");
        }
        tv::test::SpeechLog::clear();
        return out;
    }
    int Beeps()
    {
        const auto s = sounds->sounds();
        sounds->clear();
        return static_cast<int>(std::count(s.begin(), s.end(), tv::sound::Sound::Default));
    }
};
