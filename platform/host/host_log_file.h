// The host's log file (LogFile of link/platform.h, which HostSystem's
// open_log_file gives): a file that several processes append to at once
// (the run's trace, shared by the tills of one shop).
//
// open() appends to the file, creating it when missing, and never follows
// a link planted under its name: a link, dangling or not, is refused and
// its target is neither created nor written. Besides a regular file, a
// character device (/dev/null, a terminal such as /dev/pts/3 or /dev/tty)
// may be named; anything else (a directory, a FIFO, a socket) is refused.
// On Windows a reparse point (a symbolic link or a junction) under the name
// is refused in the same way.
//
// append() hands a line to the system in one write at the end of the file,
// whatever its length, so the lines of processes writing at once never
// interleave (nothing is buffered in between).
//
// rotate() renames the file to another name when it has grown past a
// bound, under an exclusive lock on the file: of several processes that
// find the same file past its bound at the same moment, only the first
// renames it, and the others, finding the name no longer theirs, leave
// alone the fresh file that may stand there by then. So a rotation never
// replaces a full generation with a fresh one.
//
// Failures are "<full name>: <system reason>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "link/platform.h"

namespace tamiro {

class HostLogFile final : public LogFile {
 public:
  // nullptr when the file cannot be opened; `problem` then says why.
  static std::unique_ptr<HostLogFile> open(const std::filesystem::path& path, std::string& problem);
  ~HostLogFile() override;
  HostLogFile(const HostLogFile&) = delete;
  HostLogFile& operator=(const HostLogFile&) = delete;

  // Appends `bytes` in one write. False when it could not be written whole.
  bool append(std::string_view bytes) override;

  // When the file is a regular file of more than `max_bytes`, still under
  // the name it was opened by, renames it to `rotated` (replacing an older
  // one). True when it was renamed.
  bool rotate(std::uint64_t max_bytes, const std::filesystem::path& rotated) override;

  const std::filesystem::path& path() const override { return path_; }

 private:
  HostLogFile(std::filesystem::path path, std::intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // the descriptor, or on Windows the handle
};

}  // namespace tamiro
