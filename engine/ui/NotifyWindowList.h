#pragma once
// The windows registered with the engine, which receive WM_PVQS_NOTIFY. Slots keep their order; a
// free slot, or one whose window has died, is skipped.

#include "platform/ui/Message.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class CNotifyWindowList {
public:
    CNotifyWindowList();

    // 1 added, 0 already present, not a live window, or no memory.
    int Add(QWidget* window);
    // Clears every slot holding the window.
    void Remove(const QWidget* window);
    // Sends or posts the message to every registered live window, in slot order.
    void Send(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam);
    void Post(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam);

private:
    static constexpr size_t kGrowBy = 20;
    std::vector<QPointer<QWidget>> m_slots;
};

// The module's list.
CNotifyWindowList& EngineNotifyWindows();
// WM_PVQS_NOTIFY with the code and count to every registered window.
void SendEngineNotify(unsigned code, tv::ui::LPARAM count = 0);
void PostEngineNotify(unsigned code, tv::ui::LPARAM count = 0);
