/*
 * Divides a control's height between two stacked rows, and a bar's height between a text strip and
 * the child view below it. The splitter remembers a ratio instead of pixels: a drag updates it,
 * and each resize turns it back into a height for row 0. The view bar derives the strip's full
 * height from its font and lines, while the current height is either that or zero and decides
 * where the child starts. Both send activation to the control frame's activation frame, so the
 * frame that really tracks the active view learns of it.
 */
#include "pmx/PmxSplitter.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/SysColors.h"
#include "pmx/PmxFrame.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>

#include <algorithm>

using namespace tv::ui;

CPmxSplitter::CPmxSplitter(CPmxFrame* frame, QWidget* parent) : StaticSplitter(2, 1, parent), m_frame(frame)
{
    m_settings.Load(0x10);
    setChildrenCollapsible(true);
    setHandleWidth(7);
    // The bar between the panes is painted afresh: after a zoom change it showed the old text.
    setAutoFillBackground(true);
    // Handle 1 is the bar between the rows, as Qt keeps handle 0 hidden; the filter lets
    // eventFilter paint it.
    if (QSplitterHandle* strip = handle(1))
        strip->installEventFilter(this);
    connect(this, &QSplitter::splitterMoved, this, [this](int, int) {
        // A single row leaves the ratio alone, so that returning to the split restores the former
        // division.
        if (m_split && count() >= 2)
            m_ratio = RatioFromDrag(sizes().value(0), height(), m_ratio);
    });
}

double CPmxSplitter::RatioFromDrag(int row0Height, int clientHeight, double oldRatio)
{
    if (clientHeight <= 0)
        return oldRatio;
    // Row 0 at 120 of 400 gives 0.3; the cast keeps the division from being cut to whole numbers.
    return std::clamp(static_cast<double>(row0Height) / clientHeight, 0.0, 1.0);
}

// Stores the ratio without moving anything; RecalcRows or a later resize applies it.
void CPmxSplitter::SetSplitRatio(double ratio) { m_ratio = std::clamp(ratio, 0.0, 1.0); }

void CPmxSplitter::SetSplitMode(bool split, int row, bool layout)
{
    // While split, the row argument does not matter; with one row alone, a different row still
    // counts as a change.
    if (split == m_split && (split || row == m_singleRow))
        return;
    m_split = split;
    if (split) {
        setHandleWidth(7);
        m_singleRow = -1;
        // At a height of 500 and the initial ratio of 0.4, row 0 gets 200.
        SetRowInfo(0, static_cast<int>(height() * m_ratio), 0);
    } else {
        setHandleWidth(2);
        m_singleRow = row;
        // Row 1 alone is expressed as row 0 with no height.
        SetRowInfo(0, row == 0 ? height() : 0, 0);
    }
    if (QSplitterHandle* h = handle(1))
        h->setEnabled(split); // a single row cannot be dragged
    if (layout)
        RecalcLayout();
}

void CPmxSplitter::RecalcRows(bool layout)
{
    if (!m_split && m_singleRow >= 0)
        SetRowInfo(0, m_singleRow == 0 ? height() : 0, 0);
    else if (m_split && count() > 1 && GetPane(0, 0))
        SetRowInfo(0, std::max(0, static_cast<int>(height() * m_ratio)), 0);
    if (layout)
        RecalcLayout();
}

void CPmxSplitter::resizeEvent(QResizeEvent* event)
{
    StaticSplitter::resizeEvent(event);
    // The rows are derived again from the new height: at ratio 0.4, growing from 500 to 800 moves
    // row 0 from 200 to 320.
    RecalcRows(true);
}

QWidget* CPmxSplitter::GetActivePane(int* row, int* col) const
{
    // In frame mode the base class knows the active pane; otherwise the frame's top active view is
    // asked, then the keyboard focus.
    if (!m_frame || m_frame->IsFrameMode())
        return StaticSplitter::GetActivePane(row, col);
    QWidget* candidate = m_frame->GetTopActiveView();
    if (!candidate)
        candidate = QApplication::focusWidget();
    // Only a direct child of the splitter has an index. For another widget the result is null and
    // row and col stay unwritten.
    const int i = candidate ? indexOf(candidate) : -1;
    if (i < 0)
        return nullptr;
    if (row)
        *row = i;
    if (col)
        *col = 0;
    return candidate;
}

