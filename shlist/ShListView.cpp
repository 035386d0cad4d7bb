/*
 * Shows the nine shortcut slots as rows and speaks, stores and clears the current one. The book
 * object holds the data and the model is just a picture of it, so fillRows must run after each
 * change of the book. Storing and clearing share StoreCurrent, which writes the slots to the
 * database and shows what was read back. Registering is left to the frame: double click and
 * context menu post its command.
 */
#include "shlist/ShListView.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/QtText.h"
#include "pmx/PmxFrame.h"
#include "shared/SpeechApi.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>

#include <utility>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// Names of the item speech modes.
const char* const kModeNames[] = {"標準", "よみがな", "アドレス"};

} // namespace

CShListView::CShListView(CPmxFrame* frame, std::string path) : CPmxListView(frame), m_path(std::move(path))
{
    Settings().Load(static_cast<PmxSettingsMask>(PMXS_PMXLIST | PMXS_SHLISTVIEW));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    header()->setSectionsMovable(true);
    m_rows = new QStandardItemModel(kShortcutCount, 3, this);
    m_rows->setHorizontalHeaderLabels({QString(), toQt(sj("名前")), toQt(sj("メールアドレス"))});
    m_rows->setHeaderData(0, Qt::Horizontal, toQt(sj("番号")), Qt::AccessibleTextRole);
    setAccessibleName(toQt(sj("短縮帳")));
    SetListModel(m_rows);
    // The result is not needed here: a failed load leaves nine numbered empty slots, which
    // fillRows shows like others.
    m_book.Load(m_path);
    fillRows();
    // Gives speech and commands a slot to work on from the start.
    setCurrentIndex(model()->index(0, 0));
    ApplyFont(Settings().GetFontZoom());

    m_commands.on(ID_SHL_CLEAR, [this] { ClearCurrent(); });
    m_commands.onUpdate(ID_SHL_CLEAR, [this](CmdUI& ui) {
        const int i = CurrentIndex();
        // A record number of 0 marks an empty slot, which has nothing to clear.
        ui.Enable(i >= 0 && m_book.Slot(i).recNo != 0);
    });
    m_commands.on(ID_SHL_SPEECHDOWN, [this] { changeSpeechMode(-1); });
    m_commands.on(ID_SHL_SPEECHUP, [this] { changeSpeechMode(1); });
}

void CShListView::fillRows()
{
    for (int i = 0; i < kShortcutCount; ++i) {
        const ShortcutSlot& s = m_book.Slot(i);
        // The items are replaced in place and no row is removed, so the current row stays current.
        m_rows->setItem(i, 0, new QStandardItem(QString::number(s.number)));
        m_rows->setItem(i, 1, new QStandardItem(toQt(s.name)));
        m_rows->setItem(i, 2, new QStandardItem(toQt(s.address)));
    }
    viewport()->update();
}

std::string CShListView::GetItemSpeech(int item) { return m_book.ItemSpeech(item, m_mode); }

void CShListView::AnnounceView()
{
    StopSpeech();
    Settings().Speak((sj("短縮 ") + GetItemSpeech(CurrentIndex())).c_str());
}

void CShListView::changeSpeechMode(int step)
{
    const int mode = static_cast<int>(m_mode) + step;
    // The modes do not wrap round: Left in mode 0 gives -1 and Right in mode 2 gives 3, and both
    // beep and change nothing.
    if (mode < 0 || mode > 2) {
        Settings().Beep(1);
        return;
    }
    m_mode = static_cast<ShortcutSpeech>(mode);
    // The mode's number also picks its name, so the names must stay in the order of
    // ShortcutSpeech.
    Settings().Speak((sj(kModeNames[mode]) + " " + GetItemSpeech(CurrentIndex())).c_str());
}

void CShListView::ApplyFont(const PmxFontZoom* font)
{
    CPmxListView::ApplyFont(font);
    const QFontMetrics metrics(this->font());
    // The width of a full-width character is the unit, so the columns grow with the zoom: at 16
    // pixels they are 32, 176 and 320 wide.
    const int square = metrics.horizontalAdvance(toQt(sj("■")));
    header()->setVisible(Settings().IsBelowBorder(1) != 0);
    setColumnWidth(0, square * 2);
    setColumnWidth(1, square * 11);
    setColumnWidth(2, square * 20);
}

void CShListView::OnActivateView(bool activate, QWidget* activated, QWidget* deactivated)
{
    CPmxListView::OnActivateView(activate, activated, deactivated);
    if (activate)
        Settings().SetBrailleFile("BrlSList.ini");
}

bool CShListView::StoreCurrent(const ShortcutSlot& values)
{
    const int index = CurrentIndex();
    if (index < 0)
        return false;
    const bool stored = m_book.Store(m_path, index, values);
    // Store reloads the book even when it fails, so the rows are refilled before the result is
    // looked at.
    fillRows();
    if (!stored)
        Settings().Beep(2);
    return stored;
}

void CShListView::ClearCurrent()
{
    const int index = CurrentIndex();
    if (index < 0)
        return;
    // A reference into the book, which StoreCurrent reloads; what is needed of it is read before
    // that call.
    const ShortcutSlot& slot = m_book.Slot(index);
    if (slot.recNo == 0) {
        Settings().Beep(1);
        return;
    }
    // The reading is preferred to the name, as the question is spoken: slot 3 with the reading やまだ
    // asks "番号3より やまださんを消去します".
    const std::string question = sj("番号") + std::to_string(slot.number) + sj("より ") +
                                 (slot.yomi.empty() ? slot.name : slot.yomi) + sj("さんを消去します \nよろしいですか");
    if (Settings().MessageBox(question.c_str(), sj("アドレスの消去").c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        ResumeAfterDialog(false);
        return;
    }
    // Its record number is 0, and slots with 0 get no row when the table is rewritten, which is
    // how the clearing is done.
    ShortcutSlot empty;
    empty.number = slot.number;
    if (StoreCurrent(empty)) {
        Settings().SpeakResult(sj("しょー去しました").c_str());
        // Gives the result time to be heard before the row is announced again.
        WaitWhileSpeaking(3);
    }
    AnnounceView();
}

void CShListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    CPmxListView::mouseDoubleClickEvent(event);
    // Posted, so that this handler has returned before the address book opens. Clicks with Shift
    // or Control belong to the selection.
    if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && GetPmxFrame())
        PostMessage(GetPmxFrame(), WM_COMMAND, ID_SHL_REGISTER, 0);
}

void CShListView::contextMenuEvent(QContextMenuEvent* event)
{
    CPmxFrame* frame = GetPmxFrame();
    if (!frame)
        return;
    QMenu menu(this);
    const std::pair<UINT, const char*> items[] = {{ID_SHL_REGISTER, "アドレスの登録(&A)\tEnter"},
                                                  {ID_SHL_CLEAR, "アドレスの消去(&D)\tDelete"}};
    for (const auto& [id, text] : items) {
        // A C++17 lambda cannot capture a structured binding, hence the copy.
        const UINT command = id;
        menu.addAction(QString::fromUtf8(text), this, [frame, command] { PostMessage(frame, WM_COMMAND, command, 0); });
    }
    menu.exec(event->globalPos());
}
