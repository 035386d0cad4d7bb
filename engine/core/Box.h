#pragma once
// Boxes of an account: named folders of mails, addressed from outside by their 1-based position in the
// account's box list (the box table in insertion order).

#include <memory>
#include <string>
#include <vector>

struct BoxRecord;

class CBox {
public:
    CBox() = default;
    virtual ~CBox() = default;

    int BoxID = 0;    // 0 for a box not yet stored
    std::string Name; // at most 30 bytes once saved
};

class CBoxSet {
public:
    CBoxSet() = default;
    virtual ~CBoxSet() = default;
    CBoxSet(const CBoxSet&) = delete;
    CBoxSet& operator=(const CBoxSet&) = delete;

    // The box at the 1-based position; null for 0, a negative position or one beyond the count.
    CBox* GetBox(int position) const;
    int GetCount() const { return int(m_boxes.size()); }
    // Appends a box made from a box row; the list owns it.
    CBox* AddTail(const BoxRecord& row);
    // Removes and deletes the box at the 1-based position; later boxes move up one position.
    void RemoveAt(int position);
    void RemoveAll() { m_boxes.clear(); }

private:
    std::vector<std::unique_ptr<CBox>> m_boxes;
};

// The box name as the box-name dialog accepts it: false for an empty name; otherwise the name is cut to
// at most 30 bytes on a character boundary.
bool AcceptBoxName(std::string& name);
