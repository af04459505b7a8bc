// Command-file cases that need a POSIX host: /proc/self/mem opens, and its
// first read fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "front/command_file.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

class CommandFilePosixTest : public testing::RunFixture {};

TEST_F(CommandFilePosixTest, AReadErrorIsReportedAndNothingIsDispatched) {
  // The process's own memory opens, but its first page is not mapped: the
  // first read fails.
  run.CARQCOMANDO.fill('\0');
  std::string name = "/proc/self/mem";
  std::copy(name.begin(), name.end(), run.CARQCOMANDO.begin());
  dir.write("Status.txt", "006000000");
  EXPECT_EQ(INTERPRETADOR(run), 1);
  EXPECT_EQ(pc.console_output(), "Read Failed.\n");
  EXPECT_EQ(status(), "006000001");
  EXPECT_TRUE(printer.bytes().empty());
}

}  // namespace
}  // namespace tamiro
