#pragma once
// Standard output and standard error, whose failures end the run: a reader
// that has gone away ends it quietly, as SIGPIPE ends other tools; any other
// failure is a "Stream write error".

#include <string_view>

namespace qalt::cli {

// Throws StreamWriteError unless every byte went out.
void WriteToStandardOutput(std::string_view bytes);

// False when not every byte went out; there is nowhere left to say so.
bool WriteToStandardError(std::string_view text);

}  // namespace qalt::cli
