#pragma once
// Current row and row count of the choice controls (list boxes, list views, combo boxes), as the
// keyboard handling of dialogs reads and sets them.

class QAbstractItemView;
class QComboBox;

// A combo box's list is dropped down.
bool listOpen(const QComboBox* combo);

struct ChoiceRows {
    int current = -1;
    int count = 0;
    bool first() const { return current == 0; }
    bool last() const { return count > 0 && current == count - 1; }
};

// selectedOnly: a current row that is not selected counts as none.
ChoiceRows rowsOf(const QAbstractItemView* view, bool selectedOnly);
// The row current in the open list, else the combo box's current item.
ChoiceRows rowsOf(const QComboBox* combo);
// Makes the row the combo box's current item, in its open list as well.
void selectRow(QComboBox* combo, int row);
