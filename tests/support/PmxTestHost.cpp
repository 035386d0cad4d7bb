/*
 * Opens plug-in controls for tests and plays the host's side of their message exchange. open()
 * changes the host's state for a popup, and windowProc() undoes that when the control reports its
 * closing, so the two must stay in step. Notifications and commands pile up in public vectors for
 * the test to read.
 */
#include "tests/support/PmxTestHost.h"

#include "platform/codepage/CodePage.h"
#include "pmx/PmxFrame.h"

#include <QMenuBar>

#include <dlfcn.h>

namespace tv::test {

using namespace tv::ui;

PmxTestHost::PmxTestHost()
{
    m_pane = new QWidget;
    m_pane->setMinimumSize(200, 150);
    setCentralWidget(m_pane);
    m_defaultMenu = CreateMenuBar({MenuItem(0, cp::sj("ホスト(&H)"), {MenuItem(100, cp::sj("ホスト(&H)"))})});
    SetMenu(m_defaultMenu);
    m_toolBar = addToolBar(QStringLiteral("host"));
    m_ownAccel = CreateAcceleratorTable({{FVIRTKEY | FCONTROL, 'H', 100}});
    m_hAccelTable = m_ownAccel;
    // Menu item and Ctrl+H both carry id 100, so either one adds 100 to commands.
    m_commands.onRange(1, 0xFFFE, [this](UINT id) { commands.push_back(id); });
    resize(400, 300);
}

// The active module is application-wide and would otherwise outlive this host.
PmxTestHost::~PmxTestHost() { pmx::setActiveModule(nullptr); }

void* PmxTestHost::loadModule(const std::filesystem::path& path)
{
    // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_NODELETE keeps
    // the code mapped even after dlclose.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

CPmxFrame* PmxTestHost::open(void* module, int mode, const PmxContInfo* info, pmx::PmxOpenResult* result)
{
    const PmxParentInfo parent{this, this, this};
    PmxContInfo cont;
    cont.flags[0] = 255;
    cont.flags[1] = mode ? 1 : 0;
    cont.flags[2] = 1;
    QWidget* where = mode ? static_cast<QWidget*>(this) : m_pane;
    CPmxFrame* control = pmx::openControl(module, mode, where, mode ? PMX_STYLE_FRAME : PMX_STYLE_VIEW, &parent,
                                          info ? info : &cont, result);
    // A failed open changes nothing here, as no PMXN_CLOSED would follow to re-enable the host.
    if (control && mode) {
        setEnabled(false);
        m_hAccelTable = nullptr;
    } else if (control) {
        m_viewControl = control;
    }
    return control;
}

int PmxTestHost::close(void* module, CPmxFrame* control) { return pmx::closeControl(module, control); }

LRESULT PmxTestHost::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_PMX_ACTIVEMODULE:
        return reinterpret_cast<LRESULT>(pmx::setActiveModule(reinterpret_cast<void*>(wParam)));
    case WM_PMX_NOTIFY: {
        notifications.emplace_back(static_cast<unsigned>(wParam), lParam);
        if (wParam == PMXN_CLOSED) {
            m_hAccelTable = m_ownAccel;
            setEnabled(true);
        } else if (wParam == PMXN_MENUCHANGED) {
            // Value 1 stands for the view control, null once that widget is destroyed; other
            // values are the widget's address, and 0 sends nothing.
            QWidget* control = lParam == 1 ? m_viewControl.data() : reinterpret_cast<QWidget*>(lParam);
            if (lParam != 1 && control)
                SendMessage(control, WM_PMX_LOADMENU, 0, reinterpret_cast<LPARAM>(m_defaultMenu));
            if (control) {
                SendMessage(control, WM_PMX_TAKEACCEL, 0, reinterpret_cast<LPARAM>(static_cast<Frame*>(this)));
                SendMessage(control, WM_PMX_LOADTOOLBAR, 0, reinterpret_cast<LPARAM>(m_toolBar));
            }
        }
        return 0;
    }
    default:
        return Frame::windowProc(message, wParam, lParam, handled);
    }
}

} // namespace tv::test
