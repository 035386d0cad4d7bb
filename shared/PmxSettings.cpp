/*
 * Holds the colours, fonts, zoom level, borders and options of one window, backed by one ini file.
 * The constructor fills what all windows share; Load then reads the sections its mask selects and
 * may override some of those shared values in memory. The mask is kept, because later setters use
 * it to decide which sections to write. Setters change memory first and then write to the file, so
 * a file that cannot be opened still leaves the new value in force for this object. Each read or
 * write opens its own CIniProfile and depends on the section selected last.
 */
#include "shared/PmxSettings.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/ui/SysColors.h"
#include "shared/IniProfile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

const char kIniName[] = "PmxCont.ini";

// Copies text into a fixed field, cut to the field's size less the terminator.
template <size_t N>
void copyField(char (&field)[N], std::string_view text)
{
    // With a field of 32 bytes, a text of 40 keeps its first 31; a shorter text is copied whole.
    // The field is terminated in both cases.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// "RGB(r,g,b)" with each number cut to its low byte; nullopt unless all three numbers are there.
bool parseRgb(const char* text, COLORREF& out)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (std::strncmp(p, "RGB(", 4) != 0)
        return false;
    p += 4;
    const char* end = p + std::strlen(p);
    long parts[3];
    for (int i = 0; i < 3; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // std::from_chars takes a minus sign but no plus sign, so the plus is stepped over here.
        if (*p == '+')
            ++p;
        long value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec == std::errc::invalid_argument)
            return false;
        // On overflow std::from_chars leaves value alone but still moves next past the digits, so
        // the component counts as 0 and parsing goes on with the next one.
        parts[i] = (ec == std::errc::result_out_of_range) ? 0 : value;
        p = next;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (i < 2) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    out = RGB(static_cast<int>(parts[0]), static_cast<int>(parts[1]), static_cast<int>(parts[2]));
    return true;
}

// A missing key and a malformed value both give def. The short-circuit matters: c is read only
// after parseRgb has set it.
COLORREF readColor(CIniProfile& ini, const char* key, COLORREF def)
{
    const char* value = ini.FindValue(key);
    COLORREF c;
    return value && parseRgb(value, c) ? c : def;
}

// Produces the form parseRgb reads back, for example "RGB(0,0,192)", so a written colour survives
// the next load unchanged.
std::string rgbText(COLORREF c)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "RGB(%d,%d,%d)", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

// Every text reads at 4.5:1 on its background and every marked row stands out at 3:1 (the find
// background and the quoted text are darker than pure red and mid green for that).
const PmxColorSet kColor1 = {RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 192),     RGB(255, 255, 255),
                             RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 0, 0),
                             RGB(255, 255, 255), RGB(0, 100, 0),     RGB(0, 0, 255),     RGB(0, 0, 255)};
const PmxColorSet kColor2 = {RGB(0, 0, 0),       RGB(255, 255, 255), RGB(255, 255, 128), RGB(0, 0, 0),
                             RGB(255, 255, 0),   RGB(0, 0, 0),       RGB(192, 192, 192), RGB(192, 0, 0),
                             RGB(255, 255, 255), RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 255, 255)};

// Key names of a colour set, in the order of PmxColorSet.
const char* const kColorKeys[12] = {"Bkgd",     "Text",     "BkgdSelect", "TextSelect", "BkgdFocus", "TextFocus",
                                    "BkgdForm", "BkgdFind", "TextFind",   "TextQuoted", "TextUrl",   "TextMail"};

// Indexed by zoom level from 0; a level takes its entry when its FontZoom section has no Point.
const int kDefaultPoints[kZoomLevels] = {120, 160, 240, 400, 640, 960, 1300, 1800};

// The view sections that keep a zoom level; SetZoomNo writes every one the mask selects.
struct ViewSection {
    PmxSettingsMask bit;
    const char* name;
};
// These are the sections for which Load calls ReadViewZoom. A new view has to be added in both
// places, or its zoom level would be read but not saved.
const ViewSection kViewSections[] = {
    {PMXS_MLLISTVIEW, "MlListView"}, {PMXS_MLLISTPREV, "MlListPrev"}, {PMXS_MLCONSEDIT, "MlConsEdit"},
    {PMXS_MLWRITEDIT, "MlWritEdit"}, {PMXS_MLWRITFORM, "MlWritForm"}, {PMXS_ADLISTVIEW, "AdListView"},
    {PMXS_ADLISTEDIT, "AdListEdit"}, {PMXS_SHLISTVIEW, "ShListView"},
};

