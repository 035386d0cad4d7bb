/*
 * Drives CKeyOperation through a dialog of many control kinds and checks where the focus goes,
 * what gets chosen, which notices the dialog receives and how a guide is shown. KeyDialog attaches
 * its CKeyOperation in OnInitDialog and records choice notices in OnCommand. The fixture's open()
 * sets the window operation mode before it builds the dialog, because Attach reports that mode.
 * Tests mostly send keys through press() or fullWidthSpace(), which run the event loop afterwards
 * so that keys posted in answer arrive before the checks.
 */
#include "shared/KeyOperation.h"

#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Dialog.h"
#include "shared/SpeechApi.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>
#include <vector>

using namespace tv::ui;
using tv::cp::sj;
using tv::test::keyInto;
using tv::test::SpeechLog;
using tv::test::waitFor;

namespace {

// The radio ids must stay consecutive: the constructor computes them as kRadio1 + i.
enum { kEdit = 100, kCheck, kRadio1, kRadio2, kRadio3, kCombo, kEditCombo, kList, kTree, kSpin, kOk };

// Every kind of control, in this focus order.
class KeyDialog : public Dialog {
public:
    KeyDialog()
    {
        setWindowTitle(QStringLiteral("Account"));
        auto* layout = new QVBoxLayout(this);
        // Qt's default focus order follows the order in which widgets join the window, so the
        // order of these calls is the path the arrow keys are expected to take.
        auto add = [&](int id, QWidget* w) {
            layout->addWidget(w);
            AddControl(id, w);
        };
        add(kEdit, edit = new QLineEdit);
        add(kCheck, check = new QCheckBox(QStringLiteral("check")));
        // Qt makes radio buttons exclusive among those with the same parent, so the three get a
        // parent of their own. They register their ids directly because add() would put them into
        // the outer layout.
        auto* group = new QWidget;
        auto* groupLayout = new QVBoxLayout(group);
        layout->addWidget(group);
        for (int i = 0; i < 3; ++i) {
            radios[i] = new QRadioButton(QStringLiteral("radio %1").arg(i + 1));
            groupLayout->addWidget(radios[i]);
            AddControl(kRadio1 + i, radios[i]);
        }
        radios[0]->setChecked(true);
        add(kCombo, combo = new QComboBox);
        combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        add(kEditCombo, editCombo = new QComboBox);
        editCombo->setEditable(true);
        editCombo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Adding items selects the first one; this undoes it, so that the first Ctrl+Space can be
        // seen to go from no choice to index 0.
        editCombo->setCurrentIndex(-1);
        add(kList, list = new QListWidget);
        list->addItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
        add(kTree, tree = new QTreeWidget);
        // Without branch decoration the tree counts as a flat list, in which Left and Right move
        // between rows.
        tree->setRootIsDecorated(false);
        for (const char* text : {"r1", "r2", "r3"})
            new QTreeWidgetItem(tree, {QString::fromLatin1(text)});
        add(kSpin, spin = new QSpinBox);
        add(kOk, ok = new QPushButton(QStringLiteral("OK")));
    }

    bool OnInitDialog() override
    {
        // The controls already exist, made by the constructor, so Attach can find them here. Its
        // result is kept for open() to compare with the mode asked for.
        mode = keys.Attach(this, 1);
        return Dialog::OnInitDialog();
    }
    bool OnCommand(UINT id, UINT code) override
    {
        // With the Win32 values, CBN_SELCHANGE (1) and CBN_SELENDOK (9) pass, while BN_CLICKED (0)
        // and codes from EN_SETFOCUS (0x100) upwards are dropped.
        if (code != BN_CLICKED && code < EN_SETFOCUS) // choice notices only
            notices.emplace_back(id, code);
        return id == IDOK || Dialog::OnCommand(id, code); // OK keeps the dialog open
    }

