// torvi-emu's system parts on Windows (emulator/tool/emu_system.h), and the
// pseudo-terminal server's place: Windows has none, so the command line
// offers no "serve" and PtyServer::open() only says why.
#include <io.h>

#include "emulator/tool/emu_system.h"
#include "emulator/tool/pty_server.h"

namespace tamiro::emulator {

bool serves_pseudo_terminals() { return false; }

void wait_for_stop(int stop_fd) {
  if (stop_fd < 0) return;
  char byte;
  ::_read(stop_fd, &byte, 1);
}

std::unique_ptr<PtyServer> PtyServer::open(ServeOptions, std::string& problem) {
  problem =
      "Windows has no pseudo-terminals: on Windows the emulator is tamiro.exe's "
      "COM1=EMULADOR";
  return nullptr;
}

PtyServer::~PtyServer() = default;

bool PtyServer::serve(int) { return false; }

}  // namespace tamiro::emulator
