// torvi-emu: the TORVI printer emulator as a process (see emulator/README.md).
//
// For the commands that run until they are stopped (serve, web, replay),
// SIGINT and SIGTERM are blocked and read from a signalfd, so "serve"
// finishes the reply it is sending, removes its link and exits cleanly.
// Every other command keeps their default: it ends at once.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "emulator/tool/emu_commands.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  int stop_fd = -1;
  if (tamiro::emulator::runs_until_stopped(arguments)) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (stop_fd < 0) {
      std::cerr << "torvi-emu: cannot watch for SIGINT and SIGTERM\n";
      return 1;
    }
  }
  int status = tamiro::emulator::run_torvi_emu(arguments, std::cout, std::cerr, stop_fd);
  if (stop_fd >= 0) close(stop_fd);
  return status;
}
