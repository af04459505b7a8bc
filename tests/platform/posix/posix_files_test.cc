// Files under DOS names on the host: separators, letter case, the open
// modes and the one-step replacement of a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host_files.h"
#include "tests/support/temp_dir.h"
#include "util/text.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_all(File& file) {
  std::string out;
  for (int c; (c = file.read_byte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

class HostFilesTest : public ::testing::Test {
 protected:
  HostFilesTest() : files(dir.path()) {}
  TempDir dir;
  HostFiles files;
};

TEST_F(HostFilesTest, AnExistingFileOfAnotherCaseIsTheSameFile) {
  dir.write("TAMIRO.INI", "[CONFIG]\r\n");
  dir.write("pdv/DadRedu.txx", "z");
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"TAMIRO.INI", "TAMIRO.INI"},           {"TamiRO.INI", "TAMIRO.INI"},
      {"tamiro.ini", "TAMIRO.INI"},           {"PDV\\Dadredu.txx", "pdv/DadRedu.txx"},
      {"Pdv/DADREDU.TXX", "pdv/DadRedu.txx"}, {".\\pdv\\.\\dadredu.TXX", "pdv/DadRedu.txx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files.resolve(c.name), dir.path() / c.found) << c.name;
    EXPECT_TRUE(files.file_exists(c.name)) << c.name;
  }
}

TEST_F(HostFilesTest, ANewFileKeepsTheSpellingItWasGiven) {
  fs::create_directory(dir.path() / "pdv");
  auto file = files.open_file("PDV\\Status.txt", FileMode::kWrite);
  ASSERT_NE(file, nullptr) << files.last_error();
  ASSERT_TRUE(file->write("006000000"));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(entries(dir.path() / "pdv"), std::vector<std::string>{"Status.txt"});
  // Writing it again under another case replaces it, no second file.
  file = files.open_file("pdv\\STATUS.TXT", FileMode::kWrite);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->write("006016001"));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(entries(dir.path() / "pdv"), std::vector<std::string>{"Status.txt"});
  EXPECT_EQ(dir.read("pdv/Status.txt"), "006016001");
}

TEST_F(HostFilesTest, AnExactSpellingWinsOverAnotherCase) {
  dir.write("Retorno.txt", "exact");
  dir.write("RETORNO.TXT", "other");
  auto file = files.open_file("Retorno.txt", FileMode::kReadBinary);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_all(*file), "exact");
}

TEST_F(HostFilesTest, AnUpperCasedAbsolutePathFindsTheDirectory) {
  // Start-up upper-cases PATH: /tmp/tamiro-test-xYz/srv/pdv must still be
  // found as /TMP/TAMIRO-TEST-XYZ/SRV/PDV.
  dir.write("srv/pdv/TamiRO.cmd",
            "\x1b\xfb"
            "06|\x1b");
  std::string path = ascii_upper(dir.path().string()) + "\\SRV\\PDV\\";
  ASSERT_EQ(path[0], '/');
  EXPECT_EQ(files.resolve(path + "TamiRO.cmd"), dir.path() / "srv/pdv/TamiRO.cmd");
  auto file = files.open_file(path + "TamiRO.cmd", FileMode::kReadBinary);
  ASSERT_NE(file, nullptr) << files.last_error();
  EXPECT_EQ(read_all(*file),
            "\x1b\xfb"
            "06|\x1b");
}

// Every spelling of a name finds the file whatever case it has on disk; the
// exact and the upper-case spellings are tried before the directory is
// scanned, and a directory is scanned once however many names are looked up.
TEST_F(HostFilesTest, NamesInEveryCaseAreFoundWithOneScanPerDirectory) {
  const char* on_disk[] = {"TAMIRO.INI", "tamiro.cmd", "Status.Txt", "pdv/rEtOrNo.txt"};
  for (const char* name : on_disk) dir.write(name, name);
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"TAMIRO.INI", "TAMIRO.INI"},           {"TamiRO.INI", "TAMIRO.INI"},
      {"tamiro.ini", "TAMIRO.INI"},           {"tamiro.cmd", "tamiro.cmd"},
      {"TamiRO.cmd", "tamiro.cmd"},           {"TAMIRO.CMD", "tamiro.cmd"},
      {"Status.txt", "Status.Txt"},           {"STATUS.TXT", "Status.Txt"},
      {"status.txt", "Status.Txt"},           {"PDV\\Retorno.txt", "pdv/rEtOrNo.txt"},
      {"pdv/RETORNO.TXT", "pdv/rEtOrNo.txt"}, {"Pdv\\retorno.TXT", "pdv/rEtOrNo.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files.resolve(c.name), dir.path() / c.found) << c.name;
    auto file = files.open_file(c.name, FileMode::kReadBinary);
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(read_all(*file), c.found) << c.name;
  }
  // The root and pdv/, each once.
  EXPECT_EQ(files.directory_scans(), 2u);
}

