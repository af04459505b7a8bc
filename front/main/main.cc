// The tamiro program: builds the machine the profile asks for, then one run.
//
// With no argument the run's port ([CONFIG] NUMPORTA) decides the machine:
// when [PORTAS] maps it to EMULADOR the run talks to the built-in printer
// emulator on a simulated PC; otherwise the host's serial devices of
// [PORTAS] are used (opened only when the run first needs its port). With
// arguments MAIN only prints and exits, so nothing is read or opened here.
//
// With the environment's TORVI_EMU_REPLAY naming a script (a trace of the
// run's exchanges, as torvi-emu replay --run writes it), the built-in
// printer answers from that script instead of its memory
// (emulator/builtin_replay.h); a real port is never touched by it.
//
// A run without arguments is traced when [CONFIG] LOG or the environment's
// TAMIRO_LOG names a file (front/trace.h): the machine is then wrapped so
// that the trace hears of files and console texts.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/builtin_emulator.h"
#include "emulator/builtin_replay.h"
#include "front/run.h"
#include "front/startup.h"
#include "front/trace.h"
#include "front/traced_platform.h"
#include "platform/host/host_pc.h"
#include "platform/host/host_process.h"
#include "platform/sim/simulated_pc.h"

namespace {

using tamiro::Platform;

// The machine of this run. `printer` receives the built-in emulator when
// one is used; it must outlive the machine. The profile read to choose the
// machine is handed on in `profile`, so the run does not read it again;
// `trace` receives the trace's settings.
std::unique_ptr<Platform> build_machine(bool configure,
                                        std::unique_ptr<tamiro::SerialDevice>& printer,
                                        std::vector<tamiro::ProfileCopy>& profile,
                                        tamiro::TraceSettings& trace) {
  if (!configure) return std::make_unique<tamiro::HostPc>(".");
  tamiro::MachineChoice choice;
  tamiro::TimeOfDay now;
  {
    tamiro::HostPc host(".");
    auto probe = std::make_unique<tamiro::Run>(host);
    choice = tamiro::choose_machine(*probe);
    const char* from_environment = std::getenv("TAMIRO_LOG");
    trace = tamiro::read_trace_settings(*probe, from_environment ? from_environment : "");
    now = host.time_of_day();
    profile = std::move(probe->profile_copies);
  }
  trace.devices = choice.devices;
  if (choice.emulator) trace.devices[static_cast<std::size_t>(choice.port)] += " (built in)";
  trace.process_id = tamiro::current_process_id();
  trace.directory = tamiro::working_directory();
  if (!choice.emulator) {
    tamiro::HostPcOptions options;
    options.devices = choice.devices;
    return std::make_unique<tamiro::HostPc>(".", options);
  }
  tamiro::SimulatedPcOptions options;
  options.start_time = now;
  options.echo_console_to_host = true;
  auto pc = std::make_unique<tamiro::SimulatedPc>(".", options);
  std::string problem;
  tamiro::emulator::PrinterOptions printer_options;
  // A paper roll that cannot take a command's lines fails the printer's
  // mechanism (the POS reads 006016001); the console says why.
  tamiro::SimulatedPc* console = pc.get();
  printer_options.notice = [console](const std::string& why) {
    console->console_print("Erro na impressora do emulador: " + why + "\n");
  };
  // torvi-emu replay --run: the built-in printer answers from a trace's
  // exchanges instead (the lab's repetition of a till's runs).
  const char* replay = std::getenv("TORVI_EMU_REPLAY");
  if (replay != nullptr && *replay != '\0') {
    printer = tamiro::emulator::make_replay_printer(
        replay, printer_options,
        [](const std::string& line) { std::cerr << "torvi-emu replay: " << line << std::endl; },
        problem);
  } else {
    printer = tamiro::emulator::make_builtin_printer(printer_options, problem);
  }
  if (printer) {
    pc->attach(choice.port, *printer);
  } else {
    // Without its printer the port is absent: every exchange then fails at
    // once as a frame the printer did not take.
    pc->console_print("Erro ao iniciar o emulador: " + problem + "\n");
    pc->set_port_absent(choice.port);
  }
  return pc;
}

int real_main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::unique_ptr<tamiro::SerialDevice> printer;
  std::vector<tamiro::ProfileCopy> profile;
  tamiro::TraceSettings trace_settings;
  std::unique_ptr<Platform> machine =
      build_machine(arguments.empty(), printer, profile, trace_settings);
  // A trace that cannot be opened is said once; the run goes on untraced.
  std::string problem;
  std::unique_ptr<tamiro::Trace> trace = tamiro::Trace::open(*machine, trace_settings, problem);
  if (!problem.empty()) {
    machine->console_print("Aviso: registro " + trace_settings.file + " n\xC6o aberto: " + problem +
                           "\n");
  }
  std::unique_ptr<Platform> traced;
  if (trace) traced = std::make_unique<tamiro::TracingPlatform>(*machine, *trace);
  auto run = std::make_unique<tamiro::Run>(traced ? *traced : *machine);
  run->profile_copies = std::move(profile);
  tamiro::attach_trace(*run, trace.get());
  return tamiro::MAIN(*run, arguments);
}

}  // namespace

int main(int argc, char** argv) { return real_main(argc, argv); }