    // As a member it is destroyed before the base class deletes the child controls it is attached
    // to.
    CKeyOperation keys;
    // Stays -1 until OnInitDialog has run, which matches neither result open() accepts.
    int mode = -1;
    std::vector<std::pair<UINT, UINT>> notices;
    QLineEdit* edit;
    QCheckBox* check;
    QRadioButton* radios[3];
    QComboBox* combo;
    QComboBox* editCombo;
    QListWidget* list;
    QTreeWidget* tree;
    QSpinBox* spin;
    QPushButton* ok;
};

class KeyOperationTest : public tv::test::SpeechTest {
protected:
    void TearDown() override
    {
        // The dialog has to go while the base fixture is still set up.
        dialog.reset();
        SpeechTest::TearDown();
    }

    void open(bool on)
    {
        // Must come before Create: Attach runs during the dialog's initialisation and takes the
        // mode as it is then.
        tv::test::setWindowOperation(on ? 1 : 0);
        dialog = std::make_unique<KeyDialog>();
        dialog->Create();
        ASSERT_TRUE(tv::test::showActive(*dialog));
        ASSERT_EQ(dialog->mode, on ? 1 : 0);
    }

    // Focuses the control, presses the key and lets the keys it posted arrive.
    void press(QWidget* control, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        control->setFocus();
        keyInto(*dialog, key, mods);
        settle();
    }

    void fullWidthSpace(QWidget* control)
    {
        control->setFocus();
        // An input method delivers the full-width space as committed text, not as a key press, so
        // it takes another path into the control than press() does.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u3000"));
        QApplication::sendEvent(control, &commit);
        settle();
    }

    // Lets posted keys arrive, and the work they queue run. (The keyboard state keeps Shift after a
    // key typed with Shift by QTest until the next key, so steps with Shift come last.)
    static void settle() { QTest::qWait(1); }

    std::unique_ptr<KeyDialog> dialog;
};

TEST_F(KeyOperationTest, ArrowsEnterAndSpaceMoveThroughTheControlsWithTheModeOn)
{
    open(true);
    KeyDialog& d = *dialog;
    // A case names its own starting control, so it does not depend on where the one before it
    // ended. Shift+Space on the button steps back instead of pressing it.
    struct Case {
        QWidget* from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QWidget* to;
    } cases[] = {
        {d.edit, Qt::Key_Down, Qt::NoModifier, d.check},      {d.edit, Qt::Key_Return, Qt::NoModifier, d.check},
        {d.check, Qt::Key_Up, Qt::NoModifier, d.edit},        {d.check, Qt::Key_Down, Qt::ShiftModifier, d.radios[0]},
        {d.combo, Qt::Key_Up, Qt::NoModifier, d.radios[0]}, // the checked one of the group
        {d.combo, Qt::Key_Down, Qt::NoModifier, d.editCombo}, {d.combo, Qt::Key_Return, Qt::NoModifier, d.editCombo},
        {d.editCombo, Qt::Key_Down, Qt::NoModifier, d.list},  {d.editCombo, Qt::Key_Up, Qt::NoModifier, d.combo},
        {d.list, Qt::Key_Return, Qt::NoModifier, d.tree},     {d.tree, Qt::Key_Return, Qt::NoModifier, d.spin},
        {d.spin, Qt::Key_Up, Qt::NoModifier, d.tree},         {d.ok, Qt::Key_Up, Qt::NoModifier, d.spin},
        {d.ok, Qt::Key_Space, Qt::ShiftModifier, d.spin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from->metaObject()->className() << " key " << c.key);
        press(c.from, c.key, c.mods);
        EXPECT_EQ(QApplication::focusWidget(), c.to);
    }
    EXPECT_TRUE(d.isVisible());
}

TEST_F(KeyOperationTest, WithTheModeOffOnlyChoicesAreTakenOverAndKeepTheirKeys)
{
    open(false);
    KeyDialog& d = *dialog;
    press(d.edit, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), d.edit);
    // The combo box keeps its own use of Down: the choice goes from 0 to 1 and the focus stays.
    press(d.combo, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), d.combo);
    EXPECT_EQ(d.combo->currentIndex(), 1);
    press(d.list, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d.list);
    press(d.check, Qt::Key_Space);
    EXPECT_TRUE(d.check->isChecked());
    // Right toggles a check box only with the mode on, so the check set by Space remains.
    press(d.check, Qt::Key_Right);
    EXPECT_TRUE(d.check->isChecked());

    // The full-width space presses a button, toggles a check box, and is no step in a list.
    fullWidthSpace(d.check);
    EXPECT_FALSE(d.check->isChecked());
    int clicks = 0;
    QObject::connect(d.ok, &QPushButton::clicked, [&] { ++clicks; });
    fullWidthSpace(d.ok);
    EXPECT_EQ(clicks, 1);
    d.list->setCurrentRow(0);
    fullWidthSpace(d.list);
    EXPECT_EQ(d.list->currentRow(), 0);
}

