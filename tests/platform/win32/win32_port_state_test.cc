// A serial line's state file on Windows without %LOCALAPPDATA%: the second
// place in the user's temporary folder, and the mark of the warning.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/host_port_state.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt removes) an environment variable for one test.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(buffer, length);
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(Win32PortState, WithoutLocalAppDataTheTemporaryFolderKeepsIt) {
  testing::TempDir dir;
  ScopedVariable local(L"LOCALAPPDATA", std::nullopt);
  ScopedVariable tmp(L"TMP", dir.path().wstring());
  ScopedVariable temp(L"TEMP", dir.path().wstring());
  std::string problem;
  EXPECT_EQ(open_user_state("frames-COM1", problem), nullptr);
  EXPECT_NE(problem.find("LOCALAPPDATA"), std::string::npos) << problem;
  auto file = open_second_state("frames-COM1", problem);
  ASSERT_NE(file, nullptr) << problem;
  EXPECT_TRUE(file->write("12341001"));
  file->close();
  EXPECT_EQ(dir.read("tamiro/frames-COM1"), "12341001");
  EXPECT_FALSE(mark_state_warning("frames-COM1"));
  EXPECT_TRUE(mark_state_warning("frames-COM1"));
  EXPECT_TRUE(fs::exists(dir.path() / "tamiro" / "frames-COM1.off"));
  clear_state_warning("frames-COM1");
  EXPECT_FALSE(fs::exists(dir.path() / "tamiro" / "frames-COM1.off"));
}

}  // namespace
}  // namespace tamiro
