/*
 * Turns the words of a torvi-emu run into Arguments, or answers them at once with help, the
 * version or a usage message and an exit status. CommandLine's constructor registers the
 * sub-commands with CLI11 and keeps, for each, pointers to the options and words to read back.
 * parse() runs CLI11 over the words, turns its exceptions into statuses, and copies what the
 * chosen command was given into Arguments. Option values are passed on as text, since their ranges
 * and meanings belong to the commands. parse_command_line() builds a new CommandLine per call, so
 * nothing read in one run is left over in the next.
 */
#include "emulator/tool/emu_cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <utility>

#include "emulator/tool/emu_system.h"
#include "front/version.h"

namespace tamiro::emulator {

namespace {

// TAMIRO_VERSION must be a string literal, for it is joined to the text at compile time.
constexpr const char* kVersion = "torvi-emu (TAMIRO) " TAMIRO_VERSION;

// Shown below the options in the help of "fault". The parser does not check a kind against this
// text, so a new kind has to be added here by hand as well as in the code that takes it.
constexpr const char* kFaultKinds =
    "Kinds:\n"
    "  paper-out | paper-low | paper-ok        the paper (paper-ok: a new roll)\n"
    "  mechanism | mechanism-ok                the mechanism in error, or mended\n"
    "  fiscal-memory | fiscal-memory-ok        the fiscal memory damaged, or mended\n"
    "  busy SECONDS | no-answer | nak          line faults, each for --count frames\n"
    "  noise [N] [--hex HEX]                   noise bytes before the reply\n"
    "  corrupt [--offset K] [--xor HEX]        one byte of the reply damaged\n"
    "  error NN                                the frame refused with error NN\n"
    "  list | clear                            the faults waiting; clear them all\n";

constexpr const char* kAllowHost =
    "Names the live view may also be reached by (it always answers to its addresses and "
    "localhost)";

// One option of a sub-command, read back after the parse.
struct Known {
  // Owned by the CLI::App it was added to, and good only as long as that lives.
  CLI::Option* option;
  // The long name where there is one: "-n,--tail" is kept as "--tail", so "-n 3" and "--tail 3"
  // reach the command under the same key.
  std::string name;  // "--tail"
  // A flag has no value of its own: arguments_of() stores it as "", and its being in the map is
  // what counts.
  bool flag;
};

// A sub-command with what is read back from it. The words stand in the order they were added,
// which is the order they take in Arguments::positional.
struct Command {
  CLI::App* app;
  std::vector<Known> options;
  std::vector<CLI::Option*> words;
};

// The CLI11 parser and the pointers into it. The constructor registers everything, then parse() is
// called once on the result.
class CommandLine {
 public:
  CommandLine()
      : app_(
            "torvi-emu: a TORVI fiscal printer in software (an emulator, not a "
            "certified fiscal printer)",
            "torvi-emu") {
    // CLI11 ends the parse with CallForVersion on this flag. add() sets it on each sub-command
    // too, so that "torvi-emu state --version" works as well.
    app_.set_version_flag("--version", kVersion, "Show the version and exit");
    // One command a run: a command's own words are never taken for another
    // command ("clock reset" resets the clock, not the printer).
    app_.require_subcommand(0, 1);
    app_.footer(
        "Every command but help takes --db FILE and --paper FILE: the printer's memory "
        "(default torvi-emu.db) and its paper roll (default torvi-paper.txt).\n"
        "Run torvi-emu COMMAND --help for a command's options.");

    // At most ten commands are added below. A seventeenth would move the entries and end the
    // references taken before it.
    commands_.reserve(16);  // references to its entries stay good while they are added
    {
      const bool pty = serves_pseudo_terminals();
      Command& serve =
          add("serve", pty ? "Serve the printer on a pseudo-terminal, or on a serial line"
                           : "Serve the printer on a COM port (--device)");
      // Where there are no pseudo-terminals --link is not registered at all, so CLI11 itself
      // refuses it as a word the command does not take.
      if (pty)
        option(serve, "--link", "PATH", "The link to the pseudo-terminal (default ttyTORVI)");
      option(serve, "--device", pty ? "PATH" : "COMn",
             pty ? "Serve on this serial device (a tty) instead of a pseudo-terminal"
                 : "The COM port to serve on");
      option(serve, "--line-ms", "N", "Printing time of one line in ms (default 30)");
      flag(serve, "--no-pacing", "Answer at once, not at 9600 baud");
      flag(serve, "--quiet", "Log no frames");
      option(serve, "--web", "ADDR:PORT", "Also serve the live view (as torvi-emu web)");
      option(serve, "--allow-host", "NAME[,NAME...]", kAllowHost);
    }

    Command& web = add("web", "Serve the live view of the printer to a browser");
    option(web, "--listen", "ADDR:PORT", "Where to listen (default 127.0.0.1:8080)");
    option(web, "--allow-host", "NAME[,NAME...]", kAllowHost);

    add("state", "Show the printer's state");
    Command& paper = add("paper", "Print the paper roll");
    option(paper, "-n,--tail", "N", "Only its last N lines");
    Command& reset = add("reset", "A new printer and an empty roll, keeping the set-up and clock");
    flag(reset, "--factory", "Also the factory's set-up and the host's clock");

    Command& fault = add("fault", "Inject a fault, or list or clear them");
    // Neither word is marked as required, so "fault" alone passes the parse and the command
    // answers with its own message. CLI11 fills the words in this order: "fault busy 5" gives kind
    // "busy" and argument "5".
    fault.words.push_back(fault.app->add_option("kind", "The kind of fault (below)"));
    fault.words.push_back(fault.app->add_option("argument", "Its seconds, bytes or number"));
    option(fault, "--count", "N", "For the next N frames (default 1)");
    option(fault, "--hex", "HEX", "noise: these bytes");
    option(fault, "--offset", "K", "corrupt: the byte at K from DC4 (default the middle)");
    option(fault, "--xor", "HEX", "corrupt: XOR it with this byte (default 01)");
    fault.app->footer(kFaultKinds);

    Command& drawer = add("drawer", "Open or close the cash drawer");
    drawer.words.push_back(drawer.app->add_option("how", "open or close"));

    add_clock_command();
    add_config_command();

    // Elsewhere replay is not a command: the word is left over, and parse() answers with no
    // command "replay".
    if (serves_pseudo_terminals()) {
      Command& replay = add("replay", "Answer each frame with the reply a tamiro trace recorded");
      replay.words.push_back(
          replay.app->add_option("trace", "The trace (tamiro's LOG)")->required());
      option(replay, "--link", "PATH", "The link to the pseudo-terminal (default ttyTORVI)");
      option(replay, "--device", "PATH",
             "Serve on this serial line instead of a pseudo-terminal (a frame held back is held "
             "back again with RTS)");
      option(replay, "--on-mismatch", "answer|refuse",
             "A frame not as recorded: answer it as recorded (default) or refuse it (NAK)");
      flag(replay, "--no-pacing", "Answer at once, not at 9600 baud");
      flag(replay, "--quiet", "Log no frames");
      option(replay, "--speed", "F",
             "The printer's recorded waits divided by F (default 1; 0: no waits)");
      option(replay, "--run", "TAMIRO",
             "Run each recorded command again with this tamiro, in a scratch folder made from "
             "the trace, and compare what it writes");
      option(replay, "--scratch", "DIR", "With --run: the scratch folder (made; kept)");
      flag(replay, "--keep", "With --run: keep the scratch folder even when all runs are equal");
      option(replay, "--web", "ADDR:PORT", "Show the replayed frames in the live view");
    }

    // Kept out of commands_, since it never gives Arguments: parse() hands it to help() instead.
    help_ = app_.add_subcommand("help", "Show this help, or a command's");
    help_topic_ = help_->add_option("command", "The command to explain");
    // Taken and ignored, so that "help COMMAND" works with the options every
    // command is given.
    help_->add_option("--db", "Ignored")->type_name("FILE");
    help_->add_option("--paper", "Ignored")->type_name("FILE");
  }

