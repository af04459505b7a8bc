// Files planted under the names of the emulator's own files in the working
// folder: a symbolic link, a hard link and a FIFO (with no writer or reader
// on its other end) under the paper roll's, the database's, its log's and
// the lock file's names. None is followed, written through or waited on:
// the database and the lock refuse the printer at its start, saying which
// file and why; the roll refuses the command that prints, with the
// printer's mechanism error, keeping nothing of it; and what a link points
// at is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/builtin_emulator.h"
#include "emulator/printer_state.h"
#include "emulator/torvi_printer.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::emulator {
namespace {

enum class Plant { kSymlink, kHardLink, kFifo, kFifoWithReader };

struct PlantedCase {
  const char* file;
  Plant plant;
  bool refuses_start;  // else the first printing command is refused
};

std::string plant_name(Plant plant) {
  switch (plant) {
    case Plant::kSymlink:
      return "a symbolic link";
    case Plant::kHardLink:
      return "a hard link";
    case Plant::kFifo:
      return "a FIFO";
    case Plant::kFifoWithReader:
      return "a FIFO being read";
  }
  return "";
}

class PlantedFileTest : public ::testing::TestWithParam<PlantedCase> {
 protected:
  PlantedFileTest() {
    options.database = dir.path() / "torvi-emu.db";
    options.paper = dir.path() / "torvi-paper.txt";
    options.clock = [] { return std::time_t{1710500000}; };
    options.lock_wait_ms = 0;
    options.notice = [this](const std::string& why) { notices.push_back(why); };
  }

  // Plants `plant` under `name`; a link points at "victim".
  void plant_file(const std::string& name, Plant plant) {
    const std::filesystem::path at = dir.path() / name;
    const std::filesystem::path victim = dir.path() / "victim";
    dir.write("victim", "precious\n");
    switch (plant) {
      case Plant::kSymlink:
        std::filesystem::create_symlink(victim, at);
        break;
      case Plant::kHardLink:
        std::filesystem::create_hard_link(victim, at);
        break;
      case Plant::kFifo:
      case Plant::kFifoWithReader:
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        if (plant == Plant::kFifoWithReader) {
          reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          ASSERT_GE(reader, 0);
        }
        break;
    }
  }
  ~PlantedFileTest() override {
    if (reader >= 0) ::close(reader);
  }

  testing::TempDir dir;
  PrinterOptions options;
  std::vector<std::string> notices;
  int reader = -1;  // the other end of a FIFO being read
};

// The start of day prints its lines: the roll must take them.
Answer start_of_day(TorviPrinter& printer) {
  const std::string text = "121             ";
  const std::string frame = protocol::build_frame("4321", text);
  return printer.on_frame(ReceivedFrame{"4321", text, frame.size()});
}

TEST_P(PlantedFileTest, IsRefusedNeverFollowedNorWaitedOn) {
  const PlantedCase& c = GetParam();
  plant_file(c.file, c.plant);
  std::string problem;
  if (c.refuses_start) {
    EXPECT_EQ(make_builtin_printer(options, problem), nullptr);
    EXPECT_NE(problem.find(c.file), std::string::npos) << problem;
  } else {
    auto printer = TorviPrinter::open(options, problem);
    ASSERT_NE(printer, nullptr) << problem;
    Answer refused = start_of_day(*printer);
    EXPECT_EQ(refused.error, error::kMechanism);
    EXPECT_EQ(refused.bytes, protocol::build_reply("432112"
                                                   "18"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(c.file), std::string::npos) << notices[0];
    // Nothing of the refused command was kept: with a plain roll again the
    // day starts now.
    std::filesystem::remove(dir.path() / c.file);
    Answer started = start_of_day(*printer);
    EXPECT_EQ(started.error, error::kNone);
    EXPECT_NE(printer->paper().read().value().find("INICIO DO DIA"), std::string::npos);
  }
  EXPECT_EQ(dir.read("victim"), "precious\n");
}

INSTANTIATE_TEST_SUITE_P(EachFile, PlantedFileTest,
                         ::testing::Values(PlantedCase{"torvi-paper.txt", Plant::kSymlink, false},
                                           PlantedCase{"torvi-paper.txt", Plant::kHardLink, false},
                                           PlantedCase{"torvi-paper.txt", Plant::kFifo, false},
                                           PlantedCase{"torvi-paper.txt", Plant::kFifoWithReader,
                                                       false},
                                           PlantedCase{"torvi-emu.db", Plant::kSymlink, true},
                                           PlantedCase{"torvi-emu.db", Plant::kHardLink, true},
                                           PlantedCase{"torvi-emu.db", Plant::kFifo, true},
                                           PlantedCase{"torvi-emu.db-wal", Plant::kSymlink, true},
                                           PlantedCase{"torvi-emu.db-wal", Plant::kHardLink, true},
                                           PlantedCase{"torvi-emu.db-wal", Plant::kFifo, true},
                                           PlantedCase{"torvi-emu.db.lock", Plant::kSymlink, true},
                                           PlantedCase{"torvi-emu.db.lock", Plant::kHardLink, true},
                                           PlantedCase{"torvi-emu.db.lock", Plant::kFifo, true}),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                           std::string name =
                               std::string(info.param.file) + "_" + plant_name(info.param.plant);
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tamiro::emulator
