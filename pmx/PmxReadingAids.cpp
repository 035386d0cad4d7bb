/*
 * Connects an edit view with the user's reading aids: mail reading, favourite search patterns and
 * a table of text to skip. The setUp step copies the stored skip options, loads the favourites and
 * the skip file from the user data folder and passes them to the editor as option messages. The
 * favourite and skipSettings commands then ask the user through a replaceable dialog object and
 * pass the result on the same way. Raw pointers go to the editor, so each change of the data
 * behind them is followed by a new hand-over.
 */
#include "pmx/PmxReadingAids.h"

#include "editor/EditCommands.h"
#include "editor/VelSkipSetDlg.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxEditView.h"
#include "pmx/PmxFrame.h"
#include "shared/SpeechApi.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using tv::cp::sj;
using namespace tv::edit;

namespace tv {

int ReadingAidsUi::chooseFavorite(VelFavEntry* favorites, QWidget* view)
{
    CVelFavFindDlg dialog(favorites, view);
    dialog.PrepareModal();
    // A cancelled dialog gives -1, which favorite treats as no choice.
    return dialog.DoModal() == ui::IDOK ? dialog.GetSelIndex() : -1;
}

int ReadingAidsUi::runSkipSettings(const std::string& folder, std::string& name, bool& set, bool& guide)
{
    CVelSkipSetDlg dialog(folder);
    // The dialog works on int copies, so set and guide keep their values unless it ends with OK.
    int setFlag = set ? 1 : 0, guideFlag = guide ? 1 : 0;
    if (dialog.DoModalEx(name, &setFlag, &guideFlag) != ui::IDOK)
        return 0;
    set = setFlag != 0;
    guide = guideFlag != 0;
    return 1;
}

namespace {
ReadingAidsUi*& currentUi()
{
    static ReadingAidsUi* ui = nullptr;
    return ui;
}
} // namespace

ReadingAidsUi& readingAidsUi()
{
    static ReadingAidsUi defaults;
    return currentUi() ? *currentUi() : defaults;
}

// The object is not owned here, so it must outlive its use; null brings the default dialogs back.
void setReadingAidsUi(ReadingAidsUi* ui) { currentUi() = ui; }

void ReadingAids::setOption(int option, intptr_t value)
{
    tv::ui::SendMessage(&m_view, tv::ui::WM_VELEDIT_SETOPTION, tv::ui::WPARAM(option), value);
}

void ReadingAids::toggleMailReading(CPmxEditView& view)
{
    CPmxFrame* frame = view.GetPmxFrame();
    PmxContOption o = frame ? *frame->GetContOption() : PmxContOption{};
    const bool wasOn = o.VoiceOption & 1;
    view.Settings().Speak(sj(wasOn ? "メール読み しない" : "メール読み スル").c_str());
    // Only bit 0 changes and the other bits are kept: 5 becomes 4, and 4 becomes 5. The editor
    // gets just that bit, the frame the whole option.
    o.VoiceOption = wasOn ? (o.VoiceOption & ~1) : (o.VoiceOption | 1);
    tv::ui::SendMessage(&view, tv::ui::WM_VELEDIT_SETOPTION, tv::ui::WPARAM(VeOpt::MailReadOn), o.VoiceOption & 1);
    if (frame)
        frame->SetContOption(&o);
}

bool ReadingAids::ready(bool textEmpty) const
{
    return m_skipOption.Loaded && tv::pmx::HasEditorSkipSupport() && !textEmpty;
}

void ReadingAids::setUp()
{
    m_skipOption = *m_view.Settings().GetSkipOption();
    if (!m_skipOption.Loaded)
        return;
    m_readSkip = m_skipOption.ReadSkip != 0;
    m_readSkipGuide = m_skipOption.ReadSkipGuide != 0;
    // The length is bounded by the field size, so a name that fills the field without a terminator
    // is still read within it.
    m_skipName.assign(m_skipOption.ReadSkipFName,
                      strnlen(m_skipOption.ReadSkipFName, sizeof m_skipOption.ReadSkipFName));
    m_userFolder = CPmxEditView::GetUserDataFolder().string();
    // The file is read again on a later call for as long as no titled favourite has been found.
    if (!m_hasFavorites && !m_userFolder.empty()) {
        CVelFavFindDlg::LoadFavorites((std::filesystem::path(m_userFolder) / "Regfind.ini").string(), m_favorites, 20);
        // A file without a titled entry counts as no favourites.
        m_hasFavorites = std::any_of(std::begin(m_favorites), std::end(m_favorites),
                                     [](const VelFavEntry& f) { return !f.title.empty(); });
        passFavorites();
    }
    if (m_readSkip)
        loadSkipFile();
}

void ReadingAids::loadSkipFile()
{
    if (m_userFolder.empty())
        return;
    const std::string path = (std::filesystem::path(m_userFolder) / (m_skipName + ".skip")).string();
    // Loaded into a local table first, so a failed load leaves m_skip and the editor's patterns as
    // they were.
    SkipTable table;
    if (!SkipTable::load(path, table))
        return;
    // After a successful load the flag is true only for a table with entries. An empty one makes
    // handOverSkip send 0, which takes the former pointer away from the editor.
    m_readSkip = false;
    m_skip = std::move(table);
    if (!m_skip.empty())
        m_readSkip = true;
    handOverSkip();
    // An empty table ends here, before the name and the flag are stored in the settings.
    if (m_skip.empty())
        return;
    m_skipOption.ReadSkip = 1;
    m_skipOption.ReadSkipGuide = m_readSkipGuide ? 1 : 0;
    // Filling with zeros and copying at most size minus one bytes keeps the field terminated; a
    // longer name is cut.
    std::memset(m_skipOption.ReadSkipFName, 0, sizeof m_skipOption.ReadSkipFName);
    std::strncpy(m_skipOption.ReadSkipFName, m_skipName.c_str(), sizeof m_skipOption.ReadSkipFName - 1);
    m_view.Settings().SetSkipOption(&m_skipOption);
}

void ReadingAids::handOverSkip()
{
    setOption(int(VeOpt::SkipPatterns), m_readSkip ? reinterpret_cast<intptr_t>(m_skip.set()) : 0);
    setOption(int(VeOpt::SkipGuide), m_readSkipGuide ? 1 : 0);
}

void ReadingAids::passFavorites()
{
    // This array ends with the function, and its text pointers refer to the strings in
    // m_favorites.
    VelQuickFindEntry pairs[20]{};
    for (int i = 0; i < 20; ++i)
        if (!m_favorites[i].title.empty()) // a pair without a title stays empty
            pairs[i] = {m_favorites[i].text.c_str(), m_favorites[i].method};
    setOption(int(VeOpt::QuickFind), reinterpret_cast<intptr_t>(pairs));
}

int ReadingAids::favorite()
{
    if (!m_hasFavorites) {
        m_view.Settings().Beep(1);
        return -1;
    }
    const int index = readingAidsUi().chooseFavorite(m_favorites, &m_view);
    // Done after a cancel too, since an edit can move the strings the earlier pointers referred
    // to.
    passFavorites(); // the list may have been edited
    if (index < 0 || index >= 20)
        return -1;
    tv::ui::SendMessage(&m_view, tv::ui::WM_VELEDIT_QUICKFIND, tv::ui::WPARAM(index), 1);
    return index;
}

void ReadingAids::skipSettings()
{
    std::string name = m_skipName;
    bool set = m_readSkip;
    bool guide = m_readSkipGuide;
    if (readingAidsUi().runSkipSettings(m_userFolder, name, set, guide) != 1)
        return;
    m_readSkipGuide = guide;
    // Switching on stores nothing here; loadSkipFile saves the option once the table has proved
    // usable.
    if (set) {
        m_skipName = name.substr(0, 259);
        loadSkipFile();
        return;
    }
    // Switching off keeps the table in m_skip, but the editor receives 0 in place of its pointer.
    m_readSkip = false;
    m_skipOption.ReadSkip = 0;
    m_view.Settings().SetSkipOption(&m_skipOption);
    handOverSkip();
    m_view.Settings().Speak(sj("読み飛ばし解除").c_str());
    WaitWhileSpeaking(3);
}

} // namespace tv
