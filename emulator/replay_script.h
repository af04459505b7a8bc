// A till's trace as a script the printer's side can answer from: the
// exchanges (each frame sent with the reply read after it, and the time the
// printer took before its first byte), the frames the printer held back with
// CTS, and for each run what the lab needs to repeat it (the command file,
// the profile, DadRedu.txx, and what the run wrote into Status.txt and
// Retorno.txt). torvi-emu replay reads tamiro's trace so, and the built-in
// printer answers a lab run from such a script (builtin_replay.h).
//
// TraceReader takes the trace one line at a time (wire/trace_line.h), so a
// trace of any length is read within the memory its exchanges need; only
// tamiro's own lines count (torvi-emu's frame lines are passed over). A run
// begins at each "start" line; lines before the first start belong to a
// run of their own.
//
// Replay answers the frames that arrive with the recorded replies. A frame
// is matched by its command text, not its id (which follows the time of
// day): the recorded reply's header is made to echo the new frame, as the
// printer does (each header byte that echoed the recorded frame's id or
// command becomes the new frame's), and its check bytes are moved by what
// that changed in the sum, so a reply whose sum was right stays right and
// one that came damaged stays as damaged. Everything else goes out as
// recorded (noise before the reply, a NAK, a reply cut short, or nothing at
// all for a reply that never came), after the recorded wait (scaled by the
// caller's speed).
//
// A frame whose text is not the next recorded one resynchronises on the
// next recorded frame with the same text, the exchanges between it and the
// last one answered passed over (and said); a frame whose text is recorded
// nowhere ahead is reported (the exchange, the trace's line, both texts)
// and answered with the next recorded reply or refused with a NAK, as the
// options say, without moving on, so the frame after it is matched again.
// A frame past the last recorded exchange, and a frame with a bad sum, are
// reported and refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/line.h"
#include "emulator/torvi_printer.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {

// The longest trace replay reads.
inline constexpr std::uint64_t kMaxTraceBytes = 64ULL * 1024 * 1024;
// The longest line of a trace taken (a frame of 32 KiB in hexadecimal and
// as text, with room to spare).
inline constexpr std::size_t kMaxTraceLine = 256 * 1024;

// What CTS is held down for beyond a recorded hold, when a frame is held
// back again: the sender's own work between the reply before and the frame
// held back.
inline constexpr std::uint64_t kHoldMarginNs = 300'000'000;

struct RecordedExchange {
  std::string frame;     // every byte sent, STX to the second check byte
  std::string reply;     // every byte read, as it came off the line
  std::size_t line = 0;  // the trace's line of the frame (from 1)
  // From the frame's end to the reply's first byte (the reply line's end
  // less its bytes' time on a 9600-baud line).
  std::uint64_t wait_ns = 0;
  // From the frame's end to the reply's end, as the trace gives them.
  std::uint64_t reply_ns = 0;
  // The printer held the frame back with CTS: only `held_bytes` of it
  // went out (`frame` holds them), for `held_ns` in all, and no reply came.
  bool held = false;
  std::size_t held_bytes = 0;
  std::uint64_t held_ns = 0;
};

struct RecordedRun {
  std::size_t line = 0;  // its start line (0: lines before any start)
  std::string command;   // its command line's text, for messages
  std::optional<trace_line::Content> command_file, profile, reduction;
  std::optional<std::string> status;               // the last Status.txt written
  std::optional<trace_line::Content> return_file;  // the last Retorno.txt written
  std::optional<int> exit_status;                  // as its exit line gives it
  std::vector<RecordedExchange> exchanges;
};

class TraceReader {
 public:
  // Takes one line of the trace (without its end), its number from 1.
  // False when a line of tamiro's cannot be taken as its kind says (a
  // frame's count and bytes that do not agree): problem() says which.
  bool take(std::string_view line, std::size_t number);
  const std::string& problem() const { return problem_; }
  std::vector<RecordedRun>& runs() { return runs_; }
  // Every run's exchanges, in the order of the file.
  std::vector<RecordedExchange> exchanges() const;

 private:
  RecordedRun& run();
  std::vector<RecordedRun> runs_;
  bool pending_ = false;              // a frame went out; its reply comes next
  trace_line::LocalMs sent_end_ = 0;  // when that frame ended
  std::string problem_;
};

// Reads the trace at `path` (a regular file of at most kMaxTraceBytes: a
// FIFO or a device is refused without being waited on) line by line into
// `reader`; false with `problem`. `stopped`, when given, is asked between
// blocks of the file and ends the reading (false, `problem` empty) when it
// says so.
bool read_trace_file(const std::filesystem::path& path, TraceReader& reader, std::string& problem,
                     const std::function<bool()>& stopped = {});

// The exchanges of a tamiro trace, in order. A frame line whose hexadecimal
// field does not hold the count of bytes it gives is an error: `problem`
// names the line, and the result is empty.
std::vector<RecordedExchange> read_exchanges(std::string_view trace, std::string& problem);

// The command text of a frame (between the four id digits and ETX).
std::string frame_text(std::string_view frame);

// `reply` as the answer to `now` instead of the frame `recorded`: the
// header's echoes of the frame and the check bytes changed as said above.
std::string echo_reply(std::string_view reply, std::string_view recorded, const ReceivedFrame& now);

class Replay {
 public:
  enum class OnMismatch { kAnswer, kRefuse };

  // `report` is told one line for each frame that is not as recorded.
  // Recorded waits are divided by `speed` (0: no waits).
  Replay(std::vector<RecordedExchange> exchanges, OnMismatch on_mismatch,
         std::function<void(const std::string&)> report, double speed = 1.0)
      : exchanges_(std::move(exchanges)),
        on_mismatch_(on_mismatch),
        report_(std::move(report)),
        speed_(speed) {}

  // The answer to one frame that arrived.
  Answer answer(const ReceivedFrame& frame, bool good);

  // On a line with CTS: when the next recorded frame was held back, it is
  // taken here (the caller holds CTS down after `bytes` of the next frame,
  // for `ns`). nullopt when the next one went out.
  struct Hold {
    std::size_t bytes = 0;
    std::uint64_t ns = 0;
  };
  std::optional<Hold> take_hold();

  std::size_t answered() const { return answered_; }
  std::size_t differed() const { return differed_; }
  std::size_t skipped() const { return skipped_; }
  std::size_t held() const { return held_; }
  std::size_t size() const { return exchanges_.size(); }

 private:
  // Moves past held frames (a line without CTS cannot hold them).
  void pass_held();
  Answer recorded_answer(std::size_t at, const ReceivedFrame& frame);

  std::vector<RecordedExchange> exchanges_;
  OnMismatch on_mismatch_;
  std::function<void(const std::string&)> report_;
  double speed_;
  std::size_t next_ = 0;
  std::size_t answered_ = 0;
  std::size_t differed_ = 0;
  std::size_t skipped_ = 0;
  std::size_t held_ = 0;
  bool silence_next_ = false;  // a held frame that went out anyway: answered with silence
};

}  // namespace tamiro::emulator
