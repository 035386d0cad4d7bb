// The framework's edit view on its own: text transfer, announcement, colours and zoom, speech commands.

#include "editor/VelEditDoc.h"
#include "editor/VelEditor.h"
#include "editor/VelUndoMgr.h"
#include "platform/codepage/CodePage.h"
#include "pmx/PmxEditView.h"
#include "pmx/PmxListView.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechTest.h"

#include <QApplication>
#include <QLineEdit>

#include <string>
#include <vector>

using namespace tv::ui;
using tv::cp::sj;
using tv::test::SpeechLog;

namespace {

// Runs the edit view without a frame around it and compares what goes in with what its editor, the
// files and the speech log hold afterwards. Text travels through strings, files and host messages,
// and the flag on saving and reading decides whether the text still counts as edited. Colour and
// zoom messages are followed down to the editor's options. The speech tests move the focus between
// the view and another widget, because the view's command callback is installed while it has the
// focus and taken away when it leaves or is deleted.
class PmxEditViewTest : public tv::test::SpeechTest {};

} // namespace

TEST_F(PmxEditViewTest, TextGoesInAndOutThroughFilesAndStrings)
{
    CPmxEditView view(nullptr);
    view.resize(400, 300);
    const std::string body = sj("一行目\r\n二行目");
    ASSERT_TRUE(view.SetText(body, true));

    // Saving keeps the text; without keepModified it counts as saved (nothing left to undo).
    view.Ctrl().TypeText("x");
    ASSERT_TRUE(view.Ctrl().Undo().CanUndo());
    const auto file = root() / "body.txt";
    ASSERT_TRUE(view.SaveTextFile(file.string(), true));
    EXPECT_TRUE(view.Ctrl().Undo().CanUndo());
    // The caret stands at the start after SetText, so the typed "x" comes before the body. The
    // same holds after LoadTextFile, where the later "y" gives "yx" and then the body.
    EXPECT_EQ(tv::test::readFile(file), "x" + body);
    EXPECT_EQ(view.Editor()->WindowMessage(tv::ui::WM_VELEDIT_HASEDITS, 0, 0), 1);
    ASSERT_TRUE(view.SaveTextFile(file.string(), false));
    EXPECT_FALSE(view.Ctrl().Undo().CanUndo());
    EXPECT_EQ(view.Editor()->WindowMessage(tv::ui::WM_VELEDIT_HASEDITS, 0, 0), 0);
    // A folder that does not exist makes saving fail with false; the folders are not created on
    // the way.
    EXPECT_FALSE(view.SaveTextFile((root() / "no" / "such" / "folder" / "f.txt").string(), false));

    // Other text goes in first, so the comparison after loading cannot succeed on what the editor
    // already held.
    ASSERT_TRUE(view.SetText(sj("別"), false));
    ASSERT_TRUE(view.LoadTextFile(file.string()));
    std::string out;
    ASSERT_TRUE(view.GetText(out, true));
    EXPECT_EQ(out, "x" + body);
    // A failed load keeps the text.
    EXPECT_FALSE(view.LoadTextFile((root() / "missing.txt").string()));
    view.Ctrl().TypeText("y");
    ASSERT_TRUE(view.GetText(out, true));
    // Reading with true leaves the text marked as edited. The next read passes false and counts as
    // a save, which brings the answer down to 0.
    EXPECT_EQ(view.Editor()->WindowMessage(tv::ui::WM_VELEDIT_HASEDITS, 0, 0), 1);
    ASSERT_TRUE(view.GetText(out, false));
    EXPECT_EQ(out, "yx" + body);
    EXPECT_EQ(view.Editor()->WindowMessage(tv::ui::WM_VELEDIT_HASEDITS, 0, 0), 0);

    // The converting forms insert at the caret as one undoable action: UTF-16LE by its mark, line
    // ends made CR LF, NUL bytes spaces.
    view.SetText("ab", false);
    // The caret moves between "a" and "b", so the inserted text shows whether the converting form
    // inserts or replaces.
    view.Ctrl().ExecuteCommand(tv::edit::VECMD_RIGHT);
    // The length is given because the data contains NUL bytes: 2 for the mark and 3 units of 2
    // bytes make 8. The literal is split so that the digits 1 and 2 are not read as part of the
    // escapes before them. The units 1, LF and 2 become "1\r\n2", hence "a1\r\n2b".
    const std::string utf16("\xFF\xFE"
                            "1\0\n\0"
                            "2\0",
                            8);
    ASSERT_TRUE(view.SetTextConv(utf16, true));
    ASSERT_TRUE(view.GetText(out, true));
    EXPECT_EQ(out, "a1\r\n2b");
    // One undo must take back the whole insertion. It also returns the text to "ab" for the NUL
    // case, which turns the three bytes of "p\0q" into "p q" and gives "ap qb".
    view.Ctrl().ExecuteCommand(tv::edit::VECMD_UNDO);
    view.GetText(out, true);
    EXPECT_EQ(out, "ab");
    tv::test::writeFile(root() / "nul.txt", std::string("p\0q", 3));
    ASSERT_TRUE(view.LoadTextFileConv((root() / "nul.txt").string()));
    view.GetText(out, true);
    EXPECT_EQ(out, "ap qb");

    struct Refused {
        const char* what;
        bool readOnly;
        std::string bytes;
    };
    // A refusal has to leave the text as it was. The second case makes the editor read-only, which
    // is why the flag is cleared after the loop.
    const Refused refused[] = {{"empty", false, ""}, {"read-only", true, "z"}};
    for (const Refused& r : refused) {
        view.Ctrl().SetReadOnly(r.readOnly);
        EXPECT_FALSE(view.SetTextConv(r.bytes, false)) << r.what;
        view.GetText(out, true);
        EXPECT_EQ(out, "ap qb") << r.what;
    }
    view.Ctrl().SetReadOnly(0);
    EXPECT_FALSE(view.LoadTextFileConv((root() / "missing.txt").string()));

    // The host's messages.
    const std::string viaMessage = sj("伝言");
    // The two messages take different pointers: WM_PMX_SETTEXT one to a std::string,
    // WM_PMX_SETSOURCE one to a C string with the path.
    EXPECT_EQ(tv::ui::SendMessage(&view, WM_PMX_SETTEXT, 0, reinterpret_cast<tv::ui::LPARAM>(&viaMessage)), 1);
    view.GetText(out, true);
    EXPECT_EQ(out, viaMessage);
    const std::string path = file.string();
    EXPECT_EQ(tv::ui::SendMessage(&view, WM_PMX_SETSOURCE, 0, reinterpret_cast<tv::ui::LPARAM>(path.c_str())), 1);
    view.GetText(out, true);
    EXPECT_EQ(out, "x" + body);
    view.SetText("", false);
    // An empty editor makes GetText answer false, so a caller cannot tell by the result alone that
    // reading failed.
    EXPECT_FALSE(view.GetText(out, true));
}

