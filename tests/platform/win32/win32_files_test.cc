// HostFiles on Windows: DOS names as Windows names, code page 850 names,
// and the one-step replacement of the profile.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/host/host_error.h"
#include "platform/host/host_files.h"
#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read_all(File& file) {
  std::string out;
  for (int c; (c = file.read_byte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

DWORD attributes(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

class Win32FilesTest : public ::testing::Test {
 protected:
  Win32FilesTest() : files(dir.path()) {}
  TempDir dir;
  HostFiles files;
};

TEST_F(Win32FilesTest, BothSeparatorsAndAnyLetterCaseNameTheSameFile) {
  dir.write("PDV/TAMIRO.INI", "[CONFIG]\r\n");
  for (const char* name : {"PDV\\TAMIRO.INI", "pdv/tamiro.ini", "Pdv\\TamiRO.Ini"}) {
    EXPECT_TRUE(files.file_exists(name)) << name;
    auto file = files.open_file(name, FileMode::kReadBinary);
    ASSERT_NE(file, nullptr) << name << ": " << files.last_error();
    EXPECT_EQ(read_all(*file), "[CONFIG]\r\n");
  }
  EXPECT_FALSE(files.file_exists("PDV"));  // a directory is no file
  EXPECT_EQ(files.open_file("PDV", FileMode::kReadBinary), nullptr);
}

TEST_F(Win32FilesTest, AnAbsoluteNameIsTakenAsItStands) {
  dir.write("Status.txt", "006000000");
  const std::string absolute = (dir.path() / "STATUS.TXT").string();
  HostFiles elsewhere("C:\\");
  auto file = elsewhere.open_file(absolute, FileMode::kReadBinary);
  ASSERT_NE(file, nullptr) << elsewhere.last_error();
  EXPECT_EQ(read_all(*file), "006000000");
}

// The profile's bytes are code page 850: 0xA0 is "á". The directory on
// disk has the Unicode name, and the program's name reaches it.
TEST_F(Win32FilesTest, ACodePage850NameReachesItsUnicodeDirectory) {
  fs::create_directories(dir.path() / L"Usu\u00e1rios" / L"Caixa");
  auto file = files.open_file("Usu\xA0rios\\Caixa\\Status.txt", FileMode::kWrite);
  ASSERT_NE(file, nullptr) << files.last_error();
  ASSERT_TRUE(file->write("006000000"));
  ASSERT_TRUE(file->close());
  EXPECT_TRUE(fs::exists(dir.path() / L"Usu\u00e1rios" / L"Caixa" / L"Status.txt"));
  EXPECT_TRUE(files.file_exists("USU\xA0RIOS\\CAIXA\\STATUS.TXT"));
}

TEST_F(Win32FilesTest, TheProfileIsReplacedInOneStepAndKeepsItsAttributes) {
  dir.write("TAMIRO.INI", "[TORVI]\r\nINICIODIA=0\r\n");
  const fs::path profile = dir.path() / "TAMIRO.INI";
  ASSERT_TRUE(
      ::SetFileAttributesW(profile.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(files.replace_file("tamiro.ini", "[TORVI]\r\nINICIODIA=1\r\n")) << files.last_error();
  EXPECT_EQ(dir.read("TAMIRO.INI"), "[TORVI]\r\nINICIODIA=1\r\n");
  EXPECT_EQ(attributes(profile) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  // Nothing is left beside it.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "TAMIRO.INI");
  }
  EXPECT_EQ(entries, 1);
}

// As on Linux, where the directory decides: a read-only profile is still
// replaced, and stays read-only.
TEST_F(Win32FilesTest, AReadOnlyProfileIsReplacedAndStaysReadOnly) {
  dir.write("TAMIRO.INI", "old");
  const fs::path profile = dir.path() / "TAMIRO.INI";
  ASSERT_TRUE(::SetFileAttributesW(profile.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(files.replace_file("TAMIRO.INI", "new")) << files.last_error();
  EXPECT_EQ(dir.read("TAMIRO.INI"), "new");
  EXPECT_NE(attributes(profile) & FILE_ATTRIBUTE_READONLY, 0u);
  ::SetFileAttributesW(profile.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// As on Linux: "<full name>: reason", the name in code page 850.
TEST_F(Win32FilesTest, AFileInAMissingDirectoryFailsWithItsFullNameAndTheReason) {
  EXPECT_EQ(files.open_file("Usu\xA0rios\\Status.txt", FileMode::kWrite), nullptr);
  const std::string name = full_name(dir.path() / L"Usu\u00e1rios" / L"Status.txt");
  EXPECT_NE(name.find("Usu\xA0rios\\Status.txt"), std::string::npos) << name;
  EXPECT_EQ(files.last_error(), name + ": " + testing::reason_no_such_path());
  EXPECT_FALSE(files.replace_file("NOWHERE\\TAMIRO.INI", "x"));
  EXPECT_EQ(files.last_error(), full_name(dir.path() / "NOWHERE" / "TAMIRO.INI") + ": " +
                                    testing::reason_no_such_path());
}

// A run killed while it replaced the profile leaves its temporary behind:
// the next replacement removes it once it is stale, but not one that is
// still young or held open by a live writer, nor other files.
TEST_F(Win32FilesTest, AReplacementRemovesTheStaleTemporariesOfKilledRuns) {
  dir.write("TAMIRO.INI", "old");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".TAMIRO.INI.aB3xY9", ".TAMIRO.INI.held01", ".TAMIRO.INI.young1",
                           ".TAMIRO.INI.toolong7", ".OTHER.INI.abcdef"}) {
    dir.write(name, "left");
    if (std::string_view(name) != ".TAMIRO.INI.young1") {
      fs::last_write_time(dir.path() / name, old_time);
    }
  }
  HANDLE held = ::CreateFileW((dir.path() / ".TAMIRO.INI.held01").c_str(), GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(files.replace_file("TAMIRO.INI", "new")) << files.last_error();
  ::CloseHandle(held);
  EXPECT_EQ(dir.read("TAMIRO.INI"), "new");
  EXPECT_FALSE(dir.exists(".TAMIRO.INI.aB3xY9"));
  for (const char* kept :
       {".TAMIRO.INI.held01", ".TAMIRO.INI.young1", ".TAMIRO.INI.toolong7", ".OTHER.INI.abcdef"}) {
    EXPECT_TRUE(dir.exists(kept)) << kept;
  }
  // The replacement's own temporary is gone: nothing else lies beside them.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 5);
}

// The machine's own bookkeeping file (the built-in emulator's QuadrosN.txx)
// is made when missing and never opened through another hard link or as a
// directory.
TEST_F(Win32FilesTest, AnOwnFileRefusesHardLinksAndDirectories) {
  auto made = files.open_own_file("Quadros1.txx");
  ASSERT_NE(made, nullptr) << files.last_error();
  EXPECT_TRUE(made->write("12341001"));
  made->close();
  EXPECT_EQ(dir.read("Quadros1.txx"), "12341001");

  dir.write("torvi-emu.db", "the printer's memory");
  ASSERT_TRUE(::CreateHardLinkW((dir.path() / "Quadros2.txx").c_str(),
                                (dir.path() / "torvi-emu.db").c_str(), nullptr));
  EXPECT_EQ(files.open_own_file("Quadros2.txx"), nullptr);
  EXPECT_NE(files.last_error().find("Quadros2.txx"), std::string::npos) << files.last_error();
  fs::create_directory(dir.path() / "Quadros3.txx");
  EXPECT_EQ(files.open_own_file("Quadros3.txx"), nullptr);
  EXPECT_EQ(dir.read("torvi-emu.db"), "the printer's memory");
}

}  // namespace
}  // namespace tamiro
