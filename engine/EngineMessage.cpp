/*
 * Keeps the one warning handler in a function-local static, so it is ready on first use even
 * during start-up; setting swaps it, showing calls it.
 */
#include "engine/EngineMessage.h"

namespace {
EngineMessageHandler& handlerSlot()
{
    static EngineMessageHandler handler;
    return handler;
}
} // namespace

EngineMessageHandler SetEngineMessageHandler(EngineMessageHandler handler)
{
    EngineMessageHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

void ShowEngineWarning(const std::string& cp932Text)
{
    if (handlerSlot())
        handlerSlot()(cp932Text);
}
