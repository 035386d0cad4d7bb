#pragma once
// One address as it crosses modules: the address book's exports, the shortcut book's export and the
// compose window read and write this record in caller-owned buffers.

#include "platform/os/WinTypes.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ADDRESSREC {
    char Yomi[256];    // reading: NUL-terminated code page 932, at most 255 bytes
    char Name[256];    // name, likewise
    char Address[256]; // mail address, likewise
    int32_t RecNo;     // record number of the entry
    SYSTEMTIME Access; // access date; all zero when there is none
};
#pragma pack(pop)
static_assert(sizeof(ADDRESSREC) == 788);
static_assert(offsetof(ADDRESSREC, Name) == 256 && offsetof(ADDRESSREC, Address) == 512);
static_assert(offsetof(ADDRESSREC, RecNo) == 768 && offsetof(ADDRESSREC, Access) == 772);

// The block of WM_PMX_ADDRPICKMODE (by pointer in wParam): an address book's pick mode and, when
// not empty, the database it uses from then on.
struct PmxAddrPickInfo {
    char dbPath[260];  // NUL-terminated code page 932; empty: unchanged
    char tplPath[260]; // not read
    int pickMode;      // 1: pick (the compose window, the shortcut book)
};
static_assert(sizeof(PmxAddrPickInfo) == 524);

// GetAddressData: which field the key is compared with (any other value: the name).
enum class AddressKeyField : int { Name = 1, Address = 2, Yomi = 3 };

// The address book's exports, looked up by name in TvAdList.so.
extern "C" {
using GetAddressDataFn = int (*)(const char* key, int field, ADDRESSREC* out, int count);
using GetGroupAddressDataFn = int (*)(int group, ADDRESSREC* out, unsigned count);
using GetGroupNameFn = int (*)(char** names);
// The shortcut book's export (TvShList.so): the three strings of shortcut number 1-9; 0 when empty.
using GetShortcutAddressDataFn = int (*)(int number, ADDRESSREC* out);
}
