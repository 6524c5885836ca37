#pragma once
// The OpenBLAS linked into each program is its serial build, which keeps its
// work buffers for the whole process and takes no lock of its own: two
// threads inside it at once may share a buffer and spoil each other's
// results. Every call into it holds this lock. (The precise module links its
// own copy of both.)

#include <mutex>

namespace qalt {

[[nodiscard]] std::unique_lock<std::mutex> HoldBlas();

}  // namespace qalt
