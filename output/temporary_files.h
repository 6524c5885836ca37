#pragma once
// Temporary files that an interrupted program must not leave behind. The
// writer lists each one for as long as it exists; a program that installs
// the handler has the listed files removed when SIGINT, SIGTERM or SIGHUP
// ends it.

#include <signal.h>

#include <string>

namespace qalt::output {

// Lists `path` while the object lives. A path too long for the list, or
// more files at once than it holds, goes unlisted: it is still removed on
// every ordinary path, only not when a signal ends the program.
class ListedTemporaryFile {
 public:
  explicit ListedTemporaryFile(const std::string& path);
  ~ListedTemporaryFile() { Unlist(); }
  ListedTemporaryFile(const ListedTemporaryFile&) = delete;
  ListedTemporaryFile& operator=(const ListedTemporaryFile&) = delete;

  // Called once the file is gone or has become the result under its final name.
  void Unlist();

 private:
  int slot_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives, so
// that a file can be made and listed as one step: a signal in between would
// end the program with the file made but not yet listed.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Removes every listed file; safe inside a signal handler.
void RemoveListedTemporaryFiles();

// SIGINT, SIGTERM and SIGHUP remove the listed files, then end the program
// by the same signal with its default action, so that the exit status shows
// it. A signal that the program was started with ignored stays ignored.
void RemoveTemporaryFilesOnTermination();

}  // namespace qalt::output
