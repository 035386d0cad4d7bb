/*
 * Shows a model's rows in the colours of the settings and speaks the focused row, selection
 * changes and list ends as the user moves with the keyboard. A key press first records modifiers
 * and edge state, then lets the tree view move; the selection model's signals come back during
 * that call, and the row is spoken after it. The key's release speaks the edge messages. Gaining
 * focus changes a speech mode flag that losing focus or destruction restores. The model sits
 * behind a permanent proxy, which also offers the row speech to accessibility clients.
 */
#include "pmx/PmxListView.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "platform/ui/AccessibleItemView.h"
#include "platform/ui/ReadingStyle.h"
#include "platform/ui/SysColors.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxTypes.h"
#include "pmx/PmxViewMessages.h"
#include "pmx/PmxViewStyle.h"
#include "shared/KeyOperation.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// Shared by every list in this module: SkipNextFocusSpeech sets it, and the next list to receive
// the focus uses it up in onFocusChanged.
bool g_skipNextFocus = false;

// Adds each row's spoken text as the accessible text of its first cell.
class SpeechProxy : public QIdentityProxyModel {
public:
    explicit SpeechProxy(CPmxListView* view) : QIdentityProxyModel(view), m_view(view) {}
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::AccessibleTextRole && index.isValid() && index.column() == 0)
            return tv::ui::toQt(m_view->GetItemSpeech(index.row()));
        return QIdentityProxyModel::data(index, role);
    }

private:
    CPmxListView* m_view;
};

// Rows in the colours of the current colour set; cell texts cut to fit.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(CPmxListView* view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const PmxColorSet* c = m_view->GetColors();
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = index.row() == m_view->GetFocusedItem();
        const int selCount = m_view->GetSelectedCount();
        COLORREF bk = c->Bkgd, fg = c->Text;
        // With the focus in the view, a single selected row gets the focus colours; if three rows
        // are selected, the focused one looks like the other two. Without the focus, a single
        // selected row turns button grey, provided whole rows are selected.
        if (selected && focused) {
            if (m_view->hasFocus() || selCount > 1) {
                bk = selCount == 1 ? c->BkgdFocus : c->BkgdSelect;
                fg = selCount == 1 ? c->TextFocus : c->TextSelect;
            } else if (m_view->selectionBehavior() == QAbstractItemView::SelectRows) {
                bk = sysColor(COLOR_BTNFACE);
                fg = sysColor(COLOR_WINDOWTEXT);
            }
        } else if (selected) {
            bk = c->BkgdSelect;
            fg = c->TextSelect;
        }
        p->save();
        p->fillRect(option.rect, toQColor(bk));
        // A row's own font (bold rows) over the view's.
        QFont font = option.font;
        // resolve keeps what the row's font sets explicitly, such as bold, and takes the rest,
        // such as a zoomed size, from the view's font.
        if (const QVariant own = index.data(Qt::FontRole); own.isValid())
            font = own.value<QFont>().resolve(option.font);
        p->setFont(font);
        const QSize imageSize = m_view->iconSize().isValid() ? m_view->iconSize() : QSize(16, 16);
        if (index.column() == 0) {
            const QPixmap state = pixmapOf(index.data(tv::pmx::kStateImageRole), imageSize);
            if (!state.isNull())
                p->drawPixmap(option.rect.topLeft(), state);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        const int margin = tv::pmx::kCellMargin;
        QRect cell = option.rect.adjusted(margin, 0, -margin, 0);
        const QPixmap small = pixmapOf(index.data(Qt::DecorationRole), imageSize);
        // A 16-pixel image needs a column of at least 18. With the column at x = 0 the image
        // covers 2 to 17, and the text then starts at 20.
        if (!small.isNull() && option.rect.width() >= imageSize.width() + 2) {
            const QRect image(QPoint(option.rect.left() + 2, option.rect.top()), imageSize);
            p->drawPixmap(image.topLeft(), small);
            if (selected) {
                // Selected: the image half blended into the row's background.
                QColor veil = toQColor(bk);
                veil.setAlpha(128);
                p->fillRect(image, veil);
            }
            cell.setLeft(image.right() + 1 + 2);
        }
        const QString shown = tv::pmx::fitCellText(text, QFontMetrics(font), cell.width());
        if (!shown.isEmpty()) {
            p->setPen(toQColor(fg));
            // The model's alignment applies to uncut text only; a shortened text is left-aligned.
            const auto align = shown == text ? (index.data(Qt::TextAlignmentRole).isValid()
                                                    ? Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt())
                                                    : Qt::AlignLeft)
                                             : Qt::AlignLeft;
            p->drawText(cell,
                        static_cast<int>((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
                        shown);
        }
        p->restore();
        // The current row carries bars above and below in the text colour of the set, focused or not,
        // so that it stands out from the rows around it.
        if (focused)
            tv::ui::drawCurrentRowBars(p, option.rect, toQColor(m_view->hasFocus() ? fg : c->Text),
                                       m_view->header()->visualIndex(index.column()) == 0);
    }

private:
    // Accepts an icon or a pixmap; any other value gives a null pixmap, which the callers test for
    // before drawing.
    static QPixmap pixmapOf(const QVariant& value, const QSize& size)
    {
        if (value.canConvert<QIcon>() && value.typeId() == QMetaType::QIcon)
            return value.value<QIcon>().pixmap(size);
        if (value.typeId() == QMetaType::QPixmap)
            return value.value<QPixmap>().scaled(size);
        return {};
    }

    CPmxListView* m_view;
};

} // namespace

