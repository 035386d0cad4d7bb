// What a low-vision user sees, read from the screen's pixels under Xvfb (run by xvfb_run.py): the
// main window with a box of Japanese mails, the viewer and compose at 通常画面 and at 拡大7. The
// focused row and the current line are in view, the subject shows at least eight whole characters at
// 拡大7, and the focus mark differs from its surroundings by 3:1. The screenshots are kept in the
// folder TAVREL_SCREENS names (the build folder).

#include "editor/VelEditView.h"
#include "main/ManualDlg.h"
#include "platform/ui/SysColors.h"
#include "tests/main/ProgramFixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <poll.h>
#include <map>

using tv::cp::sj;

namespace {

// WCAG relative luminance and contrast ratio.
double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour of an area of the image.
QRgb commonColour(const QImage& image, QRect area)
{
    area &= image.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most)
            most = n, best = colour;
    return best;
}

// Share of the pixels of an area that have a colour (or one close to it: styles paint gradients).
double shareOf(const QImage& image, QRect area, QRgb colour)
{
    area &= image.rect();
    if (area.isEmpty())
        return 0;
    auto near = [colour](QRgb c) {
        return std::abs(qRed(c) - qRed(colour)) <= 24 && std::abs(qGreen(c) - qGreen(colour)) <= 24 &&
               std::abs(qBlue(c) - qBlue(colour)) <= 24;
    };
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixel(x, y));
    return double(n) / (area.width() * area.height());
}

// The height of the ink in an area: rows between the first and the last pixel 3:1 from the background.
int inkHeight(const QImage& image, QRect area, QRgb background)
{
    area &= image.rect();
    int top = INT_MAX, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrast(image.pixel(x, y), background) >= 3) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                break;
            }
    return bottom < 0 ? 0 : bottom - top + 1;
}

// Whole characters of a text drawn from x0 in cells of em pixels inside a band of the screen: a
// cell counts while it lies inside the visible area and holds ink over 40% of the band's height.
int wholeCharacters(const QImage& image, int x0, QRect band, QRect visible, int em, QRgb background)
{
    int count = 0;
    for (int x = x0; x + em <= visible.right() + 1; x += em) {
        if (inkHeight(image, QRect(x, band.top(), em, band.height()), background) < band.height() * 4 / 10)
            break;
        ++count;
    }
    return count;
}

class ScreenTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "runs under Xvfb (xvfb_run.py)";
        ::unsetenv("TAVREL_MAILLIST_MODULE"); // the real mail list of the product folder
        folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
        std::string body;
        for (int line = 1; line <= 60; ++line)
            body += sj("第") + std::to_string(line) + sj("行　本文の確認をお願いします") + "\r\n";
        for (int i = 1; i <= 30; ++i)
            addMail(folder, 1, sj("会議資料確認依頼について　") + std::to_string(i), i % 3 ? 1 : 2,
                    sj("花子") + " <hanako@example.jp>", body);
        screens = QString::fromLocal8Bit(qgetenv("TAVREL_SCREENS"));
        QDir().mkpath(screens);
    }

    // The screen's pixels of a window, kept as a PNG.
    QImage shoot(QWidget* window, const QString& name)
    {
        QTest::qWait(500);
        QApplication::processEvents();
        const QImage image = window->screen()->grabWindow(0).toImage();
        if (!screens.isEmpty())
            image.save(screens + "/" + name + ".png");
        return image;
    }

    static QRect onScreen(QWidget* widget, QRect rect) { return rect.translated(widget->mapToGlobal(QPoint(0, 0))); }

    void fillScreen(QWidget* window)
    {
        window->setGeometry(window->screen()->availableGeometry().adjusted(0, 30, 0, 0));
        QTest::qWait(200);
    }

    // Steps the zoom level with F6 until the level's name is spoken.
    void zoomTo(QWidget* window, const char* level)
    {
        for (int i = 0; i < 8; ++i) {
            tv::test::SpeechLog::clear();
            QTest::keyClick(window->windowHandle(), Qt::Key_F6);
            (void)QTest::qWaitFor([] { return !spoken().empty(); }, 3000);
            if (said(level))
                break;
        }
        ASSERT_TRUE(said(level)) << level;
        QTest::qWait(300);
    }

    // The focused row of a list: in view, painted with the focus mark that differs from the other
    // rows by 3:1, and with at least minChars whole characters of the subject.
    void checkRow(const QImage& image, QTreeView& list, int minChars)
    {
        QWidget* port = list.viewport();
        const QRect visible = onScreen(port, port->rect());
        QRect row = onScreen(port, list.visualRect(list.currentIndex()));
        // The row as wide as its columns, as far as they are in view.
        row.setLeft(visible.left());
        row.setRight(std::min(visible.right(), visible.left() + list.header()->length() - list.header()->offset() - 1));
        EXPECT_GE(row.top(), visible.top());
        EXPECT_LE(row.bottom(), visible.bottom());
        const QRgb mark = commonColour(image, row & visible);
        EXPECT_GT(shareOf(image, row & visible, mark), 0.4) << "the row is painted with its mark";
        const QRect above(visible.left(), visible.top(), visible.width(), row.top() - visible.top());
        const QRect below(visible.left(), row.bottom() + 1, visible.width(), visible.bottom() - row.bottom());
        const QRgb others = commonColour(image, above.height() > below.height() ? above : below);
        const double ratio = contrast(mark, others);
        std::printf("list row mark %06x, other rows %06x: %.2f:1\n", mark, others, ratio);
        EXPECT_GE(ratio, 3.0) << "focus mark against the other rows";
        if (minChars > 0) {
            const int x0 = onScreen(port, QRect(list.header()->sectionViewportPosition(2) + 6, 0, 1, 1)).left();
            const int em = QFontMetrics(list.font()).horizontalAdvance(QChar(u'会'));
            EXPECT_GE(wholeCharacters(image, x0, row & visible, visible, em, mark), minChars) << "subject characters";
        }
    }

    // A form's current field: in view, at least minChars whole characters of its text from the
    // first character after lead (which the caret at the start of the text tells).
    void checkField(const QImage& image, QLineEdit& field, const QString& lead, int minChars)
    {
        const QRect visible = onScreen(field.window(), field.window()->rect()) & onScreen(&field, field.rect());
        const QRect caret = onScreen(&field, field.inputMethodQuery(Qt::ImCursorRectangle).toRect());
        EXPECT_TRUE(visible.contains(caret.center())) << "the field's caret is in view";
        const QRect band(visible.left(), caret.top(), visible.width(), caret.height());
        const QRgb background = commonColour(image, band);
        const QFontMetrics metrics(field.font());
        const int x0 = caret.left() + metrics.horizontalAdvance(lead);
        const int em = metrics.horizontalAdvance(QChar(u'会'));
        EXPECT_GE(wholeCharacters(image, x0, band, visible, em, background), minChars) << "characters of the field";
    }

    // The current line of the focused editor: its caret in view and visible (3:1 against the
    // background), and text on the caret's line.
    void checkLine(QWidget* window, const QString& name)
    {
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        auto* area = qobject_cast<QAbstractScrollArea*>(editor);
        ASSERT_NE(area, nullptr) << "the body has the focus";
        const QRect visible = onScreen(area->viewport(), area->viewport()->rect());
        const QRect caret = onScreen(editor, editor->inputMethodQuery(Qt::ImCursorRectangle).toRect());
        EXPECT_TRUE(visible.contains(caret)) << "the caret is in view";
        QImage image;
        QRgb background = 0, mark = 0;
        for (int attempt = 0; attempt < 6; ++attempt) { // the caret blinks: shots out of its phase
            QTest::qWait(attempt * 170);
            image = shoot(window, name);
            background = commonColour(image, visible);
            mark = commonColour(image, caret);
            if (contrast(mark, background) >= 3)
                break;
        }
        const double ratio = contrast(mark, background);
        std::printf("%s caret %06x, background %06x: %.2f:1\n", qPrintable(name), mark, background, ratio);
        EXPECT_GE(ratio, 3.0) << "the caret against the text's background";
        const QRect before(visible.left(), caret.top(), caret.left() - visible.left(), caret.height());
        const QRect after(caret.right() + 1, caret.top(), visible.right() - caret.right(), caret.height());
        EXPECT_GE(std::max(inkHeight(image, before, background), inkHeight(image, after, background)),
                  caret.height() * 4 / 10)
            << "text on the current line";
    }

    std::string folder;
    QString screens;
};

