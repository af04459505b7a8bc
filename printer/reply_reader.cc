#include "printer/reply_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "link/port_access.h"
#include "printer/sender.h"
#include "printer/sent_frames.h"
#include "wire/protocol.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

// The printer's error numbers that the application knows under another
// status, as ranges of numbers with their ST1 and ST2.
struct ErrorTranslation {
  std::uint8_t first;
  std::uint8_t last;
  std::uint8_t st1;
  std::uint8_t st2;
};

constexpr std::array<ErrorTranslation, 24> kErrorTable{{
    {9, 9, 0, 1},     {10, 10, 128, 1}, {16, 16, 1, 1},   {17, 17, 0, 1},  {18, 19, 16, 1},
    {20, 20, 0, 129}, {30, 30, 0, 129}, {32, 32, 0, 1},   {34, 34, 0, 17}, {35, 39, 0, 129},
    {40, 40, 4, 1},   {41, 47, 0, 1},   {48, 48, 0, 129}, {49, 50, 0, 1},  {51, 52, 0, 129},
    {53, 57, 0, 1},   {62, 62, 64, 1},  {64, 64, 0, 1},   {67, 68, 0, 0},  {69, 69, 0, 1},
    {70, 70, 0, 5},   {71, 72, 0, 1},   {73, 73, 0, 0},   {74, 75, 16, 1},
}};

// Bytes the buffer holds before its terminator: DC4 and the frame from STX
// to ETX.
constexpr std::size_t kMaxStored = protocol::kMaxReplyFrame + 1;
static_assert(kMaxStored < kReplyBufferSize, "the reply buffer keeps room for its terminator");

// The lead-byte value of a reply the printer took.
constexpr std::uint8_t kTaken = 6;

// Reply positions of the error number.
constexpr std::size_t kErrorPosition = 8;
constexpr std::size_t kErrorDigits = 2;

// The error digits as a decimal number: leading blanks skipped, digits up
// to the first non-digit (a sign is a non-digit too); no digit gives 0.
int error_number(const std::array<char, 13>& cStatus) {
  std::size_t i = 0;
  while (i < cStatus.size() && cStatus[i] != '\0' &&
         std::isspace(static_cast<unsigned char>(cStatus[i])) != 0) {
    ++i;
  }
  int value = 0;
  for (; i < cStatus.size() && cStatus[i] >= '0' && cStatus[i] <= '9'; ++i) {
    value = value * 10 + (cStatus[i] - '0');
  }
  return value;
}

// The fewest bytes still to come before a read that has taken `received`
// bytes (`stored` of them kept) can end: a reply is at least DC4, STX, the
// six header bytes, ETX and the two check bytes; once its header is in, a
// reply whose layout fixes its length (the configuration reply) is that
// long; and a reply to the same command as the last one read is most
// likely as long as that one. Only how the platform waits depends on it:
// told how many bytes are sure to come, a host sleeps through them and
// takes them off the device in one read.
std::size_t bytes_to_come(const PrinterExchange& exchange, std::size_t received,
                          std::size_t stored) {
  constexpr std::size_t kEtxPosition = 8;  // the earliest place of a reply's ETX
  if (stored == 0) return 1;               // anything may come first, a NAK too
  std::size_t least = (stored < kEtxPosition ? kEtxPosition - stored : 0) + 3;
  const auto& head = exchange.frame_text_head;
  const std::size_t whole = reply_layout::whole_reply_length(std::string_view(
      head.data(),
      static_cast<std::size_t>(std::find(head.begin(), head.end(), '\0') - head.begin())));
  if (stored >= kEtxPosition && whole > received) least = std::max(least, whole - received);
  if (exchange.frame_text_head == exchange.reply_text_head &&
      exchange.reply_line_bytes > received) {
    least = std::max(least, exchange.reply_line_bytes - received);
  }
  return least;
}

// Takes the two check bytes that follow ETX off the line, each waited for
// briefly: a check byte left on the line would be read as the start, or the
// NAK, of the next reply. A missing one ends the wait without failing.
// Returns the sum they give (high byte first), -1 when one was missing.
int consume_check_bytes(PrinterExchange& exchange, std::uint16_t port) {
  int sum = 0;
  for (int i = 0; i < 2; ++i) {
    if ((COMMSERIAL(exchange.link, kSerialStatus, 0, port) & kStatusDataReady) == 0) {
      exchange.platform.wait_for_bytes(exchange.IPORTA, kCheckByteWaitMs,
                                       static_cast<std::size_t>(2 - i));
      if ((COMMSERIAL(exchange.link, kSerialStatus, 0, port) & kStatusDataReady) == 0) return -1;
    }
    COMMSERIAL(exchange.link, kSerialReceive, 0, port);
    sum = (sum << 8) | exchange.link.CBYTELIDO;
  }
  return sum;
}

