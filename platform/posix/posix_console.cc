#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/host/host_console.h"

namespace tamiro {
namespace {

// Home the cursor and clear the screen.
constexpr std::string_view kAnsiClear = "\x1b[H\x1b[2J";

}  // namespace

bool environment_locale_is_utf8() {
  // Looks at the environment's locale and puts the process's back, so the
  // rest of the program keeps the "C" rules it was written for.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

HostConsole::HostConsole() : HostConsole(STDOUT_FILENO, STDIN_FILENO, false) {
  if (out_is_terminal_) convert_ = environment_locale_is_utf8();
}

HostConsole::HostConsole(int out_fd, int in_fd, bool utf8_locale) : out_fd_(out_fd), in_fd_(in_fd) {
  out_is_terminal_ = ::isatty(out_fd_) == 1;
  convert_ = out_is_terminal_ && utf8_locale;
}

void HostConsole::write_all(std::string_view bytes) {
  std::size_t done = 0;
  int stalls = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls++ < 50) {
      // A non-blocking console that is full: wait a little for room.
      pollfd p{out_fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return;  // a console that cannot be written to loses the text
  }
}

void HostConsole::print(std::string_view cp850_text) {
  if (convert_) {
    write_all(cp850_to_utf8(cp850_text));
  } else {
    write_all(cp850_text);
  }
}

void HostConsole::clear() {
  if (out_is_terminal_) write_all(kAnsiClear);
}

void HostConsole::wait_key() {
  if (::isatty(in_fd_) != 1) return;
  termios saved{};
  if (::tcgetattr(in_fd_, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) return;
  for (;;) {
    unsigned char key = 0;
    ssize_t n = ::read(in_fd_, &key, 1);
    if (n == 1 || n == 0) break;  // a key, or the terminal has gone
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A terminal opened non-blocking: sleep on it until a key comes.
      pollfd p{in_fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
      continue;
    }
    break;
  }
  ::tcsetattr(in_fd_, TCSANOW, &saved);
}

}  // namespace tamiro
