#pragma once
// Writing a result file so that a failure never destroys what was there.

#include <string>
#include <string_view>
#include <vector>

#include "output/output_target.h"
#include "output/text_parts.h"

namespace qalt::output {

// What to do with a writable regular file whose folder takes no new file,
// so that it cannot be replaced in one step.
enum class UnwritableFolder {
  Refuse,            // "Cannot create file PATH"; the file stays as it was
  OverwriteInPlace,  // truncate and write the file itself: not atomic
};

// Writes `bytes` to `path` by the rule of ResolveTarget (output_target.h):
// a regular file, or a new name, is replaced in one step (a new file in the
// same folder, synced and renamed over it, with the old file's mode, and its
// owner and group as far as the writer may give them; a link stays a link,
// the file it leads to is replaced), so a failure leaves an existing file as
// it was and no new file behind, also when a signal ends the program
// (temporary_files.h). A file with other names (hard links) is written in
// place, so that they all keep it: every byte is made and room for them
// taken first, a disk that fails after that leaves it part-written. A
// device, pipe or terminal is opened and written, never replaced; a socket
// is refused. Returns what `path` was taken for, for the caller to say how
// it was written. Throws "Cannot create file PATH" or "Stream write error".
OutputTarget WriteFileAtomically(const std::string& path, std::string_view bytes,
                                 UnwritableFolder unwritableFolder = UnwritableFolder::Refuse);

// The same for bytes in consecutive parts, written in turn: an output made
// in parts of megabytes is never copied into one.
OutputTarget WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts,
                                 UnwritableFolder unwritableFolder = UnwritableFolder::Refuse);

// The same for parts that may still be in the making: each is written as
// soon as it and those before it are made, so the file fills while the
// rest is formatted. A part that throws leaves no new file and the old one
// as it was (its error passes on); in place (a file with other names, or
// OverwriteInPlace) every part is made before the first old byte is
// overwritten.
OutputTarget WriteFileAtomically(const std::string& path, TextParts& parts,
                                 UnwritableFolder unwritableFolder = UnwritableFolder::Refuse);

// Writes every byte to the open descriptor `fd`, resuming after signals;
// false, with errno set, when a write fails.
bool WriteEveryByte(int fd, std::string_view bytes);
bool WriteEveryByte(int fd, const std::vector<std::string_view>& parts);
// Each part taken as it is made; rethrows what the making of one threw.
bool WriteEveryByte(int fd, TextParts& parts);

}  // namespace qalt::output