void CPmxSplitter::SetActivePane(int row, int col, QWidget* window)
{
    QWidget* pane = window ? window : GetPane(row, col);
    if (!pane)
        return;
    if (m_frame && m_frame->IsViewMode()) {
        Frame* activation = m_frame->GetActivationFrame();
        // A pane that is no View cannot become the frame's active view, so it just gets the focus.
        if (activation && dynamic_cast<View*>(pane))
            activation->SetActiveView(pane, true);
        else
            pane->setFocus();
        return;
    }
    StaticSplitter::SetActivePane(row, col);
}

// ---- View bar ----

CPmxViewBar::CPmxViewBar(CPmxFrame* frame) : m_frame(frame)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_settings.Load(PMXS_PMXVIEWBAR);
    recomputeStrip();
}

Frame* CPmxViewBar::GetParentFrame() const { return m_frame ? m_frame->GetActivationFrame() : View::GetParentFrame(); }

void CPmxViewBar::SetLayout(const PmxViewBarLayout& layout)
{
    // The child is positioned in the bar's coordinates, so the bar has to be its parent.
    if (layout.childView && layout.childView->parentWidget() != this)
        layout.childView->setParent(this);
    // This copies the pointer to the lines, not the text: the vector must outlive its use here,
    // since paintEvent reads it later.
    m_layout = layout;
    // recomputeStrip sets the current height to the full one, which would bring a hidden strip
    // back.
    if (m_shown)
        recomputeStrip();
    placeChild();
}

void CPmxViewBar::recomputeStrip()
{
    CPmxSettings::CreateFont(this, &m_layout.font, &m_font);
    const int old = m_fullHeight;
    const size_t lines = m_layout.lines ? m_layout.lines->size() : 0;
    if (lines > 0) {
        m_charHeight = QFontMetrics(m_font).height();
        const int n = static_cast<int>(lines);
        // Gaps lie only between lines: three lines of height 12 with gap 1 and margins of 2 need
        // 36 + 2 + 4 = 42.
        m_fullHeight = n * m_charHeight + (n - 1) * m_layout.lineGap + m_layout.bottomMargin + m_layout.topMargin;
    } else {
        m_fullHeight = 0;
    }
    m_curHeight = m_fullHeight;
    if (old != m_fullHeight)
        placeChild();
}

void CPmxViewBar::ShowStrip(bool show)
{
    m_shown = show;
    // The height tests make repeated calls harmless, and a strip without lines stays at zero
    // height.
    if (show && m_curHeight == 0 && m_fullHeight > 0) {
        m_curHeight = m_fullHeight;
        placeChild();
    } else if (!show && m_curHeight > 0) {
        m_curHeight = 0;
        placeChild();
    }
}

QRect CPmxViewBar::ClientRect() const
{
    // The bar reaches one pixel over its left and top edges (and, in view mode, its bottom edge), so
    // that its lines meet the borders around it; without a frame it has no client area.
    if (!m_frame)
        return {};
    return rect().adjusted(-1, -1, 0, m_frame->IsViewMode() ? 1 : 0);
}

void CPmxViewBar::placeChild()
{
    QWidget* child = m_layout.childView;
    // The client area starts at -1, so a strip of 40 puts the child's top at 39. With the strip
    // hidden the child fills the whole area.
    const QRect below = ClientRect().adjusted(0, m_curHeight, 0, 0);
    if (child && !below.isEmpty())
        child->setGeometry(below);
    update();
}

void CPmxViewBar::resizeEvent(QResizeEvent*) { placeChild(); }

