#pragma once
// The kinds of thing a path named as an output can be, made in a test's own
// folder, for the writer itself and for every command-line output. The
// device is made there too; the machine's own /dev is never written.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qalt::testing_support {

// Reads a FIFO to its end on a thread of its own, waiting for a writer.
class FifoReader {
 public:
  explicit FifoReader(std::filesystem::path fifo) : fifo_(std::move(fifo)), thread_([this] { ReadAll(); }) {}
  ~FifoReader() { Finish(); }

  // What arrived; a writer that never came is stood in for by an empty one.
  std::string Finish() {
    if (thread_.joinable()) {
      const int unblock = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (unblock >= 0) ::close(unblock);
      thread_.join();
    }
    return bytes_;
  }

 private:
  void ReadAll() {
    const int fd = ::open(fifo_.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes_.append(buffer, std::size_t(got));
    ::close(fd);
  }

  std::filesystem::path fifo_;
  std::string bytes_;
  std::thread thread_;
};

inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct MadeTarget {
  std::filesystem::path path;  // the name given as the output
  // What reached whatever is behind the name: nothing when nothing did, or
  // for a device that swallows its bytes.
  std::function<std::optional<std::string>()> received;
  std::shared_ptr<FifoReader> reader;
};

struct TargetCase {
  const char* name;
  bool written;                      // false: refused with "Cannot create file PATH"
  std::filesystem::file_type after;  // what the name is afterwards, unfollowed
  // Makes the target in `folder`; nothing when this machine cannot.
  std::function<std::optional<MadeTarget>(const std::filesystem::path& folder)> make;
  const char* cause = "";  // refused: the words after the message, naming the path
};

inline std::vector<TargetCase> TargetCases() {
  namespace fs = std::filesystem;
  using Type = fs::file_type;
  const auto contentOf = [](fs::path file) { return [file] { return std::optional(FileBytes(file)); }; };
  const auto earlier = [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "earlier\r\n"; };
  return {
      {"regular file", true, Type::regular,
       [=](const fs::path& folder) {
         earlier(folder / "old.txt");
         return std::optional(MadeTarget{folder / "old.txt", contentOf(folder / "old.txt"), nullptr});
       }},
      {"new name", true, Type::regular,
       [=](const fs::path& folder) {
         return std::optional(MadeTarget{folder / "new.txt", contentOf(folder / "new.txt"), nullptr});
       }},
      {"link to a file in another folder", true, Type::symlink,
       [=](const fs::path& folder) {
         fs::create_directory(folder / "elsewhere");
         earlier(folder / "elsewhere" / "real.txt");
         fs::create_symlink("elsewhere/real.txt", folder / "link.txt");
         return std::optional(
             MadeTarget{folder / "link.txt", contentOf(folder / "elsewhere" / "real.txt"), nullptr});
       }},
      {"link to nothing", false, Type::symlink,
       [=](const fs::path& folder) {
         fs::create_symlink("nowhere.txt", folder / "dangling.txt");
         return std::optional(MadeTarget{folder / "dangling.txt",
                                         [folder]() -> std::optional<std::string> {
                                           if (fs::exists(folder / "nowhere.txt")) return "created";
                                           return std::nullopt;
                                         },
                                         nullptr});
       },
       " is a symbolic link that leads to nothing; it is left as it is."},
      {"link loop", false, Type::symlink,
       [=](const fs::path& folder) {
         fs::create_symlink("loop-b.txt", folder / "loop-a.txt");
         fs::create_symlink("loop-a.txt", folder / "loop-b.txt");
         return std::optional(
             MadeTarget{folder / "loop-a.txt", [] { return std::optional<std::string>(); }, nullptr});
       },
       " is a symbolic link in a loop of links; it is left as it is."},
      {"FIFO with a reader", true, Type::fifo,
       [=](const fs::path& folder) {
         const fs::path fifo = folder / "fifo";
         if (::mkfifo(fifo.c_str(), 0600) != 0) return std::optional<MadeTarget>();
         auto reader = std::make_shared<FifoReader>(fifo);
         return std::optional(MadeTarget{fifo, [reader] { return std::optional(reader->Finish()); }, reader});
       }},
      {"socket", false, Type::socket,
       [=](const fs::path& folder) {
         const fs::path socketPath = folder / "socket";
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (socketPath.native().size() >= sizeof address.sun_path) return std::optional<MadeTarget>();
         socketPath.native().copy(address.sun_path, socketPath.native().size());
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (fd >= 0) ::close(fd);  // the name stays, as a server's does after it ends
         if (!bound) return std::optional<MadeTarget>();
         return std::optional(MadeTarget{socketPath, [] { return std::optional<std::string>(); }, nullptr});
       },
       " is a socket, which cannot be opened as a file; it is left as it is."},
      {"character device", true, Type::character,
       [=](const fs::path& folder) {
         // The null device's numbers: it takes every byte and keeps none.
         const fs::path device = folder / "null";
         if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
           return std::optional<MadeTarget>();
         const int fd = ::open(device.c_str(), O_WRONLY);  // a folder mounted nodev refuses it
         if (fd < 0) return std::optional<MadeTarget>();
         ::close(fd);
         return std::optional(MadeTarget{device, [] { return std::optional<std::string>(); }, nullptr});
       }},
  };
}

// The temporary files left in `folder`: there must be none.
inline std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.rfind(".qalt-report-", 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace qalt::testing_support
