/*
 * Tests the dialog base class and the message box by sending keys and input-method text to shown
 * windows and looking at focus, selection, return values and painted pixels. Most key handling
 * depends on the window operation setting, which the fixture writes to the user's registry or to a
 * machine file; the tests write it before they build the dialog it applies to. FormDialog supplies
 * a form with several kinds of control for these checks. Modal boxes block their caller, so their
 * steps are handed to onModal before the box is opened.
 */
#include "shared/BaseDialog.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/ChoiceRows.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"
#include "shared/WindowOperation.h"
#include "platform/ime/Ime.h"
#include "tests/platform/UiTest.h"
#include "tests/support/FakeInputMethod.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace tv::ui;
using namespace tv::reg;
using tv::cp::sj;
using tv::test::keyInto;
using tv::test::showActive;

namespace {

// Points TAVREL_PRODUCT_DIR at a folder below root(), from which the machine-wide values are read
// as hklm.reg.
class BaseDialogTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        // The variable may be unset, and a std::string can't be built from null. The copy is taken
        // before setenv replaces the value.
        m_oldProduct = std::getenv("TAVREL_PRODUCT_DIR") ? std::getenv("TAVREL_PRODUCT_DIR") : "";
        ::setenv("TAVREL_PRODUCT_DIR", (root() / "product").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("TAVREL_PRODUCT_DIR", m_oldProduct.c_str(), 1);
        SpeechTest::TearDown();
    }

    // Without a value the entry is deleted, so that one case of a table can't leave its setting to
    // the next. A failed assertion ends only this helper.
    static void setUserValue(const char* key, std::optional<DWORD> value)
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (std::string("Software\\QRW\\System Global\\") + key).c_str(),
                                 KEY_ALL_ACCESS, &k),
                  ERROR_SUCCESS);
        if (value)
            RegSetValueEx(k, "WindowOperation", REG_DWORD, &*value, sizeof *value);
        else
            RegDeleteValue(k, "WindowOperation");
        RegCloseKey(k);
    }
    // Writes the file whole; an empty text therefore means that the machine has no setting.
    void setMachineFile(const std::string& text) { tv::test::writeFile(root() / "product" / "hklm.reg", text); }
    void windowOperation(bool on) { setUserValue("Settings", on ? 1 : 0); }

private:
    std::string m_oldProduct;
};

