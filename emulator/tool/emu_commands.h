// The commands of the torvi-emu program:
//
//   torvi-emu serve [--link PATH | --device PATH] [--line-ms N] [--no-pacing] [--quiet]
//                   [--web ADDR:PORT]          (on Windows: serve --device COMn ...)
//   torvi-emu web [--listen ADDR:PORT]
//   torvi-emu state
//   torvi-emu paper [-n N | --tail N]
//   torvi-emu reset [--factory]
//   torvi-emu clock set "YYYY-MM-DD HH:MM[:SS]" | show | reset
//   torvi-emu config show | load FILE
//   torvi-emu fault KIND [ARGUMENT] [--count N] [--hex HEX] [--offset K] [--xor HEX]
//   torvi-emu drawer open|close
//   torvi-emu replay TRACE [--link PATH] [--on-mismatch answer|refuse] [--no-pacing] [--quiet]
//   torvi-emu help [COMMAND]     (and --help, -h, --version on each)
//
// Every command takes --db FILE and --paper FILE (default torvi-emu.db and
// torvi-paper.txt in the working directory). emulator/README.md explains
// each one. run_torvi_emu() returns the exit status: 0 done, 1 failed,
// 2 wrong usage (emu_cli.h reads the words). `stop_fd` ends "serve",
// "web" and "replay" when it becomes readable.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace tamiro::emulator {

int run_torvi_emu(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err,
                  int stop_fd);

// True when the command of `arguments` runs until it is stopped ("serve",
// "web", "replay") and so ends through `stop_fd`, finishing what it is
// doing; every other command is short and ends at once on SIGINT or
// SIGTERM (Ctrl-C on Windows), whatever it is doing: each change it makes
// to the printer is one transaction, kept whole or not at all.
bool runs_until_stopped(std::span<const std::string_view> arguments);

}  // namespace tamiro::emulator
