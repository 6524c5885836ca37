#include "output/output_target.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/error.h"
#include "core/path_names.h"

namespace qalt::output {

namespace {

// As many links as the system follows in one path before it calls it a loop.
constexpr int kMaxLinks = 40;

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

std::optional<std::string> LinkText(const std::string& link) {
  char text[PATH_MAX];
  const ssize_t size = readlink(link.c_str(), text, sizeof text);
  if (size < 0 || static_cast<std::size_t>(size) == sizeof text) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(size));
}

// The name that a chain of links ends at, followed one link at a time so
// that the end need not exist; nothing for a loop or an unreadable link.
std::optional<std::string> EndOfLinks(std::string path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    const std::optional<std::string> text = LinkText(path);
    if (!text || text->empty()) return std::nullopt;
    path = (*text)[0] == '/' ? *text : FolderPart(path) + "/" + *text;
  }
  return std::nullopt;
}

// A new file's place: the real folder and the name, or nothing when the
// folder does not exist.
std::optional<std::string> PlaceOfNewFile(const std::string& path) {
  const std::optional<std::string> end = EndOfLinks(path);
  if (!end) return std::nullopt;
  const std::optional<std::string> folder = RealPath(FolderPart(*end));
  if (!folder) return std::nullopt;
  return *folder + "/" + NamePart(*end);
}

std::string BrokenLinkCause(const std::string& link, int err) {
  if (err == ELOOP) return link + " is a symbolic link in a loop of links; it is left as it is.";
  return link + " is a symbolic link that leads to nothing; it is left as it is.";
}

bool MayWrite(const std::string& file) { return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0; }

OutputTarget RegularTarget(const std::string& path, bool isLink, const struct stat& info) {
  // A link stays a link: the file it leads to is replaced in its own folder.
  const std::optional<std::string> file = isLink ? RealPath(path) : std::optional<std::string>(path);
  if (!file || !MayWrite(*file)) throw CannotCreateFileError(path, errno);
  // Replacing a file with other names would part it from them: they would
  // keep the old bytes.
  const TargetKind kind = info.st_nlink > 1 ? TargetKind::LinkedFile : TargetKind::RegularFile;
  return {kind, *file, FolderPart(*file), static_cast<long>(info.st_nlink)};
}

}  // namespace

OutputTarget ResolveTarget(const std::string& path) {
  if (path.empty()) throw CannotCreateFileError(path, ENOENT);
  struct stat entry;
  if (lstat(path.c_str(), &entry) != 0) {
    // A missing folder on the way shows when the temporary file cannot be made.
    if (errno == ENOENT) return {TargetKind::NewFile, path, FolderPart(path)};
    throw CannotCreateFileError(path, errno);
  }
  struct stat info = entry;
  const bool isLink = S_ISLNK(entry.st_mode);
  // A link that leads nowhere or into a loop is refused: it cannot be
  // followed now, and replacing it would lose the link.
  if (isLink && stat(path.c_str(), &info) != 0) {
    const int err = errno;
    throw CannotCreateFileError(path).WithCause(BrokenLinkCause(path, err)).WithSystemError(err);
  }
  if (S_ISDIR(info.st_mode)) throw CannotCreateFileError(path, EISDIR);
  // open(2) refuses a socket (ENXIO): it takes bytes only from a connection.
  if (S_ISSOCK(info.st_mode)) {
    throw CannotCreateFileError(path)
        .WithCause(path + " is a socket, which cannot be opened as a file; it is left as it is.")
        .WithSystemError(ENXIO);
  }
  if (S_ISREG(info.st_mode)) return RegularTarget(path, isLink, info);
  return {TargetKind::Special, path, FolderPart(path)};
}

bool NameSameFile(const std::string& a, const std::string& b) {
  struct stat infoA, infoB;
  const bool existsA = stat(a.c_str(), &infoA) == 0;
  const bool existsB = stat(b.c_str(), &infoB) == 0;
  if (existsA && existsB) return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
  if (existsA || existsB) return false;
  const std::optional<std::string> placeA = PlaceOfNewFile(a);
  return placeA && placeA == PlaceOfNewFile(b);
}

bool NameOpenFile(const std::string& path, int fd) {
  struct stat open, named;
  if (fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace qalt::output
