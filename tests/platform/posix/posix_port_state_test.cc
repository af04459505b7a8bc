// A serial line's state file on Linux: the user's state folder the
// environment names, its modes, the links and foreign entries it refuses,
// and the name the line's device gives it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "platform/host/host_pc.h"
#include "platform/host/host_port_state.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets (or with nullopt unsets) an environment variable for one test and
// puts the old value back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

unsigned mode_of(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

std::string read_all(File& file) {
  std::string out;
  for (int c; (c = file.read_byte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

// The environment of each case: XDG_STATE_HOME and HOME as the case sets
// them, both inside a fresh temporary directory.
class PortStateTest : public ::testing::Test {
 protected:
  void use(std::optional<std::string> xdg, std::optional<std::string> home) {
    xdg_.emplace("XDG_STATE_HOME", std::move(xdg));
    home_.emplace("HOME", std::move(home));
  }
  fs::path in_temp(const char* name) const { return dir.path() / name; }

  TempDir dir;

 private:
  std::optional<ScopedVariable> xdg_;
  std::optional<ScopedVariable> home_;
};

TEST_F(PortStateTest, MadeUnderTamiroInTheStateHomeOwnerOnly) {
  // Missing directories on the way are made too, each for the owner alone.
  use(in_temp("state/deeper").string(), in_temp("home").string());
  std::string problem;
  auto file = open_user_state("frames-x", problem);
  ASSERT_NE(file, nullptr) << problem;
  const fs::path folder = in_temp("state/deeper/tamiro");
  EXPECT_TRUE(fs::is_regular_file(folder / "frames-x"));
  EXPECT_EQ(mode_of(folder / "frames-x"), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(in_temp("state/deeper")), 0700u);
  EXPECT_FALSE(fs::exists(in_temp("home")));

  // It outlives the file object: the next open reads it from its start and
  // writes it in place.
  ASSERT_TRUE(file->write("12341001"));
  ASSERT_TRUE(file->close());
  file = open_user_state("frames-x", problem);
  ASSERT_NE(file, nullptr) << problem;
  EXPECT_EQ(read_all(*file), "12341001");
  ASSERT_TRUE(file->seek(0));
  ASSERT_TRUE(file->write("5678"));
  ASSERT_TRUE(file->close());
  std::ifstream in(folder / "frames-x", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "56781001");
}

TEST_F(PortStateTest, WhereTheEnvironmentPutsIt) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg, home;
    std::optional<std::string> folder;  // under the temporary directory; nullopt: no place
  } cases[] = {
      {"XDG_STATE_HOME first", in_temp("xdg").string(), in_temp("h1").string(), "xdg/tamiro"},
      {"else HOME's .local/state", std::nullopt, in_temp("h2").string(), "h2/.local/state/tamiro"},
      {"an empty XDG_STATE_HOME is none", "", in_temp("h3").string(), "h3/.local/state/tamiro"},
      {"a relative XDG_STATE_HOME is ignored", "relative", in_temp("h4").string(),
       "h4/.local/state/tamiro"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"a relative one and no HOME", "relative", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use(c.xdg, c.home);
    std::string problem;
    auto file = open_user_state("frames-y", problem);
    if (!c.folder) {
      EXPECT_EQ(file, nullptr);
      EXPECT_FALSE(problem.empty());
      continue;
    }
    ASSERT_NE(file, nullptr) << problem;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / *c.folder / "frames-y"));
  }
  EXPECT_FALSE(fs::exists("relative"));
}

// Without the first place (no HOME, no XDG_STATE_HOME) the second one is a
// folder of the user's own under TMPDIR; one that others may enter, or a
// link in its place, is refused. The warning's mark is left once.
TEST_F(PortStateTest, TheSecondPlaceAndTheWarningsMark) {
  use(std::nullopt, std::nullopt);
  ScopedVariable tmp("TMPDIR", in_temp("tmp").string());
  fs::create_directory(in_temp("tmp"));
  const fs::path folder = in_temp("tmp") / ("tamiro-" + std::to_string(::geteuid()));
  std::string problem;
  EXPECT_EQ(open_user_state("frames-z", problem), nullptr);
  auto file = open_second_state("frames-z", problem);
  ASSERT_NE(file, nullptr) << problem;
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "frames-z"), 0600u);
  file->close();

  EXPECT_FALSE(mark_state_warning("frames-z"));  // made now: say it
  EXPECT_TRUE(mark_state_warning("frames-z"));   // said before
  EXPECT_TRUE(fs::exists(folder / "frames-z.off"));
  clear_state_warning("frames-z");  // a usable file again
  EXPECT_FALSE(fs::exists(folder / "frames-z.off"));
  EXPECT_FALSE(mark_state_warning("frames-z"));

  fs::permissions(folder, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  EXPECT_EQ(open_second_state("frames-z", problem), nullptr);
  fs::remove_all(folder);
  fs::create_directory(in_temp("elsewhere"));
  fs::create_directory_symlink(in_temp("elsewhere"), folder);
  EXPECT_EQ(open_second_state("frames-z", problem), nullptr);
  EXPECT_FALSE(fs::exists(in_temp("elsewhere") / "frames-z"));
  // No folder to keep a mark in: said on every run.
  fs::remove(folder);
  fs::remove(in_temp("tmp"));
  EXPECT_FALSE(mark_state_warning("frames-z"));
  EXPECT_FALSE(mark_state_warning("frames-z"));
}

