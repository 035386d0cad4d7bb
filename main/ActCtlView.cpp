/*
 * Shows the accounts pane as a list of large icons that speaks its own entries, and turns keys,
 * clicks, menus and engine notices into engine calls and messages to the frame. A keyboard
 * selection is spoken at once but reported after a delay, while a click is reported at once. After
 * changes to accounts or boxes the list is filled again from the engine, with m_filling muting the
 * selection handler meanwhile. While the pane has the focus a speech mode flag is set, and the
 * earlier flags return when the focus leaves.
 */
#include "main/ActCtlView.h"

#include "main/ActCommands.h"
#include "main/Engine.h"
#include "platform/codepage/CodePage.h"
#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "platform/os/Folders.h"
#include "platform/ui/AccessibleItemView.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SysColors.h"
#include "shared/MessageDlg.h"
#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// How long a keyboard selection must rest before the frame hears of it. Each further move restarts
// the time.
constexpr int kSelectDelayMs = 400;
constexpr intptr_t kModeFlagQuiet = 0x80000;
constexpr int kItemSpeed = 20;

// The widget's address serves as its handle for the engine, so registering and unregistering must
// pass the same widget.
intptr_t handleOf(QWidget* widget) { return reinterpret_cast<intptr_t>(widget); }

// Blocks the calling thread, so no events of the window are handled during the pause.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The pane's side of the account and box commands: the notifier's questions and speech, and the
// frame's message to the mail list.
class PaneCommandUi : public tv::main::ActCommandUi {
public:
    explicit PaneCommandUi(QWidget& pane) : m_pane(pane) {}
    bool ask(const std::string& text, const std::string& caption) override
    {
        return MainNotifier().MessageBox(text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void notify(const std::string& text, const std::string& caption) override
    {
        MainNotifier().MessageBox(text.c_str(), caption.c_str(), MB_ICONEXCLAMATION);
    }
    void say(const std::string& text) override { MainNotifier().Speak(text, kSpeakStopFirst); }
    void sayResult(const std::string& text) override { MainNotifier().Speak(text, kSpeakStopFirst | kSpeakWaitAfter); }
    // Sent, not posted: the mail list must have let go of its box before the command goes on to
    // change the store.
    void closeBox() override { SendMessage(m_pane.window(), WM_ACT_CLOSEBOX, 0, 0); }

private:
    // Not owned. The object lives on the stack for one command, so the pane outlasts it.
    QWidget& m_pane;
};

// The focus mark of an entry: a frame in the text's colour around the whole entry (image and label)
// in a margin of its own, so that it never covers the glyphs; its width grows with the zoom.
class FramedItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // At least 2 pixels, then one for each 24 pixels of icon height: an icon of 96 gives a frame
    // of 4 and a margin of 6.
    static int frameWidth(const QAbstractItemView* view) { return std::max(2, view->iconSize().height() / 24); }
    static int margin(const QAbstractItemView* view) { return frameWidth(view) + 2; }

    // The entry grows by the margin on all four sides, and paint takes the same margin off again
    // before drawing image and label. Both must use margin(), otherwise the frame would run over
    // the text or the label would be cut.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int m = margin(qobject_cast<const QAbstractItemView*>(option.widget));
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * m, 2 * m);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int m = margin(view);
        QStyleOptionViewItem inner = option;
        inner.rect = option.rect.adjusted(m, m, -m, -m);
        inner.state &= ~QStyle::State_HasFocus; // the style's dotted mark around the label alone
        QStyledItemDelegate::paint(painter, inner, index);
        // The frame marks the current entry, selected or not, and only while the list has the
        // focus.
        if (!view || !view->hasFocus() || view->currentIndex() != index)
            return;
        const int width = frameWidth(view);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(QPalette::Text));
        const QRect r = option.rect;
        painter->drawRect(QRect(r.left(), r.top(), r.width(), width));
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: with top 0, height
        // 50 and width 2, bottom is 49 and the bar covers rows 48 and 49. The right edge below
        // works the same way.
        painter->drawRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width));
        painter->drawRect(QRect(r.left(), r.top(), width, r.height()));
        painter->drawRect(QRect(r.right() - width + 1, r.top(), width, r.height()));
        painter->restore();
    }
};

// The entry's image: a rounded tile in the entry's colour with its symbol, on the list's background.
QPixmap drawImage(tv::main::ActImage image, int size, COLORREF background)
{
    struct Look {
        QColor tile;
        const char* symbol;
    };
    // The image's numeric value is the index into this table. The order must therefore follow
    // ActImage, and a new image needs a row here, or the lookup below reads past the end.
    static const Look looks[] = {
        {QColor(0x2E, 0x6D, 0xB4), "@"},      {QColor(0x1F, 0x8A, 0x4C), "\u21C5"},
        {QColor(0xC0, 0x6A, 0x00), "\u270E"}, {QColor(0xB0, 0x1E, 0x2D), "\u2605"},
        {QColor(0x1F, 0x5F, 0x9F), "\u2193"}, {QColor(0x7A, 0x3E, 0x9D), "\u2191"},
        {QColor(0x40, 0x70, 0x40), "\u2713"}, {QColor(0x6B, 0x6B, 0x6B), "\u25A1"},
    };
    const Look& look = looks[static_cast<int>(image)];
    QPixmap pixmap(size, size);
    pixmap.fill(toQColor(background));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sizes all derive from the icon size: for 48 the margin is 6, the tile 36 wide and the
    // symbol 24 pixels high.
    const int margin = size / 8;
    painter.setBrush(look.tile);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin), size / 8.0, size / 8.0);
    QFont font = painter.font();
    font.setPixelSize(size / 2);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(look.symbol));
    return pixmap;
}

