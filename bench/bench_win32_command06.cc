// Command 06 by tamiro.exe under wine, over a pseudo-terminal that wine
// knows as COM7 (WINEPREFIX/dosdevices/com7 links to it for the run).
//
// The sender waits 2 ms before each byte of the 24-byte frame. On Windows
// Sleep(2) would wait a whole 15.6 ms timer tick; tamiro.exe raises the
// timer resolution and sleeps on a high-resolution waitable timer. This
// measures what reaches the line: the gap between consecutive sent bytes
// (each read off the pseudo-terminal as it comes; bytes that one late read
// takes together are counted apart and left out of the gaps), and each
// run's wall time against the 48 ms of pacing (wine's start included).
// The line shows wine's delivery and this reader's wake-ups as well: a
// byte seen late makes a short gap after it. So the floor is taken at the
// program, from the trace's send lines ("sent; gaps A-B ms", the gaps
// between sends as tamiro.exe timed them); the median from the line.
// The floor is a check: the program's least gap must be 2.000 ms or more
// (the line cannot blur it). The line's median has a target (at most
// 2.1 ms), reported, not failed on: it shows the machine's load as well.
// The exit status is 0 when the floor holds, 1 when it does not, 2 when a
// run failed.
//
// Run it inside tests/platform/win32/wine_sandbox.sh, with WINEPREFIX set:
//
//   bench_win32_command06 TAMIRO_EXE [runs [wine]]     (default 10 runs, /usr/bin/wine)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/posix/pty_peer.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace {

using tamiro::testing::PtyPeer;
using tamiro::testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrameBytes = 24;  // STX, id, "06|", ETX, two check bytes
constexpr double kPacingMs = 2.0 * kFrameBytes;

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_win32_command06 TAMIRO_EXE [runs [wine]]\n");
    return 2;
  }
  const std::string exe = std::filesystem::absolute(argv[1]).string();
  int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  if (runs < 1) runs = 1;
  const std::string wine = argc > 3 ? argv[3] : "/usr/bin/wine";
  const char* prefix = std::getenv("WINEPREFIX");
  const char* sandbox = std::getenv("TAMIRO_WINE_SANDBOX");
  if (prefix == nullptr || sandbox == nullptr || std::string(sandbox) != "inside") {
    std::fprintf(stderr, "run inside tests/platform/win32/wine_sandbox.sh with WINEPREFIX set\n");
    return 2;
  }

  PtyPeer peer;
  if (!peer.ok()) {
    std::fprintf(stderr, "no pseudo-terminal: %s\n", peer.error().c_str());
    return 2;
  }
  const std::filesystem::path link = std::filesystem::path(prefix) / "dosdevices" / "com7";
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(peer.slave_path(), link, ec);
  if (ec) {
    std::fprintf(stderr, "cannot link %s: %s\n", link.c_str(), ec.message().c_str());
    return 2;
  }

  TempDir dir;
  // LOG: the trace, for the gaps at the program, in the working directory.
  dir.write("TAMIRO.INI",
            "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nLOG=tamiro.log\r\nModoEscrita=1\r\n"
            "[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n[PORTAS]\r\n"
            "COM1=COM7\r\n");
  dir.write("TamiRO.cmd",
            "\x1b\xfb"
            "06|\x1b");
  auto ms = [](Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
  };

  std::printf("command 06 by %s under wine over %s (COM7), %d runs\n", exe.c_str(),
              peer.slave_path().c_str(), runs);
  std::printf("%4s %9s %9s %9s %9s %9s %7s\n", "run", "wall ms", "over ms", "frame ms", "min gap",
              "max gap", "merged");
  std::vector<double> gaps;
  std::vector<double> walls;
  std::size_t merged_total = 0;
  std::size_t seen = 0;
  int status_code = 0;
  for (int i = 0; i < runs; ++i) {
    tamiro::testing::TamiroResult r =
        tamiro::testing::run_tamiro(dir.path(), std::chrono::seconds(60), {exe}, wine);
    const std::string status = dir.read("Status.txt");
    const std::string raw = peer.raw();
    const std::vector<Clock::time_point> times = peer.arrival_times();
    if (r.timed_out || status != "006000000" || raw.size() < seen + kFrameBytes) {
      std::fprintf(stderr, "run %d failed: exit %d, status \"%s\", %zu bytes, console \"%s\"\n",
                   i + 1, r.exit_code, status.c_str(), raw.size() - seen, r.console.c_str());
      status_code = 2;
      break;
    }
    double smallest = 1e9, largest = 0;
    std::size_t merged = 0;
    for (std::size_t k = seen + 1; k < seen + kFrameBytes; ++k) {
      if (times[k] == times[k - 1]) {
        ++merged;  // taken by one read: the gap is not known
        continue;
      }
      double gap = ms(times[k] - times[k - 1]);
      gaps.push_back(gap);
      smallest = std::min(smallest, gap);
      largest = std::max(largest, gap);
    }
    merged_total += merged;
    const double wall = r.wall.count() / 1000.0;
    walls.push_back(wall);
    std::printf("%4d %9.2f %9.2f %9.3f %9.3f %9.3f %7zu\n", i + 1, wall, wall - kPacingMs,
                ms(times[seen + kFrameBytes - 1] - times[seen]), smallest, largest, merged);
    seen = raw.size();
  }
  std::filesystem::remove(link, ec);
  if (status_code != 0) return status_code;

  // The program's gaps: the least and the greatest of each send line.
  std::vector<double> least_at_program;
  double most_at_program = 0;
  {
    std::istringstream trace(dir.read("tamiro.log"));
    const std::string marker = "| sent; gaps ";
    for (std::string line; std::getline(trace, line);) {
      const std::size_t at = line.rfind(marker);
      if (at == std::string::npos) continue;
      const std::string range = line.substr(at + marker.size());
      const std::size_t dash = range.find('-');
      if (dash == std::string::npos) continue;
      least_at_program.push_back(std::atof(range.substr(0, dash).c_str()));
      most_at_program = std::max(most_at_program, std::atof(range.c_str() + dash + 1));
    }
  }
  if (least_at_program.size() != static_cast<std::size_t>(runs)) {
    std::fprintf(stderr, "the trace has %zu send lines with gaps for %d runs\n",
                 least_at_program.size(), runs);
    return 2;
  }
  const double program_min = *std::min_element(least_at_program.begin(), least_at_program.end());

  const double min_gap = gaps.empty() ? 0 : *std::min_element(gaps.begin(), gaps.end());
  const double p50 = percentile(gaps, 0.5);
  std::printf("\ngaps between sent bytes: %zu measured, %zu merged by a late read\n", gaps.size(),
              merged_total);
  std::printf(
      "  on the line: min %.3f ms  p50 %.3f ms (target <= 2.100)  p90 %.3f ms  max %.3f ms\n",
      min_gap, p50, percentile(gaps, 0.9), percentile(gaps, 1.0));
  std::printf("  at the program (the trace): least %.3f ms (must be >= 2.000)  greatest %.3f ms\n",
              program_min, most_at_program);
  std::printf(
      "wall per run: median %.1f ms, %.1f ms over the %.0f ms of pacing (wine's start included)\n",
      percentile(walls, 0.5), percentile(walls, 0.5) - kPacingMs, kPacingMs);
  std::printf("the line's median: %s\n", p50 <= 2.1 ? "target met" : "target NOT met (reported)");
  const bool floor_held = program_min >= 2.0;
  std::printf("%s\n", floor_held ? "the floor at the program holds"
                                 : "FAIL: a byte went out less than 2.000 ms after the one "
                                   "before it, by the program's own clock");
  return floor_held ? 0 : 1;
}