  std::variant<Arguments, int> parse(std::span<const std::string_view> arguments, std::ostream& out,
                                     std::ostream& err) {
    // Has to be caught here: require_subcommand(0, 1) lets a run without a command through the
    // parse.
    if (arguments.empty()) {
      err << app_.help();
      return kExitUsage;
    }
    // As main() has them: the program's name, then the words.
    std::vector<std::string> words = {"torvi-emu"};
    // All the words are in before their c_str() is taken. A later push_back could move the strings
    // and leave argv pointing at freed memory.
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    try {
      // The help, version and extra-word exceptions all derive from CLI::ParseError, so their
      // handlers must come before the general one. Otherwise --help would be told as an error,
      // with status 2.
      app_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
      // help() gives the text of the parsed sub-command when there is one, so "paper --help"
      // explains paper alone.
      out << app_.help();
      return 0;
    } catch (const CLI::CallForAllHelp&) {
      out << app_.help();
      return 0;
    } catch (const CLI::CallForVersion& e) {
      out << e.what() << "\n";
      return 0;
    } catch (const CLI::ExtrasError&) {
      // CLI11 names them last first; say them in the order they came.
      const CLI::App* where = &app_;
      for (const Command& c : commands_) {
        if (c.app->parsed()) where = c.app;
      }
      // With true, the words left over in the sub-command are gathered too, not only those of the
      // program itself.
      std::vector<std::string> extra = app_.remaining(true);
      // Without a command, a first word with no dash is taken for a mistyped command: "prnt" gives
      // no command "prnt". "--foo" gives "the program does not take --foo", and "state now" gives
      // "state does not take now".
      if (where == &app_ && !extra.empty() && extra.front().substr(0, 1) != "-") {
        err << "torvi-emu: no command \"" << extra.front() << "\"";
      } else {
        err << "torvi-emu: " << (where == &app_ ? "the program" : where->get_name())
            << " does not take";
        for (const std::string& word : extra) err << " " << word;
      }
      err << "\nRun torvi-emu --help (or torvi-emu COMMAND --help) to see what it takes.\n";
      return kExitUsage;
    } catch (const CLI::ParseError& e) {
      err << "torvi-emu: " << e.what() << "\n"
          << "Run torvi-emu --help (or torvi-emu COMMAND --help) to see what it takes.\n";
      return kExitUsage;
    }
    // Asked before the commands: if the word after "help" was parsed as a command, the loop below
    // would run that command instead of explaining it.
    if (help_->parsed()) return help(out, err);
    for (const Command& c : commands_) {
      if (c.app->parsed()) return arguments_of(c);
    }
    err << "torvi-emu: a command is needed\n" << app_.help();
    return kExitUsage;
  }

