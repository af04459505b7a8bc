// The handlers of the printer's command texts, shared by the files that
// implement them (coupon_handlers.cc, day_handlers.cc, other_handlers.cc,
// register_replies.cc) and the command table in printer_state.cc.
//
// A handler gets the command text and a working copy of the state; it
// checks everything before it changes anything, and either refuses (sets
// out.error and returns) or carries the command out. execute() keeps the
// copy only when the command was carried out.
#pragma once

#include <string_view>

#include "emulator/fiscal_state.h"
#include "emulator/printer_state.h"

namespace tamiro::emulator {

struct Command {
  FiscalState& state;
  FiscalMemory& memory;
  std::string_view text;
  const DateTime& now;
  Outcome& out;

  void refuse(int number) { out.error = number; }
  // The text is `size` characters of fields followed by nothing but spaces.
  bool fields_then_blanks(std::size_t size) const;
  // Refuses unless no document is open (2 for a coupon, 44 for another).
  bool require_idle();
  // Refuses unless the fiscal day is open on today's date: 43 when none
  // was started, 49 when it began on an earlier date (its Z is due), 50
  // when today's Z has been made.
  bool require_sales_day();
  // A document other than the last coupon's own was printed: the last
  // coupon can no longer be cancelled.
  void another_document() { state.last_coupon.others_since = true; }
};

using Handler = void (*)(Command&);

// Coupon (coupon_handlers.cc).
void open_document(Command& c);       // "130" coupon, "131" linked voucher
void sell_item(Command& c);           // "14"
void discount_item(Command& c);       // "18"
void cancel_last_item(Command& c);    // "1A"
void cancel_item(Command& c);         // "35"
void adjust_subtotal(Command& c);     // "1B"
void register_payment(Command& c);    // "15"
void close_document(Command& c);      // "16"
void cancel_open_coupon(Command& c);  // "1D"
void cancel_last_coupon(Command& c);  // "1E"

// Day cycle and readings (day_handlers.cc).
void start_day(Command& c);              // "121"
void z_reduction(Command& c);            // "221"
void x_reading(Command& c);              // "241", "240"
void report_line(Command& c);            // "2A0"
void close_report(Command& c);           // "2C"
void fiscal_memory_reading(Command& c);  // "28"
void fiscal_memory_block(Command& c);    // "2D0", "2D1"

// Non-fiscal operations and devices (other_handlers.cc).
void voucher_line(Command& c);     // "2B0"
void nonfiscal_entry(Command& c);  // "29"
void name_totalizer(Command& c);   // "10"
void open_drawer(Command& c);      // "26"
void authenticate(Command& c);     // "30"
void print_cheque(Command& c);     // "36"
void daylight_saving(Command& c);  // "080", "081"

// Reads (register_replies.cc).
void status_reply(Command& c);         // "25"
void configuration_reply(Command& c);  // "2E"
void registers_reply(Command& c);      // "2F"
void read_register(Command& c);        // "34nnn"

// The tax slot of a sale's two-character tax code ("01"-"13" a programmed
// rate, "14" F, "15" I, "16" N), or -1 when it names no programmed rate.
int slot_of_tax_code(const Config& config, std::string_view code);

}  // namespace tamiro::emulator