// The account switch dialog.
class CAccountSwitchDlg : public CBaseDialog {
public:
    explicit CAccountSwitchDlg(QWidget* parent) : CBaseDialog(parent)
    {
        setWindowTitle(toQt(sj("メールアドレス切替")));
        auto* layout = new QVBoxLayout(this);
        m_list = new QListWidget(this);
        m_list->setAccessibleName(toQt(sj("メールアドレス")));
        layout->addWidget(m_list);
        auto* buttons = new QDialogButtonBox(this);
        auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        auto* cancel = buttons->addButton(toQt(sj("キャンセル")), QDialogButtonBox::RejectRole);
        ok->setDefault(true);
        layout->addWidget(buttons);
        AddControl(8064, m_list);
        AddControl(IDOK, ok);
        AddControl(IDCANCEL, cancel);
    }
    // The current account is stored before the dialog opens because OnInitDialog compares each
    // account with it to preselect its row.
    int Run(intptr_t current)
    {
        m_current = current;
        return DoModal();
    }
    // Stays 0 unless OnOK ended the dialog with a row chosen, so the caller has to test for 0.
    intptr_t GetAccount() const { return m_chosen; }

    bool OnInitDialog() override
    {
        CBaseDialog::OnInitDialog();
        const intptr_t count = std::min<intptr_t>(tv::main::Pvqs(0, PVQS_EV_ACCOUNTCOUNT), 99);
        // The loop counts accounts from 1 while list rows start at 0, so account i sits in row i -
        // 1, and OnOK adds the 1 back. Every account gets a row, even one without a title, because
        // a skipped one would shift that mapping.
        for (intptr_t i = 1; i <= count; ++i) {
            const intptr_t account = tv::main::Pvqs(0, PVQS_EV_GETACCOUNT, i, 0);
            std::string title = tv::main::AccountTitle(account);
            m_list->addItem(toQt(title.empty() ? std::string("No Title") : title));
            if (account == m_current)
                m_list->setCurrentRow(int(i - 1));
        }
        m_list->setFocus();
        return false;
    }
    void OnOK() override
    {
        const int row = m_list->currentRow();
        // With no row chosen, OK ends like a cancel, though without the spoken word of OnCancel.
        if (row < 0) {
            EndDialog(IDCANCEL);
            return;
        }
        m_chosen = tv::main::Pvqs(0, PVQS_EV_GETACCOUNT, row + 1, 0);
        EndDialog(IDOK);
    }
    void OnCancel() override
    {
        MainNotifier().Speak(sj("パス"), kSpeakStopFirst | kSpeakWaitAfter);
        EndDialog(IDCANCEL);
    }

private:
    QListWidget* m_list;
    intptr_t m_current = 0;
    intptr_t m_chosen = 0;
};

} // namespace

// One notifier for the pane, its commands and the switch dialog, created on the first call. The
// title that OnInitialUpdate gives it is the caption WelcomeWithoutAccount uses later.
CSpokenNotifier& MainNotifier()
{
    static CSpokenNotifier notifier;
    return notifier;
}

CActCtlView::CActCtlView(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(true);
    setAccessibleName(toQt(sj("ボックス選択")));
    setProperty(kSpeakingControlProperty, true); // speaks its items itself
    tv::ui::useOwnAccessibleTable(this);
    setItemDelegate(new FramedItemDelegate(this));
    m_selectTimer.setSingleShot(true);
    m_selectTimer.setInterval(kSelectDelayMs);
    // Box and account are read when the timer fires, not when it starts, so the message carries
    // the box selected last.
    QObject::connect(&m_selectTimer, &QTimer::timeout, this,
                     [this] { postToFrame(WM_ACT_BOXSELECTED, WPARAM(m_selectedBox), m_account); });
    QObject::connect(this, &QListWidget::currentItemChanged, this,
                     [this](QListWidgetItem* current, QListWidgetItem*) { onCurrentChanged(current); });
    QObject::connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { onActivated(item); });

    // The speech interface and the engine registration are taken here and given back in the
    // destructor. The account in use is then asked from the engine with index 0, and m_account
    // stays 0 when there is none.
    LoadSpeechApi();
    tv::main::Pvqs(handleOf(this), PVQS_EV_REGISTERWND);
    m_account = tv::main::Pvqs(0, PVQS_EV_GETACCOUNT, 0, 0);

    m_commands.on(ID_ACT_NEWMAIL, [this] { postToFrame(WM_ACT_NOTIFY, ACT_COMPOSE, m_account); });
    m_commands.on(ID_ACT_SENDRECV, [this] { tv::main::Pvqs(m_account, PVQS_EV_SENDRECEIVE); });
    m_commands.on(ID_ACT_RECEIVE, [this] { tv::main::Pvqs(m_account, PVQS_EV_RECEIVE); });
    m_commands.on(ID_ACT_SEND, [this] { tv::main::Pvqs(m_account, PVQS_EV_SEND); });
    m_commands.on(ID_ACT_HANGUP, [] { tv::main::Pvqs(0, PVQS_EV_HANGUP); });
    m_commands.on(ID_ACT_SWITCH, [this] { switchByDialog(); });
    m_commands.on(ID_ACT_EDITACCOUNT, [this] { editAccount(); });
    m_commands.on(ID_ACT_NEWACCOUNT, [this] { newAccount(); });
    m_commands.on(ID_ACT_DELACCOUNT, [this] { deleteAccount(); });
    m_commands.on(ID_ACT_NEWBOX, [this] { newBox(); });
    m_commands.on(ID_ACT_RENAMEBOX, [this] { renameBox(); });
    m_commands.on(ID_ACT_DELBOX, [this] { deleteBox(); });
    // The Delete key reaches this command on any entry, so the box is tested here: on the fixed
    // boxes 1 to 3 and on entries that are no box, nothing happens.
    m_commands.on(ID_ACT_DELETEKEY, [this] {
        if (GetSelectedBox() > 3)
            deleteBox();
    });
    m_commands.on(ID_ACT_OPTIMIZE, [this] { optimise(); });
    m_commands.on(ID_ACT_NEXTPANE, [this] { postToFrame(WM_ACT_NOTIFY, ACT_NEXTPANE, 0); });
    m_commands.on(ID_ACT_SPEED, [this] { speechSpeed(); });
    m_commands.onRange(ID_ACT_ACCOUNT_FIRST, ID_ACT_ACCOUNT_LAST, [this](UINT id) {
        // Turns the menu id back into the engine's account number: the first id gives 1, the
        // second 2. ContextMenuTable hands out the ids in the same order.
        const intptr_t account = tv::main::Pvqs(0, PVQS_EV_GETACCOUNT, intptr_t(id - (ID_ACT_ACCOUNT_FIRST - 1)), 0);
        if (account && account != m_account)
            switchTo(account);
    });

    auto withAccount = [this](CmdUI& ui) { ui.Enable(m_account != 0); };
    for (UINT id : {ID_ACT_RECEIVE, ID_ACT_SEND, ID_ACT_DELACCOUNT, ID_ACT_NEWBOX, ID_ACT_OPTIMIZE})
        m_commands.onUpdate(id, withAccount);
    m_commands.onUpdate(ID_ACT_HANGUP, [](CmdUI& ui) { ui.Enable(tv::main::Pvqs(0, PVQS_EV_CONNECTIONCOUNT) != 0); });
    m_commands.onUpdate(ID_ACT_SWITCH, [](CmdUI& ui) { ui.Enable(tv::main::Pvqs(0, PVQS_EV_ACCOUNTCOUNT) >= 2); });
    // Boxes up to 3 are fixed and an entry that is no box counts as 0, so one comparison covers
    // both.
    auto userBox = [this](CmdUI& ui) { ui.Enable(GetSelectedBox() > 3); };
    m_commands.onUpdate(ID_ACT_RENAMEBOX, userBox);
    m_commands.onUpdate(ID_ACT_DELBOX, userBox);
}

