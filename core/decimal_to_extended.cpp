#include "core/decimal_to_extended.h"

namespace qalt::decimal_detail {

const PowerOfFive kPowersOfFive[kPowerCount] = {
#include "core/powers_of_five.inc"
};

}  // namespace qalt::decimal_detail
