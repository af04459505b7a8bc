// A whole printer exchange of a run on the simulated PC, in both port modes:
// the frame reaches the scripted printer byte for byte, paced as the
// program paces it, and the reply comes back into the run's buffer.
#include <gtest/gtest.h>

#include <string>

#include "front/exchange.h"
#include "front/run.h"
#include "link/com_driver.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::testing {
namespace {

class SimulatedPcRunTest : public ::testing::TestWithParam<int> {
 protected:
  SimulatedPcRunTest() : pc(dir.path(), SimulatedPcOptions{{10, 0, 12, 34}}), run(pc) {
    pc.attach(0, printer);
    run.IPORTA = 0;
    run.IMODOESCRITA = static_cast<std::int16_t>(GetParam());
  }

  TempDir dir;
  ScriptedPrinter printer;
  SimulatedPc pc;
  tamiro::Run run;
};

TEST_P(SimulatedPcRunTest, FrameGoesOutAndTheReplyComesBack) {
  printer.answer("00", "\\1234");
  MONTAPROTOCOLOTORVI(run, "130");
  EXPECT_EQ(run.exchange.IRETORNO, 1);
  EXPECT_TRUE(LERETORNOIMPRESSORATORVI(run, 1));
  // The frame's last byte was still on the line when the sender returned.
  ASSERT_EQ(printer.frames().size(), 1u);
  EXPECT_EQ(printer.frames()[0].bytes, protocol::build_frame("1234", "130"));
  EXPECT_TRUE(printer.frames()[0].checksum_ok);
  EXPECT_EQ(std::string(run.exchange.CRETORNOIMPRESSORA.data()),
            "\x14\x02"
            "00000000\\1234");
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
  EXPECT_TRUE(pc.interrupts_enabled());
}

// The run is held up between the frame's last byte and the reader's first
// poll (a host that descheduled it, or a printer that answers at once): the
// whole reply is already waiting when the reader starts. It is still the
// reader's: the receive routine of the open port driver takes none of it.
TEST_P(SimulatedPcRunTest, AReplyWaitingBeforeTheReaderStartsIsTheReaders) {
  INIT_COM(run.link);
  printer.answer("00", "\\12");
  MONTAPROTOCOLOTORVI(run, "130");
  ASSERT_EQ(run.exchange.IRETORNO, 1);
  pc.advance_ns(50'000'000);
  std::uint64_t start = pc.now_ns();
  EXPECT_TRUE(LERETORNOIMPRESSORATORVI(run, 1));
  EXPECT_LT(pc.now_ns() - start, 1'000'000'000u);
  EXPECT_EQ(std::string(run.exchange.CRETORNOIMPRESSORA.data()),
            "\x14\x02"
            "00000000\\12");
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
  EXPECT_EQ(run.link.TEM_DADO, 0) << "the ring took nothing";
  EXPECT_TRUE(pc.interrupts_enabled());
  CLOSE_COM(run.link);
}

TEST_P(SimulatedPcRunTest, SilentPrinterTimesOutAfterFortySeconds) {
  printer.silence();
  MONTAPROTOCOLOTORVI(run, "25");
  ASSERT_EQ(run.exchange.IRETORNO, 1);
  std::uint64_t start = pc.now_ns();
  EXPECT_FALSE(LERETORNOIMPRESSORATORVI(run, 1));
  EXPECT_NEAR(static_cast<double>(pc.now_ns() - start), 40e9, 2e9);
  EXPECT_EQ(dir.read("Status.txt"), "006016001");
}

INSTANTIATE_TEST_SUITE_P(Modes, SimulatedPcRunTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Bios") : std::string("Direct");
                         });

}  // namespace
}  // namespace tamiro::testing
