// What the live view shows of the printer's memory, as one JSON document:
// the printer, the fiscal day, the document being printed (with
// its items), the last coupon, the counters and totals, the day's
// registers, the tax rates and payment methods, the set-up (as torvi-emu
// config has it), the devices, the faults waiting, the last frames and
// answers, and the fiscal memory (one row per reduction). Money is given as
// the printer prints it ("64,11"). The clock is left out, so the document
// changes only when the printer does.
//
// state_document() reads the store in one reader's transaction (so it never
// holds up the printer's own commands) and ends it before it returns.
#pragma once

#include <optional>
#include <string>

#include "emulator/torvi_printer.h"

namespace tamiro::emulator {

// The document, or nullopt with the reason in `problem`.
std::optional<std::string> state_document(TorviPrinter& printer, std::string& problem);

}  // namespace tamiro::emulator