 private:
  // Registers a sub-command with the options they all share. The options are added through the
  // stored entry, not through `c`, whose copy in commands_ would know nothing of them.
  Command& add(const std::string& name, const std::string& description) {
    Command c{app_.add_subcommand(name, description), {}, {}};
    c.app->set_version_flag("--version", kVersion, "Show the version and exit");
    commands_.push_back(c);
    Command& added = commands_.back();
    option(added, "--db", "FILE", "The printer's memory (default torvi-emu.db)");
    option(added, "--paper", "FILE", "The paper roll (default torvi-paper.txt)");
    return added;
  }

  // "clock set WHEN | show | reset".
  void add_clock_command() {
    Command& clock = add("clock", "Set, show or reset the printer's clock");
    clock.words.push_back(clock.app->add_option("how", "set, show or reset"));
    clock.words.push_back(
        clock.app->add_option("when", "set: \"YYYY-MM-DD HH:MM[:SS]\", from which it runs on"));
    clock.app->footer("reset: the host's clock again.");
  }

  // "config show | load FILE".
  void add_config_command() {
    Command& config = add("config", "Show the printer's set-up, or load one");
    config.words.push_back(config.app->add_option("how", "show or load"));
    config.words.push_back(config.app->add_option("file", "load: the set-up file (INI)"));
    config.app->footer(
        "show prints the set-up as an INI file that load takes back; a file that cannot be "
        "taken is refused whole, with its line and the reason.");
  }

