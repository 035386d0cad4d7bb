#pragma once
// What the speaking list box, button and edit share: the mark that keeps the keyboard-operation
// layer off them (kSpeakingControlProperty), the window their notifications go to, the focus
// announcement and the full-width space of the input method taken as Space.

#include <string>

class QAbstractButton;
class QWidget;

namespace tv::speaking {

void markControl(QWidget* control);
void unmarkControl(QWidget* control);
// True for a control that markControl marked.
bool isMarked(const QWidget* control);

// The window that receives a control's notifications: its nearest ancestor that answers messages
// (a control may sit in a group box or another plain container), else its parent; null without one.
QWidget* notifyWindow(const QWidget* control);

// Stops speech, speaks the prefix followed by the text (code page 932) and empties the prefix.
void speakFocus(std::string& prefix, const std::string& text);

// A window's question that is spoken before its first choice (a focus prefix): also the window's
// accessible description, so that a screen reader finds it. Kept when the window already has one.
void describeWindow(QWidget* control, const std::string& cp932);

// The button's caption without its '&' mnemonic markers, as code page 932.
std::string captionText(const QAbstractButton* button);

// Handles the full-width space of the input method on the control as a press and release of Space:
// each goes through the pre-translation of the control and its ancestors and, unless eaten there, on
// to the control as the key it became.
void pressSpace(QWidget* control);

} // namespace tv::speaking