CActCtlView::~CActCtlView()
{
    // Takes back the registration with the handle used in the constructor, while the widget still
    // exists.
    tv::main::Pvqs(handleOf(this), PVQS_EV_UNREGISTERWND);
    FreeSpeechApi();
}

// Without an account the list is left empty, and only the font and the colours are set.
void CActCtlView::OnInitialUpdate()
{
    MainNotifier().SetTitle(sj("タヴレル"));
    if (m_account)
        Rebuild();
    else
        applyZoomAndColors();
}

void CActCtlView::WelcomeWithoutAccount()
{
    if (m_account)
        return;
    const std::string text = sj("タヴレルを お買い上げいただきまして ありがとうございます \nまず はじめに ご使用に"
                                "なるメールアドレスを登録してください ");
    MainNotifier().Speak(text, kSpeakStopFirst | kSpeakForced);
    ShowSpokenMessageDlg(text.c_str(), MainNotifier().Title().c_str(), MB_ICONINFORMATION);
}

// The box selected at this moment, or 0 when nothing is selected or the entry is no box.
// m_selectedBox differs: it keeps the last box while the user stands on another kind of entry.
int CActCtlView::GetSelectedBox() const
{
    const auto items = selectedItems();
    if (items.size() != 1)
        return 0;
    const int box = tv::main::ActItemBox(items.front()->data(Qt::UserRole).toInt());
    return box > 0 ? box : 0;
}

// Asks the engine for a number of the account, with 0 standing for the account in use. A kind
// other than 1, or no account at all, gives 0, and the result also stays 0 if the engine writes
// nothing.
int CActCtlView::GetLineLength(int kind, intptr_t account) const
{
    if (!account)
        account = m_account;
    if (kind != 1 || !account)
        return 0;
    int value = 0;
    tv::main::Pvqs(account, PVQS_EV_GETNUMBER, 1, reinterpret_cast<intptr_t>(&value), 0);
    return value;
}

void CActCtlView::GetMailDbPaths(std::string& database, std::string& dataFile) const
{
    database.clear();
    dataFile.clear();
    if (!m_account)
        return;
    for (auto [kind, out] : {std::pair{PVQS_STR_DBPATH, &database}, std::pair{PVQS_STR_DATAPATH, &dataFile}}) {
        // The engine may fill 2001 of the 2002 bytes, so a zero byte always follows. Assigning
        // through c_str() cuts the result at the first zero instead of keeping the whole buffer.
        std::string buffer(2002, '\0');
        tv::main::Pvqs(m_account, PVQS_EV_GETSTRING, kind, reinterpret_cast<intptr_t>(buffer.data()), 2001);
        *out = buffer.c_str();
    }
}

// Any row outside the list gives an empty text, so callers may pass the -1 that stands for no row.
std::string CActCtlView::itemText(int row) const
{
    return row >= 0 && size_t(row) < m_items.size() ? m_items[size_t(row)].text : std::string();
}

