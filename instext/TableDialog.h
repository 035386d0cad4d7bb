#pragma once
// CTableDialog: a dialog run from a table of items, operated by keyboard alone.
//
// The controls come from a dialog template of the library (registered under its resource number);
// the table names the controls the engine drives, in the order of their keyboard groups. Tab and
// Shift+Tab, Up and Down, and Enter move from group to group (wrapping); Left, Right and Space move
// within a group or an item (check mark, radio member, default push button, combo or list entry,
// option static). Enter on a push button reports it; on the last group (or with Shift) Enter is OK.
//
// Notifications go to an optional host window (tv::ui::SendMessage): the item's message with the
// control id as wParam and (key << 16) + event as lParam, key being the virtual key the engine last
// handled (0 after a mouse press). The host can approve OK (the OK message answers non-zero) and is
// told once the controls are sorted (the init message, lParam the dialog).
//
// Values and texts set before the dialog runs are kept and shown when it starts; after the dialog has
// ended its final values and texts stay readable. A text edit's limit counts code page 932 bytes, as
// the texts are read back into byte buffers.

#include "platform/ui/Dialog.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSlider;

// One control of the table. The table ends with an item whose id is -1.
struct TableDialogItem {
    int id;
    std::uint16_t flags;
    std::uint16_t notifyMask;
    unsigned message; // sent to the host for this item; 0 for none
    const void* text; // TableItemString: the string shown; TableItemNumber: points to the int shown
    int limit;        // edit: the most bytes (0: 256); TableItemNumber: the range, min low 16, max high 16 bits
    int value;        // check state, member of a group, or entry of a combo or list box
};

struct TableDialogHeader {
    const int* resource;
    const TableDialogItem* items;
};

// Flags of TableDialogItem.
enum TableItemFlag : std::uint16_t {
    TableGroupStart = 0x01,
    TableItemDisabled = 0x02,
    TableGroupDisabled = 0x04,
    TableItemString = 0x08,
    TableItemNumber = 0x10,
    TableComboTrackbar = 0x20,
    TableGroupMembers = 0x40, // set by the engine on a group's first item when it has several members
};

// Notify mask bits, also the event codes of the notifications.
enum TableEvent : unsigned {
    TableGroupEnter = 1,
    TableGroupLeave = 2,
    TableItemEnter = 4,
    TableItemLeave = 8,
    TablePushed = 16,
    TableSelChanged = 32,
    TableDoubleClick = 64,
};

// A dialog template: makes the dialog's controls (each with its id, through AddControl) and its
// title. A push button created with setDefault(true) is a default push button of the template.
using TableDialogTemplate = std::function<void(tv::ui::Dialog& dialog)>;
void AddTableDialogTemplate(int resource, TableDialogTemplate make);

class CTableDialog : public tv::ui::Dialog {
public:
    // Control types and kinds of the item records.
    enum class Type { None, Button, Combo, Edit, List, Static };
    enum class Kind { None, Push, Radio, Check, ComboTrackbar, Numeric, NumericUpDown, OwnerDrawn };

    // host may be null (no notifications, no approval). Throws std::invalid_argument for a resource
    // without a template.
    CTableDialog(const TableDialogHeader& header, QWidget* host, unsigned initMessage, unsigned okMessage);
    ~CTableDialog() override;

    void SetItemValue(int id, int value);
    int GetItemValue(int id) const;
    // limit -1 keeps the limit; text null keeps the text.
    void SetItemText(int id, int limit, const char* text);
    // A text edit: its text, cut to fit size bytes with the NUL on a character boundary; a numeric
    // edit: its number as an int (size at least 4). Returns the bytes of text written (4 for a number),
    // 0 for another item.
    int GetItemText(int id, char* buffer, int size) const;
    void EnableItem(int id, bool enable, bool wholeGroup);
    // select: once running, an edit's text is selected and the control gets the focus.
    void SetFocusToItem(int id, bool select);
    int GetFocusItemId() const;

    // The engine's state word.
    enum State : unsigned {
        StateKeys = 0x01,
        StateNotPainted = 0x02,
        StateSorted = 0x04,
        StateDestroyed = 0x08,
        StateImeClosed = 0x10,
        StateOptionStatics = 0x20,
    };
    unsigned state() const { return m_state; }

    bool OnInitDialog() override;
    void OnOK() override;
    void done(int result) override;

private:
    struct Entry;
    class ItemFilter;
    friend class ItemFilter;

    Entry* find(int id);
    const Entry* find(int id) const;
    int indexOf(const Entry* e) const;
    // First item of the group that holds item i, and the number of its members.
    int groupStart(int i) const;
    int groupSize(int start) const;
    bool isPushButton(const Entry& e) const;
    // Whether Tab may enter the group: its first item is not group-disabled, and a single item is enabled.
    bool groupUsable(int start) const;
    bool classify(Entry& e);
    void applyInitialState(Entry& e, int index);
    int liveValue(const Entry& e) const;
    void storeFinal();

    bool handleKey(int index, int vk, bool shift);
    void moveGroup(bool forward);
    void moveWithin(int index, bool forward);
    void enter(int index);
    void makeCurrent(int index, bool giveFocus);
    void focusEntered(int index);
    void setDefaultButton(QWidget* button);
    void selectStatic(int index);
    void paintStatics(int start);
    void notify(const Entry& e, unsigned event, int key);
    void selectionCommand(const Entry& e, int selection);

    std::vector<Entry> m_items;
    int m_groups = 0;
    QPointer<QWidget> m_host;
    unsigned m_initMessage;
    unsigned m_okMessage;
    unsigned m_state = StateKeys | StateNotPainted;
    int m_group = 0;      // first item of the current group
    int m_current = 0;    // current item
    int m_focusItem = -1; // the item whose control had the focus last
    QPointer<QWidget> m_defaultButton;
    int m_lastKey = 0;
    bool m_shift = false;
    bool m_imeWasOpen = false;
    bool m_hostMovedFocus = false; // SetFocusToItem moved the focus while a notification ran
    std::vector<std::unique_ptr<ItemFilter>> m_filters;
};
