/*
 * Reads the current row and row count of list views and combo boxes into ChoiceRows and moves a
 * combo box to a row. Reading and moving both ask listOpen first, because an open list keeps a
 * current row of its own.
 */
#include "shared/ChoiceRows.h"

#include <QAbstractItemView>
#include <QComboBox>

bool listOpen(const QComboBox* combo) { return combo->view() && combo->view()->isVisible(); }

ChoiceRows rowsOf(const QAbstractItemView* view, bool selectedOnly)
{
    ChoiceRows rows;
    // Without a model the result stays at -1 and 0, so first() and last() are both false.
    if (!view->model())
        return rows;
    rows.count = view->model()->rowCount(view->rootIndex());
    const QModelIndex cur = view->currentIndex();
    if (cur.isValid() && (!selectedOnly || (view->selectionModel() && view->selectionModel()->isSelected(cur))))
        rows.current = cur.row();
    return rows;
}

ChoiceRows rowsOf(const QComboBox* combo)
{
    ChoiceRows rows{combo->currentIndex(), combo->count()};
    if (listOpen(combo) && combo->view()->currentIndex().isValid())
        rows.current = combo->view()->currentIndex().row();
    return rows;
}

void selectRow(QComboBox* combo, int row)
{
    combo->setCurrentIndex(row);
    // rowsOf prefers the open list's row, so a list left behind here would make the next read
    // return the old row.
    if (listOpen(combo))
        combo->view()->setCurrentIndex(combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex()));
}
