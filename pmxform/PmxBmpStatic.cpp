/*
 * Paints a small icon over a label's text and puts text into status bar panes. The bitmap is kept
 * as given; at each paint a square copy is made, its green surround is recoloured to the parent's
 * window colour, and the result is stretched over the area of two spaces. The hover flag merely
 * adds a raised frame, and the form that owns the label switches it.
 */
#include "pmxform/PmxBmpStatic.h"

#include "platform/codepage/CodePage.h"

#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>

#include <vector>

CPmxBmpStatic::CPmxBmpStatic(QWidget* parent) : QLabel(parent) { setMouseTracking(true); }

void CPmxBmpStatic::SetBitmap(const QPixmap& bitmap)
{
    m_bitmap = bitmap;
    update();
}

BOOL CPmxBmpStatic::SetHoverAllowed(BOOL allowed)
{
    const BOOL old = m_hoverAllowed;
    m_hoverAllowed = allowed ? 1 : 0;
    return old;
}

void CPmxBmpStatic::SetHover(BOOL hover)
{
    // Mouse moves call this repeatedly, so an unchanged state causes no repaint.
    if ((hover != 0) == (m_hover != 0))
        return;
    m_hover = hover ? 1 : 0;
    update();
}

QImage CPmxBmpStatic::WorkImage(const QColor& background) const
{
    // The height gives both sides: a 32 by 16 bitmap shows its left 16 columns. Without a bitmap
    // the side is 0, and the test below returns before the fill.
    const int side = m_bitmap.height();
    // This format reads back with full alpha, as qRgb builds its values, so the comparison with
    // green is exact.
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.drawPixmap(0, 0, m_bitmap);
    }
    // Flood fill of the green area connected to the top-left pixel.
    const QRgb green = qRgb(0, 0x80, 0);
    if (side == 0 || image.pixel(0, 0) != green)
        return image;
    const QRgb fill = background.rgb();
    std::vector<QPoint> stack{{0, 0}};
    while (!stack.empty()) {
        const QPoint pt = stack.back();
        stack.pop_back();
        // Neighbours are pushed unchecked, so the range test has to come before the pixel is read.
        if (pt.x() < 0 || pt.y() < 0 || pt.x() >= side || pt.y() >= side || image.pixel(pt) != green)
            continue;
        image.setPixel(pt, fill);
        stack.insert(stack.end(), {QPoint(pt.x() + 1, pt.y()), QPoint(pt.x() - 1, pt.y()), QPoint(pt.x(), pt.y() + 1),
                                   QPoint(pt.x(), pt.y() - 1)});
    }
    return image;
}

void CPmxBmpStatic::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!m_hoverAllowed || m_bitmap.isNull())
        return;
    const QColor background = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : Qt::white;
    // The icon follows the font: a larger zoom gives a larger icon.
    const QSize size(fontMetrics().horizontalAdvance(QStringLiteral("  ")), fontMetrics().height());
    QPainter p(this);
    p.drawImage(QRect(QPoint(0, 0), size), WorkImage(background));
    if (m_hover) {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = rect();
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
    }
}

QWidget* SetStatusPaneText(QWidget* frame, const char* text, int pane)
{
    auto* bar = frame ? frame->findChild<QStatusBar*>() : nullptr;
    if (!bar)
        return nullptr;
    const QString t = QString::fromStdString(tv::cp::toUtf8(text ? text : ""));
    // Zero and negative panes both go to the message area; a null text shows as empty.
    if (pane <= 0) {
        bar->showMessage(t);
        return bar;
    }
    // The object name is the key for later calls: pane 2 is created as "pane2" and found again by
    // that name.
    const QString name = QStringLiteral("pane%1").arg(pane);
    auto* label = bar->findChild<QLabel*>(name);
    if (!label) {
        label = new QLabel(bar);
        label->setObjectName(name);
        bar->addPermanentWidget(label);
    }
    label->setText(t);
    return bar;
}