// Lets callers append a file name directly. An empty path stays empty and does not turn into the
// root folder.
std::string withSeparator(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

} // namespace

CPmxSettings::CPmxSettings()
{
    using tv::ui::sysColor;
    // Set 0 follows the system colours as they stand at construction, listed in member order. The
    // find colours share the highlight pair, and the three text colours at the end are fixed.
    m_colors[0] = {sysColor(tv::ui::COLOR_WINDOW),
                   sysColor(tv::ui::COLOR_WINDOWTEXT),
                   sysColor(tv::ui::COLOR_HIGHLIGHT),
                   sysColor(tv::ui::COLOR_HIGHLIGHTTEXT),
                   sysColor(tv::ui::COLOR_HIGHLIGHT),
                   sysColor(tv::ui::COLOR_HIGHLIGHTTEXT),
                   sysColor(tv::ui::COLOR_BTNFACE),
                   sysColor(tv::ui::COLOR_HIGHLIGHT),
                   sysColor(tv::ui::COLOR_HIGHLIGHTTEXT),
                   RGB(0, 100, 0),
                   RGB(0, 0, 255),
                   RGB(0, 0, 255)};
    const std::filesystem::path data = tv::os::dataDir();
    // Must be set before ReadCommonSections, which builds the ini path from it. With no data
    // folder the path is just the bare file name.
    m_dataPath = data.empty() ? std::string() : withSeparator(tv::os::fromFsPath(data));
    ReadCommonSections();
}

CPmxSettings::~CPmxSettings()
{
    // A tip shown for one window must not outlive the window's settings.
    HideGuideTip();
}

// Functions that only read go on when this fails and take what the profile returns; functions that
// write stop.
bool CPmxSettings::OpenFile(CIniProfile& ini) const { return ini.Open((m_dataPath + kIniName).c_str(), 1) != 0; }

void CPmxSettings::ReadCommonSections()
{
    CIniProfile ini;
    OpenFile(ini);
    ReadFontSections(ini);
    ini.SetSection("Color", "r");
    m_colorNo = ini.GetInt("ColorNo", 2);
    // m_colorNo indexes m_colors without further checks, so a stored value such as -1 is replaced
    // by 2 here.
    if (m_colorNo < 0 || m_colorNo >= kColorSets)
        m_colorNo = 2;
    ReadColorSection(ini, 1);
    ReadColorSection(ini, 2);
    ReadOptionSection(ini);
}

// Level 0 is stored in "FontZoom1", level 1 in "FontZoom2" and so on. This has to run before Load,
// which may replace the face of every level and the size and line space of level 0.
void CPmxSettings::ReadFontSections(CIniProfile& ini)
{
    const std::string gothic = tv::cp::sj("ＭＳ ゴシック");
    for (int level = 0; level < kZoomLevels; ++level) {
        const std::string section = "FontZoom" + std::to_string(level + 1);
        ini.SetSection(section.c_str(), "r");
        PmxFontZoom& font = m_fonts[level];
        std::string face;
        copyField(font.FaceName, ini.GetString("FaceName", face, gothic.c_str()));
        font.Weight = ini.GetInt("Weight", 400);
        font.Point = ini.GetInt("Point", kDefaultPoints[level]);
        font.LSpace = ini.GetInt("LSpace", 0);
    }
}

void CPmxSettings::ReadColorSection(CIniProfile& ini, int set)
{
    ini.SetSection(set == 1 ? "Color1" : "Color2", "r");
    const PmxColorSet& defaults = set == 1 ? kColor1 : kColor2;
    // Walks the set as an array of twelve colours starting at Bkgd. PmxColorSet, kColorKeys,
    // kColor1 and kColor2 must therefore keep the same order and count; a member inserted in one
    // alone would shift the colours after it.
    COLORREF* target = &m_colors[set].Bkgd;
    const COLORREF* def = &defaults.Bkgd;
    for (int i = 0; i < 12; ++i)
        target[i] = readColor(ini, kColorKeys[i], def[i]);
}

