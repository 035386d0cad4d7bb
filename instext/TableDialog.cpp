/*
 * Runs a dialog from a table of items sorted into groups, with its own keyboard movement and
 * messages to a host window. The constructor copies the table into entries; OnInitDialog pairs
 * them with widgets, lets the host fill them and then shows the stored values. After that
 * ItemFilter passes keys, clicks and focus changes to the engine, which moves the current item and
 * notifies the host. While the dialog is up the widgets hold the values; done copies them back
 * into the entries, so the getters still answer after closing. The bits in m_state tell the
 * methods which side to use.
 */
#include "instext/TableDialog.h"

#include "instext/OwnerDrawnEntry.h"
#include "instext/TextCopy.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "platform/ui/MessageIds.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

using namespace tv::ui;
namespace keys = tv::keys;

namespace {

// A function-local static, so templates can be registered from static initialisers of other source
// files, whatever order those run in.
std::map<int, TableDialogTemplate>& templates()
{
    static std::map<int, TableDialogTemplate> instance;
    return instance;
}

constexpr int kDefaultTextLimit = 256;

// Decimal digits of n without its sign, at least 1. For 100 the loop divides twice (100, 10, 1)
// and the result is 3.
int digitCount(int n)
{
    int digits = 1;
    for (n = n < 0 ? -n : n; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// The first slider made after the control among its siblings: the track bar paired with a combo box.
QSlider* followingSlider(QWidget* control)
{
    QWidget* parent = control->parentWidget();
    if (!parent)
        return nullptr;
    bool after = false;
    for (QObject* sibling : parent->children()) {
        if (sibling == control)
            after = true;
        else if (auto* slider = after ? qobject_cast<QSlider*>(sibling) : nullptr)
            return slider;
    }
    return nullptr;
}

// Refuses text longer than the limit in code page 932 bytes, and characters code page 932 cannot hold.
class ByteLimitValidator : public QValidator {
public:
    ByteLimitValidator(int limit, QObject* parent) : QValidator(parent), m_limit(limit) {}
    void setLimit(int limit) { m_limit = limit; }
    // Returning Invalid makes the line edit refuse the keystroke and keep its old text. The count
    // is in encoded bytes, not characters: with a limit of 5, two kanji and a Latin letter fit (2
    // + 2 + 1), but a third kanji in place of the letter does not.
    State validate(QString& input, int&) const override
    {
        const std::string utf8 = input.toStdString();
        if (!tv::cp::canEncode(utf8) || tv::cp::fromUtf8(utf8).size() > static_cast<size_t>(m_limit))
            return Invalid;
        return Acceptable;
    }

private:
    int m_limit;
};

} // namespace

// A second template under the same number replaces the first. Registration has to come before the
// dialog is constructed, because the constructor throws for an unknown number.
void AddTableDialogTemplate(int resource, TableDialogTemplate make) { templates()[resource] = std::move(make); }

// One table row and what the engine knows of it. value is 0 or 1 for a check box and a row for a
// combo or list box; for radio buttons, push buttons and statics the group's first entry holds the
// chosen member, counted from 0. limit is a byte count for text and a packed range for numbers.
// The QPointers turn null when Qt deletes the widget, so test them before use.
struct CTableDialog::Entry {
    int id = -1;
    int group = 0;
    std::uint16_t flags = 0;
    std::uint16_t mask = 0;
    unsigned message = 0;
    std::string text;
    int number = 0;
    int limit = 0;
    int rangeMin = 0;
    int rangeMax = 0;
    int value = 0;
    // Type and kind stay None until classify has recognised the widget, so they say nothing before
    // OnInitDialog.
    Type type = Type::None;
    Kind kind = Kind::None;
    QPointer<QWidget> control;
    QPointer<QSlider> slider;
    bool dropped = false; // a combo box's list was dropped down since it got the focus
};

// Watches one item's control (or a combo box's drop-down list): keys go to the engine first, focus and
// mouse presses are reported.
class CTableDialog::ItemFilter : public QObject {
public:
    ItemFilter(CTableDialog& dialog, int index, bool popup = false) : m_dialog(dialog), m_index(index), m_popup(popup)
    {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (m_popup) {
            // The list appearing marks the combo box as dropped, however it was opened; handleKey
            // needs this for Escape. Keys typed into the open list take the same way as those
            // typed into the box.
            if (event->type() == QEvent::Show)
                m_dialog.m_items[m_index].dropped = true;
            return event->type() == QEvent::KeyPress && keyPress(event);
        }
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPress(event);
        case QEvent::InputMethod:
            // A full-width space typed through the input method counts as the Space key.
            if (tv::ime::isFullWidthSpace(event))
                return m_dialog.handleKey(m_index, keys::VK_SPACE, false);
            return false;
        case QEvent::FocusIn:
            // The focus coming back from the combo box's own list is not a new visit.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                m_dialog.m_items[m_index].dropped = false;
            m_dialog.focusEntered(m_index);
            return false;
        case QEvent::MouseButtonPress:
            // Notifications sent after a mouse press carry key 0 instead of the last key the
            // engine handled.
            m_dialog.m_lastKey = 0;
            if (m_dialog.m_items[m_index].type == Type::Static) {
                m_dialog.selectStatic(m_index);
                return true;
            }
            return false;
        case QEvent::MouseButtonDblClick:
            if (m_dialog.m_items[m_index].type == Type::Static && m_dialog.m_groups == 1) {
                m_dialog.selectStatic(m_index);
                // Queued, so the dialog closes after this event has been dealt with. The dialog is
                // the timer's context object, so the call is dropped if it is destroyed first.
                QTimer::singleShot(0, &m_dialog, [d = &m_dialog] { d->OnOK(); });
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease: {
            const Entry& e = m_dialog.m_items[m_index];
            // A push counts when the mouse button is let go over the control; dragging off it
            // first reports nothing. A push by Return is reported from enter, with that key.
            if (m_dialog.isPushButton(e) && e.control &&
                e.control->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                m_dialog.notify(e, TablePushed, 0);
            return false;
        }
        default:
            return false;
        }
    }

private:
    bool keyPress(QEvent* event)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int vk = tv::ime::isFullWidthSpace(event) ? keys::VK_SPACE : keys::vkFromEvent(*key);
        return m_dialog.handleKey(m_index, vk, key->modifiers() & Qt::ShiftModifier);
    }

    CTableDialog& m_dialog;
    int m_index;
    bool m_popup;
};

CTableDialog::CTableDialog(const TableDialogHeader& header, QWidget* host, unsigned initMessage, unsigned okMessage)
        : Dialog(host), m_host(host), m_initMessage(initMessage), m_okMessage(okMessage)
{
    const auto it = header.resource ? templates().find(*header.resource) : templates().end();
    if (it == templates().end())
        throw std::invalid_argument("no dialog template");
    for (const TableDialogItem* item = header.items; item && item->id != -1; ++item) {
        Entry e;
        e.id = item->id;
        // TableGroupMembers is worked out here and not taken from the table: a group's second item
        // sets it on the first. Four items flagged start, none, none, start get the group numbers
        // 1, 0, 0, 2, and of these the first alone carries the bit.
        e.flags = item->flags & ~TableGroupMembers;
        e.mask = item->notifyMask;
        e.message = item->message;
        e.limit = item->limit;
        e.value = item->value;
        if (e.flags & TableGroupStart) {
            e.group = ++m_groups;
        } else if (!m_items.empty() && (m_items.back().flags & TableGroupStart)) {
            m_items.back().flags |= TableGroupMembers;
        } else if (m_items.empty()) {
            e.group = ++m_groups; // the first item always starts a group
            e.flags |= TableGroupStart;
        }
        // For a number item the text pointer leads to an int. It is copied as bytes, so it need
        // not be aligned.
        if ((e.flags & TableItemNumber) && item->text)
            std::memcpy(&e.number, item->text, sizeof e.number);
        if ((e.flags & TableItemString) && item->text)
            e.text = static_cast<const char*>(item->text);
        if (e.flags & TableItemNumber) {
            // Low half is the lower bound, high half the upper, both unsigned: 0x00640001 means 1
            // to 100. Negative bounds cannot be expressed this way.
            e.rangeMin = e.limit & 0xFFFF;
            e.rangeMax = (e.limit >> 16) & 0xFFFF;
        }
        m_items.push_back(std::move(e));
    }
    // The template runs last, on a finished item table. The widgets are looked up by id later, in
    // classify.
    it->second(*this);
}

// Defined here because Entry and ItemFilter are complete types in this file, which destroying the
// containers that hold them requires.
CTableDialog::~CTableDialog() = default;

// The first item wins when an id occurs twice; null when no item has it.
CTableDialog::Entry* CTableDialog::find(int id)
{
    for (Entry& e : m_items)
        if (e.id == id)
            return &e;
    return nullptr;
}

const CTableDialog::Entry* CTableDialog::find(int id) const { return const_cast<CTableDialog*>(this)->find(id); }

// The pointer has to lead into m_items, as the index is its distance from the first element.
int CTableDialog::indexOf(const Entry* e) const { return e ? static_cast<int>(e - m_items.data()) : -1; }

// Walks back to the nearest item that starts a group. The constructor makes item 0 a start, so the
// walk always ends on one. What concerns the group as a whole, such as TableGroupDisabled and the
// chosen member, is kept at the index found.
int CTableDialog::groupStart(int i) const
{
    while (i > 0 && !(m_items[i].flags & TableGroupStart))
        --i;
    return i;
}

int CTableDialog::groupSize(int start) const
{
    int n = 1;
    while (start + n < static_cast<int>(m_items.size()) && !(m_items[start + n].flags & TableGroupStart))
        ++n;
    return n;
}

// Whether moveGroup may enter the group. In a group of several items the first one's own disabled
// bit does not count, since another member may still take the focus; in a group of one it decides.
bool CTableDialog::groupUsable(int start) const
{
    const Entry& first = m_items[start];
    return first.control && !(first.flags & TableGroupDisabled) &&
           ((first.flags & TableGroupMembers) || !(first.flags & TableItemDisabled));
}

bool CTableDialog::isPushButton(const Entry& e) const { return e.type == Type::Button && e.kind == Kind::Push; }

// Ties the entry to its widget and derives type and kind from the widget's class; the flags settle
// only the details. OnInitDialog stops the table at the first false.
bool CTableDialog::classify(Entry& e)
{
    QWidget* w = GetDlgItem(e.id);
    if (!w)
        return false;
    e.control = w;
    if (auto* push = qobject_cast<QPushButton*>(w)) {
        e.type = Type::Button;
        e.kind = Kind::Push;
        // The first default button in table order is remembered, and makeCurrent hands the default
        // back to it when a push button stops being current. Auto default goes off because Qt
        // would otherwise shift the default along with the focus.
        if (push->isDefault() && !m_defaultButton)
            m_defaultButton = push;
        push->setAutoDefault(false);
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        e.type = Type::Button;
        e.kind = Kind::Radio;
        radio->setAutoExclusive(false); // the engine keeps one check mark per group
    } else if (qobject_cast<QCheckBox*>(w)) {
        e.type = Type::Button;
        e.kind = Kind::Check;
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        e.type = Type::Combo;
        if (e.flags & TableComboTrackbar) {
            e.slider = followingSlider(w);
            // Without a slider after it, the item works as a plain combo box.
            e.kind = e.slider ? Kind::ComboTrackbar : Kind::None;
        } else if (tv::inst::isOwnerDrawn(*w)) {
            e.kind = Kind::OwnerDrawn;
            combo->setItemDelegate(new tv::inst::OwnerDrawnDelegate(combo));
        }
    } else if (qobject_cast<QSpinBox*>(w)) {
        e.type = Type::Edit;
        e.kind = Kind::NumericUpDown;
    } else if (qobject_cast<QLineEdit*>(w)) {
        e.type = Type::Edit;
        e.kind = (e.flags & TableItemNumber) ? Kind::Numeric : Kind::None;
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        e.type = Type::List;
        if (tv::inst::isOwnerDrawn(*w)) {
            e.kind = Kind::OwnerDrawn;
            list->setItemDelegate(new tv::inst::OwnerDrawnDelegate(list));
            list->setUniformItemSizes(false);
        }
    } else if (qobject_cast<QLabel*>(w)) {
        e.type = Type::Static;
        // A QLabel takes no focus by itself, but an option static has to, so that keys reach its
        // filter.
        w->setFocusPolicy(Qt::StrongFocus);
        m_state |= StateOptionStatics;
    } else {
        return false;
    }
    return true;
}

// The order matters. All items are classified first, then the host gets its message and can fill
// lists and call the setters, which merely store while StateNotPainted is set. applyInitialState
// comes after that because it checks the values against the row counts. Clearing StateNotPainted
// then opens the way for live setters and focus notifications, so the first focus change below is
// already reported.
bool CTableDialog::OnInitDialog()
{
    Dialog::OnInitDialog();
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        if (!classify(m_items[i]))
            break; // a missing control, or one the engine cannot drive, ends the table there as id -1 does
        auto filter = std::make_unique<ItemFilter>(*this, i);
        m_items[i].control->installEventFilter(filter.get());
        m_filters.push_back(std::move(filter));
        if (auto* combo = qobject_cast<QComboBox*>(m_items[i].control.data())) {
            auto popup = std::make_unique<ItemFilter>(*this, i, true);
            combo->view()->installEventFilter(popup.get());
            combo->view()->window()->installEventFilter(popup.get());
            m_filters.push_back(std::move(popup));
        }
    }
    m_state |= StateSorted;
    if (m_host && m_initMessage)
        SendMessage(m_host, m_initMessage, 0, reinterpret_cast<LPARAM>(this));
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
        if (m_items[i].control)
            applyInitialState(m_items[i], i);
    m_state &= ~StateNotPainted;
    if (!m_items.empty()) {
        const int start = groupStart(m_current);
        int current = start;
        // A radio group with value 2 starts on its third button. An edit field's live value is -1,
        // which the clamp turns into the first member.
        if (m_items[start].flags & TableGroupMembers)
            current = start + std::clamp(liveValue(m_items[start]), 0, groupSize(start) - 1);
        makeCurrent(current, true);
        if (!groupUsable(start))
            moveGroup(true); // a disabled first group cannot take the focus
    }
    return false;
}

// Writes the stored value into the widget, replacing one that is out of range by 0, and connects
// the widget's signals. The stored value is corrected before it is shown, so entry and widget
// agree.
void CTableDialog::applyInitialState(Entry& e, int index)
{
    const int start = groupStart(index);
    const int size = groupSize(start);
    QWidget* w = e.control;
    switch (e.type) {
    case Type::Button:
        if (e.kind == Kind::Check) {
            static_cast<QCheckBox*>(w)->setChecked(e.value & 1);
        } else if (e.kind == Kind::Radio && index == start) {
            // The group's first button sets the marks of all its members; for the others this
            // branch is not taken.
            if (e.value < 0 || e.value >= size)
                e.value = 0;
            for (int k = 0; k < size; ++k)
                if (auto* r = qobject_cast<QRadioButton*>(m_items[start + k].control.data()))
                    r->setChecked(k == e.value);
        }
        break;
    case Type::Combo: {
        auto* combo = static_cast<QComboBox*>(w);
        if (e.value < 0 || e.value >= combo->count())
            e.value = 0;
        combo->setCurrentIndex(e.value);
        // activated comes from the user's choices and not from setCurrentIndex, so changes made by
        // the engine itself do not return here as TableSelChanged.
        connect(combo, &QComboBox::activated, this, [this, index](int row) {
            Entry& c = m_items[index];
            if (c.slider)
                c.slider->setValue(row);
            m_lastKey = 0;
            notify(c, TableSelChanged, 0);
        });
        if (e.slider) {
            e.slider->setRange(0, std::max(0, combo->count() - 1));
            e.slider->setValue(e.value);
            // While the slider is dragged the combo box follows without a word to the host. The
            // notification waits for the release, and the focus goes to the combo box before it.
            connect(e.slider, &QSlider::valueChanged, this, [combo](int v) { combo->setCurrentIndex(v); });
            connect(e.slider, &QSlider::sliderReleased, this, [this, index, combo] {
                combo->setFocus(Qt::MouseFocusReason);
                m_lastKey = 0;
                notify(m_items[index], TableSelChanged, 0);
            });
        }
        break;
    }
    case Type::Edit:
        if (e.kind == Kind::NumericUpDown) {
            auto* spin = static_cast<QSpinBox*>(w);
            // Equal bounds, as from a limit of 0, leave the spin box its own range, and reversed
            // bounds are swapped. The range in force is then read back, so the entry holds what
            // the widget uses.
            if (e.rangeMin != e.rangeMax)
                spin->setRange(std::min(e.rangeMin, e.rangeMax), std::max(e.rangeMin, e.rangeMax));
            e.rangeMin = spin->minimum();
            e.rangeMax = spin->maximum();
            e.kind = Kind::NumericUpDown;
            spin->setValue(e.number);
        } else if (e.kind == Kind::Numeric) {
            auto* edit = static_cast<QLineEdit*>(w);
            if (e.rangeMin < e.rangeMax)
                edit->setValidator(new QIntValidator(e.rangeMin, e.rangeMax, edit));
            // An upper bound of 100 lets the user type three characters; the validator, where
            // there is one, checks the number itself.
            edit->setMaxLength(digitCount(e.rangeMax));
            edit->setText(QString::number(e.number));
        } else {
            auto* edit = static_cast<QLineEdit*>(w);
            const int limit = e.limit > 0 ? e.limit : kDefaultTextLimit;
            edit->setValidator(new ByteLimitValidator(limit, edit));
            // Cut before it is set, so the starting text already keeps to the limit that the
            // validator applies to typing.
            edit->setText(toQt(tv::cp::cutToBytes(e.text, limit)));
        }
        break;
    case Type::List: {
        auto* list = static_cast<QListWidget*>(w);
        if (e.value < 0 || e.value >= list->count())
            e.value = 0;
        list->setCurrentRow(e.value);
        connect(list, &QListWidget::itemClicked, this, [this, index] {
            m_lastKey = 0;
            notify(m_items[index], TableSelChanged, 0);
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, index] {
            const Entry& l = m_items[index];
            if (m_host && l.message && (l.mask & TableDoubleClick))
                SendMessage(m_host, l.message, l.id, TableDoubleClick);
        });
        break;
    }
    case Type::Static:
        if (index == start)
            paintStatics(start);
        break;
    case Type::None:
        break;
    }
    if ((e.flags & TableItemDisabled) || (m_items[start].flags & TableGroupDisabled))
        w->setEnabled(false);
}

void CTableDialog::paintStatics(int start)
{
    const int size = groupSize(start);
    const int selected = m_items[start].value;
    // The colours come from the application's palette, as a label's own may still hold the
    // highlight of an earlier call.
    const QPalette base = QApplication::palette();
    for (int k = 0; k < size; ++k) {
        QWidget* w = m_items[start + k].control;
        if (!w)
            continue;
        QPalette p = w->palette();
        p.setColor(QPalette::Window, k == selected ? base.color(QPalette::Highlight) : base.color(QPalette::Button));
        p.setColor(QPalette::WindowText,
                   k == selected ? base.color(QPalette::HighlightedText) : base.color(QPalette::ButtonText));
        // Without this a label does not fill its background, and the highlight would show in the
        // text colour alone.
        w->setAutoFillBackground(true);
        w->setPalette(p);
    }
}

// Makes a static the chosen one of its group; a disabled one is ignored. The value is stored
// before makeCurrent moves the focus, because the host is notified during that move and may ask
// for the value then.
void CTableDialog::selectStatic(int index)
{
    const Entry& e = m_items[index];
    if (!e.control || !e.control->isEnabled())
        return;
    const int start = groupStart(index);
    m_items[start].value = index - start;
    paintStatics(start);
    makeCurrent(index, true);
}

// Reads the value from the widget as it stands, without looking at m_state, so the caller has to
// know that the widget is still there. For radio buttons it is the first checked member, 0 when
// none is checked, and any member of the group gives the same answer.
int CTableDialog::liveValue(const Entry& e) const
{
    const int index = indexOf(&e);
    const int start = groupStart(index);
    const int size = groupSize(start);
    switch (e.type) {
    case Type::Button:
        if (e.kind == Kind::Check)
            return static_cast<QCheckBox*>(e.control.data())->isChecked() ? 1 : 0;
        if (e.kind == Kind::Radio) {
            for (int k = 0; k < size; ++k)
                if (auto* r = qobject_cast<QRadioButton*>(m_items[start + k].control.data()); r && r->isChecked())
                    return k;
            return 0;
        }
        // In a group of push buttons the one with the focus is the value. When the focus is
        // elsewhere, the member stored at the group's start counts.
        if (size > 1)
            for (int k = 0; k < size; ++k)
                if (m_items[start + k].control && m_items[start + k].control->hasFocus())
                    return k;
        return m_items[start].value;
    case Type::Combo: {
        const int row = static_cast<QComboBox*>(e.control.data())->currentIndex();
        // No current row, as in an empty box, falls back to the stored value.
        return row < 0 ? e.value : row;
    }
    case Type::List: {
        const int row = static_cast<QListWidget*>(e.control.data())->currentRow();
        return row < 0 ? e.value : row;
    }
    case Type::Static:
        return m_items[start].value;
    case Type::Edit:
        return -1;
    case Type::None:
        return e.value;
    }
    return e.value;
}

// Live widgets answer between OnInitDialog and done, the entries before and after. A group's
// choice is stored at its first item, so once the dialog has closed, ask with that item's id. An
// unknown id gives 0, and a live edit field gives -1.
int CTableDialog::GetItemValue(int id) const
{
    const Entry* e = find(id);
    if (!e)
        return 0;
    if ((m_state & StateDestroyed) || !(m_state & StateSorted) || !e->control)
        return e->value;
    return liveValue(*e);
}

// Stores the value and, once the dialog is up, shows it too. Group choices and combo rows out of
// range become 0, but not before StateSorted: until then neither the kinds nor the row counts are
// known, and applyInitialState does the check later.
void CTableDialog::SetItemValue(int id, int value)
{
    Entry* e = find(id);
    if (!e)
        return;
    const int index = indexOf(e);
    const int start = groupStart(index);
    // Rests on the kind and type from classify. Before that it is false and the value stays at the
    // item named, so an early call for a group has to name its first item.
    const bool groupValue = e->kind == Kind::Radio || isPushButton(*e) || e->type == Type::Static;
    if (e->kind == Kind::Check)
        value = value ? 1 : 0;
    if (m_state & StateSorted) {
        if (groupValue && (value < 0 || value >= groupSize(start)))
            value = 0;
        if (e->type == Type::Combo && e->control &&
            (value < 0 || value >= static_cast<QComboBox*>(e->control.data())->count()))
            value = 0;
    }
    // For a string item the value also becomes the byte limit, which takes effect when text is
    // next put into the control.
    if (e->flags & TableItemString)
        e->limit = value;
    const bool live = (m_state & StateSorted) && !(m_state & (StateNotPainted | StateDestroyed)) && e->control;
    if (live) {
        if (e->kind == Kind::Check) {
            static_cast<QCheckBox*>(e->control.data())->setChecked(value);
        } else if (e->kind == Kind::Radio) {
            for (int k = 0; k < groupSize(start); ++k)
                if (auto* r = qobject_cast<QRadioButton*>(m_items[start + k].control.data()))
                    r->setChecked(k == value);
        } else if (e->type == Type::Combo) {
            static_cast<QComboBox*>(e->control.data())->setCurrentIndex(value);
            if (e->slider)
                e->slider->setValue(value);
            // The host gets this message for its own change as well, while still inside
            // SetItemValue. The widget already shows the new row by then, so GetItemValue answers
            // correctly.
            selectionCommand(*e, value);
        } else if (e->type == Type::List) {
            static_cast<QListWidget*>(e->control.data())->setCurrentRow(value);
            selectionCommand(*e, value);
        } else if (isPushButton(*e) && groupSize(start) > 1) {
            // Only the default mark moves to the chosen button; the focus stays where it is.
            setDefaultButton(m_items[start + value].control);
        }
    }
    if (groupValue) {
        m_items[start].value = value;
        if (live && e->type == Type::Static)
            paintStatics(start);
    } else {
        e->value = value;
    }
}

// limit -1 keeps the old limit and a null text keeps the old contents; with both there is nothing
// to do. For a number item text leads to the bytes of an int and limit is the packed range, as in
// the table. Before the dialog is up the values are stored, and applyInitialState shows them.
void CTableDialog::SetItemText(int id, int limit, const char* text)
{
    Entry* e = find(id);
    if (!e || (limit == -1 && !text))
        return;
    const bool numeric = e->flags & TableItemNumber;
    if (limit != -1) {
        e->limit = limit;
        if (numeric) {
            e->rangeMin = limit & 0xFFFF;
            e->rangeMax = (limit >> 16) & 0xFFFF;
        }
    }
    if (text) {
        if (numeric)
            std::memcpy(&e->number, text, sizeof e->number);
        else
            e->text = text;
    }
    if ((m_state & (StateNotPainted | StateDestroyed)) || !e->control)
        return;
    if (e->kind == Kind::NumericUpDown) {
        auto* spin = static_cast<QSpinBox*>(e->control.data());
        if (e->rangeMin < e->rangeMax)
            spin->setRange(e->rangeMin, e->rangeMax);
        spin->setValue(e->number);
    } else if (e->kind == Kind::Numeric) {
        auto* edit = static_cast<QLineEdit*>(e->control.data());
        if (e->rangeMin < e->rangeMax) {
            edit->setValidator(new QIntValidator(e->rangeMin, e->rangeMax, edit));
            edit->setMaxLength(digitCount(e->rangeMax));
        }
        edit->setText(QString::number(e->number));
    } else if (e->type == Type::Edit) {
        auto* edit = static_cast<QLineEdit*>(e->control.data());
        const int max = e->limit > 0 ? e->limit : kDefaultTextLimit;
        edit->setValidator(new ByteLimitValidator(max, edit));
        // insert replaces the selection and can be undone, whereas setText would clear the undo
        // history. The result has to pass the new validator, so the text is cut to the limit
        // first.
        edit->selectAll();
        edit->insert(toQt(tv::cp::cutToBytes(e->text, max)));
        e->text.clear(); // shown: the control holds it now
    }
}

// Number items put the bytes of an int into the buffer, not digits, and return its size; a buffer
// smaller than an int gives 0. An empty number field reads as 0. Items that are not edit fields,
// or not classified yet, give 0 as well.
int CTableDialog::GetItemText(int id, char* buffer, int size) const
{
    const Entry* e = find(id);
    if (!e || !buffer || size < 1 || e->type != Type::Edit)
        return 0;
    const bool live = !(m_state & (StateNotPainted | StateDestroyed)) && e->control;
    if (e->kind == Kind::Numeric || e->kind == Kind::NumericUpDown) {
        if (size < static_cast<int>(sizeof(int)))
            return 0;
        int n = e->number;
        if (live)
            n = e->kind == Kind::NumericUpDown ? static_cast<QSpinBox*>(e->control.data())->value()
                                               : static_cast<QLineEdit*>(e->control.data())->text().toInt();
        std::memcpy(buffer, &n, sizeof n);
        return sizeof n;
    }
    const std::string text = live ? fromQt(static_cast<QLineEdit*>(e->control.data())->text()) : e->text;
    return tv::inst::copyText(text, buffer, size);
}

// The item and its group have separate disabled bits, and a control is enabled when neither is
// set. Disabling an item, then its group, then enabling the group leaves that item disabled.
void CTableDialog::EnableItem(int id, bool enable, bool wholeGroup)
{
    Entry* e = find(id);
    if (!e)
        return;
    const int start = groupStart(indexOf(e));
    Entry& flagged = wholeGroup ? m_items[start] : *e;
    const std::uint16_t bit = wholeGroup ? TableGroupDisabled : TableItemDisabled;
    flagged.flags = enable ? (flagged.flags & ~bit) : (flagged.flags | bit);
    if (m_state & (StateNotPainted | StateDestroyed))
        return;
    const int first = wholeGroup ? start : indexOf(e);
    const int count = wholeGroup ? groupSize(start) : 1;
    for (int k = first; k < first + count; ++k)
        if (m_items[k].control)
            m_items[k].control->setEnabled(!(m_items[start].flags & TableGroupDisabled) &&
                                           !(m_items[k].flags & TableItemDisabled));
}

// With select false the item becomes current but the focus stays put. Before the dialog is up the
// call picks the starting group only, since OnInitDialog works out the member from the group's
// value. Disabled items and groups are refused.
void CTableDialog::SetFocusToItem(int id, bool select)
{
    Entry* e = find(id);
    if (!e || (e->flags & TableItemDisabled) || (m_items[groupStart(indexOf(e))].flags & TableGroupDisabled))
        return;
    const bool live = !(m_state & (StateNotPainted | StateDestroyed));
    makeCurrent(indexOf(e), select && live);
    // Set after makeCurrent, not before: the focus change inside it can run focusEntered, which
    // resets the flag. An outer focusEntered that is still notifying the host reads it afterwards.
    if (select && live)
        m_hostMovedFocus = true;
}

int CTableDialog::GetFocusItemId() const { return m_items.empty() ? 0 : m_items[m_current].id; }

// Decides in two steps. The first switch sorts out keys that are not the engine's and returns
// false, so the widget handles them as usual. For the rest the key and Shift are recorded before
// anything moves, because the notifications and enter read them.
bool CTableDialog::handleKey(int index, int vk, bool shift)
{
    const Entry& e = m_items[index];
    switch (vk) {
    case keys::VK_TAB:
        break;
    case keys::VK_RETURN:
        break;
    case keys::VK_UP:
    case keys::VK_DOWN:
        break;
    case keys::VK_LEFT:
    case keys::VK_RIGHT:
    case keys::VK_SPACE:
        // Edit fields keep Left, Right and Space for the cursor and for typing. Up and Down still
        // leave the field, even in a spin box.
        if (e.type == Type::Edit)
            return false;
        break;
    case keys::VK_ESCAPE:
        if (e.type != Type::Combo || !e.dropped)
            return false;
        // The list was dropped down since the combo box got the focus: Escape cancels the dialog, not
        // only the list.
        static_cast<QComboBox*>(e.control.data())->hidePopup();
        // Queued, so the key event of the list just hidden is finished before the dialog closes.
        QTimer::singleShot(0, this, [self = QPointer<CTableDialog>(this)] {
            if (self)
                self->OnCancel();
        });
        return true;
    default:
        return false;
    }
    m_lastKey = vk;
    m_shift = shift;
    switch (vk) {
    case keys::VK_TAB:
        moveGroup(!shift);
        break;
    case keys::VK_RETURN:
        enter(index);
        break;
    case keys::VK_UP:
    case keys::VK_DOWN:
        // A list box uses Up and Down for its rows. Everywhere else, combo boxes included, they
        // change the group, and Left and Right change the row.
        if (e.type == Type::List)
            moveWithin(index, vk == keys::VK_DOWN);
        else
            moveGroup(vk == keys::VK_DOWN);
        break;
    case keys::VK_LEFT:
        moveWithin(index, false);
        break;
    case keys::VK_RIGHT:
        moveWithin(index, true);
        break;
    case keys::VK_SPACE:
        moveWithin(index, !shift);
        break;
    default:
        break;
    }
    return true;
}

// Moves one step inside the group or the list, according to the type: a check box toggles, buttons
// and statics go to the next enabled member, combo and list boxes go to the next row. Both ends
// wrap around.
void CTableDialog::moveWithin(int index, bool forward)
{
    Entry& e = m_items[index];
    const int start = groupStart(index);
    const int size = groupSize(start);
    const int step = forward ? 1 : -1;
    // The next enabled member of the group after member k, wrapping; k itself when none.
    auto nextMember = [&](int k) {
        for (int n = 1; n < size; ++n) {
            // The second % size brings negative results back into range. In a group of 3, going
            // back from member 0 gives (-1 + 3) % 3 = 2; if that one is disabled, n = 2 gives 1.
            const int m = ((k + step * n) % size + size) % size;
            if (m_items[start + m].control && m_items[start + m].control->isEnabled())
                return m;
        }
        return k;
    };
    switch (e.type) {
    case Type::Button:
        if (e.kind == Kind::Check) {
            auto* check = static_cast<QCheckBox*>(e.control.data());
            check->setChecked(!check->isChecked());
        } else if (e.kind == Kind::Radio) {
            const int m = nextMember(liveValue(e));
            for (int k = 0; k < size; ++k)
                if (auto* r = qobject_cast<QRadioButton*>(m_items[start + k].control.data()))
                    r->setChecked(k == m);
            m_items[start].value = m;
            makeCurrent(start + m, true);
        } else {
            const int m = nextMember(index - start);
            m_items[start].value = m;
            makeCurrent(start + m, true);
        }
        break;
    case Type::Combo:
    case Type::List: {
        auto* combo = qobject_cast<QComboBox*>(e.control.data());
        auto* list = qobject_cast<QListWidget*>(e.control.data());
        const int count = combo ? combo->count() : list->count();
        if (count == 0)
            break;
        const int row = ((liveValue(e) + step) % count + count) % count;
        if (combo) {
            // The first step in a combo box without a slider opens its list. dropped is set along
            // with it, so Escape then cancels the dialog.
            if (!e.slider && !combo->view()->isVisible()) {
                combo->showPopup();
                e.dropped = true;
            }
            combo->setCurrentIndex(row);
            // The open list has a current row of its own, which has to follow the box's for the
            // highlight to be right.
            combo->view()->setCurrentIndex(combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex()));
            if (e.slider)
                e.slider->setValue(row);
        } else {
            list->setCurrentRow(row);
            list->scrollToItem(list->item(row));
        }
        selectionCommand(e, row);
        break;
    }
    case Type::Static:
        selectStatic(start + nextMember(index - start));
        break;
    case Type::Edit:
    case Type::None:
        break;
    }
}

