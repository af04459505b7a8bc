// The reply reader and the translation of the printer's error numbers into
// the status triple.
//
// After a frame went out whole (IRETORNO 1), LERETORNOIMPRESSORATORVI
// (front/exchange.h) reads the printer's answer on IPORTA into
// CRETORNOIMPRESSORA here (read_reply), with interrupts disabled from its
// first poll to its return, and writes the status file from the outcome. The stored reply always
// has the same shape: DC4 at 0 (the printer's own or one put there), STX at 1, the six-byte header
// at 2-7, the error number at 8-9 where the reply has one, then the data; the ETX is replaced by
// the terminator. Bytes before the first DC4 or STX are dropped; the two check bytes after ETX are
// taken off the line (waited for briefly) but neither stored nor verified. A reply whose header is
// that of another frame this till sent and whose reply was not read yet (printer/sent_frames.h: a
// killed run's frame, or one this run gave up on) is that frame's late answer: it is taken off the
// line with its check bytes and the read goes on, within the same time-out,
// for the current frame's own.
//
// COMPATIBILIZARETORNOTORVI (front/exchange.h) turns the lead byte and the
// error number into ACK, ST1 and ST2 with translate_status and writes them
// to the status file. Outcomes:
//   - a reply:         its translated triple (ACK 6; ST1/ST2 from the table);
//   - NAK:             "021", ACK 21, ST2 1, ST1 kept;
//   - ETX before STX:  "000000000";
//   - over-long reply (more than protocol::kMaxReplyFrame bytes from STX to
//     ETX): read on to its ETX, stored only up to the limit, and translated
//     as "006000001" (not carried out);
//   - time-out (no byte for 40 s of waiting in total, however spread):
//     "006016001", ACK/ST1/ST2 untouched, the outcome's timed_out and
//     exchange.reply_timed_out set. The caller counts it as not accepted.
//   - a line that keeps sending without an ETX (noise, a printer stuck in
//     its output): after kMaxReplyBytes bytes the read ends the same way as
//     a time-out, so that the run always ends.
// exchange.reply_length is the number of bytes left in the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "printer/printer_exchange.h"

namespace tamiro {

// One poll's wait for a reply byte, and the waiting the whole read allows:
// what 400 such waits add up to.
inline constexpr unsigned kReplyWaitMs = 100;
inline constexpr int kReplyWaitPolls = 400;
inline constexpr std::uint64_t kReplyTimeoutUs =
    std::uint64_t{kReplyWaitPolls} * kReplyWaitMs * 1000;
// How long each check byte after ETX is waited for.
inline constexpr unsigned kCheckByteWaitMs = 100;
// The most bytes one read takes off the line, some 17 s of a line that never
// pauses at 9600 baud. A reply is at most its DC4, protocol::kMaxReplyFrame
// bytes and two check bytes, so a line still sending without an ETX after
// this many is not answering.
inline constexpr std::size_t kMaxReplyBytes = 16 * 1024;

// The two kinds of read: a checked read takes the printer's error number
// into the status; a plain read (replies whose data stands where the error
// number would) does not.
inline constexpr char kCheckedRead = 1;
inline constexpr char kPlainRead = 0;

// Reads the printer's reply into CRETORNOIMPRESSORA. cFlagErro 1 = checked
// read (the error number counts), 0 = plain read. The outcome holds the
// lead byte and the error number to translate, or says the read timed out
// (exchange.reply_timed_out is then set). Returns with the interrupts still
// disabled: the caller writes the status and then enables them, so the
// status file is written within the read, as it always was.
ReplyOutcome read_reply(PrinterExchange& exchange, char cFlagErro);

// A reply's lead byte and error number as the application knows them: for
// a NAK, ACK 21 and the text "021" (ST1 is then not the reply's to set, and
// ST2 is 1); else the error table's ST1 and ST2 and the nine digits.
struct StatusTriple {
  bool refused = false;  // a NAK: ST1 keeps its value
  std::uint8_t ACK = 0;
  std::uint8_t ST1 = 0;
  std::uint8_t ST2 = 1;
  std::string text;  // what the status file holds
};
StatusTriple translate_status(std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2);
// The status text of these (what the trace says a reply became).
std::string status_text_of(std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2);

// Right before a frame's first byte: drops whatever waits on the line (an
// earlier frame's late reply, which must not be read as this frame's),
// tells the trace what it was, and notes in the frames sent that the
// earlier frame has had its reply when the bytes hold its end. At most
// kMaxReplyBytes are taken one by one; the rest is discarded whole.
void drop_waiting_input(PrinterExchange& exchange);

}  // namespace tamiro
