#include "printer/sent_frames.h"

#include <algorithm>
#include <string>

#include "wire/protocol.h"

namespace tamiro {
namespace {

// One header in the file: the four id digits, how many text characters
// follow ("0" to "2"), two places for them ("0" where unused), and "1" once
// answered, "2" once answered by a NAK, else "0".
constexpr std::size_t kSlotLength = 8;
constexpr std::size_t kSlotsLength = kSlotLength * kSentFramesKept;
// Slots not in use are filled with this, so that the pending outcome after
// them always stands at the same place.
constexpr char kUnusedSlot = '-';
// The pending outcome after the slots: "P", its kind, then for each of its
// three values two digits of length and the value, or "--" for none.
constexpr char kPendingMark = 'P';
constexpr std::size_t kPendingLength = 2 + 3 * (2 + kPendingValueMax);
constexpr std::size_t kFileLength = kSlotsLength + kPendingLength;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The header a slot of the file holds, false when it holds none.
bool decode_slot(std::string_view slot, SentFrameHeader& header) {
  if (slot.size() != kSlotLength) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!is_digit(slot[i])) return false;
    header.id[i] = slot[i];
  }
  if (slot[4] < '0' || slot[4] > '2') return false;
  header.text_length = static_cast<std::size_t>(slot[4] - '0');
  header.text = {slot[5], slot[6]};
  if (slot[7] < '0' || slot[7] > '2') return false;
  header.answered = slot[7] != '0';
  header.nak = slot[7] == '2';
  return true;
}

void encode_slot(const SentFrameHeader& header, std::string& out) {
  out.append(header.id.data(), header.id.size());
  out.push_back(static_cast<char>('0' + header.text_length));
  for (std::size_t i = 0; i < header.text.size(); ++i) {
    out.push_back(i < header.text_length ? header.text[i] : '0');
  }
  out.push_back(!header.answered ? '0' : header.nak ? '2' : '1');
}

void encode_value(bool present, std::string_view value, std::string& out) {
  if (!present) {
    out += "--";
    return;
  }
  out.push_back(static_cast<char>('0' + value.size() / 10));
  out.push_back(static_cast<char>('0' + value.size() % 10));
  out.append(value);
}

// Takes one value off the front of `bytes`; false when it is not whole.
bool decode_value(std::string_view& bytes, bool& present, std::string& value) {
  if (bytes.size() < 2) return false;
  present = bytes.substr(0, 2) != "--";
  if (!present) {
    bytes.remove_prefix(2);
    value.clear();
    return true;
  }
  if (!is_digit(bytes[0]) || !is_digit(bytes[1])) return false;
  const std::size_t length = static_cast<std::size_t>((bytes[0] - '0') * 10 + (bytes[1] - '0'));
  if (length > kPendingValueMax || bytes.size() < 2 + length) return false;
  value.assign(bytes.substr(2, length));
  bytes.remove_prefix(2 + length);
  return true;
}

bool known_kind(char c) {
  using Kind = PendingOutcome::Kind;
  return c == static_cast<char>(Kind::kStartOfDay) || c == static_cast<char>(Kind::kReduction) ||
         c == static_cast<char>(Kind::kSupply);
}

// The pending outcome the file holds after its slots; none when it holds
// none or a damaged one.
PendingOutcome decode_pending(std::string_view bytes) {
  PendingOutcome pending;
  if (bytes.size() < 2 || bytes[0] != kPendingMark || !known_kind(bytes[1])) return pending;
  PendingOutcome read;
  read.kind = static_cast<PendingOutcome::Kind>(bytes[1]);
  bytes.remove_prefix(2);
  bool has_amount = false;
  if (!decode_value(bytes, read.has_day_flag, read.day_flag) ||
      !decode_value(bytes, read.has_supplies, read.supplies) ||
      !decode_value(bytes, has_amount, read.amount)) {
    return pending;
  }
  return read;
}

void encode_pending(const PendingOutcome& pending, std::string& out) {
  if (pending.kind == PendingOutcome::Kind::kNone) {
    out.append(kPendingLength, kUnusedSlot);
    return;
  }
  std::string record;
  record.push_back(kPendingMark);
  record.push_back(static_cast<char>(pending.kind));
  encode_value(pending.has_day_flag, pending.day_flag, record);
  encode_value(pending.has_supplies, pending.supplies, record);
  encode_value(true, pending.amount, record);
  record.resize(kPendingLength, kUnusedSlot);
  out += record;
}

