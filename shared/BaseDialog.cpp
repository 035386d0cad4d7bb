/*
 * Gives dialogs their own keyboard handling and fills list boxes with bitmap entries.
 * preTranslateMessage hands key messages to OnDialogKey, which classifies the focused control and
 * lets a KeyHandler rewrite the key in the message: 0 means eaten, another code goes on to the
 * control in place of the one pressed. Most of this depends on m_windowOperation, but OnEnterKey
 * is asked regardless. The input method's state is recorded in OnInitDialog and put back when the
 * dialog ends.
 */
#include "shared/BaseDialog.h"

#include "platform/codepage/CodePage.h"
#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "platform/ui/Message.h"
#include "shared/ChoiceRows.h"
#include "shared/SpeechApi.h"
#include "shared/WindowOperation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTextEdit>

#include <algorithm>
#include <cstring>

using namespace tv::keys;
using tv::ui::MSG;

namespace {

// Limits how many ids AddItem writes to m_ownerDrawIds, so it must not exceed the size of that
// array.
constexpr int kMaxOwnerDrawn = 10;
constexpr int kSpaceScanCode = 0x39;

// The control kinds whose keys the dialog handles, after the Windows classes they stand for.
enum class Kind {
    None,
    Edit,          // QLineEdit
    MultiLineEdit, // QPlainTextEdit, QTextEdit
    PushButton,
    RadioButton,
    OtherButton,   // check boxes and every other button
    ListBox,       // QListView, QListWidget
    ListView,      // the other item views: QTreeView, QTableView
    EditCombo,     // editable QComboBox (or its line edit)
    DropListCombo, // QComboBox without edit
};

struct Control {
    QWidget* widget = nullptr;
    Kind kind = Kind::None;
};

// The order of the tests matters: a combo box's line edit must be found before the plain QLineEdit
// test, and the derived button and view classes before their bases. For a combo box's line edit
// the combo box itself is returned, so callers may cast the widget by its kind.
Control classify(QWidget* w)
{
    if (!w)
        return {};
    if (auto* combo = qobject_cast<QComboBox*>(w->parentWidget()); combo && combo->lineEdit() == w)
        return {combo, Kind::EditCombo};
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return {combo, combo->isEditable() ? Kind::EditCombo : Kind::DropListCombo};
    if (qobject_cast<QLineEdit*>(w))
        return {w, Kind::Edit};
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
        return {w, Kind::MultiLineEdit};
    if (qobject_cast<QPushButton*>(w))
        return {w, Kind::PushButton};
    if (qobject_cast<QRadioButton*>(w))
        return {w, Kind::RadioButton};
    if (qobject_cast<QAbstractButton*>(w))
        return {w, Kind::OtherButton};
    if (qobject_cast<QListView*>(w))
        return {w, Kind::ListBox};
    if (qobject_cast<QAbstractItemView*>(w))
        return {w, Kind::ListView};
    return {};
}

bool isButton(Kind k) { return k == Kind::PushButton || k == Kind::RadioButton || k == Kind::OtherButton; }

bool isCombo(Kind k) { return k == Kind::EditCombo || k == Kind::DropListCombo; }

// A key as the handlers see it.
struct Key {
    bool down;
    int vk;
    bool shift;
    bool ctrl;
    // Space, or the input method's key for the space bar.
    bool space;
};

// Rewrites one key message. Decisions are taken from m_key, the key as it arrived, so a call to
// become() does not affect later tests.
class KeyHandler {
public:
    KeyHandler(CBaseDialog& dialog, MSG& msg, const Key& key) : m_dialog(dialog), m_msg(msg), m_key(key) {}

    void eat() { m_msg.wParam = 0; }
    // The release is eaten as well but does not move; otherwise one keystroke would move twice.
    void eatAndMove(bool next)
    {
        eat();
        if (m_key.down) {
            if (next)
                m_dialog.NextDlgCtrl();
            else
                m_dialog.PrevDlgCtrl();
        }
    }
    void become(int vk) { m_msg.wParam = static_cast<tv::ui::WPARAM>(vk); }

