/*
 * Keeps one handler for warnings and one for spoken notices in function-local statics, which are
 * constructed on first use and so can be reached even during static initialization elsewhere.
 */
#include "engine/core/EngineMessage.h"

namespace {

EngineMessageHandler& warningSlot()
{
    static EngineMessageHandler handler;
    return handler;
}

EngineSpeechHandler& speechSlot()
{
    static EngineSpeechHandler handler;
    return handler;
}

EngineMessageHandler exchange(EngineMessageHandler& slot, EngineMessageHandler handler)
{
    // A moved-from std::function has an unspecified state, so the slot is assigned straight
    // afterwards. Passing an empty handler turns the output off.
    EngineMessageHandler previous = std::move(slot);
    slot = std::move(handler);
    return previous;
}

} // namespace

EngineMessageHandler SetEngineMessageHandler(EngineMessageHandler handler)
{
    return exchange(warningSlot(), std::move(handler));
}

void ShowEngineWarning(const std::string& cp932Text)
{
    if (warningSlot())
        warningSlot()(cp932Text);
}

EngineSpeechHandler SetEngineSpeechHandler(EngineSpeechHandler handler)
{
    return exchange(speechSlot(), std::move(handler));
}

void SpeakEngineNotice(const std::string& cp932Text)
{
    if (speechSlot())
        speechSlot()(cp932Text);
}
