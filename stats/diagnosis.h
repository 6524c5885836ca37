#pragma once
// The diagnosis of a matrix as the layers above stats see it: is it a proper
// correlation matrix, how near to singular it is, and which variables are to
// blame.

#include "stats/diagnosis/diagnosis.h"
