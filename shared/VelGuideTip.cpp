/*
 * Draws a guidance balloon in a window of its own and keeps text, font, shape and position in
 * step. Create claims a class name that one tip of the process can hold, and Destroy gives it
 * back. Once a window exists, changes of text or style go through BuildShape, which measures,
 * resizes and masks. The position depends on the resulting height, so placing has to follow it.
 * Painting comes back from the window to Paint, which uses the same outline and font fallback as
 * the measuring.
 */
#include "shared/VelGuideTip.h"

#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"
#include "platform/ui/SysColors.h"
#include "platform/ui/WindowClass.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>

namespace {

constexpr std::string_view kClassName = "VelGTip";

// The balloon with its pointer for a window of w × h.
QPainterPath shapePath(int w, int h)
{
    // For h = 30, m is 15: the tip of the pointer is at (0, 25) and its base runs from y 10 to 20
    // at x = 15. The balloon starts at x = 10, so the two overlap and unite into one outline.
    const int m = h / 2;
    QPainterPath balloon;
    balloon.addRoundedRect(QRectF(10, 0, w - 10, h), 4, 4);
    QPainterPath pointer;
    pointer.addPolygon(QPolygonF({QPointF(0, m + 10), QPointF(15, m - 5), QPointF(15, m + 5), QPointF(0, m + 10)}));
    return balloon.united(pointer);
}

} // namespace

// The tip's window: paints through its object and never takes the focus.
class GuideTipWindow : public QWidget {
public:
    GuideTipWindow(CVelGuideTip* tip, QWidget* owner)
            : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_tip(tip)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(QString::fromLatin1(kClassName.data(), kClassName.size()));
        setObjectName(windowTitle());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_tip->Paint(painter);
    }

private:
    CVelGuideTip* m_tip;
};

CVelGuideTip::CVelGuideTip() = default;

CVelGuideTip::~CVelGuideTip() { Destroy(); }

QWidget* CVelGuideTip::Create(QWidget* owner)
{
    if (m_window)
        return m_window;
    // Registered until Destroy, also when the window goes with its owner earlier.
    if (m_registered || !tv::ui::registerWindowClass(kClassName))
        return nullptr;
    m_registered = true;
    m_owner = owner;
    auto* window = new GuideTipWindow(this, owner);
    m_window = window;
    // A font chosen by SetStyle before the window existed is kept; otherwise the default is 9
    // points.
    if (!m_font)
        m_font = CreateTipFont(window, tv::cp::sj("ＭＳ Ｐゴシック").c_str(), 90, false);
    BuildShape();
    return m_window;
}

void CVelGuideTip::Destroy()
{
    if (m_window) {
        // Later: the window may be the receiver of the event that ends the tip.
        m_window->hide();
        m_window->deleteLater();
        // Cleared at once, so later calls see no window although its deletion is still pending.
        m_window = nullptr;
    }
    if (m_registered) {
        tv::ui::unregisterWindowClass(kClassName);
        m_registered = false;
    }
    m_owner = nullptr;
    m_font.reset();
    m_text.clear();
    m_spoken.clear();
    m_width = m_height = 0;
}

void CVelGuideTip::SetStyle(const char* face, int size, bool bold, COLORREF frame, COLORREF fill, COLORREF text)
{
    // An unknown face leaves no font, and measuring and painting then both use the application's
    // font.
    m_font = CreateTipFont(m_window, face, size, bold);
    m_frame = frame;
    m_fill = fill;
    m_textColor = text;
    if (m_window)
        BuildShape();
}

void CVelGuideTip::SetText(const char* text, const char* spoken)
{
    m_text = text ? text : "";
    m_spoken = spoken ? spoken : "";
    // Without a window the texts are just kept; Create measures them when it builds the shape.
    if (!m_window)
        return;
    BuildShape();
    Place();
    if (m_window->isVisible())
        m_window->repaint();
}

