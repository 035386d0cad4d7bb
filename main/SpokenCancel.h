#pragma once
// The main program's spoken cancel of its dialogs.

#include "platform/ui/Dialog.h"

// Stops speech, says "パス", waits while it is spoken (at most seconds, or until a key is pressed),
// then ends the dialog with Cancel.
void OnCancelSpoken(tv::ui::Dialog& dialog, int seconds = 3);
