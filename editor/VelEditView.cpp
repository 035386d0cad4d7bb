/*
 * Joins Qt to the editor control: Qt events are translated and handed to m_ctrl, and the control
 * works back through the VelEditHost methods, which repaint, scroll, set the bars and place the
 * caret. CaretChanged, the blink timer and paintEvent share the caret's rectangle and its on/off
 * state. Notifications, called directly or sent as a message, meet in OnVelEditNotify, which also
 * keeps m_ready, the flag that holds commands back during reading and replace questions. Static
 * helpers read the shared settings, find the data folders and copy the user files.
 */
#include "editor/VelEditView.h"

#include "editor/VelEditor.h"
#include "platform/keys/Keys.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "shared/RegistryAccess.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextCharFormat>

#include <cstdlib>
#include <cstring>

CVelEditView::CVelEditView(QWidget* parent, const CtrlFactory& makeCtrl)
        : QAbstractScrollArea(parent), m_access(std::make_unique<tv::edit::EditAccessibility>(this))
{
    tv::edit::EditAccessibility::InstallFactory();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // m_ctrl is still null while the control is being built, so CaretChanged and
    // InputMethodChanged test it in case the control calls its host back this early.
    m_ctrl = makeCtrl ? makeCtrl(this) : std::make_unique<CVelEditor>(this);
    CopyUserFiles();
    // The flash time covers one on and one off phase, so each tick takes half: 1000 ms gives 500.
    // A value of 0 or less also gives 500.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    m_blink.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&m_blink, &QTimer::timeout, this, [this] { BlinkCaret(); });
    // Runs from a left press to its release, or until DragTick returns false.
    m_drag.setInterval(50);
    connect(&m_drag, &QTimer::timeout, this, [this] {
        if (!m_ctrl->DragTick())
            m_drag.stop();
    });
}

// The timers stop first because their handlers lead to the control, which then goes while the
// widget it may call back is still whole.
CVelEditView::~CVelEditView()
{
    m_blink.stop();
    m_drag.stop();
    m_ctrl.reset();
}

void CVelEditView::SetCaretBlink(bool blink)
{
    m_blinking = blink;
    m_caretOn = true;
    if (!blink)
        m_blink.stop();
    else if (!m_caret.isNull())
        m_blink.start();
    viewport()->update(m_caret.adjusted(-1, -1, 1, 1));
}

CVelEditor* CVelEditView::Editor() const { return dynamic_cast<CVelEditor*>(m_ctrl.get()); }

intptr_t CVelEditView::OnEditorNotify(int, intptr_t) { return 0; }

// The start and end of reading change the flag before the notification is passed on, so the
// handler already sees the new state.
intptr_t CVelEditView::OnVelEditNotify(int code, intptr_t value)
{
    if (code == tv::edit::VEN_READSTART)
        m_ready = 0;
    else if (code == tv::edit::VEN_READEND)
        m_ready = 1;
    if (code != tv::edit::kNotifyReplaceAsk)
        return OnEditorNotify(code, value);
    // Commands are held back while the question is open; afterwards the editor counts as ready
    // again, whatever the answer was.
    m_ready = 0;
    const intptr_t answer = OnEditorNotify(code, value);
    m_ready = 1;
    return answer;
}

bool CVelEditView::IsCommandReady(bool beep)
{
    const bool ready =
        m_ready != 0 && tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_INRANGEMODE) == 0 && !m_ctrl->RangeModeActive();
    if (!ready && beep)
        m_ctrl->Beep();
    return ready;
}

// Asks for the length, makes room for that many bytes and cuts the string to the number copied, a
// negative answer counting as none. The true depends on the length alone.
bool CVelEditView::GetSelText(std::string& out)
{
    out.clear();
    const auto n = static_cast<int>(tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_GETSELLENGTH));
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    const auto got =
        static_cast<int>(tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_GETSELTEXT, static_cast<tv::ui::WPARAM>(n),
                                             reinterpret_cast<tv::ui::LPARAM>(out.data())));
    out.resize(static_cast<size_t>(std::max(0, got)));
    return true;
}

