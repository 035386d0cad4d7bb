/*
 * Drives dialogs with simulated keys, mouse clicks and messages, and checks how Qt signals turn
 * into control notices and how modal runs end. TestDialog holds four registered controls and logs
 * each notice it gets, so a test acts on the controls and then compares the logged codes per
 * control id. The remaining tests cover focus moves by message, the scaling of dialog units with
 * the font, and the names that labels give to their controls for assistive tools.
 */
#include "platform/ui/Dialog.h"
#include "tests/platform/UiTest.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ModalTest.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

using namespace tv::ui;
using tv::test::keyInto;
using tv::test::showActive;
using tv::test::typeInto;

namespace {

using Notice = std::pair<UINT, UINT>; // control id, code

// A dialog with an edit, a check box, a combo box and a list, laid out in that order; the tests
// count on it when they press Tab to go from one control to the next.
class TestDialog : public Dialog {
public:
    TestDialog()
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit;
        check = new QCheckBox(QStringLiteral("check"));
        combo = new QComboBox;
        combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        list = new QListWidget;
        list->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(check), static_cast<QWidget*>(combo),
                           static_cast<QWidget*>(list)})
            layout->addWidget(w);
        // The controls are filled before they are registered, so adding the items cannot show up
        // as notices.
        AddControl(kEdit, edit);
        AddControl(kCheck, check);
        AddControl(kCombo, combo);
        AddControl(kList, list);
    }

    // Logs the notice first and then hands it to the base class, so the log is complete even when
    // the base handling ends the dialog, and that handling still takes place.
    bool OnCommand(UINT id, UINT code) override
    {
        notices.emplace_back(id, code);
        return Dialog::OnCommand(id, code);
    }

    // Notices of one control.
    std::vector<UINT> codesOf(UINT id) const
    {
        std::vector<UINT> codes;
        for (const Notice& n : notices)
            if (n.first == id)
                codes.push_back(n.second);
        return codes;
    }

    static constexpr UINT kEdit = 1001, kCheck = 1002, kCombo = 1003, kList = 1004;
    QLineEdit* edit;
    QCheckBox* check;
    QComboBox* combo;
    QListWidget* list;
    std::vector<Notice> notices;
};

} // namespace

