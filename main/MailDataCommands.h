#pragma once
// The main frame's mail-data commands as flows over a small user-interface interface, so that every
// question, message and announcement is tested without windows: mail text export and import, backup
// and restore of the data folder.

#include "main/MailImport.h"

#include <cstdint>
#include <string>

class QWidget;

namespace tv::main {

class MailDataUi {
public:
    virtual ~MailDataUi() = default;
    // A message box (code page 932 texts, MB_* style) → IDYES, IDNO, IDOK … With passWord, a No or
    // Cancel answer is followed by the spoken "パス" (the frame's spoken message box).
    virtual int message(const std::string& text, const std::string& caption, unsigned style, bool passWord) = 0;
    // The text-file dialog in open (import) or save (export) mode; false when cancelled.
    virtual bool chooseTextFile(bool open, std::string& path) = 0;
    // The folder dialog with its title, announced first; false when cancelled.
    virtual bool chooseFolder(const std::string& title, std::string& path) = 0;
    // Stops speech, speaks the text and waits for its end, a key, or seconds.
    virtual void announce(const std::string& text, int seconds) = 0;
};

// The real dialogs and speech, owned by the window.
class SpokenMailDataUi : public MailDataUi {
public:
    explicit SpokenMailDataUi(QWidget* owner) : m_owner(owner) {}
    int message(const std::string& text, const std::string& caption, unsigned style, bool passWord) override;
    bool chooseTextFile(bool open, std::string& path) override;
    bool chooseFolder(const std::string& title, std::string& path) override;
    void announce(const std::string& text, int seconds) override;

private:
    QWidget* m_owner;
};

// Results of the transfers besides those of MailExport.h and MailImport.h.
enum : int {
    TRANSFER_DECLINED = 1,          // cancelled or answered No
    TRANSFER_STORE_FAILED = -10000, // the store could not be opened or its boxes listed
};

// Exports every mail of the box into a file the user chooses (asking before writing it).
int exportMailTextCommand(MailDataUi& ui, const std::string& dbPath, const std::string& dataPath, int32_t boxId,
                          const std::string& boxName, const std::string& fromName, const std::string& fromMail,
                          int& count);
// The export's closing message for its result.
void reportExport(MailDataUi& ui, int result, const std::string& boxName, int count);
// Imports a file the user chooses into the box (asking first).
int importMailTextCommand(MailDataUi& ui, const EngineCalls& engine, intptr_t account, int32_t boxId,
                          const std::string& boxName, int& count);
// The import's closing message for its result.
void reportImport(MailDataUi& ui, int result, const std::string& boxName, int count);

// The backup command over the data folder.
void backupCommand(MailDataUi& ui, const std::string& dataFolder);
// The restore command. Every account store is closed through the engine before the data folder is set
// aside. True when the data was restored: the program must then end without writing its settings.
bool restoreCommand(MailDataUi& ui, const std::string& dataFolder, PVQS_EventFn event);

} // namespace tv::main