// The first value found decides, and only 1 means on. The user's Settings come before the user's
// Default, and both before the machine. So 2 in Settings is off although Default says 1, and a
// user Default of 0 is off although the machine says 1.
TEST_F(BaseDialogTest, WindowOperationSettingUserFirstThenMachine)
{
    struct Case {
        std::optional<DWORD> userSettings, userDefault;
        const char* machine;
        bool on;
    } cases[] = {
        {{}, {}, "", false},
        {1, 0, "", true},
        {{}, 1, "", true},
        {2, 1, "", false},
        {{}, {}, "[Software\\QRW\\System Global\\Default]\n\"WindowOperation\"=dword:00000001\n", true},
        {{}, 0, "[Software\\QRW\\System Global\\Default]\n\"WindowOperation\"=dword:00000001\n", false},
        {{}, {}, "[Software\\QRW\\System Global\\Settings]\n\"WindowOperation\"=dword:00000001\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        setUserValue("Settings", c.userSettings);
        setUserValue("Default", c.userDefault);
        setMachineFile(c.machine);
        EXPECT_EQ(IsWindowOperationOn(), c.on);
        // A newly built dialog must come to the same answer as the free function.
        EXPECT_EQ(CBaseDialog().WindowOperation(), c.on);
    }
}

// Runs a yes/no box, presses the keys through its window and reports the focused caption after
// them; the box then ends with Escape unless a key ended it.
int yesNoAfterKeys(std::initializer_list<Qt::Key> keys, QString& focused)
{
    // Registered first, because ShowMessageDlg doesn't return until the box has ended.
    tv::test::onModal<CMessageDlg>([keys, &focused](CMessageDlg& box) {
        ASSERT_TRUE(showActive(box));
        for (Qt::Key k : keys) {
            keyInto(box, k);
            // A key has ended the box, so there is no focus to report and focused keeps its former
            // text.
            if (!box.isVisible())
                return;
        }
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        // Empty when the focus is on something other than a push button.
        focused = button ? button->text() : QString();
        keyInto(box, Qt::Key_Escape);
    });
    return ShowMessageDlg(sj("保存しますか").c_str(), "Tavrel", MB_YESNO, 0);
}

// Escape answers a yes/no box with IDNO. In the runs with window operation on, the result
// therefore only shows that no key ended the box early; where the keys led is told by the caption.
TEST_F(BaseDialogTest, MessageBoxKeysWithAndWithoutWindowOperation)
{
    windowOperation(true);
    QString focused;
    EXPECT_EQ(yesNoAfterKeys({Qt::Key_Down}, focused), IDNO);
    EXPECT_EQ(focused, "いいえ(&N)");
    // With window operation on, Space moves to the next button instead of pressing the focused
    // one.
    EXPECT_EQ(yesNoAfterKeys({Qt::Key_Space}, focused), IDNO);
    EXPECT_EQ(focused, "いいえ(&N)");
    EXPECT_EQ(yesNoAfterKeys({Qt::Key_Down, Qt::Key_Up}, focused), IDNO);
    EXPECT_EQ(focused, "はい(&Y)");

    // Off: Space presses the focused button.
    windowOperation(false);
    // Here the key itself ends the box on the first button, so no Escape follows.
    EXPECT_EQ(yesNoAfterKeys({Qt::Key_Space}, focused), IDYES);
}

// The controls stand in the order in which the key tests walk through them: two edits, check box,
// list, combo box, button.
class FormDialog : public CBaseDialog {
public:
    enum { kEdit1 = 100, kEdit2, kCheck, kList, kCombo, kOk };

    FormDialog()
    {
        auto* layout = new QVBoxLayout(this);
        edit1 = new QLineEdit;
        edit2 = new QLineEdit;
        check = new QCheckBox(QStringLiteral("check"));
        list = new QListWidget;
        combo = new QComboBox;
        combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        ok = new QPushButton(QStringLiteral("OK"));
        const std::pair<int, QWidget*> controls[] = {{kEdit1, edit1}, {kEdit2, edit2}, {kCheck, check},
                                                     {kList, list},   {kCombo, combo}, {kOk, ok}};
        // The widgets are created without a parent and get the dialog as theirs through its
        // layout. AddControl makes each known to the base class under its id.
        for (const auto& [id, w] : controls) {
            layout->addWidget(w);
            AddControl(id, w);
        }
        // A default button normally reacts to Enter from other controls. That makes the tests
        // notice an Enter that isn't taken as a move.
        ok->setDefault(true);
    }

    // Records each call, then returns 1 for the one control chosen by the test, which stops Enter
    // from moving the focus on.
    int OnEnterKey(int id) override
    {
        enterIds.push_back(id);
        return id == enterHandledBy ? 1 : 0;
    }

    QLineEdit* edit1;
    QLineEdit* edit2;
    QCheckBox* check;
    QListWidget* list;
    QComboBox* combo;
    QPushButton* ok;
    std::vector<int> enterIds;
    // 0 matches no control, since the ids start at 100.
    int enterHandledBy = 0;
};

// Teal with a red square from 4 to 11, so the edge and the middle can be told apart in a grab.
QPixmap tealBitmap()
{
    QPixmap bitmap(16, 16);
    bitmap.fill(QColor(0, 128, 128));
    // The painter is a temporary and ends with this statement, so the bitmap is complete when it
    // is returned.
    QPainter(&bitmap).fillRect(4, 4, 8, 8, Qt::red);
    return bitmap;
}

// One walk through the form in which each part starts from the focus and selection left by the
// part before, so the order of the steps matters.
TEST_F(BaseDialogTest, FormKeysWithWindowOperation)
{
    windowOperation(true);
    FormDialog dialog;
    for (const char* name : {"受信箱", "送信箱", "下書き"})
        ASSERT_GE(dialog.AddBitmapItem(FormDialog::kList, sj(name), tealBitmap()), 0);
    dialog.Create();
    ASSERT_TRUE(showActive(dialog));
    dialog.edit1->setFocus();

    // Edits: Down and Enter move on, Up moves back; Enter goes to OnEnterKey first.
    keyInto(dialog, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edit2);
    keyInto(dialog, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edit1);
    keyInto(dialog, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edit2);
    // One entry after Down, Up and Enter: the arrow keys don't pass through OnEnterKey.
    EXPECT_EQ(dialog.enterIds, std::vector<int>{FormDialog::kEdit1});
    // From now on Enter in the second edit counts as handled, and the focus has to stay there.
    dialog.enterHandledBy = FormDialog::kEdit2;
    keyInto(dialog, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edit2);

    // A check box: Right toggles it, Enter moves on.
    keyInto(dialog, Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), dialog.check);
    keyInto(dialog, Qt::Key_Right);
    EXPECT_TRUE(dialog.check->isChecked());
    keyInto(dialog, Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), dialog.list);

    // The list wraps at both ends; Space steps down (up with Shift) and wraps.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int row;
    } steps[] = {
        {Qt::Key_Space, Qt::NoModifier, 0}, // no selection: the first row
        {Qt::Key_Up, Qt::NoModifier, 2},    {Qt::Key_Down, Qt::NoModifier, 0},  {Qt::Key_Space, Qt::NoModifier, 1},
        {Qt::Key_Space, Qt::NoModifier, 2}, {Qt::Key_Space, Qt::NoModifier, 0}, {Qt::Key_Space, Qt::ShiftModifier, 2},
        {Qt::Key_Left, Qt::NoModifier, 1},
    };
    for (const Step& s : steps) {
        keyInto(dialog, s.key, s.mods);
        EXPECT_EQ(dialog.list->currentRow(), s.row) << s.key;
        // The wrapping stays inside the list; at neither end may the focus leave it.
        EXPECT_EQ(QApplication::focusWidget(), dialog.list);
    }
    std::string text;
    // The length counts bytes, not characters: three characters of two bytes each make 6.
    EXPECT_EQ(dialog.GetItemText(FormDialog::kList, 1, text), 6);
    EXPECT_EQ(text, sj("送信箱"));
    char buffer[7];
    // The size includes the terminating zero, so 7 bytes are just enough and 6 fail with -1. A row
    // past the end also gives -1.
    EXPECT_EQ(dialog.GetItemText(FormDialog::kList, 1, buffer, 7), 6);
    EXPECT_EQ(dialog.GetItemText(FormDialog::kList, 1, buffer, 6), -1);
    EXPECT_EQ(dialog.GetItemText(FormDialog::kList, 3, text), -1);

    // A drop-down list: Space steps through the choices, Up moves back out.
    keyInto(dialog, Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), dialog.combo);
    keyInto(dialog, Qt::Key_Space);
    EXPECT_EQ(dialog.combo->currentIndex(), 1);
    keyInto(dialog, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(dialog.combo->currentIndex(), 0);
    // Backwards from the first choice wraps to the last, 0 to 2.
    keyInto(dialog, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(dialog.combo->currentIndex(), 2);
    keyInto(dialog, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), dialog.list);
    // None of the keys, Enter included, may have closed the dialog.
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(BaseDialogTest, CtrlSpaceOpensADropDownList)
{
    windowOperation(true);
    FormDialog dialog;
    dialog.Create();
    ASSERT_TRUE(showActive(dialog));
    dialog.combo->setFocus();
    ASSERT_FALSE(listOpen(dialog.combo));
    keyInto(dialog, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(listOpen(dialog.combo));
    // Opening the list must not also step the choice, as Space alone does.
    EXPECT_EQ(dialog.combo->currentIndex(), 0);
    dialog.combo->hidePopup();
}

TEST_F(BaseDialogTest, FullWidthSpaceActsAsSpace)
{
    // An input method delivers this character as committed text and not as a key press, so the
    // test sends that event.
    auto typeFullWidthSpace = [](QWidget* target) {
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u3000"));
        QApplication::sendEvent(target, &commit);
        QCoreApplication::processEvents();
    };
    // Both settings in turn, each with a new dialog, because the check box and the list differ in
    // whether they depend on it.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        windowOperation(on);
        FormDialog dialog;
        dialog.list->addItems({"a", "b"});
        dialog.Create();
        ASSERT_TRUE(showActive(dialog));

        // A check box toggles with or without window operation.
        dialog.check->setFocus();
        typeFullWidthSpace(dialog.check);
        EXPECT_TRUE(dialog.check->isChecked());

        // A list steps only with it.
        dialog.list->setFocus();
        // A fixed start, so that a step shows as row 1 and no step as row 0.
        dialog.list->setCurrentRow(0);
        typeFullWidthSpace(dialog.list);
        EXPECT_EQ(dialog.list->currentRow(), on ? 1 : 0);

        // An edit keeps the character.
        dialog.edit1->setFocus();
        typeFullWidthSpace(dialog.edit1);
        EXPECT_EQ(dialog.edit1->text(), "\u3000");
    }
}

// The dialog changes the input method state while it is open, and the state from before must be
// back afterwards, both when a modal dialog ends and when a modeless one is destroyed.
TEST_F(BaseDialogTest, EndingRestoresTheInputMethodStateItFound)
{
    tv::test::FakeInputMethod ime(root());
    ASSERT_TRUE(ime.serveFcitx5());
    struct Case {
        bool open;
        bool modal; // ended by EndDialog, else a modeless dialog destroyed
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "open " << c.open << " modal " << c.modal);
        // 2 stands for open and 1 for closed. This is set before the dialog exists, since it is
        // the state the dialog must find.
        ime.framework().fcitxState = c.open ? 2 : 1;
        auto dialog = std::make_unique<FormDialog>();
        if (c.modal) {
            tv::test::onModal<FormDialog>([&](FormDialog& shown) {
                // Switches to the opposite state; otherwise there would be nothing to restore and
                // the check would pass by itself.
                tv::ime::setOpen(&shown, !c.open);
                shown.EndDialog(IDOK);
            });
            EXPECT_EQ(dialog->DoModal(), IDOK);
        } else {
            dialog->Create();
            tv::ime::setOpen(dialog.get(), !c.open);
            // Destroying the dialog is the only end this case has, hence the unique_ptr.
            dialog.reset();
        }
        EXPECT_EQ(ime.framework().fcitxState.load(), c.open ? 2 : 1);
    }
}