void CPmxSettings::ReadOptionSection(CIniProfile& ini)
{
    ini.SetSection("Option", "r");
    std::string path;
    copyField(m_option.DefaultPath, ini.GetString("DefaultPath", path));
    m_option.ImeAuto = ini.GetInt("ImeAuto", 1);
    m_option.FreeCaret = ini.GetInt("FreeCaret", 0);
    m_option.HoriChars = ini.GetInt("HoriChars", 76);
    m_option.NoVoiceSiege = ini.GetInt("NoVoiceSiege", 0);
    m_option.NoVoiceAddr = ini.GetInt("NoVoiceAddr", 0);
    m_option.NoVoiceDate = ini.GetInt("NoVoiceDate", 0);
    m_option.VoiceOption = ini.GetInt("VoiceOption", 1);
    m_option.LayoutOption = ini.GetInt("LayoutOption", 3);
}

// Reads from whichever section the caller selected. There is one m_zoomNo for the object, so if
// the mask names several views, the last one Load reads decides. A level out of range becomes 0.
void CPmxSettings::ReadViewZoom(CIniProfile& ini)
{
    m_zoomNo = ini.GetInt("ZoomNo", 0);
    if (m_zoomNo < 0 || m_zoomNo >= kZoomLevels)
        m_zoomNo = 0;
}

void CPmxSettings::ReadLevelZeroFont(CIniProfile& ini)
{
    // Zero stands for "not set" and keeps the value from FontZoom1; a Point0 of 140 replaces it.
    // Higher zoom levels are not touched.
    if (const int point = ini.GetInt("Point0", 0); point != 0)
        m_fonts[0].Point = point;
    if (const int space = ini.GetInt("LSpace0", 0); space != 0)
        m_fonts[0].LSpace = space;
}

// Replaces the select and focus backgrounds that Color1 and Color2 supplied. This also happens
// when the view section lacks the keys, as the defaults here then apply. Set 0 keeps its system
// colours.
void CPmxSettings::ReadListViewColors(CIniProfile& ini)
{
    m_colors[1].BkgdSelect = readColor(ini, "BkgdSelect1", RGB(0, 0, 192));
    m_colors[1].BkgdFocus = readColor(ini, "BkgdFocus1", RGB(0, 0, 128));
    m_colors[2].BkgdSelect = readColor(ini, "BkgdSelect2", RGB(255, 255, 0));
    m_colors[2].BkgdFocus = readColor(ini, "BkgdFocus2", RGB(255, 255, 128));
}

void CPmxSettings::ReadStaticColors(CIniProfile& ini)
{
    m_staticBkgd = readColor(ini, "StaticBkgd", RGB(112, 112, 112));
    m_staticText = readColor(ini, "StaticText", RGB(255, 255, 255));
    m_staticBkgdFocus = readColor(ini, "StaticBkgdFocus", RGB(0, 0, 128));
    m_staticTextFocus = readColor(ini, "StaticTextFocus", RGB(255, 255, 255));
}

// The default background differs from frame to frame, so the caller passes it; the default text is
// white for every frame.
void CPmxSettings::ReadTitleColors(CIniProfile& ini, COLORREF bkgd)
{
    m_titleBkgd = readColor(ini, "TitleBkgd", bkgd);
    m_titleText = readColor(ini, "TitleText", RGB(255, 255, 255));
}

void CPmxSettings::ReadFrameSplitter(CIniProfile& ini, const char* ratio)
{
    m_border[BORDER_SPLITTER] = ini.GetInt("BoderSplitter", 4);
    std::string text;
    ini.GetString("SplitterPar", text, ratio);
    double value = 0;
    // std::from_chars ignores the locale, so "0.4" reads the same everywhere. The default ratio
    // passes through the same parse, and text that is no number gives 0.0.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    m_splitterPar = ec == std::errc() ? value : 0.0;
}