  static void option(Command& c, const std::string& names, const std::string& value,
                     const std::string& description) {
    // No variable is bound: CLI11 keeps the value in the option, where arguments_of() finds it.
    // The description has to be const for this, as add_option and add_flag take a non-const string
    // for the variable to write the result to. The type name only shows in the help.
    CLI::Option* o = c.app->add_option(names, description)->type_name(value);
    c.options.push_back({o, o->get_name(), false});
  }

  static void flag(Command& c, const std::string& name, const std::string& description) {
    CLI::Option* o = c.app->add_flag(name, description);
    c.options.push_back({o, o->get_name(), true});
  }

  // Reads back one parsed command. "fault busy 5 --count 3" gives the positional words "fault",
  // "busy", "5" and the option "--count" with "3". The command's name is always first, which
  // run_torvi_emu() counts on.
  static Arguments arguments_of(const Command& c) {
    Arguments a;
    a.positional.push_back(c.app->get_name());
    for (CLI::Option* word : c.words) {
      // Words are filled from the left, so after the first one missing there are no more.
      if (word->count() == 0) break;
      a.positional.push_back(word->results().front());
    }
    for (const Known& k : c.options) {
      if (k.option->count() == 0) continue;
      a.options[k.name] = k.flag ? std::string() : k.option->results().back();
    }
    return a;
  }

  // Explains the program or one command: status 0, or wrong usage when the topic names no command.
  // A topic can arrive as a parsed command or as the option's word, and both give the same text.
  int help(std::ostream& out, std::ostream& err) {
    if (help_topic_->count() == 0) {
      // "help fault": CLI11 takes the word for the command it names.
      for (const Command& c : commands_) {
        if (c.app->parsed()) {
          out << c.app->help("torvi-emu");
          return 0;
        }
      }
      out << program_help();
      return 0;
    }
    const std::string& topic = help_topic_->results().front();
    auto it = std::find_if(commands_.begin(), commands_.end(),
                           [&](const Command& c) { return c.app->get_name() == topic; });
    if (it == commands_.end()) {
      err << "torvi-emu: no command \"" << topic << "\"\n" << program_help();
      return kExitUsage;
    }
    out << it->app->help("torvi-emu");
    return 0;
  }

  // The program's own help, with every command: once "help" has been
  // parsed, app_.help() would give the help of "help" alone.
  std::string program_help() const {
    return app_.get_formatter()->make_help(&app_, "torvi-emu", CLI::AppFormatMode::Normal);
  }

  // Owns the sub-commands and options that the pointers below refer to.
  CLI::App app_;
  std::vector<Command> commands_;
  CLI::App* help_ = nullptr;
  CLI::Option* help_topic_ = nullptr;
};

}  // namespace

// An option given with an empty value gives "", not the fallback: only its absence from the map
// counts as not given.
std::string option_value(const Arguments& arguments, const std::string& name,
                         std::string fallback) {
  auto it = arguments.options.find(name);
  return it == arguments.options.end() ? fallback : it->second;
}

// `device` is left alone when --link was given, and is empty when the device is missing or was
// given as "".
bool device_option(const Arguments& arguments, std::ostream& err, std::string& device) {
  if (arguments.options.count("--link") != 0) {
    err << "torvi-emu: --device and --link exclude each other (a device has no link)\n";
    return false;
  }
  device = option_value(arguments, "--device", "");
  if (device.empty()) {
    err << "torvi-emu: --device takes the serial device to serve on\n";
    return false;
  }
  return true;
}

std::variant<Arguments, int> parse_command_line(std::span<const std::string_view> arguments,
                                                std::ostream& out, std::ostream& err) {
  CommandLine line;
  return line.parse(arguments, out, err);
}

}  // namespace tamiro::emulator
