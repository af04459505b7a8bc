// The printer emulator built into the tamiro binary ([PORTAS] COMn=EMULADOR).
#pragma once

#include <memory>

#include "platform/serial_device.h"

namespace tamiro::emulator {

// A printer emulator for the simulated PC, its database and paper roll in
// the working directory. nullptr when it cannot be started.
std::unique_ptr<SerialDevice> make_builtin_printer();

}  // namespace tamiro::emulator
