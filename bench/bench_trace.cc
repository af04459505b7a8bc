// What the run's trace costs: a coupon of 20 items (open, 20 sales,
// payment, close), one MAIN per command as the point-of-sale application
// runs the program, on the simulated PC with a scripted printer that
// answers at once on the virtual clock, so a run's wall time is the
// program's own work and the trace's share stands out.
//
//   off:       no [CONFIG] LOG; the run as the program makes it when the
//              trace is off (main reads [CONFIG] LOG once and finds none,
//              handing the profile it read on to the run).
//   baseline:  the same runs without that read.
//   on:        [CONFIG] LOG set: main reads LOG and LOGMAX, the trace is
//              opened, the machine wrapped, and every line written and
//              flushed to a file.
//
// Each command runs once per variant in a turning order, its processor
// time taken; the medians and the median paired differences are reported.
// Targets: off within noise of the baseline, on under 0.3 ms a run over off. Exit status 0 when
// the "on" target is met.
//
//   bench_trace [rounds]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "front/run.h"
#include "front/startup.h"
#include "front/trace.h"
#include "front/traced_platform.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr double kTargetMs = 0.3;

constexpr std::string_view kProfile =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n";

std::vector<std::string> coupon() {
  std::vector<std::string> commands = {"00|"};
  for (int i = 1; i <= 20; ++i) {
    char sale[96];
    std::snprintf(sale, sizeof sale, "09|78912345%05d|PRODUTO %-21d|01|0001|%08d|0000|", i, i,
                  100 + i);
    commands.push_back(sale);
  }
  commands.push_back("72|01|00000000100000|");
  commands.push_back("34|OBRIGADO PELA PREFERENCIA|");
  return commands;
}

enum class Variant { kBaseline, kOff, kOn };

// This thread's processor time in milliseconds: the runs are the program's
// own work, so the machine's load (other builds) moves it far less than
// the wall clock.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Bench {
  tamiro::testing::TempDir dir;
  tamiro::testing::ScriptedPrinter printer;
  tamiro::SimulatedPc pc{dir.path()};
  std::vector<std::string> commands = coupon();
  std::string plain_profile{kProfile};
  std::string traced_profile;

  Bench() {
    pc.attach(0, printer);
    traced_profile = plain_profile;
    traced_profile.insert(traced_profile.find("[TORVI]"), "LOG=trace.log\r\n");
  }

  // One run of the program for `command`, as main builds it; its cost.
  double run_once(const std::string& command, Variant variant) {
    dir.write("TAMIRO.INI", variant == Variant::kOn ? traced_profile : plain_profile);
    dir.write("TamiRO.cmd", "\x1b\xfb" + command + "\x1b");
    const double t0 = cpu_ms();
    {
      std::unique_ptr<tamiro::Trace> trace;
      std::unique_ptr<tamiro::TracingPlatform> traced;
      // As main: the profile read for the settings is handed on to the run.
      std::vector<tamiro::ProfileCopy> profile;
      if (variant != Variant::kBaseline) {
        tamiro::Run probe(pc);
        tamiro::TraceSettings settings = tamiro::read_trace_settings(probe, "");
        settings.root = dir.path();
        profile = std::move(probe.profile_copies);
        std::string problem;
        trace = tamiro::Trace::open(pc, settings, problem);
        if (trace) traced = std::make_unique<tamiro::TracingPlatform>(pc, *trace);
      }
      tamiro::Run run(traced ? static_cast<tamiro::Platform&>(*traced) : pc);
      run.profile_copies = std::move(profile);
      attach_trace(run, trace.get());
      tamiro::MAIN(run, {});
    }
    return cpu_ms() - t0;
  }
};

// The isolated cost of one run's trace: opened on the host's files, the
// lines of a sale (start, command, a 60-byte frame, its reply, the status
// file, exit), closed.
double trace_alone_ms(const tamiro::testing::TempDir& dir, int repeats) {
  tamiro::SimulatedPc pc{dir.path()};
  tamiro::Run run(pc);
  tamiro::TraceSettings settings;
  settings.file = "alone.log";
  settings.root = dir.path();
  const double t0 = cpu_ms();
  for (int i = 0; i < repeats; ++i) {
    std::string problem;
    auto trace = tamiro::Trace::open(pc, settings, problem);
    if (!trace) return -1;
    tamiro::TracingPlatform traced(pc, *trace);
    trace->start_of_run(run);
    trace->command("09|7891234500001|PRODUTO 1                    |01|0001|00000101|0000|");
    trace->begin_frame();
    for (int b = 0; b < 60; ++b) trace->byte(static_cast<std::uint8_t>(0x30 + b % 10));
    trace->frame_sent();
    trace->begin_frame();
    for (int b = 0; b < 13; ++b) trace->byte(static_cast<std::uint8_t>(0x30 + b % 10));
    trace->reply_read(false, false, true, "00", "006000000");
    auto status = traced.open_file("Status.txt", tamiro::FileMode::kWrite);
    status->write("006000000");
    status->close();
    trace->end_of_run(run, 1);
  }
  return (cpu_ms() - t0) / repeats;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  Bench bench;
  for (const std::string& command : bench.commands) bench.run_once(command, Variant::kOn);
  // Each command runs three times in a row, once per variant, in a turning
  // order: the paired differences cancel what drifts between commands.
  std::vector<double> baseline, off, on, off_cost, on_cost;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& command : bench.commands) {
      double t[3];
      for (int k = 0; k < 3; ++k) {
        const int v = (k + r) % 3;
        t[v] = bench.run_once(command, static_cast<Variant>(v));
      }
      baseline.push_back(t[0]);
      off.push_back(t[1]);
      on.push_back(t[2]);
      off_cost.push_back(t[1] - t[0]);
      on_cost.push_back(t[2] - t[1]);
    }
  }
  const double alone = trace_alone_ms(bench.dir, 2000);
  const std::string log = bench.dir.read("trace.log");
  const double runs = static_cast<double>(bench.commands.size()) * (rounds + 1);
  std::printf("A coupon of %zu runs, %d rounds; processor time per run, medians:\n",
              bench.commands.size(), rounds);
  std::printf("  baseline (no trace code reached)  %8.3f ms\n", median(baseline));
  std::printf(
      "  trace off                         %8.3f ms  (paired: %+.4f ms over the baseline)\n",
      median(off), median(off_cost));
  std::printf("  trace on                          %8.3f ms  (paired: %+.4f ms over off)\n",
              median(on), median(on_cost));
  std::printf("  %.1f lines and %.0f bytes of trace a run\n",
              static_cast<double>(std::count(log.begin(), log.end(), '\n')) / runs,
              static_cast<double>(log.size()) / runs);
  std::printf(
      "  the trace alone (open, six lines flushed one by one, close; with writing Status.txt): "
      "%.4f ms a run\n",
      alone);
  const bool met = median(on_cost) < kTargetMs && alone < kTargetMs;
  std::printf("target: on under %.1f ms a run over off: %s\n", kTargetMs, met ? "met" : "NOT met");
  return met ? 0 : 1;
}
