/*
 * Shows the mails of one box as a sorted table and runs the commands on them: open, delete, move,
 * mark, search, sort and read aloud. Fill, Refill and SortByColumn sort the row store and then set
 * the focus through focusItem; onFocusMoved keeps a copy of the focused row and passes it to the
 * frame for the title and preview. The table model holds no mail data, only a count and a box
 * number, and fetches rows from the store it shares with the view. Model rows and m_focused count
 * from 0 while the store counts from 1, hence the many "+ 1". Changes to the store have to be
 * followed by a model reset or RowsChanged, or the table shows old content.
 */
#include "mllist/MlListView.h"

#include "engine/core/MailData.h"
#include "mllist/MlCommands.h"
#include "mllist/MlListFrame.h"
#include "mllist/MlListUi.h"
#include "mllist/core/MailHelper.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/codepage/TextTemplate.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxRecentList.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <memory>

using tv::cp::sj;
using namespace tv::ui;

namespace {

constexpr unsigned kQuestion = 36; // Yes/No with the question icon
constexpr unsigned kStop = 16;

} // namespace

namespace tv {

// The list is flat: a valid parent is a row, and rows have no children.
int MlListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int MlListModel::columnCount(const QModelIndex& parent) const
{
    // Receiving boxes have columns 0 to 5; the others add column 6 for Bcc.
    return parent.isValid() ? 0 : isReceivingBox(m_box) ? 6 : 7;
}

QVariant MlListModel::data(const QModelIndex& index, int role) const
{
    // While a delete or move is running the model answers with nothing, so a repaint in the middle
    // of it does not fetch rows from a store that is changing.
    if (m_suppressed || !index.isValid() || (role != Qt::DisplayRole && role != Qt::FontRole))
        return {};
    MlMailRow row;
    if (!m_rows.FetchRow(index.row() + 1, row, false))
        return {};
    const bool receiving = isReceivingBox(m_box);
    if (role == Qt::FontRole) {
        QFont font;
        // Bold marks what still waits for something: unread mails in a receiving box, queued ones
        // elsewhere.
        font.setBold(receiving ? !row.Read : row.SendState == int(SendState::Queued));
        return font;
    }
    switch (index.column()) {
    case 0:
        if (receiving)
            return row.Read ? QStringLiteral("○") : QStringLiteral("●");
        return row.SendState == int(SendState::Draft)    ? QStringLiteral("△")
               : row.SendState == int(SendState::Queued) ? QStringLiteral("▲")
                                                         : QStringLiteral("◇");
    case 1:
        return row.Attach ? QStringLiteral("＠") : QString();
    case 2:
        return tv::ui::toQt(row.Subject);
    // One column serves both directions: the sender in a receiving box, the recipients in the
    // others. The header text follows the same test.
    case 3:
        return tv::ui::toQt(formatAddressList(receiving ? row.From : row.To, NameJoin::Comma));
    case 4:
        return tv::ui::toQt(row.Date);
    case 5:
        return tv::ui::toQt(formatAddressList(row.Cc, NameJoin::Comma));
    case 6:
        return tv::ui::toQt(formatAddressList(row.Bcc, NameJoin::Comma));
    default:
        return {};
    }
}

QVariant MlListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole && section < 2)
        return tv::ui::toQt(sj(section == 0 ? "状態" : "添付")); // the mark columns have no header text
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const bool receiving = isReceivingBox(m_box);
    switch (section) {
    case 2:
        return tv::ui::toQt(sj("題名"));
    case 3:
        return tv::ui::toQt(sj(receiving ? "差出人" : "宛先"));
    case 4:
        return tv::ui::toQt(sj(receiving ? "受信日時" : m_box == BoxOutbox ? "作成日時" : "送信日時"));
    case 5:
        return tv::ui::toQt(sj("ＣＣ"));
    case 6:
        return tv::ui::toQt(sj("ＢＣＣ"));
    default:
        return QString();
    }
}

// Widths are measured in the bold font because bold rows are the widest. With a square 16 pixels
// wide, the first mark column gets 18, the second 16 and a text column the width of 19 squares,
// each plus a cell margin on both sides.
std::array<int, 7> mailListColumnWidths(const QFont& bold)
{
    const QFontMetrics m(bold);
    const int square = m.horizontalAdvance(QStringLiteral("■"));
    const int wide = m.horizontalAdvance(QString(19, QChar(u'■')));
    const int date = m.horizontalAdvance(QStringLiteral("00/00/00 MM:MM"));
    std::array<int, 7> widths{square + 2, square, wide, wide, date, wide, wide};
    for (int& w : widths)
        w += 2 * pmx::kCellMargin;
    return widths;
}

void MlListModel::Reset(int count, int boxPosition)
{
    // Count and box change together inside the reset, since the box decides the number of columns
    // and the view must not see one without the other.
    beginResetModel();
    m_count = count;
    m_box = boxPosition;
    endResetModel();
}

void MlListModel::RowsChanged()
{
    // An empty list has no last row to name: m_count - 1 would be -1 and give an invalid index.
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_count - 1, columnCount() - 1));
}

} // namespace tv

