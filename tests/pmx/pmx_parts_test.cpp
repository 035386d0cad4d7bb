// Parts of the framework tested directly: splitter, view bar, recent list, library start.

#include "platform/registry/Registry.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxRecentList.h"
#include "platform/ui/SysColors.h"
#include "pmx/PmxListView.h"
#include "pmx/PmxSplitter.h"
#include "pmx/PmxTitleBar.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QSplitterHandle>
#include <QStandardItemModel>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

using namespace tv::ui;
using namespace tv::reg;
namespace fs = std::filesystem;

namespace {

// Adds nothing of its own; root() and dataHome(), which the seeding test below uses, come from
// TavrelTest.
class PmxPartsTest : public tv::test::TavrelTest {};

} // namespace

// Follows one ratio through every way it can change: a drag, a resize, a direct call and a switch
// to a single row. The pixel sizes checked are that ratio times the height, so they show whether
// the ratio itself survived.
TEST_F(PmxPartsTest, TheSplitterKeepsItsRatioThroughResizesDragsAndAnEmptyClient)
{
    // A drag gives row0 / height, held within 0 to 1: 150 / 300 is 0.5, 400 / 300 is cut to 1.0
    // and -5 / 300 to 0.0. With a height of 0 there is nothing to divide by, so the old ratio 0.4
    // comes back.
    const struct {
        int row0, height;
        double old, expected;
    } drags[] = {{150, 300, 0.4, 0.5}, {10, 0, 0.4, 0.4}, {400, 300, 0.4, 1.0}, {-5, 300, 0.4, 0.0}};
    for (const auto& d : drags)
        EXPECT_DOUBLE_EQ(CPmxSplitter::RatioFromDrag(d.row0, d.height, d.old), d.expected) << d.row0 << "/" << d.height;

    CPmxSplitter splitter(nullptr);
    splitter.CreateView(0, 0, new QLabel("a"));
    splitter.CreateView(1, 0, new QLabel("b"));
    splitter.resize(200, 300);
    splitter.show();
    // No ratio has been set yet, so 120 of 300 pixels shows that a new splitter starts at 0.4.
    EXPECT_EQ(splitter.sizes().value(0), 120);
    splitter.SetSplitRatio(0.5);
    splitter.resize(200, 400);
    EXPECT_EQ(splitter.sizes().value(0), 200);
    // At height 0 the rows have no size to compute a ratio from. The stored 0.5 has to stay, or
    // the return to 300 would not give row 0 its 150 pixels again.
    splitter.resize(200, 0);
    EXPECT_DOUBLE_EQ(splitter.GetSplitRatio(), 0.5);
    splitter.resize(200, 300);
    EXPECT_EQ(splitter.sizes().value(0), 150);
    splitter.SetSplitRatio(7.0);
    EXPECT_DOUBLE_EQ(splitter.GetSplitRatio(), 1.0);
    // Back from the clamped 1.0 to 0.5, because the single-row steps below expect 150 pixels once
    // both rows return.
    splitter.SetSplitRatio(0.5);

    // Row 1 alone: row 0 shrinks to 0 pixels and the handle is disabled so that it can't be
    // dragged. The ratio is kept aside, and the switch back to split mode restores 150 from it.
    // GetSingleRow() reports -1 while both rows show.
    splitter.SetSplitMode(false, 1, true);
    EXPECT_EQ(splitter.GetSingleRow(), 1);
    EXPECT_EQ(splitter.sizes().value(0), 0);
    EXPECT_FALSE(splitter.handle(1)->isEnabled());
    splitter.SetSplitMode(true, 0, true);
    EXPECT_EQ(splitter.GetSingleRow(), -1);
    EXPECT_EQ(splitter.sizes().value(0), 150);
    splitter.SetSplitMode(true, 1, true); // already split: nothing
    EXPECT_TRUE(splitter.handle(1)->isEnabled());
}

