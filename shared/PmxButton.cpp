/*
 * Binds a Qt button to its dialog through three hooks: keys and mouse presses arrive as messages
 * in the pre-translate handler, focus and mouse events in the event filter, and a program's click
 * as the clicked signal. Attach sets the hooks up and detach takes them down again. Each way of
 * choosing ends in the same posted WM_COMMAND, while a move only shifts the focus and the check
 * mark. Two flags keep a repeated focus-in and the click that follows a mouse press from acting
 * twice.
 */
#include "shared/PmxButton.h"

#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "shared/SpeakingControl.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QTimer>
#include <QVariant>

#include <algorithm>

using namespace tv::keys;
using namespace tv::ui;

CPmxButton::CPmxButton() = default;

CPmxButton::~CPmxButton() { detach(); }

// The QPointer reads null once Qt has destroyed the button, so the hooks are taken only from a
// live one; the connection and the pointer are dropped either way.
void CPmxButton::detach()
{
    if (QAbstractButton* button = m_button.data()) {
        SetPreTranslateHandler(button, {});
        button->removeEventFilter(this);
        tv::speaking::unmarkControl(button);
    }
    QObject::disconnect(m_clicked);
    m_button.clear();
}

// Posted, not sent, so the dialog acts only after the current key or mouse handler has returned.
// Nothing happens without a bound button or a window to notify.
void CPmxButton::choose()
{
    QAbstractButton* button = m_button.data();
    if (QWidget* parent = button ? tv::speaking::notifyWindow(button) : nullptr)
        PostMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID(button)), BN_DOUBLECLICKED),
                    reinterpret_cast<LPARAM>(button));
}

// The earlier binding goes first, so that handlers and connections do not pile up. Null therefore
// only unbinds.
void CPmxButton::Attach(QAbstractButton* button)
{
    detach();
    if (!button)
        return;
    m_button = button;
    tv::speaking::markControl(button);
    button->installEventFilter(this);
    SetPreTranslateHandler(button, [this](MSG& msg) { return PreTranslateMessage(msg); });
    // Keys never click here (Space moves, Enter chooses before the button sees it), and a mouse press
    // has chosen already: any other click is a press by a program, such as a screen reader's.
    m_clicked = connect(button, &QAbstractButton::clicked, this, [this] {
        if (!m_mouseDown)
            choose();
    });
}

bool CPmxButton::SubclassDlgItem(int id, QWidget* parent)
{
    auto* button = qobject_cast<QAbstractButton*>(GetDescendantWindow(parent, id));
    if (!button)
        return false;
    Attach(button);
    return true;
}

void CPmxButton::SetFocusPrefix(const char* text)
{
    m_focusPrefix = text ? text : "";
    tv::speaking::describeWindow(m_button.data(), m_focusPrefix);
}

// The caller has checked that a button is bound. Steps run from 1 to count - 1, so each other
// button is tried once and the button itself never. Going back adds count - step, which keeps the
// index from turning negative: at index 0 of 3, step 1 gives (0 + 2) % 3 = 2, the last button.
// Disabled and hidden buttons are passed over; if none is left, the focus stays.
void CPmxButton::moveInGroup(bool next)
{
    QAbstractButton* button = m_button.data();
    std::vector<QAbstractButton*> group;
    if (QButtonGroup* g = button->group()) {
        const QList<QAbstractButton*> buttons = g->buttons();
        group.assign(buttons.begin(), buttons.end());
    } else if (QWidget* parent = button->parentWidget()) {
        for (QObject* child : parent->children())
            if (auto* b = qobject_cast<QAbstractButton*>(child); b && tv::speaking::isMarked(b))
                group.push_back(b);
    }
    const auto self = std::find(group.begin(), group.end(), button);
    if (self == group.end())
        return;
    const auto count = static_cast<std::ptrdiff_t>(group.size());
    const std::ptrdiff_t at = self - group.begin();
    for (std::ptrdiff_t step = 1; step < count; ++step) {
        QAbstractButton* candidate = group[static_cast<size_t>((at + (next ? step : count - step)) % count)];
        if (!candidate->isEnabled() || !candidate->isVisible())
            continue;
        const bool exclusive = button->group() ? button->group()->exclusive() : button->autoExclusive();
        // The check follows the focus without a click: a move never chooses.
        if (exclusive && button->isChecked() && candidate->isCheckable())
            candidate->setChecked(true);
        candidate->setFocus(Qt::TabFocusReason);
        return;
    }
}

// The id is a dynamic property of the direct parent widget, where sibling buttons overwrite each
// other's value. CurrentChoice must be asked with that same widget, which need not be the window
// notifyWindow returns.
void CPmxButton::markCurrent(QAbstractButton* button)
{
    if (QWidget* parent = button->parentWidget())
        parent->setProperty(kCurrentChoiceProperty, GetDlgCtrlID(button));
}

void CPmxButton::SetCurrent()
{
    if (QAbstractButton* button = m_button.data()) {
        markCurrent(button);
        button->setFocus(Qt::TabFocusReason);
    }
}

int CPmxButton::CurrentChoice(const QWidget* parent)
{
    const QVariant id = parent ? parent->property(kCurrentChoiceProperty) : QVariant();
    return id.isValid() ? id.toInt() : 0;
}

bool CPmxButton::PreTranslateMessage(MSG& msg)
{
    QAbstractButton* button = m_button.data();
    if (!button)
        return false;
    const bool shift = currentModifiers() & kShift;
    switch (msg.message) {
    case WM_LBUTTONDOWN:
        // A single click is the double click that carries the choice out; the click goes on as well.
        if (msg.hwnd == button && button->isEnabled())
            choose();
        return false;
    case WM_KEYDOWN:
        switch (msg.wParam) {
        // Consumed even when there is no other button to go to, so the key does not reach the
        // button or the dialog.
        case VK_TAB:
        case VK_SPACE:
            moveInGroup(!shift);
            return true;
        case VK_UP:
        case VK_LEFT:
        case VK_DOWN:
        case VK_RIGHT:
            // Qt's own arrow keys would click a checkable neighbour; here they only move.
            if (currentModifiers() & (kCtrl | kAlt))
                return false;
            moveInGroup(msg.wParam == VK_DOWN || msg.wParam == VK_RIGHT);
            return true;
        case VK_RETURN:
            // With no window to notify, Enter is left to the normal key handling instead of being
            // swallowed.
            if (!tv::speaking::notifyWindow(button))
                return false;
            choose();
            return true;
        default:
            return false;
        }
    case WM_IME_CHAR:
        if (msg.wParam != tv::ime::kFullWidthSpace)
            return false;
        tv::speaking::pressSpace(button);
        return true;
    default:
        return false;
    }
}

bool CPmxButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_button.data()) {
        if (event->type() == QEvent::FocusIn && !m_focused) {
            m_focused = true;
            markCurrent(m_button.data());
            tv::speaking::speakFocus(m_focusPrefix, tv::speaking::captionText(m_button.data()));
        } else if (event->type() == QEvent::FocusOut) {
            m_focused = false;
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            m_mouseDown = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // The button emits its click while it handles the release, after this filter.
            QTimer::singleShot(0, this, [this] { m_mouseDown = false; });
        }
    }
    return QObject::eventFilter(watched, event);
}
