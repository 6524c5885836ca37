#pragma once
// The parts of a file path, as this system spells paths: "/" separates
// folders, and a file name may itself hold "\" or ":".

#include <string>
#include <string_view>

namespace qalt {

// The name part of a path: everything after its last "/".
std::string NamePart(std::string_view path);

// The folder part: everything before the last "/" ("/" for a name in the
// root, "." for a bare name).
std::string FolderPart(std::string_view path);

}  // namespace qalt
