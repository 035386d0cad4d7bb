#include "editor/TextReadWindow.h"

#include "editor/EditCommands.h"
#include "editor/VelEditView.h"
#include "platform/codepage/CodePage.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::edit {

namespace {

class TextReadWindow : public QWidget {
public:
    TextReadWindow(QWidget* parent, const QString& title) : QWidget(parent, Qt::Window)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new CVelEditView(this);
        layout->addWidget(m_view);
        m_view->installEventFilter(this);
        resize(720, 560);
    }
    CVelEditView& View() { return *m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Esc closes the window unless it stops a reading.
        if (watched == m_view && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_view->IsCommandReady(false)) {
            close();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        // The keys go back to the window the text was opened from, window manager or not.
        if (QWidget* owner = parentWidget(); owner && owner->window()->isVisible())
            owner->window()->activateWindow();
    }

private:
    CVelEditView* m_view = nullptr;
};

} // namespace

QWidget* openTextReader(QWidget* parent, const QString& title, const QString& text)
{
    auto* window = new TextReadWindow(parent, title);
    QString crlf = text;
    crlf.replace(u'\n', QLatin1String("\r\n"));
    CVelEditCtrl& ctrl = window->View().Ctrl();
    ctrl.SetText(tv::cp::fromUtf16(crlf.toStdU16String()));
    ctrl.SetReadOnly(1);
    window->show();
    window->activateWindow();
    window->View().setFocus();
    // Read from the top once the window has the focus, as the viewer reads a mail on opening.
    QTimer::singleShot(0, &window->View(), [window] { window->View().Ctrl().ExecuteCommand(VECMD_READALL); });
    return window;
}

} // namespace tv::edit
