// The address book's exports for the other modules: each call finds the database from the settings,
// opens it, reads, and closes it again. No exception leaves an export.

#include "adlist/AddressDatabase.h"
#include "shared/AddressRec.h"
#include "shared/PmxSettings.h"

#include <algorithm>
#include <cstring>
#include <memory>

// C linkage lets other modules look the functions up by plain name, and default visibility exports
// them even from a module built with hidden symbols.
#define TV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kFailed = -1;
constexpr int kGroupNames = 9;
constexpr size_t kGroupNameBuffer = 31;

// AddrFileName of "AdListOption"; false when the settings cannot be had.
bool addressBookPath(std::string& path)
{
    // Settings are loaded anew on each call, so a changed path takes effect at the next export. An
    // exception and an empty AddrFileName both give false.
    try {
        CPmxSettings settings;
        settings.Load(PMXS_ADLISTFRAME);
        path = settings.GetAddressOption()->AddrFileName;
        return !path.empty();
    } catch (...) {
        return false;
    }
}

// The settings' path, or the bare name (the file beside this module) when there are no settings.
std::string pathOrDefault()
{
    std::string path;
    return addressBookPath(path) ? path : std::string("MlAddres.mdb");
}

// At most 255 bytes are copied over a zeroed buffer, so the text stays terminated and no stale
// bytes follow it. The longest source here, a 64-byte reading, fits uncut.
void copyString(char (&out)[256], const char* text)
{
    std::memset(out, 0, sizeof out);
    std::strncpy(out, text, sizeof out - 1);
}

void toRecord(const AddressRow& row, ADDRESSREC& rec)
{
    copyString(rec.Yomi, row.Yomi);
    copyString(rec.Name, row.Name);
    copyString(rec.Address, row.Address);
    rec.RecNo = row.RecNo;
    rec.Access = row.Access;
}

// A field number other than Address or Yomi selects the name instead of failing.
const char* keyField(const AddressRow& row, int field)
{
    switch (static_cast<AddressKeyField>(field)) {
    case AddressKeyField::Address:
        return row.Address;
    case AddressKeyField::Yomi:
        return row.Yomi;
    default:
        return row.Name;
    }
}

struct RowsHolder {
    AddressRow* rows = nullptr;
    ~RowsHolder() { CAddressDatabase::FreeRows(rows); }
};

} // namespace

TV_EXPORT int GetAddressData(const char* key, int field, ADDRESSREC* out, int count)
{
    try {
        if (!key)
            return kFailed;
        CAddressDatabase db;
        if (db.Open(pathOrDefault().c_str()) != AD_OK)
            return kFailed;
        RowsHolder held;
        int total = 0;
        if (db.ReadRows(held.rows, total, 0) != AD_OK)
            return kFailed;
        int matches = 0;
        // Counting goes on after out is full: five matches with count 2 fill two records and
        // return 5, and a null out only counts. The whole field is compared byte for byte, so case
        // matters.
        for (int i = 0; i < total; ++i) {
            if (std::strcmp(keyField(held.rows[i], field), key) != 0)
                continue;
            if (out && matches < count)
                toRecord(held.rows[i], out[matches]);
            ++matches;
        }
        return matches;
    } catch (...) {
        return kFailed;
    }
}

TV_EXPORT int GetGroupAddressData(int group, ADDRESSREC* out, unsigned count)
{
    try {
        CAddressDatabase db;
        if (db.Open(pathOrDefault().c_str()) != AD_OK)
            return kFailed;
        if (!out || count == 0) {
            int members = 0;
            return db.CountEntries(members, group) == AD_OK ? members : kFailed;
        }
        RowsHolder held;
        int total = 0;
        if (db.ReadRows(held.rows, total, group) != AD_OK)
            return kFailed;
        // Compared as unsigned because a count above INT_MAX would turn negative as an int. With
        // count 10 and 25 members, 10 records are filled and 25 is returned.
        const int copied = static_cast<int>(std::min<unsigned>(count, static_cast<unsigned>(total)));
        for (int i = 0; i < copied; ++i)
            toRecord(held.rows[i], out[i]);
        return total;
    } catch (...) {
        return kFailed;
    }
}

TV_EXPORT int GetGroupName(char** names)
{
    try {
        std::string path;
        // There is no fallback to the default file here, unlike in the two address exports:
        // without a configured path the call fails.
        if (!names || !addressBookPath(path))
            return kFailed;
        CAddressDatabase db;
        if (db.Open(path.c_str()) != AD_OK)
            return kFailed;
        AddressGroupRecord* groups = nullptr;
        int total = 0;
        if (db.ReadGroupNames(groups, total, 0) != AD_OK)
            return kFailed;
        std::unique_ptr<AddressGroupRecord[]> held(groups);
        int copied = 0;
        // The caller supplies one pointer per group, up to nine, each to at least 31 writable
        // bytes. A null pointer fails the call, but names before it are already written.
        for (; copied < std::min(total, kGroupNames); ++copied) {
            if (!names[copied])
                return kFailed;
            std::memset(names[copied], 0, kGroupNameBuffer);
            std::strncpy(names[copied], groups[copied].Name, kGroupNameBuffer - 1);
        }
        return copied;
    } catch (...) {
        return kFailed;
    }
}
