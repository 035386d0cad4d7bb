/*
 * Carries numbered messages to widgets and lets handlers see keys, mouse presses and input-method
 * characters before Qt delivers them. A sent message goes straight to dispatch; a posted one waits
 * in Qt's event queue until the filter on the application object passes it on. Dispatch tries the
 * window's windowProc and then DefWindowProc. The same filter turns input events into an MSG and
 * offers it to the hook or, without one, to the window and its ancestors. Hook, handler map and
 * filter are shared by the whole process, and delivery runs on the user-interface thread.
 */
#include "platform/ui/Message.h"

#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "platform/ui/Idle.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <memory>
#include <unordered_map>

namespace tv::ui {

namespace {

const char* const kCtrlIdProperty = "tvCtrlId";

PreTranslateHook& preTranslateHook()
{
    static PreTranslateHook hook;
    return hook;
}

// Handlers attached to windows.
std::unordered_map<const QWidget*, PreTranslateHook>& attachedHandlers()
{
    // The keys are bare addresses, so an entry must go when its window does; otherwise a new
    // widget at the same address would inherit the handler.
    static std::unordered_map<const QWidget*, PreTranslateHook> handlers;
    return handlers;
}

bool onUiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

LRESULT dispatch(QWidget* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (auto* target = dynamic_cast<MessageTarget*>(window)) {
        bool handled = true;
        const LRESULT result = target->windowProc(message, wParam, lParam, handled);
        // A handled message keeps its result even when that is 0; with handled cleared, the result
        // is dropped and the default handling answers.
        if (handled)
            return result;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

bool runPreTranslation(MSG& msg)
{
    const PreTranslateHook& hook = preTranslateHook();
    // A hook replaces the walk altogether; one that still wants the windows asked has to call
    // WalkPreTranslateTree itself.
    return hook ? hook(msg) : WalkPreTranslateTree(msg);
}

QWidget* widgetOfWindow(const QWindow* window)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

// The window that a key delivered to this top-level window is for.
QWidget* keyTarget(QWindow* window)
{
    QWidget* popup = QApplication::activePopupWidget();
    if (qobject_cast<QMenu*>(popup))
        return nullptr; // menus run their own keys
    if (popup && qobject_cast<QComboBox*>(popup->parentWidget()))
        return popup->parentWidget(); // an open list belongs to its combo box, which keeps the focus
    return qobject_cast<QWidget*>(window->focusObject());
}

bool preTranslateKey(QWindow* window, QKeyEvent* event)
{
    QWidget* target = keyTarget(window);
    const int vk = keys::vkFromEvent(*event);
    if (!target || !target->isEnabled() || vk == 0)
        return false; // a disabled window takes no keys
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->isAutoRepeat())
        return false; // a held key repeats its key-down only
    // F1 + 9 is F10, which counts as a system key even without Alt, as it does in Windows.
    const bool sys = (event->modifiers() & Qt::AltModifier) || vk == keys::VK_MENU || vk == keys::VK_F1 + 9;
    MSG msg{target, press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP),
            static_cast<WPARAM>(vk), keys::keyMessageLParam(*event)};
    if (runPreTranslation(msg))
        return true;
    // The handlers declined but may have changed wParam. Unchanged, the original event goes on to
    // the widget; 0 swallows it with nothing sent; another value, say Tab (0x09) in place of Enter
    // (0x0D), is sent as a new event with the old modifiers and scan code, and the original is
    // swallowed.
    if (msg.wParam == static_cast<WPARAM>(vk))
        return false;
    if (msg.wParam != 0) {
        // Rewritten: the new key goes on in place of the old one.
        std::unique_ptr<QKeyEvent> rewritten(keys::makeKeyEvent(event->type(), static_cast<int>(msg.wParam),
                                                                keys::modifiersFromQt(event->modifiers()),
                                                                keys::scanCode(*event)));
        QCoreApplication::sendEvent(window, rewritten.get());
    }
    return true;
}

// A single character committed by the input method, as WM_IME_CHAR with its code page 932 code.
bool preTranslateImeChar(QWidget* target, QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    // Text still being composed and commits of several UTF-16 units, which include a single
    // character outside the basic plane, go to the widget unoffered.
    if (commit.size() != 1 || !event->preeditString().isEmpty())
        return false;
    const std::string bytes = cp::fromUtf8(commit.toStdString());
    WPARAM code = 0;
    for (const char b : bytes)
        code = (code << 8) | static_cast<unsigned char>(b);
    MSG msg{target, WM_IME_CHAR, code, 1};
    return runPreTranslation(msg);
}

bool preTranslateMouse(QWindow* window, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return false;
    QWidget* top = widgetOfWindow(window);
    if (!top)
        return false;
    const QPoint pos = event->position().toPoint();
    QWidget* target = top->childAt(pos);
    // A press on the window's bare surface has no child under it and belongs to the top-level
    // window.
    if (!target)
        target = top;
    const QPoint local = target->mapFrom(top, pos);
    // The position is relative to the target, x in the low word and y in the high one: (10, 20)
    // gives 0x0014000A.
    MSG msg{target, event->button() == Qt::LeftButton ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 0,
            static_cast<LPARAM>(MAKEWPARAM(static_cast<unsigned>(local.x()), static_cast<unsigned>(local.y())))};
    return runPreTranslation(msg);
}

class MessageFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == PmxMessageEvent::eventType()) {
            if (watched->isWidgetType()) {
                auto* m = static_cast<PmxMessageEvent*>(event);
                dispatch(static_cast<QWidget*>(watched), m->message, m->wParam, m->lParam);
            }
            // Consumed even when the receiver is no widget, so a posted message never reaches an
            // object's own event handling.
            return true;
        }
        if (type == QEvent::InputMethod && watched->isWidgetType())
            return preTranslateImeChar(static_cast<QWidget*>(watched), static_cast<QInputMethodEvent*>(event));
        // Keys and mouse presses are taken at the native window, before Qt passes them to a
        // widget. Handling them at the widget as well would offer the same press twice.
        if (!watched->isWindowType())
            return false;
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && !keys::isSynthetic(event))
            return preTranslateKey(static_cast<QWindow*>(watched), static_cast<QKeyEvent*>(event));
        if (type == QEvent::MouseButtonPress)
            return preTranslateMouse(static_cast<QWindow*>(watched), static_cast<QMouseEvent*>(event));
        return false;
    }
};

