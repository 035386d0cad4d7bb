#pragma once
// What the mail list hands to other windows and modules: its questions and dialogs, the viewer, the
// compose window, the attachments dialog, the find dialog and the desktop. The default answers show
// the real dialogs and load the real modules; tests put recording stand-ins in their place.

#include "mllist/core/AttachActions.h"
#include "mllist/core/ComposeRequest.h"
#include "mllist/core/ListCommands.h"
#include "mllist/core/MailRow.h"
#include "shared/ComposeProtocol.h"

#include <QUrl>

#include <string>
#include <vector>

class CMlListFrame;
class QWidget;
class CPmxSettings;

// The compose session: the account and the box the list shows.
struct ComposeSession {
    intptr_t Account = 0;
    int Box = 0;
};

namespace tv {

class MlListUi {
public:
    virtual ~MlListUi() = default;
    // The speaking message box: the button pressed.
    virtual int messageBox(CPmxSettings& settings, const std::string& text, const std::string& caption, unsigned style);
    // The move dialog: the chosen index, -1 when cancelled.
    virtual int chooseMoveTarget(const std::vector<std::string>& names);
    // The reply-to dialog: a ReplyChoice.
    virtual int chooseReplyTarget(int mask, const std::string& from, const std::string& replyTo);
    // The find dialog with the last search and the history (newest first): 1 searched, 2 cancelled or empty.
    virtual int runFindDialog(SearchSpec& spec, std::vector<std::string>& history);
    // Opens the viewer on the row as a control nested in the frame; false when it cannot.
    virtual bool openViewer(CMlListFrame& frame, const MlMailRow& row);
    // Hands a request to the compose window (opened in frame mode when none is open); false when
    // the compose module or its window cannot be had.
    virtual bool openCompose(CMlListFrame& frame, int mode, const ComposeSession& session, const MlListBlock* source,
                             const ComposeStrings& request);
    // The attachments dialog over the rows: true with OK, the chosen folder in folder.
    virtual bool runAttachDialog(std::vector<MlAttachRow>& rows, std::string& folder);
    // Hands a URL or a written file to the desktop.
    virtual bool openWithDesktop(const QUrl& url);
    // The folder dialog titled title, starting in folder: true with the chosen folder in folder.
    virtual bool chooseFolder(std::string& folder, const std::string& title);
    // The save-file dialog of the viewer's text: true with the chosen path.
    virtual bool chooseTextFile(std::string& path, const std::string& folder);

    // Opens or closes the input method for the window: the previous open state.
    virtual bool setImeOpen(QWidget* window, bool open);

    // The viewer's dialogs of the editor. The find dialog over the text, the exact flag and the history
    // (newest first): 1 OK, 2 cancelled, 0 when it cannot run.
    virtual int runTextFindDialog(std::string& text, bool& exact, std::vector<std::string>& history);
};

// The mail list's current answers (the defaults unless a stand-in was set); set null for the defaults.
MlListUi& mlListUi();
void setMlListUi(MlListUi* ui);

// While it lives, the input method of the window is open when the option ImeAuto asks for it (a find
// dialog's text is typed in Japanese); its previous state comes back after.
class DialogIme {
public:
    DialogIme(QWidget* window, bool imeAuto);
    ~DialogIme();
    DialogIme(const DialogIme&) = delete;
    DialogIme& operator=(const DialogIme&) = delete;

private:
    QWidget* m_window;
    bool m_on;
    bool m_previous = false;
};

} // namespace tv

namespace tv {
// Opens a link found in a mail's text when it is an http, https or ftp URL with a host: "ブラウザーを
// 起動します" is spoken and the URL handed to the desktop as a URL. false (and nothing spoken) otherwise.
bool OpenMailUrl(CPmxSettings& settings, const std::string& text);
} // namespace tv
