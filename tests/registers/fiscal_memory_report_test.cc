// Command 8: the printed fiscal memory reading, and the download written as
// a report into Retorno.txt, from scripted blocks.
#include "registers/fiscal_memory_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "link/com_driver.h"
#include "tests/registers/report_text.h"
#include "tests/support/param_name.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

// The data of each block (reply position 10 on), in download order. The
// first is the printer's identification; a record may start mid-line (the
// fifth block holds an intervention and the second user, which is not
// reported); the last reduction's gross sales is the single digit 5.
const std::vector<std::string> kBlocks = {
    "\\IF10000012345612",
    "R150123093000000001",
    "A15012309450000000112.345.678/0001-90      123.456.789.110         ",
    "Z160123220000010001\\000000012345\\000000000100\\000000000200\\T1700\\000000010000\\T1200\\"
    "000000002345\\F\\000000000000\\I\\000000000050\\N\\000000000000\\",
    "R200123101000010002\rA20012310150001000299.999.999/0001-99      ISENTO                  ",
    "Z210123221000020002\\000000000055\\000000000000\\000000000000\\",
    "Z220123220500030002\\5\\0\\0\\S0500\\000000000005\\",
};

class FiscalMemoryReportTest : public testing::RunFixture {
 protected:
  // Puts `text` into BUFRX, as the command-file reader does, for a handler
  // run without the dispatcher.
  void set_command(std::string_view text) {
    run.BUFRX.fill('\0');
    std::size_t n = std::min(text.size(), run.BUFRX.size() - 1);
    std::copy_n(text.data(), n, run.BUFRX.data());
  }

  // Scripts the download of `blocks`, the last one marked with code 67.
  void script_download(const std::vector<std::string>& blocks) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      printer.answer(i + 1 < blocks.size() ? "00" : "67", blocks[i]);
    }
  }

  static std::vector<std::string> download_texts(std::size_t blocks) {
    std::vector<std::string> texts = {"2D0"};
    texts.resize(blocks, "2D1");
    return texts;
  }

  std::vector<std::string> report() const { return testing::report_lines(retorno()); }
};

