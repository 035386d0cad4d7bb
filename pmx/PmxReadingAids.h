#pragma once
// The reading aids of a mail editor pane (the viewer's body and the compose body): the mail-reading
// switch, the twenty favourite searches of "Regfind.ini" and skip reading with a ".skip" file of the
// editor's user data folder, handed to the editor as its options.

#include "editor/VelFindDlg.h"
#include "pmx/ViewerSupport.h"
#include "shared/PmxSettings.h"

#include <string>

class CPmxEditView;
class QWidget;

namespace tv {

// The editor dialogs that the reading aids run; tests put stand-ins in their place.
class ReadingAidsUi {
public:
    virtual ~ReadingAidsUi() = default;
    // The favourite-search list over the twenty favourites (which the user may edit there), for the
    // view: the chosen index, -1 cancelled.
    virtual int chooseFavorite(VelFavEntry* favorites, QWidget* view);
    // The skip-reading setting over the folder's ".skip" files: 1 OK (name chosen with set true, or
    // released with set false; guide taken), 0 cancelled or when it cannot run.
    virtual int runSkipSettings(const std::string& folder, std::string& name, bool& set, bool& guide);
};

// The current answers (the real dialogs unless a stand-in was set); set null for the real dialogs.
ReadingAidsUi& readingAidsUi();
void setReadingAidsUi(ReadingAidsUi* ui);

class ReadingAids {
public:
    explicit ReadingAids(CPmxEditView& view) : m_view(view) {}

    // Takes the settings' skip state and, when it was loaded, the favourites and the skip file.
    void setUp();
    // The favourite search and the skip settings can run (the text is not empty).
    bool ready(bool textEmpty) const;
    // The favourite list (beep without favourites); the chosen entry is searched: its index, else -1.
    int favorite();
    // The skip-reading settings dialog; its answer is applied and stored in the settings.
    void skipSettings();
    bool readSkip() const { return m_readSkip; }

    // Flips bit 0 of the frame's VoiceOption (spoken), sets the editor's mail reading and gives the
    // block back to the frame.
    static void toggleMailReading(CPmxEditView& view);

private:
    void setOption(int option, intptr_t value);
    void loadSkipFile();
    void handOverSkip();
    void passFavorites();

    CPmxEditView& m_view;
    bool m_hasFavorites = false;
    VelFavEntry m_favorites[20];
    bool m_readSkip = false;
    bool m_readSkipGuide = true;
    std::string m_skipName;
    SkipTable m_skip;
    std::string m_userFolder;
    PmxSkipOption m_skipOption{};
};

} // namespace tv