// Replaces all rows with the engine's present entries. m_filling is set because clearing and
// adding can change the current row, which would otherwise be spoken and reported. m_items keeps
// the order of the rows, since itemText looks up texts by row number.
void CActCtlView::fillList()
{
    m_filling = true;
    clear();
    m_items = tv::main::BuildActItems(m_account);
    for (const tv::main::ActItem& entry : m_items) {
        auto* item = new QListWidgetItem(toQt(entry.text), this);
        // The first role holds the entry's command or box value, the second the image number from
        // which applyZoomAndColors redraws the icon at each zoom or colour change.
        item->setData(Qt::UserRole, entry.data);
        item->setData(Qt::UserRole + 1, static_cast<int>(entry.image));
        item->setData(Qt::AccessibleTextRole, toQt(entry.text));
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    m_filling = false;
}

// Fills the list again and keeps the selection by row number, not by entry. If the list has become
// too short for that row, no row is restored. Restoring is muted so that a refresh neither speaks
// nor tells the frame of a new selection.
void CActCtlView::Refresh()
{
    const auto selected = selectedItems();
    const int index = selected.isEmpty() ? -1 : row(selected.front());
    fillList();
    applyZoomAndColors();
    if (index >= 0 && index < count()) {
        m_filling = true;
        setCurrentRow(index);
        m_filling = false;
    }
}

// Unlike Refresh it drops the selection, for cases where the old row no longer means the same
// entry, such as another account.
void CActCtlView::Rebuild()
{
    fillList();
    applyZoomAndColors();
    clearSelection();
}

void CActCtlView::SetColors(COLORREF background, COLORREF text)
{
    m_background = background;
    m_text = text;
    applyZoomAndColors();
}

void CActCtlView::SetZoom(int level)
{
    // The level is an index into the font, icon and spacing tables, so it must stay within 0 to 7,
    // the range the zoom menu offers.
    m_zoom = std::clamp(level, 0, 7);
    applyZoomAndColors();
}

// Font and icon size have to be set before arrangeItems, which measures with both. The icons are
// painted on the background colour itself, so a change of colour alone also means drawing each of
// them again.
void CActCtlView::applyZoomAndColors()
{
    QFont f(QStringLiteral("MS PGothic"));
    f.setPointSize(kActFontPoints[m_zoom]);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Base, toQColor(m_background));
    p.setColor(QPalette::Window, toQColor(m_background));
    p.setColor(QPalette::Text, toQColor(m_text));
    setPalette(p);
    const int icon = kActIconSize[m_zoom];
    setIconSize(QSize(icon, icon));
    for (int i = 0; i < count(); ++i) {
        auto image = static_cast<tv::main::ActImage>(item(i)->data(Qt::UserRole + 1).toInt());
        item(i)->setIcon(QIcon(drawImage(image, icon, m_background)));
    }
    arrangeItems();
}

// Makes the grid wide enough for the longest text line, so that no label wraps or is cut. With a
// spacing of 80, a line of 100 pixels and an icon of 48, the frame takes 2 * 4 = 8 and the column
// becomes 100 + 8 + 8 = 116.
void CActCtlView::arrangeItems()
{
    int column = kActRowSpacing[m_zoom];
    const QFontMetrics metrics(font());
    const int frame = 2 * FramedItemDelegate::margin(this);
    for (int i = 0; i < count(); ++i)
        for (const QString& line : item(i)->text().split('\n'))
            column = std::max(column, metrics.horizontalAdvance(line) + 8 + frame);
    setGridSize(QSize(column, kActRowSpacing[m_zoom]));
}

// The width the pane needs to show a whole column. A visible scroll bar is added, as it takes its
// room from the list.
int CActCtlView::ContentWidth() const
{
    int width = gridSize().width();
    if (verticalScrollBar()->isVisible())
        width += verticalScrollBar()->width() + 5;
    return width;
}

void CActCtlView::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    arrangeItems();
}

// Runs on each change of the current row, whether from a key, a click or code. Changes made while
// filling are ignored. The pending report is stopped first, so a box the user has already left is
// not reported late.
void CActCtlView::onCurrentChanged(QListWidgetItem* current)
{
    if (m_filling || !current)
        return;
    m_selectTimer.stop();
    const int index = row(current);
    // A click is not spoken here, and neither is the row that was spoken last.
    if (!m_mouse && index != m_spokenIndex) {
        MainNotifier().Speak(itemText(index), kSpeakStopFirst);
        m_spokenIndex = index;
    }
    reportSelection(m_mouse);
}

// Tells the frame which box is selected, at once for a click or after the delay for a key. Going
// from box 1 over 2 to 3 with 100 ms between the keys sends one message, for box 3. An entry that
// is no box sends nothing and leaves m_selectedBox as it was.
void CActCtlView::reportSelection(bool atOnce)
{
    QListWidgetItem* current = currentItem();
    if (!current)
        return;
    const int box = tv::main::ActItemBox(current->data(Qt::UserRole).toInt());
    if (box == 0)
        return;
    m_selectedBox = box;
    if (atOnce) {
        m_selectTimer.stop();
        postToFrame(WM_ACT_BOXSELECTED, WPARAM(box), m_account);
    } else {
        m_mouse = false;
        m_selectTimer.start();
    }
}

// A box is passed to the frame as clicked. For the three action entries the stored value is itself
// the command id, so it goes straight into the command routing.
void CActCtlView::onActivated(QListWidgetItem* item)
{
    const int entry = item->data(Qt::UserRole).toInt();
    const int box = tv::main::ActItemBox(entry);
    if (box != 0) {
        m_selectedBox = box;
        postToFrame(WM_ACT_BOXCLICKED, WPARAM(box), m_account);
    } else if (entry == tv::main::kItemNewMail || entry == tv::main::kItemSendReceive ||
               entry == tv::main::kItemAccount) {
        OnCmdMsg(UINT(entry), CN_COMMAND, nullptr, nullptr);
    }
}

void CActCtlView::mousePressEvent(QMouseEvent* event)
{
    StopSpeech();
    // Must be set before the base class handles the press, because that changes the current row
    // and calls onCurrentChanged, which decides by this flag whether to speak and whether to wait.
    m_mouse = true;
    m_selectTimer.stop();
    QListWidget::mousePressEvent(event);
    // Pressing the entry that is already current changes no row, so onCurrentChanged stays silent
    // and the report has to come from here.
    if (currentItem() && itemAt(event->pos()) == currentItem())
        reportSelection(true);
}

