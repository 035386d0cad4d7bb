#pragma once
// A host for plug-in controls in tests, standing in for the main program: a top-level frame with a
// pane for view-mode controls, its own menu bar, tool bar and accelerators. It answers
// WM_PMX_ACTIVEMODULE by making the module the application's active one, records every
// WM_PMX_NOTIFY in order, and does what the main program does with them: while a popup is open it
// is disabled and without accelerators (code 2 gives them back); on code 7 it takes the control's
// menu, accelerators and tool bar (the menu not when the value is 1).

#include "platform/ui/Frame.h"
#include "pmx/PmxHost.h"
#include "pmx/PmxTypes.h"

#include <QPointer>
#include <QToolBar>

#include <filesystem>
#include <utility>
#include <vector>

namespace tv::test {

class PmxTestHost : public ui::Frame {
public:
    PmxTestHost();
    ~PmxTestHost() override;

    // Loads a module file by absolute path; null when it cannot be loaded.
    static void* loadModule(const std::filesystem::path& path);

    // Opens a control of the module: mode 0 in the pane, else as a popup. The parent info names
    // the host three times; the container info is the main program's {255, 0 or 1, 1} unless given.
    CPmxFrame* open(void* module, int mode, const PmxContInfo* info = nullptr, pmx::PmxOpenResult* result = nullptr);
    // delPmxCtrl of the module.
    int close(void* module, CPmxFrame* control);

    QWidget* pane() const { return m_pane; }
    QMenuBar* defaultMenu() const { return m_defaultMenu; }
    QToolBar* toolBar() const { return m_toolBar; }
    const ui::HACCEL& ownAccel() const { return m_ownAccel; }

    // WM_PMX_NOTIFY {code, value} in order of arrival.
    std::vector<std::pair<unsigned, ui::LPARAM>> notifications;
    // Commands that reached the host's own command map.
    std::vector<ui::UINT> commands;

    ui::LRESULT windowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) override;

private:
    QWidget* m_pane = nullptr;
    QMenuBar* m_defaultMenu = nullptr;
    QToolBar* m_toolBar = nullptr;
    ui::HACCEL m_ownAccel;
    QPointer<QWidget> m_viewControl;
};

} // namespace tv::test
