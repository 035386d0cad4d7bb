/*
 * Keeps the address book's entries in m_items, shows them through a table model and carries out
 * the list's commands: sorting, searching, group extraction, editing, deleting, export and import.
 * The model holds no rows of its own but reads m_items through the view, so whatever changes that
 * vector must reset the model afterwards. Rows come from the database by readEntries, go through
 * replaceItems, which sorts and resets, and then need FocusRow, because a reset drops focus and
 * selection. m_extracted is -1 for the whole book or an index into m_groups, and it decides which
 * rows a reload fetches. Commands run from the table filled by registerCommands, while the frame
 * supplies the pick mode, the titles and the entry form.
 */
#include "adlist/AdListView.h"

#include "adlist/AdConverter.h"
#include "adlist/AdDialogs.h"
#include "adlist/AdEditView.h"
#include "adlist/AdListFrame.h"
#include "platform/codepage/CodePage.h"
#include "platform/ime/Ime.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SysColors.h"
#include "shared/ComFileDialog.h"
#include "shared/SpeechApi.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace tv::ui;
using tv::cp::sj;

namespace {

constexpr int kGroupColumns = 9;
// Columns 0 and 1 are name and mail; columns 2 to 10 are the group marks, so column c stands for
// index c - 2 in the view's m_groups.
constexpr int kColumns = 2 + kGroupColumns;
const char* const kAddrFilter = "アドレス帳(*.mdb)|*.mdb|CSV形式テキスト(*.csv)|*.csv|すべてのファイル|*.*||";

using tv::adlist::fillText;
std::string num(int n) { return std::to_string(n); }

// Both sides are folded, so ".mdb" from the file dialog equals ".MDB" here.
bool sameExt(const std::string& ext, const char* wanted) { return tv::cp::foldAscii(ext) == tv::cp::foldAscii(wanted); }

// Group icons: a square in the group's colour with its number; the blank one is empty.
QPixmap groupIcon(int group, int side, const QColor& background)
{
    // A negative group stops after the background fill, which gives the blank icon for entries
    // outside a group. Otherwise group must lie in 0 to 8, as it indexes colours; the drawn number
    // is one higher, so group 0 shows 1.
    QPixmap pm(side, side);
    pm.fill(background);
    if (group < 0)
        return pm;
    static const QColor colours[kGroupColumns] = {QColor(200, 40, 40),  QColor(220, 120, 0),  QColor(180, 160, 0),
                                                  QColor(40, 140, 40),  QColor(0, 130, 160),  QColor(40, 70, 200),
                                                  QColor(120, 50, 170), QColor(170, 60, 120), QColor(90, 90, 90)};
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, side - 2, side - 2);
    p.setBrush(colours[group]);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(box, side / 5.0, side / 5.0);
    p.setPen(Qt::white);
    QFont f = p.font();
    // Three quarters of the side, but at least 6 pixels: side 16 gives 12, while side 4 would give
    // 3 and is raised to 6.
    f.setPixelSize(std::max(6, side * 3 / 4));
    f.setBold(true);
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, QString::number(group + 1));
    return pm;
}

} // namespace

// The rows as the list shows them: name, mail and nine group columns.
class AdListModel : public QAbstractTableModel {
public:
    explicit AdListModel(CAdListView* view) : QAbstractTableModel(view), m_view(view) {}

    int rowCount(const QModelIndex& parent) const override
    {
        // The count is read live from the view, so it changes the moment m_items is replaced, even
        // before reset() tells Qt about it.
        return parent.isValid() ? 0 : static_cast<int>(m_view->Items().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount({}))
            return {};
        const AddressItem& item = m_view->Items()[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole && index.column() < 2)
            return toQt(index.column() == 0 ? item.name : item.mail);
        if (role == Qt::DecorationRole && index.column() >= 2) {
            const int group = index.column() - 2;
            // The mask is asked for only when a group cell is drawn, so an entry's groups are read
            // from the database when it first comes into view. Column 4 means group 2, so the cell
            // gets icon 2 if bit value 4 is set and the blank icon -1 otherwise.
            const int mask = m_view->GroupMaskOf(index.row());
            return m_icons.value(mask >= 0 && (mask & (1 << group)) ? group : -1);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole && section < 2)
            return section == 0 ? QStringLiteral("名前") : QStringLiteral("メールアドレス");
        if (role == Qt::AccessibleTextRole && section >= 2 && section < kColumns) // the group marks
            return QStringLiteral("グループ%1").arg(section - 1);
        if (role == Qt::DecorationRole && section < 2 && section == m_arrowColumn)
            return m_arrow;
        return {};
    }

    // Qt clears the current row and the selection on a model reset. Callers that want a focused
    // row must set it again afterwards.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void setIcons(int side, const QColor& background)
    {
        m_icons.clear();
        // Key -1 holds the blank icon that data() falls back to, so the loop starts below zero.
        for (int g = -1; g < kGroupColumns; ++g)
            m_icons.insert(g, groupIcon(g, side, background));
        // With no rows the last index would be row -1, which is invalid, so the signal is skipped.
        if (rowCount({}) > 0)
            Q_EMIT dataChanged(index(0, 2), index(rowCount({}) - 1, kColumns - 1));
    }
    void setArrow(int column, bool ascending, int side)
    {
        // Column -1 matches no section and so removes the arrow. The signal below covers both text
        // columns, because the arrow may have moved from one to the other and the old one has to
        // be redrawn too.
        m_arrowColumn = column;
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::darkGray);
        p.setPen(Qt::NoPen);
        const QPolygonF up({QPointF(side / 2.0, 2), QPointF(side - 2.0, side - 3.0), QPointF(2, side - 3.0)});
        const QPolygonF down({QPointF(2, 3), QPointF(side - 2.0, 3), QPointF(side / 2.0, side - 2.0)});
        p.drawPolygon(ascending ? up : down);
        m_arrow = pm;
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, 1);
    }

private:
    CAdListView* m_view;
    QMap<int, QPixmap> m_icons;
    QPixmap m_arrow;
    int m_arrowColumn = -1;
};

// ---- The view ----

CAdListView::CAdListView(CAdListFrame* frame) : CPmxListView(frame), m_adFrame(frame), m_model(new AdListModel(this))
{
    // The settings must be loaded before the stored sort key is read from them.
    Settings().Load(PMXS_PMXLIST | PMXS_ADLISTVIEW);
    setAccessibleName(QStringLiteral("アドレス一覧"));
    const int saved = Settings().GetSortListItem();
    // Only the mail and access date values are recognised; another stored number falls back to
    // sorting by reading.
    m_sortKey = saved == static_cast<int>(AdSortKey::Mail)         ? AdSortKey::Mail
                : saved == static_cast<int>(AdSortKey::AccessDate) ? AdSortKey::AccessDate
                                                                   : AdSortKey::Reading;
    SetListModel(m_model);
    header()->setSectionsMovable(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    // The signal passes the logical column, so a click still means name or mail after the user has
    // dragged the columns into another order.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { headerClicked(column); });
    // With Shift or Ctrl held a double click belongs to selecting rows, so it does not open the
    // entry.
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (!(QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
            onEnter();
    });
    // Setting a model gives a Qt view a new selection model, so this connection has to come after
    // SetListModel; made earlier, it would watch the wrong object.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { updateTitle(); });
    registerCommands();
}

// Only the sort key is stored, not the direction.
CAdListView::~CAdListView() { Settings().SetSortListItem(static_cast<int>(m_sortKey)); }

namespace {

// After a search and the first/last commands the earlier selection stays while Ctrl is held.
bool ctrlHeld() { return QApplication::keyboardModifiers() & Qt::ControlModifier; }

} // namespace

// Binds each command to its handler and, where needed, to a callback that sets its enabled state,
// text or check mark. The handlers still test for a closed database or a missing row where it
// matters to them, so they do not rely on the menu state alone.
void CAdListView::registerCommands()
{
    auto dbOpen = [this](CmdUI& ui) { ui.Enable(IsOpen()); };
    auto withEntries = [this](CmdUI& ui) { ui.Enable(IsOpen() && !m_items.empty()); };
    auto withSelection = [this](CmdUI& ui) { ui.Enable(IsOpen() && !m_items.empty() && GetSelectedCount() > 0); };

    m_commands.on(ID_AD_ENTER, [this] { onEnter(); });
    m_commands.on(ID_AD_NEWMAIL, [this] { onNewMail(false); });
    // Pick mode disables the command, since there Enter hands the selection to the opener. Normal
    // mode needs a host account to write from; the other modes enable it without that condition.
    m_commands.onUpdate(ID_AD_NEWMAIL, [this](CmdUI& ui) {
        const int mode = m_adFrame->GetPickModeValue();
        ui.Enable(mode == static_cast<int>(AdPickMode::Pick)     ? false
                  : mode == static_cast<int>(AdPickMode::Normal) ? m_adFrame->HasHostAccount()
                                                                 : true);
    });
    m_commands.on(ID_AD_ADD, [this] { onAdd(); });
    m_commands.onUpdate(ID_AD_ADD, dbOpen);
    m_commands.on(ID_AD_MODIFY, [this] { onModify(); });
    // The shown shortcut follows the pick mode, because onEnter opens the form only outside Pick;
    // there the menu names Shift+F2 instead.
    m_commands.onUpdate(ID_AD_MODIFY, [this, withSelection](CmdUI& ui) {
        withSelection(ui);
        ui.SetText(sj(m_adFrame->GetPickMode() == AdPickMode::Pick ? "アドレス修正(&U)\tShift+F2"
                                                                   : "アドレス修正(&U)\tEnter"));
    });
    m_commands.on(ID_AD_DELETE, [this] { onDelete(); });
    m_commands.onUpdate(ID_AD_DELETE, withSelection);
    m_commands.on(ID_AD_FIND, [this] { onFind(true, true); });
    m_commands.onUpdate(ID_AD_FIND, withEntries);
    m_commands.on(ID_AD_FINDNEXT, [this] { onFind(false, true); });
    m_commands.on(ID_AD_FINDPREV, [this] { onFind(false, false); });
    auto withFocus = [this](CmdUI& ui) { ui.Enable(IsOpen() && !m_items.empty() && GetFocusedItem() >= 0); };
    m_commands.onUpdate(ID_AD_FINDNEXT, withFocus);
    m_commands.onUpdate(ID_AD_FINDPREV, withFocus);
    m_commands.on(ID_AD_FIRST, [this] { FocusRow(0, false, ctrlHeld()); });
    // An empty list gives row -1, which FocusRow rejects after refreshing the title.
    m_commands.on(ID_AD_LAST, [this] { FocusRow(static_cast<int>(m_items.size()) - 1, false, ctrlHeld()); });
    m_commands.onUpdate(ID_AD_FIRST, withEntries);
    m_commands.onUpdate(ID_AD_LAST, withEntries);
    m_commands.on(ID_AD_TABPREV, [this] { onTabJump(false); });
    m_commands.on(ID_AD_TABNEXT, [this] { onTabJump(true); });
    m_commands.onUpdate(ID_AD_TABPREV, withEntries);
    m_commands.onUpdate(ID_AD_TABNEXT, withEntries);
    m_commands.on(ID_AD_SELECTALL, [this] {
        speak(sj("すべて選択"));
        selectAll();
    });
    m_commands.onUpdate(ID_AD_SELECTALL, dbOpen);
    // The nine command ids are consecutive, so the distance from ID_AD_GROUP1 is the index into
    // m_groups: the third command gives 2. There may be fewer than nine groups, so both callbacks
    // compare the index with the vector's size.
    m_commands.onRange(ID_AD_GROUP1, ID_AD_GROUP1 + 8,
                       [this](UINT id) { onExtract(static_cast<int>(id - ID_AD_GROUP1)); });
    m_commands.onUpdateRange(ID_AD_GROUP1, ID_AD_GROUP1 + 8, [this](CmdUI& ui) {
        const int index = static_cast<int>(ui.m_nID - ID_AD_GROUP1);
        const bool exists = IsOpen() && index < static_cast<int>(m_groups.size());
        ui.Enable(exists);
        ui.SetCheck(m_extracted == index ? 1 : 0);
        // For index 0 and a group named X the text becomes X(&1) with the shortcut Ctrl+1.
        if (exists)
            ui.SetText(fillText("{}(&{})\tCtrl+{}",
                                {m_groups[static_cast<size_t>(index)].Name, num(index + 1), num(index + 1)}));
    });
    m_commands.on(ID_AD_GROUPOFF, [this] { onEndExtraction(false); });
    m_commands.onUpdate(ID_AD_GROUPOFF, [this](CmdUI& ui) { ui.Enable(m_extracted >= 0); });
    const std::pair<UINT, AdSortKey> sorts[] = {{ID_AD_SORTUSED, AdSortKey::AccessDate},
                                                {ID_AD_SORTREADING, AdSortKey::Reading},
                                                {ID_AD_SORTMAIL, AdSortKey::Mail}};
    for (const auto& [id, key] : sorts) {
        // The key is copied into the handler, which runs long after this loop and its variables
        // are gone.
        m_commands.on(id, [this, key = key] { onSortCommand(key); });
        m_commands.onUpdate(id, [this, key = key](CmdUI& ui) {
            ui.Enable(IsOpen() && m_items.size() > 1);
            ui.SetCheck(m_sortKey == key ? 1 : 0);
        });
    }
    m_commands.on(ID_AD_SORTCYCLE, [this] { onSortCycle(); });
    m_commands.on(ID_AD_SPEECHDOWN, [this] { onSpeechMode(-1); });
    m_commands.on(ID_AD_SPEECHUP, [this] { onSpeechMode(1); });
    m_commands.onUpdate(ID_AD_SPEECHDOWN, dbOpen);
    m_commands.onUpdate(ID_AD_SPEECHUP, dbOpen);
    m_commands.on(ID_AD_READGROUPS, [this] { onReadGroups(); });
    m_commands.onUpdate(ID_AD_READGROUPS, withSelection);
    m_commands.on(ID_AD_READSUMMARY, [this] { onReadSummary(); });
    m_commands.onUpdate(ID_AD_READSUMMARY, dbOpen);
    m_commands.on(ID_AD_READNOTES, [this] { onReadNotes(); });
    m_commands.onUpdate(ID_AD_READNOTES, withSelection);
    m_commands.on(ID_AD_GROUPREG, [this] { onGroupRegistration(); });
    m_commands.onUpdate(ID_AD_GROUPREG, [this](CmdUI& ui) {
        ui.Enable(IsOpen() && !m_groups.empty() && GetSelectedCount() == 1 && !m_items.empty());
    });
    m_commands.on(ID_AD_GROUPNAMES, [this] { onGroupNames(); });
    m_commands.onUpdate(ID_AD_GROUPNAMES, [this](CmdUI& ui) { ui.Enable(IsOpen() && !m_groups.empty()); });
    m_commands.on(ID_AD_EXPORT, [this] { onExport(); });
    m_commands.onUpdate(ID_AD_EXPORT, withEntries);
    m_commands.on(ID_AD_IMPORT, [this] { onImport(); });
    m_commands.onUpdate(ID_AD_IMPORT, dbOpen);
}

// ---- Loading and rows ----

void CAdListView::Load()
{
    // An open database is kept, so a second call only reloads the rows. If opening fails, m_db is
    // dropped again; IsOpen() then reports a closed book and the list is filled with no rows.
    if (!IsOpen()) {
        m_db = std::make_unique<CAddressDatabase>();
        if (m_db->Open(m_adFrame->DatabasePath().c_str()) != AD_OK)
            m_db.reset();
    }
    std::vector<AddressItem> items;
    if (m_db) {
        readEntries(items, 0);
        AddressGroupRecord* groups = nullptr;
        int count = 0;
        // An owner number of 0 asks for the book's own groups, while GroupMaskOf passes a record
        // number to get one entry's groups. At most nine are kept, to match the columns and the
        // width of the mask.
        if (m_db->ReadGroupNames(groups, count, 0) == AD_OK) {
            m_groups.assign(groups, groups + std::min(count, kGroupColumns));
            CAddressDatabase::FreeRows(groups);
        }
    }
    // Columns and icons are prepared and m_groups is filled before the rows go in, because drawing
    // a row's group cells needs both.
    rebuildColumns();
    replaceItems(std::move(items));
}

// Reads the whole book for group 0, or the members of the group with that number. On failure it
// returns false and leaves out as it was, so callers can keep the present list.
bool CAdListView::readEntries(std::vector<AddressItem>& out, int group)
{
    if (!m_db)
        return false;
    AddressRow* rows = nullptr;
    int count = 0;
    if (m_db->ReadRows(rows, count, group) != AD_OK)
        return false;
    out.clear();
    for (int i = 0; i < count; ++i)
        out.push_back(tv::adlist::itemFromRow(rows[i]));
    // The database allocated the rows; their contents have been turned into items by now, so the
    // array can be released.
    CAddressDatabase::FreeRows(rows);
    return true;
}

// Takes over the new rows, sorts them by the current key and direction and resets the model.
// Pointers from focusedItem() and row numbers taken earlier no longer fit afterwards, and no row
// has the focus until the caller sets one.
void CAdListView::replaceItems(std::vector<AddressItem> items)
{
    m_items = std::move(items);
    tv::adlist::sortItems(m_items, m_sortKey, m_ascending);
    m_model->reset();
    updateHeader();
    updateTitle();
}

// Returns one bit for each group of m_groups that the entry belongs to, reading the database only
// on the first request. A negative groupMask marks an entry not yet looked up; setting it back to
// -1 forces a new read.
int CAdListView::GroupMaskOf(int row)
{
    if (row < 0 || row >= static_cast<int>(m_items.size()))
        return 0;
    AddressItem& item = m_items[static_cast<size_t>(row)];
    if (item.groupMask >= 0 || !m_db)
        return std::max(item.groupMask, 0);
    AddressGroupRecord* groups = nullptr;
    int count = 0;
    int mask = 0;
    if (m_db->ReadGroupNames(groups, count, item.recNo) == AD_OK) {
        // Bits follow the position in m_groups, not the group number. If m_groups holds the
        // numbers 5, 8 and 11 and the entry is in 8 and 11, bits 1 and 2 are set and the mask is
        // 6.
        for (int i = 0; i < std::min(count, kGroupColumns); ++i)
            for (size_t g = 0; g < m_groups.size(); ++g)
                if (m_groups[g].GroupNo == groups[i].GroupNo)
                    mask |= 1 << g;
        CAddressDatabase::FreeRows(groups);
    }
    // The result is kept in the item, even when it is 0, so that repainting does not query the
    // database for each cell.
    item.groupMask = mask;
    return mask;
}

void CAdListView::rebuildColumns()
{
    const QFontMetrics fm(font());
    // Widths are counted in full-width characters of the current font, which is why a zoom has to
    // run this again. A block of 16 pixels gives a name column of 192, a mail column of 320 and
    // group columns of 20. The lower limit of 1 keeps the icons from having no size.
    const int block = std::max(1, fm.horizontalAdvance(QStringLiteral("■")));
    header()->resizeSection(0, block * 12);
    header()->resizeSection(1, block * 20);
    for (int c = 2; c < kColumns; ++c)
        header()->resizeSection(c, block + 4);
    setIconSize(QSize(block, block));
    setHeaderHidden(!Settings().IsBelowBorder(BORDER_SUBBAR));
    // The icons are painted on the list's background colour, so they must be made anew after a
    // colour change as well.
    m_model->setIcons(block, palette().color(QPalette::Base));
}

void CAdListView::updateHeader()
{
    // The access date has no column of its own, so sorting by it passes -1 and shows no arrow.
    const int column = m_sortKey == AdSortKey::Reading ? 0 : m_sortKey == AdSortKey::Mail ? 1 : -1;
    m_model->setArrow(column, m_ascending, 16);
}

void CAdListView::updateTitle()
{
    const int focused = GetFocusedItem();
    const int count = static_cast<int>(m_items.size());
    // The title counts from 1; position 0 means that no row has the focus or the list is empty.
    m_adFrame->ShowListTitle(count > 0 && focused >= 0 ? focused + 1 : 0, count);
}

// The pointer leads into m_items, so it holds only until the list is sorted or replaced. Null
// means that no row has the focus.
AddressItem* CAdListView::focusedItem()
{
    const int f = GetFocusedItem();
    return f >= 0 && f < static_cast<int>(m_items.size()) ? &m_items[static_cast<size_t>(f)] : nullptr;
}

std::vector<int> CAdListView::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    // Qt returns the rows in no promised order. Sorting puts them in list order, which
    // HandOutSelection depends on when it has room for only some of them.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Moves the focus to a row, selects it and scrolls to it. A row outside the list changes nothing
// but the title, so callers may pass 0 for an empty list.
void CAdListView::FocusRow(int row, bool quiet, bool keepSelection)
{
    if (row < 0 || row >= static_cast<int>(m_items.size())) {
        updateTitle();
        return;
    }
    // A quiet move turns the row's own speech off around the selection change, for callers that
    // speak a text of their own afterwards.
    if (quiet)
        SetItemSpeech(false);
    const QModelIndex index = model()->index(row, 0);
    // keepSelection adds the row to the present selection; otherwise the row replaces it.
    selectionModel()->setCurrentIndex(
        index, (keepSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                   QItemSelectionModel::Rows);
    scrollTo(index);
    if (quiet)
        SetItemSpeech(true);
    updateTitle();
}

// Brings the selection down to one row and puts the focus on it, so that commands for a single
// entry act on the entry the user has marked.
void CAdListView::ReduceSelection()
{
    const int focused = GetFocusedItem();
    const std::vector<int> rows = selectedRows();
    if (focused >= 0 && rows.size() == 1 && rows[0] == focused)
        return;
    // The focused row stays if it is selected or if nothing is; otherwise the first selected row
    // wins. With rows 2 and 5 selected, focus on 5 keeps 5, while focus on 7 moves to 2. Without
    // focus and selection keep is -1 and nothing changes.
    int keep = focused >= 0 && IsItemSelected(focused) ? focused : rows.empty() ? focused : rows.front();
    if (keep < 0)
        return;
    SetItemSpeech(false);
    selectionModel()->setCurrentIndex(model()->index(keep, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    SetItemSpeech(true);
}

void CAdListView::speak(const std::string& text, int force) { Settings().Speak(text.c_str(), 1, force); }

void CAdListView::speakResult(const std::string& text) { Settings().SpeakResult(text.c_str()); }

void CAdListView::waitSpoken(int seconds) { WaitWhileSpeaking(seconds); }

// ---- Speech ----

std::string CAdListView::GetItemSpeech(int)
{
    // The row argument is ignored and the focused row is described. Callers that name a target row
    // must therefore have moved the focus there first.
    const int focused = GetFocusedItem();
    if (focused < 0 || focused >= static_cast<int>(m_items.size()))
        return {};
    return tv::adlist::itemSpeech(m_items[static_cast<size_t>(focused)], m_speechMode, focused);
}

void CAdListView::AnnounceView()
{
    if (m_items.empty()) {
        speakResult(sj("アドレスが １件も登録されていません"));
        return;
    }
    speak(sj(m_extracted >= 0 ? "抽出一覧 " : "アドレス一覧 ") + GetItemSpeech(GetFocusedItem()));
}

void CAdListView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    if (activate && activated == this)
        Settings().SetBrailleFile("BrlAList.ini");
    CPmxListView::OnActivateView(activate, activated, deactivated);
}

int CAdListView::ApplyColors(const PmxColorSet* colors)
{
    const int result = CPmxListView::ApplyColors(colors);
    // The base class applies the colours first, so the icons are then drawn on the new background.
    if (m_model)
        rebuildColumns();
    return result;
}

// Steps one mode up or down without wrapping round: a step past either end only beeps and leaves
// the mode alone.
void CAdListView::onSpeechMode(int step)
{
    const int mode = static_cast<int>(m_speechMode) + step;
    if (mode < static_cast<int>(AdSpeechMode::Numbered) || mode > static_cast<int>(AdSpeechMode::Mail)) {
        Settings().Beep(1);
        return;
    }
    m_speechMode = static_cast<AdSpeechMode>(mode);
    static const char* const names[] = {"番号も付ける", "標準", "よみがな", "アドレス"};
    // The modes start at -1, hence the offset: mode -1 takes the first label and mode 2 the last.
    // A new mode needs a label in the matching place.
    speak(sj(names[mode + 1]) + " " + GetItemSpeech(GetFocusedItem()));
}

void CAdListView::onReadSummary()
{
    StopSpeech();
    std::string text;
    if (!m_items.empty()) {
        // m_extracted is set only after it has been checked against m_groups, so it can be used as
        // an index here without another test.
        if (m_extracted >= 0)
            text = std::string(m_groups[static_cast<size_t>(m_extracted)].Name) + " ";
        text +=
            fillText("{}件中 {}件目のアドレスを ", {num(static_cast<int>(m_items.size())), num(GetFocusedItem() + 1)});
        text += sj(m_sortKey == AdSortKey::Reading ? "よみがなの順に "
                   : m_sortKey == AdSortKey::Mail  ? "メールアドレス順に "
                                                   : "よく 使う順に ");
        text += sj("一覧中です ");
        if (GetSelectedCount() > 1)
            text += fillText("尚 現在 {}件のメールを選択しています", {num(GetSelectedCount())});
    } else {
        text = sj("アドレスが １件も登録されていません");
    }
    speak(text, 1);
}

void CAdListView::onReadGroups()
{
    if (!IsOpen() || m_items.empty()) {
        Settings().Beep(2);
        return;
    }
    // With several rows selected the answer would be unclear, so the selection is first cut down
    // to the entry that will be read out.
    ReduceSelection();
    AddressItem* item = focusedItem();
    if (!item) {
        Settings().Beep(1);
        return;
    }
    AddressGroupRecord* groups = nullptr;
    int count = 0;
    if (m_db->ReadGroupNames(groups, count, item->recNo) != AD_OK) {
        Settings().Beep(2);
        return;
    }
    // The reading is preferred for speech, and the name stands in when there is none. The group
    // names are copied into the text before the records are released.
    std::string text = (item->reading.empty() ? item->name : item->reading) + sj("さんは");
    for (int i = 0; i < count; ++i)
        text += std::string(" ") + groups[i].Name;
    CAddressDatabase::FreeRows(groups);
    text += sj(count > 0 ? "のグループへ登録されています" : " どのグループへも登録されていません");
    speak(text);
}

void CAdListView::onReadNotes()
{
    ReduceSelection();
    if (AddressItem* item = focusedItem())
        speak(tv::adlist::notesSpeech(*item));
}

// ---- Keys, mouse and painting ----

void CAdListView::keyPressEvent(QKeyEvent* event)
{
    // Only a plain Space reads the notes; with a modifier the key goes on to the base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        SendMessage(m_adFrame, WM_COMMAND, ID_AD_READNOTES, 0);
        event->accept();
        return;
    }
    CPmxListView::keyPressEvent(event);
}

void CAdListView::inputMethodEvent(QInputMethodEvent* event)
{
    // With a Japanese input method on, the full-width space arrives as an input method event
    // instead of a key press, so it needs its own branch to act like Space.
    if (tv::ime::isFullWidthSpace(event)) {
        SendMessage(m_adFrame, WM_COMMAND, ID_AD_READNOTES, 0);
        event->accept();
        return;
    }
    CPmxListView::inputMethodEvent(event);
}

void CAdListView::paintEvent(QPaintEvent* event)
{
    CPmxListView::paintEvent(event);
    if (!m_items.empty())
        return;
    // The base class has finished its own painting by now, so the text lies on top of the empty
    // list. The same text appears when the database could not be opened, since m_items is empty
    // then too.
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QPoint(10, 10 + fontMetrics().ascent()), QStringLiteral("アドレスが１件も登録されていません"));
}

void CAdListView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const std::pair<UINT, const char*> items[] = {{ID_AD_ADD, "アドレス追加(&A)\tF2"},
                                                  {ID_AD_MODIFY, "アドレス修正(&U)\tEnter"},
                                                  {ID_AD_DELETE, "アドレス削除(&D)\tDelete"},
                                                  {ID_AD_NEWMAIL, "新しいメールの作成(&N)\tCtrl+N"}};
    for (const auto& [id, text] : items) {
        QAction* action = menu.addAction(QString::fromUtf8(text));
        // The command is posted, not sent, so the menu's trigger handler can return before a
        // command opens a dialog or the form.
        connect(action, &QAction::triggered, this, [this, id = id] { PostMessage(m_adFrame, WM_COMMAND, id, 0); });
    }
    menu.exec(event->globalPos());
}

CAdListView::LRESULT CAdListView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message == WM_PMX_ADDRSAVEFORM) {
        // wParam carries the form mode and lParam the address of the sender's item. It is used
        // only during this call, so the sender may release it afterwards; a null address is
        // ignored.
        if (lParam)
            SaveForm(static_cast<AdFormMode>(wParam), *reinterpret_cast<const AddressItem*>(lParam));
        return 0;
    }
    if (message == WM_PMX_VIEWSETZOOM) {
        // The base class handles the zoom first, because the column widths and icons are measured
        // from the resulting font.
        const LRESULT r = CPmxListView::windowProc(message, wParam, lParam, handled);
        rebuildColumns();
        return r;
    }
    return CPmxListView::windowProc(message, wParam, lParam, handled);
}

// ---- Sorting ----

void CAdListView::sortBy(AdSortKey key, bool ascending)
{
    // The record number is copied before sorting, because the pointer leads into m_items and would
    // afterwards show whichever entry has moved to that place. It is then used to find the same
    // entry at its new row. A selection of several rows shrinks to that one.
    const AddressItem* focused = focusedItem();
    const int recNo = focused ? focused->recNo : -1;
    m_sortKey = key;
    m_ascending = ascending;
    tv::adlist::sortItems(m_items, key, ascending);
    m_model->reset();
    updateHeader();
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].recNo == recNo) {
            FocusRow(static_cast<int>(i), true);
            break;
        }
}

void CAdListView::onSortCommand(AdSortKey key)
{
    // Beeps only if the list already has this order. After a header click has turned the same key
    // to descending, the command restores ascending order.
    if (m_sortKey == key && m_ascending) {
        Settings().Beep(1);
        return;
    }
    sortBy(key, true);
}

void CAdListView::onSortCycle()
{
    if (!IsOpen() || m_items.size() <= 1)
        return;
    // The cycle runs from reading to mail to access date and back to reading, each in ascending
    // order.
    const AdSortKey next = m_sortKey == AdSortKey::Reading ? AdSortKey::Mail
                           : m_sortKey == AdSortKey::Mail  ? AdSortKey::AccessDate
                                                           : AdSortKey::Reading;
    sortBy(next, true);
    speak(sj(next == AdSortKey::Mail         ? "メールアドレス順"
             : next == AdSortKey::AccessDate ? "よく 使う順"
                                             : "よみがな順"));
}

void CAdListView::headerClicked(int column)
{
    // Clicks on the group columns do not sort.
    if (m_items.empty() || column > 1)
        return;
    const AdSortKey key = column == 0 ? AdSortKey::Reading : AdSortKey::Mail;
    // A click on the column already sorted by reverses the direction; another column starts
    // ascending. Sorted by reading ascending, a click on column 0 gives descending, and a click on
    // column 1 then gives mail ascending.
    sortBy(key, m_sortKey == key ? !m_ascending : true);
    scrollTo(currentIndex());
}

