// The emulated TORVI printer as the line sees it: a frame in, the bytes to
// answer with and when. Both ways of reaching the printer (the built-in
// device on the simulated PC and the torvi-emu process on a pseudo-
// terminal) put one of these behind their line.
//
// Each frame is one transaction on the store: the state is loaded, the
// waiting line faults are applied, the command is carried out, the state,
// the counters of the line and the exchange itself (frame and answer) are
// saved. The printed lines go on the paper roll before the transaction
// is committed: a roll that cannot take them (a link, a file with other
// names, a FIFO, a full disk) refuses the command with the mechanism error
// (006016001 at the POS) and keeps nothing of it; a commit that fails takes
// the lines back. The answer says how long the printing takes (the number
// of printed lines times the time per line); the caller starts the reply
// after that.
//
// The clock is the host's local time (or the options' clock), moved by the
// offset kept in the store (printer_clock.h) and an hour ahead while
// daylight-saving time is on.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "emulator/line.h"
#include "emulator/paper_roll.h"
#include "emulator/printer_clock.h"
#include "emulator/store.h"

namespace tamiro::emulator {

inline constexpr std::string_view kDefaultDatabase = "torvi-emu.db";
inline constexpr std::string_view kDefaultPaperRoll = "torvi-paper.txt";
inline constexpr std::uint64_t kDefaultLineNs = 30'000'000;  // 30 ms a printed line

struct PrinterOptions {
  std::filesystem::path database{std::string(kDefaultDatabase)};
  std::filesystem::path paper{std::string(kDefaultPaperRoll)};
  std::uint64_t line_ns = kDefaultLineNs;
  // Seconds since the epoch; the host's clock when empty.
  std::function<std::time_t()> clock;
  // The built-in printer serves one run at a time, as a device does: how
  // long a run waits for the one that holds it.
  unsigned lock_wait_ms = 10000;
  // Told why the printer failed beneath the line (the paper roll could not
  // take a command's lines), when given.
  std::function<void(const std::string&)> notice;
};

// What to do on the line in answer to one frame. The printer is busy from
// the frame's end for hold_ns(): the printing, then any "busy" fault's time.
// A line with CTS holds it low for that long; the first byte of the answer
// goes out when it ends.
struct Answer {
  std::string bytes;           // nothing: no answer at all
  std::uint64_t delay_ns = 0;  // the printing time
  std::uint64_t busy_ns = 0;   // a "busy" fault's time, after the printing
  int error = 0;               // the printer's error number (for logs and tests)

  std::uint64_t hold_ns() const { return delay_ns + busy_ns; }
};

class TorviPrinter {
 public:
  static std::unique_ptr<TorviPrinter> open(const PrinterOptions& options, std::string& problem);

  // A frame that arrived whole with a good sum.
  Answer on_frame(const ReceivedFrame& frame);
  // A frame with a bad sum, no room for its id, or no end: NAK.
  Answer on_bad_frame(const ReceivedFrame& frame);
  // A waiting "busy" fault, taken now: how long the printer stays busy (0
  // when none waits). The built-in device holds CTS low for that long.
  std::uint64_t take_busy_fault();

  // The printer's clock now, by the offset and daylight-saving time of `state`.
  DateTime clock_now(const FiscalState& state) const;
  // The host's clock (or the options' own) in seconds since the epoch.
  std::time_t host_now() const;

  Store& store() { return *store_; }
  const PaperRoll& paper() const { return paper_; }
  // The last thing that went wrong beneath the line (the store, the paper).
  const std::string& last_problem() const { return problem_; }

 private:
  TorviPrinter(std::unique_ptr<Store> store, const PrinterOptions& options);

  // The exchange as the store keeps it for the live view.
  Exchange exchange(const ReceivedFrame& frame, bool good, const std::string& answer) const;

  std::unique_ptr<Store> store_;
  PaperRoll paper_;
  PrinterOptions options_;
  std::int64_t local_offset_ms_;  // the local zone's, when the printer was opened
  std::string problem_;
  std::string told_;  // the last reason given to options_.notice
};

}  // namespace tamiro::emulator
