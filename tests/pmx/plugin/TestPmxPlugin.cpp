// A small plug-in module for the framework's tests: one control frame with a list view of three
// rows, a menu, a tool bar and accelerators, recording the messages and commands it gets.

#include "tests/pmx/plugin/TestPmxPlugin.h"

#include "platform/codepage/CodePage.h"
#include "shared/ComposeProtocol.h"
#include "platform/keys/Keys.h"
#include "platform/os/Paths.h"
#include "pmx/PmxEditView.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxListView.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxSplitter.h"

#include <QLineEdit>
#include <QStandardItemModel>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// Builds the control that the framework's tests load as a module, steered and observed through one
// shared record. A test sets fields such as resourceId, failClient or splitClient before opening a
// control; the frame's constructor and OnCreateClient read them, so a later change affects the
// next control and not the open one. While a control lives, windowProc and OnPmxNotify write to
// the record's log before handing the call to CPmxFrame, and the command handler adds its own
// entries. The record is a static inside the module, so separately built modules keep separate
// records.
TestPmxState& record()
{
    static TestPmxState s;
    return s;
}

void registerTestResources()
{
    tv::pmx::PmxResource r;
    r.menu = {MenuItem(
        0, sj("ファイル(&F)"),
        {MenuItem(kTestCmd, sj("テスト(&T)\tCtrl+T")), MenuItem(), MenuItem(ID_PMX_LEAVE, sj("閉じる(&X)\tEscape"))})};
    // Ctrl+End is a key that a list uses itself to reach its last row, so it shows whether
    // accelerators come before the focused widget. VK_F1 + 5 is F6.
    r.accel = {{FVIRTKEY | FCONTROL, 'T', kTestCmd},
               {FVIRTKEY | FCONTROL, tv::keys::VK_END, kTestCmd},
               {FVIRTKEY, tv::keys::VK_F1 + 5, ID_PMX_ZOOMIN},
               {FVIRTKEY | FALT, tv::keys::VK_NEXT, ID_PMX_ZOOMIN},
               {FVIRTKEY | FALT, tv::keys::VK_PRIOR, ID_PMX_ZOOMOUT}};
    // The 0 counts as an entry too: this bar gives three tool bar actions, the second set's bar
    // one.
    r.toolbar = {kTestCmd, 0, ID_PMX_ZOOMIN};
    // A line feed splits each string in two. The part before it is what WM_PMX_GETCMDTEXT returns
    // and what an indicator pane shows.
    r.strings = {{kTestCmd, sj("テストします\nテスト")},
                 {ID_PMX_ZOOMIN, sj("拡大します\n拡大")},
                 {ID_PMX_LEAVE, sj("メール一覧に戻ります\n戻る")}};
    r.title = sj("テスト");
    tv::pmx::registerResource(6001, r);
    // A second set, as nested controls use.
    r.menu = {MenuItem(0, sj("入れ子(&N)"), {MenuItem(kTestCmd, sj("テスト(&T)"))})};
    // The strings and the title are not replaced, so set 6002 carries those of the first set and
    // can still answer for the text of ID_PMX_ZOOMIN.
    r.accel = {{FVIRTKEY | FCONTROL, 'N', kTestCmd}};
    r.toolbar = {kTestCmd};
    tv::pmx::registerResource(6002, r);
}

class TestListView : public CPmxListView {
public:
    explicit TestListView(CPmxFrame* frame) : CPmxListView(frame)
    {
        auto* rows = new QStandardItemModel(0, 2, this);
        for (unsigned i = 1; i <= kTestRows; ++i)
            rows->appendRow({new QStandardItem(QString::number(i)), new QStandardItem(QStringLiteral("x"))});
        SetListModel(rows);
    }
    // Rows count from 0 but are spoken from 1, so item 1 gives "行2". A negative item, meaning no
    // row, gives an empty string.
    std::string GetItemSpeech(int item) override
    {
        return item < 0 ? std::string() : sj("行") + std::to_string(item + 1);
    }
    void AnnounceView() override { Settings().Speak(sj("テスト一覧").c_str()); }
};