TEST_F(BaseDialogTest, OwnerDrawnItemsShowTheirBitmapWithoutItsTransparentColour)
{
    FormDialog dialog;
    ASSERT_EQ(dialog.AddBitmapItem(FormDialog::kList, "a", tealBitmap()), 0);
    ASSERT_EQ(dialog.AddItem(FormDialog::kList, {"b", 0, {}, 0, 0}), 1);
    // An edit has no items, so adding one is refused.
    EXPECT_EQ(dialog.AddItem(FormDialog::kEdit1, {"x", 0, {}, 0, 0}), -1);
    dialog.Create();
    ASSERT_TRUE(showActive(dialog));

    const QRect first = dialog.list->visualItemRect(dialog.list->item(0));
    const QRect second = dialog.list->visualItemRect(dialog.list->item(1));
    const int fontHeight = QFontMetrics(dialog.list->font()).height();
    // A row with a bitmap is 16 pixels high when the font is lower than that, else the font height
    // plus 2: 14 gives 16, 20 gives 22. Without a bitmap the font height alone counts.
    EXPECT_EQ(first.height(), fontHeight < 16 ? 16 : fontHeight + 2);
    EXPECT_EQ(second.height(), fontHeight);

    // A selected or current row could be painted in other colours, and the last check compares
    // with the plain base colour.
    dialog.list->clearSelection();
    dialog.list->setCurrentItem(nullptr);
    const QImage image = dialog.list->viewport()->grab().toImage();
    // The bitmap is centred in its row: a height of 22 leaves 3 pixels above it.
    const int top = first.top() + (first.height() - 16) / 2;
    EXPECT_EQ(image.pixelColor(first.left() + 8, top + 8), QColor(Qt::red));
    // This point is teal in the bitmap and must show the list's background instead.
    EXPECT_EQ(image.pixelColor(first.left() + 1, top + 1), dialog.list->palette().base().color());
}

} // namespace