TEST_F(ScreenTest, ZoomKeepsTheFocusedRowAndTheCurrentLineReadable)
{
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    fillScreen(frame());
    pane()->setFocus();
    key(Qt::Key_4); // the inbox
    QTest::qWait(700);
    key(Qt::Key_Tab);
    auto* list = qobject_cast<QTreeView*>(QApplication::focusWidget());
    ASSERT_NE(list, nullptr) << "Tab leads into the mail list";
    checkRow(shoot(frame(), "main-0"), *list, 0);
    zoomTo(frame(), "拡大7");
    checkRow(shoot(frame(), "main-7"), *list, 8);
    zoomTo(frame(), "通常画面");

    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != frame(); }, 5000));
    QWidget* viewer = QApplication::activeWindow();
    fillScreen(viewer);
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Down);
    zoomTo(viewer, "通常画面");
    checkLine(viewer, "viewer-0");
    zoomTo(viewer, "拡大7");
    checkLine(viewer, "viewer-7");

    QTest::keyClick(viewer->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activeWindow() != viewer && QApplication::activeWindow() != frame(); }, 5000));
    QWidget* compose = QApplication::activeWindow();
    fillScreen(compose);
    zoomTo(compose, "通常画面");
    checkLine(compose, "compose-0");
    zoomTo(compose, "拡大7");
    checkLine(compose, "compose-7");

    // Tab leads to the header form; its subject row, at 拡大7.
    QTest::keyClick(compose->windowHandle(), Qt::Key_Tab);
    for (int i = 0; i < 6 && !QApplication::focusWidget()->accessibleName().contains(QStringLiteral("題名")); ++i)
        QTest::keyClick(compose->windowHandle(), Qt::Key_Down);
    auto* subject = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(subject, nullptr);
    ASSERT_TRUE(subject->accessibleName().contains(QStringLiteral("題名"))) << subject->accessibleName().toStdString();
    QTest::keyClick(subject, Qt::Key_Home);
    checkField(shoot(compose, "compose-subject-7"), *subject, QStringLiteral("Re: "), 8);
}

