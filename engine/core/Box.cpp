/*
 * Keeps boxes in insertion order and turns 1-based positions into vector indexes, with GetBox as
 * the range check that RemoveAt also relies on.
 */
#include "engine/core/Box.h"

#include "engine/core/MailRecord.h"
#include "engine/core/SjisText.h"

#include <cstring>

CBox* CBoxSet::GetBox(int position) const
{
    return position >= 1 && position <= GetCount() ? m_boxes[size_t(position - 1)].get() : nullptr;
}

CBox* CBoxSet::AddTail(const BoxRecord& row)
{
    auto box = std::make_unique<CBox>();
    box->BoxID = row.BoxID;
    // The column may fill its array without a terminating zero, so the length is bounded by the
    // array size.
    box->Name.assign(row.Name, strnlen(row.Name, sizeof row.Name));
    m_boxes.push_back(std::move(box));
    return m_boxes.back().get();
}

void CBoxSet::RemoveAt(int position)
{
    if (GetBox(position))
        m_boxes.erase(m_boxes.begin() + (position - 1));
}

bool AcceptBoxName(std::string& name)
{
    if (name.empty())
        return false;
    TruncateSjisString(name, 30);
    return true;
}
