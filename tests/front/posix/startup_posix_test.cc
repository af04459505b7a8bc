// Start-up cases whose paths are the POSIX host's own: on Windows a PATH
// of C:\PDV is the machine's real C:\PDV, not a folder under the test's.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "front/startup.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

std::string profile_with(std::string_view path) {
  return "[CONFIG]\r\nNUMPORTA=0\r\nPATH=" + std::string(path) +
         "\r\nModoEscrita=1\r\n[TORVI]\r\nINICIODIA=1\r\n";
}

class StartupPosixTest : public testing::RunFixture {
 protected:
  int main_with() { return MAIN(run, std::span<const std::string_view>()); }
  std::string carqcomando() const { return std::string(run.CARQCOMANDO.data()); }
};

TEST_F(StartupPosixTest, FormsCpathAndTheCommandFileName) {
  struct Case {
    const char* path;
    const char* cpath;
  } cases[] = {
      {"DEFAULT", ""},
      {"default", ""},
      {"Default", ""},
      {"", ""},
      {" ", ""},
      {"  ", "  \\"},
      {"c:\\pdv", "C:\\PDV\\"},
      {"C:\\PDV\\", "C:\\PDV\\"},
      {"/srv/pdv", "/SRV/PDV\\"},
      {"defaults", "DEFAULTS\\"},
      {"\xE7\x61", "\xE7\x41\\"},
  };
  for (const Case& c : cases) {
    write_profile(profile_with(c.path));
    EXPECT_EQ(main_with(), 0) << c.path;  // no command file anywhere
    EXPECT_EQ(run.path(), c.cpath) << c.path;
    EXPECT_EQ(carqcomando(), std::string(c.cpath) + "TamiRO.cmd") << c.path;
  }
}

}  // namespace
}  // namespace tamiro
