#pragma once
// The small actions that the list frame, the viewer and the preview share: saving or opening a mail's
// attachments through the attachments dialog, and the engine's warnings as speaking message boxes.

#include "mllist/core/AttachActions.h"

#include <string>

class CMailData;
class CPmxFrame;
class CPmxSettings;
struct PmxContOption;

namespace tv {

// Runs the attachments dialog over the mail and saves or opens what was chosen; the folder last saved
// to goes into option. 2 when opening was chosen, 1 saving, 0 nothing.
int runAttachments(CPmxSettings& settings, CMailData& mail, PmxContOption& option);

// The engine's warnings ("Tavrel Data Center") of this module, shown in the speaking message box.
void showEngineWarningsSpoken();

} // namespace tv
