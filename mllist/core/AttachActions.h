#pragma once
// Saving and opening a mail's attachments as the attachments dialog chose, and unpacking a saved
// archive. The questions, messages and the desktop's opener are the caller's (AttachUi), so the rules
// hold the same for the list, the viewer and the tests.

#include <string>
#include <vector>

class CMailData;

// One row of the attachments dialog.
struct MlAttachRow {
    enum Kind : int { Open = 0, Save = 1, SaveAll = 2 };
    std::string Text; // at most 127 bytes
    int Kind = Open;
    int Warning = 0; // opening it deserves a warning
    int Selected = 0;
};

namespace tv {

class AttachUi {
public:
    virtual ~AttachUi() = default;
    // Whether an existing file may be overwritten.
    virtual bool askOverwrite(const std::string& fileName) = 0;
    virtual void saveFailed(const std::string& fileName) = 0;
    // Whether the saved archive is to be unpacked into the folder named.
    virtual bool askUnpack(const std::string& fileName, const std::string& folderName) = 0;
    virtual void unpackDone(bool ok) = 0;
    // Hands a written file to the desktop; false when nothing could open it.
    virtual bool openFile(const std::string& path) = 0;
    // Spoken results: "保存 終わり" and the result of opening.
    virtual void speak(const std::string& text, bool forced) = 0;
};

// The dialog's rows for the mail: "すべて保存" with two or more attachments, a save row per
// attachment, then an open row per attachment.
std::vector<MlAttachRow> buildAttachRows(CMailData& mail);

// Saves the selected save rows into the folder under the attachments' safe names (asking before an
// existing file is replaced, offering to unpack a saved archive) and opens the selected open rows from
// private folders. 2 when opening was chosen, 1 saving, 0 nothing.
int saveOrOpenChosen(std::vector<MlAttachRow>& rows, CMailData& mail, const std::string& folder, AttachUi& ui);

// Offers to unpack a saved .lzh or .zip file into a folder named after it beside it.
void unpackSavedArchive(const std::string& fileName, const std::string& folder, AttachUi& ui);

} // namespace tv
