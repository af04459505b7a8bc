// PunctualSleeper (platform/host/host_clock.h): the same on every host, on top
// of its monotonic_now_ns and sleep_until_ns.
#include "platform/host/host_clock.h"

namespace tamiro {

void PunctualSleeper::sleep_until(std::uint64_t deadline_ns) {
  std::uint64_t aim_early = 0;
  if (seen_ >= kLatenessSeen / 4) {
    std::size_t n = seen_ < kLatenessSeen ? seen_ : kLatenessSeen;
    aim_early = kMaxAimEarlyNs;
    for (std::size_t i = 0; i < n; ++i)
      aim_early = lateness_[i] < aim_early ? lateness_[i] : aim_early;
  }
  const std::uint64_t now = monotonic_now_ns();
  if (now >= deadline_ns) return;
  // A wait shorter than the lateness to expect is only the clock's to read.
  if (deadline_ns - now > aim_early) {
    const std::uint64_t aim = deadline_ns - aim_early;
    sleep_until_ns(aim);
    const std::uint64_t woke = monotonic_now_ns();
    lateness_[seen_ % kLatenessSeen] = woke > aim ? woke - aim : 0;
    ++seen_;
  }
  while (monotonic_now_ns() < deadline_ns) {
  }
}

}  // namespace tamiro
