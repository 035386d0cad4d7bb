#pragma once
// Paces a held movement key to the speech: while Up, Down, Left or Right auto-repeats with repeat
// reading on, an application event filter takes the key's repeats, moves only while the screen
// reader is silent, marks every tenth column with a tone and reads new paragraphs, and ends when
// the key is released or a move is refused. One per process.

class CVelEditCtrl;

namespace tv::edit {

// Starts following the held key of a movement command (10001-10004) for the control.
void startRepeatReading(CVelEditCtrl* ctrl, int command);
// Stops it (also when the control goes away).
void stopRepeatReading(const CVelEditCtrl* ctrl);
bool repeatReadingActive();

} // namespace tv::edit
