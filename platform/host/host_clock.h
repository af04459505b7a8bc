// The host's monotonic clock and sleeps on it.
//
// Every wait of the host machine is measured against CLOCK_MONOTONIC and
// sleeps (clock_nanosleep to an absolute deadline), so a signal that cuts a
// sleep short only makes it resume. Nothing spins, beyond the last few
// microseconds of a PunctualSleeper's sleep. On Windows
// (platform/win32/win32_clock.cc) the clock is QueryPerformanceCounter and the
// sleeps are high-resolution waitable timers.
#pragma once

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/platform.h"

namespace tamiro {

// While an object of this class lives, the sleeps of the thread that made
// it end when they are due: the sender's 2 ms wait before every byte is
// deliberate pacing, and the system's default sleep granularity would add
// to each of them (Linux: a timer slack of 1 ns instead of 50 us, put back
// after; Windows: a 1 ms timer resolution for the run).
class PreciseSleeps {
 public:
  PreciseSleeps();
  ~PreciseSleeps();
  PreciseSleeps(const PreciseSleeps&) = delete;
  PreciseSleeps& operator=(const PreciseSleeps&) = delete;

 private:
  long saved_ = 0;  // what to put back (0: nothing)
};

// The local time of day, with hundredths.
TimeOfDay local_time_of_day();

// CLOCK_MONOTONIC in nanoseconds.
std::uint64_t monotonic_now_ns();

// Sleeps until the monotonic clock reads `deadline_ns` (at once when it has).
void sleep_until_ns(std::uint64_t deadline_ns);

// The time left until `deadline_ns`, as a timespec for ppoll (zero when
// past). POSIX hosts only.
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
