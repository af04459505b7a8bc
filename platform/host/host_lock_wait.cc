/*
 * Alternates tries with sleeps on the given clock until one absolute deadline, fixed before the
 * first try.
 */
#include "platform/host/host_clock.h"
#include "platform/host/host_lock_file.h"

namespace tamiro {
namespace {

class HostWaitClock final : public WaitClock {
 public:
  std::uint64_t now_ns() override { return monotonic_now_ns(); }
  // Unqualified, the name would find this method and recurse.
  void sleep_until_ns(std::uint64_t deadline_ns) override { tamiro::sleep_until_ns(deadline_ns); }
};

}  // namespace

WaitClock& host_wait_clock() {
  // Stateless: one for the process.
  static HostWaitClock clock;
  return clock;
}

LockTry retry_while_held(unsigned wait_ms, const std::function<LockTry()>& attempt,
                         WaitClock& clock) {
  // Widened first: 32-bit nanoseconds would wrap above 4294 ms.
  const std::uint64_t deadline = clock.now_ns() + static_cast<std::uint64_t>(wait_ms) * 1'000'000u;
  for (;;) {
    const LockTry result = attempt();
    if (result != LockTry::kHeld) return result;
    const std::uint64_t now = clock.now_ns();
    if (now >= deadline) return LockTry::kHeld;
    // Cutting the sleep at the deadline leaves a last try there: 50 ms gives tries at about 0, 20,
    // 40 and 50.
    clock.sleep_until_ns(now + kLockRetryNs < deadline ? now + kLockRetryNs : deadline);
  }
}

}  // namespace tamiro
