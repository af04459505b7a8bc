// The emulator's line counters (frames, bytes in and out) as its database
// holds them, for the benchmarks that count what crossed the line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "emulator/store.h"

namespace tamiro::bench {

// The counters of the database at `db`, read in a transaction of their own;
// nothing when it cannot be opened or read.
inline std::optional<emulator::LineStats> line_stats(const std::filesystem::path& db) {
  std::string problem;
  auto store = emulator::Store::open(db, {}, problem);
  if (!store || !store->begin()) return std::nullopt;
  auto state = store->load_state();
  store->rollback();
  if (!state) return std::nullopt;
  return state->stats;
}

}  // namespace tamiro::bench