// The block can live on the stack because SendMessage has done its work when it returns. Loading
// leaves early, so only the storing branch marks the text as saved.
void CVelEditView::Serialize(tv::edit::VelArchive& archive)
{
    tv::edit::VelArchiveBlock block;
    block.archive = &archive;
    const auto lParam = reinterpret_cast<tv::ui::LPARAM>(&block);
    if (!archive.storing) {
        tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_LOAD, 0, lParam);
        return;
    }
    tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_SAVE, 0, lParam);
    tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_SETSAVED);
}

bool CVelEditView::OnSpeechCommand(const char* name)
{
    using namespace tv::edit;
    if (name == nullptr || m_ctrl->Composing())
        return false;
    static const struct {
        const char* name;
        int command;
    } kCommands[] = {{"ReadAll", VECMD_READALL},
                     {"ReadCurLine", VECMD_READCURLINE},
                     {"ReadCurLineFront", VECMD_READCURLINEFRONT},
                     {"ReadCurLineAfter", VECMD_READCURLINEAFTER},
                     {"ReadCurPos", VECMD_READCURPOS},
                     {"ReadCurAtrb", VECMD_READCURATRB},
                     {"ReadCurCode", VECMD_READCURCODE},
                     {"ReadCurBraile", VECMD_READCURBRAILE},
                     {"ReadAgain", VECMD_READAGAIN}};
    for (const auto& c : kCommands) {
        if (std::strcmp(c.name, name) != 0)
            continue;
        // ReadAll is claimed but does nothing while the editor isn't ready; the other commands are
        // sent even then.
        if (c.command != VECMD_READALL || m_ready != 0)
            tv::ui::SendMessage(this, tv::ui::WM_VELEDIT_COMMAND, static_cast<tv::ui::WPARAM>(c.command));
        return true;
    }
    return false;
}

tv::ui::LRESULT CVelEditView::windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                                         bool& handled)
{
    if (message == tv::ui::WM_VELEDIT_NOTIFY)
        return OnVelEditNotify(static_cast<int>(wParam), lParam);
    // The range ends just below WM_VELEDIT_NOTIFY, which is dealt with above. With a plain control
    // installed these messages answer 0 and still count as handled; anything else clears handled
    // and is left to the caller.
    if (message >= tv::ui::WM_VELEDIT_ENUMSTART && message < tv::ui::WM_VELEDIT_NOTIFY) {
        if (CVelEditor* editor = Editor())
            return editor->WindowMessage(message, wParam, lParam);
        return 0;
    }
    handled = false;
    return 0;
}

// ---- settings and folders ----

namespace {

constexpr const char* kCommonSettings = "Software\\QRW\\Quillo\\Common Settings";
constexpr const char* kDirectories = "Software\\QRW\\Quillo\\Directories";
constexpr const char* kQuilloSettings = "Software\\QRW\\Quillo\\Settings";

} // namespace

