/*
 * Keeps timed callbacks in a map ordered by due time and then by sequence number, so the first
 * entry is the next to run and an EventId holds enough to rebuild its key for cancelling.
 */
#include "platform/pc/virtual_clock.h"

#include <algorithm>

namespace tamiro {

VirtualClock::EventId VirtualClock::schedule(std::uint64_t at_ns, std::function<void()> event) {
  // The id carries the raised time, not the requested one, because cancel looks the event up by
  // it: 50 asked for at 80 is queued as 80.
  EventId id{std::max(at_ns, now_ns_), next_sequence_++};
  queue_.emplace(Key{id.at_ns, id.sequence}, std::move(event));
  return id;
}

void VirtualClock::cancel(EventId& id) {
  if (id.valid()) queue_.erase(Key{id.at_ns, id.sequence});
  id = EventId{};
}

std::uint64_t VirtualClock::next_event_ns() const {
  return queue_.empty() ? kNever : queue_.begin()->first.first;
}

bool VirtualClock::run_next(std::uint64_t limit_ns) {
  if (queue_.empty() || queue_.begin()->first.first > limit_ns) return false;
  auto first = queue_.begin();
  now_ns_ = std::max(now_ns_, first->first.first);
  // Taken out of the queue before it runs: the event may schedule others.
  std::function<void()> event = std::move(first->second);
  queue_.erase(first);
  event();
  return true;
}

void VirtualClock::set_now(std::uint64_t at_ns) { now_ns_ = std::max(now_ns_, at_ns); }

}  // namespace tamiro