// Takes the focus to the next usable group in the given direction, wrapping at the ends. Open
// lists are closed first. With a single group the current item gets the focus again, and when no
// other group is usable nothing changes.
void CTableDialog::moveGroup(bool forward)
{
    for (const Entry& e : m_items)
        if (auto* combo = qobject_cast<QComboBox*>(e.control.data()))
            combo->hidePopup();
    std::vector<int> starts;
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
        if (i == groupStart(i))
            starts.push_back(i);
    if (starts.size() < 2) {
        makeCurrent(m_current, true);
        return;
    }
    const int n = static_cast<int>(starts.size());
    const int at = static_cast<int>(std::find(starts.begin(), starts.end(), m_group) - starts.begin());
    for (int step = 1; step < n; ++step) {
        // With starts 0, 4 and 6 and the current group at 6, going forward gives (2 + 1) % 3 = 0,
        // the first group. step stays below n, so the search does not come back to the group it
        // left.
        const int s = starts[((at + (forward ? step : -step)) % n + n) % n];
        const Entry& first = m_items[s];
        const bool several = first.flags & TableGroupMembers;
        if (!groupUsable(s))
            continue;
        int target = s;
        // A group of alternatives is entered at its chosen member, or at its first when that one
        // is disabled. Other groups are entered at their first item.
        if (several && (first.kind == Kind::Radio || isPushButton(first) || first.type == Type::Static)) {
            const int member = std::clamp(liveValue(first), 0, groupSize(s) - 1);
            target = s + member;
            if (!m_items[target].control || !m_items[target].control->isEnabled())
                target = s;
        }
        makeCurrent(target, true);
        return;
    }
}

