// The reply guard's state file is never given up in silence: the tamiro
// binary against the built-in emulator and against torvi-emu on a
// pseudo-terminal, with the file's places taken away one by one. The
// second place keeps the guard on; with none, the trace says on every run
// that late replies are not recognised, the console once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConsoleWarning = "Aviso: sem arquivo de estado da linha serial";
constexpr std::string_view kTraceWarning = "late replies are not recognised";

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// TMPDIR for the runs of one test.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& path) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> old_;
};

class ReplyGuardPlace : public ::testing::Test {
 protected:
  void profile(std::string_view port) {
    dir.write(
        "TAMIRO.INI",
        "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nLOG=tamiro.log\r\n[Config]\r\nModoEscrita=1"
        "\r\n[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000000000\r\n[PORTAS]\r\nCOM1=" +
            std::string(port) + "\r\n");
  }
  // One run of 19| (a status request); its console.
  std::string run_19() {
    dir.write("TamiRO.cmd",
              "\x1b\xfb"
              "19|\x1b");
    testing::ProcessResult run =
        testing::run_program(TAMIRO_BINARY, {}, dir.path(), std::chrono::seconds(60));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(dir.read("Status.txt"), "006000000") << run.console;
    return run.console;
  }
  std::string trace() const { return dir.read("tamiro.log"); }

  testing::TempDir dir;
};

// On the built-in emulator a FIFO planted as Quadros1.txx is refused at
// once (the run neither waits on it nor writes through it), and there is no
// second place: said on the console by the first run only, in the trace by
// every run.
TEST_F(ReplyGuardPlace, AFifoUnderQuadrosIsRefusedAndSaid) {
  profile("EMULADOR");
  ASSERT_EQ(::mkfifo((dir.path() / "Quadros1.txx").c_str(), 0600), 0);
  std::string consoles;
  for (int i = 0; i < 3; ++i) consoles += run_19();
  EXPECT_EQ(count(consoles, kConsoleWarning), 1u) << consoles;
  EXPECT_EQ(count(trace(), kTraceWarning), 3u) << trace();
  EXPECT_TRUE(dir.exists("Quadros1.avs"));
  struct stat st {};
  ASSERT_EQ(::lstat((dir.path() / "Quadros1.txx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Usable again, the mark goes; lost again, it is said again.
  fs::remove(dir.path() / "Quadros1.txx");
  EXPECT_EQ(count(run_19(), kConsoleWarning), 0u);
  EXPECT_FALSE(dir.exists("Quadros1.avs"));
  fs::remove(dir.path() / "Quadros1.txx");
  ASSERT_EQ(::mkfifo((dir.path() / "Quadros1.txx").c_str(), 0600), 0);
  EXPECT_EQ(count(run_19(), kConsoleWarning), 1u);
}

// On a device: the user's state folder unusable (a file where its folder
// should be), the second place under TMPDIR takes the notes; that too
// unusable, the warning.
TEST_F(ReplyGuardPlace, TheSecondPlaceKeepsTheGuardOnElseItIsSaid) {
  if (testing::kTorviEmuBinary == nullptr) GTEST_SKIP() << "torvi-emu is not built";
  profile("./ttyTORVI");
  testing::BackgroundProcess server(testing::kTorviEmuBinary,
                                    {"serve", "--link", "./ttyTORVI", "--quiet", "--no-pacing"},
                                    dir.path(), dir.path() / "serve.log");
  ASSERT_TRUE(testing::eventually([this] { return dir.exists("ttyTORVI"); }));
  dir.write(".state", "not a folder");  // the runs' XDG_STATE_HOME
  dir.write("not-a-folder", "");
  fs::create_directory(dir.path() / "tmp");
  const fs::path second = dir.path() / "tmp" / ("tamiro-" + std::to_string(::geteuid()));
  {
    ScopedTmpdir tmp(dir.path() / "tmp");
    EXPECT_EQ(count(run_19(), kConsoleWarning), 0u);
    EXPECT_EQ(count(trace(), "kept in the second place"), 1u) << trace();
    EXPECT_EQ(count(trace(), kTraceWarning), 0u);
    bool noted = false;
    for (const auto& entry : fs::directory_iterator(second)) {
      noted = noted || entry.path().filename().string().rfind("frames-", 0) == 0;
    }
    EXPECT_TRUE(noted);
  }
  {
    ScopedTmpdir tmp(dir.path() / "not-a-folder");
    std::string consoles;
    for (int i = 0; i < 2; ++i) consoles += run_19();
    // No folder of either place can keep the mark: said on every run.
    EXPECT_EQ(count(consoles, kConsoleWarning), 2u) << consoles;
    EXPECT_EQ(count(trace(), kTraceWarning), 2u) << trace();
  }
  server.stop();
}

}  // namespace
}  // namespace tamiro
