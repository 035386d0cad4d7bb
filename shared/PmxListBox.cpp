/*
 * Hooks a borrowed QListWidget in two places: a pre-translate handler sees its key messages first,
 * and an event filter watches its focus. Attach installs both and detach removes both, on
 * rebinding and on destruction, so no callback keeps a pointer to a dead object.
 * PreTranslateMessage either consumes a message by returning true or rewrites its key and lets it
 * travel on.
 */
#include "shared/PmxListBox.h"

#include "platform/codepage/CodePage.h"
#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "shared/SpeakingControl.h"

#include <QEvent>
#include <QListWidget>

using namespace tv::keys;
using namespace tv::ui;

CPmxListBox::CPmxListBox() = default;

CPmxListBox::~CPmxListBox() { detach(); }

void CPmxListBox::detach()
{
    // The QPointer turns null once the list is destroyed, and then there is nothing left to
    // unhook.
    if (QListWidget* list = m_list.data()) {
        SetPreTranslateHandler(list, {});
        list->removeEventFilter(this);
        tv::speaking::unmarkControl(list);
    }
    m_list.clear();
}

void CPmxListBox::Attach(QListWidget* list)
{
    // Runs before the null check, so Attach(nullptr) simply unbinds.
    detach();
    if (!list)
        return;
    m_list = list;
    tv::speaking::markControl(list);
    list->installEventFilter(this);
    SetPreTranslateHandler(list, [this](MSG& msg) { return PreTranslateMessage(msg); });
}

bool CPmxListBox::SubclassDlgItem(int id, QWidget* parent)
{
    auto* list = qobject_cast<QListWidget*>(GetDescendantWindow(parent, id));
    if (!list)
        return false;
    Attach(list);
    return true;
}

void CPmxListBox::SetFocusPrefix(const char* text) { m_focusPrefix = text ? text : ""; }

bool CPmxListBox::PreTranslateMessage(MSG& msg)
{
    QListWidget* list = m_list.data();
    if (!list)
        return false;
    const bool shift = currentModifiers() & kShift;
    if (msg.message == WM_KEYDOWN) {
        switch (msg.wParam) {
        case VK_RETURN:
            if (QWidget* parent = tv::speaking::notifyWindow(list)) {
                // Posted, not sent: this handler returns before the dialog acts on the choice.
                PostMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID(list)), LBN_DBLCLK),
                            reinterpret_cast<LPARAM>(list));
                return true;
            }
            return false;
        case VK_SPACE:
            // The next or previous item: what Right and Left do in a one-column list box.
            msg.wParam = shift ? VK_UP : VK_DOWN;
            return false;
        case VK_DELETE:
            // The rewritten key is not consumed, so the dialog meets it as an ordinary Enter; the
            // case above, which posts LBN_DBLCLK, is not run for it.
            if (m_options & kDeleteAsEnter)
                msg.wParam = VK_RETURN;
            return false;
        default:
            return false;
        }
    }
    if (msg.message == WM_IME_CHAR && msg.wParam == tv::ime::kFullWidthSpace) {
        tv::speaking::pressSpace(list);
        return true;
    }
    return false;
}

bool CPmxListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list.data()) {
        if (event->type() == QEvent::FocusIn && !m_focused) {
            m_focused = true;
            const QListWidgetItem* item = m_list->currentItem();
            tv::speaking::speakFocus(m_focusPrefix,
                                     item ? tv::cp::fromUtf8(item->text().toStdString()) : std::string());
        } else if (event->type() == QEvent::FocusOut) {
            m_focused = false;
        }
    }
    return QObject::eventFilter(watched, event);
}
