#include "platform/host/host_clock.h"
#include "platform/host/host_lock_file.h"

namespace tamiro {

LockTry retry_while_held(unsigned wait_ms, const std::function<LockTry()>& attempt) {
  const std::uint64_t deadline =
      monotonic_now_ns() + static_cast<std::uint64_t>(wait_ms) * 1'000'000u;
  for (;;) {
    const LockTry result = attempt();
    if (result != LockTry::kHeld) return result;
    const std::uint64_t now = monotonic_now_ns();
    if (now >= deadline) return LockTry::kHeld;
    sleep_until_ns(now + kLockRetryNs < deadline ? now + kLockRetryNs : deadline);
  }
}

}  // namespace tamiro
