/*
 * Moves the main program's settings between the registry, the INI file and memory. Load fills the
 * fields in layers: defaults first, then the registry, then the INI file, whose place depends on
 * the data folder the registry gave. The colour schemes come after that, and Clamp runs last
 * because it measures the scheme number against the list just read. Save writes the values back
 * and empties the scheme list, while Reset restores the defaults in memory and on disk and also
 * serves Load when the INI file is missing.
 */
#include "main/AppSettings.h"

#include "engine/core/PathHelpers.h"
#include "engine/core/ProfileFile.h"
#include "engine/core/RegValueReader.h"
#include "main/FileTree.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/ui/SysColors.h"

#include <cstdio>
#include <cstring>

namespace tv::main {

using namespace tv::reg;
using tv::cp::sj;

namespace {

constexpr const char* kSection = "AppData";
// More schemes than this count as an allocation that fails: no schemes.
constexpr int kMaxSchemes = 1000;

// Writes the form that readSchemes parses, such as (0,0,0),(255,255,255),name; a text beyond 319
// bytes is cut.
std::string schemeText(const DspColorScheme& s)
{
    char text[320];
    std::snprintf(text, sizeof text, "(%d,%d,%d),(%d,%d,%d),%s", GetRValue(s.bkgd), GetGValue(s.bkgd),
                  GetBValue(s.bkgd), GetRValue(s.text), GetGValue(s.text), GetBValue(s.text), s.name.c_str());
    return text;
}

DspColorScheme systemScheme()
{
    return {tv::ui::sysColor(tv::ui::COLOR_WINDOW), tv::ui::sysColor(tv::ui::COLOR_WINDOWTEXT), sj("Windows標準")};
}

} // namespace

bool WindowPlacement::isZero() const
{
    static const WindowPlacement zero;
    // Comparing raw bytes works because the structure is eleven 32-bit integers without padding; a
    // virtual function or a field with padding would break it.
    return std::memcmp(this, &zero, sizeof zero) == 0;
}

std::vector<DspColorScheme> CAppSettings::StandardSchemes()
{
    return {systemScheme(),
            {RGB(255, 255, 255), RGB(0, 0, 0), sj("白黒")},
            {RGB(0, 0, 0), RGB(255, 255, 255), sj("白黒反転")}};
}

void CAppSettings::SetDefaults()
{
    placement = WindowPlacement{};
    const auto data = tv::os::dataDir();
    // An empty folder stays empty, since adding the separator alone would name the root.
    dataPath = data.empty() ? std::string() : tv::os::fromFsPath(data) + "/";
    zoomRate = 0;
    autoSplit = 1;
    splitPos = 130;
    schemeNo = 2;
    wavPathNotify.clear();
}

void CAppSettings::Clamp()
{
    const unsigned count = static_cast<unsigned>(schemes.size());
    // The cast makes a negative number count as too large, so both ends give the last scheme: with
    // three schemes, -1 and 7 both become 2. An empty list gives 0.
    if (static_cast<unsigned>(schemeNo) >= count)
        schemeNo = count ? static_cast<int>(count) - 1 : 0;
    if (autoSplit > 1)
        autoSplit = 1;
    if (static_cast<unsigned>(zoomRate) > 7)
        zoomRate = 0;
}

void CAppSettings::CopyProductDirs()
{
    CRegValueReader machine(HKEY_LOCAL_MACHINE);
    if (!machine.Open(kDirectoriesKey, nullptr, KEY_READ))
        return;
    std::string values[3];
    const char* names[3] = {"ProductDir", "ProductFile", "Manual"};
    for (int i = 0; i < 3; ++i)
        machine.ReadString(names[i], values[i], 260);
    machine.Close();
    CRegValueReader user(HKEY_CURRENT_USER);
    if (!user.Create(kDirectoriesKey, nullptr, KEY_ALL_ACCESS))
        return;
    // A value the machine branch lacks is skipped, so the user's own value is not overwritten with
    // an empty one.
    for (int i = 0; i < 3; ++i)
        if (!values[i].empty())
            user.WriteString(names[i], values[i]);
    user.Close();
}

void CAppSettings::Load()
{
    CopyProductDirs();
    SetDefaults();
    // The user's settings, or else the installed defaults; a value of another size than expected is
    // not taken.
    CRegValueReader key(HKEY_CURRENT_USER);
    WindowPlacement saved;
    char bytes[sizeof saved + 1];
    const bool fromSettings = key.Open(kSettingsKey, nullptr, KEY_ALL_ACCESS) &&
                              key.ReadValue("WindowPos", bytes, sizeof bytes, kValueBytes) == sizeof saved;
    // The same reader is opened on the defaults key next, so it is closed first.
    if (!fromSettings)
        key.Close();
    if (fromSettings || key.Open(kDefaultsKey, nullptr, KEY_ALL_ACCESS)) {
        if (key.ReadValue("WindowPos", bytes, sizeof bytes, kValueBytes) == sizeof saved)
            std::memcpy(&placement, bytes, sizeof placement);
        char path[262] = {};
        const int count = key.ReadValue("DataPath", path, 261, kValueText);
        if (count > 0 && count <= 260 && path[0])
            dataPath = path;
    }
    key.Close();
    if (!dataPath.empty() && dataPath.back() != '/' && dataPath.back() != '\\')
        dataPath += "/";

    // IniPath joins by plain concatenation, so the folder must have its final separator by now.
    // Reset leaves this folder unchanged, so the file it writes is the one read below.
    if (!FileExists(IniPath()))
        Reset();
    CProfileFile ini(IniPath());
    ini.SetSection(kSection);
    ini.ReadInt("SplitPos", &splitPos);
    ini.ReadInt("AutoSplitPos", &autoSplit);
    ini.ReadInt("ZoomRate", &zoomRate);
    ini.ReadString("WavPathNotify", wavPathNotify, 260);
    if (!wavPathNotify.empty() && !FileExists(wavPathNotify))
        wavPathNotify.clear();
    ini.ReadInt("DspColorNo", &schemeNo);
    int count = static_cast<int>(schemes.size());
    if (!ini.ReadInt("DspColorCount", &count))
        count = 3;
    // The schemes must be read before Clamp, which would otherwise force the scheme number to fit
    // an empty or outdated list.
    readSchemes(count);
    Clamp();
}

void CAppSettings::readSchemes(int count)
{
    schemes.clear();
    if (count <= 0 || count > kMaxSchemes)
        return;
    CProfileFile ini(IniPath());
    ini.SetSection(kSection);
    schemes.resize(static_cast<size_t>(count));
    // Scheme 0 follows the current system colours; the DspColor0 entry is not read.
    schemes[0] = systemScheme();
    for (int i = 1; i < count; ++i) {
        // The text stands in when the entry is missing: white on black for scheme 2, black on
        // white for the others.
        std::string text = i == 2 ? sj("(0,0,0),(255,255,255),白黒反転") : sj("(255,255,255),(0,0,0),白黒");
        ini.ReadString(("DspColor" + std::to_string(i)).c_str(), text, 255);
        int c[6] = {};
        char name[256] = {};
        // Numbers that fail to parse stay 0 and the name stays empty. The width 255 leaves room
        // for the terminator in name.
        std::sscanf(text.c_str(), "(%d,%d,%d),(%d,%d,%d),%255s", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], name);
        schemes[size_t(i)] = {RGB(c[0], c[1], c[2]), RGB(c[3], c[4], c[5]), name};
    }
}

