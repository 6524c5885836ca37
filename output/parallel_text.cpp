#include "output/parallel_text.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace qalt::output {

namespace {

// Below this many items a thread costs more than it saves.
constexpr std::size_t kItemsPerPiece = 2048;
constexpr unsigned kMaxThreads = 8;

unsigned PieceCount(std::size_t count) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t worth = std::max<std::size_t>(1, count / kItemsPerPiece);
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxThreads, worth}));
}

}  // namespace

void AppendInParallel(std::string& text, std::size_t count, const AppendItems& append) {
  const unsigned pieces = PieceCount(count);
  if (pieces == 1) return append(text, 0, count);
  // Piece 0 is written on this thread, straight into `text`.
  std::vector<std::string> texts(pieces - 1);
  std::vector<std::exception_ptr> errors(pieces);
  const auto bound = [&](unsigned piece) { return count * piece / pieces; };
  const std::size_t textBytes = text.capacity() - text.size();
  const auto write = [&](unsigned piece, std::string& into) {
    try {
      // As much room as this piece's share of what the caller reserved.
      if (&into != &text) into.reserve(textBytes / pieces);
      append(into, bound(piece), bound(piece + 1));
    } catch (...) {
      errors[piece] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(pieces - 1);
    for (unsigned piece = 1; piece < pieces; ++piece) {
      workers.emplace_back([&, piece] { write(piece, texts[piece - 1]); });
    }
    write(0, text);
  }  // joined
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  for (const std::string& piece : texts) text += piece;
}

}  // namespace qalt::output
