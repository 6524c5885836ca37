#pragma once
// Failures as values, for code that reports them after writing what it can.

#include <new>
#include <optional>

#include "core/error.h"

namespace qalt {

// Runs `step`; a failure comes back as the error to report instead of
// unwinding further.
template <typename Step>
std::optional<Error> Attempt(Step&& step) {
  try {
    step();
  } catch (const Error& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
  return std::nullopt;
}

}  // namespace qalt
