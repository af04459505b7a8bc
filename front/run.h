// The state of one run of the translator.
//
// One run handles one command: start-up, the command file, the dispatcher, a
// handler and its printer exchanges, the status and return files. A Run is
// made of the layers' states, each under the names the program has always
// used: the serial link's (`link`, link/serial_link.h: COM_INFO, BUFIN,
// CBYTELIDO, ...), the printer exchange's (`exchange`,
// printer/printer_exchange.h: IRETORNO, CRETORNOIMPRESSORA, the frames
// sent, ...), and the front's and the handlers' own fields here (IPORTA,
// IMODOESCRITA, CPATH, BUFRX, the status triple ACK/ST1/ST2, the profile's
// copy, the return file's stream). The link reads IPORTA and IMODOESCRITA
// from here. Nothing is kept in file-scope state, so a test builds a fresh
// run with `Run run(platform);`.
//
// A Run borrows its Platform, which must outlive it. Buffers keep the sizes
// the command language and the printer protocol are built around; every
// copy into them is bounded by those sizes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/platform.h"
#include "link/serial_link.h"
#include "printer/printer_exchange.h"
#include "util/text.h"

namespace tamiro {

// A profile file as the run last read or wrote it (front/profile.h).
struct ProfileCopy {
  std::string name;     // the file name in upper case: every spelling is the same file
  bool opened = false;  // false: the file could not be opened
  std::string bytes;    // its whole content
};

class Trace;

inline constexpr std::size_t kBufrxSize = 512;  // command text and its NUL

struct Run {
  explicit Run(Platform& machine)
      : platform(machine), link(machine, IPORTA, IMODOESCRITA), exchange(link) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Platform& platform;

  // --- Start-up and configuration ------------------------------------------
  std::int16_t IPORTA = 0;        // 0 = COM1 ... 3 = COM4
  std::int16_t IMODOESCRITA = 0;  // 0 = BIOS serial service, else the UART directly
  std::array<char, 90> CPATH{};   // "" or a directory ending in a backslash
  std::array<char, 100> CARQCOMANDO{};
  // Why TAMIRO.INI could not be opened ("<full name>: <reason>"); empty when
  // it was. Without it the port is -4 and the exchange directory "-4\", so
  // this is the one reason the console gives for what fails after.
  std::string missing_profile;
  bool missing_profile_told = false;  // the console has said it

  // --- Command-file reader -------------------------------------------------
  std::array<char, kBufrxSize> BUFRX{};
  std::int16_t estado = 0;
  std::int16_t ct = 0;

  // --- Dispatcher (cComando, cFlagRetorno and cFlagErro live for one dispatch)
  std::array<char, 4> cmd{};
  std::string cComando;
  std::int16_t cFlagRetorno = 1;
  char cFlagErro = 1;

  // --- Profile file ----------------------------------------------------------
  // Read once, then every profile read is answered from here; the profile
  // writer puts what it wrote in place of the copy.
  std::vector<ProfileCopy> profile_copies;

  // --- Status triple ---------------------------------------------------------
  int ACK = 21;
  int ST1 = 1;
  int ST2 = 1;

  // --- Return file stream ----------------------------------------------------
  std::unique_ptr<File> HANDLEARQRETORNO;

  // --- The layers below: the serial link (port access primitive and COM-port
  // driver) and the printer exchange (sender, reply reader, frames sent).
  SerialLink link;
  PrinterExchange exchange;

  // --- Day cycle (registers/day_cycle.h) ------------------------------------
  // This run found that the printer made the Z reduction an earlier run
  // could not tell the outcome of: a Z asked for now is answered as done.
  bool reduction_settled = false;
  // The printer's status was asked this run and not answered.
  bool printer_day_unanswered = false;

  // --- Trace (front/trace.h): nullptr unless [CONFIG] LOG or TAMIRO_LOG ----
  // Set with attach_trace(), which gives it to the layers below too.
  Trace* trace = nullptr;

  // The command text: BUFRX up to its first NUL.
  std::string_view command_text() const { return c_text(BUFRX); }

  // The stored reply: CRETORNOIMPRESSORA up to its terminator.
  std::string_view reply() const { return exchange.reply(); }

  // `length` characters of the reply from `position`, fewer (or none) where
  // the reply ends first.
  std::string_view reply_at(std::size_t position, std::size_t length) const {
    return exchange.reply_at(position, length);
  }

  // The last exchange was accepted: its frame went out, its read did not
  // time out, and the printer answered ACK 6 with ST2 0.
  bool accepted() const {
    return exchange.IRETORNO == 1 && !exchange.reply_timed_out && ACK == 6 && ST2 == 0;
  }

  // CPATH as a text (up to its NUL).
  std::string_view path() const { return c_text(CPATH); }
};

}  // namespace tamiro
