#pragma once
// The speaking message box: a text, an optional system icon and one to three buttons chosen by a
// message-box style (platform/ui/MessageBoxStyles.h), with Japanese captions, a default button, the
// keyboard handling of the dialog base and an optional timeout that presses the default button. The
// text is the dialog's accessible description, so the screen reader reads it with the dialog.

#include "shared/BaseDialog.h"

#include <cstdint>
#include <string>

class QButtonGroup;
class QLabel;
class QPushButton;

class CMessageDlg : public CBaseDialog {
public:
    // Control ids.
    static constexpr int kButton1 = 9005, kButton2 = 9006, kButton3 = 9007, kText = 9008, kIcon = 9009;

    explicit CMessageDlg(QWidget* parent = nullptr);
    ~CMessageDlg() override;

    uint32_t m_timeout = 0; // milliseconds; 0 for none
    std::string m_title;    // code page 932; empty keeps the dialog's own title
    std::string m_text;     // code page 932
    uint32_t m_style = 0;   // MB_* bits

    // Icon, text, buttons, default button and focus, layout and timer, from the fields above.
    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    // Escape, and Close where the button set allows it.
    void OnCancel() override;
    // Ends the box with a result; stops the timer.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    unsigned buttonType() const;
    bool closeEnabled() const;

    int m_timerId = 0;
    QLabel* m_icon;
    QLabel* m_label;
    QPushButton* m_buttons[3];
    QButtonGroup* m_group;
};

// Runs a message box without a parent window; plays the icon's system sound first. Returns the
// button's result (IDOK … IDNO), or 0 when no dialog can be run (no QApplication). text and title
// are code page 932; title may be null for the dialog's own title.
int ShowMessageDlg(const char* text, const char* title, unsigned style, unsigned timeout);
// The same for a text the caller has just spoken itself: the box counts as speaking for itself, so
// that a screen reader beside Tavrel does not read the text a second time while Tavrel's voice is heard.
int ShowSpokenMessageDlg(const char* text, const char* title, unsigned style);