    // Space stepping through the rows: down, or up with Shift, wrapping at the ends; horizontal
    // keys for a drop-down list.
    void stepBySpace(const ChoiceRows& rows, bool horizontal)
    {
        // A release has no row to choose and becomes a plain Up or Down. On a press with three
        // rows and the last one current, Space gives Home and Shift+Space gives Up, or Left when
        // horizontal.
        if (!m_key.down)
            become(m_key.shift ? VK_UP : VK_DOWN);
        else if (rows.current < 0)
            become(m_key.shift ? VK_END : VK_HOME);
        else if (m_key.shift)
            become(rows.first() ? VK_END : (horizontal ? VK_LEFT : VK_UP));
        else
            become(rows.last() ? VK_HOME : (horizontal ? VK_RIGHT : VK_DOWN));
    }

    void edit(bool multiLine)
    {
        switch (m_key.vk) {
        case VK_RETURN:
            // Shift+Enter reaches the control, and in a multi-line edit Ctrl+Enter does too, which
            // leaves a way to type a line break there.
            if (!m_key.shift && !(multiLine && m_key.ctrl))
                eatAndMove(true);
            break;
        case VK_UP:
        case VK_DOWN:
            // In a multi-line edit Up and Down stay with the caret.
            if (!m_key.ctrl && !multiLine)
                eatAndMove(m_key.vk == VK_DOWN);
            break;
        default:
            break;
        }
    }

    void button(Kind kind)
    {
        switch (m_key.vk) {
        case VK_DOWN:
        case VK_UP:
            eatAndMove(m_key.vk == VK_DOWN);
            break;
        case VK_SPACE:
            // On push and radio buttons Space steps to a neighbour instead of pressing. Other
            // buttons keep Space.
            if (kind == Kind::PushButton || kind == Kind::RadioButton)
                become(m_key.shift ? VK_LEFT : VK_RIGHT);
            break;
        case VK_RETURN:
            // Enter on a push button passes through unchanged, so that it can still act on the
            // button.
            if (!m_key.shift && kind != Kind::PushButton)
                eatAndMove(true);
            break;
        case VK_LEFT:
        case VK_RIGHT:
            // Press and release are both turned into Space, so the button sees a complete
            // keystroke and a check box toggles.
            if (kind == Kind::OtherButton)
                become(VK_SPACE);
            break;
        default:
            break;
        }
    }

    void list(const ChoiceRows& rows, bool listView)
    {
        if (m_key.space) {
            // Ctrl+Space is left as it is, for the view's own selection handling.
            if (!m_key.ctrl)
                stepBySpace(rows, false);
            return;
        }
        switch (m_key.vk) {
        case VK_RETURN:
            if (!m_key.shift)
                eatAndMove(true);
            break;
        case VK_LEFT:
        case VK_UP:
            if (m_key.down) {
                // Wraps from the first row to the last, and also enters the list at its end when
                // no row is current. In a list box, Left in the middle stays Left here and is
                // turned into Up by useVerticalKeys afterwards.
                if (rows.current <= 0)
                    become(VK_END);
                else if (listView)
                    become(VK_UP);
            }
            break;
        case VK_RIGHT:
        case VK_DOWN:
            // An empty list has no row to wrap to, so the key goes on unchanged.
            if (m_key.down && rows.count > 0) {
                if (rows.last())
                    become(VK_HOME);
                else if (listView)
                    become(VK_DOWN);
            }
            break;
        default:
            break;
        }
    }

    // Qt's combo boxes have no extended interface: their list opens only by their own keys (F4,
    // Alt+Down), never by the stepping keys.
    void editCombo(QComboBox* combo)
    {
        const bool open = listOpen(combo);
        const ChoiceRows rows = rowsOf(combo);
        // The input method's key for the space bar is excluded, because in the edit field it
        // belongs to the text being composed.
        if (m_key.space && m_key.vk == VK_SPACE) {
            // Space without Ctrl types a blank into the edit field; Ctrl+Space is what steps
            // through the rows.
            if (!m_key.ctrl)
                return;
            if (m_key.down && rows.current >= 0) {
                if (m_key.shift && rows.first()) {
                    // The row is set directly at the ends, since Home and End would move the caret
                    // of the edit field rather than the selection.
                    selectRow(combo, rows.count - 1);
                    eat();
                } else if (!m_key.shift && rows.last()) {
                    selectRow(combo, 0);
                    eat();
                } else {
                    become(m_key.shift ? VK_UP : VK_DOWN);
                }
            } else {
                become(m_key.shift ? VK_UP : VK_DOWN);
                // By the release the press has already changed the row, so the text spoken is that
                // of the new row.
                if (!m_key.down && rows.current >= 0)
                    SpeakText(tv::cp::fromUtf8(combo->itemText(rows.current).toStdString()).c_str(), 4, 1);
            }
            return;
        }
        switch (m_key.vk) {
        case VK_RETURN:
            if (!m_key.shift && !open)
                eatAndMove(true);
            break;
        case VK_ESCAPE:
            if (m_key.down && open) {
                // Eating the press keeps Escape from reaching the dialog, so that it closes the
                // list and not the dialog.
                eat();
                combo->hidePopup();
            }
            break;
        case VK_UP:
        case VK_DOWN: {
            const bool down = m_key.vk == VK_DOWN;
            if (!open) {
                // With the list closed Up and Down leave the combo box; rows are then changed with
                // Ctrl+Space.
                eatAndMove(down);
            } else if (m_key.down && rows.count > 0 && (down ? rows.last() : rows.first())) {
                selectRow(combo, down ? 0 : rows.count - 1);
                eat();
            }
            break;
        }
        default:
            break;
        }
    }

