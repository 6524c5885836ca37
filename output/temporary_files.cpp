#include "output/temporary_files.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace qalt::output {

namespace {

// A slot goes Free -> Filling (its claimer copies the path) -> Listed, and
// back to Free; the handler reads only Listed slots.
enum SlotState : int { kFree, kFilling, kListed };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");

constexpr int kSlots = 16;
Slot slots[kSlots];

int ClaimSlot() {
  for (int k = 0; k < kSlots; ++k) {
    int expected = kFree;
    if (slots[k].state.compare_exchange_strong(expected, kFilling)) return k;
  }
  return -1;
}

extern "C" void RemoveFilesAndEnd(int signal) {
  RemoveListedTemporaryFiles();
  // The signal is blocked while its handler runs: raised again, it takes
  // effect with the default action as soon as the handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

ListedTemporaryFile::ListedTemporaryFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  slot_ = ClaimSlot();
  if (slot_ < 0) return;
  std::memcpy(slots[slot_].path, path.c_str(), path.size() + 1);
  slots[slot_].state.store(kListed);
}

void ListedTemporaryFile::Unlist() {
  if (slot_ < 0) return;
  slots[slot_].state.store(kFree);
  slot_ = -1;
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void RemoveListedTemporaryFiles() {
  for (Slot& slot : slots) {
    if (slot.state.load() == kListed) ::unlink(slot.path);
  }
}

void RemoveTemporaryFilesOnTermination() {
  struct sigaction action = {};
  action.sa_handler = RemoveFilesAndEnd;
  sigfillset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace qalt::output
