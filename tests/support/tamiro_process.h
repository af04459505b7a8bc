// Runs programs as child processes for the tests and the benchmarks: the
// built tamiro binary as the point-of-sale application starts it, and the
// torvi-emu process.
//
// run_program runs a program to its end: in a working directory of the
// caller's choosing, with standard input from /dev/null (so a wait for a
// key returns at once) and its standard output and error captured. The
// child is killed when it outlives its time-out, and the result says so; a
// hung child can never hang the caller. run_tamiro is run_program for the
// tamiro binary.
//
// Every child gets the test's environment with XDG_STATE_HOME set to the
// folder ".state" in its working directory (the test's temporary
// directory): the state a run keeps for its serial line (the note of the
// frames sent) is then found by the next run in the same directory, and a
// test never writes into the user's own state folder.
//
// BackgroundProcess starts a program that runs beside the test (a server,
// or a run to be killed at some moment), its output appended to a log file;
// stop() ends it with SIGTERM, and with SIGKILL when it does not end within
// its time-out; wait() lets it end on its own within a time-out; kill() ends
// it at once. The destructor kills a process still running.
//
// Header-only: used by the end-to-end tests and the benchmarks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tamiro::testing {

// The torvi-emu binary the build made (the test binaries are built with
// it; the benchmarks need none).
#ifdef TORVI_EMU_BINARY
inline constexpr const char* kTorviEmuBinary = TORVI_EMU_BINARY;
#endif

struct ProcessResult {
  int exit_code = -1;                             // -1 when it did not exit normally
  bool timed_out = false;                         // killed after the time-out
  std::string console;                            // standard output and standard error
  std::chrono::steady_clock::time_point started;  // just before the fork
  std::chrono::microseconds wall{0};
  rusage usage{};     // the child's CPU time and peak memory
  std::string error;  // why it could not be started
};
using TamiroResult = ProcessResult;

namespace process_detail {

// The program name and `arguments` as execv takes them; `text` keeps the
// characters the pointers point into.
inline std::vector<char*> argv_of(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  std::vector<std::string>& text) {
  text = {program};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The environment of a child working in `directory`, as execve takes it:
// this process's, with XDG_STATE_HOME naming `directory`/.state. `text`
// keeps the characters the pointers point into.
inline std::vector<char*> environment_of(const std::filesystem::path& directory,
                                         std::vector<std::string>& text) {
  constexpr std::string_view kState = "XDG_STATE_HOME=";
  text.clear();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kState.data(), kState.size()) != 0) text.emplace_back(*entry);
  }
  std::error_code ec;
  text.push_back(std::string(kState) +
                 (std::filesystem::absolute(directory, ec) / ".state").string());
  std::vector<char*> environment;
  for (std::string& e : text) environment.push_back(e.data());
  environment.push_back(nullptr);
  return environment;
}

// In the child, after fork: only async-signal-safe calls until exec.
// Standard input is /dev/null, standard output and error go to `out`.
[[noreturn]] inline void exec_child(const char* program, char* const* argv,
                                    char* const* environment, const char* cwd, int out) {
  int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0 || out < 0 || ::chdir(cwd) != 0) ::_exit(126);
  ::dup2(null_in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  ::execve(program, argv, environment);
  ::_exit(127);
}

// Reaps `child`, killing it first when it has not ended by `deadline`.
// Returns the wait status; `timed_out` is set when it had to be killed.
// The wait is a poll on the child's pidfd, so it ends the moment the child
// does; a kernel without pidfds is polled every millisecond instead.
inline int reap(pid_t child, std::chrono::steady_clock::time_point deadline, rusage& usage,
                bool& timed_out) {
  int status = 0;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  for (;;) {
    pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child || (done < 0 && errno != EINTR)) break;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      ::kill(child, SIGKILL);
      while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      break;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return status;
}

}  // namespace process_detail

inline ProcessResult run_program(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& directory,
                                 std::chrono::milliseconds timeout) {
  ProcessResult result;
  std::vector<std::string> text;
  std::vector<char*> argv = process_detail::argv_of(program, arguments, text);
  std::vector<std::string> environment_text;
  std::vector<char*> environment = process_detail::environment_of(directory, environment_text);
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
    process_detail::exec_child(program.c_str(), argv.data(), environment.data(), cwd.c_str(),
                               out[1]);
  }
  ::close(out[1]);
  auto deadline = start + timeout;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;  // EINTR, or the time is up (checked above)
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child's end is closed: it has ended
    result.console.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = process_detail::reap(child, deadline, result.usage, result.timed_out);
  result.wall = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

inline TamiroResult run_tamiro(const std::filesystem::path& directory,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20),
                               const std::vector<std::string>& arguments = {},
                               std::string binary = TAMIRO_BINARY) {
  return run_program(binary, arguments, directory, timeout);
}

class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, const std::filesystem::path& log) {
    std::vector<std::string> text;
    std::vector<char*> argv = process_detail::argv_of(program, arguments, text);
    std::vector<std::string> environment_text;
    std::vector<char*> environment = process_detail::environment_of(directory, environment_text);
    std::string cwd = directory.string();
    std::string log_name = log.string();
    int out = ::open(log_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      process_detail::exec_child(program.c_str(), argv.data(), environment.data(), cwd.c_str(),
                                 out);
    }
    ::close(out);
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  BackgroundProcess(BackgroundProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  BackgroundProcess& operator=(BackgroundProcess&& other) noexcept {
    if (this != &other) {
      kill_now();
      pid_ = other.pid_;
      other.pid_ = -1;
    }
    return *this;
  }
  ~BackgroundProcess() { kill_now(); }

  bool running() const { return pid_ > 0; }
  // The process's id while it runs (-1 after).
  pid_t pid() const { return pid_; }

  // Sends SIGTERM and waits for the end. Returns the exit code, 128 plus the
  // signal's number when a signal ended it, -1 when nothing was running.
  int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    rusage usage{};
    bool timed_out = false;
    int status =
        process_detail::reap(pid_, std::chrono::steady_clock::now() + timeout, usage, timed_out);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Waits for the process to end on its own; one still running after
  // `timeout` is killed and `timed_out` set. Returns as stop() does.
  int wait(std::chrono::milliseconds timeout, bool& timed_out) {
    timed_out = false;
    if (pid_ <= 0) return -1;
    rusage usage{};
    int status =
        process_detail::reap(pid_, std::chrono::steady_clock::now() + timeout, usage, timed_out);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Ends the process at once with SIGKILL and reaps it.
  void kill() { kill_now(); }

 private:
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
};

}  // namespace tamiro::testing