// Sections are read in a fixed order, and several write the same member: BORDER_SUBBAR, for
// example, is set by four of them, so the last selected one wins. Members whose section is not
// selected keep their earlier values.
int CPmxSettings::Load(PmxSettingsMask mask)
{
    m_mask = mask;
    CIniProfile ini;
    OpenFile(ini);
    // Answers whether the mask holds the bit and, if so, makes that section current, so the reads
    // in the body of each if come from it.
    auto section = [&](PmxSettingsMask bit, const char* name) {
        if (!(mask & bit))
            return false;
        ini.SetSection(name, "r");
        return true;
    };

    if (section(PMXS_PMXFRAME, "PmxFrame"))
        m_border[BORDER_TITLEBAR] = ini.GetInt("BoderTitleBar", 2);
    if (section(PMXS_PMXLIST, "PmxList")) {
        m_border[BORDER_SUBBAR] = ini.GetInt("BoderSubBar", 4);
        m_border[BORDER_MLIMAGE] = ini.GetInt("BoderMlImage", 5);
        std::string face;
        // One face given here replaces the face of every zoom level; without it the FontZoom faces
        // stay.
        if (!ini.GetString("FaceName", face).empty())
            for (PmxFontZoom& font : m_fonts)
                copyField(font.FaceName, face);
        ReadLevelZeroFont(ini);
    }
    if (section(PMXS_PMXEDIT, "PmxEdit")) {
        m_border[BORDER_SUBBAR] = ini.GetInt("BoderSubBar", 5);
        // Moves to another section, so BoderSubBar has to be read before this line.
        ini.SetSection("OkSkipFind", "r");
        m_skip.ReadSkip = ini.GetInt("ReadSkip", 0);
        m_skip.ReadSkipGuide = ini.GetInt("ReadSkipGuide", 1);
        std::string file;
        copyField(m_skip.ReadSkipFName, ini.GetString("ReadSkipFName", file));
        m_skip.Loaded = 1;
    }
    if (section(PMXS_PMXFORM, "PmxForm"))
        m_border[BORDER_SUBBAR] = ini.GetInt("BoderSubBar", 4);
    if (section(PMXS_PMXVIEWBAR, "PmxViewBar"))
        m_border[BORDER_SUBBAR] = ini.GetInt("BoderSubBar", 3);
    if (section(PMXS_MLLISTFRAME, "MlListFrame")) {
        ReadFrameSplitter(ini, "0.4");
        ReadTitleColors(ini, RGB(0, 0, 128));
    }
    if (section(PMXS_MLLISTVIEW, "MlListView")) {
        ReadViewZoom(ini);
        m_sortListItem = ini.GetInt("SortListItem", 4);
        ReadListViewColors(ini);
    }
    if (section(PMXS_MLLISTPREV, "MlListPrev")) {
        ReadViewZoom(ini);
        ReadLevelZeroFont(ini);
    }
    if (section(PMXS_MLCONSFRAME, "MlConsFrame"))
        ReadTitleColors(ini, RGB(0, 0, 128));
    if (section(PMXS_MLCONSEDIT, "MlConsEdit")) {
        ReadViewZoom(ini);
        ReadLevelZeroFont(ini);
    }
    // Read whatever the mask is, as is "AdListOption" at the end.
    ini.SetSection("MlListOption", "r");
    m_listOption[0] = ini.GetInt("VoiPattRecev", 1);
    // One key fills both slots: entries 1 and 2 start out equal.
    m_listOption[1] = m_listOption[2] = ini.GetInt("VoiPattTrans", 1);
    m_listOption[3] = ini.GetInt("ConsFirstVoice", 1);
    m_listOption[4] = ini.GetInt("QuoteWrite", 0);
    if (section(PMXS_MLWRITFRAME, "MlWritFrame")) {
        ReadFrameSplitter(ini, "0.2");
        ReadTitleColors(ini, RGB(128, 0, 128));
    }
    if (section(PMXS_MLWRITEDIT, "MlWritEdit")) {
        ReadViewZoom(ini);
        ReadLevelZeroFont(ini);
    }
    if (section(PMXS_MLWRITFORM, "MlWritForm")) {
        ReadViewZoom(ini);
        ReadStaticColors(ini);
    }
    if (section(PMXS_ADLISTFRAME, "AdListFrame")) {
        m_border[BORDER_SPLITTER] = ini.GetInt("BoderSplitter", 4);
        ReadTitleColors(ini, RGB(0, 100, 0));
    }
    if (section(PMXS_ADLISTVIEW, "AdListView")) {
        ReadViewZoom(ini);
        m_sortListItem = ini.GetInt("SortListItem", 0);
        ReadListViewColors(ini);
    }
    if (section(PMXS_ADLISTEDIT, "AdListEdit")) {
        ReadViewZoom(ini);
        ReadStaticColors(ini);
    }
    if (section(PMXS_SHLISTFRAME, "ShListFrame"))
        ReadTitleColors(ini, RGB(0, 100, 100));
    if (section(PMXS_SHLISTVIEW, "ShListView")) {
        ReadViewZoom(ini);
        ReadListViewColors(ini);
    }
    ini.SetSection("AdListOption", "r");
    std::string file;
    // An empty or missing name falls back to a file in the data folder; the template name below is
    // handled the same way.
    if (ini.GetString("AddrFileName", file).empty())
        file = m_dataPath + "MlAddres.mdb";
    copyField(m_address.AddrFileName, file);
    if (ini.GetString("ATplFileName", file).empty())
        file = m_dataPath + "MlAddres.tpl";
    copyField(m_address.ATplFileName, file);
    return 1;
}

