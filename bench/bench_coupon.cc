// A whole coupon of 20 items, one tamiro run per command as the point-of-
// sale application does it: open, 20 sales, payment, close. Twice: on the
// emulator built into tamiro ([PORTAS] COM1=EMULADOR, the simulated PC's
// virtual clock) and against torvi-emu serving a paced pseudo-terminal
// (the torvi-emu binary beside tamiro, or the same server in a thread of
// this process when that binary is missing).
//
// For each command it prints the wall time of the tamiro run beside the
// line-time limit: 2 ms for each byte sent (the sender waits that long
// before each byte) and the wire time of each frame's last byte, 1.0417 ms
// for each byte received (9600 baud 8N1), and the emulator's printing time
// (its lines times 30 ms). The bytes, frames and the
// printing time are the emulator's own counts, read from its database
// after every run. On the built-in emulator the line time passes on the
// virtual clock, so its wall time is far below the limit; on the paced line
// the target is a total within 2% of the limit. The exit status is 0 when
// that target is met.
//
//   bench_coupon [tamiro binary]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/emulator_line_stats.h"
#include "emulator/store.h"
#include "emulator/text_format.h"
#include "emulator/tool/pty_server.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace {

using tamiro::emulator::FiscalState;
using tamiro::emulator::LineStats;
using tamiro::emulator::pad_right;

constexpr double kSendMsPerByte = 2.0;
constexpr double kReceiveMsPerByte = 1.0416667;
constexpr double kTarget = 1.02;

struct Row {
  std::string command;
  double wall_ms;
  double limit_ms;
};

std::vector<std::string> coupon() {
  std::vector<std::string> commands = {"00|"};
  for (int i = 1; i <= 20; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "78912345%05d", i);
    commands.push_back("09|" + std::string(code) + "|" +
                       pad_right("PRODUTO " + std::to_string(i), 29) + "|01|0001|00000" +
                       std::to_string(100 + i) + "|0000|");
  }
  commands.push_back("72|01|00000000100000|");
  commands.push_back("34|OBRIGADO PELA PREFERENCIA|");
  return commands;
}

// Runs the coupon in `dir` (whose profile names the printer); nullopt when
// a run fails.
std::optional<std::vector<Row>> run_coupon(const std::string& tamiro,
                                           const tamiro::testing::TempDir& dir) {
  std::filesystem::path db = dir.path() / "torvi-emu.db";
  auto once = [&](const std::string& command) -> std::optional<Row> {
    dir.write("TamiRO.cmd", "\x1b\xfb" + command + "\x1b");
    std::optional<LineStats> before = tamiro::bench::line_stats(db);
    tamiro::testing::TamiroResult run =
        tamiro::testing::run_tamiro(dir.path(), std::chrono::seconds(60), {}, tamiro);
    std::optional<LineStats> after = tamiro::bench::line_stats(db);
    if (run.exit_code != 1 || !after || dir.read("Status.txt") != "006000000") {
      std::fprintf(stderr, "bench_coupon: %s gave %s\n", command.c_str(),
                   dir.read("Status.txt").c_str());
      return std::nullopt;
    }
    LineStats b = before.value_or(LineStats{});
    double limit = kSendMsPerByte * static_cast<double>(after->bytes_received - b.bytes_received) +
                   kReceiveMsPerByte * static_cast<double>(after->frames - b.frames) +
                   kReceiveMsPerByte * static_cast<double>(after->bytes_sent - b.bytes_sent) +
                   static_cast<double>(after->printing_ms - b.printing_ms);
    return Row{command.substr(0, 2), std::chrono::duration<double, std::milli>(run.wall).count(),
               limit};
  };
  // The day is started by a run of its own, before the coupon.
  if (!once("19|")) return std::nullopt;
  std::vector<Row> rows;
  for (const std::string& command : coupon()) {
    auto row = once(command);
    if (!row) return std::nullopt;
    rows.push_back(*row);
  }
  return rows;
}

double report(const char* title, const std::vector<Row>& rows) {
  std::printf("\n%s\n  %-4s %10s %10s %7s\n", title, "cmd", "wall ms", "limit ms", "ratio");
  double wall = 0, limit = 0;
  for (const Row& r : rows) {
    std::printf("  %-4s %10.1f %10.1f %7.3f\n", r.command.c_str(), r.wall_ms, r.limit_ms,
                r.wall_ms / r.limit_ms);
    wall += r.wall_ms;
    limit += r.limit_ms;
  }
  std::printf("  %-4s %10.1f %10.1f %7.3f   (%zu commands, %.1f ms a command)\n", "all", wall,
              limit, wall / limit, rows.size(), wall / static_cast<double>(rows.size()));
  return wall / limit;
}

constexpr std::string_view kProfile =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n[PORTAS]\r\n";

}  // namespace

int main(int argc, char** argv) {
  std::string tamiro = argc > 1 ? argv[1] : TAMIRO_BINARY;
  std::string emu = (std::filesystem::path(tamiro).parent_path() / "torvi-emu").string();

  tamiro::testing::TempDir builtin_dir;
  builtin_dir.write("TAMIRO.INI", std::string(kProfile) + "COM1=EMULADOR\r\n");
  auto builtin = run_coupon(tamiro, builtin_dir);
  if (!builtin) return 1;
  report("Built-in emulator (line time on the virtual clock)", *builtin);

  tamiro::testing::TempDir pty_dir;
  pty_dir.write("TAMIRO.INI", std::string(kProfile) + "COM1=./ttyTORVI\r\n");
  tamiro::testing::BackgroundProcess server;
  std::unique_ptr<tamiro::emulator::PtyServer> in_process;
  std::thread serving;
  int stop[2] = {-1, -1};
  if (access(emu.c_str(), X_OK) == 0) {
    server = tamiro::testing::BackgroundProcess(emu, {"serve", "--link", "./ttyTORVI", "--quiet"},
                                                pty_dir.path(), "/dev/null");
  } else {
    tamiro::emulator::ServeOptions options;
    options.link = pty_dir.path() / "ttyTORVI";
    options.printer.database = pty_dir.path() / "torvi-emu.db";
    options.printer.paper = pty_dir.path() / "torvi-paper.txt";
    std::string problem;
    in_process = tamiro::emulator::PtyServer::open(options, problem);
    if (!in_process || pipe(stop) != 0) {
      std::fprintf(stderr, "bench_coupon: %s\n", problem.c_str());
      return 1;
    }
    serving = std::thread([&] { in_process->serve(stop[0]); });
  }
  for (int i = 0; i < 500 && !pty_dir.exists("ttyTORVI"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto paced = run_coupon(tamiro, pty_dir);
  const bool separate_server = server.running();
  if (separate_server) {
    server.stop();
  } else {
    if (write(stop[1], "x", 1) != 1) return 1;
    serving.join();
  }
  if (!paced) return 1;
  double ratio =
      report(separate_server ? "torvi-emu on a paced pseudo-terminal (9600 baud)"
                             : "torvi-emu server (in this process) on a paced pseudo-terminal",
             *paced);
  std::printf("\ntarget on the paced line: within %.0f%% of the limit: %s (%.1f%%)\n",
              (kTarget - 1) * 100, ratio <= kTarget ? "met" : "NOT met", (ratio - 1) * 100);
  return ratio <= kTarget ? 0 : 1;
}