    void dropListCombo(QComboBox* combo)
    {
        const bool open = listOpen(combo);
        const ChoiceRows rows = rowsOf(combo);
        if (m_key.space) {
            if (m_key.ctrl) {
                // Ctrl+Space is eaten on press and release, also while the list is open, so the
                // combo box does not react to it on its own.
                eat();
                if (m_key.down && !open)
                    combo->showPopup();
            } else {
                // The Left or Right this may produce becomes Up or Down in useVerticalKeys, which
                // OnDialogKey calls next.
                stepBySpace(rows, true);
            }
            return;
        }
        switch (m_key.vk) {
        case VK_RETURN:
            if (!m_key.shift && !open)
                eatAndMove(true);
            break;
        case VK_ESCAPE:
            if (m_key.down && open) {
                eat();
                combo->hidePopup();
            }
            break;
        case VK_UP:
            if (!open)
                eatAndMove(false);
            else if (m_key.down && rows.first())
                become(VK_END);
            break;
        case VK_DOWN:
            // Down is replaced by Tab and travels on as an ordinary key, while Up above is eaten
            // and moves through PrevDlgCtrl.
            if (!open)
                become(VK_TAB);
            else if (m_key.down && rows.last())
                become(VK_HOME);
            break;
        case VK_LEFT:
            // Left steps back through the rows even while the list is closed, where Up would leave
            // the control. A current row of 0 or none wraps to the end.
            if (m_key.down && rows.current <= 0)
                become(VK_END);
            break;
        case VK_RIGHT:
            if (m_key.down && rows.last())
                become(VK_HOME);
            break;
        default:
            break;
        }
    }

private:
    CBaseDialog& m_dialog;
    MSG& m_msg;
    Key m_key;
};

// Row lists and combo boxes of Qt move with Up and Down where their Windows counterparts also take
// Left and Right.
void useVerticalKeys(MSG& msg)
{
    if (msg.wParam == VK_LEFT)
        msg.wParam = VK_UP;
    else if (msg.wParam == VK_RIGHT)
        msg.wParam = VK_DOWN;
}

// Draws an owner-drawn entry: the bitmap at the left edge, the text 5 pixels after it, both centred
// vertically; selected entries in the highlight colours; a focus rectangle on the focused entry.
class ItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int fontHeight = QFontMetrics(option.font).height();
        const QPixmap bitmap = index.data(Qt::DecorationRole).value<QPixmap>();
        int height = fontHeight;
        // A font 16 pixels high with a bitmap 20 high gives 20; with a bitmap 16 high it gives 18,
        // the font height plus 2.
        if (!bitmap.isNull())
            height = fontHeight < bitmap.height() ? bitmap.height() : fontHeight + 2;
        const int textLeft = bitmap.isNull() ? 0 : bitmap.width() + 5;
        return {textLeft + option.fontMetrics.horizontalAdvance(index.data().toString()), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        painter->save();
        painter->fillRect(r, selected ? pal.highlight() : pal.base());
        const QPixmap bitmap = index.data(Qt::DecorationRole).value<QPixmap>();
        int textLeft = r.left();
        if (!bitmap.isNull()) {
            painter->drawPixmap(r.left(), r.top() + (r.height() - bitmap.height()) / 2, bitmap);
            textLeft += bitmap.width() + 5;
        }
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        // right() is the last pixel inside the rectangle, hence the 1: for left 0, width 100 and
        // text at 21 the text gets 99 - 21 + 1 = 79 pixels.
        painter->drawText(QRect(textLeft, r.top(), r.right() - textLeft + 1, r.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies just the common part (rectangle, state, palette) from the item option, which
            // is of another option type.
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = selected ? pal.highlight().color() : pal.base().color();
            QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
        }
        painter->restore();
    }
};

} // namespace

