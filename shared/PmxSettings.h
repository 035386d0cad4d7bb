#pragma once
// Appearance and behaviour settings of one window, kept in PmxCont.ini in the data folder.

#include "platform/os/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

class CIniProfile;
class QFont;
class QPaintDevice;
class QWidget;

// Sections a window reads besides the common ones; bits of CPmxSettings::Load.
using PmxSettingsMask = uint32_t;
enum : PmxSettingsMask {
    PMXS_PMXFRAME = 0x1,
    PMXS_PMXLIST = 0x2,
    PMXS_PMXEDIT = 0x4,
    PMXS_PMXFORM = 0x8,
    PMXS_PMXVIEWBAR = 0x20,
    PMXS_MLLISTFRAME = 0x100,
    PMXS_MLLISTVIEW = 0x200,
    PMXS_MLLISTPREV = 0x400,
    PMXS_MLCONSFRAME = 0x800,
    PMXS_MLCONSEDIT = 0x1000,
    PMXS_MLWRITFRAME = 0x2000,
    PMXS_MLWRITEDIT = 0x4000,
    PMXS_MLWRITFORM = 0x8000,
    PMXS_ADLISTFRAME = 0x10000,
    PMXS_ADLISTVIEW = 0x20000,
    PMXS_ADLISTEDIT = 0x40000,
    PMXS_SHLISTFRAME = 0x80000,
    PMXS_SHLISTVIEW = 0x100000,
};

struct PmxColorSet {
    COLORREF Bkgd, Text, BkgdSelect, TextSelect, BkgdFocus, TextFocus, BkgdForm, BkgdFind, TextFind, TextQuoted,
        TextUrl, TextMail;
};
static_assert(sizeof(PmxColorSet) == 48);

struct PmxFontZoom {
    char FaceName[32];
    int Point; // tenths of a point
    int Weight;
    int LSpace; // extra line spacing
};
static_assert(sizeof(PmxFontZoom) == 44);

struct PmxContOption {
    char DefaultPath[260];
    int ImeAuto, FreeCaret, HoriChars, NoVoiceSiege, NoVoiceAddr, NoVoiceDate, VoiceOption, LayoutOption;
};
static_assert(sizeof(PmxContOption) == 292);

struct PmxSkipOption {
    int Loaded; // 1 once section OkSkipFind was read
    int ReadSkip;
    int ReadSkipGuide;
    char ReadSkipFName[260];
};
static_assert(sizeof(PmxSkipOption) == 272);

// Address book files and the pick mode, copied whole by the address book.
struct PmxAddressOption {
    char AddrFileName[260];
    char ATplFileName[260];
    int PickMode; // 2 after construction
    int Reserved;
};
static_assert(sizeof(PmxAddressOption) == 528);

// Border levels of CPmxSettings::GetBorderLevel.
enum { BORDER_TITLEBAR = 0, BORDER_SUBBAR = 1, BORDER_MLIMAGE = 2, BORDER_SPLITTER = 3 };

inline constexpr int kColorSets = 3;
inline constexpr int kZoomLevels = 8;

class CPmxSettings {
public:
    using MessageBoxHook = void (*)(CPmxSettings*);

    CPmxSettings();
    virtual ~CPmxSettings();
    CPmxSettings(const CPmxSettings&) = default;
    CPmxSettings& operator=(const CPmxSettings&) = default;

    int Load(PmxSettingsMask mask);
    PmxSettingsMask GetMask() const { return m_mask; }

    // The data folder, ending in a separator (empty when none).
    const std::string& GetDataPath() const { return m_dataPath; }

    PmxContOption* GetOption();
    void SetOption(const PmxContOption* option);
    int* GetListOption() { return m_listOption; }
    void GetSpecialOption(int which, std::string& out) const;
    static void GetDocumentsFolder(std::string& out);

    int GetColorNo() const { return m_colorNo; }
    void SetColorNo(int n);
    PmxColorSet* GetColorSet(int n = -1);
    void SetColorSet(int n, COLORREF bkgd, COLORREF text);

    int GetZoomNo() const { return m_zoomNo; }
    void SetZoomNo(int n);
    PmxFontZoom* GetFontZoom(int n = -1);

    int GetBorderLevel(int i) const;
    int IsBelowBorder(int i, int zoom = -1) const;