// The headers an earlier run left, read from `file` (opened for reading
// and writing), oldest dropped where they do not fit, and the outcome it
// left pending.
void load(PrinterExchange& exchange, File& file) {
  std::string bytes;
  for (std::size_t i = 0; i < kFileLength; ++i) {
    const int c = file.read_byte();
    if (c < 0) break;
    bytes.push_back(static_cast<char>(c));
  }
  for (std::size_t at = 0; at + kSlotLength <= bytes.size() && at < kSlotsLength;
       at += kSlotLength) {
    SentFrameHeader header;
    if (!decode_slot(std::string_view(bytes).substr(at, kSlotLength), header)) break;
    exchange.sent_frames[exchange.sent_frames_noted++] = header;
  }
  if (bytes.size() > kSlotsLength) {
    exchange.pending = decode_pending(std::string_view(bytes).substr(kSlotsLength));
  }
}

// No place keeps the line's file: said in the trace on every run, and on
// the console when the machine has no mark of having said it.
void say_guard_off(PrinterExchange& exchange, const std::string& reason) {
  if (exchange.sent_frames_guard_off) return;
  exchange.sent_frames_guard_off = true;
  if (exchange.observer != nullptr) {
    exchange.observer->note(
        "guard", "no state file for the line, late replies are not recognised: " + reason);
  }
  if (exchange.platform.port_state_warning_due(exchange.IPORTA)) {
    exchange.platform.console_print(std::string(kGuardOffMessage) + reason + "\n");
  }
}

// The line's file in the second place, when the first could not be had.
void open_second(PrinterExchange& exchange, const std::string& first_problem) {
  exchange.sent_frames_second = true;
  exchange.sent_frames_file =
      exchange.platform.open_port_state(exchange.IPORTA, PortStatePlace::kSecond);
  if (exchange.sent_frames_file) {
    if (exchange.observer != nullptr) {
      exchange.observer->note(
          "guard", "the line's state file is kept in the second place: " + first_problem);
    }
    return;
  }
  say_guard_off(exchange, first_problem + "; " + exchange.platform.last_error());
}

// Opens the run's line's file for the run and takes in what it holds; the
// machine makes it empty when it is not there yet.
void open_for_run(PrinterExchange& exchange) {
  if (exchange.sent_frames_loaded) return;
  exchange.sent_frames_loaded = true;
  // A port that is none has no line to keep a file for (its problem is said
  // where the port is opened).
  if (exchange.IPORTA < 0 || exchange.IPORTA > 3) return;
  exchange.sent_frames_file =
      exchange.platform.open_port_state(exchange.IPORTA, PortStatePlace::kFirst);
  if (!exchange.sent_frames_file) open_second(exchange, exchange.platform.last_error());
  if (exchange.sent_frames_file) load(exchange, *exchange.sent_frames_file);
  // A first place that holds nothing may be one an earlier run could not
  // write (a full disk): what that run kept in the second place is read.
  if (!exchange.sent_frames_second && exchange.sent_frames_noted == 0 &&
      exchange.pending.kind == PendingOutcome::Kind::kNone) {
    std::unique_ptr<File> second =
        exchange.platform.open_port_state(exchange.IPORTA, PortStatePlace::kSecond);
    if (second) {
      load(exchange, *second);
      second->close();
    }
  }
}

// Writes the headers in place, newest first, and the pending outcome. A
// failure leaves the file as it may be: the next run reads what whole
// slots it finds.
bool save_to(PrinterExchange& exchange, const std::string& bytes) {
  File* file = exchange.sent_frames_file.get();
  if (file->seek(0) && file->write(bytes) && file->flush()) return true;
  // Written no further there: each try would fail the same way.
  file->close();
  exchange.sent_frames_file.reset();
  return false;
}

void save(PrinterExchange& exchange) {
  if (exchange.sent_frames_file == nullptr) return;
  std::string bytes;
  for (std::size_t i = 0; i < exchange.sent_frames_noted; ++i)
    encode_slot(exchange.sent_frames[i], bytes);
  bytes.resize(kSlotsLength, kUnusedSlot);
  encode_pending(exchange.pending, bytes);
  if (save_to(exchange, bytes)) return;
  const std::string problem = exchange.platform.last_error();
  if (exchange.sent_frames_second) {
    say_guard_off(exchange, problem);
    return;
  }
  // The first place takes no more (a full disk, say): the second keeps it.
  open_second(exchange, problem);
  if (exchange.sent_frames_file && !save_to(exchange, bytes)) {
    say_guard_off(exchange, exchange.platform.last_error());
  }
}

// Its reply may still come.
bool awaiting(const SentFrameHeader& sent) { return !sent.answered || sent.nak; }

