#include "front/exchange_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

class ExchangeFilesTest : public testing::RunFixture {
 protected:
  void set_path(std::string_view path) {
    run.CPATH.fill('\0');
    std::copy(path.begin(), path.end(), run.CPATH.begin());
  }
};

TEST_F(ExchangeFilesTest, NamesLieInCpath) {
  EXPECT_EQ(status_file_name(run), "Status.txt");
  EXPECT_EQ(return_file_name(run), "Retorno.txt");
  set_path("C:\\PDV\\");
  EXPECT_EQ(status_file_name(run), "C:\\PDV\\Status.txt");
  EXPECT_EQ(return_file_name(run), "C:\\PDV\\Retorno.txt");
}

TEST_F(ExchangeFilesTest, StatusReplacesTheOldFileWithExactlyTheText) {
  dir.write("Status.txt", "006016001 and more from an earlier run");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusNotDone), 1);
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusRefused), 1);
  EXPECT_EQ(status(), "021");
  EXPECT_EQ(pc.console_output(), "");
  EXPECT_EQ(pc.keys_waited(), 0);
}

TEST_F(ExchangeFilesTest, FilesGoIntoCpathWhateverItsLetterCase) {
  std::filesystem::create_directory(dir.path() / "pdv");
  set_path("PDV\\");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusDone), 1);
  EXPECT_EQ(CRIAARQUIVORETORNO(run, "0001\r\n0002"), 1);
  EXPECT_EQ(dir.read("pdv/Status.txt"), "006000000");
  EXPECT_EQ(dir.read("pdv/Retorno.txt"), "0001\r\n0002");
}

TEST_F(ExchangeFilesTest, AFileThatCannotBeCreatedIsShownAndAwaitsAKey) {
  set_path("NOSUCHDIR\\");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusDone), 0);
  EXPECT_EQ(pc.console_output(), "Erro ao criar o arquivo status.txt. Pressione qualquer tecla.");
  EXPECT_EQ(pc.screens_cleared(), 1);
  EXPECT_EQ(pc.keys_waited(), 1);

  EXPECT_EQ(CRIAARQUIVORETORNO(run, "x"), 0);
  EXPECT_EQ(pc.console_output(),
            "Erro ao criar o arquivo status.txt. Pressione qualquer tecla."
            "Erro ao criar o arquivo retorno.txt. Pressione qualquer tecla.");
  EXPECT_EQ(pc.screens_cleared(), 2);
  EXPECT_EQ(pc.keys_waited(), 2);
  EXPECT_EQ(run.HANDLEARQRETORNO, nullptr);
}

TEST_F(ExchangeFilesTest, ADirectoryInTheWayIsAFileNotCreated) {
  std::filesystem::create_directory(dir.path() / "Status.txt");
  EXPECT_EQ(CRIAARQUIVOSTATUS(run, kStatusDone), 0);
  EXPECT_EQ(pc.console_output(), kStatusNotCreatedMessage);
}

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
  run.HANDLEARQRETORNO->close();
  run.HANDLEARQRETORNO.reset();

  APAGAARQUIVORETORNO(run);
  EXPECT_FALSE(dir.exists("Retorno.txt"));
  APAGAARQUIVORETORNO(run);  // a missing file is no error
  EXPECT_EQ(pc.console_output(), "");
}

TEST_F(ExchangeFilesTest, AMissingReturnFileIsShownWhenOpened) {
  EXPECT_EQ(ABREARQUIVORETORNO(run), 0);
  EXPECT_EQ(pc.console_output(), "Erro ao abrir o arquivo retorno.txt. Pressione qualquer tecla.");
  EXPECT_EQ(pc.screens_cleared(), 1);
  EXPECT_EQ(pc.keys_waited(), 1);
}

}  // namespace
}  // namespace tamiro