// What `bytes`, an earlier frame's reply or part of it, are for the trace:
// the frame they answer, how its own read ended, and the printer's error
// number where the bytes hold it after the header.
std::string late_reply_about(const SentFrameHeader& frame, std::string_view bytes,
                             std::string_view what) {
  std::string header(frame.id.data(), frame.id.size());
  header.append(frame.text.data(), frame.text_length);
  std::string text = std::string(what) + " to the frame " +
                     std::string(frame.id.data(), frame.id.size()) + " \"" +
                     std::string(frame.text.data(), frame.text_length) + "\"";
  const std::size_t at = bytes.find(header);
  if (at != std::string_view::npos && at + kReplyHeaderLength + 2 <= bytes.size()) {
    const std::string_view digits = bytes.substr(at + kReplyHeaderLength, 2);
    if (std::isdigit(static_cast<unsigned char>(digits[0])) != 0 &&
        std::isdigit(static_cast<unsigned char>(digits[1])) != 0) {
      text += ", error " + std::string(digits);
    }
  }
  if (frame.nak) {
    text +=
        "; its read had ended on a NAK (021), which was not the printer's: the printer took "
        "the frame";
  } else if (!frame.answered) {
    text += "; its reply had not been read (a noise ETX, a time-out or a stopped run)";
  } else {
    text += "; its reply had been read";
  }
  return text;
}

// What the read of one reply gathered in CRETORNOIMPRESSORA.
struct Collected {
  enum class End { kEtx, kNak, kNoAnswer };
  End end = End::kNoAnswer;
  std::size_t iContador = 0;    // bytes stored
  bool over_long = false;       // bytes past the buffer's limit were dropped
  std::size_t received = 0;     // bytes taken off the line, dropped ones included
  std::uint64_t waited_us = 0;  // waiting for bytes, in all
  bool endless = false;         // kNoAnswer: the line kept sending without an ETX
};

// A reply stored whole: the printer's DC4, STX, a header, its ETX, and
// check bytes that match the sum of STX to ETX. Only such a reply (or a
// NAK) tells for certain what the printer did with the frame.
bool whole_reply(const PrinterExchange& exchange, const Collected& c, int check) {
  constexpr std::size_t kWithHeaderAndEtx = 2 + kReplyHeaderLength + 1;
  if (c.over_long || check < 0 || c.iContador < kWithHeaderAndEtx) return false;
  const auto& reply = exchange.CRETORNOIMPRESSORA;
  if (static_cast<std::uint8_t>(reply[0]) != protocol::kDc4) return false;
  const std::string_view frame(reply.data() + 1, c.iContador - 1);
  return protocol::checksum(frame) == check;
}

// Stores one byte of the reply, or drops it once the buffer's limit is
// reached.
void store(PrinterExchange& exchange, Collected& c, std::uint8_t b) {
  if (c.iContador < kMaxStored) {
    exchange.CRETORNOIMPRESSORA[c.iContador++] = static_cast<char>(b);
  } else {
    c.over_long = true;
  }
}

// A reply that ended on its ETX and whose header is that of another frame
// this till sent. A reply too short to hold a header is the frame's own.
bool answers_earlier_frame(PrinterExchange& exchange, const Collected& c) {
  constexpr std::size_t kHeaderAt = 2;  // after DC4 and STX
  if (c.iContador < kHeaderAt + kReplyHeaderLength) return false;
  return is_reply_to_earlier_frame(
      exchange,
      std::string_view(exchange.CRETORNOIMPRESSORA.data() + kHeaderAt, kReplyHeaderLength));
}

