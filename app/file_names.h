#pragma once
// The file names the Open and Save commands derive from a chosen path.

#include <string>
#include <string_view>

#include "core/path_names.h"  // NamePart, for the Open command

namespace qalt {

// The name the Save dialog proposes for the result of `inputFileName`: from
// its last "." on replaced by ".txt", or ".txt" appended when it has none.
std::string ProposedResultName(std::string_view inputFileName);

}  // namespace qalt
