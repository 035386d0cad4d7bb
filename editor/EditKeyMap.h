#pragma once
// The editor's built-in key maps: map A while editing, maps B and C while the text is read aloud.
// A key word is (modifiers << 16) | virtual key, modifiers Shift 1, Ctrl 2, Alt 4.

#include <span>

namespace tv::edit {

struct KeyRow {
    int key;
    int command;
};

constexpr int keyWord(unsigned mods, int vk) { return static_cast<int>(mods << 16) | vk; }

// The rows of each map in their order, without the end row.
std::span<const KeyRow> editKeyMap();
std::span<const KeyRow> readKeyMap();
std::span<const KeyRow> quickFindKeyMap();

// The command of the first row with that key word; 0 when absent.
int LookupEditKey(int key);
int LookupReadKey(int key);
int LookupQuickFindKey(int key);
// The first row with that key word in a table ending with a key word 0 (the host's custom
// table); null when absent or without a table.
const KeyRow* FindCustomKey(const KeyRow* rows, int key);
// The key word of the first row of map A with that command; 0 when absent.
int CommandKey(int command);

} // namespace tv::edit
