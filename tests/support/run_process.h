// Runs a program as a child process and collects everything it says.
//
// The child gets argv exactly as given (argv[0] included), this process's
// environment with the given variables added or replaced, /dev/null as
// standard input and the default disposition of every signal.  Standard
// output and standard error are read together until both close, so a child
// that fills one pipe while the other is being read cannot deadlock.  A child
// still running at the time-out is killed together with its process group.
// Standard output can instead be a pipe whose reading end is already closed,
// as when a reader has gone away (`orvanel | true`), a non-blocking pipe
// read late, /dev/full, or no descriptor at all (ProcessOptions::Stdout);
// standard error can be such a closed pipe.
//
// A program built for another processor can be started through a runner,
// the command words of its emulator (`qemu-mips-static -cpu 24Kc`): the
// child is then runner[0], looked up in PATH, with the arguments
// runner[1...], the program's path and argv[1...].  argv[0] reaches the
// program through the variable QEMU_ARGV0 added to the environment, which
// qemu's user-mode emulators take for the program's argument 0.  The exit
// status and output are the program's; the peak RSS is the emulator's, the
// program's memory included.
//
// The child is started through the small program orvanel_peak_rss, which
// measures its peak resident size: Linux would count the resident size of
// this process (a test's stand-in with its replies) into that of any child
// it starts itself.
//
// Thread safety: may be called from several threads at once.
#ifndef ORVANEL_TESTS_SUPPORT_RUN_PROCESS_H_
#define ORVANEL_TESTS_SUPPORT_RUN_PROCESS_H_

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::testing {

struct ProcessResult {
  int exit_status;  // the exit code, or 128 + the signal that ended the child
  std::string out;
  std::string err;
  long peak_rss_kib = 0;  // the child's peak resident set size
};

struct ProcessOptions {
  // What the child's standard output is.
  enum class Stdout {
    kPipe,             // a pipe read at once (ProcessResult::out)
    kReaderGone,       // a pipe nobody reads: writes fail with EPIPE
    kNonBlockingLate,  // a pipe whose write end is non-blocking, read only
                       // after late_reader has passed: writes beyond the
                       // pipe's buffer meet EAGAIN until then
    kDevFull,          // /dev/full: every write fails with ENOSPC
    kClosed,           // no descriptor 1 at all
  };

  std::chrono::seconds timeout = std::chrono::seconds(30);
  Stdout stdout_kind = Stdout::kPipe;
  std::chrono::milliseconds late_reader = std::chrono::milliseconds(1500);
  bool closed_stderr = false;            // a pipe nobody reads
  std::string working_directory = {};    // empty: this process's
  std::vector<std::string> runner = {};  // empty: the program is started itself
};

// A program that cannot be started gives exit status 127 and the reason in
// err.
ProcessResult RunProcess(const std::string& path, std::vector<std::string> argv,
                         std::vector<std::pair<std::string, std::string>> env,
                         std::chrono::seconds timeout = std::chrono::seconds(30));
ProcessResult RunProcess(const std::string& path, std::vector<std::string> argv,
                         std::vector<std::pair<std::string, std::string>> env,
                         const ProcessOptions& options);

}  // namespace orvanel::testing

#endif  // ORVANEL_TESTS_SUPPORT_RUN_PROCESS_H_
