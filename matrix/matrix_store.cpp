#include "matrix/matrix_store.h"

namespace qalt {

std::string VariableName(const MatrixStore& store, int k) {
  const auto index = static_cast<std::size_t>(k);
  if (index < store.VariableNames.size() && !store.VariableNames[index].empty()) {
    return store.VariableNames[index];
  }
  return std::to_string(k + 1);
}

}  // namespace qalt
