// The faults of a Z reduction's reply that wait out the reply reader's 40 s
// on a pseudo-terminal (no answer; a printer busy past the time-out, whose
// late reply comes while the next frame is read): the day is closed once
// and the next morning sells (tests/support/lost_reply_day.h). They take
// a minute and a half, so they run with the kill tests' label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/lost_reply_day.h"

namespace tamiro {
namespace {

struct SlowFault {
  const char* name;
  std::vector<std::string> fault;
};
void PrintTo(const SlowFault& c, std::ostream* os) { *os << c.name; }

class LostReplyZOnAPseudoTerminal : public ::testing::TestWithParam<SlowFault> {};

TEST_P(LostReplyZOnAPseudoTerminal, TheDayIsClosedOnceAndTheNextMorningSells) {
  if (testing::kTorviEmuBinary == nullptr) GTEST_SKIP() << "torvi-emu is not built";
  testing::LostReplyDay day(true);
  day.run(GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Faults, LostReplyZOnAPseudoTerminal,
                         ::testing::Values(SlowFault{"NoAnswer", {"no-answer"}},
                                           SlowFault{"BusyPastTheTimeOut", {"busy", "45"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamiro
