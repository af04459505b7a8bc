// Command 69: the X reading written into Retorno.txt, from scripted replies
// to the four name queries, the two configuration replies and the register
// reply.
#include "registers/x_reading.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/registers/report_text.h"
#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

using testing::ConfigReply;
using testing::RegisterReply;

constexpr std::string_view kFreePayment = "            ---";

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(width, ' ');
  return out;
}

// The lines between a heading's following empty line and the next empty line.
std::vector<std::string> section(const std::string& report, std::string_view heading) {
  std::vector<std::string> lines = testing::report_lines(report);
  std::vector<std::string> body;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != heading) continue;
    for (std::size_t j = i + 2; j < lines.size() && !lines[j].empty(); ++j) {
      body.push_back(lines[j]);
    }
  }
  return body;
}

class XReadingTest : public testing::RunFixture {
 protected:
  XReadingTest() {
    // Names of the printer's four non-fiscal totalizers (queries 34080-34083).
    names = {"VALE GAS", "", "TAXA ENTREGA", ""};
    // A free description between two named ones, and one after more free ones.
    config.payments[1] = std::string(kFreePayment);
    config.payments[5] = padded("VALE REFEICAO", 15);
    config.tax_rates = {"T1700", "S0500", "T1200", "-0000", "T0700", "-0000", "-0000",
                        "-0000", "-0000", "-0000", "-0000", "-0000", "-0000"};
    // Grand totals and non-fiscal values short enough for their columns; the
    // other fields keep their distinct 14-digit defaults.
    registers.fields[0] = "00000123456789012";
    registers.fields[1] = "00000120000000000";
    registers.fields[10] = "1234567";  // wider than its column: written whole
    registers.fields[20] = "0012";
    for (std::size_t k = 11; k <= 18; ++k) registers.fields[k] = std::to_string(1000 * (k + 1) + k);
  }

  // Every exchange of a complete run, in order.
  void script_all() { script_all(printer); }
  void script_all(testing::ScriptedPrinter& to) {
    for (const std::string& name : names) to.answer("00", name);
    to.answer_data(config.data());     // the payment-method descriptions
    to.answer_data(config.data());     // the tax-rate entries
    to.answer_data(registers.data());  // the registers
  }

  std::array<std::string, 4> names;
  ConfigReply config;
  RegisterReply registers;
};

const std::vector<std::string> kAllTexts = {"34080", "34081", "34082", "34083", "2E", "2E", "2F"};

TEST_F(XReadingTest, WritesTheReportByteForByte) {
  // Work files of an earlier, failed run are replaced.
  dir.write("TOTNFISC.TXT", "OLD NAME           ");
  dir.write("FORMAPAG.TXT", "OLD PAYMENT     ");
  script_all();
  dispatch("69|");

  EXPECT_EQ(printer.texts(), kAllTexts);
  EXPECT_EQ(retorno(), testing::read_source_file("tests/registers/data/x_reading.txt"));
  EXPECT_EQ(status(), "006000000");
  EXPECT_FALSE(dir.exists("TOTNFISC.TXT"));
  EXPECT_FALSE(dir.exists("FORMAPAG.TXT"));
}

TEST_F(XReadingTest, WithoutServiceTaxTheReportEndsWithTheNotLeviedLine) {
  config.tax_rates = {"T1700", "T1200", "-0000", "S0500", "-0000", "-0000", "-0000",
                      "-0000", "-0000", "-0000", "-0000", "-0000", "-0000"};
  script_all();
  dispatch("69|");

  std::string report = retorno();
  EXPECT_EQ(report.find("[ ISS ]"), std::string::npos);
  std::vector<std::string> taxes = section(report, "--------[ SITUACOES TRIBUTARIAS ]---------");
  EXPECT_EQ(taxes, (std::vector<std::string>{
                       "T17,00%                 000.000.000.590,58",
                       "T12,00%                 000.000.000.600,59",
                       "F                       000.000.000.720,71",
                       "I                       000.000.000.730,72",
                       "N                       000.000.000.740,73",
                   }));
  ASSERT_GE(report.size(), 44u);
  EXPECT_EQ(report.substr(report.size() - 44), taxes.back() + "\r\n");
}

