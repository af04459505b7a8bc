/*
 * Reads the host's wall and monotonic clocks, sleeps to absolute monotonic deadlines, and narrows
 * the calling thread's timer slack while a PreciseSleeps exists.
 */
#include <sys/prctl.h>

#include <cerrno>

#include "platform/host/host_clock.h"

namespace tamiro {
namespace {

// Timer slack of the machine's thread: its sleeps end when they are due.
constexpr unsigned long kTimerSlackNs = 1;

}  // namespace

PreciseSleeps::PreciseSleeps() {
  int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  // Slack belongs to the calling thread, so the object must be destroyed on the thread that made
  // it.
  if (slack > 0 && ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0) == 0) saved_ = slack;
}

PreciseSleeps::~PreciseSleeps() {
  if (saved_ > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0, 0, 0);
}

TimeOfDay local_time_of_day() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // The last field is hundredths of a second, cut off rather than rounded: 987,654,321 ns gives
  // 98.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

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

timespec time_left(std::uint64_t deadline_ns) {
  std::uint64_t now = monotonic_now_ns();
  // Compared before subtracting, as the unsigned difference would wrap to a huge wait once the
  // deadline has passed; a past deadline gives a zero span.
  std::uint64_t left = deadline_ns > now ? deadline_ns - now : 0;
  timespec span{};
  span.tv_sec = static_cast<time_t>(left / 1'000'000'000u);
  span.tv_nsec = static_cast<long>(left % 1'000'000'000u);
  return span;
}

}  // namespace tamiro
