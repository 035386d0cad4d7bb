// tvmailwt: writes one mail from a mailto link, a mail text file or a text file.

#include "mailwt/MailWtApp.h"
#include "platform/ui/AppSetup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    tv::ui::prepareApplication();
    QApplication::setApplicationName(QStringLiteral("TvMailWt"));
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    CServicePmxWinApp app;
    return app.InitInstance(args);
}