TEST(Dialog, UserActionsNotifyAndProgramChangesDoNot)
{
    TestDialog d;
    d.Create();
    ASSERT_TRUE(showActive(d));
    EXPECT_EQ(d.GetDlgItem(TestDialog::kCombo), d.combo);

    // Changes by the program.
    d.edit->setText(QStringLiteral("x"));
    d.check->setChecked(true);
    d.combo->setCurrentIndex(2);
    d.list->setCurrentRow(2);
    // Gives queued events a chance to deliver a late notice, so the empty logs below do not merely
    // come from checking too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.codesOf(TestDialog::kEdit), std::vector<UINT>{EN_SETFOCUS}) << "the edit has the focus from the start";
    for (UINT id : {TestDialog::kCheck, TestDialog::kCombo, TestDialog::kList})
        EXPECT_TRUE(d.codesOf(id).empty()) << id;
    d.notices.clear();

    // The same controls used by the user.
    typeInto(d, QStringLiteral("y"));
    // Tab leaves the edit, which adds EN_KILLFOCUS, and lands on the check box, where Space clicks
    // it. The next Tab reaches the combo box and Up moves it from index 2 to 1; the last Tab
    // reaches the list and Up moves it from row 2 to 1.
    keyInto(d, Qt::Key_Tab);
    keyInto(d, Qt::Key_Space);
    keyInto(d, Qt::Key_Tab);
    keyInto(d, Qt::Key_Up);
    keyInto(d, Qt::Key_Tab);
    keyInto(d, Qt::Key_Up);
    EXPECT_EQ(d.codesOf(TestDialog::kEdit), (std::vector<UINT>{EN_CHANGE, EN_KILLFOCUS}));
    EXPECT_EQ(d.codesOf(TestDialog::kCheck), (std::vector<UINT>{BN_CLICKED}));
    EXPECT_EQ(d.codesOf(TestDialog::kCombo), (std::vector<UINT>{CBN_SELCHANGE, CBN_SELENDOK}));
    EXPECT_EQ(d.combo->currentIndex(), 1);
    EXPECT_EQ(d.codesOf(TestDialog::kList), (std::vector<UINT>{LBN_SELCHANGE}));
    EXPECT_EQ(d.list->currentRow(), 1);

    d.notices.clear();
    // Opening the list gives only the drop-down notice, because the chosen item stays the same.
    d.combo->showPopup();
    EXPECT_EQ(d.codesOf(TestDialog::kCombo), (std::vector<UINT>{CBN_DROPDOWN}));
    d.combo->hidePopup();

    // Row 1 is current, so the click on row 0 changes the selection. The double click finds row 0
    // already current and adds only LBN_DBLCLK.
    const QRect row = d.list->visualItemRect(d.list->item(0));
    QTest::mouseClick(d.list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(d.list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(d.codesOf(TestDialog::kList), (std::vector<UINT>{LBN_SELCHANGE, LBN_DBLCLK}));
}

TEST(Dialog, ModalRunsReturnTheEndDialogResult)
{
    struct Case {
        const char* what;
        std::function<void(TestDialog&)> action;
        int result;
    };
    // Four ways to end a modal run. Only the first names its result; the others rely on the dialog
    // turning Escape and closing into IDCANCEL and Enter into IDOK.
    const Case cases[] = {
        {"EndDialog", [](TestDialog& d) { d.EndDialog(IDNO); }, IDNO},
        {"Escape", [](TestDialog& d) { keyInto(d, Qt::Key_Escape); }, IDCANCEL},
        {"Enter without default button", [](TestDialog& d) { keyInto(d, Qt::Key_Return); }, IDOK},
        {"close button", [](TestDialog& d) { d.close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        TestDialog d;
        // The action has to be set up before DoModal, which does not return until the dialog has
        // ended.
        tv::test::onModal<TestDialog>([&](TestDialog& shown) {
            shown.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
            c.action(shown);
        });
        EXPECT_EQ(d.DoModal(), c.result) << c.what;
    }
}

TEST(Dialog, EnterPressesTheDefaultButton)
{
    TestDialog d;
    auto* yes = new QPushButton(QStringLiteral("yes"), &d);
    d.layout()->addWidget(yes);
    // Registering the button under IDYES is what makes its click arrive as the notice IDYES,
    // BN_CLICKED.
    d.AddControl(IDYES, yes);
    yes->setDefault(true);
    tv::test::onModal<TestDialog>([&](TestDialog& shown) {
        shown.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
        keyInto(shown, Qt::Key_Return);
        // IDABORT is neither the button's id nor the IDOK that Enter gives without a default
        // button, so the result comes from this call. The logged BN_CLICKED shows that Enter
        // pressed the button.
        shown.EndDialog(IDABORT);
    });
    EXPECT_EQ(d.DoModal(), IDABORT);
    EXPECT_EQ(d.codesOf(IDYES), (std::vector<UINT>{BN_CLICKED}));
}

TEST(Dialog, NextDialogControlMovesTheFocus)
{
    TestDialog d;
    d.Create();
    ASSERT_TRUE(showActive(d));
    ASSERT_TRUE(d.edit->hasFocus());
    // With lParam 0, wParam gives the direction: 0 goes to the next control and 1 to the previous
    // one. With lParam 1, wParam is the control itself, so the focus can jump straight to the
    // list.
    SendMessage(&d, WM_NEXTDLGCTL, 0, 0);
    EXPECT_TRUE(d.check->hasFocus());
    SendMessage(&d, WM_NEXTDLGCTL, 1, 0);
    EXPECT_TRUE(d.edit->hasFocus());
    SendMessage(&d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(d.list), 1);
    EXPECT_TRUE(d.list->hasFocus());
}

TEST(Dialog, DialogUnitsFollowTheFont)
{
    QFont small(QStringLiteral("Sans"));
    small.setPixelSize(12);
    QFont large = small;
    large.setPixelSize(24);
    const QRect s = mapDialogUnits(small, QRect(0, 0, 40, 80));
    const QRect l = mapDialogUnits(large, QRect(0, 0, 40, 80));
    // 80 vertical units are ten character heights.
    EXPECT_EQ(s.height(), 10 * QFontMetrics(small).height());
    EXPECT_GT(l.width(), s.width());
    // Positions scale like sizes: the point 40, 80 lands exactly where the rectangle of that size
    // ends.
    EXPECT_EQ(mapDialogUnits(small, QRect(40, 80, 0, 0)).topLeft(), QPoint(s.width(), s.height()));
}

TEST(Dialog, LabelsNameTheirControls)
{
    QWidget form;
    auto* edit = new QLineEdit(&form);
    // A single & marks the access key and is dropped from the name, while && stands for one real
    // &.
    const std::pair<const char*, const char*> cases[] = {
        {"名前(&N):", "名前(N):"},
        {"A && B", "A & B"},
        {"plain", "plain"},
    };
    for (const auto& [text, name] : cases) {
        auto* label = new QLabel(QString::fromUtf8(text), &form);
        // The same edit is labelled in each round, so a new label has to replace the name left by
        // the one before.
        SetLabelFor(label, edit);
        EXPECT_EQ(edit->accessibleName(), QString::fromUtf8(name));
        EXPECT_EQ(label->buddy(), edit);
    }
}

// A screen reader hears a combo box's label as its name and the chosen item as its value (Qt on
// Linux would name it by the value), with the list of its items as its child.
TEST(Dialog, ComboBoxesAreNamedByTheirLabels)
{
    QWidget form;
    auto* scheme = new QComboBox(&form);
    scheme->addItems({QStringLiteral("白黒"), QStringLiteral("黒白")});
    SetLabelFor(new QLabel(QStringLiteral("表示色(&C):"), &form), scheme);
    auto* plain = new QComboBox(&form);
    plain->addItem(QStringLiteral("ドライブ"));
    new QLabel(QStringLiteral("場所"), &form); // no buddy: the value stays the name
    for (const auto& [box, name] :
         {std::pair{scheme, QStringLiteral("表示色(C):")}, std::pair{plain, QStringLiteral("ドライブ")}}) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::ComboBox);
        EXPECT_EQ(access->text(QAccessible::Name), name);
        EXPECT_EQ(access->text(QAccessible::Value), box->currentText());
        ASSERT_EQ(access->childCount(), 1);
        // The accessible child must be the combo box's own view, so that a reader going into it
        // finds the items.
        EXPECT_EQ(access->child(0)->object(), box->view());
    }
}
