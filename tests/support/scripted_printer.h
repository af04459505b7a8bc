// A printer the tests script, on the far end of a simulated serial line.
//
// It records every byte that arrives with its virtual arrival time, cuts the
// bytes into frames with protocol::FrameReader (STX, four id digits, text,
// ETX and two check bytes; a frame is complete when its second check byte
// has arrived; an ETX among the id digits is one of them), checks each
// frame's sum, and answers each complete frame with the next step of its
// script, whatever its sum. With the script empty it answers every frame
// with an error-free reply (error number "00" and no data). Bytes outside a
// frame are recorded in bytes() but make no frame; an STX before a frame's
// ETX starts the frame afresh (the sender gave up and began again). A frame
// that grows past the largest frame without its ETX makes no frame either.
//
// A byte reaches the printer when its stop bit has left the UART, a
// character time (1.04 ms at 9600 baud) after it was written: when a sender
// returns, its frame's last byte is still on the line until the clock moves
// on (the reply reader's waits, or SimulatedPc::advance_ns).
//
// CTS and DSR are up from the start. The printer must be attached to a
// line (SimulatedPc::attach) before anything that drives its lines or
// sends.
//
//   ScriptedPrinter printer;
//   pc.attach(0, printer);
//   printer.answer("00", "\\1234");          // DC4 STX header 00\1234 ETX sum
//   printer.answer_data(two_f_fields);        // header then data (2E, 2F)
//   printer.nak();
//   printer.silence();                        // no answer at all
//   ... run ...
//   EXPECT_EQ(printer.texts(), (std::vector<std::string>{"25", "1E"}));
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/serial_device.h"
#include "wire/frame_reader.h"

namespace tamiro::testing {

// The six header bytes the scripted printer puts after STX.
inline constexpr std::string_view kReplyHeader = "000000";

struct ReceivedByte {
  std::uint8_t value;
  std::uint64_t at_ns;
};

struct ReceivedFrame {
  std::string bytes;  // the whole frame, STX to the second check byte
  std::string id;     // the four id digits
  std::string text;   // the command text
  bool checksum_ok;
  std::uint64_t at_ns;  // arrival of its last byte
};

struct ScriptStep {
  std::string bytes;           // sent back in answer (may be empty: no answer)
  std::uint64_t delay_ns = 0;  // after the frame's last byte, before answering
  // CTS is held down for this long from the frame's end (0: untouched).
  std::uint64_t cts_low_ns = 0;
};

class ScriptedPrinter : public SerialDevice {
 public:
  ScriptedPrinter();

  // The bytes of a reply: DC4, STX, kReplyHeader, `error`, `data`, ETX and
  // the check bytes. For building damaged replies with answer_raw().
  static std::string reply(std::string_view error, std::string_view data = "");

  // --- Script --------------------------------------------------------------
  // Answers the next frame with DC4, STX, kReplyHeader, `error` (two digits),
  // `data`, ETX and the check bytes.
  ScriptedPrinter& answer(std::string_view error, std::string_view data = "");
  // The same without an error number: the data starts right after the header
  // (the replies to "2E", "2F" and "25").
  ScriptedPrinter& answer_data(std::string_view data);
  // Exact bytes for the next frame.
  ScriptedPrinter& answer_raw(std::string bytes, std::uint64_t delay_ns = 0);
  ScriptedPrinter& nak();
  ScriptedPrinter& silence();
  ScriptedPrinter& step(ScriptStep step);

  // Sends `bytes` unprompted, the first starting at `start_ns` (or when the
  // line is free).
  void send(std::string_view bytes, std::uint64_t start_ns);

  // CTS and DSR, and the state the line starts with (both up).
  void set_cts(bool up);
  void set_dsr(bool up);
  bool cts() const { return cts_; }
  // Holds CTS down from now for `ns` nanoseconds.
  void hold_cts_low(std::uint64_t ns);
  // Drops CTS after `count` more bytes have arrived, for `ns` nanoseconds.
  void drop_cts_after(int count, std::uint64_t ns);

  // --- What arrived ----------------------------------------------------------
  const std::vector<ReceivedByte>& bytes() const { return bytes_; }
  std::string raw() const;  // every byte, in order
  const std::vector<ReceivedFrame>& frames() const { return frames_; }
  std::vector<std::string> texts() const;  // the command texts, in order
  std::size_t pending_steps() const { return script_.size(); }
  // The PC's DTR and RTS as last seen.
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }

  // SerialDevice
  void attached(SerialLine& line) override;
  void received(std::uint8_t byte) override;
  void modem_control(bool dtr, bool rts) override;

 private:
  void frame_complete();

  SerialLine* line_ = nullptr;
  std::deque<ScriptStep> script_;
  std::vector<ReceivedByte> bytes_;
  std::vector<ReceivedFrame> frames_;
  protocol::FrameReader reader_;
  int cts_drop_countdown_ = -1;
  std::uint64_t cts_drop_ns_ = 0;
  std::uint64_t cts_low_until_ns_ = 0;  // the latest hold's end
  bool cts_ = true;
  bool dsr_ = true;
  bool dtr_ = false;
  bool rts_ = false;
};

}  // namespace tamiro::testing
