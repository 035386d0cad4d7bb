#include "editor/VelEditView.h"

#include "platform/keys/Keys.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextCharFormat>

CVelEditView::CVelEditView(QWidget* parent, const CtrlFactory& makeCtrl) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ctrl = makeCtrl ? makeCtrl(this) : std::make_unique<CVelEditCtrl>(this);
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    m_blink.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&m_blink, &QTimer::timeout, this, [this] { BlinkCaret(); });
    m_drag.setInterval(50);
    connect(&m_drag, &QTimer::timeout, this, [this] {
        if (!m_ctrl->DragTick())
            m_drag.stop();
    });
}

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

intptr_t CVelEditView::OnEditorNotify(int, intptr_t) { return 0; }

bool CVelEditView::IsCommandReady(bool beep)
{
    const bool ready = m_ctrl->ReadOnly() == 0 && !m_ctrl->RangeModeActive();
    if (!ready && beep)
        m_ctrl->Beep();
    return ready;
}

bool CVelEditView::GetSelText(std::string& out) const
{
    if (!m_ctrl->HasSelection())
        return false;
    out = m_ctrl->SelectedText();
    return true;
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

void CVelEditView::SetScrollBar(Qt::Orientation bar, int minimum, int maximum, int page, int position, bool enabled)
{
    QScrollBar* s = bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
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

void CVelEditView::CaretChanged(const QRect& rect)
{
    const bool moved = rect != m_caret;
    m_caret = rect;
    m_caretOn = true;
    if (rect.isNull() || !m_blinking)
        m_blink.stop();
    else
        m_blink.start();
    if (moved && !rect.isNull()) {
        updateMicroFocus();
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent ev(this, m_ctrl->Caret().column - 1);
            QAccessible::updateAccessibility(&ev);
        }
    }
}

intptr_t CVelEditView::Notify(int code, intptr_t value) { return OnEditorNotify(code, value); }

void CVelEditView::SetCursorShape(Qt::CursorShape shape) { viewport()->setCursor(shape); }

void CVelEditView::InputMethodChanged(bool reset)
{
    setAttribute(Qt::WA_InputMethodEnabled, m_ctrl == nullptr || m_ctrl->InputMethodEnabled());
    if (!hasFocus())
        return;
    if (reset)
        QGuiApplication::inputMethod()->reset();
    QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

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

void CVelEditView::keyPressEvent(QKeyEvent* event)
{
    using namespace tv::keys;
    const unsigned mods = modifiersFromQt(event->modifiers());
    int vk = vkFromEvent(*event);
    if (event->key() == Qt::Key_Backtab)
        vk = VK_TAB;
    if (m_ctrl->OnKeyDown(vk, mods, event->isAutoRepeat(), isExtendedKey(*event))) {
        event->accept();
        return;
    }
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
        m_drag.start();
    } else if (event->button() == Qt::RightButton) {
        m_ctrl->OnRButtonDown(at, (event->buttons() & Qt::LeftButton) != 0);
    }
    event->accept();
}

void CVelEditView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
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
                for (int i = a.start; i < a.start + a.length && i < static_cast<int>(attributes.size()); ++i)
                    if (i >= 0)
                        attributes[static_cast<size_t>(i)] = value;
            }
        }
        m_ctrl->OnComposition(preedit, cursor, attributes);
    }
    event->accept();
}

void CVelEditView::BlinkCaret()
{
    m_caretOn = !m_caretOn;
    viewport()->update(m_caret.adjusted(-1, -1, 1, 1));
}