// The splitter asks the pane in row 1 for its colours by message and paints the strip with the
// answer. With row 0 alone the strip must not keep that colour.
TEST_F(PmxPartsTest, WithRowOneAloneTheStripAboveItTakesTheRowsBackground)
{
    // A pane that answers the colour query with its background.
    class Pane : public QLabel, public tv::ui::MessageTarget {
    public:
        // wParam carries the address of an int that receives the colour, with red in the lowest
        // byte. The message counts as handled even when that address is null; other messages are
        // left unhandled and return 0.
        LRESULT windowProc(UINT message, WPARAM wParam, LPARAM, bool& handled) override
        {
            handled = message == WM_PMX_VIEWGETCOLORS;
            if (handled && wParam)
                *reinterpret_cast<int*>(wParam) = 0x0000FF; // red
            return handled ? 1 : 0;
        }
    };
    CPmxSplitter splitter(nullptr);
    splitter.CreateView(0, 0, new QLabel("a"));
    splitter.CreateView(1, 0, new Pane);
    splitter.resize(200, 300);
    splitter.show();
    splitter.SetSplitMode(false, 1, true);
    QSplitterHandle* strip = splitter.handle(1);
    // The strip has to lie at or above the top edge and still have an area, otherwise the grab
    // below would have no pixel to compare.
    ASSERT_LE(strip->geometry().top(), 0);
    ASSERT_FALSE(strip->rect().isEmpty());
    EXPECT_EQ(strip->grab().toImage().pixelColor(0, 0), QColor(255, 0, 0));
    splitter.SetSplitMode(false, 0, true); // row 0 alone: the usual bar
    EXPECT_NE(splitter.handle(1)->grab().toImage().pixelColor(0, 0), QColor(255, 0, 0));
}

// The strip's height comes from the number of text lines, and the child view gets what is left.
// Zoom level 3 hides the strip without forgetting its lines, so level 2 brings back the full
// height.
TEST_F(PmxPartsTest, TheViewBarStripFollowsItsLinesAndTheZoomLevel)
{
    CPmxFrame frame;
    frame.SetMode(0);
    CPmxViewBar bar(&frame);
    bar.resize(300, 200);
    auto* child = new QLabel("body");
    const std::vector<std::string> three{"From", "To", "Subject"};
    const std::vector<std::string> none;
    PmxViewBarLayout layout;
    // The current layout is read first and then changed, so that the fields this test doesn't set
    // keep the bar's own values.
    bar.GetLayout(&layout);
    layout.childView = child;
    layout.lines = &none;
    bar.SetLayout(layout);
    // With no lines the height is 0, not the 2 + 2 pixels of padding that are added once there is
    // a line.
    EXPECT_EQ(bar.GetFullHeight(), 0);
    // No strip: the child fills the bar and reaches over its left, top and (view mode) bottom edges.
    EXPECT_EQ(child->geometry(), QRect(-1, -1, 301, 202));

    layout.lines = &three;
    bar.SetLayout(layout);
    ASSERT_GT(bar.GetCharHeight(), 0);
    EXPECT_EQ(bar.GetFullHeight(), 3 * bar.GetCharHeight() + 2 + 2);
    // The child still overlaps by one pixel, now over the strip's lower edge instead of the bar's
    // top.
    EXPECT_EQ(child->geometry().top(), bar.GetFullHeight() - 1);

    SendMessage(&bar, WM_PMX_VIEWSETZOOM, 3); // at the sub-bar border level the strip hides
    EXPECT_EQ(bar.GetCurrentHeight(), 0);
    EXPECT_EQ(child->geometry().top(), -1);

    frame.SetMode(1); // frame mode: not over the bottom edge
    // One pixel less in height than in view mode: from -1, 201 rows end at 199, the last row of a
    // bar 200 high, while 202 rows reach one past it.
    EXPECT_EQ(bar.ClientRect(), QRect(-1, -1, 301, 201));
    CPmxViewBar alone(nullptr); // without a frame there is no client area
    alone.resize(300, 200);
    EXPECT_TRUE(alone.ClientRect().isEmpty());
    SendMessage(&bar, WM_PMX_VIEWSETZOOM, 2);
    EXPECT_EQ(bar.GetCurrentHeight(), bar.GetFullHeight());
}

