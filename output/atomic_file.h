#pragma once
// Writing a result file so that a failure never destroys what was there.

#include <string>
#include <string_view>
#include <vector>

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
// same folder, synced and renamed over it; a link stays a link, the file it
// leads to is replaced), so a failure leaves an existing file as it was and
// no new file behind, also when a signal ends the program (temporary_files.h).
// A device, pipe or terminal is opened and written, never replaced; a socket
// is refused.
// Throws "Cannot create file PATH" or "Stream write error".
void WriteFileAtomically(const std::string& path, std::string_view bytes,
                         UnwritableFolder unwritableFolder = UnwritableFolder::Refuse);

// The same for bytes in consecutive parts, written in turn: an output made
// in parts of megabytes is never copied into one.
void WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts,
                         UnwritableFolder unwritableFolder = UnwritableFolder::Refuse);

// The same for parts that may still be in the making: each is written as
// soon as it and those before it are made, so the file fills while the
// rest is formatted. A part that throws leaves no new file and the old one
// as it was (its error passes on); in place (OverwriteInPlace) every part is
// made before the file is truncated.
void WriteFileAtomically(const std::string& path, TextParts& parts,
                         UnwritableFolder unwritableFolder = UnwritableFolder::Refuse);

// Writes every byte to the open descriptor `fd`, resuming after signals;
// false, with errno set, when a write fails.
bool WriteEveryByte(int fd, std::string_view bytes);
bool WriteEveryByte(int fd, const std::vector<std::string_view>& parts);
// Each part taken as it is made; rethrows what the making of one threw.
bool WriteEveryByte(int fd, TextParts& parts);

}  // namespace qalt::output
