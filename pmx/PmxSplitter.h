#pragma once
// Layout helpers inside a control frame: CPmxSplitter, two rows shown in a fixed height ratio or one
// row alone, routing pane activation to the right frame in view mode; CPmxViewBar, a strip of fixed
// header lines above a child view that hands its activation on to that child.

#include "platform/ui/Frame.h"
#include "platform/ui/Message.h"
#include "shared/PmxSettings.h"

#include <QFont>
#include <QWidget>

#include <string>
#include <vector>

class CPmxFrame;

class CPmxSplitter : public tv::ui::StaticSplitter {
public:
    // Two rows, one column, inside the control frame.
    explicit CPmxSplitter(CPmxFrame* frame, QWidget* parent = nullptr);

    // The share of the height given to row 0, kept within 0..1.
    void SetSplitRatio(double ratio);
    double GetSplitRatio() const { return m_ratio; }
    // Both rows (split) or one row alone; nothing when already so.
    void SetSplitMode(bool split, int row, bool layout);
    bool IsSplit() const { return m_split; }
    int GetSingleRow() const { return m_singleRow; }
    void RecalcRows(bool layout);

    // The ratio a dragged bar leaves: row 0's height over the client height; the old ratio when
    // the client has no height.
    static double RatioFromDrag(int row0Height, int clientHeight, double oldRatio);

    QWidget* GetActivePane(int* row = nullptr, int* col = nullptr) const override;
    void SetActivePane(int row, int col, QWidget* window = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CPmxFrame* m_frame;
    CPmxSettings m_settings;
    bool m_split = true;
    int m_singleRow = -1;
    double m_ratio = 0.4;
};

// The strip's layout, copied in and out whole. lines is owned by the caller.
struct PmxViewBarLayout {
    const std::vector<std::string>* lines = nullptr;                                   // code page 932
    PmxFontZoom font{"\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", 90, 400, 0}; // ＭＳ ゴシック
    int topMargin = 2;
    int bottomMargin = 2;
    int lineGap = 0;
    int textLeft = 10;
    int firstLineTop = 3;
    QWidget* childView = nullptr;
};

class CPmxViewBar : public QWidget, public tv::ui::MessageTarget, public tv::ui::View {
public:
    explicit CPmxViewBar(CPmxFrame* frame);

    void GetLayout(PmxViewBarLayout* out) const { *out = m_layout; }
    void SetLayout(const PmxViewBarLayout& layout);
    void ShowStrip(bool show);
    int GetFullHeight() const { return m_fullHeight; }
    int GetCurrentHeight() const { return m_curHeight; }
    int GetCharHeight() const { return m_charHeight; }
    // The client area in the bar's coordinates: the whole bar and one pixel over its left and top
    // edges, in view mode also over its bottom edge; empty without a frame.
    QRect ClientRect() const;

    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    tv::ui::Frame* GetParentFrame() const override;
    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void recomputeStrip();
    void placeChild();

    CPmxFrame* m_frame;
    PmxViewBarLayout m_layout;
    QFont m_font;
    CPmxSettings m_settings;
    int m_fullHeight = 0;
    int m_curHeight = 0;
    int m_charHeight = 0;
    bool m_shown = true;
};
