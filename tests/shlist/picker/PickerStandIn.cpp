// A stand-in address book module (built as TvAdList.so in a folder of its own): one control frame
// that speaks the picker protocol and records what it is sent.

#include "tests/shlist/picker/PickerStandIn.h"

#include "platform/codepage/CodePage.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxModule.h"

#include <QListWidget>
#include <QPointer>

#include <cstring>

using namespace tv::ui;

namespace {

// The state is a function-local static, so the log, the counters and the chosen record outlive
// each frame, and the pointer handed to the tests stays the same from one picker to the next.
PickerState& state()
{
    static PickerState s;
    return s;
}

class PickerFrame;
// The guarded pointer turns null when its frame is destroyed, so the actions for the user find
// nothing to act on once the picker has gone. A newer frame replaces an older one here.
QPointer<PickerFrame>& live()
{
    static QPointer<PickerFrame> frame;
    return frame;
}

class PickerList : public QListWidget, public View {
public:
    using QListWidget::QListWidget;
};

class PickerFrame : public CPmxFrame {
public:
    PickerFrame()
    {
        // The initialiser of this static runs once per loaded module, so the resource is
        // registered by the first frame and merely referred to by later ones.
        static const bool registered = [] {
            tv::pmx::PmxResource r;
            r.title = tv::cp::sj("アドレス帳");
            tv::pmx::registerResource(7001, r);
            return true;
        }();
        (void)registered;
        m_resourceId = 7001;
        m_ctrlName = "PickerStandIn";
        ++state().opened;
        ++state().alive;
        live() = this;
    }
    ~PickerFrame() override { --state().alive; }

    BOOL OnCreateClient() override
    {
        m_list = new PickerList;
        m_list->addItem(QStringLiteral("entry"));
        SetDlgCtrlID(m_list, AFX_IDW_PANE_FIRST);
        AddClientView(m_list);
        return 1;
    }

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        switch (message) {
        case WM_PMX_ADDRPICKMODE:
            state().log.push_back("mode:" + std::to_string(reinterpret_cast<const PmxAddrPickInfo*>(wParam)->pickMode));
            return 0;
        case WM_PMX_ADDRFIND:
            state().log.push_back("find:" + std::string(reinterpret_cast<const char*>(wParam)));
            return 0;
        case WM_PMX_ADDRGETSEL: {
            int* count = reinterpret_cast<int*>(wParam);
            state().log.push_back("getsel:" + std::to_string(*count));
            // The record is copied out only for the answer 1 and a non-null buffer; with another
            // answer the caller's buffer stays untouched.
            if (state().getSelAnswer == 1 && lParam)
                std::memcpy(reinterpret_cast<ADDRESSREC*>(lParam), &state().chosen, sizeof(ADDRESSREC));
            return state().getSelAnswer;
        }
        default:
            return CPmxFrame::windowProc(message, wParam, lParam, handled);
        }
    }

    void Choose()
    {
        // Choosing does not destroy the frame. It only disables it and notifies the parent, so a
        // test has to wait until alive falls back to 0.
        setEnabled(false);
        NotifyParent(PMXN_ADDRPICKED, reinterpret_cast<LPARAM>(m_list), 1);
    }

private:
    PickerList* m_list = nullptr;
};

} // namespace

TAVREL_PMX_EXPORTS(PickerFrame)

TAVREL_PMX_EXPORT PickerState* PickerStandIn()
{
    PickerState& s = state();
    // These lambdas capture nothing, which lets them convert to plain function pointers; they look
    // up the live frame when called, not when assigned.
    s.choose = [] {
        if (live())
            live()->Choose();
    };
    s.escape = [] {
        if (live())
            live()->DestroyAsFrame();
    };
    return &s;
}
