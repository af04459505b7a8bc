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
constexpr std::size_t kFileLength = kSlotLength * kSentFramesKept;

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

// The headers an earlier run left, read from `file` (opened for reading
// and writing), oldest dropped where they do not fit.
void load(Run& run, File& file) {
  std::string bytes;
  for (std::size_t i = 0; i < kFileLength; ++i) {
    const int c = file.read_byte();
    if (c < 0) break;
    bytes.push_back(static_cast<char>(c));
  }
  for (std::size_t at = 0; at + kSlotLength <= bytes.size(); at += kSlotLength) {
    SentFrameHeader header;
    if (!decode_slot(std::string_view(bytes).substr(at, kSlotLength), header)) break;
    run.sent_frames[run.sent_frames_noted++] = header;
  }
}

// Opens the run's line's file for the run and takes in what it holds; the
// machine makes it empty when it is not there yet.
void open_for_run(Run& run) {
  run.sent_frames_loaded = true;
  run.sent_frames_file = run.platform.open_port_state(run.IPORTA);
  if (run.sent_frames_file) load(run, *run.sent_frames_file);
}

// Writes the headers in place, newest first. A failure leaves the file as
// it may be: the next run reads what whole slots it finds.
void save(Run& run) {
  File* file = run.sent_frames_file.get();
  if (file == nullptr) return;
  std::string bytes;
  for (std::size_t i = 0; i < run.sent_frames_noted; ++i) encode_slot(run.sent_frames[i], bytes);
  if (!file->seek(0) || !file->write(bytes) || !file->flush()) {
    // Written no further this run: each try would fail the same way.
    file->close();
    run.sent_frames_file.reset();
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

void note_frame_sent(Run& run, const std::uint8_t* frame, std::size_t length) {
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

  if (!run.sent_frames_loaded) open_for_run(run);
  const std::size_t kept = std::min(run.sent_frames_noted + 1, kSentFramesKept);
  const auto first = run.sent_frames.begin();
  std::copy_backward(first, first + static_cast<std::ptrdiff_t>(kept - 1),
                     first + static_cast<std::ptrdiff_t>(kept));
  run.sent_frames[0] = header;
  run.sent_frames_noted = kept;
  save(run);
}

bool is_reply_to_earlier_frame(Run& run, std::string_view header) {
  if (run.sent_frames_noted == 0 || matches(run.sent_frames[0], header)) return false;
  auto end = run.sent_frames.begin() + static_cast<std::ptrdiff_t>(run.sent_frames_noted);
  auto earlier = std::find_if(run.sent_frames.begin() + 1, end, [&](const SentFrameHeader& sent) {
    return awaiting(sent) && matches(sent, header);
  });
  if (earlier == end) return false;
  earlier->answered = true;
  earlier->nak = false;
  save(run);
  return true;
}

void note_frame_answered(Run& run, bool by_nak) {
  if (run.sent_frames_noted == 0 || run.sent_frames[0].answered) return;
  run.sent_frames[0].answered = true;
  run.sent_frames[0].nak = by_nak;
  save(run);
}

const SentFrameHeader* frame_before_awaiting(const Run& run) {
  if (run.sent_frames_noted < 2 || !awaiting(run.sent_frames[1])) return nullptr;
  return &run.sent_frames[1];
}

void note_frame_before_answered(Run& run) {
  if (frame_before_awaiting(run) == nullptr) return;
  run.sent_frames[1].answered = true;
  run.sent_frames[1].nak = false;
  save(run);
}

const SentFrameHeader* earlier_frame_named_in(const Run& run, std::string_view bytes) {
  for (std::size_t i = 1; i < run.sent_frames_noted; ++i) {
    const SentFrameHeader& sent = run.sent_frames[i];
    std::string header(sent.id.data(), sent.id.size());
    header.append(sent.text.data(), sent.text_length);
    if (bytes.find(header) != std::string_view::npos) return &sent;
  }
  return nullptr;
}

}  // namespace tamiro
