/*
 * Finds a command's handler by the first two characters of its text and runs it on the printer's
 * state as a transaction. execute() turns printing commands away when the mechanism or the paper
 * fails, then lets the handler work through a Command on a copy of the state, which replaces the
 * original only on success. Command also gives handlers shared checks on the text's length and on
 * open documents.
 */
#include "emulator/printer_state.h"

#include <array>

#include "emulator/command_handlers.h"

namespace tamiro::emulator {

namespace {

struct CommandEntry {
  std::string_view code;  // the text's first two characters
  bool prints;            // needs paper and a working mechanism
  Handler handler;
};

constexpr std::array<CommandEntry, 28> kCommands = {{
    {"08", false, daylight_saving},
    {"10", false, name_totalizer},
    {"12", true, start_day},
    {"13", true, open_document},
    {"14", true, sell_item},
    {"15", true, register_payment},
    {"16", true, close_document},
    {"18", true, discount_item},
    {"1A", true, cancel_last_item},
    {"1B", true, adjust_subtotal},
    {"1D", true, cancel_open_coupon},
    {"1E", true, cancel_last_coupon},
    {"22", true, z_reduction},
    {"24", true, x_reading},
    {"25", false, status_reply},
    {"26", false, open_drawer},
    {"28", true, fiscal_memory_reading},
    {"29", true, nonfiscal_entry},
    {"2A", true, report_line},
    {"2B", true, voucher_line},
    {"2C", true, close_report},
    {"2D", false, fiscal_memory_block},
    {"2E", false, configuration_reply},
    {"2F", false, registers_reply},
    {"30", true, authenticate},
    {"34", false, read_register},
    {"35", true, cancel_item},
    {"36", true, print_cheque},
}};

}  // namespace

// The size test comes first because substr() throws when its start lies past the end. With size 5,
// "34001" followed by blanks passes and "3401" fails.
bool Command::fields_then_blanks(std::size_t size) const {
  if (text.size() < size) return false;
  return blank(text.substr(size));
}

bool Command::require_idle() {
  switch (state.document.kind) {
    case DocumentKind::kNone:
      return true;
    case DocumentKind::kCoupon:
      refuse(error::kCouponOpen);
      return false;
    default:
      refuse(error::kOutOfSequence);
      return false;
  }
}

int state_field_of(const FiscalState& state) {
  const Document& d = state.document;
  switch (d.kind) {
    case DocumentKind::kNone:
      return state_field::kIdle;
    case DocumentKind::kVoucher:
      return state_field::kVoucher;
    case DocumentKind::kReport:
      return state_field::kReport;
    case DocumentKind::kCoupon:
      break;
  }
  // Only a coupon gets this far, so the phase is ignored for other documents.
  switch (d.phase) {
    case CouponPhase::kSelling:
      return state_field::kSelling;
    case CouponPhase::kTotalling:
      return state_field::kTotalling;
    case CouponPhase::kPaying:
      return state_field::kPaying;
  }
  return state_field::kSelling;
}

Outcome execute(FiscalState& state, FiscalMemory& memory, std::string_view text,
                const DateTime& now) {
  Outcome out;
  const CommandEntry* entry = nullptr;
  if (text.size() >= 2) {
    for (const CommandEntry& candidate : kCommands) {
      if (text.substr(0, 2) == candidate.code) entry = &candidate;
    }
  }
  if (entry == nullptr) {
    out.error = error::kUnknownCommand;
    return out;
  }
  // With both faults present the answer is 18, not 10, because the mechanism is tested before the
  // paper.
  if (entry->prints && state.mechanism_error) {
    out.error = error::kMechanism;
    return out;
  }
  if (entry->prints && state.paper_out) {
    out.error = error::kPaperOut;
    return out;
  }
  // The handler works on a copy, kept only when the command was carried out.
  FiscalState working = state;
  Command command{working, memory, text, now, out};
  entry->handler(command);
  // Error 67 also counts as carried out, so its state and data are kept. A refusal turns the error
  // field back on, since a handler may have switched it off earlier. The rollback covers `state`
  // alone, not `memory`, so a handler must settle any refusal before it appends there.
  if (out.carried_out()) {
    state = std::move(working);
  } else {
    out.data.clear();
    out.error_field = true;
    out.printout = Printout();
  }
  return out;
}

}  // namespace tamiro::emulator
