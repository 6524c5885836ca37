#pragma once
// Polychoric and tetrachoric correlations of ordinal items, as the layers
// above stats see them: the matrix of raw data's kept columns, with each
// variable's thresholds and each pair's standard error.

#include "stats/polychoric/polychoric.h"