TEST_F(PmxEditViewTest, TheAnnouncementReadsThePositionOnlyWhenThereIsText)
{
    CPmxEditView view(nullptr);
    view.SetAnnounceText(sj("本文"));
    view.SetSpeechActive(false);
    view.AnnounceView();
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"本文"});
    EXPECT_EQ(view.Ctrl().Speech(), 0); // an empty editor stays silent

    view.SetText("abc", false);
    SpeechLog::clear();
    view.ResumeAfterDialog(true);
    const auto texts = SpeechLog::texts();
    // At least three utterances are needed: the two compared below and one or more for the
    // position. The assertion also guards the indexing that follows.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "パス");
    EXPECT_EQ(texts[1], "本文");
    EXPECT_EQ(view.Ctrl().Speech(), 1); // switched on, the position read
}

TEST_F(PmxEditViewTest, ColourAndZoomMessagesBecomeEditorOptions)
{
    CPmxEditView view(nullptr);
    for (int set : {0, 1, 2}) {
        EXPECT_EQ(tv::ui::SendMessage(&view, WM_PMX_VIEWSETCOLOR, static_cast<tv::ui::WPARAM>(set), 0), 0);
        EXPECT_EQ(tv::ui::SendMessage(&view, WM_PMX_VIEWGETCOLOR), view.Settings().GetColorNo());
        const PmxColorSet* colors = view.GetColors();
        const tv::pmx::PmxEditColors pairs = tv::pmx::editColorPairs(*colors);
        const tv::pmx::PmxImeColors ime = tv::pmx::editImeColors(*colors);
        const auto& opt = view.Ctrl().Options();
        // The 14 pairs are compared one by one, so an option that kept its colour from the set
        // before would show up with its index.
        for (int i = 0; i < 14; ++i) {
            EXPECT_EQ(opt.background[static_cast<size_t>(i)], pairs.bkgd[i]) << set << " pair " << i;
            EXPECT_EQ(opt.textColor[static_cast<size_t>(i)], pairs.text[i]) << set << " pair " << i;
        }
        EXPECT_EQ(opt.imeColors[0].background, ime.entries[0].bkgd) << set;
        EXPECT_EQ(opt.imeColors[1].text, ime.entries[1].text) << set;
        // The background starts at -1, which no set uses, so the check fails if the message does
        // not write it. The first parameter carries the address for the background, the second the
        // one for the whole set.
        int bkgd = -1;
        PmxColorSet copy{};
        EXPECT_EQ(tv::ui::SendMessage(&view, WM_PMX_VIEWGETCOLORS, reinterpret_cast<tv::ui::WPARAM>(&bkgd),
                                      reinterpret_cast<tv::ui::LPARAM>(&copy)),
                  1);
        EXPECT_EQ(static_cast<COLORREF>(bkgd), colors->Bkgd);
        EXPECT_EQ(copy.Text, colors->Text);
    }
    for (int level : {0, 3, 7}) {
        tv::ui::SendMessage(&view, WM_PMX_VIEWSETZOOM, static_cast<tv::ui::WPARAM>(level), 0);
        EXPECT_EQ(tv::ui::SendMessage(&view, WM_PMX_VIEWGETZOOM), level);
        const PmxFontZoom* font = view.Settings().GetFontZoom();
        EXPECT_EQ(view.Ctrl().Options().fontSize, font->Point) << level;
        EXPECT_EQ(view.Ctrl().Options().fontFace, std::string(font->FaceName)) << level;
        // Bold is on for a weight of exactly 700 and off for other weights.
        EXPECT_EQ(view.Ctrl().Options().fontBold, font->Weight == 700 ? 1 : 0) << level;
    }
}

