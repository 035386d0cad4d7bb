/*
 * Finds the manuals, finds the program that shows them, and opens one. Both locations come from
 * the registry, and an empty string means not configured. listManuals gives each file a display
 * name and its real file name; the caller joins the latter with the folder and passes the path to
 * openManual. That function prefers the configured editor and otherwise reads the file into the
 * built-in reader.
 */
#include "main/ManualList.h"

#include "platform/os/Paths.h"
#include "shared/RegistryAccess.h"

#include "editor/TextReadWindow.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/RegularFile.h"

#include <QProcess>
#include <QString>

#include <algorithm>
#include <filesystem>

namespace tv::main {

namespace fs = std::filesystem;

std::string manualFolder()
{
    CRegistryAccess key;
    key.SetKey(HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\Directories");
    std::string folder;
    return key.GetString("Manual", folder, "");
}

std::vector<ManualFile> listManuals(const std::string& folder)
{
    std::vector<ManualFile> manuals;
    if (folder.empty())
        return manuals;
    // With an error code the iterator does not throw for a folder that cannot be opened; the loop
    // then runs zero times and the list is empty.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(tv::os::toFsPath(folder), ec)) {
        const std::string file = tv::os::fromFsPath(entry.path().filename());
        // Names of four bytes or fewer are skipped, so the substr below is valid and a file called
        // just ".txt" never yields an empty display name.
        if (file.size() <= 4 || !entry.is_regular_file(ec))
            continue;
        std::string extension = file.substr(file.size() - 4);
        // Only A to Z are lowered, independent of the locale. "Guide.TXT" thus matches and is
        // stored as name "Guide" with fileName "Guide.TXT".
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        if (extension == ".txt")
            manuals.push_back({file.substr(0, file.size() - 4), file});
    }
    std::sort(manuals.begin(), manuals.end(), [](const ManualFile& a, const ManualFile& b) {
        // Comparing as unsigned keeps bytes from 0x80 up, as in Japanese names, after ASCII; where
        // char is signed they would sort first.
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    return manuals;
}

std::string manualEditorProgram()
{
    constexpr const char* kEditorKey = "Software\\QRW\\Quillo\\Directories";
    CRegistryAccess key;
    key.SetKey(HKEY_LOCAL_MACHINE, kEditorKey);
    std::string folder;
    key.GetString("ProductDir", folder, "");
    // The fallback also moves the key, so ProductFile is read from the same root as ProductDir. A
    // machine-wide folder without a file name gives an empty result, even if the user's key has
    // both.
    if (folder.empty()) {
        key.SetKey(HKEY_CURRENT_USER, kEditorKey);
        key.GetString("ProductDir", folder, "");
    }
    std::string file;
    key.GetString("ProductFile", file, "");
    if (folder.empty() || file.empty())
        return {};
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + file;
}

bool openManual(QWidget* parent, const std::string& path, const std::string& name)
{
    const fs::path file = tv::os::toFsPath(path);
    const std::string editor = manualEditorProgram();
    if (!editor.empty()) {
        const QString program = QString::fromStdString(tv::os::toFsPath(editor).string());
        // Arguments go as a list, so a path with spaces needs no quoting, and the detached editor
        // can outlive this program.
        return QProcess::startDetached(program, {"/endesc", "/ro", QString::fromStdString(file.string())});
    }
    std::string bytes;
    // The limit is 1 << 20, or 1,048,576 bytes.
    if (tv::os::readRegularFile(file, kMaxManualBytes, bytes) != tv::os::FileCheck::Ok)
        return false;
    tv::edit::openTextReader(parent, QString::fromStdString(tv::cp::toUtf8(name)),
                             QString::fromStdU16String(tv::cp::textFileToUtf16(bytes)));
    return true;
}

} // namespace tv::main
