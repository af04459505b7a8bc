// The paper roll never follows a link planted under its name: the roll is
// appended to (and emptied) by the emulator, often run by another user
// than the one who owns the directory.
#include "emulator/paper_roll.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace tamiro::emulator {
namespace {

TEST(PaperRollTest, ALinkUnderTheRollsNameIsRefusedAndItsTargetLeftAlone) {
  testing::TempDir dir;
  dir.write("victim", "precious\n");
  std::error_code ec;
  std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "planted.txt", ec);
  if (ec) GTEST_SKIP() << "no links here: " << ec.message();
  std::filesystem::create_symlink(dir.path() / "made-by-link", dir.path() / "dangling.txt");
  Printout printout;
  printout.line("EMULADOR TORVI - SEM VALOR FISCAL");
  for (const char* name : {"planted.txt", "dangling.txt"}) {
    SCOPED_TRACE(name);
    PaperRoll roll(dir.path() / name);
    std::string problem;
    EXPECT_FALSE(roll.print(printout, problem));
    EXPECT_NE(problem.find(name), std::string::npos) << problem;
    EXPECT_FALSE(roll.clear(problem));
  }
  EXPECT_EQ(dir.read("victim"), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "made-by-link"));

  PaperRoll roll(dir.path() / "torvi-paper.txt");
  std::string problem;
  ASSERT_TRUE(roll.print(printout, problem)) << problem;
  EXPECT_EQ(roll.read(), "EMULADOR TORVI - SEM VALOR FISCAL\n");
}

}  // namespace
}  // namespace tamiro::emulator
