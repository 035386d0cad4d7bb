/*
 * Settings are kept in a map by item and the other categories in one field each; set and get
 * choose the place by category. Speeds are stored as given, and only rateOfSpeed brings them into
 * range.
 */
#include "platform/speech/StatusTable.h"

#include "platform/speech/SpeechEntryPoints.h"

#include <algorithm>
#include <utility>

namespace tv::speech {

// Item 7 (read the new line after a vertical move) is on as well.
StatusTable::StatusTable() : m_settings{{kItemSpeed, kSpeedDefault}, {kItemNotifications, 1}, {7, 1}} {}

intptr_t StatusTable::set(int category, intptr_t item, intptr_t value)
{
    intptr_t* slot = nullptr;
    switch (category) {
    case kSpeechSetting:
        // Indexing creates a missing item as 0, so its first set returns 0.
        slot = &m_settings[item];
        break;
    case kSpeechModeFlags:
        // The new flag word travels as the item.
        value = item;
        slot = &m_modeFlags;
        break;
    case kSpeechEventProc:
        value = item;
        slot = &m_eventProc;
        break;
    case kSpeechCommandProc:
        value = item;
        slot = &m_commandProc;
        break;
    case kSpeechFocusSpeaks:
        value = item;
        slot = &m_focusSpeaks;
        break;
    default:
        return 0;
    }
    return std::exchange(*slot, value);
}

intptr_t StatusTable::get(int category, intptr_t item) const
{
    switch (category) {
    case kSpeechSetting: {
        // A lookup with find adds no entry for an unknown item, which indexing would do.
        const auto it = m_settings.find(item);
        return it == m_settings.end() ? 0 : it->second;
    }
    case kSpeechModeFlags:
        return m_modeFlags;
    case kSpeechEventProc:
        return m_eventProc;
    case kSpeechCommandProc:
        return m_commandProc;
    case kSpeechFocusSpeaks:
        return m_focusSpeaks;
    default:
        return 0;
    }
}

int rateOfSpeed(intptr_t speed)
{
    const intptr_t s = std::clamp(speed, kSpeedMin, kSpeedMax);
    // The range is symmetric about the default, so one divisor serves both sides: 1 gives -100, 5
    // gives 0, 6 gives 25, 9 gives 100.
    return static_cast<int>((s - kSpeedDefault) * 100 / (kSpeedMax - kSpeedDefault));
}

} // namespace tv::speech