void CActCtlView::keyPressEvent(QKeyEvent* event)
{
    m_mouse = false;
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    // Without an account, arrows and Escape only repeat the hint to set one up. Other keys go on
    // to the handling below.
    if (!m_account && (arrow || key == Qt::Key_Escape)) {
        MainNotifier().Speak(sj("メールアドレスがありません 環境メニューのメールアドレス設定を実行してください"),
                             kSpeakStopFirst);
        return;
    }
    if (key == Qt::Key_Escape) {
        const auto selected = selectedItems();
        MainNotifier().Speak(sj("ボックス選択 ") +
                                 (selected.isEmpty() ? std::string() : itemText(row(selected.front()))),
                             kSpeakStopFirst);
        return;
    }
    const int current = currentRow();
    // At either end the list would not move and nothing would be spoken, so the edge is announced
    // together with the entry, and the key goes no further.
    if (key == Qt::Key_Up && current == 0) {
        StopSpeech();
        SpeakText((sj("上端 ") + itemText(0)).c_str(), 4, 1);
        return;
    }
    if (key == Qt::Key_Down && current == count() - 1 && count() > 0) {
        StopSpeech();
        SpeakText((sj("下端 ") + itemText(current)).c_str(), 4, 1);
        return;
    }
    // Digits jump to a row. With two or more accounts the digit is the row, so 3 goes to row 3;
    // otherwise digits count from 1, so 3 goes to row 2 and 0 does nothing. A digit past the end
    // stays on the current row, or takes row 0 when there is none.
    if (key >= Qt::Key_0 && key <= Qt::Key_6 && event->modifiers() == Qt::NoModifier) {
        const bool several = tv::main::Pvqs(0, PVQS_EV_ACCOUNTCOUNT) >= 2;
        int index = key - Qt::Key_0;
        if (!several) {
            if (index == 0)
                return;
            --index;
        }
        if (count() > 0) {
            const int target = index < count() ? index : (current >= 0 ? current : 0);
            setCurrentRow(target);
            Refresh();
        }
        return;
    }
    QListWidget::keyPressEvent(event);
}

void CActCtlView::announceFocus()
{
    pause(50);
    StopSpeech();
    pause(50);
    tv::ime::setOpen(this, false);
    // The flags are saved only once, before this pane changes them: a second call must not store
    // the changed value as the one to restore. If the flag is already set, nothing is saved and
    // losing the focus leaves it alone.
    if (!m_flagsChanged) {
        const intptr_t flags = SpeechGetStatus(kSpeechModeFlags, -1, 0);
        if (!(flags & kModeFlagQuiet)) {
            m_savedFlags = flags;
            m_flagsChanged = true;
            SpeechSetStatus(kSpeechModeFlags, flags | kModeFlagQuiet, 0);
        }
    }
    // The focused entry: the current one (at start and after a dialog it need not be selected).
    const auto selected = selectedItems();
    const int focused = currentRow() >= 0 ? currentRow() : selected.isEmpty() ? -1 : row(selected.front());
    if (!m_account)
        MainNotifier().Speak(sj("ボックス選択"), kSpeakStopFirst);
    else
        MainNotifier().Speak(sj("ボックス選択 ") + (focused < 0 ? std::string() : itemText(focused)), kSpeakStopFirst);
}

void CActCtlView::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    announceFocus();
}

// Puts back the whole flag value saved by the pane, not just the one bit, and only when the pane
// had changed it.
void CActCtlView::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    if (m_flagsChanged) {
        m_flagsChanged = false;
        SpeechSetStatus(kSpeechModeFlags, m_savedFlags, 0);
    }
}

void CActCtlView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    View::OnActivateView(activate, activated, deactivated);
    postToFrame(WM_ACT_NOTIFY, activate ? ACT_ACTIVATED : ACT_DEACTIVATED, 0);
}

bool CActCtlView::OnCmdMsg(UINT id, int code, void* extra, CmdHandlerInfo* info)
{
    return View::OnCmdMsg(id, code, extra, info);
}

// Queued, so the frame acts after the present handler has returned. sendToFrame is for cases where
// the frame must have finished before the pane continues.
void CActCtlView::postToFrame(UINT message, WPARAM wParam, LPARAM lParam)
{
    PostMessage(window(), message, wParam, lParam);
}

LRESULT CActCtlView::sendToFrame(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(window(), message, wParam, lParam);
}

void CActCtlView::storeChanged()
{
    if (onStoreChanged)
        onStoreChanged();
}

// Receives the engine's notices for the handle registered in the constructor. Other messages are
// marked as not handled so that normal processing goes on, while a notice of an unknown kind is
// swallowed.
LRESULT CActCtlView::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message != WM_PVQS_NOTIFY) {
        handled = false;
        return 0;
    }
    switch (wParam) {
    case PVQS_NOTIFY_RECV_BEGIN:
    case PVQS_NOTIFY_SEND_BEGIN:
        // The notice number goes along so that the frame can tell receiving from sending, which
        // share one message.
        sendToFrame(WM_ACT_NOTIFY, ACT_TRANSFER_BEGIN, LPARAM(wParam));
        break;
    case PVQS_NOTIFY_RECV_END:
    case PVQS_NOTIFY_SEND_END:
        sendToFrame(WM_ACT_NOTIFY, ACT_TRANSFER_END, LPARAM(wParam));
        break;
    case PVQS_NOTIFY_NEW_MAIL:
        sendToFrame(WM_ACT_NOTIFY, ACT_NEWMAIL, lParam);
        break;
    case PVQS_NOTIFY_DATA_CHANGED:
        // The pane's own list is renewed first, so the callback in storeChanged finds it up to
        // date.
        Refresh();
        storeChanged();
        break;
    case PVQS_NOTIFY_SESSION_BEGIN:
        sendToFrame(WM_ACT_NOTIFY, ACT_RUN_BEGIN, 0);
        break;
    case PVQS_NOTIFY_SESSION_END:
        sendToFrame(WM_ACT_NOTIFY, ACT_RUN_END, 0);
        break;
    default:
        break;
    }
    return 0;
}

