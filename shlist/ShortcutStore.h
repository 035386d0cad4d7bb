#pragma once
// The shortcut book's data: nine numbered shortcuts, each naming one person of the address book by
// record number, kept in the address database's table "ショートカット登録" (one row per set number).
// Window-free: the list window and the export use it. Texts are code page 932.

#include "adlist/AddressDatabase.h"
#include "shared/AddressRec.h"

#include <array>
#include <string>

inline constexpr int kShortcutCount = 9;

struct ShortcutPair {
    int number; // 1-9
    int recNo;  // 0: unset
};

struct ShortcutSlot {
    int number = 0;
    std::string name, address, yomi;
    int recNo = 0; // 0: unset
};

// Item speech modes of the list.
enum class ShortcutSpeech : int { Standard = 0, Yomi = 1, Address = 2 };

// Reads the table into pairs[0..count): {n, record number}, {n, 0} for an unset number. 0 or the
// first error.
int ReadShortcuts(CAddressDatabase& db, ShortcutPair* pairs, int count);
// Replaces the table by the set pairs in one transaction: all or nothing. Pairs whose person no
// longer exists are dropped first (their record number becomes 0 in pairs). 0 or the error.
int WriteShortcuts(CAddressDatabase& db, ShortcutPair* pairs, int count);
// Reads the person whose record number row carries, with his access date; -5 when there is none.
int ReadPerson(CAddressDatabase& db, AddressRow& row);

// The address database the shortcut book uses: the settings' AddrFileName, "MlAddres.mdb" when the
// settings give none.
std::string ShortcutDatabasePath();

// The export's work: 1 with reading, name and mail address of the person of shortcut number written
// into out, 0 (out untouched) when the number is unset or anything fails.
int ReadShortcutAddress(const std::string& path, int number, ADDRESSREC* out);

// The nine slots of the list.
class CShortcutBook {
public:
    CShortcutBook();

    // Empties the slots and reads them from the database at path; false (slots unset, IsRead false)
    // when the database cannot be opened or read.
    bool Load(const std::string& path);
    // Puts the slot's values in place (recNo 0 empties it) and rewrites the table from all nine
    // slots. False when not stored: the slots then hold what the table holds again (reloaded).
    bool Store(const std::string& path, int index, const ShortcutSlot& values);

    bool IsRead() const { return m_read; }
    const ShortcutSlot& Slot(int index) const { return m_slots[static_cast<size_t>(index)]; }
    // "%d " and the reading (the name when it has none) and/or the mail address by mode, or
    // "未登録" for a slot without mail address.
    std::string ItemSpeech(int index, ShortcutSpeech mode) const;

private:
    void Clear();

    std::array<ShortcutSlot, kShortcutCount> m_slots;
    bool m_read = false;
};
