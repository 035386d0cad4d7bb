/*
 * Plays keyboard and slider scripts against modal CTableDialog windows and checks focus, messages
 * and values. A test pairs the number of a registered template, which builds the widgets, with a
 * table of TableDialogItem rows closed by id -1. onModal has to receive its script before DoModal
 * is entered, because DoModal blocks until the dialog ends; item values are read from the dialog
 * object afterwards. Host takes the parent's place: it records what the dialog sends, and its
 * return value or its calls back into the dialog steer the outcome. The last test needs no dialog
 * and compares pixels painted by OwnerDrawnDelegate.
 */
#include "instext/TableDialog.h"

#include "instext/OwnerDrawnEntry.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"
#include "tests/instext/ModalScript.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tv::ui;
using tv::test::onModal;
using tv::test::press;
using tv::test::waitForFocus;

namespace {

constexpr int kEditButtons = 900;  // edit 10, buttons OK, Back 1000, Cancel
constexpr int kNumberRadios = 901; // spin box 20, radios 30-32, buttons OK, Cancel
constexpr int kRadiosOnly = 902;   // radios 30-32
constexpr int kCombos = 903;       // combo 40 + slider, combo 41 + slider, owner-drawn combo 42 and list 50, OK, Cancel
constexpr unsigned kBackMessage = 0x664;
// Passed as the last constructor argument, so that the dialog asks the host before OK closes it;
// an answer of 0 keeps it open.
constexpr unsigned kOkMessage = 0x663;

void registerTemplates()
{
    // SetUp runs before each test, but the templates are registered once per process and shared by
    // the later tests.
    static bool done = false;
    if (done)
        return;
    done = true;
    // AddControl ties a widget to the id by which the table rows and GetDescendantWindow find it;
    // the layout only places it. OK starts out as the default button, and the dialog moves that
    // mark as the focus travels.
    auto buttons = [](Dialog& d, QVBoxLayout* page, std::vector<std::pair<int, const char*>> list) {
        for (const auto& [id, caption] : list) {
            auto* b = new QPushButton(caption, &d);
            b->setDefault(id == IDOK);
            d.AddControl(id, b);
            page->addWidget(b);
        }
    };
    auto radios = [](Dialog& d, QVBoxLayout* page) {
        for (int id : {30, 31, 32}) {
            auto* r = new QRadioButton(QString::number(id), &d);
            d.AddControl(id, r);
            page->addWidget(r);
        }
    };
    // The helper lambdas are captured by value because a template runs when a dialog is built,
    // after registerTemplates has returned.
    AddTableDialogTemplate(kEditButtons, [buttons](Dialog& d) {
        auto* page = new QVBoxLayout(&d);
        auto* edit = new QLineEdit(&d);
        d.AddControl(10, edit);
        page->addWidget(edit);
        buttons(d, page, {{IDOK, "OK"}, {1000, "Back"}, {IDCANCEL, "Cancel"}});
    });
    AddTableDialogTemplate(kNumberRadios, [buttons, radios](Dialog& d) {
        auto* page = new QVBoxLayout(&d);
        auto* spin = new QSpinBox(&d);
        d.AddControl(20, spin);
        page->addWidget(spin);
        radios(d, page);
        buttons(d, page, {{IDOK, "OK"}, {IDCANCEL, "Cancel"}});
    });
    AddTableDialogTemplate(kRadiosOnly, [radios](Dialog& d) { radios(d, new QVBoxLayout(&d)); });
    AddTableDialogTemplate(kCombos, [buttons](Dialog& d) {
        auto* page = new QVBoxLayout(&d);
        for (int id : {40, 41, 42}) {
            auto* combo = new QComboBox(&d);
            d.AddControl(id, combo);
            page->addWidget(combo);
            // Combo box 42 starts empty and gets no slider; a test that needs entries adds them as
            // records.
            if (id == 42) {
                tv::inst::markOwnerDrawn(*combo);
                continue;
            }
            combo->addItems({"a", "b", "c"});
            auto* slider = new QSlider(Qt::Horizontal, &d);
            page->addWidget(slider);
        }
        auto* list = new QListWidget(&d);
        tv::inst::markOwnerDrawn(*list);
        d.AddControl(50, list);
        page->addWidget(list);
        buttons(d, page, {{IDOK, "OK"}, {IDCANCEL, "Cancel"}});
    });
}

// A host window that records its messages and answers OK approval as told.
class Host : public QWidget, public MessageTarget {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool&) override
    {
        messages.push_back({message, wParam, lParam});
        if (message == holdMessage && dialog) {
            // Cleared before the focus call, since moving the focus can send messages back into
            // this method, where the same one would be held again.
            holdMessage = 0;
            dialog->SetFocusToItem(static_cast<int>(wParam), true);
        }
        if (message == kBackMessage && dialog)
            dialog->EndDialog(1000);
        if (message == kOkMessage)
            return approve ? 1 : 0;
        return 0;
    }
    std::vector<Message> messages;
    // Set by the test once the dialog exists, as the dialog's constructor needs the host first.
    // While it is null, the host neither holds the focus nor answers Back.
    CTableDialog* dialog = nullptr;
    bool approve = true;
    UINT holdMessage = 0; // once: the host keeps the focus in the item that reports leaving
};