    double GetSplitterPar() const { return m_splitterPar; }
    void SetSplitterPar(double ratio);
    int GetSortListItem() const { return m_sortListItem; }
    // Keeps the key and writes it as SortListItem into the list view's section ("MlListView" or
    // "AdListView", by the mask).
    void SetSortListItem(int key);
    void GetTitleColors(COLORREF& background, COLORREF& text) const;
    // Form-row colours of the window's section while a colour set other than 0 is active, else the
    // system's.
    void GetRowColors(COLORREF& background, COLORREF& text) const;
    void GetFocusRowColors(COLORREF& background, COLORREF& text) const;

    PmxSkipOption* GetSkipOption() { return &m_skip; }
    void SetSkipOption(const PmxSkipOption* skip);

    int GetComposeOption() const { return m_composeOption; }
    // The compose mode (1 until a host sends another); the compose window keeps its mode here.
    void SetComposeMode(const int* mode)
    {
        if (mode)
            m_composeOption = *mode;
    }
    PmxAddressOption* GetAddressOption() { return &m_address; }

    void SetMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = hook; }

    // Speaks a code page 932 text; force sets speech item 13 for the call.
    void Speak(const char* text, int stopFirst = 1, int force = 0) const;
    // Speaks a result of the user's action, held to be heard whole until the next key (a focus
    // announcement that follows queues after it), and shows it as the active window's notification.
    void SpeakResult(const char* text) const;
    // Optionally stops speech, then reads the text with the character guide (mode 0).
    void SpeakGuided(const char* text, int stopFirst) const;
    // 2 one long beep, 4 three short beeps, any other kind one short beep.
    void Beep(int kind) const;
    // Hands the product folder's command file to the braille product; non-zero when accepted.
    int SetBrailleFile(const char* fileName) const;

    // The settings file, opened (created when missing) for one job.
    bool OpenFile(CIniProfile& ini) const;

    // ---- Window services (shared/PmxSettingsUi.cpp) ----
    // The speaking message box, titled "Tavrel" whatever the caption: the button's result (IDOK …
    // IDNO), 0 when it cannot run. Unless keepSpeech, speech item 13 is 1 while it is up; unless
    // noRefusalWord, Cancel and No are answered by a spoken "パス" and a wait of up to 3 seconds.
    int MessageBox(const char* text, const char* caption, unsigned style, unsigned timeout = 0, int keepSpeech = 0,
                   int noRefusalWord = 0);
    // Shows and speaks the module's one guidance tip just above the window's top-left corner; it is
    // hidden at the next key press or mouse button press. 0 (and a short beep) when a tip is already
    // up or there is no window. spoken null: the text is spoken.
    int ShowGuideTip(QWidget* window, const char* text, const char* spoken = nullptr);
    // Opens or closes the input method; the previous open state (1 open).
    static int SetImeOpen(QWidget* window, int open);
    // Replaces *font by the entry's font at the device's resolution (the screen's when null); 1 when
    // made, 0 (font kept) without an entry or font.
    static int CreateFont(const QPaintDevice* device, const PmxFontZoom* entry, QFont* font);

private:
    void ReadCommonSections();
    void ReadFontSections(CIniProfile& ini);
    void ReadColorSection(CIniProfile& ini, int set);
    void ReadOptionSection(CIniProfile& ini);
    void ReadViewZoom(CIniProfile& ini);
    void ReadLevelZeroFont(CIniProfile& ini);
    void ReadListViewColors(CIniProfile& ini);
    void ReadStaticColors(CIniProfile& ini);
    void ReadTitleColors(CIniProfile& ini, COLORREF bkgd);
    void ReadFrameSplitter(CIniProfile& ini, const char* ratio);
    void WriteColors(int set);

    PmxSettingsMask m_mask = 0;
    int m_colorNo = 2;
    int m_zoomNo = 0;
    PmxColorSet m_colors[kColorSets]{};
    PmxFontZoom m_fonts[kZoomLevels]{};
    int m_border[4]{};
    double m_splitterPar = 0.4;
    int m_sortListItem = 0;
    COLORREF m_titleBkgd = 0, m_titleText = 0;
    COLORREF m_staticBkgd = 0, m_staticText = 0, m_staticBkgdFocus = 0, m_staticTextFocus = 0;
    PmxContOption m_option{};
    int m_listOption[6]{};
    int m_composeOption = 1;
    PmxAddressOption m_address{{}, {}, 2, 0};
    std::string m_dataPath;
    PmxSkipOption m_skip{};
    MessageBoxHook m_messageBoxHook = nullptr;
};

// Hides the module's guidance tip (shared/PmxSettingsUi.cpp); nothing when none is shown.
void HideGuideTip();
