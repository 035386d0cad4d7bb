#pragma once
// The answer to the last key, once per process: a key pressed in any window of the process makes the
// next spoken answer cut the program's own earlier speech. The state is process-wide, so every module
// that speaks shares it.

namespace tv::ui {

// Starts watching the application's key presses (modifier keys alone do not count); once per process.
void watchKeyAnswers();

// True for the first caller after a key press, which answers it.
bool takeKeyAnswer();

// The earlier speech was cut already: the next text no longer needs to.
void clearKeyAnswer();

} // namespace tv::ui
