// The one wait of both systems for a resource that another run holds.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/host_lock_file.h"

namespace tamiro {
namespace {

// A clock that only the wait's sleeps advance, recording them.
class FakeWaitClock final : public WaitClock {
 public:
  std::uint64_t now_ns() override { return now_; }
  void sleep_until_ns(std::uint64_t deadline_ns) override {
    sleeps.push_back(deadline_ns - now_);
    if (deadline_ns > now_) now_ = deadline_ns;
  }
  std::vector<std::uint64_t> sleeps;

 private:
  std::uint64_t now_ = 1'000'000'000;
};

TEST(RetryWhileHeld, TriesAgainWhileHeldAndStopsAtTheFirstOtherAnswer) {
  struct Case {
    const char* name;
    int held_tries;  // answers kHeld this many times first
    LockTry then;    // then this
    unsigned wait_ms;
    LockTry result;
    int tries;
  };
  const Case cases[] = {
      {"taken at once", 0, LockTry::kTaken, 1000, LockTry::kTaken, 1},
      {"taken once let go", 3, LockTry::kTaken, 60'000, LockTry::kTaken, 4},
      {"failed stops at once", 2, LockTry::kFailed, 60'000, LockTry::kFailed, 3},
      {"no wait: one try", 5, LockTry::kTaken, 0, LockTry::kHeld, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWaitClock clock;
    int tries = 0;
    const LockTry result = retry_while_held(
        c.wait_ms, [&] { return tries++ < c.held_tries ? LockTry::kHeld : c.then; }, clock);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(tries, c.tries);
    // Every try but the last is followed by one sleep of the retry interval.
    EXPECT_EQ(clock.sleeps,
              std::vector<std::uint64_t>(static_cast<std::size_t>(c.tries - 1), kLockRetryNs));
  }
}

TEST(RetryWhileHeld, AResourceHeldThroughoutIsTriedUntilTheWaitRunsOutAndNoLonger) {
  // 50 ms: tries at 0, 20 and 40 ms, a last short sleep to the deadline and
  // a last try there.
  FakeWaitClock clock;
  int tries = 0;
  EXPECT_EQ(retry_while_held(
                50,
                [&] {
                  ++tries;
                  return LockTry::kHeld;
                },
                clock),
            LockTry::kHeld);
  EXPECT_EQ(tries, 4);
  EXPECT_EQ(clock.sleeps, (std::vector<std::uint64_t>{kLockRetryNs, kLockRetryNs, 10'000'000}));
}

TEST(RetryWhileHeld, TheHostsClockIsTheDefault) {
  // One real wait, taken at once: it reads the host's clock and sleeps not.
  int tries = 0;
  EXPECT_EQ(retry_while_held(1000, [&] { return ++tries, LockTry::kTaken; }), LockTry::kTaken);
  EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace tamiro
