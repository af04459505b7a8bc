// A file opened for reading only when it is a regular file: a FIFO or a
// device planted under its name is refused at once, never waited on (on
// Linux it is opened without blocking and looked at with fstat before a
// byte is read). One body per system: posix/regular_file_posix.cc and
// win32/regular_file_win32.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tamiro::emulator {

class RegularFile {
 public:
  // nullptr with `problem` when it cannot be opened or is not a regular file.
  static std::unique_ptr<RegularFile> open(const std::filesystem::path& path, std::string& problem);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Up to `count` bytes: how many (0 at the end), -1 on a failure.
  std::int64_t read(char* bytes, std::size_t count);

 private:
  RegularFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  std::intptr_t handle_;
  std::uint64_t size_;
};

}  // namespace tamiro::emulator
