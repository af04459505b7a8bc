// Command 06 over a pseudo-terminal, against a printer that answers at once.
//
// The frame of command 06 is 24 bytes and the sender waits 2 ms before each
// byte, so a run cannot be shorter than 48 ms: that is the pacing time. The
// benchmark measures the command two ways:
//   - the tamiro binary as the point-of-sale application starts it (a child
//     process: its wall time from fork to exit, its CPU time and peak memory
//     from wait4), and
//   - one Run of the translator on a HostPc inside this process (the same
//     code without the process start: wall time, CPU time of the thread,
//     peak memory of the process).
// Each run's wall time is printed beside the pacing time, with its CPU time
// and peak memory, against the targets: wall time within 5 ms of the pacing
// time, CPU time under 5 ms, peak memory under 8 MiB. For the binary it also
// shows where the time went: from the fork to the frame's first byte
// (process start and start-up, plus the first 2 ms wait) and from the
// first byte to the last.
// The exit status is 0 when the medians meet every target, 1 when not.
//
//   bench_command06 [runs [tamiro binary]]      (default 20, the built one)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/run.h"
#include "front/startup.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_pc.h"
#include "tests/support/posix/pty_peer.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace {

using tamiro::testing::PtyPeer;
using tamiro::testing::TamiroResult;
using tamiro::testing::TempDir;

constexpr double kPacingMs = 2.0 * 24;  // 2 ms before each of the frame's 24 bytes
constexpr double kWallMarginMs = 5.0;
constexpr double kCpuTargetMs = 5.0;
constexpr double kMemoryTargetMiB = 8.0;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double cpu_ms(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct Figures {
  std::vector<double> walls, cpus, rss;
};

bool report(const char* what, const Figures& f) {
  double wall = median(f.walls);
  double cpu = median(f.cpus);
  double memory = *std::max_element(f.rss.begin(), f.rss.end());
  bool wall_ok = wall - kPacingMs <= kWallMarginMs;
  bool cpu_ok = cpu < kCpuTargetMs;
  bool memory_ok = memory < kMemoryTargetMiB;
  std::printf("%s:\n", what);
  std::printf("  median wall %.2f ms against pacing %.2f ms: %+.2f ms (target <= +%.0f ms) %s\n",
              wall, kPacingMs, wall - kPacingMs, kWallMarginMs, wall_ok ? "met" : "MISSED");
  std::printf("  median cpu  %.2f ms (target < %.0f ms) %s\n", cpu, kCpuTargetMs,
              cpu_ok ? "met" : "MISSED");
  std::printf("  peak memory %.2f MiB (target < %.0f MiB) %s\n", memory, kMemoryTargetMiB,
              memory_ok ? "met" : "MISSED");
  return wall_ok && cpu_ok && memory_ok;
}

std::string profile(const std::string& device) {
  return "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n"
         "[TORVI]\r\nINICIODIA=1\r\n[PORTAS]\r\nCOM1=" +
         device + "\r\n";
}

double thread_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return cpu_ms(usage);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (runs < 1) runs = 1;
  const std::string binary = argc > 2 ? argv[2] : TAMIRO_BINARY;

  PtyPeer peer;
  if (!peer.ok()) {
    std::fprintf(stderr, "no pseudo-terminal: %s\n", peer.error().c_str());
    return 2;
  }
  TempDir dir;
  dir.write("TAMIRO.INI", profile(peer.slave_path()));
  dir.write("TamiRO.cmd",
            "\x1b\xfb"
            "06|\x1b");
  auto ms = [](auto span) { return std::chrono::duration<double, std::milli>(span).count(); };
  std::size_t frames_seen = 0;

  std::printf("command 06 through %s over %s, %d runs\n", binary.c_str(), peer.slave_path().c_str(),
              runs);
  std::printf("%4s %9s %9s %8s %8s %8s %8s %8s\n", "run", "wall ms", "pacing ms", "over ms",
              "cpu ms", "rss MiB", "start ms", "frame ms");
  Figures child;
  for (int i = 0; i < runs; ++i) {
    TamiroResult r = tamiro::testing::run_tamiro(dir.path(), std::chrono::seconds(20), {}, binary);
    std::string status = dir.read("Status.txt");
    std::vector<tamiro::testing::PtyFrame> frames = peer.frames();
    if (r.timed_out || r.exit_code != 1 || status != "006000000" ||
        frames.size() != ++frames_seen) {
      std::fprintf(stderr, "run %d failed: exit %d, status \"%s\", console \"%s\"\n", i + 1,
                   r.exit_code, status.c_str(), r.console.c_str());
      return 2;
    }
    const auto& frame = frames.back();
    double wall = r.wall.count() / 1000.0;
    double cpu = cpu_ms(r.usage);
    double mib = r.usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB
    child.walls.push_back(wall);
    child.cpus.push_back(cpu);
    child.rss.push_back(mib);
    std::printf("%4d %9.2f %9.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", i + 1, wall, kPacingMs,
                wall - kPacingMs, cpu, mib, ms(frame.first_byte_at - r.started),
                ms(frame.last_byte_at - frame.first_byte_at));
  }

  std::printf("\ncommand 06 as one Run on a HostPc in this process, %d runs\n", runs);
  std::printf("%4s %9s %9s %8s %8s %8s\n", "run", "wall ms", "pacing ms", "over ms", "cpu ms",
              "rss MiB");
  Figures in_process;
  // The runs in this process keep their line's state where the children's
  // go (tests/support/tamiro_process.h), not in the user's folder.
  ::setenv("XDG_STATE_HOME", (dir.path() / ".state").c_str(), 1);
  for (int i = 0; i < runs; ++i) {
    tamiro::HostPcOptions options;
    options.devices[0] = peer.slave_path();
    std::uint64_t start_ns = tamiro::monotonic_now_ns();
    double cpu_before = thread_cpu_ms();
    int exit_code;
    {
      tamiro::HostPc pc(dir.path(), options);
      tamiro::Run run(pc);
      exit_code = tamiro::MAIN(run, {});
    }
    double cpu = thread_cpu_ms() - cpu_before;
    double wall = (tamiro::monotonic_now_ns() - start_ns) / 1e6;
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    double mib = self.ru_maxrss / 1024.0;
    std::string status = dir.read("Status.txt");
    if (exit_code != 1 || status != "006000000" || peer.frames().size() != ++frames_seen) {
      std::fprintf(stderr, "run %d failed: exit %d, status \"%s\"\n", i + 1, exit_code,
                   status.c_str());
      return 2;
    }
    in_process.walls.push_back(wall);
    in_process.cpus.push_back(cpu);
    in_process.rss.push_back(mib);
    std::printf("%4d %9.2f %9.2f %8.2f %8.2f %8.2f\n", i + 1, wall, kPacingMs, wall - kPacingMs,
                cpu, mib);
  }

  std::printf("\n");
  bool child_ok = report("tamiro binary (process start included)", child);
  bool run_ok = report("one Run in process", in_process);
  return child_ok && run_ok ? 0 : 1;
}
