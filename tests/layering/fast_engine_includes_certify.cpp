// Compiled as part of the fast engine's folder of stats: the certificates sit
// above it (they take a sweep's record, which the engines feed).
#include "stats/certify/exact_bounds.h"
