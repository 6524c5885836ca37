#pragma once
// The data view's own copy of an opened file: read apart from the matrix
// reader, and shown as the text a user would read in an editor.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace qalt {

// The largest file the data view takes, in bytes. A matrix of the largest
// order the computation covers, written with full double precision, needs
// under 2 MiB. A file of ordinary lines this size loads in a quarter of a
// second; even one that is a single line shows within about three.
inline constexpr std::size_t kDataViewCapacity = 4 * 1024 * 1024;

// What the data view shows for a file's bytes, as UTF-8: the bytes up to the
// first NUL, decoded as Windows-1251, with every CR LF, lone CR and lone LF
// turned into one "\n". An end-of-data mark (0x1A) is shown like any byte.
std::string DataViewText(std::string_view bytes);

// The bytes of the file at `path` (as the file system names it). The file is
// opened read-only, with writers shut out while it is open, and closed
// before returning. Throws Error(CannotOpenFile) naming `path` when it cannot
// be opened or read or is not a regular file, and Error(TextCapacity) when it
// is larger than kDataViewCapacity.
std::string ReadDataViewBytes(const std::string& path);

// What the data view shows for a table's or raw data's bytes: UTF-8 as it
// is written when the bytes are valid UTF-8 (a byte-order mark left out),
// else as DataViewText shows them.
std::string DataViewTableText(std::string_view bytes);

// The first part of a file for the data view: at most kDataViewCapacity
// bytes, in whole lines when the file is larger, and the file's size.
struct DataViewHead {
  std::string bytes;
  std::size_t fileBytes = 0;
  bool Whole() const { return fileBytes == bytes.size(); }
};
// Throws Error(CannotOpenFile) as ReadDataViewBytes does, never for a size.
DataViewHead ReadDataViewHead(const std::string& path);

// Whether `path` names a FIFO, which can be read only once.
bool IsFifo(const std::string& path);

// The bytes a FIFO carries, read once, to its writer's end: it waits for a
// writer if none has come yet. Never blocks for longer than a tenth of a
// second at a time: once `stop` is set it throws Cancelled. Throws
// Error(CannotOpenFile) naming `path` when it cannot be opened or read or is
// no FIFO, and Error(TextCapacity) once it has carried more than
// kDataViewCapacity.
std::string ReadFifoBytes(const std::string& path, const std::atomic<bool>& stop);

}  // namespace qalt
