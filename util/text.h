// Small text helpers every layer uses: a bounded piece of a text, a fixed
// buffer read as a C text, and ASCII letter case.
//
// Everything here works on views: the results borrow the caller's bytes and
// live as long as they do. No function reads past the end of what it is
// given, whatever the position or length asked for. Letter case is ASCII
// only (a-z and A-Z): the code page 850 letters above 0x7F are left as they
// are, as the program has always compared names and keys.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tamiro {

// `length` characters of `text` from `position`, fewer (or none) where the
// text ends first.
constexpr std::string_view take(std::string_view text, std::size_t position, std::size_t length) {
  if (position >= text.size()) return {};
  return text.substr(position, length);
}

// `bytes` up to its first NUL, or all of it when it holds none.
constexpr std::string_view c_text(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

// A fixed buffer up to its first NUL, or all of it when it holds none.
template <std::size_t N>
constexpr std::string_view c_text(const std::array<char, N>& buffer) {
  return c_text(std::string_view(buffer.data(), N));
}

// `c` in upper case when it is a letter a-z, else `c` itself.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with its letters a-z in upper case.
inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// True when `a` and `b` are the same text but for the case of ASCII letters.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace tamiro
