/*
 * Carries out torvi-emu's sub-commands. run_torvi_emu() has the words parsed and hands the
 * Arguments to the function of that command, whose exit status it returns. Commands that show or
 * change the stored printer go through with_store(), which loads the state in a transaction, lets
 * a lambda work on it, and saves and commits only when the lambda returns kExitDone. serve() and
 * web() instead open their server or view and stay until the stop is asked for. Changes made in
 * the live view come back through run_torvi_emu(), and so follow the same path as those typed on
 * the command line.
 */
#include "emulator/tool/emu_commands.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "emulator/faults.h"
#include "emulator/fiscal_records.h"
#include "emulator/printer_clock.h"
#include "emulator/printer_state.h"
#include "emulator/set_up.h"
#include "emulator/store.h"
#include "emulator/text_format.h"
#include "emulator/tool/device_server.h"
#include "emulator/tool/emu_cli.h"
#include "emulator/tool/emu_system.h"
#include "emulator/tool/pty_server.h"
#include "emulator/tool/replay.h"
#include "emulator/torvi_printer.h"
#include "emulator/web/web_view.h"
#include "wire/hex.h"

namespace tamiro::emulator {

namespace {

constexpr std::string_view kFaultHint = "Run torvi-emu fault --help to see the kinds.\n";

// A whole number option, nullopt (and a message) when it is not one.
std::optional<std::int64_t> number_option(const Arguments& a, const std::string& name,
                                          std::int64_t fallback, std::ostream& err) {
  // The fallback is given only when the option is absent. Ranges are left to the callers, each of
  // which knows its own limits.
  auto it = a.options.find(name);
  if (it == a.options.end()) return fallback;
  auto value = parse_digits(it->second);
  if (!value)
    err << "torvi-emu: " << name << " takes a whole number, not \"" << it->second << "\"\n";
  return value;
}

// Sets only the two paths. serve() fills in the line time and the notice itself, since no other
// command here prints frames.
PrinterOptions printer_options(const Arguments& a) {
  PrinterOptions options;
  options.database = option_value(a, "--db", std::string(kDefaultDatabase));
  options.paper = option_value(a, "--paper", std::string(kDefaultPaperRoll));
  return options;
}

// Says that the printer's memory was not there and a new printer, fresh
// from the factory, was made in it, with its full path: a command run in
// another folder than the till's would otherwise show an empty printer
// without a word.
void say_if_new(TorviPrinter& printer, const PrinterOptions& options, std::ostream& err) {
  if (!printer.store().created()) return;
  // With an error code absolute() does not throw. When it fails, the path is told as it was given.
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(options.database, ec);
  err << "torvi-emu: no printer database here: made a new printer, fresh from the factory, in "
      << (ec ? options.database : full.lexically_normal()).string() << "\n";
}

// Opens the printer once, so that a missing memory is made (and said) now
// rather than by the first frame or page that reads it.
void open_now(const PrinterOptions& options, std::ostream& err) {
  // The printer is closed again on return. When it cannot be opened nothing is said here, and the
  // caller goes on to its own start.
  std::string problem;
  auto printer = TorviPrinter::open(options, problem);
  if (printer) say_if_new(*printer, options, err);
}

// Runs `change` on the stored state in one transaction.
template <class Change>
int with_store(const Arguments& a, std::ostream& err, Change change) {
  // `change` gets the printer, its store and the loaded state, and edits the state in place. Any
  // result but kExitDone rolls back what it wrote through the store and drops its edits to the
  // state, so a command may stop half-way without tidying up. Commands that only show something go
  // this way too, and read everything within one transaction.
  std::string problem;
  auto printer = TorviPrinter::open(printer_options(a), problem);
  if (!printer) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  say_if_new(*printer, printer_options(a), err);
  Store& store = printer->store();
  if (!store.begin()) {
    err << "torvi-emu: " << store.last_error() << "\n";
    return kExitFailed;
  }
  // Loaded after begin(), so that reading, changing and saving the state are one transaction.
  auto state = store.load_state();
  if (!state) {
    err << "torvi-emu: " << store.last_error() << "\n";
    store.rollback();
    return kExitFailed;
  }
  int result = change(*printer, store, *state);
  if (result != kExitDone) {
    store.rollback();
    return result;
  }
  // The commit is tried only when the save worked. The error is read before rollback(), which is
  // itself a call on the store.
  if (!store.save_state(*state) || !store.commit()) {
    err << "torvi-emu: " << store.last_error() << "\n";
    store.rollback();
    return kExitFailed;
  }
  return kExitDone;
}

// "310125" becomes "31/01/25". A text of any other length, such as an empty date, is given back as
// it is, which also keeps substr() within its range.
std::string date_of(const std::string& ddmmyy) {
  if (ddmmyy.size() != 6) return ddmmyy;
  return ddmmyy.substr(0, 2) + "/" + ddmmyy.substr(2, 2) + "/" + ddmmyy.substr(4, 2);
}

// The status is worked out from the state and `now`, which show_state() takes from the printer's
// clock, not the host's.
std::string day_text(const FiscalState& s, const DateTime& now) {
  switch (day_status(s, now)) {
    case DayStatus::kOpen:
      return "open since " + date_of(s.day_start_date);
    case DayStatus::kZPending:
      return "open since " + date_of(s.day_start_date) + ", Z pending (no sales before its Z)";
    case DayStatus::kClosedToday:
      return "closed by the Z of " + date_of(s.last_z_date) + " until the next date";
    case DayStatus::kNotStarted:
      break;
  }
  return "not open";
}

// One waiting fault as a line of text: its name, its settings, and the frames it still has to run.
// A busy fault of 5 seconds for two frames ends in " 5 s x2".
std::string describe(const Fault& f) {
  std::string text(fault_name(f.kind));
  switch (f.kind) {
    case FaultKind::kBusy:
      text += " " + std::to_string(f.amount) + " s";
      break;
    case FaultKind::kNoise:
      // Given bytes win over the count, which read_noise_settings() leaves at 8 when only --hex
      // was given.
      text += f.detail.empty() ? " " + std::to_string(f.amount) + " bytes" : " hex " + f.detail;
      break;
    case FaultKind::kCorrupt:
      // A negative amount stands for the middle byte, as read_corrupt_settings() sets it when
      // there is no --offset.
      text += (f.amount < 0 ? std::string(" middle byte") : " byte " + std::to_string(f.amount)) +
              " xor " + (f.detail.empty() ? "01" : f.detail);
      break;
    case FaultKind::kError:
      text += " " + digits(f.amount, 2);
      break;
    default:
      break;
  }
  return text + " x" + std::to_string(f.remaining);
}

std::string document_text(const FiscalState& s) {
  const Document& d = s.document;
  switch (d.kind) {
    case DocumentKind::kNone:
      return "none open";
    case DocumentKind::kVoucher:
      return "linked voucher COO " + digits(d.coo, 6);
    case DocumentKind::kReport:
      return "management report COO " + digits(d.coo, 6);
    case DocumentKind::kCoupon:
      break;
  }
  // Indexed by the phase's value, so the names must follow the order of the enum, and a phase
  // added there needs a name here.
  static constexpr std::string_view kPhases[] = {"selling", "totalling", "paying"};
  return "coupon COO " + digits(d.coo, 6) + ", " + std::string(kPhases[static_cast<int>(d.phase)]) +
         ": " + std::to_string(d.live_items()) + " items, total " + money(d.total()) + ", paid " +
         money(d.paid());
}

int show_state(const Arguments& a, std::ostream& out, std::ostream& err) {
  return with_store(a, err, [&](TorviPrinter& printer, Store& store, FiscalState& s) {
    const Config& c = s.config;
    DateTime now = printer.clock_now(s);
    FiscalMemory& memory = store.fiscal_memory();
    std::map<char, int> records;
    // Counts the records by kind letter. Looking up a kind that never came gives 0, which the line
    // on the fiscal memory below relies on for a printer without reductions.
    for (std::size_t i = 0; i < memory.size(); ++i) records[memory.at(i).kind] += 1;
    auto faults = store.faults();
    const DayRegisters& d = s.day;
    // A firmware "123" is shown as "1.23"; it must hold at least one character, since substr(1)
    // throws on an empty string. Where two conditions hold, one is told: paper out before paper
    // low, and a cancelled coupon before one with other documents since.
    out << "TORVI emulator (not a certified fiscal printer)\n"
        << "  database        " << printer_options(a).database.string() << "\n"
        << "  paper roll      " << printer.paper().path().string() << "\n"
        << "serial            " << c.serial << "  model TORVI" << c.model << "  firmware "
        << c.firmware.substr(0, 1) << "." << c.firmware.substr(1) << "  made "
        << date_of(c.factory_date) << "\n"
        << "clock             " << printed_date_time(now)
        << (s.dst ? " (daylight-saving time)" : "")
        << (now.year > kLastClockYear ? " (past the last year its dates hold: fiscal work refused)"
                                      : "")
        << "\n"
        << "fiscal day        " << day_text(s, now) << ", movement " << date_of(s.movement_date)
        << "\n"
        << "document          " << document_text(s) << "\n"
        << "last coupon       "
        << (s.last_coupon.valid
                ? "COO " + digits(s.last_coupon.coo, 6) + ", " + money(s.last_coupon.total) +
                      (s.last_coupon.cancelled      ? " (cancelled)"
                       : s.last_coupon.others_since ? " (other documents since: not cancellable)"
                                                    : "")
                : std::string("none since the last Z"))
        << "\n"
        << "counters          COO " << digits(s.coo, 6) << "  CRZ " << digits(s.crz, 4) << "  CRO "
        << digits(s.cro, 4) << "  GNF " << digits(s.gnf, 6) << "\n"
        << "grand total       " << money(s.grand_total) << " (at the last Z "
        << money(s.previous_grand_total) << ")\n"
        << "day               gross " << money(s.gross_sales()) << ", cancellations "
        << money(d.cancellations) << ", discounts "
        << money(d.item_discounts + d.subtotal_discounts) << ", increases "
        << money(d.item_increases + d.subtotal_increases) << ", net " << money(s.net_sales())
        << "\n"
        << "devices           paper "
        << (s.paper_out   ? "out"
            : s.paper_low ? "low"
                          : "ok")
        << ", drawer " << (s.drawer_open ? "open" : "shut") << ", mechanism "
        << (s.mechanism_error ? "in error" : "ok") << ", fiscal memory "
        << (s.fiscal_memory_error ? "damaged" : "ok") << "\n"
        << "fiscal memory     " << memory.size() << " records (" << records['R']
        << " interventions, " << records['A'] << " users, " << records['Z'] << " reductions)\n"
        << "faults waiting    ";
    if (!faults || faults->empty()) out << "none";
    for (std::size_t i = 0; faults && i < faults->size(); ++i) {
      out << (i == 0 ? "" : ", ") << describe((*faults)[i]);
    }
    out << "\n"
        << "line              " << s.stats.frames << " frames, " << s.stats.bytes_received
        << " bytes in, " << s.stats.bytes_sent << " bytes out, " << s.stats.lines_printed
        << " lines printed (" << s.stats.printing_ms << " ms)\n";
    return kExitDone;
  });
}

// Reads the roll's file alone, without opening the printer, so it makes no new database where
// there is none.
int show_paper(const Arguments& a, std::ostream& out, std::ostream& err) {
  auto tail = number_option(a, "--tail", 0, err);
  if (!tail) return kExitUsage;
  PaperRoll roll(printer_options(a).paper);
  std::string why;
  auto text = roll.read(&why);
  if (!text) {
    err << "torvi-emu: " << why << "\n";
    return kExitFailed;
  }
  std::size_t start = 0;
  // Without --tail, or with 0, the whole roll is shown.
  if (*tail > 0) {
    std::size_t lines = 0;
    // Walks back from the end to the newline before the first line wanted. The newline that ends
    // the text closes the last line and is not counted. With "a\nb\nc\n" and 2, the one at 5 is
    // passed over, those at 3 and 1 count, and the text from 2 on, "b\nc\n", is shown. When the
    // roll has fewer lines, start stays 0 and all of it is shown.
    for (std::size_t i = text->size(); i-- > 0;) {
      if ((*text)[i] == '\n' && i + 1 != text->size() &&
          ++lines == static_cast<std::size_t>(*tail)) {
        start = i + 1;
        break;
      }
    }
  }
  out << text->substr(start);
  return kExitDone;
}

int reset(const Arguments& a, std::ostream& out, std::ostream& err) {
  const bool factory = a.options.count("--factory") != 0;
  int result = with_store(a, err, [&](TorviPrinter& printer, Store& store, FiscalState& s) {
    // The shop's set-up and the clock stay unless the factory's are asked for.
    const FiscalState kept = s;
    // The new printer is dated by the old one's clock, so a clock that was set is still followed
    // at this point.
    if (!store.reset(printer.clock_now(kept))) {
      err << "torvi-emu: " << store.last_error() << "\n";
      return kExitFailed;
    }
    // with_store() saves `s` once this returns. It must therefore hold the state as the reset left
    // it, or the old printer would be written over the new one.
    auto fresh = store.load_state();
    if (!fresh) return kExitFailed;
    s = *fresh;
    if (!factory) {
      copy_set_up(kept.config, s.config);
      s.clock_offset = kept.clock_offset;
      // The new fiscal memory's user is the kept set-up's.
      if (!store.redate_factory_records(s.config, printer.clock_now(kept))) {
        err << "torvi-emu: " << store.last_error() << "\n";
        return kExitFailed;
      }
    }
    return kExitDone;
  });
  // The roll is a file outside the store's transaction, so it is cleared only after the reset is
  // committed: a reset that failed leaves the roll as it was. If the clearing fails, the printer
  // is already new and the status still says failed.
  if (result != kExitDone) return result;
  std::string problem;
  if (!PaperRoll(printer_options(a).paper).clear(problem)) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  out << (factory ? "torvi-emu: the printer is fresh from the factory\n"
                  : "torvi-emu: the printer is new, with its set-up and clock kept\n");
  // The till's profile still says the old printer's day was started, and
  // tamiro sends the start of day only when it does not: every sale would
  // be refused (error 43) until the profile says so.
  out << "torvi-emu: its fiscal day is not started and it holds no supply: the till's TAMIRO.INI "
         "must now hold [TORVI] INICIODIA=0 and TOTSUPR=00000000000000 (tamiro then starts the "
         "day at its next run; with INICIODIA=1 every sale is refused with error 43)\n";
  return kExitDone;
}

// Moves the printer's clock to `offset` from the host's, as a printer takes
// it: never back before its last reduction's date or the open day's start;
// a printer with no reduction yet dates its factory records by it.
bool move_clock(TorviPrinter& printer, Store& store, FiscalState& s, std::int64_t offset,
                std::ostream& err) {
  // The change is tried on a copy, and `s` is assigned only at the end, so a refusal leaves the
  // caller's state and its clock as they were.
  FiscalState moved = s;
  moved.clock_offset = offset;
  const DateTime now = printer.clock_now(moved);
  std::string refused = clock_change_refused(s, store.fiscal_memory(), now);
  if (!refused.empty()) {
    err << "torvi-emu: " << refused << "; the clock reads "
        << printed_date_time(printer.clock_now(s)) << " still\n";
    return false;
  }
  // Without a fiscal record the printer still counts as just made: its factory records and the
  // factory date in its set-up move together to the new clock's date.
  if (no_fiscal_record(s)) {
    if (!store.redate_factory_records(s.config, now)) {
      err << "torvi-emu: " << store.last_error() << "\n";
      return false;
    }
    moved.config.factory_date = ddmmyy(now);
  }
  s = moved;
  return true;
}

// "clock set WHEN", "clock show", "clock reset": the printer's clock,
// kept in the store as its distance from the host's.
int clock(const Arguments& a, std::ostream& out, std::ostream& err) {
  // A missing word is read as "", which the checks below take for not given.
  std::string how = a.positional.size() > 1 ? a.positional[1] : "";
  std::string when = a.positional.size() > 2 ? a.positional[2] : "";
  if (how == "set") {
    auto wanted = parse_clock(when);
    if (!wanted) {
      err << "torvi-emu: clock set takes \"YYYY-MM-DD HH:MM\" or \"YYYY-MM-DD HH:MM:SS\" ("
          << kFirstClockYear << "-" << kLastClockYear << "), not \"" << when << "\"\n";
      return kExitUsage;
    }
    return with_store(a, err, [&](TorviPrinter& printer, Store& store, FiscalState& s) {
      // The store keeps a distance, not a time, so the clock runs on with the host's from the
      // moment it is set.
      std::int64_t offset = clock_offset_for(*wanted, printer.host_now(), s.dst);
      // The limit itself is accepted, forwards and back.
      if (offset < -kMaxClockOffset || offset > kMaxClockOffset) {
        err << "torvi-emu: the clock can be set at most a century from the host's\n";
        return kExitFailed;
      }
      if (!move_clock(printer, store, s, offset, err)) return kExitFailed;
      out << "torvi-emu: the printer's clock reads " << printed_date_time(printer.clock_now(s))
          << "\n";
      return kExitDone;
    });
  }
  // Neither takes a time, so "clock show" with one more word ends in the usage message.
  if ((how == "show" || how == "reset") && when.empty()) {
    return with_store(a, err, [&](TorviPrinter& printer, Store& store, FiscalState& s) {
      // Reset is a move to offset 0 and is held to the same rules as any other: it can be refused
      // when the host's clock reads earlier than the printer may go back to.
      if (how == "reset" && !move_clock(printer, store, s, 0, err)) return kExitFailed;
      out << printed_date_time(printer.clock_now(s))
          << (s.clock_offset == 0 ? " (the host's clock)" : " (set)")
          << (s.dst ? " (daylight-saving time)" : "") << "\n";
      return kExitDone;
    });
  }
  err << "torvi-emu: clock set \"YYYY-MM-DD HH:MM[:SS]\", clock show or clock reset\n";
  return kExitUsage;
}

// The longest set-up file taken: the whole set-up is a few kilobytes.
constexpr std::size_t kSetUpFileLimit = 64 * 1024;

// "config show" and "config load FILE": the printer's set-up as an INI file.
int config(const Arguments& a, std::ostream& out, std::ostream& err) {
  std::string how = a.positional.size() > 1 ? a.positional[1] : "";
  std::string file = a.positional.size() > 2 ? a.positional[2] : "";
  if (how == "show" && file.empty()) {
    return with_store(a, err, [&](TorviPrinter&, Store&, FiscalState& s) {
      out << set_up_text(s.config);
      return kExitDone;
    });
  }
  if (how != "load" || file.empty()) {
    err << "torvi-emu: config show or config load FILE\n";
    return kExitUsage;
  }
  std::string why;
  // The file is read and measured before the printer is opened, so a wrong path neither starts a
  // transaction nor makes a new database.
  std::optional<std::string> read = read_user_file(file, kSetUpFileLimit, why);
  if (!read) {
    err << "torvi-emu: cannot read the set-up file " << file << ": " << why << "\n";
    return kExitFailed;
  }
  const std::string& text = *read;
  // A text of exactly 65536 bytes passes; one byte more is refused.
  if (text.size() > kSetUpFileLimit) {
    err << "torvi-emu: " << file << ": longer than " << kSetUpFileLimit / 1024
        << " KiB, not a set-up file\n";
    return kExitFailed;
  }
  return with_store(a, err, [&](TorviPrinter& printer, Store& store, FiscalState& s) {
    SetUpProblem problem;
    auto loaded = parse_set_up(text, s.config, problem);
    if (!loaded) {
      err << "torvi-emu: " << file;
      if (problem.line != 0) err << " line " << problem.line;
      err << ": " << problem.reason << "; nothing was loaded\n";
      return kExitFailed;
    }
    std::string refused = set_up_change_refused(s, *loaded);
    if (!refused.empty()) {
      err << "torvi-emu: " << file << ": " << refused << "; nothing was loaded\n";
      return kExitFailed;
    }
    // A new user (CNPJ, IE) goes into the fiscal memory, whose reading
    // lists its users: a printer with no fiscal record yet leaves the
    // factory with it, any other takes a user record of its own.
    if (user_changed(s.config, *loaded)) {
      // The record is made from a copy with the new set-up, while `s` keeps the old one until the
      // record is written.
      FiscalState next = s;
      next.config = *loaded;
      const DateTime now = printer.clock_now(next);
      // Both writes fall within with_store()'s transaction, so the user's record and the set-up
      // are kept together or not at all.
      bool written = no_fiscal_record(s) ? store.redate_factory_records(next.config, now)
                                         : store.fiscal_memory().append(user_record(next, now));
      if (!written) {
        err << "torvi-emu: " << store.last_error() << "\n";
        return kExitFailed;
      }
    }
    s.config = *loaded;
    out << "torvi-emu: the set-up of " << file << " is loaded\n";
    return kExitDone;
  });
}

// The faults that are the printer's own states (paper, mechanism) and the
// commands on the list of waiting faults. nullopt when `kind` is none of
// them.
std::optional<int> state_fault(const Arguments& a, const std::string& kind, std::ostream& out,
                               std::ostream& err) {
  // Each kind that sets or clears a single flag of the state, as a pointer to the member and the
  // value it gets: "mechanism-ok" sets mechanism_error to false. Another such kind needs only a
  // row here.
  static const std::map<std::string, std::pair<bool FiscalState::*, bool>> kStates = {
      {"paper-out", {&FiscalState::paper_out, true}},
      {"paper-low", {&FiscalState::paper_low, true}},
      {"mechanism", {&FiscalState::mechanism_error, true}},
      {"mechanism-ok", {&FiscalState::mechanism_error, false}},
      {"fiscal-memory", {&FiscalState::fiscal_memory_error, true}},
      {"fiscal-memory-ok", {&FiscalState::fiscal_memory_error, false}},
  };
  if (auto it = kStates.find(kind); it != kStates.end()) {
    return with_store(a, err, [&](TorviPrinter&, Store&, FiscalState& s) {
      s.*(it->second.first) = it->second.second;
      out << "torvi-emu: " << kind << "\n";
      return kExitDone;
    });
  }
  // Not in the table, because a new roll clears two flags at once.
  if (kind == "paper-ok") {
    return with_store(a, err, [&](TorviPrinter&, Store&, FiscalState& s) {
      s.paper_out = false;
      s.paper_low = false;
      out << "torvi-emu: a new paper roll\n";
      return kExitDone;
    });
  }
  if (kind == "list") {
    return with_store(a, err, [&](TorviPrinter&, Store& store, FiscalState&) {
      auto faults = store.faults();
      if (!faults) return kExitFailed;
      for (const Fault& f : *faults) out << describe(f) << "\n";
      return kExitDone;
    });
  }
  // Clears the printer's own states as well as the waiting faults. When the list cannot be
  // cleared, the rollback brings the flags back too.
  if (kind == "clear") {
    return with_store(a, err, [&](TorviPrinter&, Store& store, FiscalState& s) {
      s.paper_out = s.paper_low = s.mechanism_error = s.fiscal_memory_error = false;
      return store.clear_faults() ? kExitDone : kExitFailed;
    });
  }
  // Tells fault() to go on and try the kind as a line fault.
  return std::nullopt;
}

// A number given as the fault's argument; nullopt, with a message saying
// what the fault takes, when it is none.
std::optional<std::int64_t> fault_number(const std::string& kind, const std::string& argument,
                                         std::string_view what, std::ostream& err) {
  auto value = parse_digits(argument);
  if (!value) err << "torvi-emu: " << kind << " takes " << what << "\n";
  return value;
}

// Noise: how many bytes (8 when not given), or the bytes themselves (--hex).
bool read_noise_settings(const Arguments& a, const std::string& kind, const std::string& argument,
                         Fault& f, std::ostream& err) {
  // The count used when no argument is given; 0 and anything over 4096 are refused below.
  f.amount = 8;
  if (!argument.empty()) {
    auto bytes = fault_number(kind, argument, "a number of bytes (1-4096)", err);
    if (!bytes) return false;
    if (*bytes < 1 || *bytes > 4096) {
      err << "torvi-emu: noise takes 1 to 4096 bytes\n";
      return false;
    }
    f.amount = *bytes;
  }
  f.detail = option_value(a, "--hex", "");
  // Parsed only to check it: the fault keeps the hex text itself, which describe() shows.
  if (!f.detail.empty() && !hex::parse(f.detail)) {
    err << "torvi-emu: --hex takes bytes in hex, such as 0315\n";
    return false;
  }
  return true;
}

// A corrupted byte: where (--offset, the middle when not given) and the
// bits flipped (--xor, 01 when not given).
bool read_corrupt_settings(const Arguments& a, Fault& f, std::ostream& err) {
  // -1 stands for the middle byte. --offset is looked for first because number_option()'s fallback
  // of 0 would mean the first byte instead.
  f.amount = -1;
  if (a.options.count("--offset") != 0) {
    auto offset = number_option(a, "--offset", 0, err);
    if (!offset) return false;
    f.amount = *offset;
  }
  // Exactly one byte: "01" is taken, "0102" is refused as two. The default goes through the same
  // check.
  f.detail = option_value(a, "--xor", "01");
  auto mask = hex::parse(f.detail);
  if (!mask || mask->size() != 1) {
    err << "torvi-emu: --xor takes one byte in hex, such as 01\n";
    return false;
  }
  return true;
}

// Fills in what a line fault of `f.kind` takes: its argument (`argument`,
// "" when none was given) and its options. False, with a message, when one
// of them is not what the fault takes.
bool read_fault_settings(const Arguments& a, const std::string& kind, const std::string& argument,
                         Fault& f, std::ostream& err) {
  // Without a default case, the compiler can warn when a fault kind is added and not handled here.
  switch (f.kind) {
    case FaultKind::kBusy: {
      auto seconds = fault_number(kind, argument, "a number of seconds (at most 3600)", err);
      if (!seconds) return false;
      if (*seconds > 3600) {
        err << "torvi-emu: busy takes at most 3600 seconds\n";
        return false;
      }
      f.amount = *seconds;
      return true;
    }
    case FaultKind::kError: {
      auto number = fault_number(kind, argument, "an error number (0-99)", err);
      if (!number) return false;
      if (*number > 99) {
        err << "torvi-emu: error takes a number from 0 to 99\n";
        return false;
      }
      f.amount = *number;
      return true;
    }
    case FaultKind::kNoise:
      return read_noise_settings(a, kind, argument, f, err);
    case FaultKind::kCorrupt:
      return read_corrupt_settings(a, f, err);
    // These take no settings beyond --count, which line_fault() has read already.
    case FaultKind::kNoAnswer:
    case FaultKind::kNak:
      return true;
  }
  return true;
}

// The line fault the arguments ask for; nullopt, with a message, when they
// do not make one.
std::optional<Fault> line_fault(const Arguments& a, const std::string& kind,
                                const std::string& argument, std::ostream& err) {
  // The kind is checked first, so that a mistyped kind is told as such and not hidden behind a
  // complaint about its options.
  auto line_kind = fault_kind(kind);
  if (!line_kind) {
    err << "torvi-emu: no fault \"" << kind << "\"\n" << kFaultHint;
    return std::nullopt;
  }
  Fault f;
  f.kind = *line_kind;
  auto count = number_option(a, "--count", 1, err);
  // The upper limit also keeps the count within an int for the cast below.
  if (!count || *count < 1 || *count > 100000) {
    err << "torvi-emu: --count takes 1 to 100000\n";
    return std::nullopt;
  }
  f.remaining = static_cast<int>(*count);
  if (!read_fault_settings(a, kind, argument, f, err)) return std::nullopt;
  return f;
}

int fault(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() < 2) {
    err << "torvi-emu: fault needs a kind\n" << kFaultHint;
    return kExitUsage;
  }
  const std::string& kind = a.positional[1];
  std::string argument = a.positional.size() > 2 ? a.positional[2] : "";
  // The printer's own states and the list commands are tried first. Whatever status they give, a
  // failure included, ends the command; only a kind they do not know goes on to the line faults.
  if (std::optional<int> done = state_fault(a, kind, out, err)) return *done;
  // Checked in full before with_store(), so wrong usage touches no database and makes none.
  std::optional<Fault> f = line_fault(a, kind, argument, err);
  if (!f) return kExitUsage;
  return with_store(a, err, [&](TorviPrinter&, Store& store, FiscalState&) {
    if (!store.add_fault(*f)) {
      err << "torvi-emu: " << store.last_error() << "\n";
      return kExitFailed;
    }
    out << "torvi-emu: waiting: " << describe(*f) << "\n";
    return kExitDone;
  });
}

// The word is checked before the printer is opened, and the lambda then needs to look for "open"
// alone, as anything else can only be "close".
int drawer(const Arguments& a, std::ostream& out, std::ostream& err) {
  std::string how = a.positional.size() > 1 ? a.positional[1] : "";
  if (how != "open" && how != "close") {
    err << "torvi-emu: drawer open or drawer close\n";
    return kExitUsage;
  }
  return with_store(a, err, [&](TorviPrinter&, Store&, FiscalState& s) {
    s.drawer_open = how == "open";
    out << "torvi-emu: the drawer is " << (s.drawer_open ? "open" : "shut") << "\n";
    return kExitDone;
  });
}

// The live view's changes go through the commands themselves, on the
// view's printer.
WebAction act_on(const PrinterOptions& printer) {
  // The options are captured by copy, because the view calls this long after act_on() has
  // returned.
  return [printer](const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    std::vector<std::string> all = words;
    // Added to the view's words so that the command works on the printer the view shows, not on
    // the default files of the current folder.
    all.insert(all.end(), {"--db", printer.database.string(), "--paper", printer.paper.string()});
    // The views point into the strings of `all`, which must be complete by now and outlive the
    // call.
    std::vector<std::string_view> arguments(all.begin(), all.end());
    // Each change opens the printer anew, as a separate run would. It is given no stop descriptor,
    // only -1.
    return run_torvi_emu(arguments, out, err, -1);
  };
}

// The live view of `printer` on `address` (ADDR:PORT); nullptr after a
// message when it cannot be had.
std::unique_ptr<WebView> start_view(const Arguments& a, const std::string& address,
                                    const PrinterOptions& printer, std::ostream& out,
                                    std::ostream& err) {
  WebOptions options;
  std::string problem;
  if (!parse_listen_address(address, options.host, options.port, problem)) {
    err << "torvi-emu: " << problem << "\n";
    return nullptr;
  }
  // --allow-host a.example,b.example
  std::string names = option_value(a, "--allow-host", "");
  // Splits the names at the commas and skips empty ones. "a.example,,b.example" is cut at 9, 10
  // and its end, and gives two names. min() turns "no comma found" into the end of the text, after
  // which `at` is one past it and the loop stops. With no names at all it runs once and adds
  // nothing.
  for (std::size_t at = 0; at <= names.size();) {
    std::size_t comma = std::min(names.find(',', at), names.size());
    if (comma > at) options.allowed_hosts.push_back(names.substr(at, comma - at));
    at = comma + 1;
  }
  options.printer = printer;
  options.act = act_on(printer);
  // Asked before the options are moved into the view, since options.host cannot be relied on
  // afterwards.
  bool open_to_network = !is_loopback_address(options.host);
  auto view = WebView::start(std::move(options), problem);
  if (!view) {
    err << "torvi-emu: " << problem << "\n";
    return nullptr;
  }
  out << "torvi-emu: live view on " << view->url() << std::endl;
  // A warning only: the view is up already and is served all the same.
  if (open_to_network) {
    err << "torvi-emu: the view listens beyond this machine, on " << address
        << ": whoever reaches it can read the printer's state and roll and change the printer "
           "(its faults, its drawer) from the network; give this address only on a network you "
           "trust. It answers to its own addresses and localhost; to reach it by a name, allow "
           "the name with --allow-host NAME\n";
  }
  return view;
}

int web(const Arguments& a, std::ostream& out, std::ostream& err, int stop_fd) {
  PrinterOptions printer = printer_options(a);
  // Before the view starts, so that a new database is told here and not made unseen by the first
  // page.
  open_now(printer, err);
  auto view = start_view(a, option_value(a, "--listen", "127.0.0.1:8080"), printer, out, err);
  if (!view) return kExitFailed;
  out << "torvi-emu: memory " << printer.database.string() << ", paper roll "
      << printer.paper.string() << "; Ctrl-C stops it" << std::endl;
  // Blocks until the stop is asked for; the view answers meanwhile.
  wait_for_stop(stop_fd);
  // The view is ended before "stopped" is said, so the message is true when it is read.
  view.reset();
  out << "torvi-emu: stopped" << std::endl;
  return kExitDone;
}

// "serve --device PATH": the printer on a serial line that exists.
int serve_device(const Arguments& a, ServeOptions options, std::ostream& out, std::ostream& err,
                 int stop_fd) {
  std::string device;
  if (!device_option(a, err, device)) return kExitUsage;
  std::string problem;
  bool in_use = false;
  // A device that another program holds is told in `problem` and ends with kExitFailed like any
  // other failure, whereas serve() gives kExitUsage for a link in use.
  auto server = DeviceServer::open(device, options, problem, in_use);
  if (!server) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  out << "torvi-emu: TORVI emulator on the serial line " << server->device()
      << " (9600 8N1), memory " << options.printer.database.string() << ", paper roll "
      << options.printer.paper.string() << (options.paced ? "" : ", unpaced") << "; Ctrl-C stops it"
      << std::endl;
  if (server->has_modem_lines()) {
    out << "torvi-emu: the printer's CTS and DSR are this end's RTS and DTR (a null-modem "
           "cable crosses them); CTS drops while the printer prints"
        << std::endl;
  } else {
    out << "torvi-emu: " << server->device()
        << " has no modem lines: the printer's CTS and DSR cannot be given, so the other end "
           "reads them as its line gives them; a busy printer's answer waits instead"
        << std::endl;
  }
  // The server asks this between its waits, which last at most kStopSliceMs each, so a stop is
  // noticed soon even on a silent line.
  const bool served = server->serve([stop_fd] { return stop_requested(stop_fd); });
  // Copied first, because problem() refers to a member that goes with the server. The server in
  // turn is ended before anything is said, so the device is closed by then.
  if (!served) problem = server->problem();
  server.reset();
  if (!served) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  out << "torvi-emu: stopped" << std::endl;
  return kExitDone;
}

int serve(const Arguments& a, std::ostream& out, std::ostream& err, int stop_fd) {
  // The default is kept in nanoseconds and the option is in milliseconds, hence the division here
  // and the multiplication below: 30 ms is 30,000,000 ns.
  auto line_ms =
      number_option(a, "--line-ms", static_cast<std::int64_t>(kDefaultLineNs / 1'000'000), err);
  if (!line_ms) return kExitUsage;
  if (*line_ms > 10000) {
    err << "torvi-emu: --line-ms takes at most 10000\n";
    return kExitUsage;
  }
  ServeOptions options;
  options.printer = printer_options(a);
  options.printer.line_ns = static_cast<std::uint64_t>(*line_ms) * 1'000'000;
  // Holds a reference to `err`. The options are copied into the view and the server, both of which
  // end before serve() returns.
  options.printer.notice = [&err](const std::string& why) {
    err << "torvi-emu: the printer answered with its mechanism error: " << why << std::endl;
  };
  options.link = option_value(a, "--link", "ttyTORVI");
  options.paced = a.options.count("--no-pacing") == 0;
  // Before the view and the server, either of which could otherwise be the first to make the
  // database.
  open_now(options.printer, err);
  // The live view, when asked for (it reads the frames from the store).
  std::unique_ptr<WebView> view;
  // Declared before the server, so that it outlives it: the view is ended only when serve()
  // returns, on a pseudo-terminal and on a device alike.
  if (a.options.count("--web") != 0) {
    view = start_view(a, a.options.at("--web"), options.printer, out, err);
    if (!view) return kExitFailed;
  }
  if (a.options.count("--quiet") == 0) {
    // Flushed line by line, so that each frame shows as it is served, even when the output is a
    // pipe or a file.
    options.log = [&out](const std::string& line) { out << line << std::endl; };
  }
  // Has to come before the check below, as a device is the one way to serve where there are no
  // pseudo-terminals.
  if (a.options.count("--device") != 0) return serve_device(a, options, out, err, stop_fd);
  if (!serves_pseudo_terminals()) {
    err << "torvi-emu: serve takes the COM port to serve on: --device COMn\n";
    return kExitUsage;
  }
  std::string problem;
  bool link_in_use = false;
  auto server = PtyServer::open(options, problem, link_in_use);
  if (!server) {
    err << "torvi-emu: " << problem << "\n";
    // A link a live server holds is the caller's mistake, like a wrong option.
    return link_in_use ? kExitUsage : kExitFailed;
  }
  out << "torvi-emu: TORVI emulator on " << server->device() << " (link " << options.link.string()
      << "), memory " << options.printer.database.string() << ", paper roll "
      << options.printer.paper.string() << (options.paced ? "" : ", unpaced") << "; Ctrl-C stops it"
      << std::endl;
  bool served = server->serve(stop_fd);
  // As in serve_device(), the reason is copied out before the server that holds it is destroyed.
  if (!served) problem = server->problem();
  server.reset();
  if (!served) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  out << "torvi-emu: stopped" << std::endl;
  return kExitDone;
}

}  // namespace

