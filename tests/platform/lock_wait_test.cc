// The one wait of both systems for a resource that another run holds.
#include <gtest/gtest.h>

#include "platform/host/host_lock_file.h"

namespace tamiro {
namespace {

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
    int tries = 0;
    const LockTry result = retry_while_held(
        c.wait_ms, [&] { return tries++ < c.held_tries ? LockTry::kHeld : c.then; });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(tries, c.tries);
  }
}

TEST(RetryWhileHeld, AResourceHeldThroughoutIsHeldOnceTheWaitRunsOut) {
  int tries = 0;
  EXPECT_EQ(retry_while_held(50,
                             [&] {
                               ++tries;
                               return LockTry::kHeld;
                             }),
            LockTry::kHeld);
  EXPECT_GE(tries, 2);  // tried again within the wait
}

}  // namespace
}  // namespace tamiro
