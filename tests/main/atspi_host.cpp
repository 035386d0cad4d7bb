// The main program for the accessibility check: an account exists, the program starts as usual and,
// once its window is up, opens the options dialog. The check (atspi_names.py) reads both windows
// through the accessibility bus and ends the process.

#include "engine/core/Account.h"
#include "main/MainFrame.h"
#include "main/TavrelApp.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CAccount account;
    account.Title = "taro";
    if (account.CreateFolder(tv::os::fromFsPath(tv::os::dataDir() / "@MBX") + "/") != 0)
        return 2;
    CTAVRELApp app;
    if (app.InitInstance({}) != CTAVRELApp::Start::Running)
        return 3;
    QTimer::singleShot(1000, app.MainFrame(),
                       [&] { tv::ui::SendMessage(app.MainFrame(), tv::ui::WM_COMMAND, ID_OPTIONS, 0); });
    QApplication::exec();
    app.ExitInstance();
    return 0;
}
