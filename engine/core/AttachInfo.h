#pragma once
// Attachments of a mail and the attachment-list file "<mail ID>.af" in the account folder: an archive
// stream of a 32-bit count (nothing at all for an empty list) and per entry the name, the source path
// (archive strings), a 32-bit byte count and the bytes.

#include "platform/os/AtomicFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CArchive;

// The name reduced to a safe base name: no folder parts, no control characters, never "." or "..".
// Empty when nothing usable remains.
std::string MakeSafeAttachName(const std::string& name);
// The name of an attachment that came without one: "添付" and its 1-based number in the mail, with
// the extension of the type its bytes show (".htm" for HTML; none for unknown bytes).
std::string GeneratedAttachName(int number, std::string_view data);

class CAttachInfo {
public:
    virtual ~CAttachInfo() = default;

    virtual void Serialize(CArchive& ar);
    // Reads the file as the attachment: 0, -3 (no memory), -4 (file error).
    int LoadFromFile(const std::string& path);
    // Writes the bytes to a new file: 0, -2 (empty attachment), -4 (file error).
    int WriteToFile(const std::string& path) const;

    std::string Path;
    std::string Name;
    std::vector<char> Data;
    uint32_t Size() const { return uint32_t(Data.size()); }
};

class CAttachInfoList {
public:
    virtual ~CAttachInfoList() = default;

    virtual void Serialize(CArchive& ar);
    // Adds the file under the name (the file's own name when empty), made unique as "name_2.ext" …:
    // 0, -3, -4.
    int Add(const std::string& filePath, const std::string& name);
    // Adds the bytes under the name, made unique the same way, with no source path; an entry without
    // a name waits for NameUnnamed: 0, -3.
    int AddBytes(std::string_view bytes, const std::string& name);
    // The entry's path (pathFlag) or name; empty when there is no such entry.
    void GetString(std::string& out, int index, bool pathFlag) const;

    int GetCount() const { return int(m_entries.size()); }
    CAttachInfo* GetAt(int index) const;
    void RemoveAt(int index);
    void RemoveAll() { m_entries.clear(); }

    // Gives every entry without a name its generated name, made unique within the list.
    void NameUnnamed();

    // Reads an attachment-list file (entries stored without a name get their generated names): 0, -3
    // (no memory), -4 (missing or damaged file).
    int ReadFile(const std::string& path);
    // Writes the list as its file (replaced atomically): 0 or -4. With Sync::Later the file is not
    // synced yet: the caller syncs it before a row that needs it is committed.
    int WriteFile(const std::string& path, tv::os::Sync sync = tv::os::Sync::Now) const;

private:
    // The name, or "stem_2.ext", "stem_3.ext" … when another entry has it.
    std::string uniqueName(const std::string& name) const;
    std::vector<std::unique_ptr<CAttachInfo>> m_entries;
};
