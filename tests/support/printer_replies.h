// Builders for the printer's three data replies, shared by every test that
// scripts them: the status reply ("25"), the configuration reply ("2E") and
// the register reply ("2F").
//
// These replies carry no error number: their data begins at reply position 8,
// right after the six header bytes, so each builder's data() is meant for
// ScriptedPrinter::answer_data. Every field the translator reads has a
// distinct, realistic default, so a test sets only what its case is about:
//
//   StatusReply status;
//   status.state = "20";
//   status.at16 = '1';
//   printer.answer_data(status.data());
//
//   ConfigReply config;
//   config.tax_rates[0] = "S0500";
//   config.daylight_saving = 'V';
//   printer.answer_data(config.data());
//
//   RegisterReply registers;
//   registers.fields[58] = "123";
//   printer.answer_data(registers.data());
//
// Reply positions and fields are the layouts' (wire/reply_layouts.h):
// positions of the reply buffer (0 = the DC4 the scripted printer sends
// first, 1 = STX, 2-7 the header); data()[0] stands at reply position 8
// (reply_layout::kPlainDataAt).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wire/reply_layouts.h"

namespace tamiro::testing {

// The status reply, fields separated by "\". Fields are counted from reply
// position 0 (field 0 holds the DC4, STX and header too):
//
//   position 8  at8    (field 0's last character)    "\" at 9
//   position 10 at10   (field 1)                     "\" at 11
//   position 12 at12   (field 2)                     "\" at 13
//   position 14 at14   (field 3)                     "\" at 15
//   position 16 at16   (field 4)                     "\" at 17
//   position 18 state  (field 5, up to the next "\")
//   fields 6-8         field6, field7, field8
//   field 9            start_of_day (the six characters after the 9th "\")
//   field 10           field10
//   field 11           movement_date (six characters after the 11th "\")
//   field 12           field12 (its first character follows the 12th "\")
//   then               extra_fields, each preceded by "\"
//
// The one-character positions must stay one character for the positions of
// the later fields to hold; state and the fields may be of any length.
struct StatusReply {
  char at8 = '0';
  char at10 = '0';
  char at12 = '0';
  char at14 = '0';
  char at16 = '0';
  std::string state = "1";
  std::string field6 = "0";
  std::string field7 = "0";
  std::string field8 = "0";
  std::string start_of_day = "150324";
  std::string field10 = "0";
  std::string movement_date = "150324";
  std::string field12 = "0";
  std::vector<std::string> extra_fields = {"0"};

  std::string data() const;
};

// The configuration reply, by fixed position (reply_layout::configuration).
// data() is every position from 8 to kEnd - 1, the ones not named below
// filled with `filler`; it runs on past the layout's last position, so that
// the reads are seen to take their positions and not the reply's end.
struct ConfigReply {
  static constexpr std::size_t kEnd = 760;  // reply position just past data()
  static_assert(kEnd > reply_layout::configuration::kLength);

  ConfigReply();

  // Entry k: kind letter ("T", "S" or "-") and four digits. Defaults: T1700,
  // T1200, S0500, then ten free entries "-0000".
  std::array<std::string, reply_layout::configuration::kTaxRateCount> tax_rates;
  std::string at89 = "89";  // the currency symbol (sub-command 16)
  std::string at95 = "95";  // the firmware version (sub-command 1)
  // Description k, 15 characters; a free one ends in "---". Defaults: the
  // first four named ("DINHEIRO", "CHEQUE", "CARTAO", "TICKET", padded with
  // spaces), the rest free ("            ---").
  std::array<std::string, reply_layout::configuration::kPaymentNameCount> payments;
  std::string at556;  // the header (sub-command 13); default: 168 characters "A".."Z" repeating
  char daylight_saving = 'N';
  char filler = '0';

  // Each named piece is written at its position exactly as set (a piece of
  // the wrong length shifts nothing: it is cut or leaves filler behind).
  std::string data() const;
};

// The register reply: fields 0-73 (and extra ones) each followed by "\",
// numbered as reply_layout::registers names them. Field 0 starts at reply
// position 8. Defaults are distinct per field: fields 0 and 1 (grand
// totals) 18 digits, counters (9, 10, 20-27) 4 digits, every other field 14
// digits; see default_field().
struct RegisterReply {
  // The fields the translator reads, up to the last one, "N".
  static constexpr std::size_t kFieldCount = reply_layout::registers::kNotLevied + 1;

  RegisterReply();

  // The default text of field k.
  static std::string default_field(std::size_t k);

  std::vector<std::string> fields;  // kFieldCount entries; add more to extend the reply
  // With false, the last field is not followed by "\".
  bool last_terminated = true;

  std::string data() const;
};

}  // namespace tamiro::testing
