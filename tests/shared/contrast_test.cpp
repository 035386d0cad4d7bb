// Contrast of every colour scheme: texts read at 4.5:1, the marks of the current row, the selection
// and the focus stand out at 3:1 from what surrounds them, and the focus ring of a dialog's control
// shows, at 3:1, from the moment the dialog opens.

#include "platform/codepage/CodePage.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/ReadingStyle.h"
#include "platform/ui/SysColors.h"
#include "shared/MessageDlg.h"
#include "shared/PmxSettings.h"
#include "tests/platform/UiTest.h"
#include "tests/support/ModalTest.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

using namespace tv::ui;

namespace {

class ContrastTest : public tv::test::TavrelTest {};

// The order of a and b does not matter, because the ratio is the same both ways.
struct Pair {
    const char* what;
    COLORREF a, b;
    double needed;
};

// Prints each ratio, passing ones too, so that a pair close to its limit can be seen in the
// output. The check does not stop at a failure, so one run reports all the failing pairs of a
// scheme.
void expectAll(const char* scheme, const std::vector<Pair>& pairs)
{
    for (const Pair& p : pairs) {
        const double ratio = contrastRatio(p.a, p.b);
        std::printf("%-10s %-34s %6.2f:1\n", scheme, p.what, ratio);
        EXPECT_GE(ratio, p.needed) << scheme << ": " << p.what;
    }
}

} // namespace

// Fixes the formula at known points before the other tests rely on it. Black has luminance 0 and
// white 1, and 0.05 is added to each, so the extreme is 1.05 / 0.05 = 21; equal colours give 1.
TEST_F(ContrastTest, RatiosFollowRelativeLuminance)
{
    EXPECT_DOUBLE_EQ(contrastRatio(RGB(0, 0, 0), RGB(255, 255, 255)), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(RGB(255, 255, 255), RGB(0, 0, 0)), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(RGB(90, 90, 90), RGB(90, 90, 90)), 1.0);
    // This grey on white lies just above the 4.5 that text needs.
    EXPECT_NEAR(contrastRatio(RGB(0x76, 0x76, 0x76), RGB(255, 255, 255)), 4.54, 0.01);
    EXPECT_NEAR(contrastRatio(RGB(0x30, 0x8c, 0xc6), RGB(255, 255, 255)), 3.69, 0.01); // a too light highlight
    EXPECT_NEAR(contrastRatio(RGB(0x06, 0x11, 0x18), RGB(0, 0, 0)), 1.10, 0.01);       // a focus frame lost in black
}

TEST_F(ContrastTest, EveryColourSetTitleAndFormReads)
{
    // The order must match the set numbers passed to GetColorSet, as the names only label the
    // output.
    const char* names[3] = {"system", "light", "dark"};
    for (int n = 0; n < 3; ++n) {
        CPmxSettings settings;
        settings.Load(PMXS_PMXLIST);
        const PmxColorSet& c = *settings.GetColorSet(n);
        // Rows that are read use the text limit, rows that only have to be noticed use the lower
        // mark limit. The background colours of the current, selected and found text are measured
        // twice: under their own text and against the plain background.
        expectAll(names[n], {
                                {"text on background", c.Text, c.Bkgd, kTextContrast},
                                {"selected text", c.TextSelect, c.BkgdSelect, kTextContrast},
                                {"current row text", c.TextFocus, c.BkgdFocus, kTextContrast},
                                {"found text", c.TextFind, c.BkgdFind, kTextContrast},
                                {"quoted text", c.TextQuoted, c.Bkgd, kTextContrast},
                                {"link text", c.TextUrl, c.Bkgd, kTextContrast},
                                {"address text", c.TextMail, c.Bkgd, kTextContrast},
                                {"current row vs rows", c.BkgdFocus, c.Bkgd, kMarkContrast},
                                {"selected row vs rows", c.BkgdSelect, c.Bkgd, kMarkContrast},
                                {"found mark vs text background", c.BkgdFind, c.Bkgd, kMarkContrast},
                                {"unfocused current row bars", c.Text, c.Bkgd, kMarkContrast},
                            });
    }

    // Title bars of every frame, focused (each window's own colours) and unfocused (fixed).
    const struct {
        // Decides which window's settings Load reads; the name beside it is only the label in the
        // output.
        uint32_t mask;
        const char* name;
    } frames[] = {{PMXS_MLLISTFRAME, "list"},
                  {PMXS_MLCONSFRAME, "viewer"},
                  {PMXS_MLWRITFRAME, "compose"},
                  {PMXS_ADLISTFRAME, "addresses"},
                  {PMXS_SHLISTFRAME, "shortcuts"}};
    for (const auto& f : frames) {
        CPmxSettings settings;
        settings.Load(f.mask);
        // The colour set is chosen after loading and before the title colours are read.
        settings.SetColorNo(1);
        COLORREF bk = 0, text = 0;
        settings.GetTitleColors(bk, text);
        expectAll(f.name, {{"title text", text, bk, kTextContrast}});
    }
    // These come from the system colours and not from a window's settings, so one check serves all
    // five frames.
    expectAll("unfocused",
              {{"title text", sysColor(COLOR_INACTIVECAPTIONTEXT), sysColor(COLOR_INACTIVECAPTION), kTextContrast}});

    // The compose form's row labels.
    CPmxSettings form;
    form.Load(PMXS_MLWRITFORM);
    form.SetColorNo(1);
    COLORREF rowBk = 0, rowText = 0, focusBk = 0, focusText = 0;
    form.GetRowColors(rowBk, rowText);
    form.GetFocusRowColors(focusBk, focusText);
    expectAll("form", {{"row label", rowText, rowBk, kTextContrast},
                       {"focused row label", focusText, focusBk, kTextContrast},
                       {"focused vs other labels", focusBk, rowBk, kMarkContrast}});

    // The application palette: the highlight and the focus ring.
    const QPalette p = QApplication::palette();
    // Reads the Active group, the colours of a window that has the focus, as the COLORREF that
    // contrastRatio takes.
    auto ref = [&](QPalette::ColorRole role) { return fromQColor(p.color(QPalette::Active, role)); };
    expectAll("palette", {{"highlighted text", ref(QPalette::HighlightedText), ref(QPalette::Highlight), kTextContrast},
                          {"highlight vs base", ref(QPalette::Highlight), ref(QPalette::Base), kMarkContrast},
                          {"focus ring vs window", ref(QPalette::WindowText), ref(QPalette::Window), kMarkContrast},
                          {"item focus frame vs base", ref(QPalette::Text), ref(QPalette::Base), kMarkContrast}});
}