void CPmxViewBar::paintEvent(QPaintEvent*)
{
    const QRect client = ClientRect();
    if (client.isEmpty() || m_curHeight <= 0)
        return;
    QPainter p(this);
    // The origin is now one pixel outside the widget's top left corner, so the dark lines drawn at
    // 0 are clipped away by the widget's edge.
    p.translate(client.topLeft());
    const QRect strip(0, 0, client.width(), m_curHeight);
    p.fillRect(strip.adjusted(0, 0, -1, 0), toQColor(sysColor(COLOR_BTNFACE)));
    p.setPen(toQColor(sysColor(COLOR_3DDKSHADOW)));
    p.drawLine(0, 0, strip.right(), 0);
    p.drawLine(0, 0, 0, strip.bottom());
    p.setPen(toQColor(sysColor(COLOR_BTNHIGHLIGHT)));
    p.drawLine(1, 1, strip.right() - 1, 1);
    p.drawLine(1, 1, 1, strip.bottom());
    p.setPen(toQColor(sysColor(COLOR_BTNSHADOW)));
    p.drawLine(strip.right(), 1, strip.right(), strip.bottom());
    if (!m_layout.lines)
        return;
    p.setClipRect(strip);
    p.setFont(m_font);
    p.setPen(toQColor(sysColor(COLOR_WINDOWTEXT)));
    const QFontMetrics metrics(m_font);
    int i = 0;
    for (const std::string& line : *m_layout.lines) {
        // drawText wants the baseline, hence the added ascent. With height 12, no gap and a first
        // top of 3, the lines start at 3, 15 and 27.
        const int y = i++ * (m_layout.lineGap + m_charHeight) + m_layout.firstLineTop;
        p.drawText(m_layout.textLeft, y + metrics.ascent(), QString::fromStdString(tv::cp::toUtf8(line)));
    }
}

bool CPmxSplitter::eventFilter(QObject* watched, QEvent* event)
{
    // With row 1 alone, the strip above it takes the row's background colour.
    auto* strip = qobject_cast<QSplitterHandle*>(watched);
    if (event->type() != QEvent::Paint || !strip || m_singleRow != 1 || strip->geometry().top() > 0 ||
        strip->rect().isEmpty())
        return StaticSplitter::eventFilter(watched, event);
    QColor colour = strip->palette().color(QPalette::Window);
    int bkgd = 0;
    // The pane writes its background through the first parameter; an answer of 0 keeps the palette
    // colour.
    if (QWidget* pane = GetPane(1, 0);
        pane && SendMessage(pane, WM_PMX_VIEWGETCOLORS, reinterpret_cast<WPARAM>(&bkgd), 0) != 0)
        colour = toQColor(COLORREF(bkgd));
    QPainter(strip).fillRect(strip->rect(), colour);
    // Returning true keeps the handle from painting itself over the fill.
    return true;
}

void CPmxViewBar::mousePressEvent(QMouseEvent* event)
{
    // Clicking the strip activates the child view, not the bar.
    Frame* activation = m_frame ? m_frame->GetActivationFrame() : nullptr;
    if (activation && m_layout.childView)
        activation->SetActiveView(m_layout.childView, true);
    // An accepted press is not passed on to the parent widget.
    event->accept();
}

void CPmxViewBar::OnActivateView(bool activate, QWidget* activated, QWidget*)
{
    // Only the bar's own activation is handed on; one that names the child as activated stops
    // here, so the two do not call each other endlessly.
    if (!activate || activated != this || !dynamic_cast<View*>(m_layout.childView))
        return;
    m_layout.childView->setFocus();
    if (Frame* activation = m_frame ? m_frame->GetActivationFrame() : nullptr)
        activation->SetActiveView(m_layout.childView, true);
}

LRESULT CPmxViewBar::windowProc(UINT message, WPARAM wParam, LPARAM, bool& handled)
{
    if (message == WM_PMX_VIEWSETZOOM) {
        // The zoom number decides whether the strip is shown; its font is not scaled here.
        ShowStrip(m_settings.IsBelowBorder(BORDER_SUBBAR, static_cast<int>(wParam)));
        return 0;
    }
    handled = false;
    return 0;
}