// Mask bits add up, so 5 reads the cursor and reading groups; fields of groups left out keep what
// they held. A null target does nothing.
void CVelEditView::LoadSettings(VelEditSettings* s, int mask)
{
    if (s == nullptr)
        return;
    CRegistryAccess reg;
    reg.SetKey(HKEY_CURRENT_USER, kCommonSettings, KEY_READ);
    auto b = [&](const char* name, int def) { return reg.GetBool(name, def) != 0 ? 1 : 0; };
    auto i = [&](const char* name, int def) { return reg.GetInt(name, def); };
    if ((mask & kSettingsCursor) != 0) {
        s->freeCursor = b("cuFreeCursor", 0);
        s->pagekeyScroll = i("cuPagekeyScroll", 1);
        // Above 4 the value is dropped for the default, so a stored 9 becomes 1.
        if (s->pagekeyScroll > 4)
            s->pagekeyScroll = 1;
        s->caretType = i("cuCaretType", 0);
        s->caretUnblink = b("cuCaretUnblink", 0);
        s->scrollLines = i("cuScrollLines", 1);
    }
    if ((mask & kSettingsEditing) != 0) {
        s->shiftSelection = b("edShiftSelection", 0);
        s->copyRangeClear = b("edCopyRangeClear", 0);
        s->quickFind = b("edQuickFind", 0);
        s->lineDivideKey = i("edLineDiviedKey", 0);
    }
    if ((mask & kSettingsReading) != 0) {
        s->upDownRepeat = b("reUpDownRepeatAction", 0);
        s->leftRightRepeat = b("reLeftRightRepeatAction", 0);
        s->editBeep = b("reEditBeep", 1);
        s->readSpace = i("reReadSpace", 0);
        s->readBlank = i("reReadBlank", 0);
        s->oneLineReadFromTop = i("reOneLineReadFromTop", 0);
        s->readSelected = i("reReadSelected", 1);
        s->findReadCursorAfter = b("reFindReadCursorAfter", 1);
        s->findReadCursorPos = b("reFindReadCursorPos", 1);
        s->readCancelDMLike = b("reReadCancelDMLike", 0);
        s->readCursorPosFormat = i("reReadCursorPosFormat", 0);
        s->readBunsetu = b("reReadBunsetu", 0);
    }
    if ((mask & kSettingsMail) != 0) {
        std::string quotes;
        reg.GetString("mlQuotations", quotes, tv::cp::sj(">|＞〉》").c_str());
        // Clearing the field and copying at most 127 bytes keeps it terminated.
        std::memset(s->quotations, 0, sizeof s->quotations);
        std::memcpy(s->quotations, quotes.data(), std::min(quotes.size(), sizeof s->quotations - 1));
        s->colorQuotedLine = b("mlColoringQuotedLine", 1);
        s->pitchChgQuotedLine = i("mlPitchChgQuotedLine", 0);
        if (s->pitchChgQuotedLine > 8)
            s->pitchChgQuotedLine = 0;
        s->readSkipQuotations = b("mlReadSkipQuotations", 1);
        s->readSkipCR = b("mlReadSkipCR", 1);
        s->readBriefURL = b("mlReadBriefURL", 0);
    }
}

// XDG_DATA_HOME counts only as an absolute path; otherwise HOME=/home/me gives
// /home/me/.local/share/QRW/Quillo. With neither, the result is an empty path, which a caller has
// to test as CopyUserFiles does.
std::filesystem::path CVelEditView::GetUserDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        base = std::filesystem::path(home) / ".local" / "share";
    else
        return {};
    return base / "QRW" / "Quillo";
}

std::filesystem::path CVelEditView::GetEditorDataFolder()
{
    std::string folder;
    {
        CRegistryAccess reg;
        reg.SetKey(HKEY_CURRENT_USER, kCommonSettings, KEY_READ);
        reg.GetString("dtDataFolder", folder, "");
    }
    // The machine's key is asked before the user's, and the loop stops as soon as an earlier step
    // has found a folder.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (!folder.empty())
            break;
        CRegistryAccess reg;
        reg.SetKey(root, kDirectories, KEY_READ);
        reg.GetString("ProductDir", folder, "");
    }
    if (folder.empty())
        return tv::os::productDir();
    return tv::os::toFsPath(folder);
}

// Called by each view's constructor; once the UserSetup mark is stored, later calls end at the
// first test.
int CVelEditView::CopyUserFiles()
{
    CRegistryAccess settings;
    settings.SetKey(HKEY_CURRENT_USER, kQuilloSettings, KEY_ALL_ACCESS);
    if (settings.GetBool("UserSetup", 0) != 0)
        return 0;
    const std::filesystem::path from = GetEditorDataFolder() / "User";
    const std::filesystem::path to = GetUserDataFolder();
    std::error_code ec;
    if (to.empty() || !std::filesystem::is_directory(from, ec))
        return 0; // tried again next time
    std::filesystem::create_directories(to, ec);
    if (ec)
        return 0;
    int copied = 0;
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        any = true;
        // never over a file of the user's (skip_existing also keeps a file created meanwhile)
        if (std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                       std::filesystem::copy_options::skip_existing, ec))
            ++copied;
    }
    // One regular file seen is enough to store the mark: when all of them exist already, copied
    // stays 0 and the setup still counts as done. An empty folder leaves the mark unset.
    if (any) {
        settings.Create();
        settings.WriteInt("UserSetup", 1);
    }
    return copied;
}

// ---- host ----

QSize CVelEditView::ClientSize() const { return viewport()->size(); }

void CVelEditView::UpdateRect(const QRect& rect)
{
    if (rect.isEmpty())
        viewport()->update();
    else
        viewport()->update(rect);
}

