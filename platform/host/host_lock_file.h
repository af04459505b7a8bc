// An exclusive lock of one run on a resource of the host, and the wait for
// a resource that another run holds.
//
// HostLockFile::take() opens a lock file (creating it; a link in its place
// is refused) and waits a bounded time for the lock. The lock is held until
// the object is destroyed, or until the process ends, however it ends: a
// killed run never leaves it taken. On Linux the lock is a flock
// (platform/posix/posix_lock_file.cc), on Windows the file opened without
// sharing (platform/win32/win32_lock_file.cc).
//
// retry_while_held() is the one wait of both systems for a lock file or a
// serial device that another run holds: it tries again every 20 ms until
// the resource is had, the try fails for good, or the wait runs out; and
// kHeldByAnotherRun is what a run then says, in the console's language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tamiro {

// The reason given for a resource that another run held for the whole
// wait (code page 850: "em uso por outra execução").
inline constexpr std::string_view kHeldByAnotherRun = "em uso por outra execu\x87\xC6o";

// How one try at a resource ended.
enum class LockTry {
  kTaken,   // the resource is ours
  kHeld,    // another run holds it: try again
  kFailed,  // a failure that waiting cannot mend (the try said why)
};

// Between two tries at a resource that another run holds.
inline constexpr std::uint64_t kLockRetryNs = 20'000'000;

// The clock a wait reads and sleeps on: the host's monotonic clock, or a
// test's.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual std::uint64_t now_ns() = 0;
  virtual void sleep_until_ns(std::uint64_t deadline_ns) = 0;
};

// The host's monotonic clock and its sleeps (platform/host/host_clock.h).
WaitClock& host_wait_clock();

// Makes tries with `attempt` (at least one) while it answers kHeld, for at
// most `wait_ms` of `clock`, and returns its last answer: kHeld when the
// wait ran out.
LockTry retry_while_held(unsigned wait_ms, const std::function<LockTry()>& attempt,
                         WaitClock& clock = host_wait_clock());

class HostLockFile {
 public:
  HostLockFile() = default;
  ~HostLockFile();
  HostLockFile(const HostLockFile&) = delete;
  HostLockFile& operator=(const HostLockFile&) = delete;

  // False when the lock was not had within `wait_ms`: `problem` is then
  // kHeldByAnotherRun, or "<full name>: reason" for a failure.
  bool take(const std::filesystem::path& path, unsigned wait_ms, std::string& problem);

 private:
  std::intptr_t lock_ = -1;  // the descriptor, or on Windows the handle
};

}  // namespace tamiro
