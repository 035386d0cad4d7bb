// tavrel: the main program.

#include "main/MainFrame.h"
#include "main/TavrelApp.h"
#include "platform/ui/AppSetup.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_termPipe[2] = {-1, -1};

void onTerm(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_termPipe[1], &byte, 1);
}

} // namespace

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
        CMainFrame* frame = app.MainFrame();
        frame->onClosed = [] { QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection); };
        // The session's end: SIGTERM and a logout that allows no questions keep what was typed as
        // drafts; a logout that allows questions asks each open control and may be cancelled.
        std::unique_ptr<QSocketNotifier> term;
        if (::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            term = std::make_unique<QSocketNotifier>(g_termPipe[0], QSocketNotifier::Read);
            QObject::connect(term.get(), &QSocketNotifier::activated, frame, [frame] {
                char byte = 0;
                while (::read(g_termPipe[0], &byte, 1) > 0) {}
                frame->EndSession();
                QCoreApplication::exit(0); // every loop ends, also that of a message box still open
            });
            struct sigaction action {};
            action.sa_handler = onTerm;
            ::sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGTERM, &action, nullptr);
        }
        QObject::connect(&application, &QGuiApplication::commitDataRequest, frame, [frame](QSessionManager& manager) {
            if (manager.allowsInteraction()) {
                const bool closed = frame->CloseControls(false);
                manager.release();
                if (!closed)
                    manager.cancel();
            } else {
                frame->CloseControls(true);
            }
        });
        QApplication::exec();
    }
    app.ExitInstance();
    return start == CTAVRELApp::Start::Running ? 0 : 1;
}
