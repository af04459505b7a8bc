// torvi-emu's system parts on Windows (emulator/tool/emu_system.h), and the
// pseudo-terminal server's place (emulator/tool/pty_server.h): Windows has
// no pseudo-terminals, so the command line offers neither "serve" nor
// "replay", and PtyServer::open() only says why.
#include "emulator/tool/emu_system.h"

#include <io.h>

#include <ostream>
#include <utility>

#include "emulator/tool/pty_server.h"

namespace tamiro::emulator {

bool serves_pseudo_terminals() { return false; }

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
