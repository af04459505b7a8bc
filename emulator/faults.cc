/*
 * Translates fault kinds to their names and back by searching one shared table, so both directions
 * agree.
 */
#include "emulator/faults.h"

#include <array>
#include <utility>

namespace tamiro::emulator {

namespace {

// A new kind needs a row here and a larger array size.
constexpr std::array<std::pair<FaultKind, std::string_view>, 6> kNames = {{
    {FaultKind::kBusy, "busy"},
    {FaultKind::kNoAnswer, "no-answer"},
    {FaultKind::kNak, "nak"},
    {FaultKind::kNoise, "noise"},
    {FaultKind::kCorrupt, "corrupt"},
    {FaultKind::kError, "error"},
}};

}  // namespace

std::string_view fault_name(FaultKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "?";
}

// The match is exact and case-sensitive; an unlisted name gives nullopt.
std::optional<FaultKind> fault_kind(std::string_view name) {
  for (const auto& [k, n] : kNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

}  // namespace tamiro::emulator