TEST_F(KeyOperationTest, CheckBoxTogglesOnceOnLeftAndRight)
{
    open(true);
    // Counts the signals because the state alone would hide a double toggle: two in a row end
    // where they began.
    int toggles = 0;
    QObject::connect(dialog->check, &QCheckBox::toggled, [&] { ++toggles; });
    press(dialog->check, Qt::Key_Right);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(dialog->check->isChecked());
    press(dialog->check, Qt::Key_Left);
    EXPECT_EQ(toggles, 2);
    EXPECT_FALSE(dialog->check->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), dialog->check);
}

TEST_F(KeyOperationTest, SpaceStepsThroughARadioGroupAndWraps)
{
    open(true);
    auto* const* radios = dialog->radios;
    struct Case {
        int from;
        bool fullWidth;
        Qt::KeyboardModifiers mods;
        int to;
    } cases[] = {
        {0, false, Qt::NoModifier, 1},
        {2, false, Qt::NoModifier, 0},
        {2, true, Qt::NoModifier, 0},
        {0, false, Qt::ShiftModifier, 2},
    };
    // press() and fullWidthSpace() put the focus on the starting button, and the target counts
    // from there: forward from 2 wraps to 0, and back from 0 wraps to 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        if (c.fullWidth)
            fullWidthSpace(radios[c.from]);
        else
            press(radios[c.from], Qt::Key_Space, c.mods);
        EXPECT_EQ(QApplication::focusWidget(), radios[c.to]);
        EXPECT_TRUE(radios[c.to]->isChecked());
    }
}

