#pragma once
// The accessible table of a speaking list view (a tree view without children, or a list view) for
// assistive technology. Qt's own marks the current row of every such view as focused, whether the
// view has the focus or not, and the view as well: after Tab into one list three objects claimed the
// focus. Here exactly one does: the current cell while its view has the focus (the view itself only
// while it has no current row). Children are numbered as Qt's views number them in their focus and
// selection events: a tree view's header cells first, then its rows; a list view's rows.

class QAbstractItemView;

namespace tv::ui {

// Gives the view this accessible table (an interface made for it before is dropped).
void useOwnAccessibleTable(QAbstractItemView* view);

} // namespace tv::ui