void CActCtlView::switchTo(intptr_t account)
{
    tv::main::Pvqs(m_account, PVQS_EV_OPENACCOUNT, 0);
    // Has to be set before Rebuild, which fills the list from m_account, and before the message
    // that carries it to the frame.
    m_account = account;
    Rebuild();
    storeChanged();
    postToFrame(WM_ACT_NOTIFY, ACT_ACCOUNT_SWITCHED, m_account);
}

void CActCtlView::newAccount()
{
    const intptr_t account = tv::main::Pvqs(0, PVQS_EV_NEWACCOUNT);
    if (!account)
        return;
    // Only the first account becomes the one in use, with box 1 as its selected box. When another
    // is already in use, the new account is added and the pane stays where it is.
    if (!m_account) {
        m_account = account;
        m_selectedBox = 1;
    }
    tv::os::seedDataFiles({"PmxCont.ini", "MlAddres.mdb", "MlAddres.tpl", "MlSyomei.ini"});
    Rebuild();
    storeChanged();
    postToFrame(WM_ACT_NOTIFY, ACT_ACCOUNT_CHANGED, m_account);
}

void CActCtlView::editAccount()
{
    // With nothing to edit, the command creates the first account instead, so the same menu entry
    // serves a new user.
    if (!m_account) {
        newAccount();
        return;
    }
    if (tv::main::Pvqs(m_account, PVQS_EV_EDITACCOUNT)) {
        Refresh();
        postToFrame(WM_ACT_NOTIFY, ACT_ACCOUNT_CHANGED, m_account);
    }
}

void CActCtlView::deleteAccount()
{
    PaneCommandUi ui(*this);
    if (tv::main::deleteAccountCommand(m_account, ui)) {
        // The old handle belongs to a deleted account, so the engine is asked which one is in use
        // now before anything reads m_account again.
        m_account = tv::main::Pvqs(0, PVQS_EV_GETACCOUNT, 0, 0);
        Rebuild();
        storeChanged();
        postToFrame(WM_ACT_NOTIFY, ACT_ACCOUNT_SWITCHED, m_account);
    }
}

void CActCtlView::switchByDialog()
{
    CAccountSwitchDlg dialog(window());
    const int result = dialog.Run(m_account);
    StopSpeech();
    // Nothing is switched after a cancel, without a choice, or when the account in use was chosen
    // again.
    if (result == IDOK && dialog.GetAccount() && dialog.GetAccount() != m_account) {
        switchTo(dialog.GetAccount());
        const intptr_t flags = SpeechGetStatus(kSpeechModeFlags, -1, 0);
        m_savedFlags = flags;
        m_flagsChanged = true;
        SpeechSetStatus(kSpeechModeFlags, flags ^ kModeFlagQuiet, 0);
        announceFocus();
    }
}

void CActCtlView::newBox()
{
    PaneCommandUi ui(*this);
    if (tv::main::newBoxCommand(m_account, ui)) {
        Refresh();
        storeChanged();
    }
}

void CActCtlView::renameBox()
{
    // Box and row are read before the engine opens its dialog. Afterwards the row is made current
    // again even if the user cancelled, and Refresh comes last because it keeps the selected row.
    const int box = GetSelectedBox();
    const int index = currentRow();
    const bool renamed = tv::main::renameBoxCommand(m_account, box);
    if (renamed)
        postToFrame(WM_ACT_BOXRENAMED, WPARAM(box), m_account);
    if (box != 0)
        setCurrentRow(index);
    if (renamed)
        Refresh();
}

void CActCtlView::deleteBox()
{
    PaneCommandUi ui(*this);
    const int index = currentRow();
    if (!tv::main::deleteBoxCommand(m_account, GetSelectedBox(), ui))
        return;
    Rebuild();
    // The entry after the deleted one has moved up into its row, so the same row number selects
    // it. If the last of 8 rows was deleted, min(7, 6) selects row 6, the new last one.
    const int target = std::min(index, count() - 1);
    // The selection is set silently. The box number is taken over by hand below, and the frame is
    // told directly instead of after the delay.
    m_filling = true;
    setCurrentRow(target);
    m_filling = false;
    const int now = tv::main::ActItemBox(item(target)->data(Qt::UserRole).toInt());
    if (now != 0)
        m_selectedBox = now;
    storeChanged();
    sendToFrame(WM_ACT_SHOWBOX, WPARAM(m_selectedBox), m_account);
}

void CActCtlView::optimise()
{
    PaneCommandUi ui(*this);
    if (!tv::main::optimiseCommand(m_account, ui))
        return;
    storeChanged();
    // The command made the mail list let go of its box, so the frame has to show that box again
    // after the run.
    sendToFrame(WM_ACT_SHOWBOX, WPARAM(m_selectedBox), m_account);
}

void CActCtlView::speechSpeed()
{
    StopSpeech();
    intptr_t speed = SpeechGetStatus(kSpeechSetting, kItemSpeed, 0) + 1;
    // The speed goes round from 9 back to 1, and a stored value that lands below 1 also starts
    // again at 1.
    if (speed > 9 || speed < 1)
        speed = 1;
    SpeechSetStatus(kSpeechSetting, kItemSpeed, speed);
    MainNotifier().Speak(sj("スピード ") + std::to_string(speed), kSpeakStopFirst);
}