std::atomic<bool> g_installed{false};

} // namespace

MessageTarget::MessageTarget() { InstallMessageLayer(); }

MessageTarget::~MessageTarget() = default;

bool MessageTarget::preTranslateMessage(MSG&) { return false; }

PmxMessageEvent::PmxMessageEvent(UINT message_, WPARAM wParam_, LPARAM lParam_)
        : QEvent(eventType()), message(message_), wParam(wParam_), lParam(lParam_)
{}

QEvent::Type PmxMessageEvent::eventType()
{
    // Registered once, on first use; the static's initialisation holds even when two threads post
    // their first message together.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool IsWindow(const QWidget* window)
{
    // The address is only compared, not followed, so a pointer to a destroyed widget may be asked
    // about. The search goes through all widgets of the application.
    return window && qApp && QApplication::allWidgets().contains(const_cast<QWidget*>(window));
}

LRESULT SendMessage(QWidget* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!qApp)
        return 0;
    if (!onUiThread()) {
        LRESULT result = 0;
        // The captured references stay valid because the caller blocks until the call has run; the
        // window is tested there, on its own thread. The caller must not hold a lock that the
        // user-interface thread may need, or both wait for ever.
        QMetaObject::invokeMethod(
            qApp, [&] { result = SendMessage(window, message, wParam, lParam); }, Qt::BlockingQueuedConnection);
        return result;
    }
    if (!IsWindow(window))
        return 0;
    return dispatch(window, message, wParam, lParam);
}

LRESULT SendNotifyMessage(QWidget* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Also waits for the receiver, and from another thread it blocks just as SendMessage does.
    return SendMessage(window, message, wParam, lParam);
}

bool PostMessage(QWidget* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!qApp || !window)
        return false;
    if (onUiThread()) {
        if (!IsWindow(window))
            return false;
        InstallMessageLayer();
    } else if (!g_installed) {
        // Queued ahead of the message below, so the filter is in place by the time the message is
        // delivered.
        QMetaObject::invokeMethod(
            qApp, [] { InstallMessageLayer(); }, Qt::QueuedConnection);
    }
    // Qt owns the event from here on. The true returned below means queued, not handled.
    QCoreApplication::postEvent(window, new PmxMessageEvent(message, wParam, lParam));
    return true;
}

