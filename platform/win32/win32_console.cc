// HostConsole on Windows.
//
// Written to a console, a code page 850 text is converted to UTF-16 and
// written with WriteConsoleW, so it reads right whatever the console's
// code page is. Written anywhere else (a pipe, a file) the bytes go out as
// they are, as on Linux. The clear-screen and the wait for a key act only
// on a console: a POS application that starts tamiro.exe hidden, with its
// standard handles on pipes or on nothing, never waits for a key press.
#include <io.h>
#include <windows.h>

#include "platform/host/cp850.h"
#include "platform/host/host_console.h"

namespace tamiro {
namespace {

constexpr int kStdinFd = 0;
constexpr int kStdoutFd = 1;

HANDLE handle_of(int fd) {
  intptr_t handle = ::_get_osfhandle(fd);
  return handle == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

}  // namespace

// Windows gives a console its text as UTF-16; no locale decides anything.
bool environment_locale_is_utf8() { return false; }

HostConsole::HostConsole() : HostConsole(kStdoutFd, kStdinFd, false) {}

HostConsole::HostConsole(int out_fd, int in_fd, bool /*utf8_locale*/)
    : out_fd_(out_fd), in_fd_(in_fd) {
  out_is_terminal_ = is_console(handle_of(out_fd_));
  convert_ = out_is_terminal_;
}

void HostConsole::write_all(std::string_view bytes) {
  HANDLE out = handle_of(out_fd_);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(bytes.size() - done > 65536 ? 65536 : bytes.size() - done);
    DWORD written = 0;
    if (!::WriteFile(out, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return;  // a console that cannot be written to loses the text
    }
    done += written;
  }
}

void HostConsole::print(std::string_view cp850_text) {
  if (!convert_) {
    write_all(cp850_text);
    return;
  }
  HANDLE out = handle_of(out_fd_);
  std::u16string text = cp850_to_utf16(cp850_text);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD chunk = static_cast<DWORD>(text.size() - done > 8192 ? 8192 : text.size() - done);
    DWORD written = 0;
    if (!::WriteConsoleW(out, reinterpret_cast<const wchar_t*>(text.data() + done), chunk, &written,
                         nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

void HostConsole::clear() {
  if (!out_is_terminal_) return;
  HANDLE out = handle_of(out_fd_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home{0, 0};
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(out, L' ', cells, home, &done);
  ::FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &done);
  ::SetConsoleCursorPosition(out, home);
}

void HostConsole::wait_key() {
  HANDLE in = handle_of(in_fd_);
  if (!is_console(in)) return;
  // One key press, read as an input event: nothing is echoed and the
  // console's modes stay as they are.
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!::ReadConsoleInputW(in, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace tamiro
