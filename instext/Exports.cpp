// The entry points of the QrwInst module, in their Linux forms. No exception leaves them.

#include "instext/InstDialogs.h"
#include "instext/InstSystem.h"
#include "platform/keys/Keys.h"
#include "platform/sound/Sound.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>

#define QRWINST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename F>
int guarded(int onError, F f)
{
    try {
        return f();
    } catch (...) {
        return onError;
    }
}

// Dialogs and the keyboard state need the caller's widget application; without one the dialog
// exports answer as when their dialog cannot be made.
bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

std::filesystem::path autostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) / ".config/autostart" : std::filesystem::path();
}

} // namespace

QRWINST_EXPORT int GetCtrlKeyState()
{
    return guarded(0, [] {
        if (!haveWidgets() || !(tv::keys::asyncModifiers() & tv::keys::kCtrl))
            return 0;
        tv::sound::messageBeep(0xFFFFFFFFu);
        return 0x80;
    });
}

QRWINST_EXPORT int DirBackSkip(char* path)
{
    return guarded(0, [path] {
        tv::inst::dirBackSkip(path);
        return 0;
    });
}

QRWINST_EXPORT int FdiskInstCheck(char* out)
{
    return guarded(0, [out] { return tv::inst::findSetupMedium(tv::inst::removableMediaRoots(), out); });
}

// Linux runs on PC/AT compatibles only.
QRWINST_EXPORT int PCHostCheck() { return 2; }

QRWINST_EXPORT int GetDocumentFolder(char* out)
{
    return guarded(-1, [out] { return tv::inst::documentFolder(out); });
}

// A launcher on the desktop; desktops have no portable hot key, so none is set.
QRWINST_EXPORT int DesktopShortCutkey(int kind, const char* target, const char* linkName)
{
    return guarded(1,
                   [&] { return tv::inst::writeDesktopLauncher(kind, target, linkName, tv::inst::desktopFolder()); });
}

// The run checks report the speech server and the screen reader. The "end" calls never stop them: the
// user would lose speech, and package upgrades replace files of running programs safely.
QRWINST_EXPORT int VoxspellRunCheck()
{
    return guarded(0, [] { return tv::inst::speechServerRunCheck(); });
}

QRWINST_EXPORT int VoxspellEnd()
{
    return guarded(0, [] { return tv::inst::speechServerRunCheck(); });
}

QRWINST_EXPORT int ZoruRunCheck()
{
    return guarded(0, [] { return tv::inst::screenReaderRunCheck(); });
}

QRWINST_EXPORT int ZoruEnd()
{
    return guarded(0, [] { return tv::inst::screenReaderRunCheck(); });
}

// The old menu program's autostart entry goes; every other entry stays.
QRWINST_EXPORT int zephod_ver1_chk()
{
    return guarded(0, [] { return tv::inst::removeAutostartEntries(autostartFolder(), "vororez.exe"); });
}

QRWINST_EXPORT int InstDestFolder(char* path)
{
    return guarded(2, [path] { return haveWidgets() ? tv::inst::runDestFolderDialog(path) : 2; });
}

QRWINST_EXPORT int InstApplicationSelect(int mode, const char* source, int* screenReader, int* brailleInput,
                                         int* editor, int* accessories, int* speechEngine, int* brailleInput8)
{
    return guarded(0, [&] {
        if (!haveWidgets() && mode != 0)
            return 0;
        return tv::inst::runProgramSelectDialog(mode, source, screenReader, brailleInput, editor, accessories,
                                                speechEngine, brailleInput8);
    });
}

QRWINST_EXPORT int PCHostAsk()
{
    return guarded(0, [] { return haveWidgets() ? tv::inst::runMachineTypeDialog() : 0; });
}

QRWINST_EXPORT int ZoruSettings(int version8)
{
    return guarded(0, [version8] {
        if (haveWidgets())
            tv::inst::runKeyModeDialog(version8);
        return 0;
    });
}
