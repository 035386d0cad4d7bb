/*
 * Silences earlier speech first so the cancel word is heard, and closes the dialog last.
 */
#include "main/SpokenCancel.h"

#include "platform/codepage/CodePage.h"
#include "shared/SpeechApi.h"

void OnCancelSpoken(tv::ui::Dialog& dialog, int seconds)
{
    StopSpeech();
    SpeakText(tv::cp::sj("パス").c_str(), 4, 1);
    WaitWhileSpeaking(seconds);
    dialog.EndDialog(tv::ui::IDCANCEL);
}