TEST_F(XReadingTest, WithoutPrinterNamesListsTheFourFixedTotalizers) {
  names = {"", "", "", ""};
  script_all();
  dispatch("69|");

  EXPECT_EQ(section(retorno(), "--------[ OPERACOES NAO FISCAIS ]---------"),
            (std::vector<std::string>{
                "GAVETA               0012           120,11",
                "SANGRIA              0121           130,12",
                "RECEBIMENTO          0122           140,13",
                "CONTRA-VALE          0123           150,14",
            }));
}

// A register reply with fewer fields than the report reads: every line is
// written with what is there (missing values as 0,00, missing counters
// blank), and nothing past the reply is read.
TEST_F(XReadingTest, AShortRegisterReplyGivesItsLinesWithWhatIsThere) {
  registers.fields.resize(12);
  registers.last_terminated = false;
  script_all();
  dispatch("69|");

  std::string report = retorno();
  EXPECT_EQ(status(), "006000000");
  EXPECT_EQ(section(report, "--------[ OPERACOES NAO FISCAIS ]---------"),
            (std::vector<std::string>{
                "GAVETA                              120,11",
                "SANGRIA                               0,00",
                "RECEBIMENTO                           0,00",
                "CONTRA-VALE                           0,00",
                "VALE GAS                              0,00",
                "TAXA ENTREGA                          0,00",
            }));
  EXPECT_EQ(section(report, "-----------------[ ISS ]------------------"),
            (std::vector<std::string>{"S05,00%                               0,00"}));
}

TEST_F(XReadingTest, ARegisterReplyWithoutSeparatorsIsOnlyItsGrandTotal) {
  for (const std::string& name : names) printer.answer("00", name);
  printer.answer_data(config.data());
  printer.answer_data(config.data());
  printer.answer_data("12345");
  dispatch("69|");

  std::vector<std::string> totals =
      section(retorno(), "------------[ TOTALIZADORES ]-------------");
  ASSERT_EQ(totals.size(), 9u);
  EXPECT_EQ(totals[0], "GT ATUAL:                           123,45");
  EXPECT_EQ(totals[1], "GT ANTERIOR:                          0,00");
  EXPECT_EQ(section(retorno(), "--------------[ CONTADORES ]--------------"),
            (std::vector<std::string>{"CONTADOR DE CANCELAMENTO:                 ",
                                      "CONTADOR DE LEITURA X:                    "}));
}