namespace tv::pmx {

// Drops characters from the end until the rest plus three dots fits. With letters 10 pixels wide,
// dots 5 and a width of 30, "ABCD" (40) fails, "ABC..." is 45, "AB..." 35, and "A..." at 25 is
// returned. If not even one character fits with the dots, the result is empty and the cell stays
// blank.
QString fitCellText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (text.isEmpty() || metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    QString cut = text;
    while (!cut.isEmpty()) {
        // A surrogate pair is removed as a whole, because half of one is not a valid character.
        cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
        if (!cut.isEmpty() && metrics.horizontalAdvance(cut + dots) <= width)
            return cut + dots;
    }
    return QString();
}

} // namespace tv::pmx

CPmxListView::CPmxListView(CPmxFrame* frame) : m_frame(frame)
{
    g_skipNextFocus = false;
    setProperty(kSpeakingControlProperty, true); // speaks its rows itself
    tv::ui::useOwnAccessibleTable(this);
    m_settings.Load(PMXS_PMXLIST);
    // The hook captures no list, so it stays valid whichever list exists when it is called; the
    // flag it sets acts on the next list to get the focus.
    m_settings.SetMessageBoxHook([](CPmxSettings*) { CPmxListView::SkipNextFocusSpeech(); });
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new RowDelegate(this));
    m_proxy = new SpeechProxy(this);
    setModel(m_proxy); // the proxy stays, so does its selection model
    // These connections must follow setModel, which gives the view a new selection model.
    // SetListModel later changes only the proxy's source, so they survive a change of model.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { onCurrentChanged(current); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { onSelectionChanged(); });
    m_focusTracking = connect(qApp, &QApplication::focusChanged, this,
                              [this](QWidget* old, QWidget* now) { onFocusChanged(old, now); });
    ApplyColors(m_settings.GetColorSet());
}

CPmxListView::~CPmxListView()
{
    disconnect(m_focusTracking); // the widget's own teardown moves the focus
    // Needed for a list destroyed while it has the focus: once this destructor has run, a
    // focus-out event no longer reaches this class.
    restoreModeFlags();
}

void CPmxListView::SetListModel(QAbstractItemModel* model) { m_proxy->setSourceModel(model); }

QAbstractItemModel* CPmxListView::GetListModel() const { return m_proxy->sourceModel(); }

int CPmxListView::GetItemCount() const { return model()->rowCount(); }

// Counts rows, not cells: a row counts when all its columns are selected.
int CPmxListView::GetSelectedCount() const
{
    return selectionModel() ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

int CPmxListView::GetFocusedItem() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

bool CPmxListView::IsItemSelected(int item) const
{
    return selectionModel() && selectionModel()->isRowSelected(item, QModelIndex());
}

// Gives the count only when it differs from the last one reported: going from 1 to 3 selected rows
// yields "選択 3 " once, then an empty text until the count changes again.
std::string CPmxListView::GetSelCountText()
{
    const int count = GetSelectedCount();
    std::string text;
    if (count != m_lastSelCount)
        text = sj("選択 ") + std::to_string(count) + " ";
    m_lastSelCount = count;
    return text;
}

std::string CPmxListView::GetSelModeText(bool on)
{
    // Remembering the count here keeps the next GetSelCountText from reporting the change that
    // this on/off text already covers.
    m_lastSelCount = GetSelectedCount();
    return sj(on ? "選択 オン " : "選択 オフ ");
}

std::string CPmxListView::GetItemSpeech(int) { return {}; }

void CPmxListView::AnnounceView() {}

// Sets the palette only. RowDelegate reads its colours from m_settings at each paint, so rows
// follow the settings even if another set is passed here. A null set changes nothing and gives 0.
int CPmxListView::ApplyColors(const PmxColorSet* colors)
{
    if (!colors)
        return 0;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, toQColor(colors->Bkgd));
    pal.setColor(QPalette::Text, toQColor(colors->Text));
    setPalette(pal);
    viewport()->update();
    return 1;
}

