// The host clock on Windows: QueryPerformanceCounter for the monotonic
// clock, high-resolution waitable timers for the sleeps, and a 1 ms timer
// resolution while a machine runs (timeBeginPeriod), so that a wait of
// 2 ms is 2 ms and not one 15.6 ms tick of the default timer.
//
// Under wine a waitable timer goes through the wine server and ends some
// 0.3 ms late, a few ms under load; there the sleeps are NtDelayExecution
// instead, which wine carries out in the process itself (select with a
// microsecond time-out). Wine is recognised by the wine_get_version export
// of its ntdll.
#include <windows.h>
// timeapi.h after windows.h: it needs its types.
#include <timeapi.h>

#include "platform/host/host_clock.h"

namespace tamiro {
namespace {

constexpr UINT kTimerResolutionMs = 1;
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 on), which
// Debian's mingw-w64 headers do not define yet.
constexpr DWORD kHighResolutionTimer = 0x00000002;

std::uint64_t counter_frequency() {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);  // never fails from Windows XP on
  return static_cast<std::uint64_t>(frequency.QuadPart);
}

// NtDelayExecution: a relative time in 100 ns units (negative).
using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);

// NtDelayExecution when the program runs under wine, else nullptr.
DelayExecution wine_delay() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) return nullptr;
  return reinterpret_cast<DelayExecution>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtDelayExecution")));
}

// A waitable timer for one sleep, high resolution where the system has it
// (Windows 10 1803 on). One per sleep, not one per thread: a thread_local
// object with a destructor can hang a mingw-w64 program's exit.
class SleepTimer {
 public:
  SleepTimer() {
    handle_ = ::CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (handle_ == nullptr)
      handle_ = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  ~SleepTimer() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  SleepTimer(const SleepTimer&) = delete;
  SleepTimer& operator=(const SleepTimer&) = delete;

  // Sleeps about `ns` (in 100 ns units, rounded up); false when the timer
  // could not be used.
  bool sleep_for(std::uint64_t ns) {
    if (handle_ == nullptr) return false;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>((ns + 99) / 100);  // negative: relative
    if (!::SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return false;
    return ::WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

std::uint64_t monotonic_now_ns() {
  static const std::uint64_t frequency = counter_frequency();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
  // Whole seconds and the rest apart, so the product cannot overflow.
  return ticks / frequency * 1'000'000'000u + ticks % frequency * 1'000'000'000u / frequency;
}

void sleep_until_ns(std::uint64_t deadline_ns) {
  static const DelayExecution delay = wine_delay();
  // A timer may end a little early (the system rounds to its tick): sleep
  // again for what is left, so a wait never ends before its deadline.
  for (;;) {
    const std::uint64_t now = monotonic_now_ns();
    if (now >= deadline_ns) return;
    const std::uint64_t left = deadline_ns - now;
    if (delay != nullptr) {
      LARGE_INTEGER interval;
      interval.QuadPart = -static_cast<LONGLONG>((left + 99) / 100);
      delay(FALSE, &interval);
    } else if (!SleepTimer().sleep_for(left)) {
      ::Sleep(static_cast<DWORD>((left + 999'999) / 1'000'000));
    }
  }
}

PreciseSleeps::PreciseSleeps() {
  if (::timeBeginPeriod(kTimerResolutionMs) == TIMERR_NOERROR) saved_ = kTimerResolutionMs;
}

PreciseSleeps::~PreciseSleeps() {
  if (saved_ > 0) ::timeEndPeriod(static_cast<UINT>(saved_));
}

TimeOfDay local_time_of_day() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10};
}

}  // namespace tamiro
