/*
 * Maps fault kinds to their words and back through one table searched in both directions, and
 * decodes hex text into raw bytes.
 */
#include "emulator/faults.h"

#include <array>
#include <utility>

namespace tamiro::emulator {

namespace {

constexpr std::array<std::pair<FaultKind, std::string_view>, 6> kNames = {{
    {FaultKind::kBusy, "busy"},
    {FaultKind::kNoAnswer, "no-answer"},
    {FaultKind::kNak, "nak"},
    {FaultKind::kNoise, "noise"},
    {FaultKind::kCorrupt, "corrupt"},
    {FaultKind::kError, "error"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view fault_name(FaultKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "?";
}

std::optional<FaultKind> fault_kind(std::string_view name) {
  for (const auto& [k, n] : kNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

// Each pair of digits makes one byte, high digit first: "1f" gives 1 * 16 + 15 = 31. An odd length
// or a single bad digit rejects the whole text, while an empty text gives an empty string, not
// nullopt.
std::optional<std::string> parse_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_value(hex[i]);
    int low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace tamiro::emulator