TEST_F(FiscalMemoryReportTest, ReportsTheDownloadByteForByte) {
  script_download(kBlocks);
  dispatch("08|");

  EXPECT_EQ(printer.texts(), download_texts(kBlocks.size()));
  EXPECT_EQ(retorno(), testing::read_source_file("tests/registers/data/fiscal_memory.txt"));
  EXPECT_EQ(status(), "006000000");
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

// No intervention, no user, no reduction: the interventions section is left
// out, the other two headings stand, and the total is 0,00.
TEST_F(FiscalMemoryReportTest, ReportsAFiscalMemoryWithoutRecords) {
  script_download({kBlocks[0]});
  dispatch("08|");

  EXPECT_EQ(printer.texts(), download_texts(1));
  EXPECT_EQ(retorno(), testing::read_source_file("tests/registers/data/fiscal_memory_empty.txt"));
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

struct PrintedCase {
  const char* command;
  const char* printer_text;
};
void PrintTo(const PrintedCase& c, std::ostream* os) { *os << c.command; }

class FiscalMemoryReportPrintedTest : public FiscalMemoryReportTest,
                                      public ::testing::WithParamInterface<PrintedCase> {};

// The printer prints the reading: the command leaves one text to the common
// tail, which sends it and makes a checked read.
TEST_P(FiscalMemoryReportPrintedTest, SendsTheRangeToThePrinter) {
  printer.answer("00");
  dispatch(GetParam().command);

  EXPECT_EQ(printer.texts(), std::vector<std::string>{GetParam().printer_text});
  EXPECT_EQ(status(), "006000000");
  EXPECT_FALSE(dir.exists("Retorno.txt"));
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FiscalMemoryReportPrintedTest,
    ::testing::Values(PrintedCase{"08|0001|0010|I|", "28000000000000000100101"},
                      PrintedCase{"08|010120|311220|I|", "28010120311220000000000"},
                      PrintedCase{"08|0001|0010|i|", "28000000000000000100101"}),
    [](const auto& info) { return testing::param_name(info.param.command); });

TEST_F(FiscalMemoryReportTest, APrintedReadingRefusedByThePrinterGivesItsStatus) {
  printer.answer("05");
  dispatch("08|0001|0010|I|");
  EXPECT_EQ(status(), "006005001");
}

TEST_F(FiscalMemoryReportTest, AnyOtherFlagDownloadsWhateverTheParametersSay) {
  script_download({kBlocks[0]});
  dispatch("08|0001|0010|X|");
  EXPECT_EQ(printer.texts(), download_texts(1));
  EXPECT_EQ(retorno(), testing::read_source_file("tests/registers/data/fiscal_memory_empty.txt"));
}

TEST_F(FiscalMemoryReportTest, AShortCommandTextDownloads) {
  script_download({kBlocks[0]});
  dispatch("8");
  EXPECT_EQ(printer.texts(), download_texts(1));
}

struct FailedBlock {
  const char* name;
  std::size_t good_blocks;  // blocks accepted before the failing one
  enum { kRefused, kNak, kSilent } how;
  const char* status;
};
void PrintTo(const FailedBlock& c, std::ostream* os) { *os << c.name; }

class FiscalMemoryReportFailedTest : public FiscalMemoryReportTest,
                                     public ::testing::WithParamInterface<FailedBlock> {};

// A block not accepted ends the download: no work file, an empty
// Retorno.txt, and the status of the failed exchange.
TEST_P(FiscalMemoryReportFailedTest, LeavesAnEmptyReport) {
  const FailedBlock& failure = GetParam();
  for (std::size_t i = 0; i < failure.good_blocks; ++i) printer.answer("00", kBlocks[i]);
  switch (failure.how) {
    case FailedBlock::kRefused:
      printer.answer("05", kBlocks[failure.good_blocks]);
      break;
    case FailedBlock::kNak:
      printer.nak();
      break;
    case FailedBlock::kSilent:
      printer.silence();
      break;
  }
  dispatch("08|");

  EXPECT_EQ(printer.texts(), download_texts(failure.good_blocks + 1));
  EXPECT_EQ(status(), failure.status);
  EXPECT_TRUE(dir.exists("Retorno.txt"));
  EXPECT_EQ(retorno(), "");
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, FiscalMemoryReportFailedTest,
    ::testing::Values(FailedBlock{"FirstRefused", 0, FailedBlock::kRefused, "006005001"},
                      FailedBlock{"ThirdRefused", 2, FailedBlock::kRefused, "006005001"},
                      FailedBlock{"ThirdNak", 2, FailedBlock::kNak, "021"},
                      FailedBlock{"FourthSilent", 3, FailedBlock::kSilent, "006016001"}),
    [](const ::testing::TestParamInfo<FailedBlock>& info) { return info.param.name; });

// A printer that never marks a last block: the download gives up after the
// bound instead of filling the disk. (The bound of a real run is far above
// any fiscal memory; a small one shows the same end.)
TEST_F(FiscalMemoryReportTest, ADownloadWithoutALastBlockEndsAtTheBound) {
  constexpr std::size_t kBound = 25;
  // With its script empty the printer answers every block with code 00.
  set_command("08|");
  INIT_COM(run.link);
  command_08(run, kBound);
  CLOSE_COM(run.link);

  EXPECT_EQ(printer.texts(), download_texts(kBound));
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(retorno(), "");
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

TEST_F(FiscalMemoryReportTest, ADownloadEndingAtTheBoundIsComplete) {
  constexpr std::size_t kBound = 3;
  script_download({kBlocks[0], kBlocks[1], kBlocks[2]});
  set_command("08|");
  INIT_COM(run.link);
  command_08(run, kBound);
  CLOSE_COM(run.link);

  EXPECT_EQ(status(), "006000000");
  EXPECT_NE(retorno().find("CRO=0001  09:30  15/01/23"), std::string::npos);
}

// A work file that cannot be written whole (here a full disk) is a failed
// download, not a report with blocks missing.
// The disk is full for `name`: every write to it fails.
void fill_disk_for(SimulatedPc& pc, std::string name) {
  pc.files().set_fault_hook([name](FileOperation operation, const std::filesystem::path& path) {
    return operation == FileOperation::kWrite && path.filename() == name ? ENOSPC : 0;
  });
}

TEST_F(FiscalMemoryReportTest, AWorkFileThatCannotBeWrittenIsAFailedDownload) {
  fill_disk_for(pc, "LMFISCAL.TXT");
  script_download(kBlocks);
  dispatch("08|");

  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(retorno(), "");
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

// A work file's name planted as a link to a file outside the directory:
// the work file is made in its place, the link's target is not touched.
TEST_F(FiscalMemoryReportTest, APlantedLinkIsNotFollowed) {
  testing::TempDir outside;
  outside.write("victim", "keep me");
  std::error_code ec;
  std::filesystem::create_symlink(outside.path() / "victim", dir.path() / "LMFISCAL.TXT", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  script_download(kBlocks);
  dispatch("08|");

  EXPECT_EQ(outside.read("victim"), "keep me");
  EXPECT_EQ(retorno(), testing::read_source_file("tests/registers/data/fiscal_memory.txt"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "LMFISCAL.TXT"));
}

// A report that cannot be written whole does not pass for the fiscal memory.
TEST_F(FiscalMemoryReportTest, AReportThatCannotBeWrittenIsNotCarriedOut) {
  fill_disk_for(pc, "Retorno.txt");
  script_download(kBlocks);
  dispatch("08|");

  EXPECT_EQ(status(), "006000001");
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

// Without a work file nothing is asked of the printer, and the status of an
// earlier run does not stand for this one.
TEST_F(FiscalMemoryReportTest, AWorkFileThatCannotBeCreatedEndsTheCommand) {
  std::filesystem::create_directory(dir.path() / "LMFISCAL.TXT");
  dir.write("Status.txt", "006000000");
  dispatch("08|");

  EXPECT_TRUE(printer.texts().empty());
  EXPECT_EQ(status(), "006000001");
  EXPECT_FALSE(dir.exists("Retorno.txt"));
}

TEST_F(FiscalMemoryReportTest, AReturnFileThatCannotBeCreatedLeavesTheWorkFile) {
  const char kMissingDirectory[] = "NOWHERE\\";
  std::copy(std::begin(kMissingDirectory), std::end(kMissingDirectory), run.CPATH.begin());
  script_download({kBlocks[0]});
  dispatch("08|");

  EXPECT_EQ(dir.read("LMFISCAL.TXT"), kBlocks[0] + "\r\n");
}

// A complete download whose report cannot be created is no report: the last
// block's status ("006000000") does not stand.
TEST_F(FiscalMemoryReportTest, AReturnFileThatCannotBeCreatedIsNotCarriedOut) {
  std::filesystem::create_directory(dir.path() / "Retorno.txt");
  script_download({kBlocks[0], kBlocks[1]});
  dispatch("08|");

  EXPECT_EQ(printer.texts(), download_texts(2));
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(dir.read("LMFISCAL.TXT"), kBlocks[0] + "\r\n" + kBlocks[1] + "\r\n");
}

// After a failed download the status of the failed exchange stands, whether
// or not Retorno.txt can be created.
TEST_F(FiscalMemoryReportTest, AFailedDownloadKeepsItsStatusWithoutAReturnFile) {
  std::filesystem::create_directory(dir.path() / "Retorno.txt");
  printer.answer("00", kBlocks[0]);
  printer.nak();
  dispatch("08|");

  EXPECT_EQ(status(), "021");
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

// Records and a first line shorter than the positions their lines read give
// those lines with what is there.
TEST_F(FiscalMemoryReportTest, ShortRecordsGiveTheirLinesWithWhatIsThere) {
  script_download({"\\IF1", "R1501230", "A150123094500000001", "Z16012322000001"});
  dispatch("08|");

  EXPECT_EQ(report(), (std::vector<std::string>{
                          "           LEITURA DA MEMORIA FISCAL          ",
                          "",
                          "MODELO: TORVIIF1  NUMERO DE SERIE: ",
                          "VERSAO DE FABRICA: .",
                          "",
                          "---------------[ INTERVENCOES ]---------------",
                          "CRO=  0:  15/01/23",
                          "",
                          "------------------[ USUARIOS ]----------------",
                          "CGC:",
                          "IE:",
                          "Z=0000  CRO=0001  15/01/23  09:45",
                          "",
                          "-------------[ REDUCOES DIARIAS ]-------------",
                          "Z=0001  CRO=  22:00  16/01/23",
                          "VENDA BRUTA:  " + std::string(22, ' ') + "0,00",
                          "DESCONTO:     " + std::string(22, ' ') + "0,00",
                          "CANCELAMENTO: " + std::string(22, ' ') + "0,00",
                          "",
                          std::string(46, '-'),
                          "TOTAL NO PERIODO:                         0,00",
                          std::string(46, '-'),
                      }));
}

// A tax code without its value at the end of a record, and a value too long
// to convert, are written with what is there.
TEST_F(FiscalMemoryReportTest, ATaxCodeWithoutItsValueIsWrittenWithZero) {
  script_download(
      {kBlocks[0], "Z160123220000010001\\100\\123456789012345678901\\0\\T0700\\150\\I"});
  dispatch("08|");

  std::vector<std::string> lines = report();
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[lines.size() - 7], "VENDA BRUTA:  " + std::string(22, ' ') + "1,00");
  EXPECT_EQ(lines[lines.size() - 6], "DESCONTO:     " + std::string(26, ' '));
  EXPECT_EQ(lines[lines.size() - 4], "T07,00% = 1,50 / I = 0,00 / ");
  EXPECT_EQ(lines[lines.size() - 2], "TOTAL NO PERIODO:                         1,00");
}

// A letter starts a record wherever it stands, also inside an earlier
// record's bytes: a block holding a user record and then a reduction on one
// line reports both, and the reduction counts in the total.
TEST_F(FiscalMemoryReportTest, ARecordInsideAnEarlierRecordIsReported) {
  script_download({kBlocks[0], std::string(kBlocks[2]) + std::string(kBlocks[5])});
  dispatch("08|");

  std::vector<std::string> lines = report();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CGC:12.345.678/0001-90      "), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Z=0002  CRO=0002  22:10  21/01/23"),
            lines.end());
  EXPECT_EQ(lines[lines.size() - 2], "TOTAL NO PERIODO:                         0,55");
}

}  // namespace
}  // namespace tamiro