// Takes two pictures of the same box, one with the focus on the default button and one after it
// moved away, then compares the same pixels in both. No Tab is sent before the first picture, so a
// ring that appears only after keyboard navigation would fail.
TEST_F(ContrastTest, TheFocusRingShowsWithoutATabAndOnTheDefaultButton)
{
    // A question box: its default button has the focus as the box opens.
    QImage focusedLook, otherLook;
    // The pictures and this rectangle are filled inside the callback and used after the box has
    // closed, when its widgets can no longer be asked.
    QRect ring;
    tv::test::onModal<CMessageDlg>([&](CMessageDlg& box) {
        ASSERT_TRUE(tv::test::waitFor([&] { return box.isActiveWindow(); }));
        auto* yes = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(yes, nullptr);
        EXPECT_TRUE(yes->isDefault());
        // In the box's coordinates, because the whole box is grabbed and not the button alone.
        ring = QRect(yes->mapTo(&box, QPoint(0, 0)), yes->size());
        focusedLook = box.grab().toImage();
        QPushButton* no = nullptr;
        for (QPushButton* b : box.findChildren<QPushButton*>())
            if (b != yes && b->isVisible())
                no = b;
        ASSERT_NE(no, nullptr);
        no->setFocus();
        // The second picture must wait for the focus to arrive, or it could still show the ring on
        // the first button.
        ASSERT_TRUE(tv::test::waitFor([&] { return no->hasFocus(); }));
        otherLook = box.grab().toImage();
        box.reject();
    });
    // Returns only after the callback has rejected the box, so the checks below find the pictures
    // taken.
    ShowMessageDlg(tv::cp::sj("保存しますか").c_str(), nullptr, MB_YESNO, 0);
    // A failed assertion in the callback leaves only the callback. If that happened before the
    // first picture, the test stops here instead of reading pixels of a null image.
    ASSERT_FALSE(focusedLook.isNull());
    // The ring's inner pixel row on three sides, against the same pixel when the button lost the
    // focus and against the window around it.
    const qreal scale = focusedLook.devicePixelRatio();
    // Each point lies one pixel inside the button's edge. QRect::bottom() is the last row of the
    // rectangle, so with top 40 and height 30 it is 69 and the point is at 68.
    for (const QPoint at : {QPoint(ring.center().x(), ring.top() + 1), QPoint(ring.left() + 1, ring.center().y()),
                            QPoint(ring.center().x(), ring.bottom() - 1)}) {
        // A grabbed image is in device pixels while the points are logical: at scale 2, (50, 41)
        // is read at (100, 82).
        const QPoint px = (QPointF(at) * scale).toPoint();
        const COLORREF mark = fromQColor(focusedLook.pixelColor(px));
        const COLORREF before = fromQColor(otherLook.pixelColor(px));
        const COLORREF window = fromQColor(QApplication::palette().color(QPalette::Window));
        EXPECT_GE(contrastRatio(mark, before), kMarkContrast) << at.x() << "," << at.y();
        EXPECT_GE(contrastRatio(mark, window), kMarkContrast) << at.x() << "," << at.y();
    }
}

TEST_F(ContrastTest, FocusedFieldsAndListsCarryTheRingToo)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* list = new QListWidget(&window);
    auto* combo = new QComboBox(&window);
    list->addItems({QStringLiteral("受信"), QStringLiteral("仕事")});
    combo->addItems({QStringLiteral("白黒"), QStringLiteral("白黒反転")});
    // Only there to take the focus away from the control under test, so it is not measured itself.
    auto* other = new QPushButton(QStringLiteral("OK"), &window);
    for (QWidget* w : std::initializer_list<QWidget*>{edit, list, combo, other})
        layout->addWidget(w);
    // A widget gets the keyboard focus only in an active window, so without this the waits below
    // would run out.
    ASSERT_TRUE(tv::test::showActive(window));
    for (QWidget* control : std::initializer_list<QWidget*>{edit, list, combo}) {
        QImage looks[2];
        for (const bool focused : {true, false}) {
            (focused ? control : other)->setFocus();
            ASSERT_TRUE(tv::test::waitFor([&] { return control->hasFocus() == focused; }));
            // The bool is the index: looks[1] is the focused picture and looks[0] the unfocused
            // one.
            looks[focused] = control->grab().toImage();
        }
        // Samples the outermost left column at half height. For a control 25 high that is row 12,
        // or row 24 at a device ratio of 2.
        const QPoint at = (QPointF(0, control->height() / 2) * looks[1].devicePixelRatio()).toPoint();
        EXPECT_GE(contrastRatio(fromQColor(looks[1].pixelColor(at)), fromQColor(looks[0].pixelColor(at))),
                  kMarkContrast)
            << control->metaObject()->className();
    }
}