// What Return does. A push button is reported to the host, OK and Cancel also close the dialog,
// and any other item moves on to the next group. Closing is queued so that the key event ends
// first, and the QPointer turns it into nothing if the dialog is gone by then.
void CTableDialog::enter(int index)
{
    const Entry& e = m_items[index];
    const bool push = isPushButton(e);
    if (push) {
        // A button with a message of its own is reported through it, subject to its mask. One
        // without sends the usual WM_COMMAND, except OK and Cancel, which are dealt with below.
        if (e.message)
            notify(e, TablePushed, keys::VK_RETURN);
        else if (m_host && e.id != IDOK && e.id != IDCANCEL)
            SendMessage(m_host, WM_COMMAND, MAKEWPARAM(e.id, BN_CLICKED), reinterpret_cast<LPARAM>(e.control.data()));
    }
    QPointer<CTableDialog> self(this);
    if (e.id == IDOK || e.id == IDCANCEL) {
        const int id = e.id;
        QTimer::singleShot(0, this, [self, id] {
            if (self)
                id == IDOK ? self->OnOK() : self->OnCancel();
        });
        return;
    }
    if (push)
        return;
    // Group numbers count from 1, so equality with m_groups means the last group. Return there is
    // OK, and Shift+Return is OK from any group.
    if (m_items[m_group].group == m_groups || m_shift) {
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->OnOK();
        });
        return;
    }
    moveGroup(true);
}

