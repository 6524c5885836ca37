#include "standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "core/error.h"
#include "output/atomic_file.h"

namespace qalt::cli {

namespace {

// A write to a closed pipe with SIGPIPE ignored (a parent may have left it
// so): the run ends as it would have with the signal's default action.
[[noreturn]] void EndAsBrokenPipe() {
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);  // SIGPIPE is blocked: the status a shell shows for it
}

}  // namespace

void WriteToStandardOutput(std::string_view bytes) {
  if (output::WriteEveryByte(STDOUT_FILENO, bytes)) return;
  if (errno == EPIPE) EndAsBrokenPipe();
  throw StreamWriteError();
}

bool WriteToStandardError(std::string_view text) { return output::WriteEveryByte(STDERR_FILENO, text); }

}  // namespace qalt::cli
