/*
 * Checks the routines that create, open and delete Status.txt and Retorno.txt in the directory
 * that run.CPATH names. The tests set CPATH, call a routine on the shared run, then compare its 1
 * or 0 result with the bytes on disk and with what the simulated PC recorded. A failed creation or
 * opening must return 0, clear the screen, show the reason and wait for a key, while success
 * leaves the console empty.
 */
#include "front/exchange_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "tests/support/run_fixture.h"
#include "tests/support/system_reasons.h"

namespace tamiro {
namespace {

class ExchangeFilesTest : public testing::RunFixture {
 protected:
  // Clears the whole array first, so a shorter path leaves no tail of a longer one and a NUL
  // follows the text. The path must be shorter than CPATH, as the copy does not check.
  void set_path(std::string_view path) {
    run.CPATH.fill('\0');
    std::copy(path.begin(), path.end(), run.CPATH.begin());
  }
};

// CPATH is put before the name as it stands, so it needs its own trailing backslash; empty, it
// gives the bare name.
TEST_F(ExchangeFilesTest, NamesLieInCpath) {
  EXPECT_EQ(status_file_name(run), "Status.txt");
  EXPECT_EQ(return_file_name(run), "Retorno.txt");
  set_path("C:\\PDV\\");
  EXPECT_EQ(status_file_name(run), "C:\\PDV\\Status.txt");
  EXPECT_EQ(return_file_name(run), "C:\\PDV\\Retorno.txt");
}

TEST_F(ExchangeFilesTest, StatusReplacesTheOldFileWithExactlyTheText) {
  // Longer than the nine digits written next, so any bytes left from the old file would show. The
  // three-digit status after it repeats the check.
  dir.write("Status.txt", "006016001 and more from an earlier run");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusNotDone), 1);
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusRefused), 1);
  EXPECT_EQ(status(), "021");
  EXPECT_EQ(pc.console_output(), "");
  EXPECT_EQ(pc.keys_waited(), 0);
}

TEST_F(ExchangeFilesTest, FilesGoIntoCpathWhateverItsLetterCase) {
  // Made in lower case while CPATH says "PDV\", so on a case-sensitive file system the name has to
  // be matched without regard to case.
  std::filesystem::create_directory(dir.path() / "pdv");
  set_path("PDV\\");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusDone), 1);
  EXPECT_EQ(CRIAARQUIVORETORNO(run, "0001\r\n0002"), 1);
  EXPECT_EQ(dir.read("pdv/Status.txt"), "006000000");
  EXPECT_EQ(dir.read("pdv/Retorno.txt"), "0001\r\n0002");
}

// The fixed text as it always was, then on the next line the file's full
// name and the system's reason.
std::string shown(std::string_view fixed, const std::filesystem::path& file,
                  std::string_view reason) {
  return std::string(fixed) + "\n" + full_name(file) + ": " + std::string(reason) + "\n";
}

TEST_F(ExchangeFilesTest, AFileThatCannotBeCreatedIsShownWithWhyAndAwaitsAKey) {
  set_path("NOSUCHDIR\\");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusDone), 0);
  const std::string status_shown =
      shown("Erro ao criar o arquivo status.txt. Pressione qualquer tecla.",
            dir.path() / "NOSUCHDIR" / "Status.txt", testing::reason_no_such_path());
  EXPECT_EQ(pc.console_output(), status_shown);
  EXPECT_EQ(pc.screens_cleared(), 1);
  EXPECT_EQ(pc.keys_waited(), 1);

  EXPECT_EQ(CRIAARQUIVORETORNO(run, "x"), 0);
  // The recorded output keeps the first message although the screen was cleared again, so the
  // expected text is both messages in order.
  EXPECT_EQ(pc.console_output(),
            status_shown + shown("Erro ao criar o arquivo retorno.txt. Pressione qualquer tecla.",
                                 dir.path() / "NOSUCHDIR" / "Retorno.txt",
                                 testing::reason_no_such_path()));
  EXPECT_EQ(pc.screens_cleared(), 2);
  EXPECT_EQ(pc.keys_waited(), 2);
  EXPECT_EQ(run.HANDLEARQRETORNO, nullptr);
}

