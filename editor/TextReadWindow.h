#pragma once
// A text shown in its own window through the speaking editor control, read-only and read aloud from
// the top as a mail is in the viewer: the user reads it by keys (the editor's caret and reading
// keys), Esc closes it. Used for Tavrel's text manuals.

#include <QString>

class QWidget;

namespace tv::edit {

// Opens the window (deleted when closed) with the title and the text (line breaks as '\n'), gives
// it the focus and starts reading it aloud. The window stays on top of parent when one is given, and
// hands the focus back to it when closed.
QWidget* openTextReader(QWidget* parent, const QString& title, const QString& text);

} // namespace tv::edit
