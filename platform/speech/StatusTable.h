#pragma once
// The status table of a speech module: the speech settings (category 0x10001, by item), the mode-flag
// word (0x20002), the two registered callbacks (0x20001, 0x20004) and whether the focused control
// speaks for itself (0x30001). A set returns the previous
// value. Not locked: the module that owns the table serialises the calls.

#include <cstdint>
#include <map>

namespace tv::speech {

// Items of the speech settings with a meaning inside the module.
inline constexpr intptr_t kItemSpeed = 20;         // 1 (slowest) to 9 (fastest)
inline constexpr intptr_t kItemNotifications = 28; // 1: notifications are spoken
inline constexpr intptr_t kSpeedMin = 1;
inline constexpr intptr_t kSpeedMax = 9;
inline constexpr intptr_t kSpeedDefault = 5;

class StatusTable {
public:
    StatusTable();

    // The previous value; 0 for an unknown category (nothing stored).
    intptr_t set(int category, intptr_t item, intptr_t value);
    // The current value; 0 for an unknown category or an item never set without a default.
    intptr_t get(int category, intptr_t item) const;

private:
    std::map<intptr_t, intptr_t> m_settings;
    intptr_t m_modeFlags = 0;
    intptr_t m_eventProc = 0;
    intptr_t m_commandProc = 0;
    intptr_t m_focusSpeaks = 0;
};

// The speech-dispatcher rate (-100 … 100) of a speed item value (1 … 9, clamped).
int rateOfSpeed(intptr_t speed);

} // namespace tv::speech
