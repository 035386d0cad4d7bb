/*
 * Shows a short text as a label at the bottom left of a window and makes it appear to assistive
 * technology as a notification. Each window has one such label, found again by its object name,
 * which is also how the accessibility factory recognises it.
 */
#include "shared/Announce.h"

#include "platform/codepage/CodePage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace tv::speaking {

namespace {

constexpr const char* kNoticeName = "tvNotice";
constexpr int kShownMs = 5000;

// The notification as a screen reader sees it: its current text is its name.
class AccessibleNotice : public QAccessibleWidget {
public:
    explicit AccessibleNotice(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<QLabel*>(widget())->text() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* noticeFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QLabel") || !object || object->objectName() != QLatin1String(kNoticeName))
        return nullptr;
    return new AccessibleNotice(static_cast<QLabel*>(object));
}

// The mark sits on the application object, so repeated announcements do not register the factory
// again.
void installFactoryOnce()
{
    if (!qApp || qApp->property("tvNoticeFactory").toBool())
        return;
    qApp->setProperty("tvNoticeFactory", true);
    QAccessible::installFactory(&noticeFactory);
}

} // namespace

QWidget* noticeOf(QWidget* window)
{
    return window ? window->findChild<QLabel*>(QLatin1String(kNoticeName), Qt::FindDirectChildrenOnly) : nullptr;
}

void announce(const std::string& cp932, QWidget* window)
{
    if (!window)
        window = QApplication::activeWindow();
    if (!window || cp932.empty())
        return;
    // Comes before the label exists, so that its accessible interface is made by noticeFactory.
    installFactoryOnce();
    auto* notice = static_cast<QLabel*>(noticeOf(window));
    if (!notice) {
        notice = new QLabel(window);
        notice->setObjectName(QLatin1String(kNoticeName));
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAutoFillBackground(true);
        notice->setFrameShape(QFrame::Box);
        notice->setMargin(4);
    }
    // A label still visible from the last announcement must disappear first, or show() would have
    // no effect.
    notice->hide();
    notice->setText(QString::fromStdString(cp::toUtf8(cp932)));
    notice->adjustSize();
    notice->move(0, window->height() - notice->height());
    notice->raise();
    notice->show(); // appearing is what a screen reader presents
    // The label is the timer's context, so nothing runs once it is destroyed. Comparing the text
    // keeps an older timer from hiding a different, newer announcement.
    QTimer::singleShot(kShownMs, notice, [notice, text = notice->text()] {
        if (notice->text() == text)
            notice->hide();
    });
}

} // namespace tv::speaking
