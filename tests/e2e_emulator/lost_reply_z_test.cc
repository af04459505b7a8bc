// A Z reduction whose reply a line fault takes (a noise ETX, a damaged
// error digit; on the built-in emulator also no answer and a printer busy
// past the time-out, which its virtual clock waits out at once) leaves the
// day closed and the next morning selling, the printer reduced once, on the
// built-in emulator and on a pseudo-terminal. The faults that wait the
// reply reader's 40 s on a pseudo-terminal are in tests/kill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/lost_reply_day.h"

namespace tamiro {
namespace {

struct LostReplyCase {
  const char* name;
  bool pty;
  std::vector<std::string> fault;
};
void PrintTo(const LostReplyCase& c, std::ostream* os) { *os << c.name; }

class LostReplyZ : public ::testing::TestWithParam<LostReplyCase> {};

TEST_P(LostReplyZ, TheDayIsClosedOnceAndTheNextMorningSells) {
  if (testing::kTorviEmuBinary == nullptr) GTEST_SKIP() << "torvi-emu is not built";
  testing::LostReplyDay day(GetParam().pty);
  day.run(GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostReplyZ,
    ::testing::Values(LostReplyCase{"BuiltinNoAnswer", false, {"no-answer"}},
                      LostReplyCase{"BuiltinBusyPastTheTimeOut", false, {"busy", "45"}},
                      LostReplyCase{"BuiltinNoiseEtx", false, {"noise", "--hex", "03"}},
                      LostReplyCase{
                          "BuiltinDamagedErrorDigit", false, {"corrupt", "--offset", "9"}},
                      LostReplyCase{"PtyNoiseEtx", true, {"noise", "--hex", "03"}},
                      LostReplyCase{"PtyDamagedErrorDigit", true, {"corrupt", "--offset", "9"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamiro
