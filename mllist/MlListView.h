#pragma once
// The mail list of one box: one row per mail of the engine's mail set, fetched on demand; the
// engine sorts; each row's spoken text (reading mode, pattern, simplification) is also its accessible
// text. It carries the list's commands: open, re-edit, reply, forward, delete, move, marks, search,
// sort, sorting rule, and the spoken functions (row, body, attachments, list state, continuous
// reading, reading modes).

#include "mllist/core/ItemSpeech.h"
#include "mllist/core/ListCommands.h"
#include "mllist/core/MailRows.h"
#include "pmx/PmxListView.h"
#include "pmx/PmxTypes.h"

#include <QAbstractTableModel>

#include <array>

class QMenu;

class CMlListFrame;

namespace tv {
// The widths of the seven columns measured with the zoom level's bold font: the state mark, the
// attachment mark, subject, names, date, Cc and Bcc; each with the row cell's margins.
std::array<int, 7> mailListColumnWidths(const QFont& bold);

// The rows of the list as the view shows them.
class MlListModel : public QAbstractTableModel {
public:
    MlListModel(MailRows& rows, QObject* parent) : QAbstractTableModel(parent), m_rows(rows) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset(int count, int boxPosition);
    void SetSuppressed(bool on) { m_suppressed = on; }
    void RowsChanged();

private:
    MailRows& m_rows;
    int m_count = 0;
    int m_box = 1;
    bool m_suppressed = false;
};
} // namespace tv

class CMlListView : public CPmxListView {
public:
    explicit CMlListView(CMlListFrame* frame);

    void Fill(const MlEngine* engine, intptr_t mailSet, const PmxBoxInfo& box);
    void Refill(int focusRequest);
    void Clear();
    bool FetchRow(int position, MlMailRow& row, bool full) { return m_rows.FetchRow(position, row, full); }
    // The focused row (false without mails or focus); ReadFocusedRow fetches it again in full.
    bool GetFocusedRow(MlMailRow& row);
    bool ReadFocusedRow(MlMailRow& row);
    void RefreshFocusedRow();
    int GetCount() const { return m_rows.Count(); }
    std::string BuildItemSpeech();
    bool IsReceivingBox() const { return tv::isReceivingBox(m_box.box); }
    void MarkFocusedRead();
    void SetReadingMode(ReadingMode mode) { m_mode = mode; }
    ReadingMode GetReadingMode() const { return m_mode; }
    tv::SortColumn GetSortColumn() const { return m_sortColumn; }
    bool IsAscending() const { return m_ascending; }
    void SetMenusEnabled(bool on);
    // Sorts as a click on the column header does.
    void SortByColumn(tv::SortColumn column);
    // The context menu (menu 5009), whose items run the list's commands; null while the menus are off
    // (during continuous reading). The caller owns it.
    QMenu* MakeContextMenu();

    std::string GetItemSpeech(int item) override;
    void AnnounceView() override;
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    void ApplyFont(const PmxFontZoom* font) override;
    // Vertical scrolling only: the horizontal place stays where the zoom level put it.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // Runs a command of the list (as its key or menu would).
    void RunCommand(unsigned id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The mouse's right button; the menu key and Shift+F10 come through keyPressEvent.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A shown box without mails says so in the list itself.
    void paintEvent(QPaintEvent* event) override;

private:
    void addUpdateHandlers();
    void populate(int focusRequest);
    // Column widths, header and horizontal place for the view's font and zoom level.
    void layOutColumns();
    void focusItem(int item);
    std::vector<int> selectedItems() const;
    void onFocusMoved(int item);
    CPmxSettings& speech() { return Settings(); }
    void speakForced(const std::string& text, int waitSeconds);
    int question(const std::string& text, const std::string& caption, unsigned style);
    void beep(int kind) { Settings().Beep(kind); }

    void onOpen();
    void onReEdit();
    void onDelete();
    void onDeleteAll();
    void onMove();
    void onMark(bool read);
    void onSearch(int direction, bool fromDialog);
    bool runFindDialog();
    void searchFrom(int direction);
    void onSortCommand(tv::SortColumn column);
    void onNextOrder();
    void onMakeRule();
    void onReadBody();
    void onListState();
    void onContinuousReading();
    void onSimplified();
    void onReadingMode(int step);
    void onSelectAll();
    void onBack();
    bool stateOrderAllowed() const;
    int readPreviewAloud();

    CMlListFrame* m_owner;
    tv::MailRows m_rows;
    tv::MlListModel* m_model;
    PmxBoxInfo m_box{};
    tv::SortColumn m_sortColumn = tv::SortColumn::Date;
    bool m_ascending = true;
    ReadingMode m_mode = ReadingMode::Standard;
    tv::SearchSpec m_search;
    std::vector<std::string> m_history;
    bool m_contextMenu = true;
    int m_focused = -1;
    MlMailRow m_focusedRow;
};
