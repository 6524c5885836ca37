#pragma once
// What each column of a raw data file holds, for a user choosing the
// variables before the data are read: its name, whether its values are
// numbers, how many are present and how many distinct ones there are.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qalt {

struct DataColumn {
  std::string name;            // as the header writes it; empty where it names none
  bool numeric = true;         // its first value is a number
  std::size_t present = 0;     // values that are not missing
  std::size_t categories = 0;  // distinct numbers, counted up to kCountedCategories + 1
  std::string firstText;       // the first value that is not a number, where there is one
  long long firstTextLine = 0;
};

// Distinct values beyond this many are not counted (an ordinal item has at
// most 20 categories).
inline constexpr std::size_t kCountedCategories = 20;

// The columns of raw data in `bytes`, under the delimiter of the first line
// and its header of names (none when the first line holds numbers only).
// Throws qalt::Error when the bytes are no table of two columns or more.
std::vector<DataColumn> ScanDataColumns(std::string_view bytes);

}  // namespace qalt