// Settings are loaded first because the starting sort column comes from them. The selection model
// is connected only after SetListModel, since setting a model on a Qt view replaces its selection
// model and would drop an earlier connection.
CMlListView::CMlListView(CMlListFrame* frame) : CPmxListView(frame), m_owner(frame)
{
    Settings().Load(PMXS_MLLISTVIEW);
    m_sortColumn = tv::sortColumnFromSetting(Settings().GetSortListItem());
    m_model = new tv::MlListModel(m_rows, this);
    SetListModel(m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Keyboard, mouse and program moves of the current row all arrive here. An invalid index
    // becomes -1, which onFocusMoved ignores.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onFocusMoved(current.isValid() ? current.row() : -1); });
    connect(header(), &QHeaderView::sectionClicked, this,
            [this](int section) { SortByColumn(tv::SortColumn(section)); });

    auto on = [this](unsigned id, void (CMlListView::*handler)()) {
        m_commands.on(id, [this, handler] { (this->*handler)(); });
    };
    header()->setStretchLastSection(false);
    on(ID_ML_OPEN, &CMlListView::onOpen);
    on(ID_ML_OPEN_OR_EDIT, &CMlListView::onOpen);
    on(ID_ML_REEDIT, &CMlListView::onReEdit);
    on(ID_ML_DELETE, &CMlListView::onDelete);
    on(ID_ML_DELETE_ALL, &CMlListView::onDeleteAll);
    on(ID_ML_MOVE, &CMlListView::onMove);
    on(ID_ML_READ_BODY, &CMlListView::onReadBody);
    on(ID_ML_READ_STATE, &CMlListView::onListState);
    on(ID_ML_CONTINUOUS, &CMlListView::onContinuousReading);
    on(ID_ML_SIMPLIFIED, &CMlListView::onSimplified);
    on(ID_ML_SELECT_ALL, &CMlListView::onSelectAll);
    on(ID_ML_TAB_BACK, &CMlListView::onBack);
    on(ID_ML_MAKE_RULE, &CMlListView::onMakeRule);
    on(ID_ML_ORDER_NEXT, &CMlListView::onNextOrder);
    m_commands.on(ID_ML_MARKREAD, [this] { onMark(true); });
    m_commands.on(ID_ML_MARKUNREAD, [this] { onMark(false); });
    m_commands.on(ID_ML_REPLY, [this] {
        MlMailRow row;
        // Repeats the conditions of the command's update handler, so a command that arrives while
        // they do not hold beeps instead of opening a compose window.
        if (!IsReceivingBox() || GetSelectedCount() != 1 || !GetFocusedRow(row))
            return beep(1);
        m_owner->OpenCompose(row, ComposeType::Reply);
    });
    m_commands.on(ID_ML_FORWARD, [this] {
        MlMailRow row;
        if (m_box.box == BoxOutbox || GetSelectedCount() != 1 || !GetFocusedRow(row))
            return beep(1);
        m_owner->OpenCompose(row, ComposeType::Forward);
    });
    m_commands.on(ID_ML_SEARCH, [this] { onSearch(1, true); });
    m_commands.on(ID_ML_SEARCH_DOWN, [this] { onSearch(1, false); });
    m_commands.on(ID_ML_SEARCH_UP, [this] { onSearch(-1, false); });
    m_commands.on(ID_ML_ORDER_DATE, [this] { onSortCommand(tv::SortColumn::Date); });
    m_commands.on(ID_ML_ORDER_STATE, [this] { onSortCommand(tv::SortColumn::State); });
    m_commands.on(ID_ML_ORDER_QUEUED, [this] { onSortCommand(tv::SortColumn::State); });
    m_commands.on(ID_ML_ORDER_NAME, [this] { onSortCommand(tv::SortColumn::Name); });
    m_commands.on(ID_ML_READ_ROW, [this] {
        // This command reads the row in the standard mode whatever mode is chosen. The mode is put
        // back at once, so the user's choice stays.
        const ReadingMode saved = m_mode;
        m_mode = ReadingMode::Standard;
        speech().Speak(BuildItemSpeech().c_str());
        m_mode = saved;
    });
    m_commands.on(ID_ML_READ_ATTACH, [this] {
        MlMailRow row;
        if (!GetFocusedRow(row))
            return beep(3);
        CMlMailHelper helper;
        const std::string text = helper.AttachmentSummary(row);
        if (!text.empty())
            speech().Speak(text.c_str(), 1, 1);
    });
    m_commands.on(ID_ML_MODE_PREV, [this] { onReadingMode(-1); });
    m_commands.on(ID_ML_MODE_NEXT, [this] { onReadingMode(1); });
    addUpdateHandlers();
    ApplyFont(Settings().GetFontZoom());
}

void CMlListView::ApplyFont(const PmxFontZoom* font)
{
    CPmxListView::ApplyFont(font);
    // Column widths come from the font, so they are worked out again after the base class has
    // applied it.
    layOutColumns();
    if (currentIndex().isValid()) {
        doItemsLayout();
        scrollTo(currentIndex());
    }
}

void CMlListView::layOutColumns()
{
    QFont bold = this->font();
    bold.setWeight(QFont::Bold);
    const std::array<int, 7> widths = tv::mailListColumnWidths(bold);
    for (int c = 0; c < model()->columnCount(); ++c)
        header()->resizeSection(c, widths[size_t(c)]);
    header()->setVisible(Settings().IsBelowBorder(BORDER_SUBBAR) != 0);
    // From BoderMlImage on, the list starts at the subject: the marks are out of view.
    const int images = Settings().IsBelowBorder(BORDER_MLIMAGE) ? 0 : widths[0] + widths[1];
    // The scroll bar's range must match the new column widths before its value is set, because Qt
    // clamps a value to the range in force at that moment.
    updateGeometries();
    horizontalScrollBar()->setValue(images);
}

// Keeps the horizontal position through a scroll. The base class may scroll sideways to show the
// target cell, which would undo the offset that layOutColumns sets to hide the mark columns.
void CMlListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int x = horizontalScrollBar()->value();
    CPmxListView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(x);
}

