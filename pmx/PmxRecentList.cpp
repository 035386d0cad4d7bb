/*
 * Moves a list of strings between memory and one registry value, with CArchive doing the encoding.
 * LoadTo replaces the list in memory from the registry. SaveFrom rebuilds it from the caller's
 * list and writes at once, whereas AddFront changes memory alone and needs a Write afterwards.
 */
#include "pmx/PmxRecentList.h"

#include "engine/archive/Archive.h"
#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <new>

using namespace tv::reg;

namespace {

bool sameEntry(const std::string& a, const std::string& b) { return tv::cp::foldAscii(a) == tv::cp::foldAscii(b); }

bool contains(const CPmxRecentList::List& list, const std::string& text)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return sameEntry(e, text); });
}

} // namespace

CPmxRecentList::CPmxRecentList(std::string valueName, std::string subKey, HKEY root)
        : m_root(root), m_valueName(std::move(valueName)), m_subKey(std::move(subKey))
{}

std::string CPmxRecentList::Serialize(const List& list)
{
    CArchive ar;
    ar.WriteCount(static_cast<uint32_t>(list.size()));
    for (const std::string& s : list)
        ar.WriteString(s);
    return ar.Stored();
}

bool CPmxRecentList::Parse(std::string_view bytes, List& out)
{
    // The strings gather in a local list and reach out only after the last one is read, so an
    // archive error at the third of five adds none. They are appended to what out already holds.
    try {
        CArchive ar(bytes);
        const uint32_t count = ar.ReadCount();
        List read;
        for (uint32_t i = 0; i < count; ++i)
            read.push_back(ar.ReadString());
        out.insert(out.end(), read.begin(), read.end());
        return true;
    } catch (const CArchiveError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int CPmxRecentList::Read()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(m_root, m_subKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return -1;
    DWORD type = 0;
    DWORD size = 0;
    int result = -1;
    // The null buffer asks for type and size alone; a missing, empty or differently typed value
    // leaves the result at -1.
    if (RegQueryValueEx(key, m_valueName.c_str(), &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY &&
        size > 0) {
        std::string bytes(size, '\0');
        if (RegQueryValueEx(key, m_valueName.c_str(), &type, bytes.data(), &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            result = Parse(bytes, m_items) ? 0 : -1;
        }
    }
    RegCloseKey(key);
    return result;
}

int CPmxRecentList::Write() const
{
    const std::string bytes = Serialize(m_items);
    if (bytes.empty())
        return -1;
    HKEY key = nullptr;
    if (RegCreateKeyEx(m_root, m_subKey.c_str(), KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return -1;
    const LSTATUS rc =
        RegSetValueEx(key, m_valueName.c_str(), REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : -1;
}

void CPmxRecentList::LoadTo(List& out)
{
    out.clear();
    // Read appends, so without this clear a second load would hold each stored string twice.
    m_items.clear();
    if (Read() == 0)
        out = m_items;
}

void CPmxRecentList::AddFront(const std::string& text)
{
    if (text.empty())
        return;
    const auto it =
        std::find_if(m_items.begin(), m_items.end(), [&](const std::string& e) { return sameEntry(e, text); });
    // Adding "ABC" to a list with "abc" drops the old spelling and puts the new one first.
    if (it != m_items.end())
        m_items.erase(it);
    m_items.insert(m_items.begin(), text);
}

void CPmxRecentList::SaveFrom(const List& list, const std::string* newest)
{
    // Neither list nor newest may refer into m_items, which is emptied before they are read.
    m_items.clear();
    if (newest && !newest->empty())
        m_items.push_back(*newest);
    for (const std::string& e : list) {
        // The newest entry counts towards the limit: with 20 other distinct strings after it, the
        // last is dropped. A skipped duplicate takes no place.
        if (static_cast<int>(m_items.size()) >= m_limit)
            break;
        if (!contains(m_items, e))
            m_items.push_back(e);
    }
    Write();
}
