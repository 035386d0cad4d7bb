/*
 * Runs the platform's file dialog for callers that work with code page 932 strings. The
 * constructor stores its arguments and reads the registry settings; Create builds the dialog from
 * them once, and DoModal applies the current styles, runs it and splits the confirmed paths into
 * m_folder and m_names, from which the path getters answer. The dialog passes confirmed paths to
 * accept, which applies the overwrite styles and the caller's check and can refuse them.
 */
#include "shared/ComFileDialog.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/QtText.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <cstring>

namespace fs = std::filesystem;
using namespace tv::reg;

namespace {

// The bits that SetExtendedStyle replaces as a group; kStyleRefuseExisting takes their place when
// it is given.
constexpr uint32_t kPromptBits =
    CComFileDialog::kStyleCreatePrompt | CComFileDialog::kStyleFileMustExist | CComFileDialog::kStyleOverwritePrompt;

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

using tv::ui::toQt;

// The error_code overloads keep a file system error from throwing; a path whose existence cannot
// be determined counts as not existing.
bool existingFile(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

} // namespace

int ReadTvcomfdDir(HKEY root, char buffer[260])
{
    std::memset(buffer, 0, 260);
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, kGlobalDirectoriesKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    // One byte less than the buffer, so the last zero written by memset survives and even a value
    // stored without a terminator ends inside the buffer.
    DWORD size = 259;
    const LSTATUS status = RegQueryValueEx(key, "TvcomfdDir", nullptr, buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        // A failed query may have touched the buffer, so it is cleared again to keep the result an
        // empty string.
        std::memset(buffer, 0, 260);
        return 0;
    }
    return buffer[0] != '\0';
}

CComFileDialog::CComFileDialog(int open, const char* defExt, const char* fileName, const char* initialDir,
                               const char* filter, QWidget* owner)
        : m_filter(text(filter)), m_winMode(IsWinFileDlg()), m_open(open ? 1 : 0), m_defExt(text(defExt)),
          m_fileName(text(fileName)), m_initialDir(text(initialDir)), m_owner(owner)
{
    // Only one dot is removed: ".txt" becomes "txt".
    if (!m_defExt.empty() && m_defExt.front() == '.')
        m_defExt.erase(0, 1);
    if (!m_winMode) {
        char dir[260];
        // The user's folder wins; the machine's is read only when the user's is missing or empty.
        if (ReadTvcomfdDir(HKEY_CURRENT_USER, dir) || ReadTvcomfdDir(HKEY_LOCAL_MACHINE, dir))
            m_libraryDir = dir;
    }
    // The starting style: opening needs an existing file, saving asks before overwriting one.
    // SetExtendedStyle can replace both.
    m_flags = m_open ? kStyleFileMustExist : kStyleOverwritePrompt;
}

CComFileDialog::~CComFileDialog() = default;

int CComFileDialog::IsWinFileDlg()
{
    const char* path = kGlobalSettingsKey;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        uint32_t value = 0;
        DWORD size = sizeof value;
        const LSTATUS status = RegQueryValueEx(key, "WinFileDlg", nullptr, &value, &size);
        RegCloseKey(key);
        // A user value that can be read decides even when it is 0; the machine's setting counts
        // only when the user's key or value cannot be read. An empty value counts as 0.
        if (status == ERROR_SUCCESS)
            return size > 0 && value != 0;
    }
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    uint32_t value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = RegQueryValueEx(key, "WinFileDlg", nullptr, &value, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && value != 0;
}

void CComFileDialog::Create()
{
    if (m_dialog)
        return;
    using tv::filedlg::Kind;
    m_dialog = std::make_unique<tv::filedlg::FileDialog>(m_open ? Kind::Open : Kind::Save, m_owner.data());
    m_dialog->setFolder(tv::os::toFsPath(m_initialDir));
    m_dialog->setFileName(toQt(m_fileName));
    m_dialog->setDefaultSuffix(toQt(m_defExt));
    m_dialog->setNameFilters(tv::filedlg::nameFilters(m_filter));
    // The check captures this object, which owns the dialog and cannot be copied or moved, so the
    // pointer stays valid as long as the dialog exists.
    m_dialog->setCheck([this](QWidget* dialog, const std::vector<fs::path>& paths) { return accept(dialog, paths); });
}

int CComFileDialog::SetWindowText(const char* text, int item)
{
    using tv::filedlg::Text;
    Text which;
    switch (item) {
    case -1:
        which = Text::Caption;
        break;
    case 1:
        which = Text::LookIn;
        break;
    case 3:
        which = Text::FileName;
        break;
    case 4:
        which = Text::FileType;
        break;
    case 5:
        which = Text::Accept;
        break;
    default:
        // Returning before Create means an unknown item does not build the dialog.
        return 0;
    }
    Create();
    m_dialog->setText(which, toQt(::text(text)));
    return 1;
}

int CComFileDialog::DoModal()
{
    Create();
    // The previous result is dropped first, so a cancelled or failed run leaves a count of 0 and
    // empty paths.
    m_folder.clear();
    m_names.clear();
    // Set on every run and not in Create, since the style may change after SetWindowText or an
    // earlier run has built the dialog.
    m_dialog->setMultiple(m_flags & kStyleMultiSelect);
    m_dialog->setMustExist(m_flags & kStyleFileMustExist);
    const tv::filedlg::Result result = m_dialog->run();
    if (result == tv::filedlg::Result::Failed)
        return -1;
    if (result == tv::filedlg::Result::Cancelled) {
        if (m_speakOnCancel)
            SpeakCancel();
        return 2;
    }
    const std::vector<fs::path>& chosen = m_dialog->chosen();
    // The first path gives the folder for all: "/d/a.txt" and "/d/b.txt" become "/d/" with "a.txt"
    // and "b.txt". The root folder already ends with '/' and gets no second one.
    const fs::path folder = chosen.front().parent_path();
    m_folder = tv::os::fromFsPath(folder);
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
    for (const fs::path& path : chosen)
        m_names.push_back(tv::os::fromFsPath(path.lexically_relative(folder)));
    return 1;
}

bool CComFileDialog::accept(QWidget* dialog, const std::vector<fs::path>& paths)
{
    const std::string title = tv::cp::fromUtf8(dialog->windowTitle().toStdString());
    // The paths are tested one by one and the first refusal rejects the whole choice. For each
    // path the refusal of existing files comes first, then the caller's check, then the overwrite
    // question, so the user is not asked about a file that would be refused anyway.
    for (const fs::path& path : paths) {
        const std::string name = tv::os::fromFsPath(path);
        const std::string exists = name + tv::cp::sj(" はすでに存在します");
        if (m_ownOverwriteCheck && existingFile(path)) {
            ShowMessageDlg(exists.c_str(), title.c_str(), tv::ui::MB_ICONWARNING, 0);
            return false;
        }
        if (m_fileCheck && !m_fileCheck(name.c_str(), 0))
            return false;
        if (!m_open && (m_flags & kStyleOverwritePrompt) && existingFile(path)) {
            const std::string question = exists + tv::cp::sj("\n上書きしますか?");
            // The second button, No, is the default, so a hasty Enter does not agree to
            // overwriting.
            if (ShowMessageDlg(question.c_str(), title.c_str(),
                               tv::ui::MB_YESNO | tv::ui::MB_ICONWARNING | tv::ui::MB_DEFBUTTON2, 0) != tv::ui::IDYES)
                return false;
        }
    }
    return true;
}

int CComFileDialog::GetSelectedCount() const { return static_cast<int>(m_names.size()); }

std::string CComFileDialog::GetPathName(int index) const
{
    if (index < 0 || index >= GetSelectedCount())
        return {};
    return m_folder + m_names[static_cast<size_t>(index)];
}

std::string CComFileDialog::GetFileName(int index) const
{
    const std::string path = GetPathName(index);
    // For an empty path find_last_of gives npos, and npos + 1 wraps to 0, so the result is empty
    // and substr does not throw.
    return path.substr(path.find_last_of('/') + 1);
}

std::string CComFileDialog::GetFileExt(int index) const
{
    const std::string path = GetPathName(index);
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has its dot at 2 and its slash at
    // 4, so it has no extension. Searching by bytes works because neither '.' nor '/' occurs as
    // the second byte of a code page 932 pair.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

std::string CComFileDialog::GetFolderPath() const { return m_folder; }

void CComFileDialog::SpeakCancel()
{
    StopSpeech();
    SpeakText(tv::cp::sj("パス").c_str(), 4, 1);
    WaitWhileSpeaking(1);
}

uint32_t CComFileDialog::GetExtendedStyle() const
{
    uint32_t style = m_flags & (kStyleMultiSelect | kPromptBits);
    if (m_ownOverwriteCheck)
        style |= kStyleRefuseExisting;
    if (m_speakOnCancel)
        style |= kStyleSpeakOnCancel;
    return style;
}

uint32_t CComFileDialog::SetExtendedStyle(uint32_t style)
{
    // Taken before any bit changes. On a new save dialog, style 0x011 returns 0x008 and leaves
    // 0x011 in effect: the overwrite question gives way to the refusal of existing files.
    const uint32_t previous = GetExtendedStyle();
    m_flags &= ~kPromptBits;
    m_ownOverwriteCheck = (style & kStyleRefuseExisting) ? 1 : 0;
    if (!m_ownOverwriteCheck)
        m_flags |= style & kPromptBits;
    m_flags |= style & kStyleMultiSelect;
    if (style & kStyleSpeakOnCancel)
        m_speakOnCancel = 1;
    return previous;
}

int CComFileDialog::SetFileCheck(FileCheck check)
{
    m_fileCheck = check;
    return 1;
}
