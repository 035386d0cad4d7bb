// The compose module's exports: the framework's nine entry points over CMlWriteFrame.

#include "mlwrite/MlWriteFrame.h"
#include "pmx/PmxModule.h"

TAVREL_PMX_EXPORTS(CMlWriteFrame)
