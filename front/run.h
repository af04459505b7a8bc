// The state of one run of the translator.
//
// One run handles one command: start-up, the command file, the dispatcher, a
// handler and its printer exchanges, the status and return files. Everything
// that lives for the run is a field of Run, under the name the program has
// always used for it (BUFRX, CRETORNOIMPRESSORA, ACK/ST1/ST2, IRETORNO, CPATH,
// IPORTA, IMODOESCRITA, COM_INFO, BUFIN, ...). Nothing is kept in file-scope
// state, so a test builds a fresh run with `Run run(platform);`.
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
#include "util/text.h"

namespace tamiro {

// A profile file as the run last read or wrote it (front/profile.h).
struct ProfileCopy {
  std::string name;      // the file name in upper case: every spelling is the same file
  bool opened = false;   // false: the file could not be opened
  std::string bytes;     // its whole content
};

class Trace;

// One entry of the COM port table of the port driver.
struct comm_obj {
  std::uint16_t ADDR_PORT = 0;  // base I/O address of the port's UART
  std::uint16_t IRQ = 0;        // interrupt line at the 8259
  std::uint16_t MASK_IRQ = 0;   // 1 << IRQ, the line's bit in the mask register
  InterruptHandler oldportlisr;  // the handler found on the line's vector
};

inline constexpr std::size_t kBufrxSize = 512;        // command text and its NUL
inline constexpr std::size_t kReplyBufferSize = 1380;  // printer reply and its NUL
inline constexpr std::size_t kRingSize = 40000;        // receive ring of the port driver

// The header a reply to a frame carries: the frame's four id digits and up
// to two characters of its text (`text_length` of them, the rest unused).
struct SentFrameHeader {
  std::array<char, 4> id{};
  std::array<char, 2> text{};
  std::size_t text_length = 0;
  bool answered = false;  // a reply carrying this header was read, or a NAK
  // Answered by a NAK: a noise byte 0x15 reads as one, so the frame's reply
  // may still come.
  bool nak = false;
};
inline constexpr std::size_t kSentFramesKept = 8;
using SentFrameHeaders = std::array<SentFrameHeader, kSentFramesKept>;

// An exchange of the day's state whose outcome is not known yet, kept with
// the frames sent (printer/sent_frames.h) until a run has asked the printer
// what became of it (registers/day_cycle.h).
struct PendingOutcome {
  enum class Kind : char { kNone = '0', kStartOfDay = 'S', kReduction = 'Z', kSupply = 'U' };
  Kind kind = Kind::kNone;
  // The profile's [TORVI] INICIODIA and TOTSUPR before the exchange, and
  // whether the profile held them; for a supply, its amount.
  std::string day_flag;
  std::string supplies;
  std::string amount;
  bool has_day_flag = false;
  bool has_supplies = false;
};
// The longest value a pending outcome keeps.
inline constexpr std::size_t kPendingValueMax = 40;

struct Run {
  explicit Run(Platform& machine) : platform(machine) {}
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

  // --- Port access primitive -----------------------------------------------
  std::uint8_t CBYTELIDO = 0;
  std::uint16_t PORTASERIAL = 0;
  std::uint16_t reg_ax = 0;

  // --- COM-port driver -------------------------------------------------------
  std::array<comm_obj, 4> COM_INFO{};
  std::uint8_t WHICH_COM = 0;
  std::array<std::uint8_t, kRingSize + 1> BUFIN{};
  std::uint16_t PTR_INS = 0;
  std::uint16_t PTR_RET = 0;
  std::uint8_t TEM_DADO = 0;

  // --- Frame sender ----------------------------------------------------------
  int IRETORNO = 0;  // 1 = the last frame went out whole
  // The console has been told that the port cannot be used (once per run).
  bool port_problem_reported = false;
  // The headers of the last frames sent, newest first, this run's and the
  // last of earlier runs (printer/sent_frames.h), and the file they are
  // kept in for the next run, opened at the first frame.
  SentFrameHeaders sent_frames{};
  std::size_t sent_frames_noted = 0;  // headers of sent_frames in use
  bool sent_frames_loaded = false;
  std::unique_ptr<File> sent_frames_file;
  bool sent_frames_second = false;     // the file is (or was sought) in the second place
  bool sent_frames_guard_off = false;  // no place keeps it: said
  PendingOutcome pending;
  // This run found that the printer made the Z reduction an earlier run
  // could not tell the outcome of: a Z asked for now is answered as done.
  bool reduction_settled = false;
  // The printer's status was asked this run and not answered.
  bool printer_day_unanswered = false;

  // --- Reply reader ----------------------------------------------------------
  std::array<char, kReplyBufferSize> CRETORNOIMPRESSORA{};
  std::size_t reply_length = 0;   // bytes stored before the terminator
  bool reply_timed_out = false;   // the last read ended on its time-out
  // The last read took a NAK or a reply whose check bytes match: what the
  // printer did with the frame is known.
  bool reply_whole = false;
  // How long replies have been, to tell the platform how many bytes a read
  // can sleep through (timing only): the first characters of the last
  // frame's text, and of the text whose reply was last read, with the
  // bytes that reply took off the line.
  std::array<char, 3> frame_text_head{};
  std::array<char, 3> reply_text_head{};
  std::size_t reply_line_bytes = 0;

  // --- Trace (front/trace.h): nullptr unless [CONFIG] LOG or TAMIRO_LOG ----
  Trace* trace = nullptr;

  // The command text: BUFRX up to its first NUL.
  std::string_view command_text() const { return c_text(BUFRX); }

  // The stored reply: CRETORNOIMPRESSORA up to its terminator.
  std::string_view reply() const { return c_text(CRETORNOIMPRESSORA); }

  // `length` characters of the reply from `position`, fewer (or none) where
  // the reply ends first.
  std::string_view reply_at(std::size_t position, std::size_t length) const {
    return take(reply(), position, length);
  }

  // The last exchange was accepted: its frame went out, its read did not
  // time out, and the printer answered ACK 6 with ST2 0.
  bool accepted() const { return IRETORNO == 1 && !reply_timed_out && ACK == 6 && ST2 == 0; }

  // CPATH as a text (up to its NUL).
  std::string_view path() const { return c_text(CPATH); }
};

}  // namespace tamiro