// The focused box item at 通常画面 and 拡大7, in each colour scheme: announced at start, and marked by
// a frame around the whole item (image and label) that differs from the unfocused look by 3:1 on all
// four sides and leaves every pixel of the image and the label as it was.
TEST_F(ScreenTest, TheFocusedBoxItemIsFramedAroundItsImageAndLabel)
{
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    EXPECT_TRUE(QTest::qWaitFor([] { return said("ボックス選択 送受信"); }, 5000)) << "the focused item at start";
    fillScreen(frame());
    const COLORREF system[2] = {tv::ui::sysColor(tv::ui::COLOR_WINDOW), tv::ui::sysColor(tv::ui::COLOR_WINDOWTEXT)};
    const COLORREF schemes[][2] = {
        {system[0], system[1]}, {RGB(255, 255, 255), RGB(0, 0, 0)}, {RGB(0, 0, 0), RGB(255, 255, 255)}};
    for (const char* level : {"通常画面", "拡大7"}) {
        pane()->setFocus();
        zoomTo(frame(), level);
        for (const auto& scheme : schemes) {
            SCOPED_TRACE(std::string(level) + " background " + std::to_string(scheme[0]));
            pane()->SetColors(scheme[0], scheme[1]);
            // Unfocused, focused; the first item current but not selected. The focus leaves the pane
            // without going to the mail list, which at 拡大7 takes the whole window.
            QImage looks[2];
            for (const bool focused : {false, true}) {
                if (focused)
                    pane()->setFocus();
                else
                    pane()->clearFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return pane()->hasFocus() == focused; }, 3000));
                pane()->setCurrentRow(0, QItemSelectionModel::Clear);
                looks[focused] = shoot(frame(), QStringLiteral("box-item-%1-%2-%3")
                                                    .arg(level == std::string("拡大7") ? 7 : 0)
                                                    .arg(scheme[0], 6, 16, QLatin1Char('0'))
                                                    .arg(focused));
            }
            const QRect item = onScreen(pane()->viewport(), pane()->visualItemRect(pane()->item(0)));
            const QRect area = item.adjusted(-8, -8, 8, 8) & onScreen(pane()->viewport(), pane()->viewport()->rect());
            const QRgb background = commonColour(looks[0], area);
            QRect ink, mark;
            int covered = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb off = looks[0].pixel(x, y), on = looks[1].pixel(x, y);
                    const bool isInk = contrast(off, background) >= 3, isMark = contrast(on, off) >= 3;
                    if (isInk)
                        ink |= QRect(x, y, 1, 1);
                    if (isMark)
                        mark |= QRect(x, y, 1, 1);
                    covered += isInk && (on & 0xFFFFFF) != (off & 0xFFFFFF);
                }
            ASSERT_FALSE(ink.isEmpty()) << "the item's image and label";
            ASSERT_FALSE(mark.isEmpty()) << "a focus mark";
            EXPECT_TRUE(mark.adjusted(1, 1, -1, -1).contains(ink)) << "the mark surrounds the image and the label";
            EXPECT_EQ(covered, 0) << "pixels of the image or the label changed by the mark";
            auto sideShare = [&](QPoint from, QPoint step, int length) {
                int n = 0;
                for (int i = 0; i < length; ++i) {
                    const QPoint at = from + step * i;
                    n += contrast(looks[1].pixel(at), looks[0].pixel(at)) >= 3;
                }
                return double(n) / length;
            };
            EXPECT_GE(sideShare(mark.topLeft(), {1, 0}, mark.width()), 0.9) << "top";
            EXPECT_GE(sideShare(mark.bottomLeft(), {1, 0}, mark.width()), 0.9) << "bottom";
            EXPECT_GE(sideShare(mark.topLeft(), {0, 1}, mark.height()), 0.9) << "left";
            EXPECT_GE(sideShare(mark.topRight(), {0, 1}, mark.height()), 0.9) << "right";
        }
    }
}

// F1, then Enter on a manual: the manual's own window is mapped on the X screen and has the X input
// focus, its first line is heard, and Esc closes it.
TEST_F(ScreenTest, F1ThenEnterShowsTheManualFocusedAndReadsItsFirstLine)
{
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    QTest::qWait(50);
    tv::test::SpeechLog::clear();
    std::string manual;
    answerModal([&](QWidget& list) {
        auto* manuals = qobject_cast<QListWidget*>(tv::ui::GetDescendantWindow(&list, CManualDlg::IDC_LIST));
        ASSERT_NE(manuals, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return manuals->hasFocus() && manuals->currentItem(); }, 5000));
        manual = manuals->currentItem()->text().toStdString();
        answerModal([](QWidget& box) { tv::test::closeModal(box); }); // a failure to open, never left waiting
        QTest::keyClick(list.windowHandle(), Qt::Key_Return);
        if (list.isVisible())
            tv::test::closeModal(list);
    });
    key(Qt::Key_F1);
    ASSERT_TRUE(modalsDone(1));
    ASSERT_EQ(answered, 1) << "no failure was shown";

    CVelEditView* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            view = dynamic_cast<CVelEditView*>(QApplication::focusWidget());
            return view && view->window()->windowHandle()->isExposed() &&
                   QGuiApplication::focusWindow() == view->window()->windowHandle();
        },
        5000))
        << "the manual's window is mapped and has the input focus";
    QPointer<QWidget> window = view->window();
    EXPECT_NE(window.data(), frame());
    EXPECT_EQ(window->windowTitle().toStdString(), manual);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto texts = tv::test::SpeechLog::texts();
            return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(manual); });
        },
        5000))
        << "its first line, the manual's name, is heard";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsCommandReady(false); }, 30000)) << "the reading ends";
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull() || !window->isVisible(); }, 5000)) << "Esc closes it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == frame(); }, 5000));
}

