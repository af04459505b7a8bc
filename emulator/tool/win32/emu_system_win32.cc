// torvi-emu's system parts on Windows (emulator/tool/emu_system.h), and the
// pseudo-terminal server's place (emulator/tool/pty_server.h): Windows has
// no pseudo-terminals, so "serve" takes only a COM port (--device), the
// command line does not offer "replay", and PtyServer::open() only says
// why.
#include "emulator/tool/emu_system.h"

#include <io.h>
#include <windows.h>

#include <ostream>
#include <utility>

#include "emulator/tool/pty_server.h"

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