struct Failure {
  const char* name;
  int failing_exchange;  // 0-based index into kAllTexts
  enum { kRefused, kNak, kSilent } how;
  const char* status;
  bool names_file_left;
  bool payments_file_left;
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class XReadingFailureTest : public XReadingTest, public ::testing::WithParamInterface<Failure> {};

// Any failing exchange ends the command there: nothing more is sent, no
// report is written, the status is that of the failed exchange and the work
// files made so far stay behind.
TEST_P(XReadingFailureTest, EndsAtTheFailedExchange) {
  const Failure& failure = GetParam();
  for (int i = 0; i < failure.failing_exchange; ++i) {
    if (i < 4) {
      printer.answer("00", names[static_cast<std::size_t>(i)]);
    } else if (i < 6) {
      printer.answer_data(config.data());
    }
  }
  switch (failure.how) {
    case Failure::kRefused:
      printer.answer("05");
      break;
    case Failure::kNak:
      printer.nak();
      break;
    case Failure::kSilent:
      printer.silence();
      break;
  }
  dispatch("69|");

  std::vector<std::string> expected(kAllTexts.begin(),
                                    kAllTexts.begin() + failure.failing_exchange + 1);
  EXPECT_EQ(printer.texts(), expected);
  EXPECT_EQ(status(), failure.status);
  EXPECT_FALSE(dir.exists("Retorno.txt"));
  EXPECT_EQ(dir.exists("TOTNFISC.TXT"), failure.names_file_left);
  EXPECT_EQ(dir.exists("FORMAPAG.TXT"), failure.payments_file_left);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, XReadingFailureTest,
    ::testing::Values(Failure{"SecondNameRefused", 1, Failure::kRefused, "006005001", false, false},
                      Failure{"PaymentsNak", 4, Failure::kNak, "021", true, false},
                      Failure{"TaxRatesNak", 5, Failure::kNak, "021", true, true},
                      Failure{"TaxRatesSilent", 5, Failure::kSilent, "006016001", true, true},
                      Failure{"RegistersNak", 6, Failure::kNak, "021", true, true},
                      Failure{"RegistersSilent", 6, Failure::kSilent, "006016001", true, true}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST_F(XReadingTest, AnEmptyConfigurationReplyListsNoRateEntries) {
  for (const std::string& name : names) printer.answer("00", name);
  printer.answer_data(config.data());
  printer.answer_data("");  // accepted by the reader, but no rate entries to read
  printer.answer_data(registers.data());
  dispatch("69|");
  // An empty configuration reply still has ACK 6: the report is written,
  // with no rate entry at all.
  EXPECT_EQ(section(retorno(), "--------[ SITUACOES TRIBUTARIAS ]---------"),
            (std::vector<std::string>{
                "F                       000.000.000.720,71",
                "I                       000.000.000.730,72",
                "N                       000.000.000.740,73",
            }));
}

// The scripted printer, doing something to the files once a given frame has
// arrived (its answer already on the way), as another program may while the
// report is gathered.
class ActingPrinter : public testing::ScriptedPrinter {
 public:
  void at_frame(std::size_t frame, std::function<void()> action) {
    frame_ = frame;
    action_ = std::move(action);
  }
  void received(std::uint8_t byte) override {
    ScriptedPrinter::received(byte);
    if (action_ && frames().size() == frame_) std::exchange(action_, nullptr)();
  }

 private:
  std::size_t frame_ = 0;
  std::function<void()> action_;
};

struct FileFailure {
  const char* name;
  // A directory of this name stands in the way from the start ("" for none).
  const char* blocking_directory;
  // Done when the register query ("2F") has arrived, with the work files
  // made (nullptr for nothing).
  void (*at_registers)(const std::filesystem::path& dir);
  std::size_t texts_sent;
  bool empty_report_left;
};
void PrintTo(const FileFailure& c, std::ostream* os) { *os << c.name; }

class XReadingFileFailureTest : public XReadingTest,
                                public ::testing::WithParamInterface<FileFailure> {
 protected:
  XReadingFileFailureTest() {
    pc.detach(0);
    pc.attach(0, acting);
  }
  ~XReadingFileFailureTest() override { pc.detach(0); }

  ActingPrinter acting;
};

// After accepted exchanges a report that cannot be made ends the command as
// not carried out: the status of the last exchange ("006000000") would tell
// the application that a report is waiting.
TEST_P(XReadingFileFailureTest, IsNotCarriedOut) {
  const FileFailure& failure = GetParam();
  if (*failure.blocking_directory != '\0') {
    std::filesystem::create_directories(dir.path() / failure.blocking_directory / "in-use");
  }
  if (failure.at_registers != nullptr) {
    acting.at_frame(kAllTexts.size(), [&] { failure.at_registers(dir.path()); });
  }
  script_all(acting);
  dispatch("69|");

  EXPECT_EQ(acting.texts(),
            std::vector<std::string>(kAllTexts.begin(), kAllTexts.begin() + failure.texts_sent));
  EXPECT_EQ(status(), "006000001");
  if (failure.empty_report_left) {
    EXPECT_EQ(retorno(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, XReadingFileFailureTest,
    ::testing::Values(FileFailure{"NamesNotRenamed", "TOTNFISC.TXT", nullptr, 4, false},
                      FileFailure{"PaymentsNotRenamed", "FORMAPAG.TXT", nullptr, 5, false},
                      FileFailure{"ReportNotCreated", "",
                                  [](const std::filesystem::path& d) {
                                    std::filesystem::create_directory(d / "Retorno.txt");
                                  },
                                  7, false},
                      FileFailure{"NamesNotOpened", "",
                                  [](const std::filesystem::path& d) {
                                    std::filesystem::remove(d / "TOTNFISC.TXT");
                                  },
                                  7, true},
                      FileFailure{"PaymentsNotOpened", "",
                                  [](const std::filesystem::path& d) {
                                    std::filesystem::remove(d / "FORMAPAG.TXT");
                                  },
                                  7, true}),
    [](const ::testing::TestParamInfo<FileFailure>& info) { return info.param.name; });

}  // namespace
}  // namespace tamiro