void CMlListView::addUpdateHandlers()
{
    // The test is stored by value in the handler, as it runs long after this method has returned.
    auto when = [this](unsigned id, std::function<bool()> test) {
        m_commands.onUpdate(id, [test](CmdUI& ui) { ui.Enable(test()); });
    };
    const auto mails = [this] { return m_rows.Count() > 0; };
    const auto oneSelected = [this] { return m_rows.Count() > 0 && GetSelectedCount() == 1; };
    const auto focusAndSelection = [this] { return m_rows.Count() > 0 && m_focused >= 0 && GetSelectedCount() > 0; };
    const auto twoOrMore = [this] { return m_rows.Count() > 1; };
    for (unsigned id : {ID_ML_REEDIT, ID_ML_OPEN_OR_EDIT})
        when(id, oneSelected);
    m_commands.onUpdate(ID_ML_OPEN, [this, oneSelected](CmdUI& ui) {
        ui.Enable(oneSelected());
        ui.SetText(sj(m_box.box == BoxOutbox ? "編集する(&O)\tEnter" : "参照する(&O)\tEnter"));
    });
    when(ID_ML_DELETE, focusAndSelection);
    when(ID_ML_DELETE_ALL, mails);
    // Needs at least four boxes, the same limit that onMove checks from the other side with "<=
    // 3".
    when(ID_ML_MOVE, [this, focusAndSelection] {
        return IsReceivingBox() && m_rows.Engine() && (*m_rows.Engine())(m_box.account, PVQS_EV_BOXCOUNT) >= 4 &&
               focusAndSelection();
    });
    when(ID_ML_MARKREAD, [this] {
        // A single selected mail must still be unread for this to make sense. With two or more the
        // states may be mixed, so the command is offered without looking at them.
        return IsReceivingBox() && m_rows.Count() > 0 && m_focused >= 0 &&
               (GetSelectedCount() >= 2 || !m_focusedRow.Read);
    });
    when(ID_ML_MARKUNREAD, [this] {
        return IsReceivingBox() && m_rows.Count() > 0 && m_focused >= 0 &&
               (GetSelectedCount() >= 2 || m_focusedRow.Read);
    });
    when(ID_ML_REPLY, [this, oneSelected] { return IsReceivingBox() && oneSelected(); });
    when(ID_ML_FORWARD, [this, oneSelected] { return m_box.box != BoxOutbox && oneSelected(); });
    for (unsigned id : {ID_ML_SEARCH, ID_ML_SEARCH_DOWN, ID_ML_SEARCH_UP})
        when(id, twoOrMore);
    m_commands.onUpdate(ID_ML_ORDER_DATE, [this, twoOrMore](CmdUI& ui) {
        ui.Enable(twoOrMore());
        ui.SetCheck(m_sortColumn == tv::SortColumn::Date);
    });
    m_commands.onUpdate(ID_ML_ORDER_NAME, [this, twoOrMore](CmdUI& ui) {
        ui.Enable(twoOrMore());
        ui.SetCheck(m_sortColumn == tv::SortColumn::Name);
    });
    // Both command ids stand for the same sort by state. The text depends on the box: read and
    // unread in a receiving one, queued and draft in the others.
    for (unsigned id : {ID_ML_ORDER_STATE, ID_ML_ORDER_QUEUED})
        m_commands.onUpdate(id, [this](CmdUI& ui) {
            ui.Enable(stateOrderAllowed());
            ui.SetCheck(m_sortColumn == tv::SortColumn::State);
            ui.SetText(sj(IsReceivingBox() ? "開封と未開封に(&O)" : "送信待ちと下書きに(&O)"));
        });
    when(ID_ML_MAKE_RULE, [this, oneSelected] {
        return (m_owner->GetContInfo().flags[0] & PMXC0_SORTRULE) && m_owner->GetParentInfo().notify &&
               m_rows.Engine() && (*m_rows.Engine())(m_box.account, PVQS_EV_BOXCOUNT) >= 4 && oneSelected();
    });
    for (unsigned id : {ID_ML_READ_ROW, ID_ML_READ_BODY, ID_ML_READ_ATTACH, ID_ML_READ_STATE, ID_ML_CONTINUOUS,
                        ID_ML_MODE_PREV, ID_ML_MODE_NEXT, ID_ML_SELECT_ALL})
        when(id, mails);
    m_commands.onUpdate(ID_ML_SIMPLIFIED,
                        [this](CmdUI& ui) { ui.SetCheck(m_owner->GetContOption()->NoVoiceDate != 0); });
}

// Shows a box, or the same box again. With mail set, account and box unchanged the focus stays at
// its row number and the reading mode is kept; otherwise the mode returns to standard and a
// negative request leaves the choice of row to FocusForRequest.
void CMlListView::Fill(const MlEngine* engine, intptr_t mailSet, const PmxBoxInfo& box)
{
    int request = m_focused;
    if (mailSet != m_rows.MailSet() || box.account != m_box.account || box.box != m_box.box) {
        request = box.box <= 0 ? -2 : -1;
        m_mode = ReadingMode::Standard;
    }
    m_box = box;
    m_rows.Reset(engine, mailSet, box.box);
    // The Bcc column exists only in outgoing boxes: a receiving box sorts by date instead.
    if (m_sortColumn == tv::SortColumn::Bcc && tv::isReceivingBox(box.box))
        m_sortColumn = tv::SortColumn::Date;
    populate(request);
}