// Parses the words only to learn the command, and throws the messages away, since run_torvi_emu()
// parses them again and says them then. A run that ends in the parse, such as "serve --help" or a
// wrong option, gives false.
bool runs_until_stopped(std::span<const std::string_view> arguments) {
  std::ostringstream quiet;
  auto parsed = parse_command_line(arguments, quiet, quiet);
  const Arguments* a = std::get_if<Arguments>(&parsed);
  if (a == nullptr || a->positional.empty()) return false;
  const std::string& command = a->positional[0];
  return command == "serve" || command == "web" || command == "replay";
}

int run_torvi_emu(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err,
                  int stop_fd) {
  auto parsed = parse_command_line(arguments, out, err);
  // The parse has already answered, with help, the version or a usage message, and there is
  // nothing to run.
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Arguments& a = std::get<Arguments>(parsed);
  const std::string& command = a.positional[0];
  if (command == "serve") return serve(a, out, err, stop_fd);
  if (command == "web") return web(a, out, err, stop_fd);
  if (command == "state") return show_state(a, out, err);
  if (command == "paper") return show_paper(a, out, err);
  if (command == "reset") return reset(a, out, err);
  if (command == "fault") return fault(a, out, err);
  if (command == "drawer") return drawer(a, out, err);
  if (command == "clock") return clock(a, out, err);
  if (command == "config") return config(a, out, err);
  if (command == "replay") {
    // replay_command() is handed a way to start the view, since start_view() is local to this
    // file. The references it captures hold for the length of the call.
    return replay_command(a, out, err, stop_fd,
                          [&](const std::string& address, const PrinterOptions& printer) {
                            return start_view(a, address, printer, out, err);
                          });
  }
  // Reached only by a command that emu_cli.cc registers and the chain above lacks. A new command
  // needs a branch here, and a place in runs_until_stopped() if it waits for the stop.
  err << "torvi-emu: no command \"" << command << "\"\n";
  return kExitUsage;
}

}  // namespace tamiro::emulator
