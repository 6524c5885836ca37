#include "file_names.h"

namespace qalt {

std::string ProposedResultName(std::string_view inputFileName) {
  const std::size_t dot = inputFileName.rfind('.');
  return std::string(inputFileName.substr(0, dot)) + ".txt";
}

}  // namespace qalt