TEST_F(HostFilesTest, TheExactAndUpperCaseSpellingsNeedNoScan) {
  dir.write("TAMIRO.INI", "x");
  dir.write("TamiRO.cmd", "y");
  EXPECT_TRUE(files.file_exists("TamiRO.INI"));
  EXPECT_TRUE(files.file_exists("tamiro.ini"));
  EXPECT_TRUE(files.file_exists("TamiRO.cmd"));
  EXPECT_EQ(files.directory_scans(), 0u);
}

// The names kept from a scan follow what this object creates, removes and
// renames, so later look-ups find what a fresh scan would.
TEST_F(HostFilesTest, AScannedDirectoryFollowsTheFilesMadeAndRemoved) {
  dir.write("retorno.txt", "old");
  EXPECT_FALSE(files.file_exists("Status.txt"));  // scans the directory
  ASSERT_EQ(files.directory_scans(), 1u);

  // Made under one spelling, found under another.
  auto file = files.open_file("Status.txt", FileMode::kWrite);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->write("006000000"));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(files.resolve("status.TXT"), dir.path() / "Status.txt");

  // Removed, then made again under another spelling: one file, as spelled.
  ASSERT_TRUE(files.remove_file("STATUS.txt"));
  EXPECT_FALSE(files.file_exists("status.txt"));
  file = files.open_file("STATUS.TXT", FileMode::kAppend);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->close());
  EXPECT_EQ(files.resolve("Status.txt"), dir.path() / "STATUS.TXT");

  // Renamed: the old name is gone, the new one found in any case.
  ASSERT_TRUE(files.rename_file("Retorno.txt", "Work.Tmp"));
  EXPECT_FALSE(files.file_exists("RETORNO.txt"));
  EXPECT_EQ(files.resolve("work.tmp"), dir.path() / "Work.Tmp");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"STATUS.TXT", "Work.Tmp"}));
  EXPECT_EQ(files.directory_scans(), 1u);
}

TEST(HostFilesRoot, AnEmptyRootIsTheWorkingDirectoryWithCaseMatching) {
  TempDir dir;
  dir.write("TAMIRO.INI", "x");
  fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  HostFiles files("");
  bool found = files.file_exists("TamiRO.INI");
  fs::path resolved = files.resolve("tamiro.ini");
  fs::current_path(saved);
  EXPECT_TRUE(found);
  EXPECT_EQ(resolved, fs::path("TAMIRO.INI"));
}

TEST_F(HostFilesTest, ARelativeRootStillNamesTheFileInFull) {
  HostFiles relative{fs::relative(dir.path())};
  EXPECT_EQ(relative.open_file("nothing.txt", FileMode::kReadBinary), nullptr);
  EXPECT_EQ(relative.last_error(),
            (dir.path() / "nothing.txt").string() + ": No such file or directory");
}

TEST_F(HostFilesTest, AFailedWriteNamesTheFileAndTheReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  HostFiles root_files{"/"};
  std::unique_ptr<File> full = root_files.open_file("/dev/full", FileMode::kAppend);
  ASSERT_NE(full, nullptr);
  full->write(std::string(8192, 'x'));
  EXPECT_FALSE(full->close());
  EXPECT_EQ(root_files.last_error(), "/dev/full: No space left on device");
}

TEST_F(HostFilesTest, ADirectoryIsNoFileToOpen) {
  fs::create_directory(dir.path() / "Retorno.txt");
  EXPECT_EQ(files.open_file("retorno.txt", FileMode::kReadText), nullptr);
  EXPECT_NE(files.last_error().find("Is a directory"), std::string::npos) << files.last_error();
  EXPECT_FALSE(files.file_exists("Retorno.txt"));
}

TEST_F(HostFilesTest, RemoveAndRenameMatchTheCaseOfWhatExists) {
  dir.write("DadTemp.txx", "record");
  dir.write("DADREDU.TXX", "older record");
  ASSERT_TRUE(files.rename_file("dadtemp.TXX", "DadRedu.txx")) << files.last_error();
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"DADREDU.TXX"});
  EXPECT_EQ(dir.read("DADREDU.TXX"), "record");
  ASSERT_TRUE(files.remove_file("dadredu.txx"));
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(HostFilesTest, ReplaceFileKeepsModeAndLeavesNothingBehind) {
  dir.write("TAMIRO.INI", "[TORVI]\r\nINICIODIA=0\r\n");
  ASSERT_EQ(::chmod((dir.path() / "TAMIRO.INI").c_str(), 0640), 0);
  ASSERT_TRUE(files.replace_file("TamiRO.INI", "[TORVI]\r\nINICIODIA=1\r\n")) << files.last_error();
  EXPECT_EQ(dir.read("TAMIRO.INI"), "[TORVI]\r\nINICIODIA=1\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "TAMIRO.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TAMIRO.INI"});
}

TEST_F(HostFilesTest, ReplaceFileWritesThroughASymlinkToItsTarget) {
  dir.write("real/profile.ini", "old");
  fs::create_symlink(dir.path() / "real/profile.ini", dir.path() / "TAMIRO.INI");
  ASSERT_TRUE(files.replace_file("TAMIRO.INI", "new")) << files.last_error();
  EXPECT_TRUE(fs::is_symlink(dir.path() / "TAMIRO.INI"));
  EXPECT_EQ(dir.read("real/profile.ini"), "new");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"TAMIRO.INI", "real"}));
  EXPECT_EQ(entries(dir.path() / "real"), std::vector<std::string>{"profile.ini"});
}

