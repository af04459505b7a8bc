// The emulator's own files in the working folder (its database and the
// database's log and index, its lock file, the paper roll) are plain files:
// a regular file with one name. A symbolic link (or, on Windows, any
// reparse point) planted under one of their names is not followed, a file
// with other names (a hard link) is not written through, and a FIFO, a
// device or a directory is refused without waiting on it. The texts say
// which, after the file's name.
#pragma once

#include <filesystem>
#include <string>

namespace tamiro::emulator {

inline constexpr const char* kIsLink = "is a symbolic link, which is not followed";
inline constexpr const char* kHasOtherNames =
    "has other names (hard links), and is not written through them";
inline constexpr const char* kNotRegular =
    "is not a regular file (a FIFO, a device or a directory), and is not opened";

// Looks at `path` itself, without following a link or opening it: empty
// when nothing is there or it is a plain file, else why it is refused.
std::string plain_file_refusal(const std::filesystem::path& path);

}  // namespace tamiro::emulator