void CMlListView::Refill(int focusRequest)
{
    // The action that refills says its result and announces the view: the new focus row is not
    // spoken on its own.
    SetItemSpeech(false);
    // The count has to be read again before populate, which sizes the model and limits the focus
    // by it.
    m_rows.Recount();
    populate(focusRequest);
    SetItemSpeech(true);
}

void CMlListView::Clear()
{
    // The store is let go first, while m_box still holds the box number passed to it. The zeroed
    // account left afterwards is what AnnounceView and paintEvent take to mean that no box is
    // shown.
    m_rows.Reset(nullptr, 0, m_box.box);
    m_box = PmxBoxInfo{};
    m_focused = -1;
    m_model->Reset(0, 1);
}

// Rebuilds the table from the store: empty the model, sort, give the model its new count, lay out
// the columns, then set the focus.
void CMlListView::populate(int focusRequest)
{
    // An empty model keeps the view from asking for rows while the sort reorders them. With
    // m_focused at -1 the next focus fetches its row afresh, even when the row number is the same
    // as before.
    m_model->Reset(0, m_box.box);
    m_focused = -1;
    if (m_rows.Count() <= 0) {
        layOutColumns();
        // An empty box gets no focus change, so the title and preview are updated from here.
        m_owner->UpdateTitle(-1, 0, nullptr);
        return;
    }
    tv::SortColumn column = m_sortColumn;
    m_rows.Sort(tv::sortKeyFor(column, m_ascending, m_box.box));
    // Stores whatever column sortKeyFor leaves in the local, so that the header arrow and the menu
    // checks show the order in use.
    m_sortColumn = column;
    m_model->Reset(m_rows.Count(), m_box.box);
    layOutColumns();
    header()->setSortIndicator(int(m_sortColumn), m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header()->setSortIndicatorShown(true);
    focusItem(tv::MailRows::FocusForRequest(focusRequest, m_rows.Count(), m_ascending));
}

// Selects the one row and makes it current. A negative item, such as a mail that was not found,
// changes nothing.
void CMlListView::focusItem(int item)
{
    if (item < 0)
        return;
    const QModelIndex index = model()->index(item, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    // Qt signals a current row only when it changes, so this call covers the case where the index
    // was already current. After a real change it merely repeats the title update.
    onFocusMoved(item);
}

void CMlListView::onFocusMoved(int item)
{
    if (item < 0 || item >= m_rows.Count())
        return;
    // The row is fetched only for a new number. Code that has reordered or replaced the rows sets
    // m_focused to -1 beforehand, or the old mail would stay in m_focusedRow.
    if (item != m_focused) {
        m_focused = item;
        m_rows.FetchRow(item + 1, m_focusedRow, false);
    }
    m_owner->UpdateTitle(m_focused, m_rows.Count(), &m_focusedRow);
}

// Hands out the copy taken when the focus moved, without asking the store. ReadFocusedRow fetches
// the row again, and onOpen uses that one for the viewer.
bool CMlListView::GetFocusedRow(MlMailRow& row)
{
    if (m_rows.Count() <= 0 || m_focused < 0)
        return false;
    row = m_focusedRow;
    return true;
}

bool CMlListView::ReadFocusedRow(MlMailRow& row)
{
    return m_rows.Count() > 0 && m_focused >= 0 && m_rows.FetchRow(m_focused + 1, row, true);
}

void CMlListView::RefreshFocusedRow()
{
    // The cache is emptied first, or the fetch could return the row as it was before the change.
    m_rows.EmptyCache();
    if (m_focused >= 0)
        m_rows.FetchRow(m_focused + 1, m_focusedRow, false);
    m_model->RowsChanged();
}

std::string CMlListView::BuildItemSpeech()
{
    if (m_focused < 0)
        return {};
    // Uses the kept copy of the focused row. GetItemSpeech builds the same speech for an item
    // given by number and therefore fetches that row itself.
    const tv::ItemSpeechInput in =
        tv::itemSpeechInput(m_focusedRow, m_focused, m_box.box, Settings().GetListOption(), *m_owner->GetContOption());
    return tv::buildItemSpeech(in, m_mode);
}

std::string CMlListView::GetItemSpeech(int item)
{
    MlMailRow row;
    if (item < 0 || !m_rows.FetchRow(item + 1, row, false))
        return {};
    const tv::ItemSpeechInput in =
        tv::itemSpeechInput(row, item, m_box.box, Settings().GetListOption(), *m_owner->GetContOption());
    return tv::buildItemSpeech(in, m_mode);
}

// Speaks one of three things: that no mails are listed when there is no account, the box name with
// the focused row, or the box name with the remark that the box is empty.
void CMlListView::AnnounceView()
{
    std::string text;
    if (m_box.account == 0)
        text = sj("メールが一覧されていません");
    else if (m_rows.Count() > 0)
        text = m_owner->GetBoxName() + " " + BuildItemSpeech();
    else
        text = m_owner->GetBoxName() + sj(" このボックスにはメールがありません");
    speech().Speak(text.c_str());
}

void CMlListView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    if (activate)
        Settings().SetBrailleFile("BrlMList.ini");
    CPmxListView::OnActivateView(activate, activated, deactivated);
}

void CMlListView::RunCommand(unsigned id)
{
    // The view's own commands come first; an id that it does not handle goes on to the frame.
    if (!OnCmdMsg(id, CN_COMMAND, nullptr, nullptr) && m_owner)
        m_owner->OnCmdMsgSelf(id, CN_COMMAND, nullptr, nullptr);
}

// Null while menus are switched off, as during continuous reading, or when the menu resource is
// not there. The caller owns the returned menu.
QMenu* CMlListView::MakeContextMenu()
{
    const tv::pmx::PmxResource* res = tv::pmx::findResource(IDR_MLLISTCONTEXT);
    if (!m_contextMenu || !res || res->menu.empty())
        return nullptr;
    return CreatePopupMenu(res->menu.front().items, this);
}

void CMlListView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(MakeContextMenu());
    if (!menu)
        return;
    // From the keyboard the menu opens at the focused row.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect row = visualRect(currentIndex());
        at = viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0));
    }
    menu->exec(at);
}

