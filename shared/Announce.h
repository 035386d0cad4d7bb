#pragma once
// A result that Tavrel speaks ("追加しました", "下書き保存しました", …) also where a screen reader finds
// it: a notification (accessible role "notification") shown in the active window for a few seconds,
// which a screen reader presents when it appears. Tavrel's screen reader script leaves these to
// Tavrel while Tavrel's own voice is heard.

#include <string>

class QWidget;

namespace tv::speaking {

// Shows the code page 932 text as the notification of the active window (or of window when given).
void announce(const std::string& cp932, QWidget* window = nullptr);
// The notification widget of the window, null when none was shown yet (tests).
QWidget* noticeOf(QWidget* window);

} // namespace tv::speaking
