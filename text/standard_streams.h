// Writes to the standard streams: the write loop under every write the
// program makes to standard output and standard error.  Each call hands the
// kernel all of a text, in as few write(2) calls as it takes, going on after
// short writes and interruptions, and waiting with poll(2) while a
// descriptor that a parent left non-blocking would block: a slow reader
// delays the text, it never loses it.
//
// Written with write(2) rather than through std::cout and std::cerr, whose
// initialisation (a locale with all its facets) every run, the author
// screen's included, would pay for at start-up.
#ifndef ORVANEL_TEXT_STANDARD_STREAMS_H_
#define ORVANEL_TEXT_STANDARD_STREAMS_H_

#include <expected>
#include <string_view>
#include <system_error>

namespace orvanel::text {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Puts a descriptor that refuses writes on each of descriptors 0, 1 and 2
// that is closed, so that no file or socket the program opens later can
// take one of their numbers (and have the report written into it).  That
// descriptor is /dev/null opened for reading; where it cannot be opened (a
// mount namespace without it), the read end of a pipe whose write end is
// closed, which reads the same (end of input at once); and where the limit
// on descriptors leaves no room for a pipe's two, the root directory opened
// as a bare path (O_PATH).  A write to a standard stream that was closed at
// start thus still fails (EBADF), so the run does not count it as written.
// Only a process that can open no descriptor at all leaves a number closed.
// Call before anything else opens a descriptor.
void ClaimStandardDescriptors();

// ClaimStandardDescriptors with `null_device` opened in place of /dev/null;
// tests name one that cannot be opened.
void ClaimStandardDescriptors(const char* null_device);

// Writes all of `text` to the open file descriptor `fd`.  The error is the
// cause of the write the system refused.
std::expected<void, std::error_code> WriteAll(int fd, std::string_view text);

// WriteAll for a caller with nowhere to report a failed write: the program's
// messages on standard error.
void WriteOut(int fd, std::string_view text);

// Standard output for what the run exists to print, the report or the
// author screen: every Write goes to the kernel at once; after the first
// failed write nothing more is written, and error() keeps its cause for the
// exit status.
class StandardOutput {
 public:
  StandardOutput() = default;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // False when this write or an earlier one failed.
  bool Write(std::string_view text);

  // The cause of the first failed write; empty while every write succeeded.
  const std::error_code& error() const { return error_; }

 private:
  std::error_code error_;
};

}  // namespace orvanel::text

#endif  // ORVANEL_TEXT_STANDARD_STREAMS_H_
