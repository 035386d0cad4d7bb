/*
 * Tests whether the calling user may execute the pon script.
 */
#include "engine/Dialup.h"

#include <unistd.h>

bool IsDialupAvailable() { return ::access("/usr/bin/pon", X_OK) == 0; }