TEST_F(PmxEditViewTest, SpeechCommandsWhileFocusedAndTheReadersCallbackBackAfterwards)
{
    QWidget window;
    auto* view = new CPmxEditView(nullptr, {});
    view->setParent(&window);
    view->resize(300, 200);
    view->SetText("abc", false);
    auto* other = new QLineEdit(&window);
    other->move(0, 220);
    ASSERT_TRUE(tv::test::showActive(window));
    other->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(SpeechLog::speechCommand("ReadCurPos"), -1);

    view->SetAnnounceText(sj("本文"));
    // The log is emptied just before the focus moves, so arrival holds nothing but what the
    // arrival itself caused.
    SpeechLog::clear();
    view->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return view->hasFocus(); }));
    EXPECT_TRUE(view->SpeechHookInstalled());
    const auto arrival = SpeechLog::texts();
    EXPECT_NE(std::find(arrival.begin(), arrival.end(), "本文"), arrival.end());

    struct Case {
        const char* name;
        // While the callback is installed, a command unknown to the view answers 0, which leaves
        // it to the screen reader; -1 would mean that nobody was asked.
        int answer;
    };
    const Case cases[] = {{"ReadCurPos", 1}, {"ReadAgain", 1}, {"ReadAll", 1}, {"NoSuchCommand", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SpeechLog::speechCommand(c.name), c.answer) << c.name;

    other->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return other->hasFocus(); }));
    EXPECT_FALSE(view->SpeechHookInstalled());
    EXPECT_EQ(SpeechLog::speechCommand("ReadCurPos"), -1);

    // A dialog's message box makes the next arrival silent.
    CPmxEditView::SkipNextFocusSpeech();
    SpeechLog::clear();
    view->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return view->hasFocus(); }));
    const auto silent = SpeechLog::texts();
    EXPECT_EQ(std::find(silent.begin(), silent.end(), "本文"), silent.end());
    // Skipping silences the announcement alone: the callback was installed on arrival as usual, so
    // commands are answered.
    EXPECT_EQ(SpeechLog::speechCommand("ReadCurPos"), 1);
    delete view; // the reader's callback goes back with it
    EXPECT_EQ(SpeechLog::speechCommand("ReadCurPos"), -1);
}

TEST_F(PmxEditViewTest, AFocusedListViewDeletedDirectlyLeavesQuietly)
{
    // The focus leaves during the widget's own teardown; the view must not hear of it any more.
    QWidget window;
    auto* list = new CPmxListView(nullptr);
    list->setParent(&window);
    ASSERT_TRUE(tv::test::showActive(window));
    list->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return list->hasFocus(); }));
    delete list;
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}
