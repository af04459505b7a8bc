// A File on a C stdio stream, with the DOS text-mode reading of line ends.
//
// Both hosts open their files as stdio streams (fopen on Linux, _wfopen on
// Windows) in binary mode; this class gives them the File interface of
// link/platform.h. It owns the stream and closes it when destroyed.
#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "link/platform.h"

namespace tamiro {

// The file operations a fault hook sees (tests of what a failed or
// interrupted operation leaves on disk; platform/host/host_files.h).
enum class FileOperation { kOpen, kWrite, kClose, kSync, kRename, kRemove };

// The binary stdio mode ("rb", "wb", "r+b", "ab") that opens a file for
// `mode`; `text` tells whether reads turn CR LF into "\n".
inline const char* stdio_mode(FileMode mode, bool& text) {
  text = mode == FileMode::kReadText || mode == FileMode::kReadWrite;
  switch (mode) {
    case FileMode::kWrite:
      return "wb";
    case FileMode::kReadWrite:
      return "r+b";
    case FileMode::kAppend:
      return "ab";
    case FileMode::kReadBinary:
    case FileMode::kReadText:
      break;
  }
  return "rb";
}

class StdioFile final : public File {
 public:
  // Told the error number of a write, flush or close that failed (the
  // first failure's when a later call only finds the stream's error flag).
  using FailureSink = std::function<void(int error_number)>;
  // `check`, when given, is asked before each write and close (a test's
  // fault hook: false makes the call fail, a write after putting half its
  // bytes down); the stream is then unbuffered, so a write reaches the file
  // when it is made.
  using Check = std::function<bool(FileOperation)>;

  StdioFile(std::FILE* stream, bool text, FailureSink on_failure = nullptr, Check check = {})
      : stream_(stream), text_(text), on_failure_(std::move(on_failure)), check_(std::move(check)) {
    if (check_) std::setvbuf(stream_, nullptr, _IONBF, 0);
  }
  ~StdioFile() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }

  int read_byte() override {
    int c = std::fgetc(stream_);
    if (c == EOF) return std::ferror(stream_) ? kReadError : kEndOfFile;
    return c;
  }

  bool read_line(std::string& line, std::size_t max_chars) override {
    line.clear();
    while (line.size() < max_chars) {
      int c = std::fgetc(stream_);
      if (c == EOF) break;
      if (text_ && c == '\r') {
        int next = std::fgetc(stream_);
        if (next == '\n') {
          c = '\n';
        } else if (next != EOF) {
          std::ungetc(next, stream_);
        }
      }
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line.empty();
  }

  bool write(std::string_view bytes) override {
    if (bytes.empty()) return true;
    errno = 0;
    if (check_ && !check_(FileOperation::kWrite)) {
      std::fwrite(bytes.data(), 1, bytes.size() / 2, stream_);
      if (errno == 0) errno = EIO;
      return check(false);
    }
    return check(std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size());
  }

  long tell() override { return std::ftell(stream_); }
  bool seek(long offset) override { return std::fseek(stream_, offset, SEEK_SET) == 0; }
  bool flush() override {
    errno = 0;
    return check(std::fflush(stream_) == 0);
  }

  bool close() override {
    if (stream_ == nullptr) return true;
    errno = 0;
    bool ok = !check_ || check_(FileOperation::kClose);
    ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && ok;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    return check(ok);
  }

 private:
  bool check(bool ok) {
    if (ok) return true;
    if (errno != 0 && first_error_ == 0) first_error_ = errno;
    int error = errno != 0 ? errno : first_error_;
    if (error == 0) error = EIO;
    if (on_failure_) on_failure_(error);
    return false;
  }

  std::FILE* stream_;
  bool text_;
  FailureSink on_failure_;
  Check check_;
  int first_error_ = 0;  // errno of the first failure
};

}  // namespace tamiro
