#include "wire/trace_line.h"

#include <algorithm>
#include <ctime>

#include "wire/hex.h"
#include "wire/protocol.h"

namespace tamiro::trace_line {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

void put_digits(std::string& out, std::int64_t value, int width) {
  char text[24];
  int n = 0;
  std::uint64_t v = value < 0 ? 0 : static_cast<std::uint64_t>(value);
  do {
    text[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 20);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(text[--n]);
}

void put_time(std::string& out, LocalMs at) {
  std::int64_t ms = at % kMsPerDay;
  if (ms < 0) ms += kMsPerDay;
  put_digits(out, ms / 3'600'000, 2);
  out.push_back(':');
  put_digits(out, ms / 60'000 % 60, 2);
  out.push_back(':');
  put_digits(out, ms / 1000 % 60, 2);
  out.push_back('.');
  put_digits(out, ms % 1000, 3);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) { return tamiro::hex::digit_value(c); }

}  // namespace

std::int64_t local_offset_ms(std::chrono::system_clock::time_point when) {
  const std::time_t utc_seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm* local = std::localtime(&utc_seconds);
  if (local == nullptr) return 0;
  // The local calendar fields read as if they were UTC, less the real UTC.
  using namespace std::chrono;
  const std::tm fields = *local;
  const sys_days day = year{fields.tm_year + 1900} / (fields.tm_mon + 1) / fields.tm_mday;
  const std::int64_t as_utc = duration_cast<seconds>(day.time_since_epoch()).count() +
                              fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  return (as_utc - static_cast<std::int64_t>(utc_seconds)) * 1000;
}

LocalMs local_ms(std::chrono::system_clock::time_point when, std::int64_t offset_ms) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(when.time_since_epoch()).count() + offset_ms;
}

std::string date_time(LocalMs at) {
  using namespace std::chrono;
  std::int64_t days = at / kMsPerDay;
  if (at % kMsPerDay < 0) --days;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  std::string out;
  out.reserve(23);
  put_digits(out, static_cast<int>(date.year()), 4);
  out.push_back('-');
  put_digits(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  put_digits(out, static_cast<unsigned>(date.day()), 2);
  out.push_back(' ');
  put_time(out, at);
  return out;
}

std::string time_of_day(LocalMs at) {
  std::string out;
  out.reserve(12);
  put_time(out, at);
  return out;
}

std::string hex(std::string_view bytes) { return tamiro::hex::spaced(bytes); }

std::string printable(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) c = '.';
  }
  return out;
}

std::string reply_sum(std::string_view bytes) {
  const std::size_t stx = bytes.find(static_cast<char>(protocol::kStx));
  if (stx == std::string_view::npos) return "no frame to check";
  const std::size_t etx = bytes.find(static_cast<char>(protocol::kEtx), stx + 1);
  if (etx == std::string_view::npos) return "no frame to check";
  if (bytes.size() - etx - 1 < 2) return "no check bytes";
  const std::uint16_t expected = protocol::checksum(bytes.substr(stx, etx - stx + 1));
  const auto high = static_cast<unsigned char>(bytes[etx + 1]);
  const auto low = static_cast<unsigned char>(bytes[etx + 2]);
  if (expected == (high << 8 | low)) return "sum right";
  return "sum wrong, expected " + tamiro::hex::word(expected);
}

std::string event(LocalMs at, std::string_view side, std::string_view kind, std::string_view text) {
  std::string line = date_time(at);
  line.reserve(line.size() + side.size() + kind.size() + text.size() + 3);
  line += ' ';
  line += side;
  line += ' ';
  line += kind;
  if (!text.empty()) {
    line += ' ';
    line += text;
  }
  return line;
}

std::string frame(LocalMs at, std::string_view side, std::string_view kind, LocalMs begin,
                  LocalMs end, std::string_view bytes, std::string_view outcome) {
  std::string text = time_of_day(begin);
  text += '-';
  text += time_of_day(end);
  text += ' ';
  text += std::to_string(bytes.size());
  text += bytes.size() == 1 ? " byte " : " bytes ";
  if (!bytes.empty()) {
    text += hex(bytes);
    text += ' ';
  }
  text += '|';
  text += printable(bytes);
  text += '|';
  if (!outcome.empty()) {
    text += ' ';
    text += outcome;
  }
  return event(at, side, kind, text);
}

