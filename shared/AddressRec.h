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

// GetAddressData: which field the key is compared with (any other value: the name).
enum class AddressKeyField : int { Name = 1, Address = 2, Yomi = 3 };

// The address book's exports, looked up by name in TvAdList.so.
extern "C" {
using GetAddressDataFn = int (*)(const char* key, int field, ADDRESSREC* out, int count);
using GetGroupAddressDataFn = int (*)(int group, ADDRESSREC* out, unsigned count);
using GetGroupNameFn = int (*)(char** names);
}