// Leaves at most one default button, as every other push button in the table loses the mark. Null
// clears them all, which happens when the template had no default.
void CTableDialog::setDefaultButton(QWidget* button)
{
    for (const Entry& e : m_items)
        if (auto* push = qobject_cast<QPushButton*>(e.control.data()))
            push->setDefault(push == button);
}

// The one place where the current item and group change. Both are set before the focus moves,
// because setFocus can lead straight to focusEntered, which would otherwise take the item for a
// new one and call back here.
void CTableDialog::makeCurrent(int index, bool giveFocus)
{
    const int old = m_current;
    m_current = index;
    m_group = groupStart(index);
    Entry& e = m_items[index];
    // The default mark follows the current push button. It returns to the template's default when
    // the current item changes from a push button to something else.
    if (isPushButton(e))
        setDefaultButton(e.control);
    else if (old != index && isPushButton(m_items[old]))
        setDefaultButton(m_defaultButton);
    const bool numeric = e.kind == Kind::Numeric || e.kind == Kind::NumericUpDown;
    // Number fields work with the input method closed. StateImeClosed keeps a move from one number
    // field to another from overwriting the remembered state, so leaving the last of them restores
    // what was there before the first.
    if (numeric && !(m_state & StateImeClosed)) {
        m_imeWasOpen = tv::ime::setOpen(this, false);
        m_state |= StateImeClosed;
    } else if (!numeric && (m_state & StateImeClosed)) {
        tv::ime::setOpen(this, m_imeWasOpen);
        m_state &= ~StateImeClosed;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(e.control.data()))
        edit->selectAll();
    else if (auto* spin = qobject_cast<QSpinBox*>(e.control.data()))
        spin->selectAll();
    if (giveFocus && e.control)
        e.control->setFocus(Qt::TabFocusReason);
}

