// The printer exchange's state: what the frame sender (printer/sender.h),
// the reply reader (printer/reply_reader.h) and the notes of the frames sent
// (printer/sent_frames.h) keep for the run, and what an exchange comes to.
//
// A PrinterExchange talks to the printer through a SerialLink it borrows
// (the port IPORTA, the machine and COMMSERIAL's byte are the link's), which
// must outlive it. It owns the outcome of the last send (IRETORNO), the
// reply buffer CRETORNOIMPRESSORA and what is known of the last read, the
// headers of the frames sent with the line's state file that keeps them,
// and the outcome of the day's state left pending.
//
// The printer layer writes no file of the application's and keeps no status
// triple: a send and a read return their outcome (the status text a frame
// not sent ends in; a reply's lead byte and error number, or a time-out),
// and the caller writes Status.txt from it and sets ACK, ST1 and ST2
// (front/exchange.h). What happens on the line is told to `observer` when
// one is set (a trace); the layer asks nothing of it but the bytes dropped
// when the port was opened.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/platform.h"
#include "link/serial_link.h"
#include "util/text.h"

namespace tamiro {

// Fixed status texts (Status.txt's content, nine digits or "021").
inline constexpr std::string_view kStatusDone = "006000000";
inline constexpr std::string_view kStatusNotDone = "006000001";
inline constexpr std::string_view kStatusUnsupported = "006004001";
inline constexpr std::string_view kStatusNoAnswer = "006016001";
inline constexpr std::string_view kStatusRefused = "021";

inline constexpr std::size_t kReplyBufferSize = 1380;  // printer reply and its NUL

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

// Hears what the printer layer does on the line (a trace): frames, replies,
// late replies and bytes dropped, the line's state file.
class ExchangeObserver : public LinkObserver {
 public:
  // The bytes that pass the port between begin_frame() and the frame's end
  // call are the frame's.
  virtual void begin_frame() = 0;
  // The frame went out whole; the least gap between the starts of two of
  // its sends and the greatest between their starts or ends.
  virtual void frame_sent(std::uint64_t least_gap_us = 0, std::uint64_t most_gap_us = 0) = 0;
  virtual void frame_not_ready(std::size_t frame_length, int not_ready_polls) = 0;
  virtual void frame_not_sent(std::string_view why) = 0;  // nothing went out
  // The reply ended on its ETX (or a NAK); `checked` with its error digits;
  // `status` is the status text it becomes.
  virtual void reply_read(bool nak, bool over_long, bool checked, std::string_view error_digits,
                          std::string_view status) = 0;
  // No (whole) reply: silence for `waited_us` in all, or a line that kept
  // sending without an ETX.
  virtual void reply_given_up(std::uint64_t waited_us, bool endless) = 0;
  // In the reply being read, the bytes so far were an earlier frame's late
  // reply (or its end) and were dropped.
  virtual void late_reply_dropped(std::string_view about) = 0;
  // Bytes dropped when the port was opened, not told yet (given once).
  virtual std::string take_dropped_at_opening() = 0;
  // Bytes that waited on the line right before a frame's first byte and
  // were dropped, the first `at_opening` of them when the port was opened.
  virtual void dropped_before_frame(std::string_view bytes, std::string_view about,
                                    std::size_t at_opening = 0) = 0;
  // A line of `kind` with free text.
  virtual void note(std::string_view kind, std::string_view text) = 0;
};

// What a send came to (MONTAPROTOCOLOTORVI, ENVIACOMANDOTORVI).
struct SendOutcome {
  bool sent = false;  // the whole frame went out (IRETORNO 1)
  // Not sent: the status text the status file takes.
  std::string_view status;
  // The send disabled the interrupts and left them so: a frame that went
  // out, for the read that follows; one that did not, for the status to be
  // written before the caller enables them.
  bool interrupts_off = false;
};

// What a read came to (LERETORNOIMPRESSORATORVI). The read returns with
// the interrupts disabled: the caller writes the status, then enables them.
struct ReplyOutcome {
  bool timed_out = false;  // no (whole) answer: nothing to translate
  // Otherwise the reply's lead byte (6 for a reply, NAK 21, 0 for an ETX
  // before any reply) and, on a checked read, its error number and flag.
  std::uint8_t iACK = 0;
  std::uint8_t iST1 = 0;
  std::uint8_t iST2 = 0;
};

struct PrinterExchange {
  explicit PrinterExchange(SerialLink& serial)
      : link(serial), platform(serial.platform), IPORTA(serial.IPORTA) {}
  PrinterExchange(const PrinterExchange&) = delete;
  PrinterExchange& operator=(const PrinterExchange&) = delete;

  SerialLink& link;
  Platform& platform;          // the link's machine
  const std::int16_t& IPORTA;  // the link's port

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

  // --- Reply reader ----------------------------------------------------------
  std::array<char, kReplyBufferSize> CRETORNOIMPRESSORA{};
  std::size_t reply_length = 0;  // bytes stored before the terminator
  bool reply_timed_out = false;  // the last read ended on its time-out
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

  // nullptr unless the run is traced.
  ExchangeObserver* observer = nullptr;

  // The stored reply: CRETORNOIMPRESSORA up to its terminator.
  std::string_view reply() const { return c_text(CRETORNOIMPRESSORA); }

  // `length` characters of the reply from `position`, fewer (or none) where
  // the reply ends first.
  std::string_view reply_at(std::size_t position, std::size_t length) const {
    return take(reply(), position, length);
  }
};

}  // namespace tamiro