void CMlListView::paintEvent(QPaintEvent* event)
{
    CPmxListView::paintEvent(event);
    if (m_box.account == 0 || m_rows.Count() > 0)
        return;
    QPainter painter(viewport());
    const QString text = tv::ui::toQt(sj("このボックスにはメールがありません。"));
    const QFontMetrics metrics(font());
    const QRect area(10, 10, metrics.horizontalAdvance(text), metrics.height());
    // The background behind the text is filled first, so the words do not mix with what the base
    // class has painted.
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
}

void CMlListView::keyPressEvent(QKeyEvent* event)
{
    // The menu key and Shift+F10 open the context menu (accepted here, so none comes twice).
    if ((event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) ||
        (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)) {
        event->accept();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(0, 0), viewport()->mapToGlobal(QPoint(0, 0)));
        contextMenuEvent(&menu);
        return;
    }
    // A blank (half- or full-width) reads the body.
    if (event->key() == Qt::Key_Space && !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        RunCommand(ID_ML_READ_BODY);
        return;
    }
    CPmxListView::keyPressEvent(event);
}

void CMlListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base class goes first, so that selection and focus are already on the clicked row when
    // they are tested. With Shift or Ctrl the click concerns the selection and does not open the
    // mail.
    CPmxListView::mouseDoubleClickEvent(event);
    if (m_rows.Count() > 0 && m_focused >= 0 && GetSelectedCount() < 2 &&
        !(QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        RunCommand(ID_ML_OPEN_OR_EDIT);
}

std::vector<int> CMlListView::selectedItems() const
{
    std::vector<int> items;
    if (!selectionModel())
        return items;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        items.push_back(index.row());
    // Qt does not promise an order for selected rows, so they are sorted into ascending row
    // numbers for the callers.
    std::sort(items.begin(), items.end());
    return items;
}

void CMlListView::speakForced(const std::string& text, int waitSeconds)
{
    speech().Speak(text.c_str(), 1, 1);
    if (waitSeconds > 0)
        WaitWhileSpeaking(waitSeconds);
}

int CMlListView::question(const std::string& text, const std::string& caption, unsigned style)
{
    return tv::mlListUi().messageBox(Settings(), text, caption, style);
}

void CMlListView::SetMenusEnabled(bool on)
{
    m_owner->EnableFrameMenus(on);
    m_contextMenu = on;
}

void CMlListView::MarkFocusedRead()
{
    // The engine's own mark decides: the shown row may already say read since the viewer opened.
    m_rows.EmptyCache();
    MlMailRow stored;
    // The store is changed only for an unread mail in a receiving box. The announcement below
    // comes in every case, as the user is back in the list.
    if (m_focused >= 0 && IsReceivingBox() && m_rows.FetchRow(m_focused + 1, stored, false) && !stored.Read) {
        m_rows.MarkRead({m_focused + 1}, true);
        m_focusedRow.Read = 1;
        RefreshFocusedRow();
    }
    AnnounceView();
}

void CMlListView::onOpen()
{
    // Mails in the outbox are opened for editing instead of viewing.
    if (m_box.box == BoxOutbox)
        return onReEdit();
    MlMailRow row;
    if (GetSelectedCount() != 1 || !ReadFocusedRow(row))
        return beep(1);
    if (m_owner->OpenViewer(row, 1)) {
        // The kept copy says read at once, ahead of the store, which MarkFocusedRead brings into
        // line when the viewer has closed.
        m_focusedRow.Read = IsReceivingBox() ? 1 : m_focusedRow.Read;
        CPmxListView::SkipNextFocusSpeech();
    }
}

void CMlListView::onReEdit()
{
    MlMailRow row;
    if (GetSelectedCount() != 1 || !GetFocusedRow(row))
        return beep(1);
    m_owner->OpenCompose(row, ComposeType::ReEdit);
}

void CMlListView::onDelete()
{
    if (m_rows.Count() <= 0 || GetSelectedCount() < 1)
        return beep(1);
    if (question(sj("選択中のメールを削除します \n削除したメールは復活できません \nよろしいですか"), sj("削除の確認"),
                 kQuestion) != IDYES)
        return ResumeAfterDialog(false);
    // Compared before the deletion, because Refill changes both the selection and the count. With
    // 3 of 10 mails selected this is false; with all 10 it is true and the spoken result can say
    // so.
    const bool all = GetSelectedCount() == m_rows.Count();
    m_model->SetSuppressed(true);
    const tv::RowChange change = m_rows.DeleteOrMove(selectedItems(), m_focused, true, 0);
    m_model->SetSuppressed(false);
    // The list is refilled even when the deletion failed, so it shows what the store holds now.
    // The row to focus comes from DeleteOrMove.
    Refill(change.FocusRequest);
    if (change.Result <= 0)
        question(sj("何らかの原因でメールの削除に失敗しました \n削除を中止します"), sj("削除エラー"), kStop);
    else
        speakForced(tv::changeResultText(true, change.Result, all), 6);
    AnnounceView();
}

void CMlListView::onDeleteAll()
{
    if (m_rows.Count() <= 0)
        return beep(1);
    if (question(sj("このボックスより すべてのメールを削除します \n削除したメールは復活できません \nよろしいですか"),
                 sj("削除の確認"), kQuestion) != IDYES)
        return ResumeAfterDialog(false);
    const int rc = m_rows.DeleteAll();
    Refill(-1);
    // Here 0 means success, unlike DeleteOrMove, where a result above 0 does.
    if (rc != 0)
        question(sj("何らかの原因でメールの削除に失敗しました \n削除を中止します"), sj("削除エラー"), kStop);
    else
        speakForced(sj("削除しました"), 5);
    AnnounceView();
}

void CMlListView::onMove()
{
    if (!IsReceivingBox() || !m_rows.Engine())
        return beep(1);
    const MlEngine& engine = *m_rows.Engine();
    if (engine(m_box.account, PVQS_EV_BOXCOUNT) <= 3 || GetSelectedCount() < 1)
        return beep(1);
    const auto targets = tv::moveTargets(engine, m_box.account, m_box.box);
    if (targets.empty())
        return beep(1);
    int chosen = -1;
    // With a single possible target a yes/no question naming it is enough; with more the user
    // picks from a dialog. Both ways leave chosen at -1 on refusal, and then only the announcement
    // at the end follows.
    if (targets.size() == 1) {
        const std::string text =
            tv::cp::fillTemplate(sj("選択中のメールを \n%sに 移動します \nよろしいですか"), {targets[0].second});
        if (question(text, sj("移動の確認"), kQuestion) == IDYES)
            chosen = 0;
    } else {
        std::vector<std::string> names;
        for (const auto& target : targets)
            names.push_back(target.second);
        chosen = tv::mlListUi().chooseMoveTarget(names);
    }
    if (chosen >= 0) {
        const bool all = GetSelectedCount() == m_rows.Count();
        m_model->SetSuppressed(true);
        const tv::RowChange change =
            m_rows.DeleteOrMove(selectedItems(), m_focused, false, targets[size_t(chosen)].first);
        m_model->SetSuppressed(false);
        Refill(change.FocusRequest);
        if (change.Result <= 0)
            question(sj("何らかの原因でメールの移動に失敗しました \n移動を中止します"), sj("移動エラー"), kStop);
        else
            speakForced(tv::changeResultText(false, change.Result, all), 6);
    }
    AnnounceView();
}

void CMlListView::onMark(bool read)
{
    const std::vector<int> items = selectedItems();
    if (!IsReceivingBox() || m_rows.Count() <= 0 || items.empty())
        return beep(1);
    speech().Speak(sj(read ? "開封" : "未開封").c_str());
    std::vector<int> positions;
    // Store positions start at 1, so the selected rows 0 and 2 become 1 and 3.
    for (int item : items)
        positions.push_back(item + 1);
    m_rows.MarkRead(positions, read);
    // The kept copy of the focused row is not fetched again here, so its mark is changed by hand.
    // Otherwise the menu would still offer the old choice.
    if (std::find(items.begin(), items.end(), m_focused) != items.end())
        m_focusedRow.Read = read ? 1 : 0;
    m_model->RowsChanged();
}

bool CMlListView::runFindDialog()
{
    // The search history lives in the registry, shared with the compose window's find.
    CPmxRecentList recent("MlFindRecent", "Software\\QRW\\Tavrel\\Settings", tv::reg::HKEY_CURRENT_USER);
    recent.LoadTo(m_history);
    CPmxListView::SkipNextFocusSpeech();
    // The dialog works on a copy, so a cancelled search leaves the last one in place for the
    // search up and down commands.
    tv::SearchSpec spec = m_search;
    int result = 0;
    {
        // The inner block ends this object's life as soon as the dialog closes, so the input
        // method is restored before any speech or beep that follows.
        const tv::DialogIme ime(this, m_owner->GetContOption()->ImeAuto != 0);
        result = tv::mlListUi().runFindDialog(spec, m_history);
    }
    if (result == 0) {
        beep(2);
        return false;
    }
    if (result != 1) {
        // The dialog received the history by reference and may have changed it, so it is saved
        // even after a cancel, but without a new search text.
        recent.SaveFrom(m_history, nullptr);
        ResumeAfterDialog(false);
        return false;
    }
    m_search = spec;
    // Saving with the text and loading again brings the new entry into m_history as the registry
    // now holds it.
    recent.SaveFrom(m_history, &spec.Text);
    recent.LoadTo(m_history);
    return !m_search.Text.empty();
}

void CMlListView::onSearch(int direction, bool fromDialog)
{
    if (m_rows.Count() < 2)
        return beep(1);
    // Searching up or down without an earlier search text opens the dialog as well, and then keeps
    // its direction.
    if (fromDialog || m_search.Text.empty()) {
        if (!runFindDialog())
            return;
        speech().Speak(sj("検索 開始").c_str());
        WaitWhileSpeaking(3);
    } else if (m_owner->IsAccelCommand()) {
        speech().Speak(sj(direction > 0 ? "下向き 検索" : "上向き 検索").c_str());
        WaitWhileSpeaking(3);
    }
    searchFrom(direction);
}

// Walks from the neighbour of the focused row to the end of the list without wrapping round. With
// 6 mails and the focus on row 3, a downward search looks at rows 4 and 5, an upward one at 2, 1
// and 0. The first match gets the focus.
void CMlListView::searchFrom(int direction)
{
    const int pattern = Settings().GetListOption()[IsReceivingBox() ? 0 : 1];
    tv::MailMatcher matcher(m_search);
    for (int item = m_focused + direction; item >= 0 && item < m_rows.Count(); item += direction) {
        // The row alone when it holds all the search reads: no block, no attachment list.
        const MlListBlock block{item + 1, m_rows.MailSet(), m_rows.Engine()};
        tv::FetchedMail mail = CMlMailHelper::GetMail(block, false);
        if (mail && tv::searchNeedsWholeMail(*mail, m_search))
            mail = CMlMailHelper::GetMail(block, true);
        // A mail that cannot be fetched is passed over and the search goes on.
        if (!mail)
            continue;
        const tv::MatchField field = matcher.Match(*mail, m_box.box, pattern);
        if (field == tv::MatchField::None)
            continue;
        // The place of the match is spoken before the focus moves, so that it is heard ahead of
        // the row's own speech.
        speech().Speak(tv::matchFieldText(field).c_str());
        WaitWhileSpeaking(5);
        focusItem(item);
        return;
    }
    beep(1);
    speech().Speak(sj("見つかりません").c_str()); // a search that finds nothing says so
}

// Sorting by the current column turns the direction round; another column starts ascending. The
// focus stays with the same mail, not with the same row number.
void CMlListView::SortByColumn(tv::SortColumn column)
{
    if (m_rows.Count() <= 0)
        return;
    if (column == m_sortColumn)
        m_ascending = !m_ascending;
    else {
        m_sortColumn = column;
        m_ascending = true;
    }
    // The mail's id has to be taken before the sort, since afterwards the position belongs to
    // another mail.
    const int mailId = m_focused >= 0 ? m_rows.MailIdAt(m_focused + 1) : -1;
    if (mailId < 0)
        return beep(2);
    tv::SortColumn effective = m_sortColumn;
    m_rows.Sort(tv::sortKeyFor(effective, m_ascending, m_box.box));
    m_sortColumn = effective;
    header()->setSortIndicator(int(m_sortColumn), m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_model->RowsChanged();
    const int index = m_rows.IndexOfMail(mailId);
    SetItemSpeech(false);
    // Makes focusItem fetch the row even if the mail has kept its number.
    m_focused = -1;
    focusItem(index);
    SetItemSpeech(true);
}

bool CMlListView::stateOrderAllowed() const
{
    // Sorting by state is offered in the inbox, the outbox and boxes numbered 4 and up, and only
    // with at least two mails.
    return m_rows.Count() > 1 && (m_box.box == BoxInbox || m_box.box >= 4 || m_box.box == BoxOutbox);
}

void CMlListView::onSortCommand(tv::SortColumn column)
{
    // Choosing the order already in use does nothing, so these commands do not reverse the
    // direction as a click on the column header does.
    if (m_rows.Count() < 2 || m_sortColumn == column)
        return;
    const char* word = column == tv::SortColumn::Date   ? "日付順"
                       : column == tv::SortColumn::Name ? "名前順"
                       : IsReceivingBox()               ? "開封と未開封に"
                                                        : "送信待ちと下書きに";
    speech().Speak(sj(word).c_str());
    SortByColumn(column);
}

void CMlListView::onNextOrder()
{
    if (m_rows.Count() < 2)
        return beep(3);
    onSortCommand(tv::nextSortColumn(m_sortColumn, stateOrderAllowed()));
}

void CMlListView::onMakeRule()
{
    const PmxContInfo info = m_owner->GetContInfo();
    const PmxParentInfo parent = m_owner->GetParentInfo();
    if (!(info.flags[0] & PMXC0_SORTRULE) || !parent.notify || !m_rows.Engine() || GetSelectedCount() != 1)
        return beep(3);
    tv::FetchedMail mail = CMlMailHelper::GetMail({m_focused + 1, m_rows.MailSet(), m_rows.Engine()}, false);
    if (!mail)
        return beep(3);
    // The parent gets a pointer to a mail owned by the local variable, which is released when this
    // method returns.
    SendMessage(parent.notify, WM_PMX_MAKESORTRULE, 0, reinterpret_cast<LPARAM>(mail.get()));
}

int CMlListView::readPreviewAloud() { return m_owner->ReadPreviewAloud(); }

void CMlListView::onReadBody()
{
    if (SpeechGetStatus(0x10001, 28, 0) == 0)
        return;
    if (QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    if (m_rows.Count() <= 0)
        return beep(3);
    if (m_owner->IsPreviewEmpty()) {
        speech().Speak(sj("本文なし").c_str());
        return;
    }
    speech().Speak(sj("本文").c_str());
    WaitWhileSpeaking(2);
    const int key = readPreviewAloud();
    // 0 means that the reading reached its end, which is signalled by a beep and a spoken word.
    // Otherwise a key stopped it.
    if (key == 0) {
        beep(4);
        WaitWhileSpeaking(1);
        speech().Speak(sj("終わり").c_str());
    } else if (key != Qt::Key_Escape && key != Qt::Key_Space) {
        // The key that stopped the reading is sent on to the list, so that an arrow key, for
        // example, stops the speech and moves the focus in one press. Escape and the space bar
        // only stop; a forwarded space would start the reading again.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(this, &press);
        QApplication::sendEvent(this, &release);
    }
}

void CMlListView::onListState()
{
    if (m_rows.Count() <= 0)
        return beep(3);
    speakForced(tv::listStateText(m_owner->GetBoxName(), m_rows.Count(), m_focused, m_sortColumn, m_ascending,
                                  m_box.box, GetSelectedCount()),
                0);
}

namespace {

// Takes the next key press or mouse button press of the application as an answer; everything else
// goes on.
class AnswerFilter : public QObject {
public:
    // Stays 0 until a key arrives. Later events then pass through, so the first key counts.
    int answer = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (answer)
            return false;
        if (event->type() == QEvent::KeyPress) {
            answer = static_cast<QKeyEvent*>(event)->key();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            // A mouse click counts as Escape and therefore ends the continuous reading.
            answer = Qt::Key_Escape;
            return true;
        }
        return false;
    }
};

} // namespace

// Reads row and body of one mail after another, from the focused one to the end of the list. With
// 3 mails and the focus on row 1 it reads rows 1 and 2 and ends normally, as 2 + 1 reaches the
// count. Menus and automatic speech are off meanwhile, so nothing talks over the reading.
void CMlListView::onContinuousReading()
{
    if (SpeechGetStatus(0x10001, 28, 0) == 0)
        return;
    if (m_rows.Count() <= 0)
        return beep(3);
    SetMenusEnabled(false);
    SetFocusAnnounce(false);
    SetItemSpeech(false);
    speakForced(tv::continuousStartText(m_focused), 3);
    const ReadingMode saved = m_mode;
    m_mode = ReadingMode::Standard;
    bool stopped = false;
    for (;;) {
        speech().Speak(BuildItemSpeech().c_str(), 0);
        AnswerFilter filter;
        qApp->installEventFilter(&filter);
        while (!filter.answer && SpeechGetVStatus() == 1) {
            // Events are handled while the speech runs, or the filter would not see a key. The
            // short sleep keeps the loop from using the processor fully.
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(50);
        }
        // One more round before the filter goes, so that a key pressed just as the speech ended
        // still counts.
        QApplication::processEvents();
        qApp->removeEventFilter(&filter);
        int answer = filter.answer;
        // A key during the row's speech skips the body: Escape ends the whole reading, another key
        // leads to the next mail. The same holds for the key that ends the body.
        if (!answer) {
            speech().Speak(sj("本文 ").c_str(), 0);
            WaitWhileSpeaking(3);
            answer = readPreviewAloud();
        }
        if (answer == Qt::Key_Escape) {
            stopped = true;
            break;
        }
        if (m_focused < 0 || m_focused + 1 >= m_rows.Count())
            break;
        focusItem(m_focused + 1);
        // Painted at once, because the speech that follows holds up the normal repaint.
        viewport()->repaint();
        speech().Speak(tv::continuousNextText(m_focused, m_rows.Count()).c_str(), 0, 1);
        WaitWhileSpeaking(8);
    }
    // The mode is restored before the closing words, and the speech and menu switches after them,
    // so no announcement cuts into the ending.
    m_mode = saved;
    speech().Speak(tv::continuousEndText(stopped).c_str());
    WaitWhileSpeaking(5);
    SetItemSpeech(true);
    SetFocusAnnounce(true);
    SetMenusEnabled(true);
}

void CMlListView::onSimplified()
{
    PmxContOption option = *m_owner->GetContOption();
    // The date flag alone decides the direction, and all three flags are then set to the same
    // value, even if they differed before.
    const int on = option.NoVoiceDate ? 0 : 1;
    option.NoVoiceSiege = option.NoVoiceAddr = option.NoVoiceDate = on;
    m_owner->SetContOption(&option);
    speech().Speak(sj(on ? "簡略読み スル" : "簡略読み しない").c_str());
}

void CMlListView::onReadingMode(int step)
{
    if (m_rows.Count() <= 0)
        return beep(3);
    const int mode = int(m_mode) + step;
    // Modes run from -1 to 3. A step beyond, such as from 3 to 4, beeps and keeps the mode; its
    // name and the row are spoken in either case.
    if (mode < -1 || mode > 3)
        beep(3);
    else
        m_mode = ReadingMode(mode);
    speech().Speak(
        (tv::readingModeName(m_mode, m_box.box, m_owner->GetContOption()->NoVoiceDate) + BuildItemSpeech()).c_str());
}

void CMlListView::onSelectAll()
{
    if (m_rows.Count() <= 0)
        return beep(3);
    speech().Speak(sj("すべて選択").c_str());
    // Selecting everything would otherwise let the row's speech interrupt the words just spoken.
    SetItemSpeech(false);
    selectAll();
    SetItemSpeech(true);
}

void CMlListView::onBack()
{
    // Only in view mode is the parent told to go back; otherwise the command has no effect.
    if (m_owner->IsViewMode())
        m_owner->NotifyParent(PMXN_BACK, 0, 1);
}