// ---- Search and jumps ----

void CAdListView::onFind(bool dialog, bool down)
{
    // Searching for the next or previous match without an earlier search text opens the dialog
    // first.
    if (!dialog && m_findText.empty())
        dialog = true;
    if (dialog) {
        // The dialog works on copies, so cancelling it leaves the last search text and setting in
        // place for the next search.
        std::string text = down ? m_findText : std::string();
        bool exact = m_findExact;
        CAdFindDlg find(this);
        if (!find.Run(text, exact, m_adFrame->GetContOption()->ImeAuto != 0)) {
            ResumeAfterDialog(false);
            return;
        }
        m_findText = text;
        m_findExact = exact;
    }
    const int count = static_cast<int>(m_items.size());
    const int from = GetFocusedItem();
    // The search starts beside the focused row and does not wrap. With five rows and focus on 2,
    // it tests 3 and 4 downwards, or 1 and 0 upwards. Without focus, from is -1, so a downward
    // search begins at row 0 and an upward one ends at once.
    for (int i = down ? from + 1 : from - 1; i >= 0 && i < count; i += down ? 1 : -1) {
        const int field = tv::adlist::matchField(m_items[static_cast<size_t>(i)], m_findText, m_findExact);
        if (field < 0)
            continue;
        // The order of the labels must match the field numbers that matchField returns.
        static const char* const labels[] = {"よみがな", "名前", "メールアドレス", "備考１", "備考２", "備考３"};
        speak(sj(labels[field]) + sj("で一致"));
        // Moving the focus makes the row speak, so the name of the matching field is given time to
        // finish first.
        waitSpoken(10);
        FocusRow(i, false, ctrlHeld());
        return;
    }
    Settings().Beep(1);
}

void CAdListView::FindForOther(const std::string& text)
{
    if (!IsOpen() || m_items.empty()) {
        Settings().Beep(2);
        return;
    }
    // Unlike onFind, this begins at the top whatever row has the focus, and takes the first match.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (tv::adlist::beginsWith(m_items[i], text)) {
            FocusRow(static_cast<int>(i));
            return;
        }
    speak(sj("該当するアドレスがありません"));
}

void CAdListView::onTabJump(bool down)
{
    const int focused = GetFocusedItem();
    if (!IsOpen() || m_items.empty() || focused < 0) {
        Settings().Beep(2);
        return;
    }
    const int target = tv::adlist::tabJumpTarget(m_items, focused, m_sortKey, down);
    // A target equal to the focused row means there is nowhere further to jump, so the end of the
    // list is announced together with the entry.
    if (target == focused) {
        speak(sj(down ? "下端 " : "上端 ") + GetItemSpeech(focused));
        return;
    }
    // The focus moves before the speech is built, because GetItemSpeech describes the focused row.
    // The quiet move keeps the entry from being read twice.
    FocusRow(target, true);
    speak(GetItemSpeech(target));
}

// ---- Groups ----

void CAdListView::onExtract(int index)
{
    // The command range allows nine indexes, but the book may have fewer groups.
    if (index < 0 || index >= static_cast<int>(m_groups.size()))
        return;
    const AddressGroupRecord& group = m_groups[static_cast<size_t>(index)];
    std::vector<AddressItem> members;
    if (!readEntries(members, group.GroupNo))
        return;
    // An empty group is only reported. The list, the title and m_extracted change after this test,
    // so an extraction starts with at least one row.
    if (members.empty()) {
        speak(fillText("{}には だれも登録されていません", {group.Name}));
        return;
    }
    m_extracted = index;
    m_adFrame->SetListBaseTitle(fillText("アドレス一覧 抽出[ {} ]", {group.Name}));
    replaceItems(std::move(members));
    FocusRow(0, true);
    speak(group.Name);
    waitSpoken(10);
    AnnounceView();
}

