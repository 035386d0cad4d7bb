/*
 * Moves attachments between files, memory and the archive stream of the list file. Every name
 * passes through MakeSafeAttachName when it is added or read from an archive, and uniqueName then
 * settles clashes for names being added or generated. An entry may stay unnamed until NameUnnamed
 * derives a name from its position and bytes, which ReadFile does before it hands over the loaded
 * entries. Failures are returned as negative numbers, with exceptions from archive reading caught
 * in ReadFile. List indexes are 0-based.
 */
#include "engine/core/AttachInfo.h"

#include "engine/archive/Archive.h"
#include "engine/core/StoreFiles.h"
#include "engine/core/AttachLimit.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/RegularFile.h"

#include <QMimeDatabase>

#include <algorithm>
#include <new>

std::string MakeSafeAttachName(const std::string& name)
{
    std::string base = tv::cp::nameCharacters(name);
    // These two would name a folder instead of a file. The empty result tells callers to choose
    // another name.
    if (base == "." || base == "..")
        base.clear();
    return base;
}

static std::string fileNameOf(const std::string& path) { return MakeSafeAttachName(path); }

std::string GeneratedAttachName(int number, std::string_view data)
{
    static const QMimeDatabase db;
    // fromRawData does not copy, so the view has to stay valid during the call; at most the first
    // 4096 bytes are examined.
    const QMimeType type =
        db.mimeTypeForData(QByteArray::fromRawData(data.data(), qsizetype(std::min<size_t>(data.size(), 4096))));
    std::string ext;
    // HTML is tested first to get ".htm" instead of the suffix Qt prefers. For PNG bytes and
    // number 3 the result is "添付3.png".
    if (type.inherits(QStringLiteral("text/html")))
        ext = ".htm";
    else if (!type.isDefault() && !type.preferredSuffix().isEmpty())
        ext = "." + type.preferredSuffix().toStdString();
    return tv::cp::sj("添付") + std::to_string(number) + ext;
}

void CAttachInfo::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteString(Name);
        ar.WriteString(Path);
        ar.WriteUInt32(Size());
        ar.WriteBytes(Data.data(), Data.size());
        return;
    }
    Data.clear();
    // The stored name is reduced again on loading, since the file's contents need not have come
    // from this class.
    Name = MakeSafeAttachName(ar.ReadString());
    Path = ar.ReadString();
    uint32_t size = ar.ReadUInt32();
    std::string_view bytes = ar.ReadBytes(size); // checked against what is left before allocating
    Data.assign(bytes.begin(), bytes.end());
}

int CAttachInfo::LoadFromFile(const std::string& path)
{
    // Clearing first means that a failed load leaves an empty attachment, not the previous one.
    Data.clear();
    Path.clear();
    Name.clear();
    try {
        // Only a regular file within the limit: a FIFO or a device would hang or fill the process.
        std::string bytes;
        if (tv::os::readRegularFile(NativePath(path), tv::kMaxAttachmentBytes, bytes) != tv::os::FileCheck::Ok)
            return -4;
        Data.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return -3;
    }
    Path = path;
    Name = fileNameOf(path);
    return 0;
}

int CAttachInfo::WriteToFile(const std::string& path) const
{
    if (Data.empty())
        return -2;
    return tv::os::replaceFile(NativePath(path), std::string_view(Data.data(), Data.size())) ? 0 : -4;
}

CAttachInfo* CAttachInfoList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_entries[size_t(index)].get() : nullptr;
}

void CAttachInfoList::RemoveAt(int index)
{
    if (index >= 0 && index < GetCount())
        m_entries.erase(m_entries.begin() + index);
}

void CAttachInfoList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // An empty list writes no count, so its stream has zero bytes.
        if (m_entries.empty())
            return;
        ar.WriteUInt32(uint32_t(m_entries.size()));
        for (auto& entry : m_entries)
            entry->Serialize(ar);
        return;
    }
    m_entries.clear();
    uint32_t count = ar.ReadUInt32();
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are created one by one, not reserved from the count, so a damaged count cannot
        // demand a huge allocation up front. A read that throws leaves the entries loaded so far
        // in this list.
        m_entries.push_back(std::make_unique<CAttachInfo>());
        m_entries.back()->Serialize(ar);
    }
}

