#pragma once
// Writing a result file as one step.

#include <string>
#include <string_view>

namespace qalt::output {

// Replaces (or creates) the file at `path` with `bytes`: they go to a new
// file in the same folder, which is synced and renamed over `path`. A failure
// leaves an existing file as it was and no new file behind. Throws
// "Cannot create file PATH" or "Stream write error".
void WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace qalt::output
