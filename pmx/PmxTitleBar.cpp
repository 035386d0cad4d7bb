/*
 * Draws a one-line caption whose height follows from its font, margins and borders. Create
 * measures the font and takes the border widths from the layout, so SetLayout has to come before
 * it. Activation swaps the current colour pair between the caller's active colours and the
 * system's inactive ones, and painting uses that pair alone.
 */
#include "pmx/PmxTitleBar.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/SysColors.h"

#include <QFontMetrics>
#include <QPainter>

using tv::ui::sysColor;
using tv::ui::toQColor;

CPmxTitleBar::CPmxTitleBar()
        : m_curText(sysColor(tv::ui::COLOR_INACTIVECAPTIONTEXT)), m_curBkgd(sysColor(tv::ui::COLOR_INACTIVECAPTION))
{
    setAttribute(Qt::WA_OpaquePaintEvent); // never erased
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool CPmxTitleBar::Create(QWidget* parentFrame)
{
    if (!parentFrame)
        return false;
    m_parentFrame = parentFrame;
    CPmxSettings::CreateFont(this, &m_layout.font, &m_font);
    const QFontMetrics metrics(m_font);
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('A'));
    // The bottom margin is stored as a negative offset, so subtracting it adds: a font height of
    // 16 gives 16 + 1 + 1 = 18.
    m_lineHeight = metrics.height() + m_margin[1] - m_margin[3];
    // An edge line takes two more pixels of border. The bottom value is negative because
    // paintEvent passes it to adjusted.
    m_border[1] = m_layout.topLine ? 5 : 3;
    m_border[3] = m_layout.bottomLine ? -5 : -3;
    updateGeometry();
    return true;
}

QSize CPmxTitleBar::CalcFixedLayout() const
{
    const int width = m_parentFrame ? m_parentFrame->width() : 0;
    // A line height of 18 with borders 5 and -3 makes 26.
    return {width, m_lineHeight + m_border[1] - m_border[3]};
}

void CPmxTitleBar::SetTitle(const std::string& text, bool redraw)
{
    m_title = text;
    // The title is painted, not held by a label, so assistive technology gets it from here.
    setAccessibleName(QString::fromStdString(tv::cp::toUtf8(text)));
    if (redraw)
        repaint();
}

void CPmxTitleBar::SetActive(bool active)
{
    // Active colours set while the bar is already active show only after it has been inactive and
    // becomes active again.
    if (active != m_active) {
        m_curText = active ? m_activeText : sysColor(tv::ui::COLOR_INACTIVECAPTIONTEXT);
        m_curBkgd = active ? m_activeBkgd : sysColor(tv::ui::COLOR_INACTIVECAPTION);
        repaint();
    }
    m_active = active;
}

void CPmxTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, toQColor(sysColor(tv::ui::COLOR_BTNFACE)));
    if (m_layout.topLine) {
        p.setPen(toQColor(sysColor(tv::ui::COLOR_BTNSHADOW)));
        p.drawLine(0, 0, r.width() - 1, 0);
        p.setPen(toQColor(sysColor(tv::ui::COLOR_BTNHIGHLIGHT)));
        p.drawLine(0, 1, r.width() - 1, 1);
    }
    if (m_layout.bottomLine) {
        p.setPen(toQColor(sysColor(tv::ui::COLOR_BTNSHADOW)));
        p.drawLine(0, r.height() - 1, r.width() - 1, r.height() - 1);
    }
    const QRect inner = r.adjusted(m_border[0], m_border[1], m_border[2], m_border[3]);
    p.fillRect(inner, toQColor(m_curBkgd));
    p.setFont(m_font);
    p.setPen(toQColor(m_curText));
    const QFontMetrics metrics(m_font);
    // The baseline lies one ascent below the top border and margin.
    p.drawText(m_margin[0], m_margin[1] + m_border[1] + metrics.ascent(),
               QString::fromStdString(tv::cp::toUtf8(m_title)));
}
