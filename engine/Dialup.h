#pragma once
// Whether this system can dial a connection at all.

// True when the dial-up scripts are installed (pon).
bool IsDialupAvailable();
