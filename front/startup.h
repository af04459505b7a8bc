// Start-up: the command line, the three configuration keys, CPATH, the start
// of the fiscal day, then the command file.
//
// MAIN checks its arguments before anything else: with any argument it only
// prints (the version line, or why the arguments are wrong) and returns 0,
// without reading the profile or touching a port. Otherwise it reads
// [CONFIG] NUMPORTA, [CONFIG] PATH and [Config] ModoEscrita from TAMIRO.INI
// in the working directory, forms CPATH and CARQCOMANDO, starts the fiscal
// day when [TORVI] INICIODIA is not "1", and returns the command-file
// reader's result (1 when the command file was opened, 0 when not).
//
// choose_machine tells the program's main which machine to build for the
// run: the serial devices of [PORTAS] and whether the run's port is the
// built-in printer emulator.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "front/run.h"
#include "front/version.h"

namespace tamiro {

// Console texts of the command line (code page 850).
inline constexpr std::string_view kTooManyArgumentsMessage = "Excesso de par\x83metros\n";
inline constexpr std::string_view kBadArgumentMessage = "Par\x83metro inv\xA0lido\n";
// The version is the project version of CMakeLists.txt.
inline constexpr std::string_view kVersionMessage =
    "\nTamiro.exe para impressoras torvi - vers\x84o " TAMIRO_VERSION "\n";

// `arguments` excludes the program name. Returns the exit status.
int MAIN(Run& run, std::span<const std::string_view> arguments);

// [TORVI] INICIODIA as start-up reads it: at most 4 characters, "" when the
// key or the profile is missing.
std::string read_day_started_flag(Run& run);

struct MachineChoice {
  int port = 0;  // [CONFIG] NUMPORTA as IPORTA takes it
  // Device paths of COM1-COM4 ([PORTAS] COM1..COM4, letter case kept).
  std::array<std::string, 4> devices = default_com_devices();
  bool emulator = false;  // the run's port is EMULADOR (any letter case)
};

// Reads the choice from TAMIRO.INI through `run`'s files; touches no port.
MachineChoice choose_machine(Run& run);

}  // namespace tamiro