void CAttachInfoList::GetString(std::string& out, int index, bool pathFlag) const
{
    out.clear();
    if (CAttachInfo* entry = GetAt(index))
        out = pathFlag ? entry->Path : entry->Name;
}

int CAttachInfoList::Add(const std::string& filePath, const std::string& name)
{
    std::unique_ptr<CAttachInfo> entry;
    try {
        entry = std::make_unique<CAttachInfo>();
    } catch (const std::bad_alloc&) {
        return -3;
    }
    // The file is read before the list is touched, so a failure adds nothing.
    if (int rc = entry->LoadFromFile(filePath))
        return rc;
    std::string chosen = MakeSafeAttachName(name);
    if (chosen.empty())
        chosen = entry->Name;
    if (chosen.empty())
        return -4;
    // The entry is not in the list yet, so uniqueName cannot find its own name as a clash.
    entry->Name = uniqueName(chosen);
    m_entries.push_back(std::move(entry));
    return 0;
}

int CAttachInfoList::AddBytes(std::string_view bytes, const std::string& name)
{
    try {
        auto entry = std::make_unique<CAttachInfo>();
        entry->Data.assign(bytes.begin(), bytes.end());
        const std::string chosen = MakeSafeAttachName(name);
        // An unusable name stays empty here, because uniqueName works on a chosen name and
        // NameUnnamed needs the gap to recognise the entry.
        entry->Name = chosen.empty() ? chosen : uniqueName(chosen);
        m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return -3;
    }
    return 0;
}

std::string CAttachInfoList::uniqueName(const std::string& chosen) const
{
    // Only the last dot splits the name: when "a.tar.gz" is taken, the next candidate is
    // "a.tar_2.gz". Without a dot the number goes at the end.
    size_t dot = chosen.find_last_of('.');
    std::string stem = dot == std::string::npos ? chosen : chosen.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : chosen.substr(dot);
    std::string candidate = chosen;
    auto taken = [&](const std::string& n) {
        for (auto& e : m_entries)
            if (e->Name == n)
                return true;
        return false;
    };
    // Each number is tried against the whole list, so with "a.txt" and "a_2.txt" present the
    // result is "a_3.txt". The comparison is exact, including upper and lower case.
    for (int number = 2; taken(candidate); ++number)
        candidate = stem + "_" + std::to_string(number) + ext;
    return candidate;
}

void CAttachInfoList::NameUnnamed()
{
    // The number is the position among all entries, named ones included: an unnamed second entry
    // gets 2 even if the first has a name.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->Name.empty())
            m_entries[i]->Name = uniqueName(GeneratedAttachName(
                int(i + 1), std::string_view(m_entries[i]->Data.data(), m_entries[i]->Data.size())));
}

int CAttachInfoList::ReadFile(const std::string& path)
{
    try {
        std::optional<std::string> bytes = tv::os::readWholeFile(NativePath(path));
        if (!bytes)
            return -4;
        CArchive ar(*bytes);
        // Loading into a separate list keeps the present entries intact when the archive throws;
        // they are replaced only after every entry has been read and named.
        CAttachInfoList loaded;
        loaded.Serialize(ar);
        loaded.NameUnnamed();
        m_entries = std::move(loaded.m_entries);
        return 0;
    } catch (const CArchiveError&) {
        return -4;
    } catch (const std::bad_alloc&) {
        return -3;
    }
}

int CAttachInfoList::WriteFile(const std::string& path, tv::os::Sync sync) const
{
    try {
        CArchive ar;
        // Serialize is not const because it also loads. The storing branch changes no entry, which
        // is what makes the cast valid here.
        const_cast<CAttachInfoList*>(this)->Serialize(ar);
        return tv::os::replaceFile(NativePath(path), ar.Stored(), 0600, sync) ? 0 : -4;
    } catch (const std::bad_alloc&) {
        return -3;
    }
}