// Builds the context menu for an entry from its stored value and the account titles alone, without
// touching the widget. An entry with no menu of its own gives an empty table, on which
// contextMenuEvent shows nothing.
std::vector<MenuItem> CActCtlView::ContextMenuTable(int data, const std::vector<std::string>& accounts)
{
    std::vector<MenuItem> menu;
    const int box = tv::main::ActItemBox(data);
    if (data == tv::main::kItemNewMail) {
        menu.emplace_back(ID_ACT_NEWMAIL, sj("実行(&N)"));
    } else if (data == tv::main::kItemSendReceive) {
        menu.emplace_back(ID_ACT_SENDRECV, sj("実行(&A)"));
    } else if (data == tv::main::kItemAccount) {
        if (!accounts.empty()) {
            MenuItem sub(0, sj("メールアドレスの切替(&S)"));
            for (size_t i = 0; i < accounts.size() && i < 99; ++i) {
                sub.items.emplace_back(UINT(ID_ACT_ACCOUNT_FIRST + i),
                                       accounts[i].empty() ? std::string("No Title") : accounts[i]);
            }
            menu.push_back(sub);
            // An empty MenuItem stands for a separator line.
            menu.emplace_back();
        }
        menu.emplace_back(ID_ACT_EDITACCOUNT, sj("使用中のメールアドレスを編集(&E)"));
        menu.emplace_back(ID_ACT_DELACCOUNT, sj("使用中のメールアドレスを削除(&D)"));
    } else if (box > 0) {
        if (box > 3) {
            menu.emplace_back(ID_ACT_RENAMEBOX, sj("ボックス名変更(&E)"));
            menu.emplace_back(ID_ACT_DELBOX, sj("ボックス削除(&D)"));
            menu.emplace_back();
        }
        menu.emplace_back(ID_ACT_NEWBOX, sj("新規ボックス作成(&N)"));
    }
    return menu;
}

void CActCtlView::contextMenuEvent(QContextMenuEvent* event)
{
    QListWidgetItem* current = currentItem();
    // The current entry need not be selected, for instance after Rebuild has cleared the
    // selection. The menu's commands work on the selected box, so no menu opens then.
    if (!current || !current->isSelected())
        return;
    std::vector<std::string> accounts;
    int currentIndex = -1;
    const intptr_t count = std::min<intptr_t>(tv::main::Pvqs(0, PVQS_EV_ACCOUNTCOUNT), 99);
    for (intptr_t i = 1; i <= count; ++i) {
        const intptr_t account = tv::main::Pvqs(0, PVQS_EV_GETACCOUNT, i, 0);
        if (account == m_account)
            currentIndex = int(i - 1);
        accounts.push_back(tv::main::AccountTitle(account));
    }
    const auto table = ContextMenuTable(current->data(Qt::UserRole).toInt(), accounts);
    // 0 marks nothing as checked: items with id 0 become separators or submenus below and are
    // never compared with it.
    const UINT checkedId = currentIndex >= 0 ? UINT(ID_ACT_ACCOUNT_FIRST + currentIndex) : 0;
    if (table.empty())
        return;
    QMenu menu(this);
    // A named std::function is needed because the lambda calls itself for submenus.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* into,
                                                                         const std::vector<MenuItem>& items) {
        for (const MenuItem& entry : items) {
            if (entry.id == 0 && entry.items.empty()) {
                into->addSeparator();
            } else if (!entry.items.empty()) {
                fill(into->addMenu(toQt(entry.text)), entry.items);
            } else {
                QAction* action = into->addAction(toQt(entry.text));
                action->setCheckable(entry.id == checkedId);
                action->setChecked(entry.id == checkedId);
                action->setData(entry.id);
            }
        }
    };
    fill(&menu, table);
    QPoint at = event->globalPos();
    // A menu opened by key has no useful pointer position, so it is placed on the entry: for one
    // 120 wide with an icon of 48, the offset is 90 across and 36 down.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect icon = visualItemRect(current);
        at = viewport()->mapToGlobal(icon.topLeft() + QPoint(icon.width() * 3 / 4, iconSize().height() * 3 / 4));
    }
    // exec blocks until the menu closes and returns null when it is dismissed, in which case no
    // command runs.
    if (QAction* chosen = menu.exec(at))
        OnCmdMsg(chosen->data().toUInt(), CN_COMMAND, nullptr, nullptr);
}

