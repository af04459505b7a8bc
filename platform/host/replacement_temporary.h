// The temporary files of HostFiles::replace_file, the same on both systems.
//
// A replacement of the file NAME writes ".NAME.XXXXXX" beside it (six
// letters or digits chosen at random), then renames it over NAME. A run
// killed in between leaves its temporary behind; the next replacement in
// that directory removes every temporary of NAME that is stale: last
// written kStaleTemporaryAge or more ago, and not held by a live writer (a
// writer renames its own within a moment, and holds it meanwhile: a flock
// on Linux, the file open without sharing on Windows, where it then cannot
// be deleted).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace tamiro {

inline constexpr std::chrono::seconds kStaleTemporaryAge{2};
// The random letters and digits at the end of a temporary's name.
inline constexpr std::size_t kTemporaryNameRandom = 6;

// ".NAME." for the target NAME (the temporary's name without its random
// letters).
std::filesystem::path::string_type temporary_prefix(const std::filesystem::path& target_name);

// Whether `path` is a temporary of a replacement of `target_name` that has
// been left long enough to be a killed run's: a regular file (no link)
// named ".NAME.XXXXXX", last written kStaleTemporaryAge or more ago.
bool stale_temporary(const std::filesystem::path& path, const std::filesystem::path& target_name);

}  // namespace tamiro
