/*
 * Keeps weak pointers to windows and delivers a message to those still alive. Add and Remove edit
 * the slots that Send and Post walk; SendEngineNotify and PostEngineNotify apply this with
 * WM_PVQS_NOTIFY to the single list that EngineNotifyWindows builds on its first call.
 */
#include "engine/ui/NotifyWindowList.h"

#include "engine/api/Pvqs.h"

#include <new>

CNotifyWindowList::CNotifyWindowList()
{
    try {
        m_slots.resize(kGrowBy);
    } catch (const std::bad_alloc&) {}
}

int CNotifyWindowList::Add(QWidget* window)
{
    if (!tv::ui::IsWindow(window))
        return 0;
    for (const auto& slot : m_slots)
        if (slot == window)
            return 0;
    // A QPointer turns null when its window is destroyed, so the slots of dead windows are reused
    // here along with removed ones.
    for (auto& slot : m_slots)
        if (!slot) {
            slot = window;
            return 1;
        }
    try {
        // With 20 slots taken the list grows to 40 and the window lands in slot 20. If memory runs
        // out, the old slots stay as they were.
        size_t first = m_slots.size();
        m_slots.resize(first + kGrowBy);
        m_slots[first] = window;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void CNotifyWindowList::Remove(const QWidget* window)
{
    for (auto& slot : m_slots)
        if (slot && slot.data() == window)
            slot = nullptr;
}

void CNotifyWindowList::Send(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam)
{
    // A receiver may register or remove windows while it handles the message: walk a copy.
    const std::vector<QPointer<QWidget>> slots = m_slots;
    for (const auto& slot : slots)
        if (slot)
            tv::ui::SendMessage(slot, message, wParam, lParam);
}

void CNotifyWindowList::Post(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam)
{
    for (const auto& slot : m_slots)
        if (slot)
            tv::ui::PostMessage(slot, message, wParam, lParam);
}

CNotifyWindowList& EngineNotifyWindows()
{
    static CNotifyWindowList list;
    return list;
}

void SendEngineNotify(unsigned code, tv::ui::LPARAM count)
{
    EngineNotifyWindows().Send(tv::ui::WM_PVQS_NOTIFY, code, count);
}

void PostEngineNotify(unsigned code, tv::ui::LPARAM count)
{
    EngineNotifyWindows().Post(tv::ui::WM_PVQS_NOTIFY, code, count);
}
