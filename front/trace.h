// The run's trace: what a support person asks for first ("send me the log").
//
// Off unless asked for: [CONFIG] LOG=<file> in the profile (a key of our
// own, read whole and in its letter case, like [PORTAS]) or the environment
// variable TAMIRO_LOG=<file>, which takes the place of the key. Each run
// appends its story to the file, one line per event in the layout of
// wire/trace_line.h:
//
//   start    time, process id, version, working directory, port, device, mode
//   day      the start of the fiscal day goes first ([TORVI] INICIODIA not 1)
//   command  the command text (a zero byte as \0)
//   send     every frame sent: its bytes, when it began and ended, and whether
//            it went out (or why not: the printer kept CTS down, the port
//            cannot be used, the text is too long)
//   reply    every reply read: its bytes as they came off the line, when it
//            began and ended, and what it said (the error number, a NAK, a
//            time-out and after how long), the status it became, and
//            whether its check sum is right (the sum it should have when
//            not: the reader itself never checks it); the status file
//            follows as the next "file" line
//   dropped  bytes that waited on the line before a frame (a late reply to
//            an earlier frame), and whose they are
//   file     each file written (Status.txt with its content and where that
//            status came from, others with their size), or why it could not
//            be
//   profile  each profile key changed, with its old line
//   console  each console message, and each wait for a key
//   exit     the exit status, and when nothing was carried out, why
//
// and, so that the lab can run a till's commands again (torvi-emu replay
// --run), files' contents in hexadecimal (trace_line::content):
//
//   commandfile    the command file's bytes, after the start line
//   profilefile    the profile's bytes at the start of the run
//   reductionfile  the working folder's DadRedu.txx, by the first run of a
//                  trace file (one that finds the file empty or absent),
//                  "none" when there is none
//   returnfile     Retorno.txt's content each time it is written, with its
//                  size (its first kReturnFileBytes kept); "none" when the
//                  run removes it
//
// Every byte of a frame or a reply is in its line's hexadecimal field,
// however long; that field is what torvi-emu replay reads back.
//
// Texts of the point-of-sale application (the command, the profile's
// lines, the console) are code page 850 and written as UTF-8; names of
// files are written as the host opened them (the host's path, in UTF-8),
// never as the DOS names the program gave.
//
// Shared: several tills may write one trace at once (the machine's log file,
// LogFile of link/platform.h, opened through the machine the trace is
// given). Each line is one write at the end of the file, so lines never
// interleave; the file is never a link planted under its name.
//
// Bounded: when the file has passed [CONFIG] LOGMAX bytes (default 10 MiB)
// at the end of a run, it is renamed to "<file>.1" (one generation kept,
// replacing an older one) and the next run begins a new file. The rename
// happens under a lock, by one run only: a run that finds the file renamed
// already leaves the fresh one alone.
//
// A trace that cannot be written never changes a run: when the file cannot
// be opened the console says so once and the run goes on untraced; when a
// write fails the trace stops.
//
// Ownership: the program's main opens the trace beside the machine and wraps the
// machine in a TracingPlatform (front/traced_platform.h) that reports files
// and console texts; the Run borrows the trace through Run::trace, and the
// layers below hear it as their observers (link/serial_link.h,
// printer/printer_exchange.h), all set by attach_trace() (nullptr when off,
// so every hook costs one test of a pointer). The trace and the
// machine outlive the Run. Times come from the machine's monotonic clock,
// anchored once to its time of day (on the host's date), so on the
// simulated PC they advance with its virtual clock, and a frame's id (the
// seconds and hundredths it was built at) matches the time of its line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "link/platform.h"
#include "platform/host/host_files.h"
#include "printer/printer_exchange.h"
#include "wire/trace_line.h"

namespace tamiro {

struct Run;

inline constexpr std::uint64_t kDefaultTraceLimit = 10 * 1024 * 1024;

struct TraceSettings {
  std::string file;  // empty: no trace
  std::uint64_t max_bytes = kDefaultTraceLimit;
  // What COM1-COM4 are, for the start line ([PORTAS]).
  std::array<std::string, 4> devices;
  int process_id = 0;
  std::string directory;  // the working directory
  // Where the machine's relative DOS names lie (its files' root; empty:
  // the working directory): the trace's own file and the names it shows
  // are resolved from here, as the machine resolves them.
  std::filesystem::path root;
};

// [CONFIG] LOG and [CONFIG] LOGMAX from TAMIRO.INI; `from_environment`
// (TAMIRO_LOG), when not empty, takes the place of LOG. A LOGMAX that is not
// a positive number of bytes gives the default.
TraceSettings read_trace_settings(Run& run, std::string_view from_environment);

class Trace final : public ExchangeObserver {
 public:
  // Opens settings.file for appending. nullptr when the
  // trace is off (no file named) or the file cannot be opened; `problem`
  // then says why (empty when it is off).
  static std::unique_ptr<Trace> open(Platform& machine, TraceSettings settings,
                                     std::string& problem);
  ~Trace() override;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // --- The run's outline ----------------------------------------------------
  void start_of_run(const Run& run);
  void command(std::string_view text);
  // `exit_status` 0 means the command file could not be opened: the line
  // says which file and the system's reason.
  void end_of_run(const Run& run, int exit_status);
  // A line of `kind` with free text (cp850 text is written as UTF-8).
  void note(std::string_view kind, std::string_view text) override;
  // A content line of `kind` for the DOS name `name`: its size and its
  // first bytes (`bytes`, at most the size).
  void content_note(std::string_view kind, std::string_view name, std::string_view bytes,
                    std::uint64_t size);
  // A content line of `kind` saying the file `name` is not there.
  void no_content_note(std::string_view kind, std::string_view name);
  // A line of `kind` naming a file: the host's path for the DOS name
  // `name`, then `text` (cp850) and `host_text` (a text of the host, such
  // as a failure's reason) after it.
  void file_note(std::string_view kind, std::string_view name, std::string_view text,
                 std::string_view host_text = {});
  // The host's path for the DOS name `name`, absolute, as UTF-8.
  std::string host_name(std::string_view name) const;