bool read_event(std::string_view line, std::string_view& side, std::string_view& kind,
                std::string_view& text) {
  std::string_view parts[3];  // the date, the time, the side
  for (std::string_view& part : parts) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    part = line.substr(0, blank);
    line.remove_prefix(blank + 1);
  }
  side = parts[2];
  const std::size_t blank = line.find(' ');
  kind = line.substr(0, blank);
  text = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return true;
}

bool is_frame_text(std::string_view text) {
  constexpr std::string_view kShape = "00:00:00.000-00:00:00.000 ";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (is_digit(kShape[i]) ? !is_digit(text[i]) : text[i] != kShape[i]) return false;
  }
  return true;
}

bool read_frame(std::string_view text, std::string& bytes, std::string_view& outcome) {
  if (!is_frame_text(text)) return false;
  text.remove_prefix(26);  // the times and their blank
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size() && is_digit(text[i]) && i < 9) {
    count = count * 10 + static_cast<std::size_t>(text[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  text.remove_prefix(i);
  for (std::string_view word : {" bytes ", " byte "}) {
    if (text.substr(0, word.size()) == word) {
      text.remove_prefix(word.size());
      break;
    }
    if (word == " byte ") return false;
  }
  bytes.clear();
  // Three characters a byte: a count beyond what the line holds reserves
  // nothing more (it fails below).
  bytes.reserve(std::min(count, text.size() / 3));
  for (std::size_t k = 0; k < count; ++k) {
    if (text.size() < 3 || hex_value(text[0]) < 0 || hex_value(text[1]) < 0 || text[2] != ' ') {
      return false;
    }
    bytes.push_back(static_cast<char>(hex_value(text[0]) << 4 | hex_value(text[1])));
    text.remove_prefix(3);
  }
  // Then the same bytes as text between bars, one character each.
  if (text.size() < count + 2 || text[0] != '|' || text[count + 1] != '|') return false;
  text.remove_prefix(count + 2);
  outcome = text.substr(0, 1) == " " ? text.substr(1) : text;
  return true;
}

std::string content(std::string_view path, std::string_view bytes, std::uint64_t size) {
  std::string text = std::to_string(size) + " bytes ";
  if (bytes.size() != size) text += "(first " + std::to_string(bytes.size()) + ") ";
  text.reserve(text.size() + path.size() + 2 + bytes.size() * 3);
  text += path;
  text += ':';
  if (!bytes.empty()) {
    text += ' ';
    text += hex(bytes);
  }
  return text;
}

std::string no_content(std::string_view path) { return "none " + std::string(path); }

namespace {

// A decimal count at the start of `text` (taken off it); false when none.
bool take_count(std::string_view& text, std::uint64_t& value) {
  std::size_t i = 0;
  value = 0;
  while (i < text.size() && is_digit(text[i]) && i < 18) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++i;
  }
  text.remove_prefix(i);
  return i > 0;
}

}  // namespace

bool read_content(std::string_view text, Content& content) {
  content = Content{};
  if (text.substr(0, 5) == "none ") return true;
  if (!take_count(text, content.size) || text.substr(0, 7) != " bytes ") return false;
  text.remove_prefix(7);
  std::uint64_t kept = content.size;
  if (text.substr(0, 7) == "(first ") {
    text.remove_prefix(7);
    if (!take_count(text, kept) || text.substr(0, 2) != ") " || kept > content.size) return false;
    text.remove_prefix(2);
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view digits = text.substr(colon + 1);
  // Three characters a byte, the first one a blank.
  if (digits.size() != kept * 3) return false;
  content.bytes.reserve(static_cast<std::size_t>(kept));
  for (std::size_t i = 0; i < digits.size(); i += 3) {
    if (digits[i] != ' ' || hex_value(digits[i + 1]) < 0 || hex_value(digits[i + 2]) < 0) {
      return false;
    }
    content.bytes.push_back(
        static_cast<char>(hex_value(digits[i + 1]) << 4 | hex_value(digits[i + 2])));
  }
  content.present = true;
  return true;
}

}  // namespace tamiro::trace_line