TEST_F(ExchangeFilesTest, ADirectoryInTheWayIsAFileNotCreated) {
  std::filesystem::create_directory(dir.path() / "Status.txt");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusDone), 0);
  EXPECT_EQ(pc.console_output(), shown(kStatusNotCreatedMessage, dir.path() / "Status.txt",
                                       testing::reason_is_a_directory()));
}

#ifndef _WIN32
// Root writes into any directory: the test then runs as the unprivileged
// user "nobody" (its effective user id only, given back at the end).
class AsUnprivilegedUser {
 public:
  // Only the effective id changes, which lets the destructor return to root. A process that is not
  // root is left as it is.
  AsUnprivilegedUser() {
    if (::geteuid() == 0) switched_ = ::seteuid(kNobody) == 0;
  }
  ~AsUnprivilegedUser() {
    // Going on without root would run the later tests as the wrong user.
    if (switched_ && ::seteuid(0) != 0) std::abort();
  }
  // Asks the system instead of switched_, so a run started without root passes too.
  bool ok() const { return ::geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
};

TEST_F(ExchangeFilesTest, AStatusFileInAReadOnlyDirectoryIsShownWithWhy) {
  std::filesystem::create_directory(dir.path() / "ro");
  // Has to be written before the directory loses its write permission.
  dir.write("ro/Status.txt", "006000000");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir.path() / "ro").c_str(), 0555);
  set_path("RO\\");
  {
    // The inner block ends the switch before the chmod below, which needs the directory's owner or
    // root.
    AsUnprivilegedUser user;
    ASSERT_TRUE(user.ok()) << "no unprivileged user to run as";
    EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusNotDone), 0);
  }
  ::chmod((dir.path() / "ro").c_str(), 0755);
  // The file of the earlier run could not be deleted either: the console
  // gives the reason of the last call, the failed creation.
  EXPECT_EQ(pc.console_output(),
            shown(kStatusNotCreatedMessage, dir.path() / "ro" / "Status.txt", "Permission denied"));
  EXPECT_EQ(pc.keys_waited(), 1);
}

#endif  // _WIN32

TEST_F(ExchangeFilesTest, ReturnFileIsWrittenClosedReadBackAndDeleted) {
  EXPECT_EQ(CRIAARQUIVORETORNO(run, "12345"), 1);
  EXPECT_EQ(run.HANDLEARQRETORNO, nullptr);  // closed again
  EXPECT_EQ(retorno(), "12345");

  dir.write("Retorno.txt", "line one\r\nline two\r\n");
  ASSERT_EQ(ABREARQUIVORETORNO(run), 1);
  ASSERT_NE(run.HANDLEARQRETORNO, nullptr);
  std::string line;
  ASSERT_TRUE(run.HANDLEARQRETORNO->read_line(line, 80));
  EXPECT_EQ(line, "line one\n");  // text mode
  // ABREARQUIVORETORNO leaves the file open in run, so it is closed and its handle dropped before
  // the deletion.
  run.HANDLEARQRETORNO->close();
  run.HANDLEARQRETORNO.reset();

  APAGAARQUIVORETORNO(run);
  EXPECT_FALSE(dir.exists("Retorno.txt"));
  APAGAARQUIVORETORNO(run);  // a missing file is no error
  EXPECT_EQ(pc.console_output(), "");
}

TEST_F(ExchangeFilesTest, AMissingReturnFileIsShownWhenOpened) {
  EXPECT_EQ(ABREARQUIVORETORNO(run), 0);
  EXPECT_EQ(pc.console_output(),
            shown("Erro ao abrir o arquivo retorno.txt. Pressione qualquer tecla.",
                  dir.path() / "Retorno.txt", testing::reason_no_such_file()));
  EXPECT_EQ(pc.screens_cleared(), 1);
  EXPECT_EQ(pc.keys_waited(), 1);
}

}  // namespace
}  // namespace tamiro
