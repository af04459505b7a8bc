// The till's line check (tamiro-diag): is the printer's serial line fit for
// tamiro, and if not, why.
//
// read_setup() reads TAMIRO.INI as tamiro's start-up does (the start-up
// reader for NUMPORTA and ModoEscrita, [PORTAS] and [CONFIG] LOG as the
// program's main reads them). check_line() then, on a run whose machine is
// wrapped in a WatchedLine (diag/watched_line.h):
//
//   1. opens the port as tamiro does (Platform::serial_port_usable: the same
//      exclusive open and the same bounded wait for a port another run
//      holds, which is said and never taken from it);
//   2. opens the COM-port driver as the dispatcher does around a command
//      (DTR, RTS and OUT2 up) and shows the modem lines, or says the line
//      has none;
//   3. sends `requests` status requests ("25", the printer's status read,
//      answered by a plain read: it changes nothing in the printer) with
//      tamiro's own sender and reply reader, and for each tells what the
//      line carried: the frame and the gaps kept between its bytes, the
//      reply's time, its check sum, a NAK, noise, silence, CTS held low;
//      after a request met silence (40 s), no more are sent;
//   4. ends with a verdict and the next step.
//
// Nothing is written: the WatchedLine keeps the status file the sender and
// the reader write away from the disk, and the check sends no other text.
// Texts are code page 850, handed to `say` one item at a time as they
// happen (a silent printer takes 40 s: the lines before it are out by
// then); an item longer than 79 columns comes wrapped, its lines joined by
// "\n", the lines after the first indented under its text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/watched_line.h"
#include "front/run.h"

namespace tamiro::diag {

// Exit statuses of tamiro-diag.
inline constexpr int kLineWorks = 0;
inline constexpr int kLineFails = 1;
inline constexpr int kWrongUse = 2;

inline constexpr int kDefaultRequests = 3;
inline constexpr int kMostRequests = 100;
// The printer's status read: its reply carries data, so it is read plain.
inline constexpr std::string_view kStatusRequest = "25";

// What TAMIRO.INI says about the line, as tamiro reads it.
struct LineSetup {
  std::string profile;                 // TAMIRO.INI's full name
  std::string missing_profile;         // "<full name>: <reason>" when it cannot be opened
  std::string numporta;                // the start-up reader's text ("-2": not there)
  int port = 0;                        // IPORTA
  std::string modo;                    // [Config] ModoEscrita as read
  int mode = 0;                        // IMODOESCRITA
  std::string device;                  // [PORTAS] COMn of the port (or the system's default)
  std::array<std::string, 4> devices;  // [PORTAS] COM1-COM4
  bool emulator = false;               // the device is EMULADOR
  std::string log;                     // [CONFIG] LOG, or TAMIRO_LOG; empty: no trace
  bool log_from_environment = false;
};

// Reads the setup through `run`'s files; `log_from_environment` is
// TAMIRO_LOG (empty when unset).
LineSetup read_setup(Run& run, std::string_view log_from_environment);

// What the check knows of the machine besides the Platform.
struct MachineFacts {
  // Why the built-in emulator could not be started (empty when it was, or
  // when the port is a device).
  std::string emulator_problem;
  // Whether the port's device, once open, has modem lines; unset: the
  // machine's lines are always real (the simulated PC).
  std::function<bool(int port)> has_modem_lines;
};

enum class Verdict {
  kLineOk,
  kCtsLow,
  kNoAnswer,
  kWrongSum,
  kPortInUse,
  kNoPermission,
  kPortNotOpened,
};

// One status request as the line carried it.
struct RequestOutcome {
  enum class Kind {
    kReply,     // a reply ended on its ETX (its sum says whether it is whole)
    kNak,       // the printer refused the frame
    kSilence,   // no whole reply within the reader's time-out
    kCtsLow,    // the printer kept CTS down: the frame did not go out
    kPortLost,  // the port could no longer be used
  };
  Kind kind = Kind::kSilence;
  std::size_t frame_bytes = 0;  // bytes of the frame
  std::size_t bytes_sent = 0;
  std::uint64_t send_us = 0;       // first to last byte sent
  std::uint64_t least_gap_us = 0;  // between two bytes sent
  std::uint64_t most_gap_us = 0;
  std::size_t bytes_received = 0;   // everything the read took off the line
  std::uint64_t first_byte_us = 0;  // after the frame's last byte
  std::uint64_t reply_us = 0;       // to the reply's last byte
  std::size_t noise_bytes = 0;      // before the reply, or after its check bytes
  std::size_t earlier_replies = 0;  // late replies to earlier frames, passed over
  std::size_t reply_bytes = 0;      // the reply from its DC4 (or STX) to its check bytes
  enum class Sum { kNone, kRight, kWrong, kNoCheckBytes, kNoFrame };
  Sum sum = Sum::kNone;
  std::uint16_t expected_sum = 0;  // the sum of the reply's bytes
  std::uint16_t received_sum = 0;  // what its check bytes say
  std::string reply_text;          // the reply from STX to ETX, printable
  std::string problem;             // kPortLost: why

  // The line carried this request well: a whole reply, its sum right, no noise.
  bool clean() const;
};

struct CheckResult {
  Verdict verdict = Verdict::kPortNotOpened;
  std::vector<RequestOutcome> requests;
  int exit_status() const { return verdict == Verdict::kLineOk ? kLineWorks : kLineFails; }
};

struct CheckOptions {
  int requests = kDefaultRequests;
};

using Say = std::function<void(std::string_view cp850_line)>;

// Runs the check on `run` (IPORTA and IMODOESCRITA from `setup`), whose
// platform is `line`.
CheckResult check_line(Run& run, WatchedLine& line, const LineSetup& setup,
                       const MachineFacts& facts, const CheckOptions& options, const Say& say);

// Reads what one request's bytes say (`bytes`: what the line carried from
// the first byte of the frame on). `nak` and `timed_out` are the reader's
// outcome.
RequestOutcome read_request(const std::vector<LineByte>& bytes, bool nak, bool timed_out);

// The verdict of a set of requests whose port was opened.
Verdict verdict_of(const std::vector<RequestOutcome>& requests);

// The verdict's text, and the next step (code page 850).
std::string_view verdict_text(Verdict verdict);
std::string next_step(Verdict verdict, const LineSetup& setup);

// The usage text, and the wrong-use message before it.
std::string usage_text();

}  // namespace tamiro::diag
