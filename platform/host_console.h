// The process's console for code page 850 texts.
//
// Written to a terminal whose locale is UTF-8, the bytes are converted to
// UTF-8 so they read right; written anywhere else (a pipe, a file) they go
// out as they are. A wait for a key waits only when standard input is a
// terminal (the key is read without echo); otherwise it returns at once, so
// an unattended run never hangs.
#pragma once

#include <string>
#include <string_view>

namespace tamiro {

// The UTF-8 form of a code page 850 text.
std::string cp850_to_utf8(std::string_view text);

class HostConsole {
 public:
  HostConsole();
  void print(std::string_view cp850_text);
  void clear();
  void wait_key();

 private:
  bool convert_ = false;
};

}  // namespace tamiro
