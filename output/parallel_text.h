#pragma once
// A long text made of many items, its pieces written side by side: the
// shortest form of an extended value takes about 300 ns, so the tens of
// thousands of pairs of a large matrix are worth spreading over the cores.

#include <cstddef>
#include <functional>
#include <string>

namespace qalt::output {

// Appends items [begin, end) to a text.
using AppendItems = std::function<void(std::string& text, std::size_t begin, std::size_t end)>;

// Appends items [0, count) to `text` in order, exactly as one call of
// `append` over them all would; `append` must be safe to call from several
// threads on separate texts. Few items are appended on the caller's thread.
// Whatever `append` throws is rethrown here.
void AppendInParallel(std::string& text, std::size_t count, const AppendItems& append);

}  // namespace qalt::output
