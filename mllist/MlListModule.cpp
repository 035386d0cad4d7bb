// The TvMlList module: its control class is the mail list frame.
#include "mllist/MlListFrame.h"
#include "pmx/PmxModule.h"

TAVREL_PMX_EXPORTS(CMlListFrame)
