// torvi-emu replay: a till's run reproduced in the lab from its trace.
//
// A tamiro trace holds every byte of each frame sent ("send ... sent") and
// of the reply read after it ("reply"), in the hexadecimal field of its
// line (wire/trace_line.h). read_exchanges() takes those pairs out, in
// the order of the file; other lines (tamiro's events, torvi-emu's own
// frame lines) are passed over.
//
// Replay answers the frames that arrive with the recorded replies, one
// exchange after the other. A frame is matched by its command text, not its
// id (which follows the time of day): the recorded reply's header is made
// to echo the new frame, as the printer does (each header byte that echoed
// the recorded frame's id or command becomes the new frame's), and its
// check bytes are moved by what that changed in the sum, so a reply whose
// sum was right stays right and one that came damaged stays as damaged.
// Everything else goes out as recorded (noise before the reply, a NAK, a
// reply cut short, or nothing at all for a reply that never came).
//
// A frame whose text is not the recorded one is reported (the exchange, the
// trace's line, both texts) and, as the options say, answered with the
// recorded reply all the same or refused with a NAK. A frame past the last
// recorded exchange, and a frame with a bad sum, are reported and refused.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/line.h"
#include "emulator/tool/emu_cli.h"
#include "emulator/torvi_printer.h"

namespace tamiro::emulator {

struct RecordedExchange {
  std::string frame;     // every byte sent, STX to the second check byte
  std::string reply;     // every byte read, as it came off the line
  std::size_t line = 0;  // the trace's line of the frame (from 1)
};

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
  Replay(std::vector<RecordedExchange> exchanges, OnMismatch on_mismatch,
         std::function<void(const std::string&)> report)
      : exchanges_(std::move(exchanges)), on_mismatch_(on_mismatch), report_(std::move(report)) {}

  // The answer to one frame that arrived.
  Answer answer(const ReceivedFrame& frame, bool good);

  std::size_t answered() const { return next_; }
  std::size_t differed() const { return differed_; }
  std::size_t size() const { return exchanges_.size(); }

 private:
  std::vector<RecordedExchange> exchanges_;
  OnMismatch on_mismatch_;
  std::function<void(const std::string&)> report_;
  std::size_t next_ = 0;
  std::size_t differed_ = 0;
};

// torvi-emu replay TRACE [--link PATH] [--on-mismatch answer|refuse]
// [--no-pacing] [--quiet]: the exit status (0 served until stopped, 1 the
// trace or the pseudo-terminal failed, 2 wrong usage).
int replay_command(const Arguments& arguments, std::ostream& out, std::ostream& err, int stop_fd);

}  // namespace tamiro::emulator
