// The built-in printer answering from a till's trace: how torvi-emu replay
// --run reproduces a till's runs on the built-in line ([PORTAS] COMn=
// EMULADOR with the environment's TORVI_EMU_REPLAY naming the script, a
// trace of the run's exchanges; replay_script.h says how it answers).
//
// The line has CTS, so a frame the till's printer held back is held back
// again: after the bytes of it that went out then, CTS goes down for the
// time recorded (and a little more), and the sender gives up as it did.
// Each reply waits the time recorded between the frame's end and its
// first byte, on the simulated PC's virtual clock. Frames and answers are
// kept in the printer's store (`options.database`) for the live view, as
// the built-in printer keeps them; the printer's state is not used.
// What the replay finds not as recorded is told to `report` (standard error
// in tamiro), one line each.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "emulator/torvi_printer.h"
#include "platform/sim/serial_device.h"

namespace tamiro::emulator {

// nullptr, with `problem`, when the script cannot be read or the store
// cannot be opened.
std::unique_ptr<SerialDevice> make_replay_printer(const std::filesystem::path& script,
                                                  const PrinterOptions& options,
                                                  std::function<void(const std::string&)> report,
                                                  std::string& problem);

}  // namespace tamiro::emulator
