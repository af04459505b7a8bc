// The host's monotonic clock and sleeps on it.
//
// Every wait of the host machine is measured against CLOCK_MONOTONIC and
// sleeps (clock_nanosleep to an absolute deadline), so a signal that cuts a
// sleep short only makes it resume. Nothing spins, beyond the last few
// microseconds of a PunctualSleeper's sleep.
#pragma once

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamiro {

// CLOCK_MONOTONIC in nanoseconds.
std::uint64_t monotonic_now_ns();

// Sleeps until the monotonic clock reads `deadline_ns` (at once when it has).
void sleep_until_ns(std::uint64_t deadline_ns);

// The time left until `deadline_ns`, as a timespec for ppoll (zero when past).
timespec time_left(std::uint64_t deadline_ns);

// Sleeps that end on time. The kernel wakes a sleeper some microseconds
// after its deadline (tens of them on a virtual machine), and the sender's
// 2 ms between two bytes would grow by that much each time. So each sleep
// aims early by the least lateness seen over the last kLatenessSeen sleeps
// (at most kMaxAimEarlyNs), and reads the clock for whatever is left of it
// after waking: a few microseconds at most, and only when the kernel was
// more punctual than ever lately. A sleep never ends before its deadline.
class PunctualSleeper {
 public:
  static constexpr std::size_t kLatenessSeen = 16;
  static constexpr std::uint64_t kMaxAimEarlyNs = 100'000;

  void sleep_until(std::uint64_t deadline_ns);

 private:
  std::array<std::uint64_t, kLatenessSeen> lateness_{};
  std::size_t seen_ = 0;
};

}  // namespace tamiro
