#pragma once
// The certificates of a sweep's values as the layers above stats see them:
// enclosures of the exact results and how far each printed value may be from
// its exact result.

#include "stats/certify/exact_bounds.h"
#include "stats/sweep.h"