void CVelEditView::ScrollContents(int dx, int dy, const QRect& rect) { viewport()->scroll(dx, dy, rect); }

// Turns a range that includes the page into Qt's range of first positions: 0 to 99 with a page of
// 20 ends at 80. A page larger than the range leaves a single position.
void CVelEditView::SetScrollBar(Qt::Orientation bar, int minimum, int maximum, int page, int position, bool enabled)
{
    QScrollBar* s = bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // Setting range and value can call scrollContentsBy at once; the flag keeps that from reaching
    // the control as a scroll by the user.
    m_settingBars = true;
    s->setRange(minimum, std::max(minimum, maximum - page + 1));
    s->setPageStep(page);
    s->setSingleStep(1);
    s->setValue(position);
    s->setEnabled(enabled);
    m_settingBars = false;
}

void CVelEditView::ShowScrollBar(Qt::Orientation bar, bool shown)
{
    const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (bar == Qt::Vertical)
        setVerticalScrollBarPolicy(policy);
    else
        setHorizontalScrollBarPolicy(policy);
}

bool CVelEditView::HasFocus() const { return hasFocus(); }

// Each call turns the caret on and, when blinking, restarts the interval, so it stays visible
// while it moves. A null rectangle means no caret and stops the timer. Input methods are told only
// when the rectangle really changed.
void CVelEditView::CaretChanged(const QRect& rect)
{
    const bool moved = rect != m_caret;
    m_caret = rect;
    m_caretOn = true;
    if (rect.isNull() || !m_blinking)
        m_blink.stop();
    else
        m_blink.start();
    if (moved && !rect.isNull())
        updateMicroFocus();
    if (m_ctrl)
        m_access->CaretMoved();
}

intptr_t CVelEditView::Notify(int code, intptr_t value) { return OnVelEditNotify(code, value); }

void CVelEditView::SetCursorShape(Qt::CursorShape shape) { viewport()->setCursor(shape); }

// Without the focus only the attribute changes, because the application's input method serves the
// focused object.
void CVelEditView::InputMethodChanged(bool reset)
{
    setAttribute(Qt::WA_InputMethodEnabled, m_ctrl == nullptr || m_ctrl->InputMethodEnabled());
    if (!hasFocus())
        return;
    if (reset)
        QGuiApplication::inputMethod()->reset();
    QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

// Queued, so the control's current call finishes first; with this as the context, Qt drops the
// call if the widget is gone by then.
void CVelEditView::FlushTypedLater()
{
    QMetaObject::invokeMethod(
        this, [this] { m_ctrl->FlushTyped(); }, Qt::QueuedConnection);
}

// While composing, the rectangle stays at the start of the composition, so an input method's
// window doesn't follow the caret. Surrounding text is reported as empty, and cursor and anchor at
// 0 agree with that.
QVariant CVelEditView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return m_ctrl->InputMethodEnabled();
    case Qt::ImCursorRectangle:
        return m_ctrl->Composing() ? QRectF(m_ctrl->CompositionStartRect())
                                   : QRectF(m_caret.isNull() ? m_ctrl->CompositionStartRect() : m_caret);
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- events ----

bool CVelEditView::event(QEvent* event)
{
    // Tab and Shift+Tab are the editor's, not the focus chain's
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// The control is offered the virtual key first and the character only if it declines. What it
// takes in neither form is ignored and goes on to the parent.
void CVelEditView::keyPressEvent(QKeyEvent* event)
{
    using namespace tv::keys;
    const unsigned mods = modifiersFromQt(event->modifiers());
    int vk = vkFromEvent(*event);
    // Qt reports Shift+Tab as a key of its own; here it becomes Tab, with Shift left in mods.
    if (event->key() == Qt::Key_Backtab)
        vk = VK_TAB;
    if (m_ctrl->OnKeyDown(vk, mods, event->isAutoRepeat(), isExtendedKey(*event))) {
        event->accept();
        return;
    }
    // Tab, Enter and Backspace get fixed characters in place of the event's text: Enter gives CR,
    // Ctrl+Enter LF. With Alt held no character is passed on.
    QString text = event->text();
    if (vk == VK_TAB)
        text = QStringLiteral("\t");
    else if (vk == VK_RETURN)
        text = (mods & kCtrl) != 0 ? QStringLiteral("\n") : QStringLiteral("\r");
    else if (vk == VK_BACK)
        text = QStringLiteral("\b");
    if ((mods & kAlt) == 0 && !text.isEmpty() && m_ctrl->OnChar(text, mods)) {
        event->accept();
        return;
    }
    event->ignore();
}

void CVelEditView::keyReleaseEvent(QKeyEvent* event)
{
    m_ctrl->OnKeyUp(tv::keys::vkFromEvent(*event), event->isAutoRepeat());
    event->ignore();
}

void CVelEditView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    m_ctrl->Paint(p, event->region());
    if (!m_caret.isNull() && m_caretOn) {
        // XOR with white inverts the pixels under the caret, 0x3366CC becoming 0xCC9933, so it
        // shows on light and dark ground. It has to follow Paint, which would otherwise cover it.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(m_caret, Qt::white);
    }
}

void CVelEditView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_ctrl->OnSize(viewport()->width(), viewport()->height());
}

