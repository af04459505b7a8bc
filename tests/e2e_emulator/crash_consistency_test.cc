// What a run leaves on disk when a file operation fails or the machine
// loses power in the middle of it, for every command of a small fiscal day
// against the built-in emulator: the simulated PC's file layer fails the
// N-th operation (open, write, close, sync, rename, remove) for N = 1, 2, ...
// until the command completes. After each: the profile is the old or the
// new file whole (for the Z reduction also the old one with the day's keys
// closed, as it stands while the printer reduces), DadRedu.txx is absent,
// the old one or a whole 614-byte record, and the next run works. After a
// Z the printer carried out, the profile holds the day closed (INICIODIA 0,
// no supplies), and the next day's first fiscal command is accepted. A "crash" fails the N-th
// operation and every later one, as a machine that went dark does; ENOSPC and EIO fail the N-th
// alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/builtin_emulator.h"
#include "front/run.h"
#include "front/startup.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;

// The files of a directory, by name.
using Snapshot = std::map<std::string, std::string>;

Snapshot take_snapshot(const testing::TempDir& dir) {
  Snapshot files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      std::string name = entry.path().filename().string();
      files[name] = dir.read(name);
    }
  }
  return files;
}

void restore(const testing::TempDir& dir, const Snapshot& files) {
  for (const auto& [name, content] : files) dir.write(name, content);
}

std::string file_or(const Snapshot& files, const std::string& name, std::string absent = "") {
  auto it = files.find(name);
  return it == files.end() ? absent : it->second;
}

enum class FaultKind { kCrash, kNoSpace, kIoError };

const char* fault_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::kCrash:
      return "Crash";
    case FaultKind::kNoSpace:
      return "DiskFull";
    case FaultKind::kIoError:
      return "IoError";
  }
  return "Unknown";
}

void PrintTo(FaultKind kind, std::ostream* os) { *os << fault_name(kind); }

// One run of `command` in `dir`, with the N-th file operation failing as
// `kind` says (never when n is 0). Returns how many operations the run made.
struct RunResult {
  std::uint64_t operations = 0;
  bool fault_hit = false;
};

RunResult run_with_fault(const testing::TempDir& dir, std::string_view command, std::uint64_t n,
                         FaultKind kind, std::time_t clock = testing::kEmulatorClock) {
  dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
  SimulatedPc pc(dir.path());
  emulator::PrinterOptions options;
  options.database = dir.path() / "torvi-emu.db";
  options.paper = dir.path() / "torvi-paper.txt";
  options.clock = [clock] { return clock; };
  std::string problem;
  std::unique_ptr<SerialDevice> printer = emulator::make_builtin_printer(options, problem);
  EXPECT_NE(printer, nullptr) << problem;
  if (!printer) return {};
  pc.attach(0, *printer);

  RunResult result;
  bool dark = false;
  if (n > 0) {
    pc.files().set_fault_hook([&](FileOperation, const fs::path&) {
      ++result.operations;
      if (dark) return EIO;
      if (result.operations != n) return 0;
      result.fault_hit = true;
      if (kind == FaultKind::kCrash) dark = true;
      return kind == FaultKind::kNoSpace ? ENOSPC : EIO;
    });
  }
  {
    Run run(pc);
    MAIN(run, {});
  }
  pc.files().set_fault_hook({});
  pc.detach(0);
  return result;
}

struct DayStep {
  const char* name;
  const char* command;
};

// A small fiscal day; the first run starts it.
const std::vector<DayStep> kDay = {
    {"StartOfDay", "19|"},
    {"Supply", "25|SU|00000000001000|"},
    {"CurrencySingular", "58|Dolar|"},
    {"CurrencyPlural", "59|Dolares|"},
    {"ZReduction", "05|"},
    {"XReadingToFile", "69|"},
    {"FiscalMemoryToFile", "08|"},
    {"LastReduction", "62|55|"},
};

constexpr std::size_t kReductionRecordSize = 614;

// The value of `key` in a profile text, "" when it is not there.
std::string value_of(const std::string& profile, const std::string& key) {
  std::size_t at = profile.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return profile.substr(at, profile.find('\r', at) - at);
}

// `profile` with `key` set to `value`.
std::string with_value(std::string profile, const std::string& key, const std::string& value) {
  std::size_t at = profile.find("\n" + key + "=");
  if (at == std::string::npos) return profile;
  at += key.size() + 2;
  profile.replace(at, profile.find('\r', at) - at, value);
  return profile;
}

