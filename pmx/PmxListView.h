#pragma once
// CPmxListView: the speaking report list of the plug-ins (mail list, address list, shortcut list).
// It announces itself when it gets the focus from outside, speaks the focused row whenever the focus
// moves, tells selection changes and the top and bottom edges, clears a multiple selection with Esc
// (or sends the back command), draws its rows in the colours of the current colour set with cell
// texts cut to fit, and answers the frame's colour and zoom messages. Each row's spoken text is also
// its accessible text. Subclasses give the rows' spoken text and the view's announcement; they put
// their model in with SetListModel.

#include "platform/ui/Frame.h"
#include "platform/ui/Message.h"
#include "shared/PmxSettings.h"

#include <QTreeView>

#include <string>

class CPmxFrame;
class QFontMetrics;
class QIdentityProxyModel;

namespace tv::pmx {
// A cell text cut to a width: unchanged when it fits; else shortened by whole characters until it
// fits with "..." appended; empty when not even one character fits.
QString fitCellText(const QString& text, const QFontMetrics& metrics, int width);
// The blank a row cell keeps on each side of its text.
inline constexpr int kCellMargin = 6;
// The model role of a row's state image (a QPixmap or QIcon on column 0), drawn at the row's top
// left. A cell's small image is its Qt::DecorationRole, drawn at the view's icon size.
inline constexpr int kStateImageRole = Qt::UserRole + 0x500;
} // namespace tv::pmx

class CPmxListView : public QTreeView, public tv::ui::MessageTarget, public tv::ui::View {
public:
    using UINT = tv::ui::UINT;
    using WPARAM = tv::ui::WPARAM;
    using LPARAM = tv::ui::LPARAM;
    using LRESULT = tv::ui::LRESULT;

    // frame: the control frame the view lives in (its parent frame).
    explicit CPmxListView(CPmxFrame* frame);
    ~CPmxListView() override;

    // The rows; the view reads them through a proxy that adds their spoken text as accessible text.
    void SetListModel(QAbstractItemModel* model);
    QAbstractItemModel* GetListModel() const;

    // Spoken texts (code page 932).
    virtual std::string GetSelCountText();
    virtual std::string GetSelModeText(bool on);
    virtual std::string GetItemSpeech(int item);
    virtual void AnnounceView();
    virtual int ApplyColors(const PmxColorSet* colors);
    virtual int GetColorSet();
    virtual PmxColorSet* GetColors();
    virtual void ApplyFont(const PmxFontZoom* font);
    virtual int GetZoom();

    void ResumeAfterDialog(bool cancelled);
    // The next focus arrival of any list view of this module is silent.
    static void SkipNextFocusSpeech();
    void SetFocusAnnounce(bool on) { m_focusAnnounce = on; }
    void SetItemSpeech(bool on) { m_itemSpeech = on; }
    std::string& ItemPrefix() { return m_itemPrefix; }

    int GetItemCount() const;
    int GetSelectedCount() const;
    int GetFocusedItem() const;
    bool IsItemSelected(int item) const;
    CPmxFrame* GetPmxFrame() const { return m_frame; }
    CPmxSettings& Settings() { return m_settings; }

    // View: activation of the frame's active view, and the frame views become active in.
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    tv::ui::Frame* GetParentFrame() const override;
    bool OnCmdMsg(UINT id, int code, void* extra, tv::ui::CmdHandlerInfo* info) override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onCurrentChanged(const QModelIndex& current);
    void onSelectionChanged();
    void speakFocusedItem();
    void onFocusChanged(QWidget* old, QWidget* now);
    void clearKeyFlags();
    void keepOnlyFocusedSelected();
    void restoreModeFlags();
    bool speaksNow() const;
    void speak(const std::string& text);

    int m_clientAdjust[4] = {0, 0, 0, 0};
    CPmxFrame* m_frame = nullptr;
    CPmxSettings m_settings;
    QIdentityProxyModel* m_proxy = nullptr;
    QMetaObject::Connection m_focusTracking;
    intptr_t m_savedModeFlags = 0;
    bool m_modeFlagsChanged = false;
    int m_lastSelCount = 1;
    int m_focusedItem = -1;
    bool m_inKey = false;
    bool m_focusSpeechPending = false;
    bool m_ctrlSpace = false;
    bool m_ctrl = false;
    bool m_shift = false;
    bool m_topEdge = false;
    bool m_bottomEdge = false;
    bool m_focusAnnounce = true;
    bool m_itemSpeech = true;
    std::string m_itemPrefix;
};
