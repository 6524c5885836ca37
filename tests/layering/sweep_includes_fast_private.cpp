// Compiled as part of the sweep's folder of stats, which links the fast
// engine: the fast engine's plan is that folder's own business.
#include "stats/engine/fast/planned_sweep.h"
