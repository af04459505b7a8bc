// torvi-emu's system parts on Windows (emulator/tool/emu_system.h), and the
// pseudo-terminal server's place (emulator/tool/pty_server.h): Windows has
// no pseudo-terminals, so "serve" takes only a COM port (--device), the
// command line does not offer "replay", and PtyServer::open() only says
// why.
#include "emulator/tool/emu_system.h"

#include <io.h>
#include <windows.h>

#include <filesystem>
#include <ostream>
#include <utility>

#include "emulator/tool/pty_server.h"
#include "platform/host/host_error.h"

namespace tamiro::emulator {

bool serves_pseudo_terminals() { return false; }

bool stop_requested(int stop_fd) {
  if (stop_fd < 0) return false;
  const auto pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(stop_fd));
  DWORD waiting = 0;
  if (pipe == INVALID_HANDLE_VALUE ||
      !::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr))
    return true;  // the pipe has gone: nothing can ask any more, so stop
  return waiting > 0;
}

void wait_for_stop(int stop_fd) {
  if (stop_fd < 0) return;
  char byte;
  ::_read(stop_fd, &byte, 1);
}

std::optional<std::string> read_user_file(const std::string& path, std::size_t limit,
                                          std::string& problem) {
  // The name as the command line gave it, in the system's code page.
  const std::filesystem::path name(path);
  HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = system_reason(static_cast<int>(::GetLastError()));
    return std::nullopt;
  }
  // A console, a pipe or a device (CON, NUL, COM1, \\.\pipe\...) is no file.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    problem = "is not a regular file (a pipe or a device), and is not read";
    ::CloseHandle(file);
    return std::nullopt;
  }
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (!::ReadFile(file, text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr)) {
      problem = system_reason(static_cast<int>(::GetLastError()));
      ::CloseHandle(file);
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(file);
  text.resize(got);
  return text;
}

namespace {

constexpr const char* kNoPseudoTerminals =
    "Windows has no pseudo-terminals: on Windows the emulator is tamiro.exe's "
    "COM1=EMULADOR";

}  // namespace

std::unique_ptr<PtyServer> PtyServer::open(ServeOptions, std::string& problem, bool& link_in_use) {
  link_in_use = false;
  problem = kNoPseudoTerminals;
  return nullptr;
}

std::unique_ptr<PtyServer> PtyServer::open(ServeOptions options, std::string& problem) {
  bool link_in_use = false;
  return open(std::move(options), problem, link_in_use);
}

PtyServer::~PtyServer() = default;

bool PtyServer::serve(int) { return false; }

}  // namespace tamiro::emulator
