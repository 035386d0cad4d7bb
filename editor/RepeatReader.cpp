/*
 * Takes over a held movement key and repeats its command at the pace of the speech.
 * startRepeatReading looks up the command's key and creates the single RepeatReader, whose
 * application-wide filter then consumes key presses and releases on their way to widgets. Each
 * accepted repeat calls RepeatMove on the control and answers with a tone or the paragraph text.
 * Release of the key, a refused move or stopRepeatReading destroys the reader.
 */
#include "editor/RepeatReader.h"

#include "editor/EditKeyMap.h"
#include "editor/EditPhrases.h"
#include "editor/VelEditCtrl.h"
#include "platform/keys/Keys.h"
#include "shared/SpeechApi.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>

#include <chrono>
#include <memory>
#include <thread>

namespace tv::edit {

// The filter is installed exactly as long as the object lives, so resetting g_reader is what ends
// the following. The control pointer is not owned; stopRepeatReading must run before the control
// is destroyed.
class RepeatReader : public QObject {
public:
    RepeatReader(CVelEditCtrl* ctrl, int command, int vk) : m_ctrl(ctrl), m_command(command), m_vk(vk)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RepeatReader() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        SpeechCallEvents(20);
    }
    CVelEditCtrl* Ctrl() const { return m_ctrl; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CVelEditCtrl* m_ctrl;
    int m_command;
    int m_vk;
};

namespace {

std::unique_ptr<RepeatReader> g_reader;

void pause100() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

} // namespace

bool RepeatReader::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event); // the key's window; the widget sees it next
    auto* key = static_cast<QKeyEvent*>(event);
    const int vk = tv::keys::vkFromEvent(*key);
    if (event->type() == QEvent::KeyRelease) {
        // Auto-repeat can deliver releases as well, so just the real one ends the reading. The
        // reset is queued because a direct one would destroy this object inside its own
        // eventFilter.
        if (vk == m_vk && !key->isAutoRepeat())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { g_reader.reset(); }, Qt::QueuedConnection);
        return true;
    }
    if (vk != m_vk)
        return true;
    if (SpeechGetVStatus() == 1)
        return true; // the repetition follows the speech
    CVelEditCtrl* ctrl = m_ctrl;
    const TextPos& c = ctrl->Caret();
    // At the start of a paragraph's first line the caret stays put and the edge is announced; the
    // pause spaces the announcements while the key is held.
    if (m_command == VECMD_LEFT && c.column == 1 && (c.rec.flags & kLineFirst) != 0 && c.rec.length > 0) {
        say::SayCharThenWord(c.Lead(), c.Trail(), say::kLeftEnd);
        pause100();
        return true;
    }
    if (m_command == VECMD_RIGHT && (c.ch[0] == 13 || c.ch[0] == 26) && c.rec.length > 0) {
        say::SayCharThenWord(c.Lead(), c.Trail(), say::kRightEnd);
        pause100();
        return true;
    }
    const int r = ctrl->RepeatMove(m_command);
    if (r >= kPosRefused) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { g_reader.reset(); }, Qt::QueuedConnection);
        return true;
    }
    const TextPos& n = ctrl->Caret();
    if (m_command == VECMD_LEFT || m_command == VECMD_RIGHT) {
        // A double-byte character at column 9 also fills column 10, so it sounds the tone just as
        // a character at column 10 does.
        if (n.column % 10 == 0 || (n.column % 10 == 9 && n.ch[1] != 0))
            SpeechBeep(3, 10, 0);
    } else if ((n.rec.flags & kLineFirst) != 0 && n.rec.length > 0) {
        // The copy takes exactly length bytes and supplies the terminating NUL.
        SpeakText(std::string(n.rec.text, static_cast<size_t>(n.rec.length)).c_str(), 4, 1);
        pause100();
    } else {
        SpeechBeep(3, 10, 0);
    }
    return true;
}

void startRepeatReading(CVelEditCtrl* ctrl, int command)
{
    if (g_reader)
        return;
    const int key = CommandKey(command);
    if (key == 0 || QCoreApplication::instance() == nullptr)
        return;
    // The low 16 bits drop the modifiers: key word 0x20025 leaves virtual key 0x25.
    g_reader = std::make_unique<RepeatReader>(ctrl, command, key & 0xFFFF);
}

void stopRepeatReading(const CVelEditCtrl* ctrl)
{
    if (g_reader && g_reader->Ctrl() == ctrl)
        g_reader.reset();
}

bool repeatReadingActive() { return g_reader != nullptr; }

} // namespace tv::edit
