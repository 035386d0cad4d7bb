/*
 * Translates key words, a virtual key combined with modifier bits, into editor command numbers
 * through constant tables for editing, reading and quick find. The Lookup functions scan their
 * table from the top, take the first row with an equal key and answer 0 when there is none, so 0
 * cannot serve as a command. CommandKey searches the edit table the other way round, from command
 * to key, which gives the order of its rows a meaning. FindCustomKey scans a table supplied by the
 * caller, ended by a zero key. The built-in tables have static storage, so the spans handed out
 * stay valid.
 */
#include "editor/EditKeyMap.h"

#include "editor/EditCommands.h"
#include "platform/keys/Keys.h"

#include <array>

namespace tv::edit {

namespace {

using namespace tv::keys;

// Short forms to keep the rows narrow, or-ed together for combinations. The quoted 'S', 'C' and
// 'A' in the tables are letter keys and have nothing to do with them.
constexpr unsigned S = kShift;
constexpr unsigned C = kCtrl;
constexpr unsigned A = kAlt;

// Where a command has several keys, the row placed first is the one CommandKey reports:
// Shift+Delete for VECMD_CUT, Ctrl+Insert for VECMD_COPY, Alt+F10 for VECMD_READALL. Reordering
// such rows changes that answer but not the lookup by key. Function keys are written as an offset
// from F1, so VK_F1 + 7 is F8.
constexpr KeyRow kEdit[] = {
    {keyWord(0, VK_UP), VECMD_UP},
    {keyWord(0, VK_DOWN), VECMD_DOWN},
    {keyWord(0, VK_LEFT), VECMD_LEFT},
    {keyWord(0, VK_RIGHT), VECMD_RIGHT},
    {keyWord(0, VK_PRIOR), VECMD_PAGEUP},
    {keyWord(0, VK_NEXT), VECMD_PAGEDOWN},
    {keyWord(0, VK_HOME), VECMD_LINEHOME},
    {keyWord(0, VK_END), VECMD_LINEEND},
    {keyWord(C, VK_HOME), VECMD_TEXTTOP},
    {keyWord(C, VK_END), VECMD_TEXTEND},
    {keyWord(C, VK_UP), VECMD_PREVPARA},
    {keyWord(C, VK_DOWN), VECMD_NEXTPARA},
    {keyWord(A, VK_HOME), VECMD_LEFTEDGE},
    {keyWord(A, VK_END), VECMD_RIGHTEDGE},
    {keyWord(A, VK_LEFT), VECMD_LEFTSTEP},
    {keyWord(A, VK_RIGHT), VECMD_RIGHTSTEP},
    {keyWord(C, 'M'), VECMD_NEXTLINEHEAD},
    {keyWord(C, VK_LEFT), VECMD_PREVPHRASE},
    {keyWord(C, VK_RIGHT), VECMD_NEXTPHRASE},
    {keyWord(S, VK_UP), VECMD_SEL_UP},
    {keyWord(S, VK_DOWN), VECMD_SEL_DOWN},
    {keyWord(S, VK_LEFT), VECMD_SEL_LEFT},
    {keyWord(S, VK_RIGHT), VECMD_SEL_RIGHT},
    {keyWord(S, VK_PRIOR), VECMD_SEL_PAGEUP},
    {keyWord(S, VK_NEXT), VECMD_SEL_PAGEDOWN},
    {keyWord(S, VK_HOME), VECMD_SEL_LINEHOME},
    {keyWord(S, VK_END), VECMD_SEL_LINEEND},
    {keyWord(C | S, VK_HOME), VECMD_SEL_TEXTTOP},
    {keyWord(C | S, VK_END), VECMD_SEL_TEXTEND},
    {keyWord(C | S, VK_UP), VECMD_SEL_PREVPARA},
    {keyWord(C | S, VK_DOWN), VECMD_SEL_NEXTPARA},
    {keyWord(C | S, VK_LEFT), VECMD_SEL_PREVPHRASE},
    {keyWord(C | S, VK_RIGHT), VECMD_SEL_NEXTPHRASE},
    {keyWord(A, VK_F1 + 7), VECMD_READCURLINE},
    {keyWord(A, VK_F1 + 8), VECMD_READCURPARA},
    {keyWord(A, VK_F1 + 9), VECMD_READALL},
    {keyWord(C, VK_OEM_PLUS), VECMD_READALL},
    {keyWord(0, VK_F1 + 8), VECMD_READCURPOS},
    {keyWord(0, VK_F1 + 6), VECMD_SPEEDTOGGLE},
    {keyWord(0, VK_F1 + 7), VECMD_CURGUIDE},
    {keyWord(0, VK_DELETE), VECMD_DELETE},
    {keyWord(0, VK_BACK), VECMD_BACKSPACE},
    {keyWord(C, VK_BACK), VECMD_TAKEN},
    {keyWord(S, VK_DELETE), VECMD_CUT},
    {keyWord(C, 'X'), VECMD_CUT},
    {keyWord(C, VK_INSERT), VECMD_COPY},
    {keyWord(C, 'C'), VECMD_COPY},
    {keyWord(C | S, 'X'), VECMD_CUTAPPEND},
    {keyWord(C | S, 'C'), VECMD_COPYAPPEND},
    {keyWord(S, VK_INSERT), VECMD_PASTE},
    {keyWord(C, 'V'), VECMD_PASTE},
    {keyWord(A, VK_INSERT), VECMD_INSERTLINE},
    {keyWord(A, VK_DELETE), VECMD_DELETELINE},
    {keyWord(C, VK_DELETE), VECMD_ERASE},
    {keyWord(C, 'Z'), VECMD_UNDO},
    {keyWord(C, 'Y'), VECMD_REDO},
    {keyWord(A, VK_RETURN), VECMD_RANGEMODE},
    {keyWord(C, 'A'), VECMD_SELECTALL},
    {keyWord(C, VK_OEM_COMMA), VECMD_NEXTITEM},
    {keyWord(C | S, VK_OEM_COMMA), VECMD_PREVITEM},
    {keyWord(C | S, 'P'), VECMD_SELECTLINK},
    {keyWord(C | S, 'U'), VECMD_OPENLINK},
    {keyWord(0, VK_INSERT), VECMD_INSERTTOGGLE},
    {keyWord(C | S, 'M'), VECMD_TAKEN},
};
// Stops the build when a row is added or lost without the number being changed too.
static_assert(std::size(kEdit) == 64);

// Plain letters are commands here, mostly as second keys for the arrow and modifier combinations:
// E does the same as Up, and X the same as Down. The edit table has letters only together with
// Ctrl, so the two tables must be looked up separately.
constexpr KeyRow kRead[] = {
    {keyWord(0, VK_UP), VECMD_RD_PREVPARA},       {keyWord(0, VK_DOWN), VECMD_RD_NEXTPARA},
    {keyWord(0, VK_LEFT), VECMD_RD_PARAHEAD},     {keyWord(0, VK_RIGHT), VECMD_RD_STOPCHUNK},
    {keyWord(0, 'E'), VECMD_RD_PREVPARA},         {keyWord(0, 'X'), VECMD_RD_NEXTPARA},
    {keyWord(0, 'S'), VECMD_RD_PARAHEAD},         {keyWord(0, 'D'), VECMD_RD_STOPCHUNK},
    {keyWord(0, VK_RETURN), VECMD_RD_NEXTLINE},   {keyWord(0, VK_SPACE), VECMD_RD_NEXTBLOCK},
    {keyWord(S, VK_SPACE), VECMD_RD_PREVBLOCK},   {keyWord(0, 'Z'), VECMD_RD_NEXTBLOCK},
    {keyWord(0, 'W'), VECMD_RD_PREVBLOCK},        {keyWord(S, VK_DOWN), VECMD_RD_NEXTHEAD1},
    {keyWord(S, VK_UP), VECMD_RD_PREVHEAD1},      {keyWord(0, 'C'), VECMD_RD_NEXTHEAD1},
    {keyWord(0, 'R'), VECMD_RD_PREVHEAD1},        {keyWord(C, VK_DOWN), VECMD_RD_NEXTHEAD2},
    {keyWord(C, VK_UP), VECMD_RD_PREVHEAD2},      {keyWord(0, 'V'), VECMD_RD_NEXTHEAD2},
    {keyWord(0, 'T'), VECMD_RD_PREVHEAD2},        {keyWord(C | S, VK_DOWN), VECMD_RD_NEXTHEAD3},
    {keyWord(C | S, VK_UP), VECMD_RD_PREVHEAD3},  {keyWord(0, 'N'), VECMD_RD_NEXTHEAD3},
    {keyWord(0, 'U'), VECMD_RD_PREVHEAD3},        {keyWord(A, VK_DOWN), VECMD_RD_NEXTFOUND},
    {keyWord(A, VK_UP), VECMD_RD_PREVFOUND},      {keyWord(0, VK_TAB), VECMD_RD_SKIPQUOTE},
    {keyWord(S, VK_TAB), VECMD_RD_BACKQUOTE},     {keyWord(0, 'M'), VECMD_RD_SKIPQUOTE},
    {keyWord(0, 'I'), VECMD_RD_BACKQUOTE},        {keyWord(0, VK_F1 + 6), VECMD_SPEEDTOGGLE},
    {keyWord(0, VK_F1 + 10), VECMD_VOLUMETOGGLE},
};
static_assert(std::size(kRead) == 33);

// Digits 1-9 then 0 (slot 10), main row then numeric pad, each in four modifier groups.
constexpr std::array<KeyRow, 80> makeQuickFind()
{
    std::array<KeyRow, 80> rows{};
    // groups and bases are read with the same index g. No modifier gives the forward commands of
    // slots 1 to 10, Ctrl those of 11 to 20, Shift the backward commands of 1 to 10, Ctrl+Shift
    // those of 11 to 20. Each base is one below its first command because d starts at 1. This
    // relies on the command numbers of the slots being consecutive.
    constexpr unsigned groups[] = {0, kCtrl, kShift, kCtrl | kShift};
    constexpr int bases[] = {VECMD_QUICKFIND_NEXT1 - 1, VECMD_QUICKFIND_NEXT1 + 9, VECMD_QUICKFIND_PREV1 - 1,
                             VECMD_QUICKFIND_PREV1 + 9};
    size_t i = 0;
    for (int pad = 0; pad < 2; ++pad)
        for (int g = 0; g < 4; ++g)
            for (int d = 1; d <= 10; ++d) {
                // The tenth step is the 0 key, while the command is still counted with d: plain 0
                // gives VECMD_QUICKFIND_NEXT1 - 1 + 10, slot 10, and Ctrl+0 gives
                // VECMD_QUICKFIND_NEXT1 + 9 + 10, slot 20.
                const int digit = d % 10;
                // The virtual key codes of the main row equal the ASCII digits; those of the
                // numeric pad follow VK_NUMPAD0 in the same order.
                const int vk = pad != 0 ? VK_NUMPAD0 + digit : '0' + digit;
                // 2 x 4 x 10 steps fill the 80 rows exactly. Since the table is a constexpr
                // variable, a write past its end would fail to compile.
                rows[i++] = {keyWord(groups[g], vk), bases[g] + d};
            }
    return rows;
}
constexpr std::array<KeyRow, 80> kQuickFind = makeQuickFind();

int lookup(std::span<const KeyRow> rows, int key)
{
    // The whole key word is compared, modifiers included: Ctrl+Shift+Delete finds nothing in the
    // edit table although Ctrl+Delete has a row.
    for (const KeyRow& r : rows)
        if (r.key == key)
            return r.command;
    return 0;
}

} // namespace

std::span<const KeyRow> editKeyMap() { return kEdit; }
std::span<const KeyRow> readKeyMap() { return kRead; }
std::span<const KeyRow> quickFindKeyMap() { return kQuickFind; }

int LookupEditKey(int key) { return lookup(kEdit, key); }
int LookupReadKey(int key) { return lookup(kRead, key); }
int LookupQuickFindKey(int key) { return lookup(kQuickFind, key); }

const KeyRow* FindCustomKey(const KeyRow* rows, int key)
{
    // A null table counts as one without rows.
    if (rows == nullptr)
        return nullptr;
    // The array must end with a row whose key is 0, as nothing else bounds the loop; key 0 itself
    // is therefore never found. The result points into the caller's array and lives only as long
    // as that does. Returning the row lets the caller tell a row with command 0 from no row at
    // all.
    for (; rows->key != 0; ++rows)
        if (rows->key == key)
            return rows;
    return nullptr;
}

int CommandKey(int command)
{
    // Only the edit table is searched, so keys from the reading and quick-find tables are never
    // reported; 0 means that no edit row has the command.
    for (const KeyRow& r : kEdit)
        if (r.command == command)
            return r.key;
    return 0;
}

} // namespace tv::edit
