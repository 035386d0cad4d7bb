#pragma once
// The main program's own settings: the window placement (registry, 44-byte binary), the data folder,
// the left pane's width and whether it follows the zoom, the zoom level, the colour schemes and the
// new-mail sound (TAVREL.INI in the data folder, section AppData). Loaded once at start, written
// back once at exit; the main frame and the options dialog change the fields in between.

#include "platform/os/WinTypes.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::main {

// The frame's placement as the registry keeps it.
struct WindowPlacement {
    int32_t length = 0; // 0: nothing saved
    int32_t flags = 0;
    int32_t showCmd = 0;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool isZero() const;
};
static_assert(sizeof(WindowPlacement) == 44);

inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t WPF_RESTORETOMAXIMIZED = 2;

struct DspColorScheme {
    COLORREF bkgd = 0;
    COLORREF text = 0;
    std::string name; // code page 932
};

// Registry keys and files of the settings.
inline constexpr const char* kSettingsKey = "Software\\QRW\\Tavrel\\Settings";
inline constexpr const char* kCtrlBarKey = "Software\\QRW\\Tavrel\\Settings\\CtrlBar";
inline constexpr const char* kCtrlBarStateKey = "Software\\QRW\\Tavrel\\Settings\\CtrlBar\\State";
inline constexpr const char* kDirectoriesKey = "Software\\QRW\\Tavrel\\Directories";
inline constexpr const char* kDefaultsKey = "Software\\QRW\\Tavrel\\Default";
inline constexpr const char* kIniName = "TAVREL.INI";

class CAppSettings {
public:
    WindowPlacement placement;
    std::string dataPath; // code page 932, ending in a separator once loaded
    int zoomRate = 0;
    int autoSplit = 1;
    int splitPos = 130;
    int schemeNo = 2;
    std::vector<DspColorScheme> schemes;
    std::string wavPathNotify;

    void SetDefaults();
    void Clamp();
    // Copies the product folders to the user's branch, reads the registry and TAVREL.INI (a missing
    // file is made by a reset first).
    void Load();
    // Writes the placement and TAVREL.INI's sizes, zoom and scheme number; frees the schemes.
    void Save();
    // The defaults (keeping the data folder), the three standard schemes, the saved bar state
    // dropped, and their values written to TAVREL.INI.
    void Reset();
    void CopyProductDirs();
    void FreeSchemes() { schemes.clear(); }

    std::string IniPath() const { return dataPath + kIniName; }
    // The three standard schemes.
    static std::vector<DspColorScheme> StandardSchemes();

private:
    void readSchemes(int count);
};

} // namespace tv::main
