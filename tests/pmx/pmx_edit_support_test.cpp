// The edit views' shared parts: speech commands to the current edit view, and the editor colours.

#include "pmx/PmxEditSupport.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechTest.h"

#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how screen reader commands find the current edit view, and how editor and input method
// colours follow from a colour set. SinkView plays the edit view: the test names it with
// setCurrentEditView, installs a SpeechCommandHook and sends commands through SpeechLog, and the
// view's list shows which ones reached it. An answer of 1 means the command was taken, 0 that it
// is left to the screen reader, and -1 that no callback is installed. The colour test needs no
// window and compares computed values.
class SinkView : public QLineEdit, public CPmxSpeechCommandSink {
public:
    QWidget* SinkWindow() override { return this; }
    bool IsSpeechBusy() const override { return busy; }
    // Answering nonzero here ends the command, so ReadFocusInf is reported as taken but does not
    // appear in got.
    int PreSpeechCommand(const char* name) override { return std::string(name) == "ReadFocusInf"; }
    int SinkSpeechCommand(const char* name) override
    {
        got.push_back(name);
        return 1;
    }
    bool busy = false;
    std::vector<std::string> got;
};

class PmxEditSupportTest : public tv::test::SpeechTest {};

} // namespace

TEST_F(PmxEditSupportTest, SpeechCommandsReachTheFocusedOrBusyViewAndNeverAFreedOne)
{
    using tv::test::SpeechLog;
    QWidget window;
    auto* view = new SinkView;
    auto* other = new QLineEdit;
    view->setParent(&window);
    other->setParent(&window);
    other->move(0, 40);
    ASSERT_TRUE(tv::test::showActive(window));
    view->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return view->hasFocus(); }));

    tv::pmx::SpeechCommandHook hook;
    hook.install();
    tv::pmx::setCurrentEditView(view);
    EXPECT_EQ(SpeechLog::speechCommand("ReadAll"), 1);
    EXPECT_EQ(SpeechLog::speechCommand("ReadFocusInf"), 1); // the subclass takes it first
    EXPECT_EQ(view->got, std::vector<std::string>{"ReadAll"});

    other->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(SpeechLog::speechCommand("ReadAll"), 0); // left to the screen reader
    // A busy view is asked even without the focus. ReadAll is answered with 1 but not passed on,
    // while ReadLine does reach the view, so got grows by one entry and not two.
    view->busy = true;
    EXPECT_EQ(SpeechLog::speechCommand("ReadAll"), 1); // swallowed while busy
    EXPECT_EQ(SpeechLog::speechCommand("ReadLine"), 1);
    EXPECT_EQ(view->got, (std::vector<std::string>{"ReadAll", "ReadLine"}));

    delete view; // the current edit view goes with its window
    EXPECT_EQ(tv::pmx::currentEditView(), nullptr);
    EXPECT_EQ(SpeechLog::speechCommand("ReadAll"), 0);

    hook.remove();
    EXPECT_EQ(SpeechLog::speechCommand("ReadAll"), -1); // the previous (none) is back
}

TEST_F(PmxEditSupportTest, EditorColoursFollowTheColourSet)
{
    PmxColorSet white{};
    white.Bkgd = 0xFFFFFF;
    white.Text = 0x000000;
    white.TextQuoted = 0x008000;
    // The same index in bkgd and text makes one pair. Pair 7 is a grey that depends on the
    // background: 0x808080 on white, the lighter 0xC0C0C0 on black.
    const tv::pmx::PmxEditColors w = tv::pmx::editColorPairs(white);
    EXPECT_EQ(w.bkgd[0], 0xFFFFFFu);
    EXPECT_EQ(w.text[2], 0x008000u);
    EXPECT_EQ(w.bkgd[3], 0x000000u); // selection: inverted
    EXPECT_EQ(w.text[7], 0x808080u);
    EXPECT_EQ(w.bkgd[11], 0u);
    EXPECT_EQ(w.text[11], 0xFFFFFFu);
    const tv::pmx::PmxImeColors wi = tv::pmx::editImeColors(white);
    EXPECT_EQ(wi.entries[0].bkgd, 0xFFFFFFu);
    // Colours are COLORREF values with blue in the high byte, so 0xFF0000 is blue and 0x00FFFF is
    // yellow.
    EXPECT_EQ(wi.entries[0].text, 0xFF0000u);
    EXPECT_EQ(wi.entries[0].underline, 1);

    // The braces zero the whole set, so the background is black without being assigned.
    PmxColorSet black{};
    black.Text = 0xFFFFFF;
    const tv::pmx::PmxEditColors b = tv::pmx::editColorPairs(black);
    EXPECT_EQ(b.text[7], 0xC0C0C0u);
    EXPECT_EQ(b.bkgd[11], 0xFFFFFFu);
    EXPECT_EQ(b.text[11], 0u);
    const tv::pmx::PmxImeColors bi = tv::pmx::editImeColors(black);
    EXPECT_EQ(bi.entries[1].bkgd, 0x00FFFFu); // yellow on black
    EXPECT_EQ(bi.entries[1].text, 0u);
}
