/*
 * Turns an action into a gtest result that succeeds only when the action throws the expected
 * qalt::Error. Tests wrap it in EXPECT_TRUE, and the failure text then says what happened instead.
 */
#pragma once
// Checks shared by the reader's tests.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string_view>

#include "core/error.h"

namespace qalt::testing_support {

// Whether `action` throws a qalt::Error of exactly this kind, message and code.
inline ::testing::AssertionResult FailsWith(const std::function<void()>& action, ErrorKind kind,
                                            std::string_view message, int ioCode = 0) {
  try {
    action();
  } catch (const Error& e) {
    if (e.kind() == kind && e.message() == message && e.ioCode() == ioCode) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "threw kind " << static_cast<int>(e.kind()) << ", \""
                                         << e.message() << "\", code " << e.ioCode();
  } catch (const std::exception& e) {
    // The handler above takes a qalt::Error first, so another type arrives here. Something not
    // derived from std::exception passes through to gtest.
    return ::testing::AssertionFailure() << "threw a foreign exception: " << e.what();
  }
  // Reached only when the action returned normally.
  return ::testing::AssertionFailure() << "did not throw";
}

inline ::testing::AssertionResult FailsWithInvalidNumericInput(const std::function<void()>& action) {
  return FailsWith(action, ErrorKind::InputOutput, "Invalid numeric input", 106);
}

}  // namespace qalt::testing_support
