#pragma once
// The shortcut book's list: the nine numbers with name and mail address. Left and Right change what
// a row speaks, Delete clears the current number after a question.

#include "pmx/PmxListView.h"
#include "shlist/ShortcutStore.h"

#include <string>

class QStandardItemModel;

// Commands of the shortcut book.
inline constexpr tv::ui::UINT ID_SHL_REGISTER = 32779;
inline constexpr tv::ui::UINT ID_SHL_CLEAR = 32773;
inline constexpr tv::ui::UINT ID_SHL_SPEECHDOWN = 32778;
inline constexpr tv::ui::UINT ID_SHL_SPEECHUP = 32780;
inline constexpr tv::ui::UINT ID_SHL_SPEEDTOGGLE = 32781;

class CShListView : public CPmxListView {
public:
    // path: the address database the slots are read from and written to.
    CShListView(CPmxFrame* frame, std::string path);

    const CShortcutBook& Book() const { return m_book; }
    int CurrentIndex() const { return GetFocusedItem(); }
    // Puts values into the current slot and stores all nine; false (long beep, the list showing the
    // table again) when not stored.
    bool StoreCurrent(const ShortcutSlot& values);
    void ClearCurrent();

    std::string GetItemSpeech(int item) override;
    void AnnounceView() override;
    void ApplyFont(const PmxFontZoom* font) override;
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void fillRows();
    void changeSpeechMode(int step);

    CShortcutBook m_book;
    std::string m_path;
    QStandardItemModel* m_rows = nullptr;
    ShortcutSpeech m_mode = ShortcutSpeech::Standard;
};