// Takes the reply off the line with interrupts off, up to its ETX or a NAK:
// DC4 and the bytes from STX on are stored, noise before them is not. Ends
// with kNoAnswer when the printer keeps silent for the whole time-out, or
// sends more than any reply holds without an ETX.
Collected collect_reply(PrinterExchange& exchange, std::uint16_t port) {
  Platform& pc = exchange.platform;
  Collected c;
  for (;;) {
    if ((COMMSERIAL(exchange.link, kSerialStatus, 0, port) & kStatusDataReady) != 0) {
      if (++c.received > kMaxReplyBytes) {
        c.endless = true;
        return c;
      }
      COMMSERIAL(exchange.link, kSerialReceive, 0, port);
      const std::uint8_t b = exchange.link.CBYTELIDO;
      if (b == protocol::kNak) {
        c.end = Collected::End::kNak;
        return c;
      }
      if (b == protocol::kDc4 || c.iContador > 0) {
        store(exchange, c, b);
      } else if (b == protocol::kStx) {
        store(exchange, c, protocol::kDc4);
        store(exchange, c, protocol::kStx);
      }
      if (b == protocol::kEtx) {
        const std::string_view stored(exchange.CRETORNOIMPRESSORA.data(), c.iContador);
        const SentFrameHeader* late = nullptr;
        if (exchange.observer != nullptr) late = earlier_frame_named_in(exchange, stored);
        SentFrameHeader named = late != nullptr ? *late : SentFrameHeader{};
        if (answers_earlier_frame(exchange, c)) {
          // The answer to another frame of this till, late: it is taken off
          // the line whole and the read goes on for this frame's own, within
          // the same time-out.
          consume_check_bytes(exchange, port);
          if (exchange.observer != nullptr && late != nullptr) {
            exchange.observer->late_reply_dropped(
                late_reply_about(named, stored, "the late reply"));
          }
          std::fill_n(exchange.CRETORNOIMPRESSORA.begin(), c.iContador, '\0');
          c.iContador = 0;
          c.over_long = false;
          continue;
        }
        if (c.iContador == 0) {
          if (const SentFrameHeader* before = frame_before_awaiting(exchange)) {
            // An ETX before any reply, while the reply to the frame before
            // this one may still come: the end of that reply, whose start
            // went before (dropped before this frame, or taken as check
            // bytes after a noise ETX). It is that frame's, not this one's:
            // taken off with its check bytes, and the read goes on.
            const SentFrameHeader frame = *before;
            consume_check_bytes(exchange, port);
            note_frame_before_answered(exchange);
            if (exchange.observer != nullptr) {
              exchange.observer->late_reply_dropped(
                  late_reply_about(frame, {}, "the end of the reply"));
            }
            continue;
          }
        }
        c.end = Collected::End::kEtx;
        return c;
      }
    } else {
      // Told how many bytes are sure to come, a host machine sleeps through
      // them instead of waking for each; a machine with a small receive
      // FIFO (the simulated 16550) ends as soon as a byte waits, so the
      // FIFO is never left to overrun while the printer is still sending.
      c.waited_us += pc.wait_for_bytes(exchange.IPORTA, kReplyWaitMs,
                                       bytes_to_come(exchange, c.received, c.iContador));
      if (c.waited_us > kReplyTimeoutUs) return c;
    }
  }
}

// The raw status of a reply that ended on its ETX: the lead byte, and with
// `cFlagErro` 1 the error number of reply positions 8-9.
void read_status(const PrinterExchange& exchange, const Collected& c, char cFlagErro,
                 std::uint8_t& iACK, std::uint8_t& iST1, std::uint8_t& iST2) {
  const auto& reply = exchange.CRETORNOIMPRESSORA;
  if (c.over_long) {
    // Cut short, the reply's fields would sit at the wrong places: it is
    // taken as a command not carried out.
    iACK = kTaken;
    iST1 = 0;
    iST2 = 1;
    return;
  }
  iACK = static_cast<std::uint8_t>(reply[0]);
  if (iACK == protocol::kDc4) iACK = kTaken;
  if (cFlagErro == 1) {
    std::array<char, 13> cStatus{};
    for (std::size_t i = 0; i < kErrorDigits && kErrorPosition + i < c.iContador; ++i) {
      cStatus[i] = reply[kErrorPosition + i];
    }
    iST1 = static_cast<std::uint8_t>(error_number(cStatus) & 0xFF);
    if (iST1 != 0) iST2 = 1;
  }
}

}  // namespace

ReplyOutcome read_reply(PrinterExchange& exchange, char cFlagErro) {
  Platform& pc = exchange.platform;
  const auto port = static_cast<std::uint16_t>(exchange.IPORTA);
  auto& reply = exchange.CRETORNOIMPRESSORA;

  reply.fill('\0');
  exchange.reply_timed_out = false;
  exchange.reply_whole = false;
  exchange.reply_length = 0;

  if (exchange.observer != nullptr) exchange.observer->begin_frame();
  pc.disable_interrupts();
  Collected c = collect_reply(exchange, port);
  if (c.end == Collected::End::kNoAnswer) {
    // No answer, or none that ends: nothing is translated.
    if (exchange.observer != nullptr) exchange.observer->reply_given_up(c.waited_us, c.endless);
    exchange.reply_timed_out = true;
    exchange.reply_length = c.iContador;
    ReplyOutcome timed_out;
    timed_out.timed_out = true;
    return timed_out;
  }

  std::uint8_t iACK = protocol::kNak;
  std::uint8_t iST1 = 0;
  std::uint8_t iST2 = 0;
  // A NAK or a reply with its header answers the frame; a bare ETX does
  // not tell whose it is, and the frame's reply may still come.
  constexpr std::size_t kWithHeader = 2 + kReplyHeaderLength;
  if (c.end == Collected::End::kNak || c.iContador >= kWithHeader) {
    note_frame_answered(exchange, c.end == Collected::End::kNak);
  }
  if (c.end == Collected::End::kNak) exchange.reply_whole = true;
  if (c.end == Collected::End::kEtx) {
    exchange.reply_whole = whole_reply(exchange, c, consume_check_bytes(exchange, port));
    exchange.reply_text_head = exchange.frame_text_head;
    exchange.reply_line_bytes = c.received + 2;
    read_status(exchange, c, cFlagErro, iACK, iST1, iST2);
  }
  if (exchange.observer != nullptr) {
    exchange.observer->reply_read(c.end == Collected::End::kNak, c.over_long, cFlagErro == 1,
                                  exchange.reply_at(kErrorPosition, kErrorDigits),
                                  status_text_of(iACK, iST1, iST2));
  }

  // The last stored byte is the ETX: it becomes the terminator. An over-long
  // reply has no ETX stored and keeps what it has.
  if (!c.over_long && c.iContador > 0) reply[--c.iContador] = '\0';
  exchange.reply_length = c.iContador;
  ReplyOutcome read;
  read.iACK = iACK;
  read.iST1 = iST1;
  read.iST2 = iST2;
  return read;
}

