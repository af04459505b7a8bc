// Runs the built tamiro binary as a child process, as the point-of-sale
// application does: in a working directory of the test's choosing, without
// arguments (unless given), with standard input from /dev/null (so a wait
// for a key returns at once) and its console captured.
//
// The child is killed when it outlives `timeout`; the result says so.
// Header-only: used by the end-to-end tests and the command 06 benchmark.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tamiro::testing {

struct TamiroResult {
  int exit_code = -1;                             // -1 when it did not exit normally
  bool timed_out = false;                         // killed after the time-out
  std::string console;                            // standard output and standard error
  std::chrono::steady_clock::time_point started;  // just before the fork
  std::chrono::microseconds wall{0};
  rusage usage{};     // the child's CPU time and peak memory
  std::string error;  // why it could not be started
};

inline TamiroResult run_tamiro(const std::filesystem::path& directory,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20),
                               const std::vector<std::string>& arguments = {},
                               std::string binary = TAMIRO_BINARY) {
  TamiroResult result;
  std::vector<std::string> argv_text{binary};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string cwd = directory.string();

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    result.error = "pipe2 failed";
    return result;
  }
  auto start = std::chrono::steady_clock::now();
  result.started = start;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    result.error = "fork failed";
    return result;
  }
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(null_in, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  auto deadline = start + timeout;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) continue;  // EINTR
    if (ready == 0) continue;
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child's end is closed: it has ended
    result.console.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::wait4(child, &status, 0, &result.usage);
  result.wall = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace tamiro::testing