TEST_F(HostFilesTest, ReplaceFileRefusesWhatIsNotAnExistingFile) {
  EXPECT_FALSE(files.replace_file("TAMIRO.INI", "x"));
  EXPECT_TRUE(entries(dir.path()).empty());
  fs::create_directory(dir.path() / "TAMIRO.INI");
  EXPECT_FALSE(files.replace_file("TAMIRO.INI", "x"));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TAMIRO.INI"});
  EXPECT_TRUE(fs::is_directory(dir.path() / "TAMIRO.INI"));
}

TEST_F(HostFilesTest, AFailedWriteLeavesTheOldContentAndNoTemporaryFile) {
  dir.write("TAMIRO.INI", "old content");
  // A child whose file size limit stops the write half way.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    HostFiles in_child(dir.path());
    bool replaced = in_child.replace_file("TAMIRO.INI", std::string(100000, 'n'));
    ::_exit(replaced ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "replace_file reported success";
  EXPECT_EQ(dir.read("TAMIRO.INI"), "old content");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TAMIRO.INI"});
}

// A FIFO under a file's name would hold the open forever: only regular
// files are opened (a file created anew takes the FIFO's place).
TEST_F(HostFilesTest, AFifoIsNoFileToOpen) {
  ASSERT_EQ(::mkfifo((dir.path() / "TAMIRO.INI").c_str(), 0600), 0);
  for (FileMode mode :
       {FileMode::kReadText, FileMode::kReadBinary, FileMode::kReadWrite, FileMode::kAppend}) {
    EXPECT_EQ(files.open_file("TAMIRO.INI", mode), nullptr);
  }
  EXPECT_FALSE(files.replace_file("TAMIRO.INI", "x"));
  auto file = files.open_file("TAMIRO.INI", FileMode::kWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->close());
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "TAMIRO.INI"));
}

// A device node under a file's name is never removed to make way for a new
// file (as root, the unlink would succeed): the open is refused instead.
TEST_F(HostFilesTest, ADeviceNodeIsNeitherOpenedNorRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const fs::path node = dir.path() / "Status.txt";
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // like /dev/null
  EXPECT_EQ(files.open_file("Status.txt", FileMode::kWrite), nullptr);
  EXPECT_EQ(files.last_error(), node.string() + ": Invalid argument");
  EXPECT_TRUE(fs::is_character_file(node));
}

// A file created anew never writes through a link planted under its name.
TEST_F(HostFilesTest, ANewFileReplacesAPlantedLinkInsteadOfFollowingIt) {
  TempDir outside;
  outside.write("victim", "keep me");
  fs::create_symlink(outside.path() / "victim", dir.path() / "DadTemp.txx");
  auto file = files.open_file("DadTemp.txx", FileMode::kWrite);
  ASSERT_NE(file, nullptr) << files.last_error();
  EXPECT_TRUE(file->write("record"));
  EXPECT_TRUE(file->close());
  EXPECT_EQ(outside.read("victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "DadTemp.txx"));
  EXPECT_EQ(dir.read("DadTemp.txx"), "record");
}

// A run killed between the temporary profile's creation and its rename
// leaves it behind; the next replacement removes such leftovers once they
// are old enough not to be a live writer's, and leaves other files alone.
TEST_F(HostFilesTest, ReplaceFileRemovesStaleTemporariesOfItsOwnPattern) {
  dir.write("TAMIRO.INI", "old");
  dir.write(".TAMIRO.INI.a1B2c3", "left by a killed run");
  dir.write(".TAMIRO.INI.fresh1", "a live writer's");
  dir.write(".OTHER.INI.a1B2c3", "not ours");
  const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(dir.path() / ".TAMIRO.INI.a1B2c3", past);
  fs::last_write_time(dir.path() / ".OTHER.INI.a1B2c3", past);
  ASSERT_TRUE(files.replace_file("TAMIRO.INI", "new")) << files.last_error();
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{".OTHER.INI.a1B2c3", ".TAMIRO.INI.fresh1", "TAMIRO.INI"}));
}

}  // namespace
}  // namespace tamiro
