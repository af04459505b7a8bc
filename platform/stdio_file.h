// A File on a C stdio stream, with the DOS text-mode reading of line ends.
//
// Both hosts open their files as stdio streams (fopen on Linux, _wfopen on
// Windows) in binary mode; this class gives them the File interface of
// link/platform.h. It owns the stream and closes it when destroyed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "link/platform.h"

namespace tamiro {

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
  StdioFile(std::FILE* stream, bool text) : stream_(stream), text_(text) {}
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
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  }

  long tell() override { return std::ftell(stream_); }
  bool seek(long offset) override { return std::fseek(stream_, offset, SEEK_SET) == 0; }

  bool close() override {
    if (stream_ == nullptr) return true;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    return ok;
  }

 private:
  std::FILE* stream_;
  bool text_;
};

}  // namespace tamiro