namespace {

// ST1 and ST2 as the application knows them: the table's, or as passed.
void translate(std::uint8_t& iST1, std::uint8_t& iST2) {
  for (const ErrorTranslation& entry : kErrorTable) {
    if (iST1 >= entry.first && iST1 <= entry.last) {
      iST1 = entry.st1;
      iST2 = entry.st2;
      return;
    }
  }
}

std::string triple_text(std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u%03u%03u", static_cast<unsigned>(iACK),
                static_cast<unsigned>(iST1), static_cast<unsigned>(iST2));
  return text;
}

}  // namespace

StatusTriple translate_status(std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2) {
  StatusTriple triple;
  if (iACK == protocol::kNak) {
    triple.refused = true;
    triple.ACK = protocol::kNak;
    triple.text = std::string(kStatusRefused);
    return triple;
  }
  translate(iST1, iST2);
  triple.ACK = iACK;
  triple.ST1 = iST1;
  triple.ST2 = iST2;
  triple.text = triple_text(iACK, iST1, iST2);
  return triple;
}

std::string status_text_of(std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2) {
  return translate_status(iACK, iST1, iST2).text;
}

void drop_waiting_input(PrinterExchange& exchange) {
  const auto port = static_cast<std::uint16_t>(exchange.IPORTA);
  // Taken off the line one by one, so that the trace can say what they
  // were; these are not the frame's bytes, which the trace is gathering.
  ExchangeObserver* trace = exchange.observer;
  LinkObserver* const bytes_heard = exchange.link.observer;
  exchange.link.observer = nullptr;
  std::string dropped;
  while (dropped.size() < kMaxReplyBytes &&
         (COMMSERIAL(exchange.link, kSerialStatus, 0, port) & kStatusDataReady) != 0) {
    COMMSERIAL(exchange.link, kSerialReceive, 0, port);
    dropped.push_back(static_cast<char>(exchange.link.CBYTELIDO));
  }
  exchange.link.observer = bytes_heard;
  exchange.platform.discard_input(exchange.IPORTA);
  // What the port's opening dropped before (known only to the trace, so it
  // names the frame and changes nothing).
  const std::string at_opening = trace != nullptr ? trace->take_dropped_at_opening() : "";
  if (dropped.empty() && at_opening.empty()) return;
  const std::string all = at_opening + dropped;

  // An earlier frame's reply, whole or its end: that frame has had it, so
  // an ETX read next is not taken for what is left of it.
  std::string about;
  if (trace != nullptr) {
    const SentFrameHeader* in_all = earlier_frame_named_in(exchange, all);
    const SentFrameHeader* late = in_all != nullptr ? in_all : frame_before_awaiting(exchange);
    about = late == nullptr
                ? "no reply to a frame this till sent (noise?)"
                : late_reply_about(*late, all,
                                   in_all != nullptr ? "the late reply" : "part of the reply");
  }
  const SentFrameHeader* named = earlier_frame_named_in(exchange, dropped);
  const SentFrameHeader* before = frame_before_awaiting(exchange);
  if (dropped.find(static_cast<char>(protocol::kEtx)) != std::string::npos) {
    if (named != nullptr) {
      std::string header(named->id.data(), named->id.size());
      header.append(named->text.data(), named->text_length);
      header.resize(kReplyHeaderLength, ' ');
      is_reply_to_earlier_frame(exchange, header);
    } else if (before != nullptr) {
      note_frame_before_answered(exchange);
    }
  }
  if (trace != nullptr) trace->dropped_before_frame(all, about, at_opening.size());
}

}  // namespace tamiro
