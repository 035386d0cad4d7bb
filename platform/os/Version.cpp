/*
 * Builds the product version from three macros and a zero fourth part.
 */
#include "platform/os/Version.h"

namespace tv::os {

FileVersion productVersion() { return {TAVREL_VERSION_MAJOR, TAVREL_VERSION_MINOR, TAVREL_VERSION_PATCH, 0}; }

} // namespace tv::os