void CVelEditView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_ctrl->OnSetFocus();
}

void CVelEditView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_ctrl->OnKillFocus();
}

// The base class isn't called, so Qt moves nothing itself: the control gets the bar's new position
// and does the scrolling. The deltas only tell which bar moved.
void CVelEditView::scrollContentsBy(int dx, int dy)
{
    if (m_settingBars)
        return;
    if (dy != 0)
        m_ctrl->OnVScroll(0, verticalScrollBar()->value());
    if (dx != 0)
        m_ctrl->OnHScroll(0, horizontalScrollBar()->value());
}

void CVelEditView::wheelEvent(QWheelEvent* event)
{
    m_ctrl->OnMouseWheel(event->angleDelta().y());
    event->accept();
}

void CVelEditView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_ctrl->OnLButtonDown(at);
        // The timer keeps a drag going while the mouse is held still and no move events arrive.
        m_drag.start();
    } else if (event->button() == Qt::RightButton) {
        m_ctrl->OnRButtonDown(at, (event->buttons() & Qt::LeftButton) != 0);
    }
    event->accept();
}

void CVelEditView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Stopped before the control hears of the release, so no tick follows it.
        m_drag.stop();
        m_ctrl->OnLButtonUp(event->position().toPoint());
    }
    event->accept();
}

void CVelEditView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_ctrl->OnLButtonDblClk(event->position().toPoint());
    event->accept();
}

void CVelEditView::mouseMoveEvent(QMouseEvent* event)
{
    m_ctrl->OnMouseMove(event->position().toPoint(), (event->buttons() & Qt::LeftButton) != 0);
    event->accept();
}

// One event can both commit text and carry a new preedit, so the commit goes first. When both are
// empty during a composition, an empty commit ends it; outside one, nothing happens.
void CVelEditView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty() || (event->preeditString().isEmpty() && m_ctrl->Composing()))
        m_ctrl->OnCommit(event->commitString());
    const QString preedit = event->preeditString();
    if (!preedit.isEmpty()) {
        int cursor = static_cast<int>(preedit.size());
        std::vector<int> attributes(static_cast<size_t>(preedit.size()), 0);
        for (const QInputMethodEvent::Attribute& a : event->attributes()) {
            if (a.type == QInputMethodEvent::Cursor) {
                cursor = a.start;
            } else if (a.type == QInputMethodEvent::TextFormat) {
                const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
                const int value = f.background().style() != Qt::NoBrush ? 1 : 0;
                // Clipped to the preedit: with 5 units, start 3 and length 4 set only units 3 and
                // 4.
                for (int i = a.start; i < a.start + a.length && i < static_cast<int>(attributes.size()); ++i)
                    if (i >= 0)
                        attributes[static_cast<size_t>(i)] = value;
            }
        }
        m_ctrl->OnComposition(preedit, cursor, attributes);
    }
    event->accept();
}

// Flips the state and asks for a repaint, leaving it to paintEvent to draw the caret or not; the
// area has a pixel to spare on each side.
void CVelEditView::BlinkCaret()
{
    m_caretOn = !m_caretOn;
    viewport()->update(m_caret.adjusted(-1, -1, 1, 1));
}
