#pragma once
// Dial-up around the engine's traffic commands: preparing a connection before a run (an active one,
// or dialling the default one), hanging up afterwards according to the disconnect mode of "MBX.ini",
// and the wait before the hang-up. Everything runs on the user-interface thread.

#include <functional>

class QWidget;

// The disconnect mode: cutMode 1 hangs up when the engine ends, 2 after each command (after waiting
// waitingSeconds), other values never.
struct DisconnectMode {
    int cutMode = 0;
    int waitingSeconds = 0;
};
// Where the commands read the current mode (the engine's account set); without a source: never.
void SetDisconnectModeSource(std::function<DisconnectMode()> source);
DisconnectMode CurrentDisconnectMode();

// HKCU "Software\QRW\TavRel\Settings" DialupDlgEnable is non-zero.
bool IsDialupEnabled();
// Dial-up is on and the system can dial.
bool IsDialupUsable();
// True when a run may start: dial-up is not in use, or CheckConnection gave 1 or 2.
bool PrepareConnection();
// 2 a connection is active, 1 dialled, 99 the user cancelled the dialling, -2 no connection can be
// made, 0 any other failure.
int CheckConnection();
// 1 when exactly one connection is active, else 0.
int GetConnectionCount();
// With exactly one active connection: hangs it up, speaking the progress and the result.
void HangUpDialup();
// The pause before a hang-up (the main window disabled, messages handled) and its end.
void WaitBeforeHangUp(QWidget* mainWindow);
void EndHangUpWait(QWidget* mainWindow);
// Waits ms milliseconds handling the thread's events.
void PauseWithEvents(int ms);
