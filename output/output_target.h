#pragma once
// What a path named as an output is, and whether two such paths name the
// same file: the one rule by which every file the tools write is written.

#include <string>

namespace qalt::output {

enum class TargetKind {
  NewFile,      // nothing of that name yet: made through a temporary file beside it
  RegularFile,  // replaced through a temporary file in its own folder
  LinkedFile,   // a regular file with other names (hard links): written in place, which keeps them
  Special,      // a device, pipe or terminal: opened and written, never replaced
};

struct OutputTarget {
  TargetKind kind;
  std::string file;    // where the bytes go: for a link, the file it leads to
  std::string folder;  // the folder holding `file`, where a temporary file goes
  long links = 1;      // how many names the file has (hard links)
};

// Classifies `path`, following symbolic links. Throws "Cannot create file
// PATH" for an empty path, a folder, a socket, a link that leads nowhere or
// into a loop, a path through something that is no folder, and a regular
// file that may not be written.
OutputTarget ResolveTarget(const std::string& path);

// Whether writing to `a` would change the file at `b`: existing files are
// the same file (device and inode, through links and hard links); names not
// yet taken are the same name in the same real folder, also when reached
// through a link that leads nowhere yet.
bool NameSameFile(const std::string& a, const std::string& b);

// Whether writing to `path` would change the regular file open on `fd`
// (device and inode): a terminal or a pipe read and written loses nothing.
bool NameOpenFile(const std::string& path, int fd);

}  // namespace qalt::output
