// tavrel: the main program.

#include "main/MainFrame.h"
#include "main/TavrelApp.h"
#include "platform/ui/AppSetup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    tv::ui::prepareApplication();
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    CTAVRELApp app;
    const CTAVRELApp::Start start = app.InitInstance(QApplication::arguments());
    if (start == CTAVRELApp::Start::HandedOver)
        return 0;
    if (start == CTAVRELApp::Start::Running) {
        app.MainFrame()->onClosed = [] { QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection); };
        QApplication::exec();
    }
    app.ExitInstance();
    return start == CTAVRELApp::Start::Running ? 0 : 1;
}