int CPmxListView::GetColorSet() { return m_settings.GetColorNo(); }

PmxColorSet* CPmxListView::GetColors() { return m_settings.GetColorSet(); }

void CPmxListView::ApplyFont(const PmxFontZoom* font)
{
    QFont f;
    if (CPmxSettings::CreateFont(this, font, &f))
        setFont(f);
    viewport()->update();
}

int CPmxListView::GetZoom() { return m_settings.GetZoomNo(); }

void CPmxListView::ResumeAfterDialog(bool cancelled)
{
    if (cancelled) {
        m_settings.Speak(sj("パス").c_str());
        // Waits for the cancel message before AnnounceView, whose speech could otherwise cut it
        // off.
        WaitWhileSpeaking(3);
    }
    AnnounceView();
}

void CPmxListView::SkipNextFocusSpeech() { g_skipNextFocus = true; }

Frame* CPmxListView::GetParentFrame() const { return m_frame ? m_frame->GetActivationFrame() : View::GetParentFrame(); }

void CPmxListView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    View::OnActivateView(activate, activated, deactivated);
    // A multiple selection shrinks to the focused row when activation goes elsewhere, a null
    // target included. It is kept when the target is this list or one of its children. The frame
    // is told afterwards, when the selection is already reduced.
    if (!activate && GetSelectedCount() > 1 && !(activated && (activated == this || isAncestorOf(activated))))
        keepOnlyFocusedSelected();
    tv::pmx::reportViewActivation(m_frame, this, activate, activated, deactivated);
}

bool CPmxListView::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    // The frame gets a command only if this view's own handling declines it.
    return View::OnCmdMsg(id, code, extra, info) || tv::pmx::routeViewCommand(m_frame, id, code, extra, info);
}

CPmxListView::LRESULT CPmxListView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    const tv::pmx::PmxViewStyleOps ops = tv::pmx::standardViewStyleOps(*this, m_settings);
    return tv::pmx::viewStyleMessage(ops, message, wParam, lParam, handled);
}

// Guards row speech and the selection on/off text. The Escape and edge messages call speak
// directly and do not depend on it.
bool CPmxListView::speaksNow() const { return m_frame && m_itemSpeech && m_frame->GetTopActiveView() == this; }

void CPmxListView::speak(const std::string& text) { m_settings.Speak(text.c_str()); }

void CPmxListView::onCurrentChanged(const QModelIndex& current)
{
    const int item = current.isValid() ? current.row() : -1;
    // A repeated report of the same row is not spoken again, and losing the current row leaves
    // m_focusedItem as it was.
    if (item < 0 || item == m_focusedItem)
        return;
    m_focusedItem = item;
    // The spoken text includes the selection count, which may still be the old one while the key
    // is being handled.
    if (m_inKey)
        m_focusSpeechPending = true; // spoken once the key's selection change is done
    else
        speakFocusedItem();
}

void CPmxListView::speakFocusedItem()
{
    m_focusSpeechPending = false;
    const int item = m_focusedItem;
    // Returning here keeps m_itemPrefix for the next row that is spoken; once used, it is cleared.
    if (item < 0 || !speaksNow())
        return;
    std::string text = m_itemPrefix + " ";
    // Ctrl without Shift moves the focus and leaves the selection alone, so the row's own state is
    // spoken instead of a count. Shift+Down from one selected row to two gives "選択 2 " and then
    // the row's text.
    if (m_ctrl && !m_shift && IsItemSelected(item))
        text += sj("選択中 ");
    else
        text += GetSelCountText();
    text += GetItemSpeech(item);
    m_itemPrefix.clear();
    speak(text);
}

void CPmxListView::onSelectionChanged()
{
    // The whole view is repainted because the focused row's colours depend on how many rows are
    // selected, so a change in one row can alter another.
    viewport()->update();
    // m_ctrlSpace is set before the tree view handles the key, so selection changes made by
    // Ctrl+Space are announced here; others are reported with the row.
    if (!m_ctrlSpace || !speaksNow())
        return;
    const std::string text = GetSelModeText(IsItemSelected(GetFocusedItem()));
    if (!text.empty())
        speak(text);
}

void CPmxListView::keepOnlyFocusedSelected()
{
    // Every selected row but the focused one is deselected; the focused row keeps its state.
    const QModelIndex current = currentIndex();
    // With rows 2 to 4 selected and the focus on 3, row 3 stays selected; with the focus on 7,
    // nothing does.
    const bool keep = current.isValid() && IsItemSelected(current.row());
    selectionModel()->select(current, (keep ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear) |
                                          QItemSelectionModel::Rows);
    viewport()->update();
}

