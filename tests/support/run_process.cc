#include "tests/support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

extern char** environ;

namespace orvanel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// This process's environment with `env` added or replaced, as "NAME=value".
// A name given more than once takes its last value, so a caller can start
// from a list of defaults and append its own settings.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> result;
  const auto set = [&result](std::string_view name, std::string entry) {
    for (std::string& existing : result) {
      if (std::string_view(existing).substr(0, existing.find('=')) == name) {
        existing = std::move(entry);
        return;
      }
    }
    result.push_back(std::move(entry));
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    set(text.substr(0, text.find('=')), std::string(text));
  }
  for (const auto& [name, value] : env) set(name, name + "=" + value);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is available from `fd` into `sink`; closes it at end of file.
void Drain(int& fd, std::string& sink) {
  char chunk[65536];
  while (fd >= 0) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      sink.append(chunk, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == EAGAIN) {
      return;
    } else {
      CloseFd(fd);
    }
  }
}

// Reaps the child: its exit status (see ProcessResult).
void Reap(pid_t pid, ProcessResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status)     ? WEXITSTATUS(status)
                       : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                             : -1;
}

}  // namespace

ProcessResult RunProcess(const std::string& path, std::vector<std::string> argv,
                         std::vector<std::pair<std::string, std::string>> env,
                         std::chrono::seconds timeout) {
  return RunProcess(path, std::move(argv), std::move(env), ProcessOptions{.timeout = timeout});
}

ProcessResult RunProcess(const std::string& path, std::vector<std::string> argv,
                         std::vector<std::pair<std::string, std::string>> env,
                         const ProcessOptions& options) {
  ProcessResult result{127, "", ""};
  std::string file = path;
  if (!options.runner.empty()) {
    env.emplace_back("QEMU_ARGV0", argv.empty() ? path : argv.front());
    std::vector<std::string> words = options.runner;
    words.push_back(path);
    if (!argv.empty()) words.insert(words.end(), argv.begin() + 1, argv.end());
    argv = std::move(words);
    file = options.runner.front();
  }
  // The child is started through orvanel_peak_rss, which reports its peak.
  static std::atomic<int> runs{0};
  const std::string peak_file =
      (std::filesystem::temp_directory_path() /
       ("orvanel_peak_rss." + std::to_string(getpid()) + "." + std::to_string(runs++)))
          .string();
  if (argv.empty()) argv.push_back(file);
  argv.insert(argv.begin(), {ORVANEL_PEAK_RSS_BINARY, peak_file, file});
  file = ORVANEL_PEAK_RSS_BINARY;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }

  // Only this end reads without blocking; the child's ends stay ordinary,
  // unless the test asks for a non-blocking standard output.
  using Stdout = ProcessOptions::Stdout;
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  if (options.stdout_kind == Stdout::kNonBlockingLate) fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.stdout_kind == Stdout::kDevFull) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  } else if (options.stdout_kind == Stdout::kClosed) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }

  // The child starts with an empty signal mask and default dispositions (the
  // stand-in ignores SIGPIPE in this process), in a process group of its own
  // so that a time-out can end whatever it started too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> child_argv = Pointers(argv);
  std::vector<std::string> environment = ChildEnvironment(env);
  std::vector<char*> child_env = Pointers(environment);
  pid_t pid = 0;
  const int spawn_error =
      posix_spawn(&pid, file.c_str(), &actions, &attributes, child_argv.data(), child_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  if (options.stdout_kind != Stdout::kPipe && options.stdout_kind != Stdout::kNonBlockingLate) {
    CloseFd(out_fd);
  }
  if (options.closed_stderr) CloseFd(err_fd);
  if (spawn_error != 0) {
    CloseFd(out_fd);
    CloseFd(err_fd);
    result.err = "cannot start " + file + ": " + std::strerror(spawn_error);
    return result;
  }

  const Clock::time_point deadline = Clock::now() + options.timeout;
  const Clock::time_point read_out_from =
      Clock::now() + (options.stdout_kind == Stdout::kNonBlockingLate ? options.late_reader
                                                                      : Clock::duration::zero());
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // Whatever is still buffered is kept; anything the killed group's
      // members still hold open is not waited for.
      kill(-pid, SIGKILL);
      Drain(out_fd, result.out);
      Drain(err_fd, result.err);
      break;
    }
    // A late reader leaves standard output alone until its time.
    const auto wait_out =
        std::chrono::ceil<std::chrono::milliseconds>(read_out_from - Clock::now());
    const bool reading_out = wait_out.count() <= 0;
    pollfd fds[2] = {{reading_out ? out_fd : -1, POLLIN, 0}, {err_fd, POLLIN, 0}};
    const long wait = reading_out || out_fd < 0 ? left.count() : std::min(left, wait_out).count();
    const int n = poll(fds, 2, static_cast<int>(wait));
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) Drain(out_fd, result.out);
    if (fds[1].revents != 0) Drain(err_fd, result.err);
  }
  CloseFd(out_fd);
  CloseFd(err_fd);
  Reap(pid, result);
  std::ifstream(peak_file) >> result.peak_rss_kib;
  std::remove(peak_file.c_str());
  return result;
}

}  // namespace orvanel::testing
