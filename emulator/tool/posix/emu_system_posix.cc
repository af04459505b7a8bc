// torvi-emu's system parts on Linux (emulator/tool/emu_system.h).
#include "emulator/tool/emu_system.h"

#include <poll.h>

#include <cerrno>

namespace tamiro::emulator {

bool serves_pseudo_terminals() { return true; }

bool stop_requested(int stop_fd) {
  if (stop_fd < 0) return false;
  pollfd stop = {stop_fd, POLLIN, 0};
  return ::poll(&stop, 1, 0) > 0 && (stop.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void wait_for_stop(int stop_fd) {
  if (stop_fd < 0) return;
  pollfd stop = {stop_fd, POLLIN, 0};
  while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace tamiro::emulator
