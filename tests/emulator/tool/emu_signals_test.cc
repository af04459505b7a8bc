// torvi-emu ends on SIGINT and SIGTERM, every command of it: a short one at
// once, whatever it is doing (here: waiting for a database another process
// holds in a transaction), and one that runs until it is stopped ("web")
// cleanly, with its own exit status.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro::emulator {
namespace {

// True once the program that `pid` runs has mapped `path` into its memory
// (its database connection has the log's index: it reads the database).
// Open files are no sign, as the child keeps those of its parent that are
// not closed on exec; mappings it keeps only until it runs its program.
bool has_mapped(pid_t pid, const std::filesystem::path& path) {
  // Before it runs its program a child has its parent's mappings too.
  std::error_code ec;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (std::filesystem::read_symlink(proc + "/exe", ec) !=
      std::filesystem::canonical(testing::kTorviEmuBinary, ec)) {
    return false;
  }
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(" " + path.string())) return true;
  }
  return false;
}

class EmuSignalsTest : public ::testing::TestWithParam<int> {
 protected:
  // A child inherits an ignored or blocked signal (a test runner started in
  // the background has SIGINT ignored): the children here get the signal's
  // default, as a program started from a terminal has it.
  EmuSignalsTest() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(GetParam(), &standard, &saved_action_);
    sigset_t signal_set;
    sigemptyset(&signal_set);
    sigaddset(&signal_set, GetParam());
    ::pthread_sigmask(SIG_UNBLOCK, &signal_set, &saved_mask_);
  }
  ~EmuSignalsTest() override {
    ::sigaction(GetParam(), &saved_action_, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }

  void SetUp() override {
    if (testing::kTorviEmuBinary == nullptr) GTEST_SKIP() << "torvi-emu is not built";
    ASSERT_EQ(testing::run_program(testing::kTorviEmuBinary, {"state"}, dir.path(),
                                   std::chrono::seconds(60))
                  .exit_code,
              0);
  }
  testing::TempDir dir;

 private:
  struct sigaction saved_action_ {};
  sigset_t saved_mask_{};
};

TEST_P(EmuSignalsTest, AShortCommandEndsAtOnceWhateverItIsDoing) {
  const int signal = GetParam();
  const std::filesystem::path db = dir.path() / "torvi-emu.db";
  // Another process's writer holds the printer: "state" waits for it.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  testing::BackgroundProcess state(testing::kTorviEmuBinary, {"state"}, dir.path(),
                                   dir.path() / "state.log");
  ASSERT_TRUE(state.running());
  std::filesystem::path index = db;
  index += "-shm";
  ASSERT_TRUE(testing::eventually([&] { return has_mapped(state.pid(), index); }))
      << "torvi-emu state never opened the database";
  ASSERT_EQ(::kill(state.pid(), signal), 0);
  bool timed_out = false;
  EXPECT_EQ(state.wait(std::chrono::seconds(60), timed_out), 128 + signal)
      << "it went on waiting for the database";
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}

TEST_P(EmuSignalsTest, TheLiveViewStopsCleanly) {
  testing::BackgroundProcess web(testing::kTorviEmuBinary, {"web", "--listen", "127.0.0.1:0"},
                                 dir.path(), dir.path() / "web.log");
  ASSERT_TRUE(testing::eventually([&] {
    return dir.read("web.log").find("Ctrl-C stops it") != std::string::npos;
  })) << dir.read("web.log");
  ASSERT_EQ(::kill(web.pid(), GetParam()), 0);
  bool timed_out = false;
  EXPECT_EQ(web.wait(std::chrono::seconds(60), timed_out), 0) << dir.read("web.log");
  EXPECT_NE(dir.read("web.log").find("torvi-emu: stopped"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachSignal, EmuSignalsTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

}  // namespace
}  // namespace tamiro::emulator
