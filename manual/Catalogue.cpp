/*
 * Finds manual folders in the registry, lists the text files of a folder and starts the editor on
 * one of them. Registry bytes become text in queryValueText, readDirValue adds the fallback from
 * machine to user key, and folderValue turns the text into a path. loadCatalogue collects the
 * results as categories, whose folders are meant for listManuals. Failures come back as empty
 * text, nullopt or false.
 */
#include "manual/Catalogue.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <string>

namespace tv::manual {

namespace {

using namespace tv::reg;

QString fromCp932(const std::string& bytes) { return QString::fromStdU16String(tv::cp::toUtf16(bytes)); }

// One value of an open key as text.
QString queryValueText(HKEY key, const char* name)
{
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer the call reports just type and size, which decide how the value is read
    // below.
    if (RegQueryValueEx(key, name, &type, nullptr, &size) != ERROR_SUCCESS)
        return {};
    if (type == REG_SZ) {
        std::string buffer(size, '\0');
        if (RegQueryValueEx(key, name, &type, buffer.data(), &size) != ERROR_SUCCESS)
            return {};
        const auto nul = buffer.find('\0');
        // The second read may report a smaller size than the first while the buffer keeps its
        // length, so a NUL beyond the reported size does not count.
        if (nul == std::string::npos || nul >= size)
            return {};
        return fromCp932(buffer.substr(0, nul));
    }
    if (type == REG_DWORD) {
        DWORD value = 0;
        DWORD bytes = sizeof value;
        // A value with another size than four bytes is treated as missing.
        if (RegQueryValueEx(key, name, &type, &value, &bytes) != ERROR_SUCCESS || bytes != sizeof value)
            return {};
        return QString::number(value);
    }
    return {};
}

QString readUnder(HKEY root, const char* subKey, const char* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    QString text = queryValueText(key, valueName);
    RegCloseKey(key);
    return text;
}

// A folder recorded in the registry as a file-system path.
QString folderValue(const char* subKey, const char* valueName)
{
    const QString text = readDirValue(subKey, valueName);
    // Stays empty instead of becoming a path, because callers test for emptiness to detect a
    // product that is not recorded.
    if (text.isEmpty())
        return {};
    return QString::fromStdString(tv::os::toFsPath(tv::cp::fromUtf16(text.toStdU16String())).string());
}

QString joined(const QString& folder, const QString& name)
{
    // "/a" and "/a/" both give "/a/b.txt" for "b.txt"; a closing backslash counts as a separator
    // too.
    return folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder + name : folder + u'/' + name;
}

// A caption chosen by a value that reads as the number 0.
QString captionByZero(const char* subKey, const char* valueName, const char* zero, const char* other)
{
    bool ok = false;
    // A missing value reads as empty text, for which toInt sets ok to false; that keeps it apart
    // from a real 0 and selects the other caption.
    const int n = readDirValue(subKey, valueName).toInt(&ok);
    return QString::fromUtf8(ok && n == 0 ? zero : other);
}

} // namespace

QString readDirValue(const char* subKey, const char* valueName)
{
    const QString text = readUnder(HKEY_LOCAL_MACHINE, subKey, valueName);
    // The user key is also asked when the machine value exists but is empty.
    return text.isEmpty() ? readUnder(HKEY_CURRENT_USER, subKey, valueName) : text;
}

Catalogue loadCatalogue()
{
    Catalogue cat;
    const char* global = tv::reg::kGlobalDirectoriesKey;
    cat.otherManualsFolder = folderValue(global, "Manual");
    if (cat.otherManualsFolder.isEmpty())
        cat.otherManualsFolder = joined(folderValue(global, "ProductDir"), QStringLiteral(u"マニュアル"));
    cat.editorPath = folderValue("Software\\QRW\\Quillo\\Directories", "ProductDir") + QStringLiteral("/quillo");

    struct Row {
        const char* key;
        const char* value;
        QString caption;
    };
    // The row order is the order on screen. One key may stand in several rows with different value
    // names and then gives several categories.
    const Row rows[] = {
        {"Voxspell\\Directories", "manual",
         captionByZero("Software\\QRW\\Voxspell\\Default", "model", "Vox-Spell", "Harlo500")},
        {"ZORU\\Directories", "manual", QStringLiteral("ZORU")},
        {"ZORU\\Directories", "manual6", QStringLiteral("ZORU")},
        {"ZORU\\Directories", "manual8", QStringLiteral("ZORU8")},
        {"NORLEX5\\Directories", "manual", QStringLiteral("NORLEX5")},
        {"NORLEX3\\Directories", "manual", QStringLiteral(u"NORLEX Ⅲ")},
        {"ZEPHOD\\Directories", "manual", QStringLiteral("ZEPHOD")},
        {"TAVREL\\Directories", "manual", QStringLiteral("TAVREL")},
        {"orb\\Directories", "manual", captionByZero("Software\\QRW\\Orb\\Default", "ProductType", "ミラナ", "Pellis")},
        {"TOMBEL\\Directories", "manual", QStringLiteral(u"国語辞典")},
        {"Quarnel\\Directories", "manual", QStringLiteral(u"英和・和英辞典")},
        {"QUILLO\\Directories", "manual", QStringLiteral(u"QUILLO Ⅱ")},
        {"FENDRO\\Directories", "manual", QStringLiteral("FENDRO")},
        {"VOROREZ\\Directories", "manual", QStringLiteral(u"アクセサリ")},
        {"VelDic\\Directories", "manual", QStringLiteral(u"拡張辞書")},
    };
    for (const Row& row : rows) {
        const std::string key = std::string("Software\\QRW\\") + row.key;
        QString folder = folderValue(key.c_str(), row.value);
        if (!folder.isEmpty())
            cat.categories.push_back({row.caption, std::move(folder)});
    }
    // Added without a test, so the list has at least one category and row 0 can be selected.
    cat.categories.push_back({QStringLiteral(u"その他のマニュアル"), cat.otherManualsFolder});
    return cat;
}

QString txtCut(const QString& name)
{
    QString out = name;
    // The order matters: "a.txt.TXT" loses both endings and becomes "a", while "a.TXT.txt" loses
    // just the last. "a.Txt" stays whole.
    if (out.endsWith(QLatin1String(".TXT"), Qt::CaseSensitive))
        out.chop(4);
    if (out.endsWith(QLatin1String(".txt"), Qt::CaseSensitive))
        out.chop(4);
    return out;
}

std::optional<std::vector<ManualFile>> listManuals(const QString& folder)
{
    QDir dir(folder);
    // An existing folder without manuals is no failure: it gives an empty list, not nullopt.
    if (folder.isEmpty() || !dir.exists() || !dir.isReadable())
        return std::nullopt;
    std::vector<ManualFile> files;
    // Without QDir::CaseSensitive the name filter ignores letter case, so "A.TXT" is found as
    // well.
    const QStringList names = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        files.push_back({name, txtCut(name)});
    return files;
}

QString fullPath(const QString& folder, const QString& fileName) { return joined(folder, fileName); }

bool isManualPath(const QString& path) { return path.right(3).toUpper() == QLatin1String("TXT"); }

QStringList editorArguments(const QString& manualPath)
{
    return {QStringLiteral("/ro"), QStringLiteral("/endesc"), manualPath};
}

bool openManual(const QString& editorPath, const QString& manualPath)
{
    if (!isManualPath(manualPath))
        return false;
    // True means that the process was started, not that it could show the manual. It is detached
    // and outlives this program.
    return editorAvailable(editorPath) && QProcess::startDetached(editorPath, editorArguments(manualPath));
}

bool editorAvailable(const QString& editorPath)
{
    const QFileInfo editor(editorPath);
    // The file test is needed because folders usually carry the execute permission too.
    return editor.isFile() && editor.isExecutable();
}

} // namespace tv::manual
