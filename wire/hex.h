// Bytes as hexadecimal text and back, for everything that shows or reads the
// line's bytes: the run's trace and torvi-emu's log ("02 31 32"), the
// check sum in a trace or a line check ("01a5"), the emulator's fault
// options ("0315"), escapes in texts ("\x1b", "\u001b") and random tokens.
//
// Digits are written in lower case; both cases are read. Everything here is
// pure and bounded by its input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamiro::hex {

// Appends the byte's two digits ("0a") to `out`.
void append(std::string& out, unsigned char byte);

// "02 31 32": each byte as two digits, one blank between.
std::string spaced(std::string_view bytes);
// "023132": each byte as two digits, nothing between.
std::string joined(std::string_view bytes);
// "01a5": a 16-bit number as four digits.
std::string word(std::uint16_t value);

// The value of one digit, or -1 when `c` is none.
int digit_value(char c);
// The bytes of a text of digit pairs ("0315" gives 03 15); nothing when its
// length is odd or it holds anything but digits.
std::optional<std::string> parse(std::string_view digits);

}  // namespace tamiro::hex
