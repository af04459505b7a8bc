// torvi-emu.exe: the TORVI printer emulator's tools on Windows (see
// emulator/README.md; "serve" is Linux's).
//
// For "web", which runs until it is stopped, Ctrl-C, Ctrl-Break and the
// console's closing are turned into a byte on a pipe, the same stop that
// it waits on as it waits on a signalfd on Linux, so the view stops its
// server and exits cleanly. Every other command ends at once on them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "emulator/tool/emu_commands.h"

namespace {

// The pipe's writing end, for the handler that the system calls on its own
// thread (it takes no argument of ours).
int stop_writer = -1;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (stop_writer >= 0) ::_write(stop_writer, "s", 1);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int stop[2];
  if (::_pipe(stop, 64, _O_BINARY | _O_NOINHERIT) != 0) {
    std::cerr << "torvi-emu: cannot make the pipe that Ctrl-C stops it through\n";
    return 1;
  }
  stop_writer = stop[1];
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool watched = tamiro::emulator::runs_until_stopped(arguments);
  if (watched) ::SetConsoleCtrlHandler(on_console_event, TRUE);
  int status = tamiro::emulator::run_torvi_emu(arguments, std::cout, std::cerr, stop[0]);
  if (watched) ::SetConsoleCtrlHandler(on_console_event, FALSE);
  return status;
}
