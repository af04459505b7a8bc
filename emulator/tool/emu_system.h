// What torvi-emu's commands take from the system they are built for, one
// body per system, chosen by the build: posix/emu_system_posix.cc (Linux)
// and win32/emu_system_win32.cc (Windows, which has no pseudo-terminals:
// there "serve" only takes a COM port, --device, and "replay" is not
// offered).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tamiro::emulator {

// True where "serve" can put the printer on a pseudo-terminal.
bool serves_pseudo_terminals();

// True when `stop_fd` has become readable (the stop was asked for); it
// does not wait.
bool stop_requested(int stop_fd);

// Returns when `stop_fd` becomes readable (the program is asked to stop:
// a signalfd on Linux, a pipe written by the Ctrl-C handler on Windows),
// or at once for -1.
void wait_for_stop(int stop_fd);

// Reads a file the user named (a set-up file), at most `limit` bytes and
// one more, so that a longer file is seen to be so. Only a regular file is
// read: a FIFO or a device is refused at once, never waited on. nullopt
// with the reason in `problem` ("is not a regular file ...", or the
// system's reason) when it cannot be read.
std::optional<std::string> read_user_file(const std::string& path, std::size_t limit,
                                          std::string& problem);

}  // namespace tamiro::emulator
