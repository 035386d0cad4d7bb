// The plug-in entry points of the address book module.

#include "adlist/AdListFrame.h"
#include "pmx/PmxModule.h"

TAVREL_PMX_EXPORTS(CAdListFrame)
