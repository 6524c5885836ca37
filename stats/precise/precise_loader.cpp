// Finding and loading the precise module (precise_module.h).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "stats/precise/precise_module.h"

namespace qalt::precise {
namespace {

// The running executable's path: the kernel's link, which names the file
// itself whatever symlink or PATH entry started it.
std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw ModuleLoadError(kModuleFileName, std::string("the program's own folder cannot be found: ") +
                                                 std::strerror(errno) + ".");
    }
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string LastLoadError() {
  const char* text = dlerror();
  return text ? std::string(text) + "." : std::string("the system gives no reason.");
}

}  // namespace

std::string ModulePath() {
  const std::string executable = ExecutablePath();
  return executable.substr(0, executable.rfind('/') + 1) + kModuleFileName;
}

const FunctionTable& LoadModule(const std::string& path) {
  // Bound at once and kept to itself: a missing symbol fails here rather than
  // in the middle of a sweep, and nothing of it can stand in for the
  // program's own functions. It stays loaded until the program ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw ModuleLoadError(path, LastLoadError());
  using Entry = const FunctionTable* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(module, kEntryPoint));
  if (!entry) throw ModuleLoadError(path, LastLoadError());
  const FunctionTable* table = entry();
  if (!table || table->version != kTableVersion || table->size != sizeof(FunctionTable)) {
    throw ModuleLoadError(path, "it belongs to another version of the program.");
  }
  return *table;
}

const FunctionTable& Functions() {
  // Thread-safe: the reference method's workers may ask at once. A throw
  // leaves it unset, so the next call tries again.
  static const FunctionTable& table = LoadModule(ModulePath());
  return table;
}

}  // namespace qalt::precise
