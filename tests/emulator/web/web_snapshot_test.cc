// The live view's state document, read from a printer's store: the
// fiscal memory's tax totals named as the rest of the page names a slot,
// and the last frames the printer took, whichever way they came.
#include "emulator/web/web_snapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::emulator {
namespace {

class WebSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.database = dir.path() / "torvi-emu.db";
    options.paper = dir.path() / "torvi-paper.txt";
    options.clock = [] { return std::time_t{1710500000}; };
    std::string problem;
    printer = TorviPrinter::open(options, problem);
    ASSERT_NE(printer, nullptr) << problem;
  }
  Answer send(std::string_view id, std::string_view text) {
    std::string frame = protocol::build_frame(id, text);
    return printer->on_frame(ReceivedFrame{std::string(id), std::string(text), frame.size()});
  }
  std::string document() {
    std::string problem;
    auto d = state_document(*printer, problem);
    EXPECT_TRUE(d.has_value()) << problem;
    return d.value_or("");
  }

  testing::TempDir dir;
  PrinterOptions options;
  std::unique_ptr<TorviPrinter> printer;
};

TEST_F(WebSnapshotTest, AReductionsTaxesAreNamedAsTheSlotsAre) {
  for (std::string_view text : {"121             ", "221             "}) {
    ASSERT_EQ(send("4321", text).error, 0) << text;
  }
  std::string d = document();
  std::size_t memory = d.find("\"fiscal_memory\"");
  ASSERT_NE(memory, std::string::npos) << d;
  std::string reductions = d.substr(memory);
  EXPECT_NE(reductions.find("{\"code\":\"T1800\",\"name\":\"T18,00%\",\"value\":\"0,00\"}"),
            std::string::npos)
      << reductions;
  EXPECT_NE(reductions.find("{\"code\":\"S0500\",\"name\":\"S05,00%\""), std::string::npos)
      << reductions;
  EXPECT_NE(reductions.find("{\"code\":\"F\",\"name\":\"F\""), std::string::npos);
}

// Each frame and its answer, the oldest gone beyond the last fifty; a
// frame with a bad sum is kept, marked, with the NAK it got.
TEST_F(WebSnapshotTest, TheLastFramesAndTheirAnswers) {
  ASSERT_EQ(send("0000", "121             ").error, 0);
  for (int i = 1; i <= 55; ++i) send(std::to_string(1000 + i), "25");
  printer->on_bad_frame(ReceivedFrame{"9999", "13", 9});
  std::string d = document();
  std::size_t at = d.find("\"exchanges\":[");
  ASSERT_NE(at, std::string::npos) << d;
  std::string kept = d.substr(at, d.find(']', at) - at);
  // Frames are matched whole: an exchange's time of day may hold any digits.
  EXPECT_EQ(kept.find("\"frame\":\".0000121"), std::string::npos)
      << "the oldest are gone: " << kept;
  EXPECT_EQ(kept.find("\"frame\":\".100625."), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"good\":true,\"frame_hex\":\"02 31 30 30 37 32 35 03"), std::string::npos)
      << kept;
  std::size_t first = kept.find("\"frame\":\".100725.");
  ASSERT_NE(first, std::string::npos) << "the oldest kept is the 7th of 55: " << kept;
  EXPECT_EQ(kept.find("\"frame\":\"."), first) << kept;
  EXPECT_NE(kept.find("{\"time\":"), std::string::npos);
  EXPECT_NE(kept.find("\"frame\":\".105525."), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"good\":false,\"frame_hex\":\"39 39 39 39 31 "
                      "33\",\"frame\":\"999913\",\"answer_hex\":\"15\""),
            std::string::npos)
      << kept;
}

}  // namespace
}  // namespace tamiro::emulator