void CVelGuideTip::MoveTo(int x, int y)
{
    if (!m_window)
        return;
    m_x = x;
    m_y = y;
    m_fixed = 1;
    // y is the bottom edge: y = 200 with a height of 30 puts the top at 170.
    m_window->move(x, y - m_height);
}

void CVelGuideTip::MoveToCaret()
{
    // Set before the window test, so a fixed position can be given up while there is no tip.
    m_fixed = 0;
    if (!m_window)
        return;
    QPoint caret;
    // With no focused widget the owner's top left corner stands in for the caret, and without an
    // owner the screen origin.
    if (QWidget* focus = QApplication::focusWidget())
        caret = focus->mapToGlobal(focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft());
    else if (m_owner)
        caret = m_owner->mapToGlobal(QPoint(0, 0));
    m_window->move(caret.x(), caret.y() - m_height);
}

void CVelGuideTip::Place()
{
    if (m_fixed)
        MoveTo(m_x, m_y);
    else
        MoveToCaret();
}

void CVelGuideTip::Show()
{
    if (!m_window)
        return;
    // Placed anew on each call, and before the window appears, so that an unfixed tip follows a
    // caret that moved while it was hidden.
    Place();
    if (m_window->isHidden())
        m_window->show();
    m_window->repaint();
}

void CVelGuideTip::Hide()
{
    if (m_window && m_window->isVisible())
        m_window->hide();
}

void CVelGuideTip::SpeakGuide()
{
    if (!m_spoken.empty())
        SpeakText(m_spoken.c_str(), 4, 0);
}

std::optional<QFont> CVelGuideTip::CreateTipFont(const QPaintDevice* device, const char* face, int size, bool bold)
{
    if (!face || !tv::fonts::faceAvailable(face))
        return std::nullopt;
    return tv::fonts::createFont(face, size, bold ? 700 : 400, device ? device->logicalDpiY() : 0);
}

QString CVelGuideTip::DisplayText() const
{
    QString text = QString::fromStdString(tv::cp::toUtf8(m_text));
    // Measuring splits at single line feeds, so both uses of the text must see the same breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void CVelGuideTip::MeasureText(int& width, int& height)
{
    const QString text = DisplayText();
    const QFontMetrics fm(m_font ? *m_font : QApplication::font());
    const QStringList lines = text.split(QLatin1Char('\n'));
    width = 0;
    for (const QString& line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    height = static_cast<int>(lines.size()) * fm.height();
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    // A break counts when text follows it: "a\nb" is multi-line, "a\n" is not, though its empty
    // last line still adds to the height.
    m_multiLine = feed >= 0 && feed < text.size() - 1 ? 1 : 0;
}

void CVelGuideTip::BuildShape()
{
    int w = 0, h = 0;
    MeasureText(w, h);
    // A text of 100 × 20 gives a window of 140 × 30. Paint starts 5 below the top, and several
    // lines start at x = 25, clear of the pointer's base at 15.
    m_height = h + 10;
    m_width = w + 40;
    m_window->resize(m_width, m_height);
    m_window->setMask(QRegion(shapePath(m_width, m_height).toFillPolygon().toPolygon()));
}

void CVelGuideTip::Paint(QPainter& painter)
{
    // Destroy zeroes the sizes, so a late paint draws nothing.
    if (m_width <= 0 || m_height <= 0)
        return;
    const QPainterPath shape = shapePath(m_width, m_height);
    painter.fillPath(shape, tv::ui::toQColor(m_fill));
    // A one-pixel frame inside the shape: half of a two-pixel outline, clipped to the shape.
    painter.save();
    painter.setClipPath(shape);
    painter.setPen(QPen(tv::ui::toQColor(m_frame), 2));
    painter.drawPath(shape);
    painter.restore();

    painter.setPen(tv::ui::toQColor(m_textColor));
    painter.setFont(m_font ? *m_font : QApplication::font());
    const QRect area = QRect(0, 0, m_width, m_height).adjusted(m_multiLine ? 25 : 10, 5, 0, 0);
    painter.drawText(area, (m_multiLine ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignTop, DisplayText());
}
