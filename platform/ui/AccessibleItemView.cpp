/*
 * Presents an item view to assistive technology as one flat table: ViewTable stands for the view,
 * and ViewCell for a column header or a model cell below it. useOwnAccessibleTable marks a view
 * with a property, and the factory ownTable makes a ViewTable for marked views only. Requests by
 * child number or by row and column end in ViewTable::cell, which registers a ViewCell with Qt and
 * keeps its id in m_cells. Cells copy no text or state; they read the view and its model at each
 * query. A model change or the end of the table drops the kept cells.
 */
#include "platform/ui/AccessibleItemView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

#include <utility>

namespace tv::ui {

namespace {

const char* const kOwnTableProperty = "tvOwnAccessibleTable";

// Null for a view that is not a tree view. The code below uses this to tell a table with columns
// and a header from a plain list of one column.
QHeaderView* headerOf(const QAbstractItemView* view)
{
    auto* tree = qobject_cast<const QTreeView*>(view);
    return tree ? tree->header() : nullptr;
}

// A cell of a row, or a column header (section >= 0).
class ViewCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // The index is stored as a persistent one: it follows its cell when rows are inserted or
    // removed above it and becomes invalid when the cell's own row goes. m_section stays -1, which
    // marks a cell that is not a header.
    ViewCell(QAbstractItemView* view, const QModelIndex& index) : m_view(view), m_index(index) {}
    ViewCell(QAbstractItemView* view, int section) : m_view(view), m_section(section) {}

