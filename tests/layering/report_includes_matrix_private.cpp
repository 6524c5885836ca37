// Compiled as part of the report layer: the number grammar is the matrix
// layer's own business.
#include "matrix/number_syntax.h"