// How many Z reductions the printer has printed on its roll.
int reductions_printed(const testing::TempDir& dir) {
  if (!dir.exists("torvi-paper.txt")) return 0;
  const std::string roll = dir.read("torvi-paper.txt");
  int count = 0;
  for (std::size_t at = roll.find("REDUCAO Z"); at != std::string::npos;
       at = roll.find("REDUCAO Z", at + 1)) {
    ++count;
  }
  return count;
}

class CrashConsistencyTest : public ::testing::TestWithParam<FaultKind> {};

INSTANTIATE_TEST_SUITE_P(Faults, CrashConsistencyTest,
                         ::testing::Values(FaultKind::kCrash, FaultKind::kNoSpace,
                                           FaultKind::kIoError),
                         [](const auto& info) { return std::string(fault_name(info.param)); });

TEST_P(CrashConsistencyTest, EveryStepOfADayLeavesOldOrNewFiles) {
  // The day without faults: the files before and after each step.
  testing::TempDir clean;
  clean.write("TAMIRO.INI", testing::profile_with_day_closed());
  std::vector<Snapshot> before;
  std::vector<Snapshot> after;
  for (const DayStep& step : kDay) {
    before.push_back(take_snapshot(clean));
    run_with_fault(clean, step.command, 0, GetParam());
    after.push_back(take_snapshot(clean));
    EXPECT_EQ(clean.read("Status.txt"), "006000000") << step.name;
  }

  int faults = 0;
  for (std::size_t i = 0; i < kDay.size(); ++i) {
    const DayStep& step = kDay[i];
    const std::string old_profile = file_or(before[i], "TAMIRO.INI");
    const std::string new_profile = file_or(after[i], "TAMIRO.INI");
    const std::string old_record = file_or(before[i], "DadRedu.txx", "absent");
    int reductions_printed_before = 0;
    {
      testing::TempDir probe;
      restore(probe, before[i]);
      reductions_printed_before = reductions_printed(probe);
    }
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(step.name) + ", failing operation " + std::to_string(n));
      testing::TempDir dir;
      restore(dir, before[i]);
      RunResult result = run_with_fault(dir, step.command, n, GetParam());
      if (!result.fault_hit) break;
      ++faults;

      const std::string profile = dir.read("TAMIRO.INI");
      const bool reduction = std::string_view(step.command) == "05|";
      const std::string day_closing =
          with_value(with_value(old_profile, "INICIODIA", "0"), "TOTSUPR", "00000000000000");
      EXPECT_TRUE(profile == old_profile || profile == new_profile ||
                  (reduction && profile == day_closing))
          << profile;
      if (reduction) {
        const bool reduced = reductions_printed(dir) > reductions_printed_before;
        // The printer closed its day: the profile says so, whatever failed.
        if (reduced) {
          EXPECT_EQ(value_of(profile, "INICIODIA"), "0");
          EXPECT_EQ(value_of(profile, "TOTSUPR"), "00000000000000");
        }
        // The next fiscal command is accepted, never left stuck: on the next
        // day after a Z (the day is started first; the printer takes no
        // movement on the date of its Z), on the same day when the printer
        // did not reduce.
        run_with_fault(dir, "25|SU|00000000001000|", 0, GetParam(),
                       testing::kEmulatorClock + (reduced ? 24 * 3600 : 0));
        EXPECT_EQ(dir.read("Status.txt"), "006000000")
            << (reduced ? "next day's supply" : "the same day's supply");
      }
      if (dir.exists("DadRedu.txx")) {
        const std::string record = dir.read("DadRedu.txx");
        EXPECT_TRUE(record == old_record || record.size() == kReductionRecordSize) << record.size();
      }
      if (GetParam() != FaultKind::kCrash && dir.exists("Status.txt")) {
        // Whatever failed, the status says something definite.
        const std::string status = dir.read("Status.txt");
        EXPECT_TRUE(status.size() == 9 || status == "021") << status;
      }
      // The next run works: it reads the profile it finds and talks to the
      // printer as usual.
      run_with_fault(dir, "19|", 0, GetParam());
      EXPECT_EQ(dir.read("Status.txt"), "006000000");
    }
  }
  EXPECT_GT(faults, 50);
  ::testing::Test::RecordProperty("faults_injected", faults);
}

}  // namespace
}  // namespace tamiro
