#pragma once
// A window that records the engine's notifications (WM_PVQS_NOTIFY code and count) in order, with
// the time each arrived.

#include "platform/ui/Message.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <vector>

class Receiver : public QWidget, public tv::ui::MessageTarget {
public:
    Receiver() { clock.start(); }
    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override
    {
        if (message != tv::ui::WM_PVQS_NOTIFY) {
            handled = false;
            return 0;
        }
        codes.push_back(int(wParam));
        counts.push_back(lParam);
        times.push_back(clock.elapsed());
        if (onNotify)
            onNotify(int(wParam));
        return 0;
    }
    intptr_t handle() { return reinterpret_cast<intptr_t>(static_cast<QWidget*>(this)); }
    // The count that came with the first notification of the code, or -1.
    intptr_t countOf(int code) const
    {
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == code)
                return counts[i];
        return -1;
    }

    std::vector<int> codes;
    std::vector<intptr_t> counts;
    std::vector<qint64> times;
    std::function<void(int code)> onNotify;
    QElapsedTimer clock;
};