  // --- Frames ---------------------------------------------------------------
  // The bytes that pass the port between begin_frame() and the frame's end
  // call are the frame's.
  void begin_frame() override;
  void byte(std::uint8_t b) override {
    if (in_frame_ && bytes_.size() < kMaxFrameBytes) bytes_.push_back(static_cast<char>(b));
  }
  // The frame went out whole; the least gap between the starts of two of
  // its sends and the greatest between their starts or ends, as the sender
  // timed them (0 for a frame of one byte).
  void frame_sent(std::uint64_t least_gap_us = 0, std::uint64_t most_gap_us = 0) override;
  void frame_not_ready(std::size_t frame_length, int not_ready_polls) override;
  void frame_not_sent(std::string_view why) override;  // nothing went out
  // The reply ended on its ETX (or a NAK); `checked` with its error digits;
  // `status` is the status text it became.
  void reply_read(bool nak, bool over_long, bool checked, std::string_view error_digits,
                  std::string_view status) override;
  // No (whole) reply: silence for `waited_us` in all, or a line that kept
  // sending without an ETX.
  void reply_given_up(std::uint64_t waited_us, bool endless) override;

  // --- Why a status was written ----------------------------------------------
  // Each Status.txt line says where its status came from. The writer of a
  // status that is not a reply's, a time-out's or a frame's that did not go
  // out (those the frame lines set) names it here first; any other status
  // is the command's own ("command 19's own status", with what the last
  // reply read plain held when it was a refusal). take_status_source()
  // gives it, once, to the Status.txt line.
  void status_source(std::string why);
  std::string take_status_source();

  // --- Late replies ---------------------------------------------------------
  // An earlier frame's reply, read after that frame's own read had ended,
  // never counts for a later frame; the trace says whose it was. `about`
  // names the frame it answers and how that frame's read had ended.
  // Bytes dropped when a port was opened (its receive FIFO cleared): kept
  // to be told with the next frame's (take_dropped_at_opening()), or at the
  // end of the run.
  void dropped_at_port_opening(std::string_view bytes);
  std::string take_dropped_at_opening() override;
  // Bytes that waited on the line right before a frame's first byte and
  // were dropped, the first `at_opening` of them when the port was opened:
  // a line of their own ("dropped").
  void dropped_before_frame(std::string_view bytes, std::string_view about,
                            std::size_t at_opening = 0) override;
  // In the reply being read, the bytes so far were an earlier frame's late
  // reply (or its end) and were dropped: the reply line says so, and its
  // sum is that of the bytes after them.
  void late_reply_dropped(std::string_view about) override;

  const TraceSettings& settings() const { return settings_; }

  // The most of a file's bytes a content line gives.
  static constexpr std::size_t kCommandFileBytes = 4 * 1024;
  static constexpr std::size_t kProfileFileBytes = 64 * 1024;
  static constexpr std::size_t kReturnFileBytes = 64 * 1024;
  static constexpr std::size_t kReductionFileBytes = 4 * 1024;

 private:
  static constexpr std::size_t kMaxFrameBytes = 32 * 1024;

  // The content line of the file `name` as it lies now (at most `most`
  // of its bytes); "none" when it is not a regular file.
  void file_content(std::string_view kind, std::string_view name, std::size_t most);
  Trace(Platform& machine, TraceSettings settings, std::unique_ptr<LogFile> file);
  trace_line::LocalMs now() const;
  void write(const std::string& line);
  void frame_line(std::string_view kind, std::string_view outcome);

  Platform& machine_;
  TraceSettings settings_;
  HostFiles names_;  // resolves DOS names as the machine's files do
  std::unique_ptr<LogFile> file_;
  std::uint64_t anchor_us_ = 0;           // the machine's monotonic clock at the anchor
  trace_line::LocalMs anchor_local_ = 0;  // the wall clock then
  bool first_of_file_ = false;            // the trace file was empty or absent at open
  bool in_frame_ = false;
  std::uint64_t frame_begin_us_ = 0;
  std::string bytes_;
  // In a reply's bytes, where the frame's own reply begins (after late
  // replies dropped), and what those were.
  std::size_t own_reply_at_ = 0;
  std::string late_replies_;
  std::string dropped_at_opening_;
  // Why the next status is written (empty: the command's own), the
  // command's number (-1 before one), and what the last reply read plain
  // said when it held only an error number other than 00.
  std::string status_source_;
  int command_number_ = -1;
  std::string plain_refusal_;
};

// Gives `trace` (nullptr: none) to the run and to its layers' observers.
void attach_trace(Run& run, Trace* trace);

}  // namespace tamiro
