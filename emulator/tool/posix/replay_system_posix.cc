// torvi-emu replay's system parts on Linux (emulator/tool/replay_system.h).
#include "emulator/tool/replay_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/host_error.h"

// Makes a fresh folder to work in and runs one program to its end there, with its output in a
// file, a changed environment, a time limit and a stop descriptor. The parent prepares strings and
// descriptors, forks, then alternates between looking for the child's end and checking stop and
// deadline. Failures come back as text in a problem string, not as exceptions.
extern char** environ;

namespace tamiro::emulator {

// mkdtemp rewrites the six X's in place, so the returned name is the folder really created; an
// empty path means failure. The folder is left for the caller to remove.
std::filesystem::path make_scratch_folder(const std::filesystem::path& parent,
                                          std::string& problem) {
  std::error_code ec;
  std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  if (ec) base = "/tmp";
  std::string name = (base / "torvi-replay-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    problem = system_error("cannot make a scratch folder in " + base.string(), errno);
    return {};
  }
  return name;
}

ChildResult run_child(const std::string& program, const std::filesystem::path& folder,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::filesystem::path& output, int stop_fd, std::uint64_t timeout_ms) {
  ChildResult result;
  // Everything the child needs is made before the fork: after it, only
  // calls that are safe in a child of a threaded process.
  std::vector<std::string> texts;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      // The '=' check keeps a longer name from matching: "PATH" replaces "PATH=/bin" but leaves
      // "PATHS=x" alone.
      if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) texts.emplace_back(*e);
  }
  for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers reach into the strings of texts, which must not grow or change from here until
  // the exec.
  for (std::string& t : texts) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  const std::string where = folder.string();
  const int out =
      ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) {
    result.problem = system_error("cannot open " + output.string(), errno);
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    return result;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // Blocked and ignored signals survive an exec, so both are reset, or SIGTERM below might not
    // end the child.
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // dup2's copies lack close-on-exec, so only descriptors 0 to 2 carry over. A relative program
    // path is resolved after this chdir.
    if (::chdir(where.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(out, 2) < 0) {
      ::_exit(127);
    }
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  // Saved now because the closes below may overwrite errno.
  const int fork_error = errno;
  ::close(out);
  ::close(in);
  if (child < 0) {
    result.problem = system_error("cannot start " + program, fork_error);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      result.problem = system_error("cannot wait for " + program, errno);
      return result;
    }
    const bool stop = stop_requested(stop_fd);
    const bool late = std::chrono::steady_clock::now() > deadline;
    if (stop || late) {
      result.stopped = stop;
      result.timed_out = late && !stop;
      ::kill(child, SIGTERM);
      // Up to 100 looks 20 ms apart give the child about two seconds to end before SIGKILL.
      for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i) ::usleep(20'000);
      // If the loop already reaped the child, this returns -1, not 0, and no signal goes to a
      // stale process id.
      if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
      }
      return result;
    }
    // The child's end or the stop, whichever comes: a few milliseconds
    // between looks, never a spin.
    pollfd fds = {stop_fd, POLLIN, 0};
    ::poll(&fds, stop_fd >= 0 ? 1 : 0, 5);
  }
  // A child ended by a signal leaves exit_status as it was initialised; a failed chdir, dup2 or
  // exec shows as 127.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace tamiro::emulator
