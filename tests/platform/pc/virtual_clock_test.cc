#include "platform/pc/virtual_clock.h"

#include <gtest/gtest.h>

#include <string>

namespace tamiro {
namespace {

void run_until(VirtualClock& clock, std::uint64_t t) {
  while (clock.run_next(t)) {
  }
  clock.set_now(t);
}

TEST(VirtualClock, RunsEventsInTimeOrderThenInTheOrderScheduled) {
  VirtualClock clock;
  std::string order;
  std::string times;
  auto note = [&](const char* name) {
    return [&, name] {
      order += name;
      times += std::to_string(clock.now_ns()) + " ";
    };
  };
  clock.schedule(30, note("c"));
  clock.schedule(10, note("a"));
  clock.schedule(10, note("b"));
  EXPECT_EQ(clock.next_event_ns(), 10u);
  run_until(clock, 20);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(clock.now_ns(), 20u);
  run_until(clock, 30);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(times, "10 10 30 ");
  EXPECT_EQ(clock.next_event_ns(), VirtualClock::kNever);
}

TEST(VirtualClock, EventsMayScheduleAndCancelOthers) {
  VirtualClock clock;
  std::string order;
  VirtualClock::EventId later = clock.schedule(50, [&] { order += "x"; });
  clock.schedule(10, [&] {
    order += "1";
    clock.cancel(later);
    clock.schedule(clock.now_ns(), [&] { order += "2"; });  // same instant, still runs
    clock.schedule(5, [&] { order += "3"; });               // in the past: runs now
  });
  run_until(clock, 100);
  EXPECT_EQ(order, "123");
  EXPECT_FALSE(later.valid());
  clock.cancel(later);  // cancelling twice is harmless
}

TEST(VirtualClock, NeverMovesBack) {
  VirtualClock clock;
  clock.set_now(100);
  clock.set_now(50);
  EXPECT_EQ(clock.now_ns(), 100u);
  VirtualClock::EventId id = clock.schedule(10, [] {});
  EXPECT_EQ(id.at_ns, 100u);
}

}  // namespace
}  // namespace tamiro