// Accessibility events as the bridge to the bus gets them: focus moves and the editor's caret moves.
struct HeardEvent {
    QAccessible::Event type;
    QObject* object;
    int value; // the caret offset of a caret move
};
std::vector<HeardEvent> g_heard;

// The program's side of the screen reader check (atspi_reader.py): each step is announced on
// standard output as "step <name>", and the next one waits for a line on standard input while the
// event loop keeps answering the accessibility bus. The events the program tells the bus are
// checked here.
TEST_F(ScreenTest, StepsForTheScreenReaderCheck)
{
    if (qgetenv("TAVREL_ATSPI_STEPS").isEmpty())
        GTEST_SKIP() << "run by atspi_reader.py";
    auto step = [](const char* name) {
        std::printf("step %s\n", name);
        std::fflush(stdout);
        pollfd in{0, POLLIN, 0};
        while (::poll(&in, 1, 0) == 0)
            QTest::qWait(50);
        char line[64];
        ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr) << "the check went away";
    };
    static QAccessible::UpdateHandler bridge = nullptr;
    bridge = QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
        if (e->type() == QAccessible::Focus || e->type() == QAccessible::TextCaretMoved)
            g_heard.push_back({e->type(), e->object(),
                               e->type() == QAccessible::TextCaretMoved
                                   ? static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition()
                                   : -1});
        if (bridge)
            bridge(e);
    });
    const auto lastFocus = [] {
        const auto it = std::find_if(g_heard.rbegin(), g_heard.rend(),
                                     [](const HeardEvent& e) { return e.type == QAccessible::Focus; });
        return it == g_heard.rend() ? nullptr : it->object;
    };
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    key(Qt::Key_4); // the inbox
    QTest::qWait(700);
    step("box");
    g_heard.clear();
    key(Qt::Key_Tab);
    QTest::qWait(300);
    auto* list = qobject_cast<QAbstractItemView*>(lastFocus());
    ASSERT_NE(list, nullptr) << "after Tab the focus event names "
                             << (lastFocus() ? lastFocus()->metaObject()->className() : "nothing");
    EXPECT_EQ(list->accessibleName(), QStringLiteral("受信ボックス"));
    step("list");
    key(Qt::Key_Down);
    step("list-down");
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != frame(); }, 5000));
    QWidget* viewer = QApplication::activeWindow();
    const QPointer<QWidget> viewerLeft = viewer;
    QTest::qWait(1500); // the mail is read on opening
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    step("viewer");
    g_heard.clear();
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Down);
    QTest::qWait(300);
    QAccessibleInterface* body = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_TRUE(body && body->textInterface());
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back().type, QAccessible::TextCaretMoved);
    EXPECT_EQ(g_heard.back().object, QApplication::focusWidget());
    EXPECT_EQ(g_heard.back().value, body->textInterface()->cursorPosition());
    EXPECT_GT(g_heard.back().value, 0);
    step("viewer-down");
    // Ctrl+R: the compose window, its body focused; Escape asks how to end, and the check presses
    // the discard choice through the accessibility bus.
    QTest::keyClick(viewer->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activeWindow() != viewer && QApplication::activeWindow() != frame(); }, 5000));
    QPointer<QWidget> compose = QApplication::activeWindow();
    QTest::qWait(1000);
    step("compose");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x")); // something to keep or discard
    QTimer::singleShot(300, compose, [&] { QTest::keyClick(compose->windowHandle(), Qt::Key_Escape); });
    step("question");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !compose || !compose->isVisible(); }, 5000))
        << "the press on the discard choice closed the compose window";
    if (viewerLeft) // the viewer may have closed with the reply
        viewerLeft->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == frame(); }, 5000));
    QTest::qWait(300);
    frame()->activateWindow();
    command(ID_ADDRESSBOOK);
    QTest::qWait(500);
    step("addressbook");
    QApplication::activeWindow()->close();
    frame()->activateWindow();
    command(ID_SHORTCUTBOOK);
    QTest::qWait(500);
    step("shortcuts");
    QApplication::activeWindow()->close();
}

} // namespace
