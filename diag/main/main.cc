// The tamiro-diag program: the till's line check (diag/line_check.h).
//
// It reads TAMIRO.INI in the working directory as tamiro does, builds the
// machine tamiro would build for it (the host's serial devices of [PORTAS],
// or the built-in printer emulator for EMULADOR), wraps it so that no file
// is written (diag/watched_line.h), and runs the check. The report goes to
// the console in code page 850, converted as tamiro's console converts it.
//
//   tamiro-diag [-n N]     exit 0: the line works; 1: it does not; 2: wrong use
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/line_check.h"
#include "diag/watched_line.h"
#include "emulator/builtin_emulator.h"
#include "front/run.h"
#include "platform/host/host_console.h"
#include "platform/host/host_error.h"
#include "platform/host/host_files.h"
#include "platform/host/host_pc.h"
#include "platform/sim/simulated_pc.h"

namespace {

using tamiro::diag::CheckOptions;

// The options, or nullopt for a wrong use (`complaint` then says what was
// wrong; empty for --help).
std::optional<CheckOptions> read_arguments(const std::vector<std::string_view>& arguments,
                                           std::string& complaint, bool& help) {
  CheckOptions options;
  help = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view a = arguments[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return std::nullopt;
    }
    if (a != "-n") {
      complaint = "argumento inv\xA0lido: " + std::string(a);
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      complaint = "falta o n\xA3mero depois de -n";
      return std::nullopt;
    }
    const std::string_view n = arguments[++i];
    int value = 0;
    bool digits = !n.empty() && n.size() <= 3;
    for (char c : n) {
      if (c < '0' || c > '9') digits = false;
      value = value * 10 + (c - '0');
    }
    if (!digits || value < 1 || value > tamiro::diag::kMostRequests) {
      complaint = "-n quer um n\xA3mero de 1 a " + std::to_string(tamiro::diag::kMostRequests) +
                  ": " + std::string(n);
      return std::nullopt;
    }
    options.requests = value;
  }
  return options;
}

int real_main(int argc, char** argv) {
  tamiro::HostConsole console;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string complaint;
  bool help = false;
  const std::optional<CheckOptions> options = read_arguments(arguments, complaint, help);
  if (!options) {
    if (!help) console.print("tamiro-diag: " + complaint + "\n");
    console.print(tamiro::diag::usage_text());
    return help ? tamiro::diag::kLineWorks : tamiro::diag::kWrongUse;
  }

  // The profile, read as tamiro reads it, on a machine that opens no port.
  tamiro::diag::LineSetup setup;
  std::vector<tamiro::ProfileCopy> profile;
  tamiro::TimeOfDay now;
  {
    tamiro::HostPc host(".");
    tamiro::diag::WatchedLine files_only(host, 0);
    tamiro::Run probe(files_only);
    const char* from_environment = std::getenv("TAMIRO_LOG");
    setup = tamiro::diag::read_setup(probe, from_environment ? from_environment : "");
    now = host.time_of_day();
    profile = std::move(probe.profile_copies);
  }
  setup.profile = tamiro::full_name(tamiro::HostFiles(".").resolve("TAMIRO.INI"));

  // The machine tamiro would build for this profile.
  tamiro::diag::MachineFacts facts;
  std::unique_ptr<tamiro::Platform> machine;
  std::unique_ptr<tamiro::SerialDevice> printer;
  if (!setup.emulator) {
    tamiro::HostPcOptions host_options;
    host_options.devices = setup.devices;
    auto host = std::make_unique<tamiro::HostPc>(".", host_options);
    tamiro::HostPc* lines = host.get();
    facts.has_modem_lines = [lines](int port) { return lines->has_modem_lines(port); };
    machine = std::move(host);
  } else {
    tamiro::SimulatedPcOptions sim_options;
    sim_options.start_time = now;
    sim_options.echo_console_to_host = true;
    auto pc = std::make_unique<tamiro::SimulatedPc>(".", sim_options);
    printer = tamiro::emulator::make_builtin_printer(tamiro::emulator::PrinterOptions{},
                                                     facts.emulator_problem);
    if (printer) {
      pc->attach(setup.port, *printer);
    } else {
      pc->set_port_absent(setup.port);
    }
    machine = std::move(pc);
  }

  tamiro::diag::WatchedLine line(*machine, setup.port);
  auto run = std::make_unique<tamiro::Run>(line);
  run->profile_copies = std::move(profile);
  const tamiro::diag::CheckResult result = tamiro::diag::check_line(
      *run, line, setup, facts, *options,
      [&console](std::string_view text) { console.print(std::string(text) + "\n"); });
  return result.exit_status();
}

}  // namespace

int main(int argc, char** argv) { return real_main(argc, argv); }
