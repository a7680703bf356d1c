#include "text/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>

namespace orvanel::text {
namespace {

// What a child found wrong, as its exit code; the standard descriptor it
// concerns is added to the last three.
enum ChildCode {
  kAllHeld = 0,
  kCannotSetUp = 1,
  kSocketTookOne = 2,
  kStillClosed = 10,
  kWriteAccepted = 20,
  kOtherWriteError = 30,
};

std::string DescribeChildCode(int code) {
  const std::string fd = "descriptor " + std::to_string(code % 10);
  switch (code < 10 ? code : code / 10 * 10) {
    case kCannotSetUp:
      return "the child could not close its descriptors or set its limit";
    case kSocketTookOne:
      return "a socket took a standard descriptor";
    case kStillClosed:
      return fd + " left closed";
    case kWriteAccepted:
      return fd + " took a write";
    case kOtherWriteError:
      return fd + " refused a write other than with EBADF";
    default:
      return "exit code " + std::to_string(code);
  }
}

struct ClaimCase {
  const char* why;
  std::initializer_list<int> closed;  // standard descriptors closed at start
  const char* null_device;            // nullptr: the real /dev/null
  rlim_t descriptor_limit;            // 0: none set
};

// In a forked child, so that this process keeps its own descriptors: closes
// the case's descriptors, claims them, and checks each is open, refuses a
// write with EBADF as a closed one would, and is taken by no socket opened
// afterwards.  Only system calls from here on: the parent may have threads.
int ClaimInChild(const ClaimCase& c) {
  for (const int fd : c.closed) {
    if (close(fd) != 0) return kCannotSetUp;
  }
  if (c.descriptor_limit > 0) {
    const rlimit limit{.rlim_cur = c.descriptor_limit, .rlim_max = c.descriptor_limit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return kCannotSetUp;
  }
  if (c.null_device == nullptr) {
    ClaimStandardDescriptors();
  } else {
    ClaimStandardDescriptors(c.null_device);
  }
  for (const int fd : c.closed) {
    if (fcntl(fd, F_GETFD) == -1) return kStillClosed + fd;
    if (write(fd, "x", 1) >= 0) return kWriteAccepted + fd;
    if (errno != EBADF) return kOtherWriteError + fd;
  }
  // At the limit the pair may be refused; it must never land below 3.
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0 && (pair[0] <= 2 || pair[1] <= 2)) {
    return kSocketTookOne;
  }
  return kAllHeld;
}

// A closed standard descriptor is held by one that refuses writes, whether
// /dev/null can be opened or not, and whatever room the descriptor limit
// leaves.  The empty path stands for a missing /dev/null: open(2) refuses it
// everywhere.
TEST(ClaimStandardDescriptorsTest, ClosedOnesAreHeldByDescriptorsThatRefuseWrites) {
  static const ClaimCase kCases[] = {
      {"all three closed, /dev/null there", {0, 1, 2}, nullptr, 0},
      {"all three closed, no /dev/null", {0, 1, 2}, "", 0},
      {"only standard output closed, no /dev/null", {1}, "", 0},
      {"only standard error closed, no /dev/null", {2}, "", 0},
      {"input and error closed, no /dev/null", {0, 2}, "", 0},
      {"output and error closed, no /dev/null, room for one pipe", {1, 2}, "", 3},
      {"all three closed, no /dev/null, room for one pipe", {0, 1, 2}, "", 3},
  };
  for (const ClaimCase& c : kCases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0) << c.why;
    if (child == 0) _exit(ClaimInChild(c));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << c.why;
    ASSERT_TRUE(WIFEXITED(status)) << c.why << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kAllHeld)
        << c.why << ": " << DescribeChildCode(WEXITSTATUS(status));
  }
}

}  // namespace
}  // namespace orvanel::text
