#pragma once
// CPmxRecentList: a history of at most 20 strings, newest first, without duplicates (compared with
// ASCII letters folded), kept in one REG_BINARY registry value in the framework's string-list form:
// a count, then each string length-prefixed (code page 932, the archive stream's string form).

#include "platform/registry/Registry.h"

#include <string>
#include <string_view>
#include <vector>

class CPmxRecentList {
public:
    using List = std::vector<std::string>;

    CPmxRecentList(std::string valueName, std::string subKey, tv::reg::HKEY root);

    // out becomes the stored strings in their order; empty when the value is missing, not
    // REG_BINARY, empty or malformed.
    void LoadTo(List& out);
    // Stores newest (when given and not empty), then the given list (newest first), leaving out
    // duplicates, at most the limit, and writes the value.
    void SaveFrom(const List& list, const std::string* newest);
    // Puts text at the head, removing an equal entry; an empty text is ignored.
    void AddFront(const std::string& text);

    const List& Items() const { return m_items; }
    int GetLimit() const { return m_limit; }
    // 0 on success, -1 on any failure (the list is then as before for Read).
    int Read();
    int Write() const;

    // The value's bytes for a list, and back (false for a malformed value).
    static std::string Serialize(const List& list);
    static bool Parse(std::string_view bytes, List& out);

private:
    List m_items;
    tv::reg::HKEY m_root;
    std::string m_valueName;
    std::string m_subKey;
    int m_limit = 20;
};