// The setting is read here at construction, so a later change of it does not by itself reach a
// dialog that already exists.
CBaseDialog::CBaseDialog(QWidget* parent) : tv::ui::Dialog(parent), m_windowOperation(IsWindowOperationOn() ? 1 : 0) {}

CBaseDialog::~CBaseDialog() { restoreImeState(); }

// 0 means not handled, so Enter takes its usual course. An override returning another value
// consumes the press.
int CBaseDialog::OnEnterKey(int) { return 0; }

bool CBaseDialog::OnInitDialog()
{
    // 1 stands for open, 2 for closed, and 0 for nothing recorded. It is taken before the base
    // class initialises the dialog, so that changes made there do not count as the state to return
    // to.
    m_imeState = tv::ime::isOpen(this) ? 1 : 2;
    return tv::ui::Dialog::OnInitDialog();
}

void CBaseDialog::restoreImeState()
{
    if (m_imeState != 0)
        tv::ime::setOpen(this, m_imeState == 1);
    // Clearing the record makes a second call do nothing; the destructor calls this again after
    // done().
    m_imeState = 0;
}

void CBaseDialog::done(int result)
{
    // Restored before the base class ends the dialog; the destructor covers a dialog that goes
    // away without done().
    restoreImeState();
    tv::ui::Dialog::done(result);
}

void CBaseDialog::OnDialogKey(MSG& msg)
{
    const bool down = msg.message == tv::ui::WM_KEYDOWN;
    const int vk = static_cast<int>(msg.wParam);
    const unsigned mods = currentModifiers();
    // Bits 16 to 23 of lParam hold the scan code: 0x00390001 gives 0x39. It identifies the space
    // bar when the input method has replaced the key code with VK_PROCESSKEY.
    const int scan = static_cast<int>((msg.lParam >> 16) & 0xFF);
    const Key key{down, vk, (mods & kShift) != 0, (mods & kCtrl) != 0,
                  vk == VK_SPACE || (vk == VK_PROCESSKEY && scan == kSpaceScanCode)};
    const Control control = classify(msg.hwnd);

    // Handled ahead of the m_windowOperation test, so a derived dialog gets its Enter in either
    // mode. Releases skip this block; with window operation on, the handler may eat them but does
    // not move.
    if (down && vk == VK_RETURN && control.widget) {
        if (isCombo(control.kind) && listOpen(static_cast<QComboBox*>(control.widget)))
            return; // the combo box closes its list
        // For the line edit of a combo box the id is that of the combo box. A control without an
        // id is not offered to OnEnterKey.
        if (const int id = tv::ui::GetDlgCtrlID(control.widget); id != 0 && OnEnterKey(id)) {
            msg.wParam = 0;
            return;
        }
    }
    if (!m_windowOperation)
        return;

    KeyHandler handler(*this, msg, key);
    switch (control.kind) {
    case Kind::Edit:
    case Kind::MultiLineEdit:
        handler.edit(control.kind == Kind::MultiLineEdit);
        break;
    case Kind::PushButton:
    case Kind::RadioButton:
    case Kind::OtherButton:
        handler.button(control.kind);
        break;
    case Kind::ListBox:
    case Kind::ListView: {
        const bool listView = control.kind == Kind::ListView;
        handler.list(rowsOf(static_cast<QAbstractItemView*>(control.widget), !listView), listView);
        useVerticalKeys(msg);
        break;
    }
    case Kind::EditCombo:
        handler.editCombo(static_cast<QComboBox*>(control.widget));
        break;
    case Kind::DropListCombo:
        handler.dropListCombo(static_cast<QComboBox*>(control.widget));
        useVerticalKeys(msg);
        break;
    case Kind::None:
        break;
    }
}