// Runs for each focus arrival, whether by the engine, the mouse or the host, and turns it into
// notifications: leave item, leave group, enter group, enter item. The group ones are sent when
// the group changes, through the message and mask of the group's first item.
void CTableDialog::focusEntered(int index)
{
    if (m_state & (StateNotPainted | StateDestroyed))
        return;
    // An arrival the engine caused finds m_current already set and skips this part. For others the
    // item is made current without setting the focus again, as it is already there.
    if (m_current != index) {
        // An option static takes the focus only through the engine.
        if (m_items[index].type == Type::Static && m_items[m_current].control) {
            m_items[m_current].control->setFocus(Qt::OtherFocusReason);
            return;
        }
        makeCurrent(index, false);
    }
    // m_focusItem is updated before the host is told anything, so a focus change made by the host
    // in reply starts from the right item.
    const int previous = m_focusItem;
    m_focusItem = index;
    if (previous == index || !m_host)
        return;
    const int key = m_lastKey;
    const bool groupChanged = previous < 0 || groupStart(previous) != groupStart(index);
    m_hostMovedFocus = false;
    if (previous >= 0) {
        notify(m_items[previous], TableItemLeave, key);
        if (groupChanged)
            notify(m_items[groupStart(previous)], TableGroupLeave, key);
    }
    if (m_hostMovedFocus)
        return; // the host put the focus elsewhere while it was told of the leave
    if (groupChanged)
        notify(m_items[groupStart(index)], TableGroupEnter, key);
    notify(m_items[index], TableItemEnter, key);
}

