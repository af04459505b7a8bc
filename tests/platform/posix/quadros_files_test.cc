// The built-in emulator's state files of the serial lines, QuadrosN.txx in
// the working directory: what is planted under their names is refused and
// never written through, and nothing waits on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/sim/simulated_pc.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;

// Each case plants one entry under the first state file's name in a fresh directory, then opens
// port 0's state and checks the outcome. The two cases that open are a missing name and a plain
// file, and the other five must give a null file. There is no timeout here, so an open that waited
// for a writer on the FIFO would hang the test instead of failing it.
TEST(QuadrosFiles, PlantedEntriesAreRefusedWithoutFollowingOrWaiting) {
  const struct {
    const char* what;
    std::function<void(const fs::path& dir)> plant;
    bool opened;
  } cases[] = {
      {"missing: made", [](const fs::path&) {}, true},
      {"a plain file", [](const fs::path& d) { std::ofstream(d / "Quadros1.txx") << "x"; }, true},
      {"a symbolic link to another file",
       [](const fs::path& d) { fs::create_symlink(d / "torvi-emu.db", d / "Quadros1.txx"); },
       false},
      {"a dangling symbolic link",
       [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "Quadros1.txx"); }, false},
      {"a hard link to another file",
       [](const fs::path& d) { fs::create_hard_link(d / "torvi-emu.db", d / "Quadros1.txx"); },
       false},
      {"a FIFO",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "Quadros1.txx").c_str(), 0600), 0); },
       false},
      {"a directory", [](const fs::path& d) { fs::create_directory(d / "Quadros1.txx"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string target = "the printer's memory";
    // Written before planting, because a hard link can only be made to a file that exists, and
    // because the link cases need contents whose change would show.
    dir.write("torvi-emu.db", target);
    c.plant(dir.path());
    SimulatedPc pc(dir.path());
    std::unique_ptr<File> file = pc.open_port_state(0, PortStatePlace::kFirst);
    EXPECT_EQ(file != nullptr, c.opened);
    if (file) {
      EXPECT_TRUE(file->write("12341001"));
      file->close();
    } else {
      // The refusal has to name the file, so the message tells the user which entry to remove.
      EXPECT_NE(pc.last_error().find("Quadros1.txx"), std::string::npos) << pc.last_error();
    }
    // Checked in every case, after the write and close of those that opened, so a write passed on
    // through a link would show here.
    EXPECT_EQ(dir.read("torvi-emu.db"), target);
    EXPECT_EQ(pc.open_port_state(0, PortStatePlace::kSecond), nullptr);
  }
}

}  // namespace
}  // namespace tamiro
