// The simulated PC's clock: virtual nanoseconds and a queue of timed events.
//
// Time stands still until the machine moves it (its waits and advance_ns);
// then the events due on the way run in time order, those scheduled for the
// same instant in the order they were scheduled. An event runs with the
// clock showing its own time, and may schedule or cancel others.
//
// The clock does not move by itself: the owner drives it with run_next()
// and set_now(), so that it can look at the machine between two events
// (the simulated PC delivers interrupts there).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <utility>

namespace tamiro {

class VirtualClock {
 public:
  // Names a scheduled event so that it can be cancelled. A default one names
  // nothing.
  struct EventId {
    std::uint64_t at_ns = 0;
    std::uint64_t sequence = 0;  // 0: no event
    bool valid() const { return sequence != 0; }
  };
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t now_ns() const { return now_ns_; }

  // Runs `event` at `at_ns`, or now when that has passed.
  EventId schedule(std::uint64_t at_ns, std::function<void()> event);
  // Drops a pending event; nothing happens when it has run or was dropped.
  // The id is cleared.
  void cancel(EventId& id);

  // The time of the earliest pending event, kNever when there is none.
  std::uint64_t next_event_ns() const;
  // Runs the earliest event when it is due at or before `limit_ns`, after
  // moving the clock to its time. False when no event is due by then.
  bool run_next(std::uint64_t limit_ns);
  // Moves the clock forward to `at_ns` without running anything; the owner
  // has run every event due before it. Never moves it back.
  void set_now(std::uint64_t at_ns);

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // time, then order scheduled
  std::uint64_t now_ns_ = 0;
  std::uint64_t next_sequence_ = 1;
  std::map<Key, std::function<void()>> queue_;
};

}  // namespace tamiro