// Covers the stored byte form, the rejection of cut-off data, and the way through the registry
// with its order, duplicates and limit.
TEST_F(PmxPartsTest, TheRecentListRoundTripsItsBytesAndKeepsTwentyNewestFirst)
{
    // The three strings exercise the short length, the long length and the empty string.
    const CPmxRecentList::List list{"abc", std::string(300, 'x'), ""};
    const std::string bytes = CPmxRecentList::Serialize(list);
    // A count in two bytes, low byte first, then each string behind its length. Lengths that don't
    // fit one byte are written as FF and two more bytes: 300 is 0x012C, so 2C 01. The literal is
    // split because a, b and c would be read as hex digits of \x03, and the size 9 is given
    // because of the zero byte inside.
    std::string expected("\x03\x00\x03"
                         "abc\xFF\x2C\x01",
                         9);
    expected += std::string(300, 'x');
    expected.push_back('\0');
    EXPECT_EQ(bytes, expected);
    CPmxRecentList::List back;
    ASSERT_TRUE(CPmxRecentList::Parse(bytes, back));
    EXPECT_EQ(back, list);
    // Each input ends too early: two strings announced but the first has no text, half a count,
    // and five characters promised with two present.
    for (const std::string& bad : {std::string("\x02\x00\x01", 3), std::string("\x01", 1),
                                   std::string("\x01\x00\x05"
                                               "ab",
                                               5)})
        EXPECT_FALSE(CPmxRecentList::Parse(bad, back));

    CPmxRecentList recent("MlFindRecent", "Software\\QRW\\Tavrel\\Settings", HKEY_CURRENT_USER);
    // Starts with an entry so that the check shows LoadTo emptying the list when there is no
    // value, not merely leaving it alone.
    CPmxRecentList::List out{"stale"};
    recent.LoadTo(out);
    EXPECT_TRUE(out.empty()); // no value yet

    // Named strings because the cases hold their addresses.
    const std::string a = "a", capitalB = "B";
    struct Case {
        CPmxRecentList::List given;
        const std::string* newest;
        CPmxRecentList::List stored;
    };
    CPmxRecentList::List many;
    for (int i = 0; i < 25; ++i)
        many.push_back("e" + std::to_string(i));
    // Twenty entries in all: "a" and then e0 to e18. The entries e19 to e24 fall off the end.
    CPmxRecentList::List newestAndNineteen{"a"};
    newestAndNineteen.insert(newestAndNineteen.end(), many.begin(), many.begin() + 19);
    // The second case shows that duplicates are found without regard to case: "B" goes to the
    // front and the old "b" disappears.
    for (const Case& c : {Case{{"b", "c"}, &a, {"a", "b", "c"}}, Case{{"a", "b"}, &capitalB, {"B", "a"}},
                          Case{many, &a, newestAndNineteen}}) {
        recent.SaveFrom(c.given, c.newest);
        // A second object reads the value back, so the comparison covers what was stored and not
        // what recent still holds in memory.
        CPmxRecentList reader("MlFindRecent", "Software\\QRW\\Tavrel\\Settings", HKEY_CURRENT_USER);
        reader.LoadTo(out);
        EXPECT_EQ(out, c.stored);
    }
    // The same rule through AddFront: the later spelling replaces the earlier one.
    recent.AddFront("ABC");
    recent.AddFront("abc");
    EXPECT_EQ(recent.Items().front(), "abc");
    EXPECT_EQ(std::count(recent.Items().begin(), recent.Items().end(), "ABC"), 0);

    // A value of another type is an empty history.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\Settings", KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegSetValueEx(key, "MlFindRecent", REG_SZ, "abc", 4);
    RegCloseKey(key);
    recent.LoadTo(out);
    EXPECT_TRUE(out.empty());
}

// Runs the seeding with an empty DataPath from an empty current folder. If the empty path were
// used as it is, the files would land in that folder, which is why it must still be empty
// afterwards.
TEST_F(PmxPartsTest, SeedingFillsOnlyMissingFilesAndNeverTheCurrentFolder)
{
    const fs::path product = root() / "product";
    tv::test::writeFile(product / "PmxCont.ini", "[Option]\nseed=1\n");
    tv::test::writeFile(product / "MlSyomei.ini", "[Sign]\n");
    const fs::path cwd = root() / "cwd";
    fs::create_directories(cwd);
    const fs::path before = fs::current_path();
    // getenv may return null, which a std::string can't be built from. The value is copied before
    // setenv replaces it.
    const std::string oldProduct = std::getenv("TAVREL_PRODUCT_DIR") ? std::getenv("TAVREL_PRODUCT_DIR") : "";
    ::setenv("TAVREL_PRODUCT_DIR", product.c_str(), 1);
    fs::current_path(cwd);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\Settings", KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Size 1 is the terminating zero alone.
    RegSetValueEx(key, "DataPath", REG_SZ, "", 1); // present but empty
    RegCloseKey(key);
    const fs::path data = dataHome() / "TavRel";
    // A file the user already has; its text "mine" must outlive the seed of the same name.
    tv::test::writeFile(data / "PmxCont.ini", "mine");

    const int copied = tv::pmx::seedMissingDataFiles();
    fs::current_path(before);
    ::setenv("TAVREL_PRODUCT_DIR", oldProduct.c_str(), 1);

    EXPECT_EQ(copied, 1); // MlSyomei.ini; the MlAddres files have no seed here
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_EQ(tv::test::readFile(data / "PmxCont.ini"), "mine");
    EXPECT_EQ(tv::test::readFile(data / "MlSyomei.ini"), "[Sign]\n");
}

