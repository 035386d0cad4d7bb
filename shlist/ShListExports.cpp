// The shortcut book's module: the control's nine entry points and the shortcut export.

#include "pmx/PmxModule.h"
#include "shared/AddressRec.h"
#include "shlist/ShListFrame.h"
#include "shlist/ShortcutStore.h"

TAVREL_PMX_EXPORTS(CShListFrame)

// 1 with reading, name and mail address of the person of shortcut number (1-9) in out; 0 otherwise.
TAVREL_PMX_EXPORT int GetShortcutAddressData(int number, ADDRESSREC* out)
{
    try {
        return ReadShortcutAddress(ShortcutDatabasePath(), number, out);
    } catch (...) {
        return 0;
    }
}
