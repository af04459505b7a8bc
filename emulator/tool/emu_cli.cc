#include "emulator/tool/emu_cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <utility>

#include "emulator/tool/emu_system.h"
#include "front/version.h"

namespace tamiro::emulator {

namespace {

constexpr int kUsage = 2;

constexpr const char* kVersion = "torvi-emu (TAMIRO) " TAMIRO_VERSION;

constexpr const char* kFaultKinds =
    "Kinds:\n"
    "  paper-out | paper-low | paper-ok        the paper (paper-ok: a new roll)\n"
    "  mechanism | mechanism-ok                the mechanism in error, or mended\n"
    "  busy SECONDS | no-answer | nak          line faults, each for --count frames\n"
    "  noise [N] [--hex HEX]                   noise bytes before the reply\n"
    "  corrupt [--offset K] [--xor HEX]        one byte of the reply damaged\n"
    "  error NN                                the frame refused with error NN\n"
    "  list | clear                            the faults waiting; clear them all\n";

// One option of a sub-command, read back after the parse.
struct Known {
  CLI::Option* option;
  std::string name;  // "--tail"
  bool flag;
};

struct Command {
  CLI::App* app;
  std::vector<Known> options;
  std::vector<CLI::Option*> words;
};

class CommandLine {
 public:
  CommandLine()
      : app_(
            "torvi-emu: a TORVI fiscal printer in software (an emulator, not a "
            "certified fiscal printer)",
            "torvi-emu") {
    app_.set_version_flag("--version", kVersion, "Show the version and exit");
    app_.footer(
        "Every command but help takes --db FILE and --paper FILE: the printer's memory "
        "(default torvi-emu.db) and its paper roll (default torvi-paper.txt).\n"
        "Run torvi-emu COMMAND --help for a command's options.");

    commands_.reserve(8);  // references to its entries stay good while they are added
    if (serves_pseudo_terminals()) {
      Command& serve = add("serve", "Serve the printer on a pseudo-terminal");
      option(serve, "--link", "PATH", "The link to the pseudo-terminal (default ttyTORVI)");
      option(serve, "--line-ms", "N", "Printing time of one line in ms (default 30)");
      flag(serve, "--no-pacing", "Answer at once, not at 9600 baud");
      flag(serve, "--quiet", "Log no frames");
      option(serve, "--web", "ADDR:PORT", "Also serve the live view (as torvi-emu web)");
    }

    Command& web = add("web", "Serve the live view of the printer to a browser");
    option(web, "--listen", "ADDR:PORT", "Where to listen (default 127.0.0.1:8080)");

    add("state", "Show the printer's state");
    Command& paper = add("paper", "Print the paper roll");
    option(paper, "-n,--tail", "N", "Only its last N lines");
    add("reset", "A printer fresh from the factory, an empty roll");

    Command& fault = add("fault", "Inject a fault, or list or clear them");
    fault.words.push_back(fault.app->add_option("kind", "The kind of fault (below)"));
    fault.words.push_back(fault.app->add_option("argument", "Its seconds, bytes or number"));
    option(fault, "--count", "N", "For the next N frames (default 1)");
    option(fault, "--hex", "HEX", "noise: these bytes");
    option(fault, "--offset", "K", "corrupt: the byte at K from DC4 (default the middle)");
    option(fault, "--xor", "HEX", "corrupt: XOR it with this byte (default 01)");
    fault.app->footer(kFaultKinds);

    Command& drawer = add("drawer", "Open or close the cash drawer");
    drawer.words.push_back(drawer.app->add_option("how", "open or close"));

    help_ = app_.add_subcommand("help", "Show this help, or a command's");
    help_topic_ = help_->add_option("command", "The command to explain");
  }

  std::variant<Arguments, int> parse(std::span<const std::string_view> arguments, std::ostream& out,
                                     std::ostream& err) {
    if (arguments.empty()) {
      err << app_.help();
      return kUsage;
    }
    // As main() has them: the program's name, then the words.
    std::vector<std::string> words = {"torvi-emu"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    try {
      app_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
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
      std::vector<std::string> extra = app_.remaining(true);
      if (where == &app_ && !extra.empty() && extra.front().substr(0, 1) != "-") {
        err << "torvi-emu: no command \"" << extra.front() << "\"";
      } else {
        err << "torvi-emu: " << (where == &app_ ? "the program" : where->get_name())
            << " does not take";
        for (const std::string& word : extra) err << " " << word;
      }
      err << "\nRun torvi-emu --help (or torvi-emu COMMAND --help) to see what it takes.\n";
      return kUsage;
    } catch (const CLI::ParseError& e) {
      err << "torvi-emu: " << e.what() << "\n"
          << "Run torvi-emu --help (or torvi-emu COMMAND --help) to see what it takes.\n";
      return kUsage;
    }
    if (help_->parsed()) return help(out, err);
    for (const Command& c : commands_) {
      if (c.app->parsed()) return arguments_of(c);
    }
    err << "torvi-emu: a command is needed\n" << app_.help();
    return kUsage;
  }

 private:
  Command& add(const std::string& name, const std::string& description) {
    Command c{app_.add_subcommand(name, description), {}, {}};
    c.app->set_version_flag("--version", kVersion, "Show the version and exit");
    commands_.push_back(c);
    Command& added = commands_.back();
    option(added, "--db", "FILE", "The printer's memory (default torvi-emu.db)");
    option(added, "--paper", "FILE", "The paper roll (default torvi-paper.txt)");
    return added;
  }

  static void option(Command& c, const std::string& names, const std::string& value,
                     const std::string& description) {
    CLI::Option* o = c.app->add_option(names, description)->type_name(value);
    c.options.push_back({o, o->get_name(), false});
  }

  static void flag(Command& c, const std::string& name, const std::string& description) {
    CLI::Option* o = c.app->add_flag(name, description);
    c.options.push_back({o, o->get_name(), true});
  }

  static Arguments arguments_of(const Command& c) {
    Arguments a;
    a.positional.push_back(c.app->get_name());
    for (CLI::Option* word : c.words) {
      if (word->count() == 0) break;
      a.positional.push_back(word->results().front());
    }
    for (const Known& k : c.options) {
      if (k.option->count() == 0) continue;
      a.options[k.name] = k.flag ? std::string() : k.option->results().back();
    }
    return a;
  }

  int help(std::ostream& out, std::ostream& err) {
    if (help_topic_->count() == 0) {
      // "help fault": CLI11 takes the word for the command it names.
      for (const Command& c : commands_) {
        if (c.app->parsed()) {
          out << c.app->help("torvi-emu");
          return 0;
        }
      }
      out << app_.help();
      return 0;
    }
    const std::string& topic = help_topic_->results().front();
    auto it = std::find_if(commands_.begin(), commands_.end(),
                           [&](const Command& c) { return c.app->get_name() == topic; });
    if (it == commands_.end()) {
      err << "torvi-emu: no command \"" << topic << "\"\n" << app_.help();
      return kUsage;
    }
    out << it->app->help("torvi-emu");
    return 0;
  }

  CLI::App app_;
  std::vector<Command> commands_;
  CLI::App* help_ = nullptr;
  CLI::Option* help_topic_ = nullptr;
};

}  // namespace

std::variant<Arguments, int> parse_command_line(std::span<const std::string_view> arguments,
                                                std::ostream& out, std::ostream& err) {
  CommandLine line;
  return line.parse(arguments, out, err);
}

}  // namespace tamiro::emulator