// Sends nothing unless the item has a message and its mask asks for this event. lParam carries the
// key in the high word and the event in the low one: leaving by Tab (9) gives 0x90000 plus the
// event.
void CTableDialog::notify(const Entry& e, unsigned event, int key)
{
    if (m_host && e.message && (e.mask & event))
        SendMessage(m_host, e.message, static_cast<WPARAM>(e.id), (static_cast<LPARAM>(key) << 16) + event);
}

// The selected row sits in the low word of wParam, where WM_COMMAND usually has the control's id,
// so the receiver has to tell the control by the handle in lParam. Without a host the dialog
// itself gets the message.
void CTableDialog::selectionCommand(const Entry& e, int selection)
{
    QWidget* to = m_host ? m_host.data() : this;
    SendMessage(to, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(selection), 1),
                reinterpret_cast<LPARAM>(e.control.data()));
}

// The host can keep the dialog open by answering its OK message with 0. At that time the widgets
// are still live, so it can read them and correct them.
void CTableDialog::OnOK()
{
    if (m_host && m_okMessage && SendMessage(m_host, m_okMessage, 1, reinterpret_cast<LPARAM>(this)) == 0)
        return;
    Dialog::OnOK();
}

// Copies the widgets' contents into the entries so that the getters work after closing. Items
// without a widget keep what was stored.
void CTableDialog::storeFinal()
{
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        Entry& e = m_items[i];
        if (!e.control)
            continue;
        const int start = groupStart(i);
        switch (e.type) {
        case Type::Button:
            // A check box stores its own state; for radio and push buttons only the group's first
            // item stores the choice.
            if (e.kind == Kind::Check)
                e.value = liveValue(e);
            else if (i == start)
                e.value = liveValue(e);
            break;
        case Type::Combo:
        case Type::List:
            e.value = liveValue(e);
            break;
        case Type::Edit: {
            char number[sizeof(int)];
            if (e.kind == Kind::Numeric || e.kind == Kind::NumericUpDown) {
                GetItemText(e.id, number, sizeof number);
                std::memcpy(&e.number, number, sizeof e.number);
            } else {
                e.text = fromQt(static_cast<QLineEdit*>(e.control.data())->text());
            }
            break;
        }
        // Nothing to fetch: selectStatic and SetItemValue write a static's choice straight into
        // the group's first entry.
        case Type::Static:
        case Type::None:
            break;
        }
    }
}

// The dialog's way out with any result, so values are kept after Cancel too. storeFinal has to run
// before StateDestroyed is set, because GetItemText reads the widgets only while that bit is
// clear. The bit also keeps a second call from storing again, and an input method closed for a
// number field is restored here.
void CTableDialog::done(int result)
{
    if (!(m_state & StateDestroyed)) {
        storeFinal();
        m_state |= StateDestroyed;
        if (m_state & StateImeClosed) {
            tv::ime::setOpen(this, m_imeWasOpen);
            m_state &= ~StateImeClosed;
        }
    }
    Dialog::done(result);
}