TEST_F(KeyOperationTest, SpaceStepsThroughComboBoxesAndWrapsWithTheirNotices)
{
    open(true);
    KeyDialog& d = *dialog;
    using Notices = std::vector<std::pair<UINT, UINT>>;
    // What one step with the plain Space reports, in this order.
    const Notices stepped{{kCombo, CBN_SELCHANGE}, {kCombo, CBN_SELENDOK}};

    d.combo->setCurrentIndex(1);
    press(d.combo, Qt::Key_Space);
    EXPECT_EQ(d.combo->currentIndex(), 2);
    press(d.combo, Qt::Key_Space);
    EXPECT_EQ(d.combo->currentIndex(), 0);
    // Two steps give four notices. The setCurrentIndex call above adds none, so a choice made by
    // code is not reported.
    EXPECT_EQ(d.notices, (Notices{stepped[0], stepped[1], stepped[0], stepped[1]}));
    EXPECT_EQ(QApplication::focusWidget(), d.combo);

    // The full-width space steps, and wraps by selecting the first choice.
    d.notices.clear();
    fullWidthSpace(d.combo);
    EXPECT_EQ(d.combo->currentIndex(), 1);
    fullWidthSpace(d.combo);
    fullWidthSpace(d.combo);
    EXPECT_EQ(d.combo->currentIndex(), 0);
    // Index 0 goes to 1, 2 and back to 0. The two plain steps report both notices, but the wrap
    // reports only the change, which makes five.
    EXPECT_EQ(d.notices, (Notices{stepped[0], stepped[1], stepped[0], stepped[1], {kCombo, CBN_SELCHANGE}}));
    press(d.combo, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(d.combo->currentIndex(), 2);

    // An editable combo box types Space and steps with Ctrl+Space, from no choice to the first.
    d.notices.clear();
    press(d.editCombo, Qt::Key_Space);
    EXPECT_EQ(d.editCombo->currentText(), " ");
    for (int expected : {0, 1, 2, 0}) {
        press(d.editCombo, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(d.editCombo->currentIndex(), expected);
    }
    press(d.editCombo, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d.editCombo->currentIndex(), 2);
    // Four steps forward and one back leave five notices in all, where the fixed combo box gives
    // two for a plain step.
    EXPECT_EQ(d.notices.size(), 5u);
    EXPECT_EQ(d.notices.back(), (std::pair<UINT, UINT>{kEditCombo, CBN_SELENDOK}));
}

TEST_F(KeyOperationTest, UpAndDownLeaveAnOpenDropDownListKeepingItsChoice)
{
    open(true);
    dialog->combo->setFocus();
    dialog->combo->showPopup();
    // The list may appear only after events have run; a key sent earlier would reach a closed
    // combo box.
    ASSERT_TRUE(waitFor([&] { return dialog->combo->view()->isVisible(); }));
    // Moves the highlight inside the open list; Down must then turn that row into the combo box's
    // choice as it closes the list.
    dialog->combo->view()->setCurrentIndex(dialog->combo->model()->index(2, 0));
    dialog->notices.clear();
    keyInto(*dialog, Qt::Key_Down);
    // Asks the dialog for its own focus widget, which it remembers even while activation is still
    // coming back from the closed list.
    EXPECT_TRUE(waitFor([&] { return dialog->focusWidget() == dialog->editCombo; }));
    EXPECT_FALSE(dialog->combo->view()->isVisible());
    EXPECT_EQ(dialog->combo->currentIndex(), 2);
    EXPECT_EQ(dialog->notices, (std::vector<std::pair<UINT, UINT>>{{kCombo, CBN_SELCHANGE}}));
}

TEST_F(KeyOperationTest, SpaceStepsThroughListsAndWraps)
{
    open(true);
    KeyDialog& d = *dialog;

    d.list->setCurrentRow(1);
    // Cleared after the starting row is set, so that only the steps below are counted.
    d.notices.clear();
    press(d.list, Qt::Key_Space);
    EXPECT_EQ(d.list->currentRow(), 2);
    press(d.list, Qt::Key_Space);
    EXPECT_EQ(d.list->currentRow(), 0);
    press(d.list, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(d.list->currentRow(), 2);
    press(d.list, Qt::Key_Left);
    EXPECT_EQ(d.list->currentRow(), 1);
    fullWidthSpace(d.list);
    EXPECT_EQ(d.list->currentRow(), 2);
    fullWidthSpace(d.list);
    EXPECT_EQ(d.list->currentRow(), 0);
    // Six moves were made: 1 to 2, 2 to 0, back to 2, Left to 1, then 2 and 0 by full-width space.
    // A wrap counts as one change like any other move.
    EXPECT_EQ(d.notices.size(), 6u);
    EXPECT_EQ(std::count(d.notices.begin(), d.notices.end(), std::pair<UINT, UINT>{kList, LBN_SELCHANGE}), 6);

    // One row: Shift+Space does not wrap; no rows: Space does nothing.
    d.list->clear();
    d.list->addItem(QStringLiteral("only"));
    d.list->setCurrentRow(0);
    press(d.list, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(d.list->currentRow(), 0);
    d.list->clear();
    // Cleared after the list is emptied, since emptying it may itself change the current row.
    d.notices.clear();
    press(d.list, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), d.list);
    EXPECT_TRUE(d.notices.empty());

    // Extended selection with Shift held: the caret moves up, the selection does not grow.
    d.list->addItems({QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("r")});
    d.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    d.list->setCurrentRow(2);
    d.list->setFocus();
    // Shift is held as a key of its own, and events are processed before it is released, so keys
    // posted in answer arrive while it is still down.
    QTest::keyPress(d.windowHandle(), Qt::Key_Shift);
    QTest::keyClick(d.windowHandle(), Qt::Key_Space, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    QTest::keyRelease(d.windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(d.list->currentRow(), 1);
    // Going up from row 2 with Shift would normally select rows 1 and 2; just row 1 may be
    // selected here.
    EXPECT_EQ(d.list->selectedItems(), QList<QListWidgetItem*>{d.list->item(1)});

    // A list view the same way; Left and Right move in a flat list.
    d.tree->setCurrentItem(d.tree->topLevelItem(2));
    press(d.tree, Qt::Key_Space);
    // The forward step from the last row, 2, wraps to 0; Shift+Space below goes back over the same
    // edge.
    EXPECT_EQ(CKeyListCtrl::GetFocusedItem(d.tree), 0);
    press(d.tree, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(CKeyListCtrl::GetFocusedItem(d.tree), 2);
    press(d.tree, Qt::Key_Left);
    EXPECT_EQ(CKeyListCtrl::GetFocusedItem(d.tree), 1);
    EXPECT_EQ(d.tree->selectedItems(), QList<QTreeWidgetItem*>{d.tree->topLevelItem(1)});
    d.tree->setRootIsDecorated(true); // a tree keeps Left and Right for its branches
    press(d.tree, Qt::Key_Left);
    EXPECT_EQ(CKeyListCtrl::GetFocusedItem(d.tree), 1);
}

TEST_F(KeyOperationTest, ListViewEnterHandlerAndSpinBoxCtrlArrows)
{
    open(true);
    // The handler captures nothing, so that it can convert to a plain function pointer; its
    // counter and its answer travel through the context pointer.
    struct Seen {
        int calls = 0;
        int consume = 1;
    } seen;
    auto handler = [](CKeyListCtrl*, void* context) {
        auto* s = static_cast<Seen*>(context);
        ++s->calls;
        return s->consume;
    };
    // A handler is accepted for the tree but refused for the list box, which is no list view to
    // CKeyOperation.
    EXPECT_EQ(dialog->keys.SetListViewHandler(kList, handler, &seen), 0);
    ASSERT_EQ(dialog->keys.SetListViewHandler(kTree, handler, &seen), 1);
    press(dialog->tree, Qt::Key_Return);
    EXPECT_EQ(seen.calls, 1);
    // A result of 1 uses up Enter and the focus stays; with 0, below, Enter moves on as usual.
    EXPECT_EQ(QApplication::focusWidget(), dialog->tree);
    seen.consume = 0;
    press(dialog->tree, Qt::Key_Return);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(QApplication::focusWidget(), dialog->spin);
    // A view whose Tab moves between its cells (a table) still moves on with Enter.
    dialog->tree->setTabKeyNavigation(true);
    dialog->tree->setFocus();
    press(dialog->tree, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog->spin);

    // The spin box steps with Ctrl held; Down alone moves on.
    const int before = dialog->spin->value();
    // With Ctrl held, Up changes the value; without it, Up and Down are steps between controls.
    press(dialog->spin, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_GT(dialog->spin->value(), before);
    EXPECT_EQ(QApplication::focusWidget(), dialog->spin);
    press(dialog->spin, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog->ok);
}

TEST_F(KeyOperationTest, SpeakingControlsAndControlsOfOtherKindsAreLeftAlone)
{
    tv::test::setWindowOperation(1);
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* speaking = new QLineEdit;
    speaking->setProperty(kSpeakingControlProperty, true);
    auto* tristate = new QCheckBox;
    // Attach passes over a check box with three states, just as it passes over the line edit
    // marked above.
    tristate->setTristate(true);
    layout->addWidget(speaking);
    layout->addWidget(tristate);
    // Declared after form, so it is destroyed first, while the controls still exist.
    CKeyOperation keys;
    EXPECT_EQ(keys.Attach(&form, 1), 0); // nothing taken over: the mode ends off
    // Detach reports 1 even though the mode ended off; the second call finds nothing attached.
    EXPECT_EQ(keys.Detach(), 1);
    EXPECT_EQ(keys.Detach(), 0);

    layout->addWidget(new QLineEdit);
    // One ordinary line edit is enough for the mode to stay on, and a second argument of 0 does
    // not turn it off.
    EXPECT_EQ(keys.Attach(&form, 0), 1);
}

TEST_F(KeyOperationTest, GuideUnderTheControlBeepsSpeaksAndGoesAtTheNextKey)
{
    open(true);
    tv::sound::Recording sounds;
    SpeechSetStatus(kSpeechSetting, 28, 1); // notifications spoken
    // Drops whatever was spoken while the dialog opened, so that the log holds the guide's speech
    // alone.
    SpeechLog::clear();
    KeyDialog& d = *dialog;
    // The first text is shown and the second is spoken.
    d.keys.ShowGuideById(kEdit, sj("アドレスを入力してください").c_str(), sj("アドレスがありません").c_str());
    CKeyGuideWnd* guide = d.keys.GetGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->parentWidget(), &d);
    EXPECT_EQ(guide->objectName(), "VEL_GuideWnd");
    EXPECT_EQ(sounds.sounds(), std::vector<tv::sound::Sound>{tv::sound::Sound::Warning});
    // Speech already running is stopped once for the new message.
    EXPECT_EQ(SpeechLog::stops(), 1);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"アドレスがありません"});

    // Under the control, one line, yellow in a black frame with red text.
    const QFontMetrics fm(d.font());
    // Two pixels below the control, in the dialog's coordinates because the guide is a child of
    // the dialog.
    const QPoint under = d.edit->mapTo(&d, QPoint(0, d.edit->height() + 2));
    EXPECT_EQ(
        guide->geometry(),
        QRect(under, QSize(fm.horizontalAdvance(QStringLiteral("アドレスを入力してください")) + 20, fm.height() + 10)));
    const QImage image = guide->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(3, 3), QColor(255, 255, 0));
    // Smoothed text has no exact colour to test, so any strongly red pixel will do. The yellow
    // ground fails on its green and the black frame on its red.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 80;
    EXPECT_TRUE(red);

    // Two lines sized on the longer second one; a new guide replaces the open one. Notifications
    // not spoken: silence.
    SpeechSetStatus(kSpeechSetting, 28, 0);
    SpeechLog::clear();
    d.keys.ShowGuide(d.list, sj("短い\nずっと長い二行目").c_str(), sj("声").c_str());
    guide = d.keys.GetGuide();
    ASSERT_NE(guide, nullptr);
    // The earlier guide must be gone from the dialog's children, not merely hidden.
    EXPECT_EQ(d.findChildren<QWidget*>(QStringLiteral("VEL_GuideWnd")).size(), 1);
    EXPECT_EQ(guide->size(),
              QSize(fm.horizontalAdvance(QStringLiteral("ずっと長い二行目")) + 20, 2 * fm.height() + 14));
    // With a font height of 15, the second line starts at 24 and the guide is 44 high. That leaves
    // 5 below the second line, and a guide of one line would be 25 high.
    EXPECT_EQ(guide->SecondLineTop(), fm.height() + 9);
    EXPECT_TRUE(SpeechLog::texts().empty());

    // An unknown id shows nothing; the next key closes the guide and still reaches the control.
    d.keys.ShowGuideById(999, "x", nullptr);
    // The guide already open is left as it was.
    EXPECT_EQ(d.keys.GetGuide(), guide);
    press(d.edit, Qt::Key_A);
    EXPECT_EQ(d.keys.GetGuide(), nullptr);
    EXPECT_TRUE(d.findChildren<QWidget*>(QStringLiteral("VEL_GuideWnd")).isEmpty());
    EXPECT_EQ(d.edit->text(), "a");

    // A click on a control closes it too.
    d.keys.ShowGuide(d.edit, "x", nullptr);
    ASSERT_NE(d.keys.GetGuide(), nullptr);
    // The click goes to the window, as a real one would, so the centre of the list is mapped to
    // the dialog's coordinates.
    QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, d.list->mapTo(&d, d.list->rect().center()));
    EXPECT_EQ(d.keys.GetGuide(), nullptr);
}

TEST_F(KeyOperationTest, WithTheModeOffAGuideIsAMessageBox)
{
    open(false);
    tv::sound::Recording sounds;
    QString text, title;
    // Set up before the guide is asked for: a modal message box runs its own event loop, and the
    // call returns only once the box is closed.
    tv::test::onModal<QMessageBox>([&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        box.accept();
    });
    dialog->keys.ShowGuideById(kEdit, sj("入力してください").c_str(), sj("声").c_str());
    EXPECT_EQ(text, "入力してください");
    EXPECT_EQ(title, "Account");
    // The box takes the place of the guide window, and neither the spoken text nor the warning
    // sound is used.
    EXPECT_EQ(dialog->keys.GetGuide(), nullptr);
    EXPECT_TRUE(SpeechLog::texts().empty());
    EXPECT_TRUE(sounds.sounds().empty());
}

} // namespace
