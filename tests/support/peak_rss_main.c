/* Runs a command and writes the peak resident set size of that command
 * alone, in KiB, to a file:
 *
 *   orvanel_peak_rss OUTPUT FILE ARGV0 [ARG...]
 *
 * FILE is started (looked up in PATH when it has no slash) with the
 * arguments ARGV0 ARG...; this process then ends as the command did, with
 * its exit status or by its signal.
 *
 * Why a process of its own: Linux counts into a child's peak the resident
 * size of the process it was started from (a spawned child shares its
 * parent's memory until it executes its program, and the peak of that memory
 * is carried over).  A test process that holds a large reply for its
 * stand-in would be counted into every child it starts.  Started from this
 * small program, the command's figure carries only this program's few
 * hundred KiB. */
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    fputs("usage: orvanel_peak_rss OUTPUT FILE ARGV0 [ARG...]\n", stderr);
    return 127;
  }
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[2], NULL, NULL, argv + 3, environ);
  if (spawned != 0) {
    fprintf(stderr, "cannot start %s: %s\n", argv[2], strerror(spawned));
    return 127;
  }
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  FILE* out = fopen(argv[1], "w");
  if (out != NULL) {
    fprintf(out, "%ld\n", usage.ru_maxrss);
    fclose(out);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
