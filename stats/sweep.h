#pragma once
// The sweep as the layers above stats see it: the engines and the choice
// between them, PairSweep, the consumers of its values and the order they
// come in, the record of a run, stopping a run from another thread, and the
// double inverse that the fast engine and the certificates can share.

#include "stats/inverse/whole_inverse.h"
#include "stats/support/cancellation.h"
#include "stats/support/pair_consumer.h"
#include "stats/support/sweep_order.h"
#include "stats/sweep/pair_sweep.h"
#include "stats/sweep/sweep_record.h"
