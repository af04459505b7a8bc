// The layout of one trace line, shared by tamiro's run trace and torvi-emu's
// log, so that the two ends of a serial line can be read side by side.
//
// Every line is
//
//   <date> <time with milliseconds> <side> <kind> <text>
//
// for example
//
//   2026-12-25 09:31:02.143 tamiro send 09:31:02.121-09:31:02.143 11 bytes 02 31 32 33 34 31 33 30
//   03 01 63 |.1234130..c| sent
//
// <side> names the program ("tamiro", "torvi-emu"); <kind> is one word
// ("start", "command", "send", "reply", "file", "profile", "console",
// "exit", ...). A frame line's text is the time the frame began and ended,
// its length, its bytes in hexadecimal, the same bytes as printable text
// between bars (0x20-0x7E as they are, every other byte as "."), and what
// came of it.
//
// Times are local wall-clock milliseconds: milliseconds since the epoch with
// the local zone's offset already added (LocalMs). Everything here is pure
// except local_offset_ms(), which asks the C library for the zone once; the
// owner of a log calls it when the log is opened and keeps the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamiro::trace_line {

using LocalMs = std::int64_t;

// The local zone's offset from UTC at `when`, in milliseconds.
std::int64_t local_offset_ms(std::chrono::system_clock::time_point when);
// `when` as local wall-clock milliseconds, given the zone's offset.
LocalMs local_ms(std::chrono::system_clock::time_point when, std::int64_t offset_ms);

// "2026-12-25 09:31:02.143" and "09:31:02.143".
std::string date_time(LocalMs at);
std::string time_of_day(LocalMs at);

// "02 31 32": each byte as two hexadecimal digits, one blank between
// (hex::spaced of wire/hex.h, the frame line's field).
std::string hex(std::string_view bytes);
// Bytes 0x20-0x7E as they are, every other byte as ".".
std::string printable(std::string_view bytes);

// "<date> <time> <side> <kind> <text>" (no line end).
std::string event(LocalMs at, std::string_view side, std::string_view kind, std::string_view text);

// What a reply's check bytes say, read from the bytes as they came off the
// line: the frame from its first STX (after any noise and the DC4) to the
// first ETX after it, and the two bytes after that ETX, which should be the
// 16-bit sum of the frame, high byte first. "sum right"; "sum wrong,
// expected 01a5" (the sum the frame has, in hexadecimal); "no check bytes"
// (fewer than two after the ETX); "no frame to check" (no STX, or no ETX
// after it).
std::string reply_sum(std::string_view bytes);

// A frame line: the event's text is
// "<begin>-<end> <n> bytes <hex> |<printable>| <outcome>".
std::string frame(LocalMs at, std::string_view side, std::string_view kind, LocalMs begin,
                  LocalMs end, std::string_view bytes, std::string_view outcome);

// Reading lines back (torvi-emu replay reads tamiro's trace so):
// read_event() takes a line as event() writes it apart into its side, kind
// and text (the views point into `line`); false for a line of another
// layout. is_frame_text() tells a frame line's text by the times it begins
// with ("hh:mm:ss.mmm-hh:mm:ss.mmm "). read_frame() gives the bytes and the
// outcome of a frame line's text as frame() writes it; false when it is not
// one, or when its count, its hexadecimal and its printable text do not
// agree.
bool read_event(std::string_view line, std::string_view& side, std::string_view& kind,
                std::string_view& text);
bool is_frame_text(std::string_view text);
bool read_frame(std::string_view text, std::string& bytes, std::string_view& outcome);

// A file's content line (the kinds "commandfile", "profilefile",
// "returnfile", "reductionfile": what the lab needs to run a till's
// commands again): the event's text is
// "<size> bytes <path>: <hex>" when the whole file is given,
// "<size> bytes (first <kept>) <path>: <hex>" when only its first `kept`
// bytes are, and "none <path>" for a file that was not there. The path
// may hold any byte but a line end; the hexadecimal field holds no colon,
// so the last colon ends the path.
std::string content(std::string_view path, std::string_view bytes, std::uint64_t size);
std::string no_content(std::string_view path);

struct Content {
  bool present = false;    // false: "none"
  std::uint64_t size = 0;  // the file's size
  std::string bytes;       // all of them, or the first ones kept
  bool whole() const { return bytes.size() == size; }
};
// Reads a content line's text back; false when it is not one (or its
// count and its bytes do not agree).
bool read_content(std::string_view text, Content& content);

}  // namespace tamiro::trace_line