class TestPmxFrame : public CPmxFrame {
public:
    TestPmxFrame()
    {
        // The static initialiser runs once per module, so the two resource sets are registered
        // with the first frame and not again with later ones.
        static const bool registered = (registerTestResources(), true);
        (void)registered;
        m_resourceId = record().resourceId;
        m_ctrlName = "TestPmx";
        // This points straight into the record's vector, so a test must leave the vector alone
        // until the frame has been opened and its panes exist.
        m_indicators = record().indicators.data();
        m_indicatorCount = int(record().indicators.size());
        ++record().alive;
        record().log.push_back("ctor");
        m_commands.on(kTestCmd, [this] {
            record().log.push_back("cmd:" + std::to_string(kTestCmd) + (IsAccelCommand() ? ":accel" : ":menu"));
        });
    }
    ~TestPmxFrame() override
    {
        --record().alive;
        record().log.push_back("dtor");
    }

    BOOL OnCreateClient() override
    {
        // Returning 0 makes the opening fail after the control object exists, which is how the
        // tests reach the clean-up path.
        if (record().failClient)
            return 0;
        if (record().editClient) {
            auto* edit = new CPmxEditView(this);
            edit->SetAnnounceText(sj("テスト本文"));
            edit->SetText(sj("abc"), false);
            SetDlgCtrlID(edit, AFX_IDW_PANE_FIRST);
            AddClientView(edit);
            return 1;
        }
        auto* list = new TestListView(this);
        // Here the list gets no pane id of its own: the lookup of AFX_IDW_PANE_FIRST has to find
        // the splitter, and the list is reached through GetPane(0, 0).
        if (record().splitClient) {
            auto* split = new CPmxSplitter(this);
            split->CreateView(0, 0, list);
            split->CreateView(1, 0, new QLineEdit);
            AddClientView(split);
            return 1;
        }
        SetDlgCtrlID(list, AFX_IDW_PANE_FIRST);
        AddClientView(list);
        return 1;
    }

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        // Messages 0x900 to 0x9FF are logged, except the idle one. Once closing has begun nothing
        // more is logged, so an empty log after a late message proves that the control was already
        // closed.
        if (message >= 0x900 && message < 0xA00 && message != WM_PMX_KICKIDLE && !IsClosing()) {
            char text[32];
            std::snprintf(text, sizeof text, "pmx:0x%X", message);
            record().log.push_back(text);
        }
        if (message == WM_PMX_COMPOSEMODE && lParam)
            record().composeMode = *reinterpret_cast<const int*>(lParam);
        if (message == WM_PMX_COMPOSESESSION && lParam) {
            const auto* block = reinterpret_cast<const PmxAccountInfo*>(lParam);
            record().composeAccount[0] = block->account;
            record().composeAccount[1] = block->kind;
        }
        if (message == WM_PMX_COMPOSEDATA && lParam) {
            const auto* request = reinterpret_cast<const ComposeRequestRecord*>(lParam);
            record().composeRequest.assign(std::begin(request->Strings), std::end(request->Strings));
            // The sixth string names the body file. It is read during the message, so the sender
            // may remove it afterwards, and in binary mode, so line ends stay as written. A file
            // that cannot be opened leaves the recorded body empty.
            std::ifstream body(tv::os::toFsPath(request->Strings[5]), std::ios::binary);
            record().composeBodyFile.assign(std::istreambuf_iterator<char>(body), {});
        }
        return CPmxFrame::windowProc(message, wParam, lParam, handled);
    }

protected:
    void OnPmxNotify(unsigned code, LPARAM value) override
    {
        // The value may be a pointer, which differs from run to run, so it is reduced to 0 or 1. A
        // nested popup that closes gives "notify:2:1", a nested view "notify:2:0".
        record().log.push_back("notify:" + std::to_string(code) + ":" + std::to_string(value == 0 ? 0 : 1));
        CPmxFrame::OnPmxNotify(code, value);
    }
};

} // namespace

#if defined(TEST_PMX_ONLY_DELETE)
// One of three export sets is built: the delete entry point alone, the control entry points
// without those for the message loop, or the full set. TestPmxRecord is exported in each case.
TAVREL_PMX_EXPORT int delPmxCtrl(CPmxFrame* control) { return tv::pmx::exportDelete(control); }
#elif defined(TEST_PMX_NO_LOOP_EXPORTS)
TAVREL_PMX_CONTROL_EXPORTS(TestPmxFrame)
#else
TAVREL_PMX_EXPORTS(TestPmxFrame)
#endif

TAVREL_PMX_EXPORT TestPmxState* TestPmxRecord() { return &record(); }