PmxContOption* CPmxSettings::GetOption()
{
    // Filled in on first use and only in memory: the folder reaches the file when SetOption is
    // called. Without a documents folder the path becomes "/". The pointer returned leads to the
    // live member, so a change made through it takes effect without being saved.
    if (m_option.DefaultPath[0] == '\0') {
        std::string documents;
        GetDocumentsFolder(documents);
        copyField(m_option.DefaultPath, documents.empty() ? std::string("/") : documents);
    }
    return &m_option;
}

void CPmxSettings::SetOption(const PmxContOption* option)
{
    if (!option)
        return;
    m_option = *option;
    // The caller's array may lack a terminator, and the path is handed to WriteText as a C string
    // below.
    m_option.DefaultPath[sizeof m_option.DefaultPath - 1] = '\0';
    CIniProfile ini;
    if (!OpenFile(ini) || !ini.SetSection("Option", "w"))
        return;
    ini.WriteText("DefaultPath", m_option.DefaultPath);
    ini.WriteBool("ImeAuto", m_option.ImeAuto);
    ini.WriteBool("FreeCaret", m_option.FreeCaret);
    ini.WriteInt("HoriChars", m_option.HoriChars);
    ini.WriteBool("NoVoiceSiege", m_option.NoVoiceSiege);
    ini.WriteBool("NoVoiceAddr", m_option.NoVoiceAddr);
    ini.WriteBool("NoVoiceDate", m_option.NoVoiceDate);
    ini.WriteInt("VoiceOption", m_option.VoiceOption);
    ini.WriteInt("LayoutOption", m_option.LayoutOption);
}

void CPmxSettings::SetSortListItem(int key)
{
    m_sortListItem = key;
    // With both bits set the mail list is the one written; with neither, the key changes in memory
    // only.
    const char* section = (m_mask & PMXS_MLLISTVIEW)   ? "MlListView"
                          : (m_mask & PMXS_ADLISTVIEW) ? "AdListView"
                                                       : nullptr;
    CIniProfile ini;
    if (!section || !OpenFile(ini) || !ini.SetSection(section, "w"))
        return;
    ini.WriteInt("SortListItem", key);
}

void CPmxSettings::GetSpecialOption(int which, std::string& out) const
{
    // Any other number leaves out as the caller passed it.
    if (which != 1)
        return;
    CIniProfile ini;
    OpenFile(ini);
    ini.SetSection("SpecialOption", "r");
    ini.GetString("MlTextFile", out);
}

// Gives the folder with a trailing slash, or an empty text when the system reports none.
void CPmxSettings::GetDocumentsFolder(std::string& out)
{
    const std::filesystem::path documents = tv::os::documentsDir();
    out = documents.empty() ? std::string() : withSeparator(tv::os::fromFsPath(documents));
}

// A number out of range is ignored, so m_colorNo stays a valid index into m_colors.
void CPmxSettings::SetColorNo(int n)
{
    if (n < 0 || n >= kColorSets)
        return;
    m_colorNo = n;
    CIniProfile ini;
    if (OpenFile(ini) && ini.SetSection("Color", "w"))
        ini.WriteInt("ColorNo", n);
}

// An index out of range, such as -1, asks for the set in use. The pointer leads into this object,
// so it must not be kept longer than the object.
PmxColorSet* CPmxSettings::GetColorSet(int n) { return &m_colors[n >= 0 && n < kColorSets ? n : m_colorNo]; }

void CPmxSettings::SetColorSet(int n, COLORREF bkgd, COLORREF text)
{
    if (n < 0 || n >= kColorSets)
        return;
    m_colors[n].Bkgd = bkgd;
    m_colors[n].Text = text;
    // Set 0 belongs to the system and has no section in the file, so its change lasts only as long
    // as this object.
    if (n >= 1)
        WriteColors(n);
}

// Stores the two colours SetColorSet can change; the other ten keys of the section are not written
// here.
void CPmxSettings::WriteColors(int set)
{
    CIniProfile ini;
    if (!OpenFile(ini) || !ini.SetSection(set == 1 ? "Color1" : "Color2", "w"))
        return;
    ini.WriteText("Bkgd", rgbText(m_colors[set].Bkgd).c_str());
    ini.WriteText("Text", rgbText(m_colors[set].Text).c_str());
}

