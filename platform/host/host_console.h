// The process's console for code page 850 texts.
//
// Written to a terminal whose locale is UTF-8, the bytes are converted to
// UTF-8 so they read right; written anywhere else (a pipe, a file) they go
// out as they are. clear() sends the ANSI clear only to a terminal. A wait
// for a key waits only when standard input is a terminal (one byte, read in
// non-canonical mode without echo, the terminal's settings restored after);
// otherwise it returns at once, so an unattended run never hangs.
//
// The default console is the process's standard output and input, and the
// locale is the environment's (LC_ALL / LC_CTYPE / LANG), looked at once
// when the console is built; the process's own locale is left as it was.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/cp850.h"

namespace tamiro {

// True when the environment's locale uses UTF-8 for characters.
bool environment_locale_is_utf8();

class HostConsole {
 public:
  // Standard output and input, the environment's locale.
  HostConsole();
  // Writes to `out_fd` and waits for keys on `in_fd`; `utf8_locale` stands
  // for the locale's verdict. The descriptors stay the caller's.
  HostConsole(int out_fd, int in_fd, bool utf8_locale);

  void print(std::string_view cp850_text);
  void clear();
  void wait_key();

  // The text goes out converted to UTF-8.
  bool converts() const { return convert_; }

 private:
  void write_all(std::string_view bytes);

  int out_fd_;
  int in_fd_;
  bool out_is_terminal_ = false;
  bool convert_ = false;
};

}  // namespace tamiro