void CAppSettings::Save()
{
    CRegValueReader key(HKEY_CURRENT_USER);
    if (key.Create(kSettingsKey, nullptr, KEY_ALL_ACCESS))
        key.WriteValue("WindowPos", &placement, sizeof placement, kValueBytes);
    key.Close();
    CreateFolderTree(dataPath);
    CProfileFile ini(IniPath());
    ini.SetSection(kSection);
    // With automatic splitting on, the width in the file is left alone, so the last fixed one
    // survives.
    if (autoSplit == 0)
        ini.WriteInt("SplitPos", splitPos);
    ini.WriteInt("AutoSplitPos", autoSplit);
    ini.WriteInt("DspColorNo", schemeNo);
    ini.WriteInt("ZoomRate", zoomRate);
    // The list is empty from here on, so Save belongs at the end of the settings' use; a later
    // Clamp would set the scheme number to 0.
    FreeSchemes();
}

void CAppSettings::Reset()
{
    // SetDefaults replaces the data folder too, which would send the files written below to
    // another place.
    const std::string kept = dataPath;
    SetDefaults();
    dataPath = kept;
    schemes = StandardSchemes();
    DeleteRegistryTree(HKEY_CURRENT_USER, kCtrlBarKey);
    CreateFolderTree(dataPath);
    CProfileFile ini(IniPath());
    ini.SetSection(kSection);
    ini.WriteInt("DspColorNo", 2);
    ini.WriteInt("DspColorCount", 3);
    ini.WriteString("DspColor0", sj("(255,255,255),(0,0,0),Windows標準"));
    for (int i = 1; i < 3; ++i)
        ini.WriteString(("DspColor" + std::to_string(i)).c_str(), schemeText(schemes[size_t(i)]));
    ini.WriteString("WavPathNotify", "");
}

} // namespace tv::main
