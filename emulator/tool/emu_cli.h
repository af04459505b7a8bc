// torvi-emu's command line, read with CLI11: the sub-command, its words and
// the options it was given, checked against what that sub-command takes.
//
// parse_command_line() either gives the Arguments or an exit status to end
// with at once: 0 after --help or --version (the text went to `out`), 2 for
// wrong usage (an unknown sub-command or option, a missing value, a word
// too many; the message went to `err`). The values themselves (numbers,
// fault kinds) are checked by the sub-commands.
#pragma once

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamiro::emulator {

struct Arguments {
  // The sub-command, then its words ("fault", "busy", "5").
  std::vector<std::string> positional;
  // The options given: "--name" -> value ("" for a flag).
  std::map<std::string, std::string> options;
};

// torvi-emu's exit statuses: done, failed, wrong usage.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The value given for the option `name`, or `fallback` when it was not given.
std::string option_value(const Arguments& arguments, const std::string& name, std::string fallback);

// The serial device of --device (serve and replay): false, with the reason
// on `err`, when it is empty or comes with --link (a device has no link).
bool device_option(const Arguments& arguments, std::ostream& err, std::string& device);

std::variant<Arguments, int> parse_command_line(std::span<const std::string_view> arguments,
                                                std::ostream& out, std::ostream& err);

}  // namespace tamiro::emulator