// Whatever was planted in the folder's or the file's place is left as it is
// and nothing is opened through it.
TEST_F(PortStateTest, RefusesALinkOrAForeignEntryInItsPlace) {
  use(in_temp("state").string(), std::nullopt);
  const fs::path folder = in_temp("state/tamiro");
  const fs::path elsewhere = in_temp("elsewhere");
  fs::create_directories(elsewhere);
  dir.write("elsewhere/frames-z", "theirs");
  struct Case {
    const char* what;
    void (*plant)(const fs::path& folder, const fs::path& elsewhere);
  } cases[] = {
      {"the folder a link to a directory",
       [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); }},
      {"the folder a file", [](const fs::path& f, const fs::path&) { std::ofstream(f) << "x"; }},
      {"the file a link",
       [](const fs::path& f, const fs::path& e) {
         fs::create_directory(f);
         fs::create_symlink(e / "frames-z", f / "frames-z");
       }},
      {"the file a directory",
       [](const fs::path& f, const fs::path&) { fs::create_directories(f / "frames-z"); }},
      {"the file a FIFO",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::mkfifo((f / "frames-z").c_str(), 0600);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    c.plant(folder, elsewhere);
    std::string problem;
    EXPECT_EQ(open_user_state("frames-z", problem), nullptr);
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(dir.read("elsewhere/frames-z"), "theirs");
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(elsewhere), {}),
              std::set<fs::path>{elsewhere / "frames-z"});
  }
}

TEST(PortStateName, SafeBoundedAndApartForEveryDevice) {
  const std::string long_device = "/dev/serial/by-id/" + std::string(200, 'u') + "-port0";
  const std::string devices[] = {"/dev/ttyUSB0", "/dev/ttyUSB1",      "/dev/a_b",
                                 "/dev/a/b",     "/dev/t\xE7 y*?:\\", long_device};
  std::set<std::string> names;
  for (const std::string& device : devices) {
    const std::string name = port_state_name(device);
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind("frames-", 0), 0u);
    EXPECT_LE(name.size(), 7 + kPortStateReadable + 9);
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789._-"),
              std::string::npos);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(devices));
  EXPECT_EQ(port_state_name("/dev/ttyUSB0").substr(0, 20), "frames-_dev_ttyUSB0-");
  // The tail of a long path is the part kept readable.
  EXPECT_NE(port_state_name(long_device).find("uuu-port0-"), std::string::npos);
  // A relative device is the same line only in the same directory.
  EXPECT_EQ(port_state_name("./ttyTORVI"), port_state_name((fs::current_path() / "ttyTORVI")));
}

// The host machine names each port's file after the port's device and
// opens no device for it; a port out of range has none.
TEST_F(PortStateTest, TheHostKeysTheFileByThePortsDevice) {
  use(in_temp("state").string(), std::nullopt);
  HostPcOptions options;
  options.devices = {in_temp("no-such-tty0").string(), in_temp("no-such-tty1").string(),
                     "/dev/null-not-a-line", "/dev/null-not-a-line"};
  HostPc pc(dir.path(), options);
  for (int port : {0, 1}) {
    auto file = pc.open_port_state(port, PortStatePlace::kFirst);
    ASSERT_NE(file, nullptr) << pc.last_error();
    EXPECT_TRUE(
        fs::is_regular_file(in_temp("state/tamiro") / port_state_name(options.devices[port])));
  }
  EXPECT_EQ(pc.open_port_state(4, PortStatePlace::kFirst), nullptr);
  EXPECT_EQ(pc.open_port_state(-1, PortStatePlace::kFirst), nullptr);
  EXPECT_EQ(std::distance(fs::directory_iterator(in_temp("state/tamiro")), {}), 2);
  // Nothing is made at the device's path.
  EXPECT_FALSE(fs::exists(in_temp("no-such-tty0")));
}

}  // namespace
}  // namespace tamiro