bool CBaseDialog::preTranslateMessage(MSG& msg)
{
    if (msg.message == tv::ui::WM_KEYDOWN || msg.message == tv::ui::WM_KEYUP) {
        OnDialogKey(msg);
        // The message is changed in place: with false returned, the caller goes on with the key
        // code the handler left there. These messages do not reach the base class's
        // preTranslateMessage.
        return msg.wParam == 0;
    }
    if (msg.message == tv::ui::WM_IME_CHAR && msg.wParam == tv::ime::kFullWidthSpace) {
        // The full-width space typed on a choice control is a press and release of Space, handled as
        // such keys are.
        const Kind kind = classify(msg.hwnd).kind;
        const bool ctrl = currentModifiers() & kCtrl;
        const bool choice = kind == Kind::DropListCombo || kind == Kind::ListBox || kind == Kind::ListView;
        // Buttons qualify in either mode, choice controls just with window operation on, and an
        // editable combo box needs Ctrl as well. Elsewhere the character goes on as typed text.
        if (!isButton(kind) && !(m_windowOperation && (choice || (kind == Kind::EditCombo && ctrl))))
            return tv::ui::Dialog::preTranslateMessage(msg);
        for (const auto& [message, type] :
             {std::pair{tv::ui::WM_KEYDOWN, QEvent::KeyPress}, std::pair{tv::ui::WM_KEYUP, QEvent::KeyRelease}}) {
            // The scan code goes where OnDialogKey reads it. With window operation off, a button
            // keeps VK_SPACE and so gets a posted press and release of Space.
            MSG key{msg.hwnd, message, VK_SPACE, static_cast<tv::ui::LPARAM>(kSpaceScanCode) << 16};
            OnDialogKey(key);
            // A key that was eaten has already done its work and must not be posted.
            if (key.wParam != 0)
                postKeyEvent(msg.hwnd, type, static_cast<int>(key.wParam), currentModifiers(), kSpaceScanCode);
        }
        return true;
    }
    return tv::ui::Dialog::preTranslateMessage(msg);
}

// Returns the row of the new entry, or -1 when the id is not a QListWidget or it would be one list
// more than kMaxOwnerDrawn.
int CBaseDialog::AddItem(int id, const CBaseDialogItem& item)
{
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(id));
    if (!list)
        return -1;
    // The first entry of a list registers its id and installs the delegate; later entries skip
    // this and use up no further slot.
    if (!std::count(m_ownerDrawIds, m_ownerDrawIds + m_ownerDrawCount, id)) {
        if (m_ownerDrawCount >= kMaxOwnerDrawn)
            return -1;
        m_ownerDrawIds[m_ownerDrawCount++] = id;
        // The list is made the delegate's parent because setItemDelegate does not take ownership.
        list->setItemDelegate(new ItemDelegate(list));
    }
    auto* entry = new QListWidgetItem(QString::fromStdString(tv::cp::toUtf8(item.text)));
    if (item.imageKind == 1 && !item.bitmap.isNull()) {
        QPixmap bitmap = item.bitmap;
        // Pixels of exactly this colour become transparent. This works on a copy, as the caller's
        // item is const.
        bitmap.setMask(bitmap.createMaskFromColor(QColor(0, 128, 128)));
        entry->setData(Qt::DecorationRole, bitmap);
    }
    list->addItem(entry);
    // Asked from the list rather than taken from the count, because a sorted list may place the
    // entry elsewhere.
    return list->row(entry);
}

int CBaseDialog::AddBitmapItem(int id, const std::string& text, const QPixmap& bitmap)
{
    return AddItem(id, {text, bitmap.isNull() ? 0 : 1, bitmap, bitmap.width(), bitmap.height()});
}

// The length is in code page 932 bytes, not characters. An entry with no text gives 0, while a
// missing list or an index out of range gives -1 and leaves text empty.
int CBaseDialog::GetItemText(int id, int index, std::string& text) const
{
    text.clear();
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(id));
    QListWidgetItem* entry = list ? list->item(index) : nullptr;
    if (!entry)
        return -1;
    text = tv::cp::fromUtf8(entry->text().toStdString());
    return static_cast<int>(text.size());
}

int CBaseDialog::GetItemText(int id, int index, char* buffer, int size) const
{
    std::string text;
    const int length = GetItemText(id, index, text);
    // Text that does not fit is refused rather than cut, and the buffer stays untouched. Two
    // double-byte characters take 4 bytes, so size must be at least 5 for the closing NUL.
    if (length < 0 || !buffer || length + 1 > size)
        return -1;
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(length) + 1);
    return length;
}
