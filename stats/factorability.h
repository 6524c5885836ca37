#pragma once
// The factorability checks as the layers above stats see them: each
// variable's adequacy, Bartlett's test of sphericity, the anti-image
// matrices, the drop procedure, smoothing, and how many factors to extract.

#include "stats/factorability/anti_image.h"
#include "stats/factorability/factorability.h"
#include "stats/factors/factor_count.h"
#include "stats/sweep.h"
#include "stats/sweep/adequacy.h"
