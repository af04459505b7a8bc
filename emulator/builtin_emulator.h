// The printer emulator built into the tamiro binary ([PORTAS] COMn=EMULADOR).
//
// A SerialDevice for the simulated PC: the bytes the PC's UART sends arrive
// through received(), the replies go back through SerialLine::send at the
// line's rate, after the printing time, all on the PC's virtual clock, so a
// run takes milliseconds of real time. The printer's memory and its paper
// roll are the same files the torvi-emu process uses (by default
// torvi-emu.db and torvi-paper.txt in the working directory), so a fault
// injected with "torvi-emu fault ..." reaches the built-in printer too.
// The line has CTS: the printer holds it low while it prints a frame's
// lines and answers when it raises it again; a "busy" fault next in line
// holds CTS low from the moment the device is plugged in, one behind other
// faults holds it low that long after its frame.
//
// Like a serial device, the built-in printer belongs to one run at a time:
// the device object holds an exclusive lock (flock) on a lock file beside
// the database, "<database>.lock", from its making to its end, so two runs
// in one directory never interleave their frames or their profile updates.
// A run waits up to PrinterOptions::lock_wait_ms for another that holds it.
#pragma once

#include <memory>

#include "emulator/torvi_printer.h"
#include "platform/sim/serial_device.h"

namespace tamiro::emulator {

// A printer emulator for the simulated PC, its database and paper roll in
// the working directory. nullptr when it cannot be started.
std::unique_ptr<SerialDevice> make_builtin_printer();

// The same with options of the caller's choosing; `problem` says why it
// could not be started.
std::unique_ptr<SerialDevice> make_builtin_printer(const PrinterOptions& options,
                                                   std::string& problem);

}  // namespace tamiro::emulator
