#pragma once
// The answer to the last key, once per process: a key pressed in any window of the process makes the
// next spoken answer cut the program's own earlier speech, and ends the hold of a result. The state is
// process-wide, so every module that speaks shares it.

namespace tv::ui {

// Starts watching the application's key presses (modifier keys alone do not count); once per process.
void watchKeyAnswers();

// True for the first caller after a key press, which answers it.
bool takeKeyAnswer();

// The earlier speech was cut already: the next text no longer needs to.
void clearKeyAnswer();

// A result was spoken that must be heard whole: until the next key press, a stop that no key asked
// for (the focus announcement of a window coming back after a run) leaves it alone, and what follows
// queues after it.
void holdResult();
bool resultHeld();
void releaseResult();

} // namespace tv::ui
