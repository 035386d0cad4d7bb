#pragma once
// The main program run in the test's process: the real engine module, the recording speech double,
// temporary folders, and the plug-in framework's test module standing in for the mail list.

#include "main/ActCtlView.h"
#include "main/MainFrame.h"
#include "main/PmxCtrlView.h"
#include "main/TavrelApp.h"
#include "pmx/PmxFrame.h"
#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/pmx/plugin/TestPmxPlugin.h"
#include "tests/support/ModalTest.h"
#include "tests/support/SpeechLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <memory>

class ProgramTest : public PvqsTest {
protected:
    void SetUp() override
    {
        PvqsTest::SetUp();
        ::setenv("TAVREL_MAILLIST_MODULE", PMX_TEST_PLUGIN, 1);
        void* module = ::dlopen(PMX_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(module, nullptr);
        plugin = reinterpret_cast<PFN_TestPmxRecord>(::dlsym(module, "TestPmxRecord"))();
        plugin->log.clear();
        LoadSpeechApi();
        tv::test::SpeechLog::clear();
    }
    void TearDown() override
    {
        stop();
        FreeSpeechApi();
        PvqsTest::TearDown();
    }

    // Starts the program; the frame is shown and active when it runs.
    CTAVRELApp::Start start(const QStringList& arguments = {}, bool waitActive = true)
    {
        app = std::make_unique<CTAVRELApp>();
        const CTAVRELApp::Start result = app->InitInstance(arguments);
        if (result == CTAVRELApp::Start::Running && waitActive) {
            frame()->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(frame()));
        }
        return result;
    }
    // Closes the frame and ends the program.
    void stop()
    {
        if (!app)
            return;
        if (frame())
            frame()->close();
        app->ExitInstance();
        app.reset();
    }

    CMainFrame* frame() const { return app->MainFrame(); }
    CActCtlView* pane() const { return frame()->AccountsPane(); }

    int pluginGot(const std::string& entry) const
    {
        return int(std::count(plugin->log.begin(), plugin->log.end(), entry));
    }
    static std::vector<std::string> spoken() { return tv::test::SpeechLog::texts(); }
    static bool said(const std::string& utf8)
    {
        const auto texts = spoken();
        return std::find(texts.begin(), texts.end(), utf8) != texts.end();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(frame()->windowHandle(), k, mods);
    }
    void command(unsigned id) { tv::ui::SendMessage(frame(), tv::ui::WM_COMMAND, id, 0); }

    // Acts on the next modal window when it appears (act may close it itself); records its text.
    void answerModal(std::function<void(QWidget&)> act)
    {
        tv::test::onModalWindow([this, act = std::move(act)](QWidget& dialog) {
            modalTitle = dialog.windowTitle().toStdString();
            act(dialog);
            ++answered;
        });
    }
    static void click(QWidget& dialog, int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(tv::ui::GetDescendantWindow(&dialog, id));
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // Waits until every answered modal is gone.
    bool modalsDone(int count)
    {
        return QTest::qWaitFor([&] { return answered >= count && !QApplication::activeModalWidget(); }, 10000);
    }

    std::unique_ptr<CTAVRELApp> app;
    TestPmxState* plugin = nullptr;
    std::string modalTitle;
    int answered = 0;
};