    bool isHeader() const { return m_section >= 0; }
    int section() const { return m_section; }
    QModelIndex index() const { return m_index; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt takes the returned address as the requested interface. With two base classes the
        // addresses differ, so the pointer must be cast to that base before it becomes a void
        // pointer.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }
    bool isValid() const override
    {
        if (!m_view || !m_view->model())
            return false;
        // A section is a bare number that nothing updates, so it is checked against the present
        // column count: section 3 is no longer valid once only three columns are left.
        return isHeader() ? m_section < m_view->model()->columnCount(m_view->rootIndex()) : m_index.isValid();
    }
    // No QObject stands behind a cell, so Qt cannot drop its interface along with one. ViewTable
    // has to delete it by its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        QString name;
        if (isHeader()) {
            const QAbstractItemModel* model = m_view->model();
            // A text the model gives for accessibility goes before the displayed one, for headers
            // and cells alike.
            name = model->headerData(m_section, Qt::Horizontal, Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? model->headerData(m_section, Qt::Horizontal, Qt::DisplayRole).toString() : name;
        }
        name = m_index.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        if (isHeader()) {
            QHeaderView* header = headerOf(m_view.data());
            if (!header || header->isHidden())
                return {};
            // The section position already takes horizontal scrolling into account. A section at
            // 120 in a header viewport whose corner is at (300, 200) on the screen starts at (420,
            // 200).
            return QRect(header->viewport()->mapToGlobal(QPoint(header->sectionViewportPosition(m_section), 0)),
                         QSize(header->sectionSize(m_section), header->height()));
        }
        // visualRect counts from the viewport, not from the view, so the viewport must do the
        // mapping; otherwise the header and frame would shift the result.
        const QRect r = m_view->visualRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override
    {
        if (isHeader())
            return QAccessible::ColumnHeader;
        // Goes with the role ViewTable takes: cells in a table, list items in a list.
        return headerOf(m_view.data()) ? QAccessible::Cell : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (isHeader()) {
            const QHeaderView* header = headerOf(m_view.data());
            s.invisible = !header || header->isHidden();
            return s;
        }
        // A cell scrolled out of sight stays a valid child and can still be selected or focused;
        // it is only reported as not visible.
        if (!m_view->isVisible() || !m_view->visualRect(m_index).intersects(m_view->viewport()->rect())) {
            s.invisible = true;
            s.offscreen = true;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        // The one object that claims the focus: the current cell, only while its view has the focus.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == QModelIndex(m_index);
        return s;
    }

    bool isSelected() const override
    {
        return !isHeader() && m_view && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return isHeader() ? m_section : m_index.column(); }
    int rowIndex() const override { return isHeader() ? -1 : m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null when the view is destroyed, which isValid() checks before anything else is
    // read.
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
    int m_section = -1;
};

class ViewTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ViewTable(QAbstractItemView* view)
            : QAccessibleWidget(view, headerOf(view) ? QAccessible::Table : QAccessible::List)
    {}
    // The cells are registered in Qt's global cache and would outlive the table if they were not
    // deleted here.
    ~ViewTable() override { dropCells(); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return headerCells() + rowCount() * columnCount(); }

    QAccessibleInterface* child(int i) const override
    {
        if (i < 0 || i >= childCount())
            return nullptr;
        if (i < headerCells())
            return cell(i, QModelIndex(), i);
        // The column count cannot be zero here, since childCount() would then be 0 and the range
        // check above would have returned. With three columns and two rows there are 3 + 6 = 9
        // children; child 7 gives 7 - 3 = 4, which is row 1, column 1.
        const int columns = columnCount();
        return cell(i, model()->index((i - headerCells()) / columns, (i - headerCells()) % columns, root()), -1);
    }

    // The inverse of child(): with three columns, row 1, column 1 gives 3 + 1 * 3 + 1 = 7.
    // Anything that is not a valid cell of this very table gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* c = dynamic_cast<const ViewCell*>(child);
        if (!c || !c->isValid() || c->parent() != this)
            return -1;
        if (c->isHeader())
            return c->section();
        return headerCells() + c->index().row() * columnCount() + c->index().column();
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates, while indexAt() expects those of the viewport.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        // The same condition as for the focused state in ViewCell::state(), so that the table and
        // the cell name the same focus.
        return view()->hasFocus() && current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // With a current row, the row's cell holds the focus, not the view around it.
        if (s.focused && view()->currentIndex().isValid())
            s.focused = false;
        const auto mode = view()->selectionMode();
        s.multiSelectable = mode == QAbstractItemView::MultiSelection;
        s.extSelectable = mode == QAbstractItemView::ExtendedSelection;
        return s;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        // Row and column are checked before they are joined into one number. With three columns,
        // row 0, column 3 would otherwise give 3 + 0 + 3 = 6, the first cell of row 1.
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        return child(headerCells() + row * columnCount() + column);
    }
    // A list view counts as one column, however many its model has.
    int columnCount() const override { return headerOf(view()) ? model()->columnCount(root()) : 1; }
    int rowCount() const override { return model() ? model()->rowCount(root()) : 0; }
    int selectedCellCount() const override { return int(selectedIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selectedIndexes())
            if (QAccessibleInterface* c = cellAt(index.row(), index.column()))
                cells.push_back(c);
        return cells;
    }
    QString columnDescription(int column) const override
    {
        return model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        // A row is listed only when all its columns are selected.
        if (QItemSelectionModel* selection = view()->selectionModel())
            for (const QModelIndex& index : selection->selectedRows())
                rows.push_back(index.row());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, root());
    }
    // Selection stays with the user's keys: a screen reader's selection would choose for them.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Child numbers shift when rows or columns change: in a view with three header cells, a row
    // inserted at the top moves the old first cell from 3 to 6. All kept cells are dropped and
    // made anew on demand.
    void modelChange(QAccessibleTableModelChangeEvent*) override { dropCells(); }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    QAbstractItemModel* model() const { return view()->model(); }
    QModelIndex root() const { return view()->rootIndex(); }
    // A tree view counts its header's cells first (hidden or not), as it does in its events.
    int headerCells() const { return headerOf(view()) ? columnCount() : 0; }
    QModelIndexList selectedIndexes() const
    {
        QItemSelectionModel* selection = view()->selectionModel();
        return selection ? selection->selectedIndexes() : QModelIndexList{};
    }

    // The interface of child i, made once and kept while it still stands for the same cell.
    QAccessibleInterface* cell(int i, const QModelIndex& index, int section) const
    {
        // A kept cell is used again only if it still stands for what is asked. If its persistent
        // index has moved to another row, the comparison fails and the cell is replaced. If Qt no
        // longer knows the id, kept is null and only the entry is removed.
        if (const auto it = m_cells.constFind(i); it != m_cells.constEnd()) {
            // The cast holds because only ViewCell objects are ever registered under the ids in
            // m_cells.
            auto* kept = static_cast<ViewCell*>(QAccessible::accessibleInterface(*it));
            if (kept && kept->isValid() && kept->section() == section && kept->index() == index)
                return kept;
            if (kept)
                QAccessible::deleteAccessibleInterface(*it);
            m_cells.erase(it);
        }
        auto* made = section >= 0 ? new ViewCell(view(), section) : new ViewCell(view(), index);
        // From here on Qt's cache owns the cell; it must be deleted through its id, never
        // directly.
        m_cells.insert(i, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    void dropCells() const
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

    // Ids of the cells made so far, by child number. Mutable because the const query methods
    // create cells on demand.
    mutable QHash<int, QAccessible::Id> m_cells;
};

// Null for a view that is not marked, so that Qt goes on to its other factories.
QAccessibleInterface* ownTable(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    return view && view->property(kOwnTableProperty).toBool() ? new ViewTable(view) : nullptr;
}

} // namespace

void useOwnAccessibleTable(QAbstractItemView* view)
{
    static const bool installed = (QAccessible::installFactory(ownTable), true);
    (void)installed;
    // A second call ends here, so a table already handed out stays in use.
    if (!view || view->property(kOwnTableProperty).toBool())
        return;
    // The mark must be set before the query below, because that query may already call ownTable,
    // which reads it.
    view->setProperty(kOwnTableProperty, true);
    // An interface Qt made while the view was being built is dropped; the next query makes ours.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view);
    // The query returns either an older interface from Qt's cache or a ViewTable just made; only
    // the former is removed.
    if (made && !dynamic_cast<ViewTable*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace tv::ui
