#pragma once
// What the compose window hands to dialogs and other processes: its message boxes, the send and
// finish choices, the file dialog of an attachment, the removal list and the "mail saved" notice to
// a main program that is not its parent. The defaults show the real dialogs; tests put recording
// stand-ins in their place.

#include <string>
#include <vector>

class CPmxSettings;
class QWidget;

namespace tv {

// One line of the attachment removal dialog.
struct AttachRemoval {
    std::string Text; // at most 127 bytes
    int Kind = 1;     // 1 one attachment, 2 all attachments
    bool Selected = false;
};

class MlWriteUi {
public:
    virtual ~MlWriteUi() = default;
    // The speaking message box: the button pressed.
    virtual int messageBox(CPmxSettings& settings, const std::string& text, const std::string& caption, unsigned style);
    // Dialog 5005: 0 Escape, 1 send later, 2 send now, 3 draft, 4 cancel.
    virtual int sendChoice(QWidget* parent);
    // Dialog 5011: 0 Escape, 1 send later, 2 send now, 3 draft, 4 discard, 5 cancel.
    virtual int finishChoice(int accounts, QWidget* parent);
    // The file dialog of an attachment, starting in folder; a file that cannot be read or is empty is
    // refused inside it. The chosen path and its file name; false when cancelled.
    virtual bool chooseAttachment(CPmxSettings& settings, QWidget* parent, const std::string& folder, std::string& path,
                                  std::string& name);
    // The text file dialog of the body: open (insert) or save, starting in folder; false when cancelled.
    virtual bool chooseTextFile(QWidget* parent, bool open, const std::string& folder, std::string& path);
    // The editor's find dialog in replace mode with the recent lists (newest first): true with OK, the
    // texts and the exact flag taken back.
    virtual bool replaceDialog(QWidget* parent, std::string& find, std::string& replacement, int& exact,
                               std::vector<std::string>& findHistory, std::vector<std::string>& replaceHistory);
    // The editor's find dialog with the recent list (newest first): true with OK.
    virtual bool findDialog(QWidget* parent, std::string& text, int& exact, std::vector<std::string>& history);
    // Dialog 811 for one match: 1 replace, 2 find next, 3 replace all, 4 cancel.
    virtual int askReplace(QWidget* body);
    // Dialog 5010: true when at least one entry was chosen (their Selected flags set).
    virtual bool chooseRemovals(QWidget* parent, std::vector<AttachRemoval>& entries);
    // The notice to the running main program when the window has no parent frame ("mailsaved <kind>"
    // on its local socket); false when it is not running.
    virtual bool notifyMainProgram(int kind);
};

MlWriteUi& mlWriteUi();
void setMlWriteUi(MlWriteUi* ui);

} // namespace tv
