/*
 * Keeps the registered names in one set, whose insertion result tells whether a name was new;
 * unregistering an unknown name does nothing.
 */
#include "platform/ui/WindowClass.h"

#include <set>
#include <string>

namespace tv::ui {

namespace {

std::set<std::string, std::less<>>& registered()
{
    static std::set<std::string, std::less<>> names;
    return names;
}

} // namespace

bool registerWindowClass(std::string_view name) { return registered().emplace(name).second; }

void unregisterWindowClass(std::string_view name)
{
    if (auto it = registered().find(name); it != registered().end())
        registered().erase(it);
}

} // namespace tv::ui