int focusedId() { return GetDlgCtrlID(QApplication::focusWidget()); }

// False for an id that is missing or does not belong to a push button, so the edit with id 10
// reads as not default.
bool isDefault(QWidget* dialog, int id)
{
    auto* b = qobject_cast<QPushButton*>(GetDescendantWindow(dialog, id));
    return b && b->isDefault();
}

class TableDialogTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        registerTemplates();
    }
    tv::test::ModalWatchdog watchdog;
};

TEST_F(TableDialogTest, GroupsDefaultButtonAndBackNotification)
{
    // A row with TableGroupStart opens a group that lasts until the next such row: the edit stands
    // alone, while OK, Back and Cancel form one group. Tab moves between groups, the arrow keys
    // within one. Only row 1000 names an event and a message.
    const TableDialogItem items[] = {
        {10, TableGroupStart | TableItemString, 0, 0, "abc", 0, 0},
        {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
        {1000, 0, TablePushed, kBackMessage, nullptr, 0, 0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    const int resource = kEditButtons;
    Host host;
    CTableDialog dialog({&resource, items}, &host, 0, 0);
    host.dialog = &dialog;
    std::vector<std::pair<int, bool>> seen; // focused id and whether it is the default button
    onModal([&](QWidget* d) {
        auto look = [&] { seen.emplace_back(focusedId(), isDefault(d, focusedId())); };
        look();             // the edit
        press(Qt::Key_Tab); // the button group, at OK
        look();
        press(Qt::Key_Right); // Back
        look();
        press(Qt::Key_Right); // Cancel
        look();
        press(Qt::Key_Right); // wraps to OK
        look();
        press(Qt::Key_Tab); // back to the edit; OK is the default again
        look();
        EXPECT_TRUE(isDefault(d, IDOK));
        press(Qt::Key_Return); // Enter in the edit moves on to the buttons
        look();
        press(Qt::Key_Left); // from OK to Cancel (wrapping backwards), then Back
        press(Qt::Key_Left);
        look();
        press(Qt::Key_Return); // the host ends the dialog with 1000
    });
    EXPECT_EQ(dialog.DoModal(), 1000);
    const std::vector<std::pair<int, bool>> expected = {{10, false},  {IDOK, true}, {1000, true}, {IDCANCEL, true},
                                                        {IDOK, true}, {10, false},  {IDOK, true}, {1000, true}};
    EXPECT_EQ(seen, expected);
    ASSERT_FALSE(host.messages.empty());
    const Host::Message& last = host.messages.back();
    EXPECT_EQ(last.message, kBackMessage);
    EXPECT_EQ(last.wParam, 1000u);
    // The high word holds the key that caused the event, 0x0D for Enter, and the low word the
    // event itself.
    EXPECT_EQ(last.lParam, (0x0D << 16) + TablePushed);
}

TEST_F(TableDialogTest, NumericEditWithUpDownAndRadioGroup)
{
    int number = 7;
    const TableDialogItem items[] = {
        {20, TableGroupStart | TableItemNumber, 0, 0, &number, 1 | (50 << 16), 0},
        {30, TableGroupStart, 0, 0, nullptr, 0, 2},
        {31, 0, 0, 0, nullptr, 0, 0},
        {32, 0, 0, 0, nullptr, 0, 0},
        {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    const int resource = kNumberRadios;
    CTableDialog dialog({&resource, items}, nullptr, 0, 0);
    onModal([&](QWidget* d) {
        auto* spin = qobject_cast<QSpinBox*>(GetDescendantWindow(d, 20));
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 50);
        EXPECT_EQ(spin->value(), 7);
        EXPECT_EQ(focusedId(), 20);
        // Typing replaces the selected number; the range holds it.
        QTest::keyClicks(QApplication::focusWidget(), "99");
        // The first 9 replaces the selected 7; the second would make 99, above the maximum of 50,
        // and is refused.
        EXPECT_EQ(spin->value(), 9);
        press(Qt::Key_Down); // Down moves to the radio group, at its checked third member
        EXPECT_EQ(focusedId(), 32);
        press(Qt::Key_Right); // wraps to the first member
        EXPECT_EQ(focusedId(), 30);
        EXPECT_TRUE(qobject_cast<QRadioButton*>(GetDescendantWindow(d, 30))->isChecked());
        EXPECT_FALSE(qobject_cast<QRadioButton*>(GetDescendantWindow(d, 32))->isChecked());
        press(Qt::Key_Space);  // Space moves on like Right
        press(Qt::Key_Return); // not the last group: on to the buttons
        EXPECT_EQ(focusedId(), IDOK);
        press(Qt::Key_Return);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Right wrapped to 30 and Space went on to 31, which is position 1 counted from the group's
    // first member.
    EXPECT_EQ(dialog.GetItemValue(30), 1);
    int read = 0;
    // For a number item the buffer receives the int itself, not its digits, and the result is its
    // size in bytes, 4.
    EXPECT_EQ(dialog.GetItemText(20, reinterpret_cast<char*>(&read), sizeof read), 4);
    EXPECT_EQ(read, 9);
}

TEST_F(TableDialogTest, DisabledGroupIsSkippedAndTheHostCanKeepTheFocus)
{
    int number = 3;
    constexpr unsigned kLeaveNumber = 0x700, kEnterOk = 0x701;
    const TableDialogItem items[] = {
        {20, TableGroupStart | TableItemNumber, TableItemLeave, kLeaveNumber, &number, 1 | (9 << 16), 0},
        {30, TableGroupStart, 0, 0, nullptr, 0, 0},
        {31, 0, 0, 0, nullptr, 0, 0},
        {32, 0, 0, 0, nullptr, 0, 0},
        {IDOK, TableGroupStart, TableItemEnter, kEnterOk, nullptr, 0, 0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    const int resource = kNumberRadios;
    Host host;
    host.holdMessage = kLeaveNumber;
    CTableDialog dialog({&resource, items}, &host, 0, 0);
    host.dialog = &dialog;
    // Called before DoModal, so the disabled state has to carry over into the open dialog; naming
    // 30 disables 31 as well.
    dialog.EnableItem(30, false, true);
    auto sent = [&](UINT message) {
        return std::count_if(host.messages.begin(), host.messages.end(),
                             [message](const Host::Message& m) { return m.message == message; });
    };
    onModal([&](QWidget* d) {
        EXPECT_FALSE(GetDescendantWindow(d, 31)->isEnabled());
        press(Qt::Key_Tab); // the host answers the leave by keeping the focus in the number
        EXPECT_EQ(focusedId(), 20);
        // A held leave must not announce the next item, so no enter message for OK has gone out
        // yet.
        EXPECT_EQ(sent(kEnterOk), 0);
        press(Qt::Key_Tab); // now it goes, past the disabled radio group
        EXPECT_EQ(focusedId(), IDOK);
        EXPECT_EQ(sent(kEnterOk), 1);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focusedId(), 20);
        press(Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.front().message, kLeaveNumber);
    EXPECT_EQ(host.messages.front().wParam, 20u);
    EXPECT_EQ(host.messages.front().lParam, (0x09 << 16) + TableItemLeave); // Tab, then the event
}

TEST_F(TableDialogTest, EnterInTheOnlyGroupIsOk)
{
    const TableDialogItem items[] = {
        {30, TableGroupStart, 0, 0, nullptr, 0, 0},
        {31, TableItemDisabled, 0, 0, nullptr, 0, 0},
        {32, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    const int resource = kRadiosOnly;
    CTableDialog dialog({&resource, items}, nullptr, 0, 0);
    onModal([&](QWidget*) {
        press(Qt::Key_Right); // the disabled second member is skipped
        EXPECT_EQ(focusedId(), 32);
        press(Qt::Key_Return);
    });
    // The template has no OK button, yet Enter in the last group ends with IDOK; in a group with
    // others after it, Enter moves on instead.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The position counts disabled members too: 30 is 0, 31 is 1 and 32 is 2.
    EXPECT_EQ(dialog.GetItemValue(30), 2);
}

TEST_F(TableDialogTest, HostRefusingOkKeepsTheDialogAndTextsSurvive)
{
    const TableDialogItem items[] = {
        {10, TableGroupStart | TableItemString, 0, 0, "", 0, 0},
        {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
        {1000, 0, 0, 0, nullptr, 0, 0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    const int resource = kEditButtons;
    Host host;
    host.approve = false;
    CTableDialog dialog({&resource, items}, &host, 0, kOkMessage);
    host.dialog = &dialog;
    // A limit of 5 bytes: two double-byte characters fit, a third does not.
    dialog.SetItemText(10, 5, tv::cp::sj("あい").c_str());
    bool stillOpen = false;
    onModal([&](QWidget* d) {
        auto* edit = qobject_cast<QLineEdit*>(GetDescendantWindow(d, 10));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString::fromUtf8("あい"));
        // Puts the cursor behind the text without selecting it, so the insertion appends instead
        // of replacing.
        edit->end(false);
        edit->insert(QString::fromUtf8("う")); // would need six bytes
        QTest::keyClicks(edit, "x");
        // The first two characters take four bytes in the code page. A third would bring the text
        // to six and is dropped whole; x takes one byte and fills the limit of five exactly.
        EXPECT_EQ(edit->text(), QString::fromUtf8("あいx"));
        press(Qt::Key_Tab);
        press(Qt::Key_Return); // OK refused by the host
        // The delay lets the refused Enter be dealt with before visibility is read. d is copied
        // because the outer script and its parameter are gone when the timer fires; the test's own
        // variables live on while DoModal runs.
        QTimer::singleShot(50, [&, d] {
            stillOpen = d->isVisible();
            host.approve = true;
            press(Qt::Key_Return);
        });
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(stillOpen);
    char text[16];
    EXPECT_EQ(dialog.GetItemText(10, text, sizeof text), 5);
    EXPECT_EQ(std::string(text), tv::cp::sj("あいx"));
    // A buffer of 4 holds three bytes and the terminator. The third byte would be the first half
    // of the second character, so the text stops after 2 bytes.
    EXPECT_EQ(dialog.GetItemText(10, text, 4), 2); // cut before half a character
}

// Shared by the combo box tests. Rows 40 and 41 start at entries 1 and 0 and send the same message
// 0x710, so wParam has to tell them apart. The combo boxes and the list each open a group of their
// own, which makes Tab visit 40, 41, 42 and 50 in turn.
const TableDialogItem kComboItems[] = {
    {40, TableGroupStart | TableComboTrackbar, TableSelChanged, 0x710, nullptr, 0, 1},
    {41, TableGroupStart | TableComboTrackbar, TableSelChanged, 0x710, nullptr, 0, 0},
    {42, TableGroupStart, 0, 0, nullptr, 0, 0},
    {50, TableGroupStart, 0, 0, nullptr, 0, 0},
    {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
    {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
    {-1, 0, 0, 0, nullptr, 0, 0},
};

// The sliders have no id, so they are told apart by creation order among the dialog's direct
// children: the first belongs to 40, the second to 41. A slider that does not exist comes back as
// null.
QSlider* sliderAfter(QWidget* dialog, int comboId)
{
    const auto sliders = dialog->findChildren<QSlider*>(Qt::FindDirectChildrenOnly);
    return comboId == 40 ? sliders.value(0) : sliders.value(1);
}

int comboRow(QWidget* dialog, int id)
{
    return qobject_cast<QComboBox*>(GetDescendantWindow(dialog, id))->currentIndex();
}

TEST_F(TableDialogTest, EachPairedComboBoxHasItsOwnTrackBar)
{
    const int resource = kCombos;
    Host host;
    CTableDialog dialog({&resource, kComboItems}, &host, 0, 0);
    host.dialog = &dialog;
    struct Drag {
        int combo; // whose track bar is dragged
        int to;
        int rows[2]; // of combo boxes 40 and 41 afterwards
    };
    // The drags build on each other and on the Right press before them, which leaves 40 at 2 and
    // 41 at 0. Dragging 41 to 2 gives 2 and 2, then 40 to 0 gives 0 and 2, then 41 to 1 gives 0
    // and 1.
    const Drag drags[] = {{41, 2, {2, 2}}, {40, 0, {0, 2}}, {41, 1, {0, 1}}};
    onModal([&](QWidget* d) {
        ASSERT_NE(sliderAfter(d, 41), nullptr);
        EXPECT_EQ(sliderAfter(d, 40)->value(), 1);
        EXPECT_EQ(sliderAfter(d, 41)->value(), 0);
        EXPECT_EQ(sliderAfter(d, 41)->maximum(), 2);
        press(Qt::Key_Right); // combo 40 moves on; only its own track bar follows, and its list stays closed
        EXPECT_EQ(comboRow(d, 40), 2);
        EXPECT_EQ(sliderAfter(d, 40)->value(), 2);
        EXPECT_EQ(sliderAfter(d, 41)->value(), 0);
        EXPECT_FALSE(qobject_cast<QComboBox*>(GetDescendantWindow(d, 40))->view()->isVisible());
        for (const Drag& drag : drags) {
            SCOPED_TRACE(drag.combo);
            // Emptied so that the search below finds a message of this drag and not of an earlier
            // one.
            host.messages.clear();
            QSlider* slider = sliderAfter(d, drag.combo);
            // Press, move and release are imitated through the slider's own state, so its drag
            // signals occur without any screen coordinates.
            slider->setSliderDown(true);
            slider->setSliderPosition(drag.to);
            slider->setSliderDown(false);
            EXPECT_EQ(comboRow(d, 40), drag.rows[0]);
            EXPECT_EQ(comboRow(d, 41), drag.rows[1]);
            EXPECT_TRUE(waitForFocus(GetDescendantWindow(d, drag.combo)));
            const auto changed = std::find_if(host.messages.begin(), host.messages.end(),
                                              [](const Host::Message& m) { return m.message == 0x710; });
            ASSERT_NE(changed, host.messages.end());
            EXPECT_EQ(changed->wParam, static_cast<WPARAM>(drag.combo));
            EXPECT_EQ(changed->lParam, TableSelChanged); // a mouse action: no key
        }
        press(Qt::Key_Escape); // the list was never dropped: the dialog's own Escape
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Cancelling does not reset the values: both combo boxes report the row of their last drag.
    EXPECT_EQ(dialog.GetItemValue(40), 0);
    EXPECT_EQ(dialog.GetItemValue(41), 1);
}

TEST_F(TableDialogTest, EscapeInADroppedDownListCancelsTheDialog)
{
    // Reaching each combo box by Tab from the first; Space drops an unpaired list down, never a paired one.
    struct Case {
        int tabs;
        bool dropped;
        int after; // the entry Space moved to; Escape keeps it
    };
    // Combo box 40 starts at entry 1, so Space leads to 2 with the list closed. Two Tabs reach 42,
    // whose first added entry becomes current, so Space leads to 1 and opens the list.
    for (const Case c : {Case{0, false, 2}, Case{2, true, 1}}) {
        SCOPED_TRACE(c.tabs);
        const int resource = kCombos;
        CTableDialog dialog({&resource, kComboItems}, nullptr, 0, 0);
        QComboBox* combo = nullptr;
        onModal([&](QWidget* d) {
            combo = qobject_cast<QComboBox*>(GetDescendantWindow(d, 40 + c.tabs));
            if (c.dropped) {
                tv::inst::addOwnerDrawnEntry(*combo, {"x", {}, {}, 0, 20});
                tv::inst::addOwnerDrawnEntry(*combo, {"y", {}, {}, 0, 20});
            }
            for (int k = 0; k < c.tabs; ++k)
                press(Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), combo);
            press(Qt::Key_Space);
            EXPECT_EQ(combo->view()->isVisible(), c.dropped);
            // A single Escape has to close the dropped list and cancel the dialog together; if it
            // closed the list alone, the script would end with the dialog still open.
            press(Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.GetItemValue(40 + c.tabs), c.after);
    }
}

TEST_F(TableDialogTest, OwnerDrawnEntriesAreAsHighAsTheirRecords)
{
    const int resource = kCombos;
    CTableDialog dialog({&resource, kComboItems}, nullptr, 0, 0);
    onModal([&](QWidget* d) {
        auto* list = qobject_cast<QListWidget*>(GetDescendantWindow(d, 50));
        auto* combo = qobject_cast<QComboBox*>(GetDescendantWindow(d, 42));
        EXPECT_NE(dynamic_cast<tv::inst::OwnerDrawnDelegate*>(list->itemDelegate()), nullptr);
        EXPECT_NE(dynamic_cast<tv::inst::OwnerDrawnDelegate*>(combo->itemDelegate()), nullptr);
        // The last field of a record is its row height, and the call returns the row at which the
        // entry was added.
        EXPECT_EQ(tv::inst::addOwnerDrawnEntry(*list, {"short", {}, {}, 0, 18}), 0);
        EXPECT_EQ(tv::inst::addOwnerDrawnEntry(*list, {"tall", {}, {}, 16, 40}), 1);
        // Forces the layout now; item views otherwise postpone it, and the rectangles could be out
        // of date.
        list->doItemsLayout();
        EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 18);
        EXPECT_EQ(list->visualItemRect(list->item(1)).height(), 40);
        EXPECT_EQ(list->item(1)->text(), "tall");
        press(Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(OwnerDrawnEntryTest, BackgroundImageTransparencyAndTextGap)
{
    const QColor teal(0, 128, 128), blue(0, 0, 255), green(0, 200, 0);
    QPixmap bitmap(10, 10); // left half transparent, right half blue
    bitmap.fill(blue);
    QPainter(&bitmap).fillRect(0, 0, 5, 10, teal);
    QPixmap iconImage(10, 10);
    iconImage.fill(green);
    struct Case {
        bool selected;
        bool icon;
        QColor left, right; // at x 2 and x 7 of the image
    };
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, Qt::red);
    // Text is black when selected too, so one search colour serves every case.
    palette.setColor(QPalette::HighlightedText, Qt::black);
    QListWidget list; // holds the records
    tv::inst::addOwnerDrawnEntry(list, {"WWW", {}, bitmap, 10, 20});
    tv::inst::addOwnerDrawnEntry(list, {"WWW", QIcon(iconImage), {}, 10, 20});
    // Teal pixels of the bitmap let the background through, so x 2 shows white or the red
    // highlight. The icon entry has no teal and covers both halves with green.
    const Case cases[] = {{false, false, Qt::white, blue}, {true, false, Qt::red, blue}, {true, true, green, green}};
    tv::inst::OwnerDrawnDelegate delegate;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << c.icon);
        const QColor background = c.selected ? Qt::red : Qt::white;
        QImage image(120, 20, QImage::Format_RGB32);
        // Gray is none of the expected colours, so a pixel the delegate leaves unpainted fails the
        // comparison.
        image.fill(Qt::gray);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette = palette;
        option.font = QApplication::font();
        option.state = c.selected ? QStyle::State_Selected : QStyle::State_None;
        {
            // The inner scope ends the painter before pixels are read from the image.
            QPainter painter(&image);
            delegate.paint(&painter, option, list.model()->index(c.icon ? 1 : 0, 0));
        }
        EXPECT_EQ(QColor(image.pixel(2, 5)), c.left);
        EXPECT_EQ(QColor(image.pixel(7, 5)), c.right);
        EXPECT_EQ(QColor(image.pixel(110, 1)), background);
        // Looks for pure black in the columns from "from" up to but not including "to". Blended
        // glyph edges do not count, but one fully black pixel is enough.
        auto inked = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (QColor(image.pixel(x, y)) == Qt::black)
                        return true;
            return false;
        };
        EXPECT_FALSE(inked(10, 10 + tv::inst::kOwnerDrawnTextGap)); // the gap before the text stays empty
        // Text may begin at the image width of 10 plus the gap, and three wide letters have to
        // leave ink before column 60.
        EXPECT_TRUE(inked(10 + tv::inst::kOwnerDrawnTextGap, 60));
    }
}

} // namespace