// Checks single pixels of a grabbed viewport: blue for the state image of column 0, red for the
// decoration of column 1.
TEST_F(PmxPartsTest, RowsDrawTheirStateImageAndTheSmallImagesOfTheirCells)
{
    CPmxListView view(nullptr);
    QStandardItemModel model(2, 2);
    QPixmap red(16, 16), blue(16, 16);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    model.setData(model.index(0, 0), "first");
    model.setData(model.index(0, 0), blue, tv::pmx::kStateImageRole);
    model.setData(model.index(0, 1), "second");
    model.setData(model.index(0, 1), red, Qt::DecorationRole);
    view.SetListModel(&model);
    view.resize(400, 200);
    view.show();
    const QRect first = view.visualRect(view.model()->index(0, 0));
    const QRect second = view.visualRect(view.model()->index(0, 1));
    // A row lower than 16 pixels would cut the images and make the sample points below
    // meaningless.
    ASSERT_GE(second.height(), 16);
    QImage shot = view.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(first.topLeft() + QPoint(4, 4)), QColor(Qt::blue));
    // The image starts 2 pixels into the cell, so pixel 1 is still background, like pixel 40,
    // which lies beyond the image's end at 18. Its middle is at 2 + 8.
    EXPECT_EQ(shot.pixelColor(second.left() + 1, second.top() + 4), shot.pixelColor(second.left() + 40, second.top()))
        << "the row's background left of the image";
    EXPECT_EQ(shot.pixelColor(second.left() + 2 + 8, second.top() + 8), QColor(Qt::red));

    // Selected (another row has the focus): the image is blended into the row's background.
    view.setCurrentIndex(view.model()->index(1, 0));
    // Done after setCurrentIndex, which may replace the selection. Without the Clear flag row 0 is
    // added while row 1 stays current.
    view.selectionModel()->select(view.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    shot = view.viewport()->grab().toImage();
    const QColor blended = shot.pixelColor(second.left() + 2 + 8, second.top() + 8);
    EXPECT_NE(blended, QColor(Qt::red));
    // Only the lean towards red is checked, since the exact mix depends on the palette.
    EXPECT_GT(blended.red(), blended.green());
}

// The widths are measured with the same metrics that fitCellText gets, so the result doesn't
// depend on the installed font.
TEST_F(PmxPartsTest, CellTextsAreCutByWholeCharactersWithDots)
{
    const QFontMetrics m(QApplication::font());
    const QString text = QStringLiteral("受信箱のメール");
    EXPECT_EQ(tv::pmx::fitCellText(text, m, m.horizontalAdvance(text)), text);
    const QString cut = tv::pmx::fitCellText(text, m, m.horizontalAdvance(QStringLiteral("受信...")));
    EXPECT_EQ(cut, QStringLiteral("受信..."));
    // There is room for the dots but for no character before them, and then the cell stays empty
    // instead of showing dots alone.
    EXPECT_EQ(tv::pmx::fitCellText(text, m, m.horizontalAdvance(QStringLiteral("..."))), QString()); // not one fits
    EXPECT_EQ(tv::pmx::fitCellText(QString(), m, 0), QString());
}

// A new active colour is only stored; the change from inactive to active takes it over. That is
// why 0x0000FF is still current after 0x00FF00 was set, until the bar has been inactive once.
TEST_F(PmxPartsTest, TheTitleBarTakesNewActiveColoursAtItsNextActivation)
{
    CPmxTitleBar bar;
    EXPECT_EQ(bar.CalcFixedLayout().width(), 0); // no frame yet
    bar.SetActiveBkColor(0x0000FF);
    bar.SetActive(true);
    EXPECT_EQ(bar.GetCurrentBkColor(), 0x0000FFu);
    bar.SetActiveBkColor(0x00FF00);
    EXPECT_EQ(bar.GetCurrentBkColor(), 0x0000FFu);
    bar.SetActive(false);
    EXPECT_EQ(bar.GetCurrentBkColor(), sysColor(COLOR_INACTIVECAPTION));
    bar.SetActive(true);
    EXPECT_EQ(bar.GetCurrentBkColor(), 0x00FF00u);
    QWidget frame;
    frame.resize(320, 200);
    ASSERT_TRUE(bar.Create(&frame));
    // Once created in a frame, the bar takes its width from that frame.
    EXPECT_EQ(bar.CalcFixedLayout().width(), 320);
    EXPECT_GT(bar.CalcFixedLayout().height(), 8);
}