bool matches(const SentFrameHeader& sent, std::string_view header) {
  if (header.size() < kReplyHeaderLength) return false;
  if (!std::equal(sent.id.begin(), sent.id.end(), header.begin())) return false;
  for (std::size_t i = 0; i < sent.text_length; ++i) {
    if (header[4 + i] != sent.text[i]) return false;
  }
  return true;
}

}  // namespace

void note_frame_sent(PrinterExchange& exchange, const std::uint8_t* frame, std::size_t length) {
  if (frame == nullptr || length < protocol::kFrameOverhead || frame[0] != protocol::kStx) return;
  SentFrameHeader header;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = static_cast<char>(frame[1 + i]);
    if (!is_digit(c)) return;
    header.id[i] = c;
  }
  const std::size_t text_length = length - protocol::kFrameOverhead;
  header.text_length = std::min(text_length, header.text.size());
  for (std::size_t i = 0; i < header.text_length; ++i) {
    header.text[i] = static_cast<char>(frame[5 + i]);
  }

  open_for_run(exchange);
  const std::size_t kept = std::min(exchange.sent_frames_noted + 1, kSentFramesKept);
  const auto first = exchange.sent_frames.begin();
  std::copy_backward(first, first + static_cast<std::ptrdiff_t>(kept - 1),
                     first + static_cast<std::ptrdiff_t>(kept));
  exchange.sent_frames[0] = header;
  exchange.sent_frames_noted = kept;
  save(exchange);
}

bool is_reply_to_earlier_frame(PrinterExchange& exchange, std::string_view header) {
  if (exchange.sent_frames_noted == 0 || matches(exchange.sent_frames[0], header)) return false;
  auto end = exchange.sent_frames.begin() + static_cast<std::ptrdiff_t>(exchange.sent_frames_noted);
  auto earlier = std::find_if(
      exchange.sent_frames.begin() + 1, end,
      [&](const SentFrameHeader& sent) { return awaiting(sent) && matches(sent, header); });
  if (earlier == end) return false;
  earlier->answered = true;
  earlier->nak = false;
  save(exchange);
  return true;
}

namespace {

// A Z weighs most (the day's supplies hang on it), then a start of day.
int weight(PendingOutcome::Kind kind) {
  switch (kind) {
    case PendingOutcome::Kind::kReduction:
      return 3;
    case PendingOutcome::Kind::kStartOfDay:
      return 2;
    case PendingOutcome::Kind::kSupply:
      return 1;
    case PendingOutcome::Kind::kNone:
      break;
  }
  return 0;
}

}  // namespace

bool note_pending_outcome(PrinterExchange& exchange, const PendingOutcome& pending) {
  open_for_run(exchange);
  if (weight(exchange.pending.kind) > weight(pending.kind)) return false;
  for (const std::string* value : {&pending.day_flag, &pending.supplies, &pending.amount}) {
    if (value->size() > kPendingValueMax) return false;
  }
  exchange.pending = pending;
  save(exchange);
  return exchange.sent_frames_file != nullptr;
}

const PendingOutcome& pending_outcome(PrinterExchange& exchange) {
  open_for_run(exchange);
  return exchange.pending;
}

void clear_pending_outcome(PrinterExchange& exchange, PendingOutcome::Kind kind) {
  if (exchange.pending.kind == PendingOutcome::Kind::kNone || exchange.pending.kind != kind) return;
  exchange.pending = PendingOutcome{};
  save(exchange);
}

void note_frame_answered(PrinterExchange& exchange, bool by_nak) {
  if (exchange.sent_frames_noted == 0 || exchange.sent_frames[0].answered) return;
  exchange.sent_frames[0].answered = true;
  exchange.sent_frames[0].nak = by_nak;
  save(exchange);
}

const SentFrameHeader* frame_before_awaiting(const PrinterExchange& exchange) {
  if (exchange.sent_frames_noted < 2 || !awaiting(exchange.sent_frames[1])) return nullptr;
  return &exchange.sent_frames[1];
}

void note_frame_before_answered(PrinterExchange& exchange) {
  if (frame_before_awaiting(exchange) == nullptr) return;
  exchange.sent_frames[1].answered = true;
  exchange.sent_frames[1].nak = false;
  save(exchange);
}

const SentFrameHeader* earlier_frame_named_in(const PrinterExchange& exchange,
                                              std::string_view bytes) {
  for (std::size_t i = 1; i < exchange.sent_frames_noted; ++i) {
    const SentFrameHeader& sent = exchange.sent_frames[i];
    std::string header(sent.id.data(), sent.id.size());
    header.append(sent.text.data(), sent.text_length);
    if (bytes.find(header) != std::string_view::npos) return &sent;
  }
  return nullptr;
}

}  // namespace tamiro
