#pragma once
// The keyboard operation of an ordinary dialog (the WindowOperation setting): Up and Down move
// between the controls, Enter moves on, Space and the full-width space step through choices, and a
// failed validation shows a guide under the control, with a warning sound and speech, in place of a
// message box.
//
// A dialog attaches one manager in OnInitDialog and keeps it as long as it lives; the manager takes
// over the dialog's controls (KeyControls.h) and gives them back in Detach or its destructor.
// Controls that already speak for themselves carry the property kSpeakingControlProperty and are left
// alone.

#include "shared/KeyControls.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

// A widget property: true on controls that handle their own keys and speech.
inline constexpr const char* kSpeakingControlProperty = "tvSpeakingControl";

// The guide: a yellow box with a black frame and one or two lines of red text, under a control of
// the dialog; it takes no focus and no input.
class CKeyGuideWnd : public QWidget {
public:
    // text: code page 932, split at its first line feed.
    CKeyGuideWnd(QWidget* dialog, QWidget* control, const char* text);

    // Top of the second line, 0 for one line.
    int SecondLineTop() const { return m_secondTop; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_first;
    QString m_second;
    int m_secondTop = 0;
};

class CKeyOperation {
public:
    CKeyOperation() = default;
    virtual ~CKeyOperation();
    CKeyOperation(const CKeyOperation&) = delete;
    CKeyOperation& operator=(const CKeyOperation&) = delete;

    // Takes over the dialog's controls (giving back those of a dialog attached before); readSetting
    // false switches the mode on without reading the setting. The mode flag: 1 on, 0 off (also when
    // no control was taken over).
    int Attach(QWidget* dialog, int readSetting);
    // 1, or 0 when no dialog was attached.
    int Detach();
    // Sets the Enter handler of the list view with that id; 0 when there is none.
    int SetListViewHandler(int id, KeyListCtrlHandler handler, void* context);

    // Closes the open guide.
    void ClosePopup();
    // With the mode on, a guide under the control (nothing for no control); otherwise a message box
    // with the dialog's title. Texts are code page 932; speechText null speaks nothing.
    void ShowGuide(QWidget* control, const char* text, const char* speechText);
    void ShowGuideById(int id, const char* text, const char* speechText);

    int IsEnabled() const { return m_enabled; }
    bool IsGuideOpen() const { return m_guide != nullptr; }
    CKeyGuideWnd* GetGuide() const { return m_guide; }
    QWidget* GetDialog() const { return m_dialog; }

private:
    void Take(std::unique_ptr<CKeyControl> control, QWidget* window);

    int m_enabled = 0;
    QPointer<CKeyGuideWnd> m_guide;
    QPointer<QWidget> m_dialog;
    bool m_attached = false;
    std::vector<std::unique_ptr<CKeyControl>> m_controls;
};