void CPmxListView::clearKeyFlags() { m_ctrlSpace = m_ctrl = m_shift = false; }

void CPmxListView::keyPressEvent(QKeyEvent* event)
{
    // Before the list moves.
    const int key = event->key();
    m_shift = event->modifiers() & Qt::ShiftModifier;
    m_ctrl = event->modifiers() & Qt::ControlModifier;
    m_ctrlSpace = m_ctrl && key == Qt::Key_Space;
    m_topEdge = m_bottomEdge = false;
    const int focused = GetFocusedItem();
    const int count = GetItemCount();
    // The edge is judged before the move: in a list of five, Down on row 4 sets the bottom flag,
    // while Down on row 3 just moves to row 4. An empty list has focus -1 and count 0, so both
    // directions count as an edge.
    if ((key == Qt::Key_PageUp || key == Qt::Key_Up) && (focused <= 0 || count == 0))
        m_topEdge = true;
    if ((key == Qt::Key_PageDown || key == Qt::Key_Down) && focused >= count - 1)
        m_bottomEdge = true;
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (GetSelectedCount() > 1) {
            speak(sj("範囲 クリア"));
            keepOnlyFocusedSelected();
            // Keeps the next row from being announced with a count change that the message above
            // has already explained.
            m_lastSelCount = GetSelectedCount();
        } else if (m_frame) {
            // Posted, not sent, so this key event is finished before the frame acts on the
            // command.
            PostMessage(m_frame, WM_COMMAND, ID_PMX_BACK, 0);
        }
        event->accept();
        return;
    }
    // While this is set, onCurrentChanged only marks the speech as pending.
    m_inKey = true;
    QTreeView::keyPressEvent(event);
    m_inKey = false;
    if (m_focusSpeechPending)
        speakFocusedItem();
}

void CPmxListView::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    // A held key produces auto-repeat releases; skipping them makes the edge message come once, at
    // the real release.
    if (event->isAutoRepeat())
        return;
    clearKeyFlags();
    const int key = event->key();
    const int focused = GetFocusedItem();
    if ((key == Qt::Key_PageUp || key == Qt::Key_Up) && m_topEdge) {
        // On an empty list GetItemSpeech receives -1 here, so an implementation has to cope with
        // that.
        speak(sj("上端 ") + GetItemSpeech(focused));
        m_topEdge = false;
    } else if ((key == Qt::Key_PageDown || key == Qt::Key_Down) && m_bottomEdge) {
        speak(sj("下端 ") + GetItemSpeech(focused));
        m_bottomEdge = false;
    }
}

void CPmxListView::focusInEvent(QFocusEvent* event)
{
    // The focus may come back from a closed window after its owner already spoke for this view (the
    // window system activates the window later): that announcement is not cut off.
    if (!g_skipNextFocus)
        StopSpeech();
    if (!m_modeFlagsChanged) {
        const intptr_t flags = SpeechGetStatus(kSpeechModeFlags, 0, 0);
        // The old flags are saved only if this list changes them; when the bit is already set,
        // nothing is written and nothing is restored later.
        if (!(flags & 0x80000)) {
            SpeechSetStatus(kSpeechModeFlags, 0x80000, 0);
            m_savedModeFlags = flags;
            m_modeFlagsChanged = true;
        }
    }
    QTreeView::focusInEvent(event);
}

void CPmxListView::onFocusChanged(QWidget* old, QWidget* now)
{
    // The signal reports every focus change in the application, so those that do not end at this
    // list are ignored.
    if (now != this)
        return;
    // Focus returning from a child of this list is not announced again; a null old widget, as when
    // the window is activated, counts as outside.
    const bool fromOutside = !(old && (old == this || isAncestorOf(old)));
    if (fromOutside && !g_skipNextFocus && m_focusAnnounce)
        AnnounceView();
    // Cleared here because Qt delivers focusInEvent before this signal: cleared there, the flag
    // would be gone before the check above.
    g_skipNextFocus = false;
}

void CPmxListView::restoreModeFlags()
{
    // The flag makes a second call harmless, as when focus loss is followed by destruction.
    if (m_modeFlagsChanged) {
        SpeechSetStatus(kSpeechModeFlags, m_savedModeFlags, 0);
        m_modeFlagsChanged = false;
    }
}

void CPmxListView::focusOutEvent(QFocusEvent* event)
{
    // The release of a key held now may go to another widget, so its flags would otherwise stay
    // set.
    clearKeyFlags();
    restoreModeFlags();
    QTreeView::focusOutEvent(event);
}
