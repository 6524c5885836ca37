#pragma once
// What qalt-report puts on standard error when the computation fails: the
// message line as it always reads, then its explanation, each line with the
// tool's prefix, ending with where the computation stopped.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace qalt::testing_support {

// Whether `err` is `messageLine` followed by an explanation of one line or
// more, none of them a warning, the last one saying where it stopped.
inline ::testing::AssertionResult IsExplainedFailure(const std::string& err, const std::string& messageLine) {
  if (err.rfind(messageLine, 0) != 0)
    return ::testing::AssertionFailure() << "the first line is not \"" << messageLine << "\" in:\n" << err;
  const std::string explanation = err.substr(messageLine.size());
  if (explanation.empty() || explanation.back() != '\n')
    return ::testing::AssertionFailure() << "no explanation after \"" << messageLine << "\"";
  std::istringstream lines(explanation);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (line.rfind("qalt-report: ", 0) != 0 || line.rfind("qalt-report: warning: ", 0) == 0)
      return ::testing::AssertionFailure() << "not an explanation line: \"" << line << "\"";
    last = line;
  }
  if (last.rfind("qalt-report: The computation stopped ", 0) != 0)
    return ::testing::AssertionFailure() << "the last line does not say where it stopped: \"" << last << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace qalt::testing_support
