// Runs of the whole program against the built-in printer emulator: a fresh
// temporary directory holding TAMIRO.INI (the fiscal day not started yet),
// the emulator's database and paper roll, and a simulated PC whose COM1 is
// the emulator with its clock at 15 March 2024, 10:00 UTC (host_clock). Each
// run_command() is one run of the program, in process, as the point-of-sale
// application starts it: TamiRO.cmd written, MAIN run, Status.txt read.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/builtin_emulator.h"
#include "emulator/store.h"
#include "front/run.h"
#include "front/startup.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/run_fixture.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {

// 15 March 2024, 10:00 UTC (the 15th in every time zone of the day).
inline constexpr std::time_t kEmulatorClock = 1710496800;

// The standard profile with the fiscal day not started.
inline std::string profile_with_day_closed() {
  std::string profile(kStandardProfile);
  profile.replace(profile.find("INICIODIA=1"), 11, "INICIODIA=0");
  return profile;
}

// An item sale (command 09 or 56) with its fields at their places.
inline std::string item_sale(std::string_view number, std::string_view description,
                             std::string_view tax, std::string_view quantity,
                             std::string_view unit_value, std::string_view discount) {
  std::string padded(description);
  padded.resize(29, ' ');
  return std::string(number) + "|7891234567890|" + padded + "|" + std::string(tax) + "|" +
         std::string(quantity) + "|" + std::string(unit_value) + "|" + std::string(discount) + "|";
}

class EmulatorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::PrinterOptions options;
    options.database = dir.path() / "torvi-emu.db";
    options.paper = dir.path() / "torvi-paper.txt";
    options.clock = [this] { return host_clock; };
    std::string problem;
    printer = emulator::make_builtin_printer(options, problem);
    ASSERT_NE(printer, nullptr) << problem;
    pc.attach(0, *printer);
    dir.write("TAMIRO.INI", profile_with_day_closed());
  }

  void TearDown() override {
    if (printer) pc.detach(0);
  }

  // One run of the program for `command`; its status.
  std::string run_command(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    ::tamiro::Run run(pc);
    MAIN(run, {});
    return dir.read("Status.txt");
  }

  // Changes the printer's stored state between runs, as torvi-emu does
  // from another process.
  template <class Change>
  bool set_state(Change change) {
    std::string problem;
    auto store = emulator::Store::open(dir.path() / "torvi-emu.db", emulator::DateTime{}, problem);
    if (!store || !store->begin()) return false;
    auto state = store->load_state();
    if (!state) {
      store->rollback();
      return false;
    }
    change(*state);
    return store->save_state(*state) && store->commit();
  }

  // The host's clock as the printer reads it; a test moves it on to reach
  // another date.
  std::time_t host_clock = kEmulatorClock;
  TempDir dir;
  SimulatedPc pc{dir.path()};
  std::unique_ptr<SerialDevice> printer;
};

}  // namespace tamiro::testing