LRESULT DefWindowProc(QWidget* window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_CLOSE:
        window->close();
        break;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before comparing: 0xF023 counts as SC_MINIMIZE
        // (0xF020). The commands act on the top-level window even when a child received the
        // message.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            window->window()->showMinimized();
            break;
        case SC_MAXIMIZE:
            window->window()->showMaximized();
            break;
        case SC_RESTORE:
            window->window()->showNormal();
            break;
        case SC_CLOSE:
            // Sent as a message rather than closed directly, so the top-level window's windowProc
            // can answer WM_CLOSE first.
            SendMessage(window->window(), WM_CLOSE);
            break;
        default:
            break;
        }
        break;
    case WM_ACTIVATE:
        // Both active states pass this test; a child window is left alone.
        if (LOWORD(wParam) != WA_INACTIVE && window->isWindow()) {
            window->raise();
            window->activateWindow();
        }
        break;
    case WM_SETREDRAW:
        window->setUpdatesEnabled(wParam != 0);
        break;
    default:
        break;
    }
    return 0;
}

void SetDlgCtrlID(QWidget* window, int id) { window->setProperty(kCtrlIdProperty, id); }

// A window without the property yields 0, because an invalid variant converts to 0.
int GetDlgCtrlID(const QWidget* window) { return window ? window->property(kCtrlIdProperty).toInt() : 0; }

QWidget* GetDescendantWindow(const QWidget* root, int id)
{
    if (!root)
        return nullptr;
    // Direct children first, then each child's descendants; owned top-level windows are not children.
    for (QObject* o : root->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && GetDlgCtrlID(w) == id)
            return w;
    // Reached only when no direct child matched: an id on a later child wins over the same id
    // nested inside an earlier one. The root itself is not tested, and asking for 0 finds a window
    // that was given no id.
    for (QObject* o : root->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            if (QWidget* found = GetDescendantWindow(w, id))
                return found;
    return nullptr;
}

void SetPreTranslateHook(PreTranslateHook hook)
{
    InstallMessageLayer();
    // An empty hook brings back the walk through the windows.
    preTranslateHook() = std::move(hook);
}

bool WalkPreTranslateTree(MSG& msg)
{
    // A handler may destroy windows of the chain; guarded pointers end the walk then.
    QPointer<QWidget> w = msg.hwnd;
    while (QWidget* current = w.data()) {
        // The parent is taken before any handler runs, since the window may be gone afterwards. A
        // top-level window ends the walk, so a dialog's keys do not climb to its owner. A changed
        // wParam is what the next ancestor sees.
        QPointer<QWidget> next = current->isWindow() ? nullptr : current->parentWidget();
        const auto& handlers = attachedHandlers();
        if (const auto it = handlers.find(current); it != handlers.end()) {
            const PreTranslateHook handler = it->second; // the handler may detach itself
            if (handler(msg))
                return true;
        }
        // Looked up again because the attached handler may have destroyed this window.
        if (QWidget* still = w.data())
            if (auto* target = dynamic_cast<MessageTarget*>(still); target && target->preTranslateMessage(msg))
                return true;
        w = next;
    }
    return false;
}

void SetPreTranslateHandler(QWidget* window, PreTranslateHook handler)
{
    InstallMessageLayer();
    auto& handlers = attachedHandlers();
    if (!handler) {
        handlers.erase(window);
        return;
    }
    // Connected only when the window has no entry, so replacing a handler adds no second
    // connection. One left over from a detached handler does no harm: erasing a missing key does
    // nothing.
    if (handlers.find(window) == handlers.end())
        QObject::connect(window, &QObject::destroyed, [window] { attachedHandlers().erase(window); });
    handlers[window] = std::move(handler);
}

void InstallMessageLayer()
{
    // Without an application the flag stays unset, so a later call can still install. The exchange
    // lets one caller through; a second filter would offer each input event twice.
    if (!qApp || g_installed.exchange(true))
        return;
    auto* filter = new MessageFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    InstallIdleDriver();
}

} // namespace tv::ui