// Goes back to the whole book. If the rows cannot be read, the extraction stays as it is. With
// quiet set the caller has already told the user why it ended and does the announcing itself.
void CAdListView::onEndExtraction(bool quiet)
{
    std::vector<AddressItem> all;
    if (!readEntries(all, 0))
        return;
    m_extracted = -1;
    m_adFrame->SetListBaseTitle(sj("アドレス一覧"));
    replaceItems(std::move(all));
    FocusRow(0, true);
    if (quiet)
        return;
    speakResult(sj("抽出を解除しました"));
    waitSpoken(5);
    AnnounceView();
}

void CAdListView::onGroupRegistration()
{
    ReduceSelection();
    AddressItem* item = focusedItem();
    if (!item) {
        Settings().Beep(1);
        return;
    }
    AddressGroupRecord* mine = nullptr;
    int mineCount = 0;
    if (m_db->ReadGroupNames(mine, mineCount, item->recNo) != AD_OK) {
        Settings().Beep(2);
        return;
    }
    std::vector<AdGroupCheckRow> rows;
    // The rows are built in the order of m_groups, so index g below means the same group here, in
    // the copy and in m_extracted.
    for (const AddressGroupRecord& g : m_groups) {
        AdGroupCheckRow row{g, 0};
        for (int i = 0; i < mineCount; ++i)
            row.checked |= mine[i].GroupNo == g.GroupNo ? 1 : 0;
        rows.push_back(row);
    }
    CAddressDatabase::FreeRows(mine);
    // The state before the dialog is kept so that only the groups whose check has changed are
    // written to the database.
    const std::vector<AdGroupCheckRow> before = rows;
    CAdGroupDlg dialog(this);
    SkipNextFocusSpeech();
    if (!dialog.Run(rows, item->reading, item->name)) {
        ResumeAfterDialog(false);
        return;
    }
    bool leftExtracted = false;
    for (size_t g = 0; g < rows.size(); ++g) {
        if (rows[g].checked == before[g].checked)
            continue;
        const int rc = rows[g].checked ? m_db->AddToGroup(rows[g].group.GroupNo, item->recNo)
                                       : m_db->RemoveFromGroup(rows[g].group.GroupNo, item->recNo);
        // The first failure stops the loop; changes written before it remain in the database.
        if (rc != AD_OK) {
            Settings().MessageBox(sj("グループ登録を変更できませんでした").c_str(), sj("グループ登録").c_str(),
                                  MB_ICONSTOP);
            AnnounceView();
            return;
        }
        if (!rows[g].checked && static_cast<int>(g) == m_extracted)
            leftExtracted = true;
    }
    speakResult(sj("登録しました"));
    waitSpoken(5);
    // Marks the cached groups as unread so the icons are looked up again. It has to happen before
    // replaceItems below, after which item no longer points to a valid entry.
    item->groupMask = -1;
    if (leftExtracted) {
        int members = 0;
        const int rc = m_db->CountEntries(members, m_groups[static_cast<size_t>(m_extracted)].GroupNo);
        // The extraction ends only when the count succeeded and is 0. If counting fails, the code
        // tries to reload the group instead of assuming that it is empty.
        if (rc != AD_OK || members > 0) {
            std::vector<AddressItem> rest;
            if (!readEntries(rest, m_groups[static_cast<size_t>(m_extracted)].GroupNo)) {
                Settings().Beep(2);
                return;
            }
            replaceItems(std::move(rest));
            if (m_items.empty())
                Settings().Beep(2);
            FocusRow(0, true);
        } else {
            // The list is emptied before the message box, so the removed entry is not still shown
            // behind it. onEndExtraction then loads the whole book without speaking, and
            // AnnounceView at the end speaks once.
            replaceItems({});
            Settings().MessageBox(sj("現在のグループには登録者が いなくなりました \nグループ抽出を解除します").c_str(),
                                  sj("グループ登録").c_str(), MB_ICONINFORMATION);
            onEndExtraction(true);
        }
    } else {
        // The entry stays in the list, so a repaint is enough: it finds the mask at -1 and reads
        // the groups again.
        viewport()->update();
    }
    AnnounceView();
}

void CAdListView::onGroupNames()
{
    std::vector<AdGroupNameRow> rows;
    for (const AddressGroupRecord& g : m_groups)
        rows.push_back({g, 0});
    CAdGroupNameDlg dialog(this);
    SkipNextFocusSpeech();
    if (!dialog.Run(rows, m_adFrame->GetContOption()->ImeAuto != 0)) {
        ResumeAfterDialog(false);
        return;
    }
    for (size_t g = 0; g < rows.size(); ++g) {
        if (!rows[g].changed)
            continue;
        if (m_db->RenameGroup(rows[g].group) != AD_OK) {
            Settings().MessageBox(sj("グループ名を変更できませんでした").c_str(), sj("グループ名の変更").c_str(),
                                  MB_ICONSTOP);
            AnnounceView();
            return;
        }
        // The name in memory changes only after the database has accepted it. A later failure
        // therefore leaves the earlier renames in force in both places.
        m_groups[g] = rows[g].group;
    }
    speakResult(sj("更新しました"));
    waitSpoken(5);
    AnnounceView();
}

// ---- Picker protocol ----

int CAdListView::HandOutSelection(int* count, ADDRESSREC* records)
{
    // Returns 1 on success and 0 on failure. An opener can call it twice: first without records to
    // learn the number of chosen entries, then with an array and its capacity in count, which
    // comes back as the number written.
    if (!IsOpen()) {
        Settings().Beep(2);
        return 0;
    }
    const int selected = GetSelectedCount();
    if (!count)
        return 0;
    // With nothing selected count becomes 0 and the array is not touched.
    if (!records || selected == 0) {
        *count = selected;
        return 1;
    }
    auto copy = [](const AddressItem& item, ADDRESSREC& rec) {
        // The record is zeroed and each copy leaves out the last byte, so the texts end with a
        // terminator even when they had to be cut.
        std::memset(&rec, 0, sizeof rec);
        std::strncpy(rec.Yomi, item.reading.c_str(), sizeof rec.Yomi - 1);
        std::strncpy(rec.Name, item.name.c_str(), sizeof rec.Name - 1);
        std::strncpy(rec.Address, item.mail.c_str(), sizeof rec.Address - 1);
        rec.RecNo = item.recNo;
        rec.Access = item.access;
    };
    // A capacity of 1 asks for a single entry, so a larger selection is reduced in the list itself
    // and the user sees which entry was handed over.
    if (*count == 1 || selected == 1) {
        ReduceSelection();
        const std::vector<int> rows = selectedRows();
        if (rows.empty()) {
            Settings().Beep(1);
            return 0;
        }
        copy(m_items[static_cast<size_t>(rows.front())], records[0]);
        *count = 1;
        return 1;
    }
    int written = 0;
    // Rows go out in list order until the array is full: with five selected and a capacity of 3,
    // the first three are copied and count stays 3.
    for (int row : selectedRows()) {
        if (written >= *count)
            break;
        copy(m_items[static_cast<size_t>(row)], records[written++]);
    }
    *count = written;
    return 1;
}