// The menu bar as data: an item with children is a submenu, an empty one a separator. Keys written
// after the tab, such as F4, are bound in Accelerators, so changing one means editing both tables.
// Items with a plain number have no handler registered in this pane's constructor.
std::vector<MenuItem> CActCtlView::MenuTable()
{
    return {
        MenuItem(0, sj("操作(&F)"),
                 {MenuItem(8480, sj("アドレス帳(&A)\tF2")), MenuItem(8481, sj("短縮帳(&T)\tCtrl+F2")), MenuItem(),
                  MenuItem(8482, sj("振り分け実行(&R)\tF4")),
                  MenuItem(0, sj("振り分け条件(&E)"),
                           {MenuItem(8483, sj("追加(&N)...")), MenuItem(8484, sj("削除(&D)..."))}),
                  MenuItem(0, sj("振り分けボックス(&B)"),
                           {MenuItem(ID_ACT_NEWBOX, sj("作成(&N)...")), MenuItem(ID_ACT_DELBOX, sj("削除(&D)")),
                            MenuItem(ID_ACT_RENAMEBOX, sj("ボックス名変更(&E)..."))}),
                  MenuItem(),
                  MenuItem(0, sj("送受信(&S)"),
                           {MenuItem(ID_ACT_SENDRECV, sj("送受信(&S)\tF5")),
                            MenuItem(ID_ACT_RECEIVE, sj("受信(&R)\tShift+F5")),
                            MenuItem(ID_ACT_SEND, sj("送信(&T)\tCtrl+F5")), MenuItem(),
                            MenuItem(ID_ACT_HANGUP, sj("電話回線を切断(&D)\tCtrl+F3"))}),
                  MenuItem(), MenuItem(57665, sj("タヴレルの終了(&X)\tAlt+F4"))}),
        MenuItem(0, sj("環境(&M)"),
                 {MenuItem(ID_ACT_EDITACCOUNT, sj("メールアドレスの設定(&C)...")),
                  MenuItem(0, sj("複数メールアドレス(&M)"),
                           {MenuItem(ID_ACT_NEWACCOUNT, sj("新規作成(&N)...")),
                            MenuItem(ID_ACT_DELACCOUNT, sj("削除(&D)"))}),
                  MenuItem(), MenuItem(8464, sj("オプションの設定(&O)...")),
                  MenuItem(0, sj("メールデータの整理(&D)"),
                           {MenuItem(ID_ACT_OPTIMIZE, sj("保存メールの最適化(&C)")),
                            MenuItem(8489, sj("バックアップ(&B)...")), MenuItem(8490, sj("リストア(&R)...")),
                            MenuItem(), MenuItem(9012, sj("メールデータの取り込み(&T)")),
                            MenuItem(9013, sj("メールデータの書き出し(&K)"))}),
                  MenuItem(),
                  MenuItem(0, sj("拡大率切替(&K)\tF6"),
                           {MenuItem(8512, sj("&0\t通常画面")), MenuItem(8513, sj("&1\t拡大１")),
                            MenuItem(8514, sj("&2\t拡大２")), MenuItem(8515, sj("&3\t拡大３")),
                            MenuItem(8516, sj("&4\t拡大４")), MenuItem(8517, sj("&5\t拡大５")),
                            MenuItem(8518, sj("&6\t拡大６")), MenuItem(8519, sj("&7\t拡大７"))}),
                  MenuItem(59392, sj("ﾂｰﾙ ﾊﾞｰ(&T)")), MenuItem(59393, sj("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"))}),
        MenuItem(0, sj("ﾍﾙﾌﾟ(&H)"),
                 {MenuItem(8545, sj("オンラインマニュアル(H)\tF1")),
                  MenuItem(57664, sj("タヴレルのバージョン情報(&A)...")), MenuItem(),
                  MenuItem(8544, sj("タヴレルを標準メーラーにする(&S)"))}),
    };
}

// Created on the first call and kept for the whole run, so callers must not destroy the table.
// Function key codes follow one another, so VK_F1 + 4 is F5. It appears three times, and only the
// modifier decides between sending, receiving and doing both.
const HACCEL& CActCtlView::Accelerators()
{
    using tv::keys::VK_F1;
    static const HACCEL table = CreateAcceleratorTable({
        {FVIRTKEY, tv::keys::VK_DELETE, ID_ACT_DELETEKEY},
        {FVIRTKEY, VK_F1, 8545},
        {FVIRTKEY, VK_F1 + 1, 8480},
        {FVIRTKEY | FCONTROL, VK_F1 + 1, 8481},
        {FVIRTKEY | FCONTROL, VK_F1 + 2, ID_ACT_HANGUP},
        {FVIRTKEY, VK_F1 + 3, 8482},
        {FVIRTKEY, VK_F1 + 4, ID_ACT_SENDRECV},
        {FVIRTKEY | FCONTROL, VK_F1 + 4, ID_ACT_SEND},
        {FVIRTKEY | FSHIFT, VK_F1 + 4, ID_ACT_RECEIVE},
        {FVIRTKEY, VK_F1 + 5, 8520},
        {FVIRTKEY, VK_F1 + 6, ID_ACT_SPEED},
        {FVIRTKEY | FALT, tv::keys::VK_NEXT, 8520},
        {FVIRTKEY | FALT, tv::keys::VK_PRIOR, 8521},
        {FVIRTKEY, tv::keys::VK_TAB, ID_ACT_NEXTPANE},
    });
    return table;
}

// Explanations looked up by command id. Key-only commands such as ID_ACT_SPEED and ID_ACT_NEXTPANE
// have no text in this table.
PromptTable CActCtlView::Prompts()
{
    return {
        {ID_ACT_NEWMAIL, sj("エディタを起動し メールの編集を開始します")},
        {ID_ACT_SENDRECV, sj("ネットワークに接続し メールの送信と受信をおこないます")},
        {ID_ACT_RECEIVE, sj("メールサーバーに届いているメールを受信します")},
        {ID_ACT_SEND, sj("ネットワークに接続し メールの送信をおこないます")},
        {ID_ACT_HANGUP, sj("接続状態にある電話回線を切断します")},
        {ID_ACT_SWITCH, sj("操作対象メールアドレスを切り替えます 複数メールアドレスを使用している場合のみ有効です")},
        {ID_ACT_EDITACCOUNT, sj("メールアカウント情報を設定します")},
        {ID_ACT_NEWACCOUNT, sj("新しいメールアカウントを作成します")},
        {ID_ACT_DELACCOUNT, sj("現在選択しているメールアカウントを削除します")},
        {ID_ACT_NEWBOX, sj("振り分けボックスを作成します")},
        {ID_ACT_RENAMEBOX, sj("振り分けボックス名を変更します")},
        {ID_ACT_DELBOX, sj("振り分けボックスを削除します")},
        {ID_ACT_OPTIMIZE, sj("保存しているメールデータをコンパクト化します")},
    };
}