void CPmxSettings::SetZoomNo(int n)
{
    if (n < 0 || n >= kZoomLevels)
        return;
    m_zoomNo = n;
    CIniProfile ini;
    if (!OpenFile(ini))
        return;
    // Every selected view gets the same level, so the next Load finds it whichever of them it
    // reads last.
    for (const ViewSection& view : kViewSections) {
        if ((m_mask & view.bit) && ini.SetSection(view.name, "w"))
            ini.WriteInt("ZoomNo", n);
    }
}

// Picks the level like GetColorSet picks its set: out of range means the current zoom.
PmxFontZoom* CPmxSettings::GetFontZoom(int n) { return &m_fonts[n >= 0 && n < kZoomLevels ? n : m_zoomNo]; }

int CPmxSettings::GetBorderLevel(int i) const { return i >= 0 && i < 4 ? m_border[i] : 0; }

// A negative zoom stands for the current one. With a border of 5, zoom 4 answers 1 and zoom 5
// answers 0. An unknown border index has level 0, so no zoom of 0 or more is below it.
int CPmxSettings::IsBelowBorder(int i, int zoom) const
{
    return (zoom < 0 ? m_zoomNo : zoom) < GetBorderLevel(i) ? 1 : 0;
}

void CPmxSettings::SetSplitterPar(double ratio)
{
    m_splitterPar = ratio;
    CIniProfile ini;
    if (!OpenFile(ini))
        return;
    char text[32];
    // Two decimals are stored, so 0.456 is written as "0.46" while m_splitterPar keeps the full
    // value. std::to_chars adds no terminator, which is why one byte of the buffer is held back. A
    // ratio too long for the buffer is not written.
    const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, ratio, std::chars_format::fixed, 2);
    if (ec != std::errc())
        return;
    *end = '\0';
    for (const ViewSection frame :
         {ViewSection{PMXS_MLLISTFRAME, "MlListFrame"}, ViewSection{PMXS_MLWRITFRAME, "MlWritFrame"}}) {
        if ((m_mask & frame.bit) && ini.SetSection(frame.name, "w"))
            ini.WriteText("SplitterPar", text);
    }
}

// Set 0 asks the system at each call, so these colours follow a change of theme, unlike
// m_colors[0], which is filled once.
void CPmxSettings::GetTitleColors(COLORREF& background, COLORREF& text) const
{
    if (m_colorNo != 0) {
        background = m_titleBkgd;
        text = m_titleText;
    } else {
        background = tv::ui::sysColor(tv::ui::COLOR_ACTIVECAPTION);
        text = tv::ui::sysColor(tv::ui::COLOR_CAPTIONTEXT);
    }
}

// The own colours come from ReadStaticColors, which Load runs for the sections MlWritForm and
// AdListEdit.
void CPmxSettings::GetRowColors(COLORREF& background, COLORREF& text) const
{
    const bool own = m_colorNo != 0;
    background = own ? m_staticBkgd : tv::ui::sysColor(tv::ui::COLOR_BTNFACE);
    text = own ? m_staticText : tv::ui::sysColor(tv::ui::COLOR_WINDOWTEXT);
}

// Same choice as GetRowColors, with the highlight pair standing in when set 0 is active.
void CPmxSettings::GetFocusRowColors(COLORREF& background, COLORREF& text) const
{
    const bool own = m_colorNo != 0;
    background = own ? m_staticBkgdFocus : tv::ui::sysColor(tv::ui::COLOR_HIGHLIGHT);
    text = own ? m_staticTextFocus : tv::ui::sysColor(tv::ui::COLOR_HIGHLIGHTTEXT);
}

void CPmxSettings::SetSkipOption(const PmxSkipOption* skip)
{
    if (!skip)
        return;
    // Copies the whole struct, so Loaded also takes the caller's value; it is not among the keys
    // written below.
    m_skip = *skip;
    m_skip.ReadSkipFName[sizeof m_skip.ReadSkipFName - 1] = '\0';
    CIniProfile ini;
    if (!OpenFile(ini) || !ini.SetSection("OkSkipFind", "w"))
        return;
    ini.WriteBool("ReadSkip", m_skip.ReadSkip);
    ini.WriteBool("ReadSkipGuide", m_skip.ReadSkipGuide);
    ini.WriteText("ReadSkipFName", m_skip.ReadSkipFName);
}