void CAdListView::onEnter()
{
    if (m_adFrame->GetPickMode() == AdPickMode::Pick)
        onNewMail(true);
    else
        onModify();
}

void CAdListView::onNewMail(bool)
{
    if (!IsOpen()) {
        Settings().Beep(2);
        return;
    }
    if (GetSelectedCount() == 0) {
        Settings().Beep(1);
        return;
    }
    const AdPickMode mode = m_adFrame->GetPickMode();
    // Normal mode writes to one person, so only that entry is stamped and passed on. The other
    // modes keep the whole selection.
    if (mode == AdPickMode::Normal)
        ReduceSelection();
    for (int row : selectedRows()) {
        if (row < 0 || row >= static_cast<int>(m_items.size())) {
            Settings().Beep(1);
            return;
        }
        m_db->StampAccessDate(m_items[static_cast<size_t>(row)].recNo);
    }
    if (mode == AdPickMode::Pick) {
        // The opener reads the selection with WM_PMX_ADDRGETSEL and deletes the book; until then the
        // book stays disabled, so this view (the notice's value) lives on.
        m_adFrame->NotifyParent(PMXN_ADDRPICKED, reinterpret_cast<LPARAM>(this), 1);
        m_adFrame->DisableAfterPick();
    } else if (mode == AdPickMode::Normal) {
        if (AddressItem* item = focusedItem())
            m_adFrame->OpenComposeFor(*item);
        else
            Settings().Beep(1);
    }
}

// ---- Adding, modifying, saving, deleting ----

void CAdListView::onAdd()
{
    ReduceSelection();
    m_adFrame->SetFormTitle(sj("アドレス追加"));
    speak(sj("追加入力"));
    waitSpoken(5);
    // The form is filled before it is shown. The spoken prompt gets time to finish before either
    // happens.
    m_adFrame->Form()->Fill(AdFormMode::Add, nullptr);
    m_adFrame->ShowForm(true);
}

void CAdListView::onModify()
{
    ReduceSelection();
    AddressItem* item = focusedItem();
    if (!item) {
        Settings().Beep(1);
        return;
    }
    m_adFrame->SetFormTitle(sj("アドレス修正"));
    speak(sj("修正入力"));
    waitSpoken(5);
    // The form receives the entry's data but SaveForm later takes the record number from the
    // focused row, so the focus must not move to another row while the form is open.
    m_adFrame->Form()->Fill(AdFormMode::Modify, item);
    m_adFrame->ShowForm(true);
}

void CAdListView::NewEntryFor(const std::string& name, const std::string& mail)
{
    // The item is a local one that only carries the name and mail into the form; it is gone when
    // this method returns.
    AddressItem item;
    item.name = name;
    item.mail = mail;
    m_adFrame->SetFormTitle(sj("アドレス追加"));
    m_adFrame->Form()->Fill(AdFormMode::Add, &item);
    m_adFrame->ShowForm(true);
}

void CAdListView::SaveForm(AdFormMode mode, const AddressItem& item)
{
    // Needs an open database and one of the two editing modes; otherwise the call does nothing.
    if (!IsOpen() || (mode != AdFormMode::Add && mode != AdFormMode::Modify))
        return;
    AddressRow row{};
    SetAdText(row.Yomi, item.reading);
    SetAdText(row.Name, item.name);
    SetAdText(row.Address, item.mail);
    SetAdText(row.Note1, item.note1);
    SetAdText(row.Note2, item.note2);
    SetAdText(row.Note3, item.note3);
    if (mode == AdFormMode::Add) {
        if (m_db->AddEntry(row) != AD_OK) {
            Settings().MessageBox(sj("アドレスを追加できませんでした").c_str(), sj("アドレス追加").c_str(),
                                  MB_ICONSTOP);
            AnnounceView();
            return;
        }
        bool speakAdded = true;
        if (m_extracted >= 0) {
            const AddressGroupRecord& group = m_groups[static_cast<size_t>(m_extracted)];
            // The group is joined only if the user says yes, because the second condition is not
            // evaluated otherwise. It uses row.RecNo, which nothing here sets for a new entry, so
            // it relies on AddEntry having filled it in. After a no, the entry is in the book but
            // not in the extracted list.
            if (Settings().MessageBox(fillText("{}さんを {}のグループへ登録しますか", {row.Name, group.Name}).c_str(),
                                      sj("アドレス追加").c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES &&
                m_db->AddToGroup(group.GroupNo, row.RecNo) != AD_OK) {
                Settings().Beep(2);
                speakAdded = false;
            }
        }
        if (speakAdded) {
            speakResult(sj("追加しました"));
            waitSpoken(3);
        }
    } else {
        const AddressItem* focused = focusedItem();
        // The record number and access date are taken from the focused entry, since the row built
        // from the form's texts lacks them. Without the number the update would not know its
        // entry, and without the date it would carry a zero one.
        if (focused) {
            row.RecNo = focused->recNo;
            row.Access = focused->access;
        }
        if (!focused || m_db->UpdateEntry(row) != AD_OK) {
            Settings().MessageBox(sj("アドレスを修正できませんでした").c_str(), sj("アドレス修正").c_str(),
                                  MB_ICONSTOP);
            AnnounceView();
            return;
        }
        speakResult(sj("更新しました"));
        waitSpoken(3);
    }
    std::vector<AddressItem> items;
    // The rows are read again from the same source as before, the extracted group or the whole
    // book.
    if (!readEntries(items, m_extracted >= 0 ? m_groups[static_cast<size_t>(m_extracted)].GroupNo : 0)) {
        Settings().Beep(2);
        return;
    }
    replaceItems(std::move(items));
    // A modified entry is looked up by its number, as new texts may have moved it in the sort
    // order. After adding, or if it is not found, the first row gets the focus.
    int focus = 0;
    if (mode == AdFormMode::Modify)
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].recNo == row.RecNo)
                focus = static_cast<int>(i);
    FocusRow(focus, true);
    speak(GetItemSpeech(focus));
}

