/*
 * Reads the monotonic clock in nanoseconds and sleeps to absolute deadlines on it. PunctualSleeper
 * adds a record of how late its sleeps woke, aims the next one early by the least of them, and
 * reads the clock in a loop for the rest.
 */
#include "platform/host_clock.h"

#include <cerrno>

namespace tamiro {

std::uint64_t monotonic_now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

void sleep_until_ns(std::uint64_t deadline_ns) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000u);
  deadline.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000u);
  // An absolute deadline: a sleep cut short by a signal resumes where it was.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void PunctualSleeper::sleep_until(std::uint64_t deadline_ns) {
  std::uint64_t aim_early = 0;
  // Early aiming starts after 4 recorded sleeps. With latenesses of 60000, 55000, 70000 and 58000
  // ns, the next sleep aims 55000 ns early.
  if (seen_ >= kLatenessSeen / 4) {
    std::size_t n = seen_ < kLatenessSeen ? seen_ : kLatenessSeen;
    aim_early = kMaxAimEarlyNs;
    for (std::size_t i = 0; i < n; ++i) aim_early = lateness_[i] < aim_early ? lateness_[i] : aim_early;
  }
  const std::uint64_t now = monotonic_now_ns();
  if (now >= deadline_ns) return;
  // A wait shorter than the lateness to expect is only the clock's to read.
  if (deadline_ns - now > aim_early) {
    const std::uint64_t aim = deadline_ns - aim_early;
    sleep_until_ns(aim);
    const std::uint64_t woke = monotonic_now_ns();
    // Once the array is full, each new lateness replaces the oldest.
    lateness_[seen_ % kLatenessSeen] = woke > aim ? woke - aim : 0;
    ++seen_;
  }
  while (monotonic_now_ns() < deadline_ns) {
  }
}

timespec time_left(std::uint64_t deadline_ns) {
  std::uint64_t now = monotonic_now_ns();
  // Compared before subtracting: past the deadline, the unsigned difference would wrap to a huge
  // wait.
  std::uint64_t left = deadline_ns > now ? deadline_ns - now : 0;
  timespec span{};
  span.tv_sec = static_cast<time_t>(left / 1'000'000'000u);
  span.tv_nsec = static_cast<long>(left % 1'000'000'000u);
  return span;
}

}  // namespace tamiro