void CAdListView::onDelete()
{
    if (!IsOpen()) {
        Settings().Beep(2);
        return;
    }
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        Settings().Beep(1);
        return;
    }
    if (Settings().MessageBox(
            sj("選択中のアドレスを削除します \n削除したアドレスは復活できません \nよろしいですか").c_str(),
            sj("アドレス削除").c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        AnnounceView();
        return;
    }
    int focusRecNo = -1;
    // Remembers the first entry from the focus downwards that will survive. With focus on row 2
    // and rows 2 and 3 selected, that is row 4. If none follows, the number stays -1 and the focus
    // goes to the first row.
    for (int i = std::max(GetFocusedItem(), 0); i < static_cast<int>(m_items.size()); ++i)
        if (!IsItemSelected(i)) {
            focusRecNo = m_items[static_cast<size_t>(i)].recNo;
            break;
        }
    int deleted = 0;
    // m_items is not changed inside the loop, so the row numbers collected before the question
    // still fit. A failure stops the loop, but entries already deleted stay deleted, which is why
    // the list is reloaded in either case.
    for (int row : rows) {
        if (m_db->DeleteEntry(m_items[static_cast<size_t>(row)].recNo) != AD_OK) {
            Settings().MessageBox(sj("アドレスを削除できませんでした \n削除を中止します").c_str(),
                                  sj("アドレス削除").c_str(), MB_ICONSTOP);
            break;
        }
        ++deleted;
    }
    if (deleted > 0) {
        speak(deleted == 1 ? sj("削除しました") : fillText("{}人を削除しました", {num(deleted)}), 1);
        waitSpoken(5);
    }
    if (m_extracted >= 0) {
        int members = -1;
        // The count starts at -1 and must be read successfully as 0 before the extraction is
        // ended.
        if (m_db->CountEntries(members, m_groups[static_cast<size_t>(m_extracted)].GroupNo) == AD_OK && members == 0) {
            replaceItems({});
            Settings().MessageBox(
                sj("抽出中のグループに 登録した人が いなくなりました \nグループ抽出を解除します。").c_str(),
                sj("アドレス削除").c_str(), MB_ICONINFORMATION);
            onEndExtraction(true);
            AnnounceView();
            return;
        }
    }
    std::vector<AddressItem> items;
    if (!readEntries(items, m_extracted >= 0 ? m_groups[static_cast<size_t>(m_extracted)].GroupNo : 0)) {
        Settings().Beep(2);
        return;
    }
    replaceItems(std::move(items));
    if (m_items.empty()) {
        m_adFrame->ShowListTitle(0, 0);
        speak(sj("アドレス帳に 登録した人はいません"));
        waitSpoken(8);
        return;
    }
    int focus = 0;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].recNo == focusRecNo)
            focus = static_cast<int>(i);
    FocusRow(focus, true);
    speak(GetItemSpeech(focus));
}

// ---- Export and import ----

void CAdListView::onExport()
{
    CComFileDialog dialog(0, ".mdb", "Address.mdb", nullptr, sj(kAddrFilter).c_str(), this);
    dialog.SetWindowText(sj("アドレス帳の書き出し").c_str(), -1);
    dialog.SetWindowText(sj("保存ファイル名").c_str(), 3);
    if (!IsOpen() || m_items.empty()) {
        Settings().Beep(2);
        return;
    }
    // Set before the dialog opens because the focus comes back to the list when it closes; the
    // result is announced at the end instead.
    SkipNextFocusSpeech();
    if (dialog.DoModal() != 1) {
        ResumeAfterDialog(true);
        return;
    }
    const std::string path = dialog.GetPathName(0);
    int count = 0;
    // Only an .mdb name gives a database file, made with the template; any other extension is
    // written as CSV text.
    const int rc = sameExt(dialog.GetFileExt(0), ".MDB")
                       ? m_db->ExportMdb(path.c_str(), m_adFrame->TemplatePath().c_str(), &count)
                       : m_db->ExportCsv(path.c_str(), static_cast<int>(AdCsvForm::SixColumns), &count);
    if (rc != AD_OK)
        Settings().MessageBox(sj("アドレスの書き出しに失敗しました").c_str(), sj("アドレス帳の書き出し").c_str(),
                              MB_ICONSTOP);
    else
        Settings().MessageBox(fillText("{}件のアドレスを出力しました", {num(count)}).c_str(),
                              sj("アドレス帳の書き出し").c_str(), MB_ICONINFORMATION);
    AnnounceView();
}

void CAdListView::onImport()
{
    if (!IsOpen()) {
        Settings().Beep(2);
        return;
    }
    const std::string caption = sj("アドレス帳の取り込み");
    bool replace = false;
    // An empty list leaves nothing to replace, so the question is skipped and the import adds.
    if (!m_items.empty()) {
        CAdChoiceDlg choice(this);
        choice.SetFirstPrefix(sj("取り込み方法の選択 "));
        const int answer = choice.Run(caption, sj("追加で取り込みますか"),
                                      sj("登録中のアドレスをすべて削除してから取り込みますか"), sj("キャンセル"));
        if (answer == 3) {
            ResumeAfterDialog(false);
            return;
        }
        // Answer 2 replaces the shown entries and 3 has already returned; the remaining answer
        // adds to the book.
        replace = answer == 2;
    }
    SkipNextFocusSpeech();
    CComFileDialog dialog(1, ".mdb", "", nullptr, sj(kAddrFilter).c_str(), this);
    dialog.SetWindowText(caption.c_str(), -1);
    dialog.SetWindowText(sj("読込ファイル名").c_str(), 3);
    if (dialog.DoModal() != 1) {
        ResumeAfterDialog(true);
        return;
    }
    std::string path = dialog.GetPathName(0);
    std::string ext = dialog.GetFileExt(0);
    // Declared at this level so that it outlives the import below, which reads the file at its
    // path.
    tv::adlist::ConvertedFile converted;
    // These three formats are first converted to a CSV file. From then on path and ext describe
    // that file, so the import below treats it as CSV.
    if (sameExt(ext, ".ADR") || sameExt(ext, ".ADD") || sameExt(ext, ".DAT")) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool ok = tv::adlist::convertAddressFile(path, this, converted);
        // Qt stacks override cursors, so each set needs its own restore. It comes before the
        // message box, which would otherwise show the wait cursor.
        QApplication::restoreOverrideCursor();
        if (!ok) {
            Settings().MessageBox(sj("アドレスデータの変換に失敗しました").c_str(), caption.c_str(), MB_ICONSTOP);
            Settings().Beep(1);
            AnnounceView();
            return;
        }
        path = converted.path();
        ext = ".csv";
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int kind = static_cast<int>(sameExt(ext, ".MDB") ? AdImportKind::Mdb : AdImportKind::Csv);
    int count = 0;
    AdImportNotes notes;
    int rc;
    if (replace) {
        // The shown entries go only together with a successful import.
        std::vector<int> shown;
        for (const AddressItem& item : m_items)
            shown.push_back(item.recNo);
        rc = m_db->ImportReplacing(path.c_str(), kind, shown, &count, &notes);
    } else {
        rc = m_db->Import(path.c_str(), kind, &count, &notes);
    }
    QApplication::restoreOverrideCursor();
    std::vector<AddressItem> all;
    // The extraction ends whatever the import returned, and the whole book is read again so that
    // new entries outside the former group are visible.
    m_extracted = -1;
    m_adFrame->SetListBaseTitle(sj("アドレス一覧"));
    if (readEntries(all, 0)) {
        replaceItems(std::move(all));
        FocusRow(0, true);
    }
    // A file without entries is reported as information, not as an error.
    Settings().MessageBox(tv::adlist::importResultText(rc, count, notes).c_str(), caption.c_str(),
                          rc == AD_OK || rc == AD_NOENTRIES ? MB_ICONINFORMATION : MB_ICONSTOP);
    AnnounceView();
}
