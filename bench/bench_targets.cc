// Every performance figure of tamiro against its target, beside its floor,
// in one run:
//
//   1. pacing: the gap between two bytes of a frame (command 06), as the
//      sender wrote them (a Run in this process on a HostPc whose writes are
//      timed) and as the far end of the pseudo-terminal saw them arrive
//      (the tamiro binary); every gap >= 2.000 ms, the median <= 2.050 ms;
//   2. start and end: the tamiro binary for 06| from its start to its exit,
//      against the pacing plus the printer's reply time (a printer that
//      answers at once), and its CPU time; a static program's start and
//      exit (tamiro /v) is shown as the floor;
//   3. receiving: command 08 (the fiscal memory downloaded into a file)
//      through torvi-emu serve on a paced line: the CPU time per byte
//      received and the CPU time against the wall time;
//   4. the built-in emulator: one command (a 20-item coupon, command by
//      command, and a status request) as a whole tamiro process;
//   5. growth: command 08 on the built-in emulator with 100, 1,000 and
//      5,000 records in its fiscal memory: the time per record (what a
//      download of the factory printer's two records costs taken off), and
//      the peak memory;
//   6. the paced emulator: the 20-item coupon through torvi-emu serve,
//      against its floor: 2 ms before each byte sent and the wire time of
//      each frame's last byte, the wire time of every byte received
//      (1.0417 ms at 9600 baud 8N1) and the emulator's printing time.
//
// The binaries are the ones built beside this program unless given:
//
//   bench_targets [runs [tamiro binary]]     (default 25 runs)
//
// torvi-emu is taken from beside the tamiro binary. The exit status is 0
// when every target is met.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/emulator_line_stats.h"
#include "emulator/printer_clock.h"
#include "emulator/printer_state.h"
#include "emulator/store.h"
#include "emulator/text_format.h"
#include "front/run.h"
#include "front/startup.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_pc.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

// Runs the tamiro binary in child processes, and once per pass a Run inside this process, then
// reduces the wall times, CPU times and peak memory to medians or ratios and holds them against
// fixed limits. Each section works in temporary directories of its own: the profile and the
// command go in, a child runs there, and Status.txt with the exit code tells whether its figures
// count. Where a floor depends on line traffic, the emulator's counters are read from its database
// before and after the run and subtracted. The sections share all_met, which a missed target or a
// failed run turns false and which decides the exit status.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using tamiro::testing::TempDir;
using Clock = std::chrono::steady_clock;

// 10 / 9600 s is 1.0416667 ms. It is charged for each byte received and once for the last byte of
// each frame sent.
constexpr double kCharacterMs = 1.0416667;  // 10 bits at 9600 baud
constexpr double kByteDelayMs = 2.0;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Picks the nearest rank without interpolating: p times the last index, plus 0.5, truncated. With
// 25 values and p 0.9 that is 21.6 + 0.5, so index 22; with 20 values the median is index 10, the
// upper of the two middle ones. An empty list gives 0. The list is taken by value, so sorting
// leaves the caller's order alone.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Goes from true to false and never back. Sections that cannot finish clear it themselves, since
// they return before reaching verdict.
bool all_met = true;
// Ends the output line that the caller's target text left open, so that text must be printed
// without a newline.
void verdict(bool met) {
  std::printf("  %s\n", met ? "met" : "MISSED");
  all_met = all_met && met;
}

// --- Child processes -------------------------------------------------------

struct Child {
  // Stays -1 when the child could not be started or was ended by a signal. The commands measured
  // here end with 1 on success, so callers compare with 1 and not with 0.
  int exit_code = -1;
  double wall_ms = 0;
  double cpu_ms = 0;
  double rss_mib = 0;
};

// Starts the program in `dir` with its three standard streams on /dev/null, so console output
// costs no terminal time. Returns -1 when it cannot be started; otherwise the caller must reap the
// process.
pid_t spawn(const std::string& binary, const std::vector<std::string>& arguments,
            const fs::path& dir) {
  // argv needs writable, null-terminated strings, so the texts are copied here. The pointers are
  // taken only once the vector is complete, because a later insertion could move the strings they
  // point to.
  std::vector<std::string> texts{binary};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change of directory takes place in the child, so this process and its other threads keep
  // theirs. Names such as ./ttyTORVI in the profile then refer to `dir`.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns the error number itself and leaves the pid unspecified on failure, hence
  // the explicit -1.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The clock runs from before the spawn until the child has been reaped, so process creation and
// exit are part of the wall time.
Child run_child(const std::string& binary, const fs::path& dir,
                const std::vector<std::string>& arguments = {}) {
  Child c;
  Clock::time_point start = Clock::now();
  pid_t pid = spawn(binary, arguments, dir);
  if (pid < 0) return c;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would add up all the children
  // reaped so far and report the largest peak among them.
  wait4(pid, &status, 0, &usage);
  c.wall_ms = ms_between(start, Clock::now());
  c.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  // ru_maxrss is in KiB on Linux: 3072 becomes 3.0 MiB.
  c.rss_mib = usage.ru_maxrss / 1024.0;
  return c;
}

// For 06| the file holds ESC, the byte FB, the text 06| and a closing ESC. One write can serve
// many runs, as the pacing section does.
void write_command(const TempDir& dir, const std::string& text) {
  dir.write("TamiRO.cmd", "\x1b\xfb" + text + "\x1b");
}

// The profile of a run on `device`; with `day_started` false the first run
// starts the printer's day.
std::string profile(const std::string& device, bool day_started = true) {
  return "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=1\r\n"
         "[TORVI]\r\nINICIODIA=" +
         std::string(day_started ? "1" : "0") +
         "\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
         "[PORTAS]\r\nCOM1=" +
         device + "\r\n";
}

// --- A printer that answers at once, timing every byte ---------------------

class TimingPrinter {
 public:
  // A failure while the pseudo-terminal is being made returns early with slave_ still -1 and no
  // thread started, which is what ok() and the destructor test.
  TimingPrinter() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
      return;
    }
    slave_path_ = name;
    // This end stays open for the printer's whole life. On Linux, reads from the master fail once
    // the last slave descriptor is closed, which would otherwise happen after every child exits.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(slave_, &raw);
    // Raw mode switches off echo and the translation of line ends and control characters, so
    // binary frame bytes pass unchanged and replies are not echoed back to the master as input.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    // Started last, when both descriptors are set. Starting it in the body also means that the
    // members declared after reader_, which the thread uses, are already constructed.
    reader_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the descriptors are closed, so it cannot poll a closed or reused
  // number. The join takes about one poll timeout, 50 ms, at most when the line is idle.
  ~TimingPrinter() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  const std::string& slave_path() const { return slave_path_; }
  // The gaps between the bytes of each frame that came, in ms; cleared.
  std::vector<double> take_gaps() {
    // The reader adds the gaps of a whole frame under this same lock, so the caller gets complete
    // frames and never part of one.
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(gaps_, {});
  }
  std::size_t frames() const { return frames_; }

 private:
  // Runs on the reader thread. It collects one frame at a time, answers as soon as its last byte
  // is in, and only then publishes the gaps, so a frame cut short adds nothing to gaps_ by itself.
  void serve() {
    std::string frame;
    Clock::time_point last{};
    std::vector<double> gaps;
    while (!stop_) {
      // The 50 ms limit is there so that stop_ is looked at again even when nothing arrives.
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char byte;
      // One byte per read, so that every byte gets a time of its own; a larger read would give
      // several bytes the same time.
      if (::read(master_, &byte, 1) != 1) continue;
      Clock::time_point now = Clock::now();
      // Outside a frame everything up to the next STX is dropped, so stray bytes neither start a
      // frame nor count as a gap.
      if (frame.empty() && byte != static_cast<char>(tamiro::protocol::kStx)) continue;
      // The first byte of a frame has no gap, which keeps the pause between two commands out of
      // the figures. A 24-byte frame gives 23 gaps.
      if (!frame.empty()) gaps.push_back(ms_between(last, now));
      last = now;
      frame.push_back(byte);
      // The frame is complete two bytes after its first ETX: with ETX at index 21 the size must
      // reach 24. The search always finds the first one, so a trailing byte that happens to equal
      // ETX does not move the end.
      std::size_t etx = frame.find(static_cast<char>(tamiro::protocol::kEtx));
      if (etx != std::string::npos && frame.size() == etx + 3) {
        // The reply repeats bytes 1 to 6 of the frame, leaving out the STX at index 0, and adds
        // "00".
        std::string header = frame.substr(1, 4) + frame.substr(5, 2);
        std::string reply = tamiro::protocol::build_reply(header + "00");
        if (::write(master_, reply.data(), reply.size()) < 0) continue;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          gaps_.insert(gaps_.end(), gaps.begin(), gaps.end());
        }
        gaps.clear();
        frame.clear();
        ++frames_;
      }
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::thread reader_;
  // stop_ and frames_ are atomic because they cross between the two threads without the mutex.
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> frames_{0};
  // Guards gaps_ alone; the frame being received lives in locals of the reader thread.
  std::mutex mutex_;
  std::vector<double> gaps_;
};

// The host machine, with the time of every byte the sender writes.
class TimedWrites final : public tamiro::PlatformWrapper {
 public:
  explicit TimedWrites(tamiro::Platform& inner) : PlatformWrapper(inner) {}
  std::vector<std::uint64_t> writes_ns;

  void port_out(std::uint16_t a, std::uint8_t v) override {
    if (a == 0x3F8) writes_ns.push_back(tamiro::monotonic_now_ns());  // COM1's data register
    target().port_out(a, v);
  }
};

void print_gaps(const char* what, const std::vector<double>& gaps) {
  std::printf("  %-34s min %.3f  p50 %.3f  p99 %.3f ms  (%zu gaps)\n", what, percentile(gaps, 0.0),
              percentile(gaps, 0.5), percentile(gaps, 0.99), gaps.size());
}

// --- 1 and 2: pacing, start and end ------------------------------------------

void pacing_and_start(const std::string& tamiro, int runs) {
  TimingPrinter printer;
  if (!printer.ok()) {
    std::printf("no pseudo-terminal\n");
    all_met = false;
    return;
  }
  TempDir dir;
  dir.write("TAMIRO.INI", profile(printer.slave_path()));
  write_command(dir, "06|");
  constexpr double kPacingMs = kByteDelayMs * 24;  // 06's frame is 24 bytes

  std::vector<double> walls, cpus, rss, version_walls, version_cpus;
  run_child(tamiro, dir.path());  // warms the page cache
  printer.take_gaps();
  for (int i = 0; i < runs; ++i) {
    Child c = run_child(tamiro, dir.path());
    if (c.exit_code != 1 || dir.read("Status.txt") != "006000000") {
      std::printf("06| failed (exit %d, status %s)\n", c.exit_code, dir.read("Status.txt").c_str());
      all_met = false;
      return;
    }
    walls.push_back(c.wall_ms);
    cpus.push_back(c.cpu_ms);
    rss.push_back(c.rss_mib);
    Child v = run_child(tamiro, dir.path(), {"/v"});
    version_walls.push_back(v.wall_ms);
    version_cpus.push_back(v.cpu_ms);
  }
  std::vector<double> far_end = printer.take_gaps();

  std::vector<double> sender;
  for (int i = 0; i < runs; ++i) {
    tamiro::HostPcOptions options;
    options.devices[0] = printer.slave_path();
    tamiro::HostPc host(dir.path(), options);
    TimedWrites timed(host);
    tamiro::Run run(timed);
    tamiro::MAIN(run, {});
    for (std::size_t k = 1; k < timed.writes_ns.size(); ++k) {
      sender.push_back(static_cast<double>(timed.writes_ns[k] - timed.writes_ns[k - 1]) / 1e6);
    }
  }

  std::printf("\n1. Pacing: the gap between two bytes of a frame (06|, %d runs)\n", runs);
  print_gaps("as written (a Run in this process)", sender);
  print_gaps("as arrived (tamiro binary)", far_end);
  std::printf("  target: every gap >= 2.000 ms, median <= 2.050 ms; floor 2.000 ms");
  verdict(!sender.empty() && percentile(sender, 0) >= 2.0 && percentile(sender, 0.5) <= 2.05);

  double wall = median(walls);
  std::printf("\n2. Start and end: the tamiro binary for 06| (%d runs, medians)\n", runs);
  std::printf("  wall %.2f ms = pacing %.2f + reply 0.00 + %.2f ms; cpu %.2f ms; peak %.2f MiB\n",
              wall, kPacingMs, wall - kPacingMs, median(cpus),
              *std::max_element(rss.begin(), rss.end()));
  std::printf("  floor: tamiro /v starts and ends in %.2f ms wall, %.2f ms cpu\n",
              median(version_walls), median(version_cpus));
  std::printf("  target: wall within 1.5 ms of the pacing and the reply, cpu < 1.5 ms");
  verdict(wall - kPacingMs <= 1.5 && median(cpus) < 1.5);
}

// --- Emulator databases -------------------------------------------------------

// A printer whose fiscal memory holds `reductions` Z reductions (and the two
// factory records), made in one transaction.
bool make_printer(const fs::path& db, int reductions) {
  std::string problem;
  tamiro::emulator::DateTime now{2026, 12, 24, 9, 0, 0};
  auto store = tamiro::emulator::Store::open(db, now, problem);
  if (!store || !store->begin()) return false;
  auto state = store->load_state();
  if (!state) return false;
  for (int i = 0; i < reductions; ++i) {
    tamiro::emulator::execute(*state, store->fiscal_memory(), "121             ", now);
    if (tamiro::emulator::execute(*state, store->fiscal_memory(), "221             ", now).error !=
        0) {
      return false;
    }
    now = tamiro::emulator::add_seconds(now, 24 * 3600);  // a date takes one Z
  }
  tamiro::emulator::execute(*state, store->fiscal_memory(), "121             ", now);
  return store->save_state(*state) && store->commit();
}

// torvi-emu serve in `dir`, on ./ttyTORVI, until destroyed.
class Server {
 public:
  // Waits until the link appears, for at most 500 times 10 ms, 5 s, because a command started
  // earlier would find no device. If the link never comes the constructor still returns, and the
  // failed command then shows it.
  Server(const std::string& emu, const TempDir& dir) {
    pid_ = spawn(emu, {"serve", "--link", "./ttyTORVI", "--quiet"}, dir.path());
    for (int i = 0; i < 500 && !dir.exists("ttyTORVI"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The test matters because kill with pid -1 would signal every process this user may signal.
  // Waiting for the exit means the server is gone before the callers' TempDir, declared ahead of
  // it, is destroyed.
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// --- 3: receiving on the paced line -------------------------------------------

void receiving(const std::string& tamiro, const std::string& emu, int downloads) {
  constexpr int kReductions = 98;  // with the two factory records, 100
  TempDir dir;
  // Made before the server starts, so that the server finds the 100 records in place.
  if (!make_printer(dir.path() / "torvi-emu.db", kReductions)) {
    std::printf("cannot make the printer's database\n");
    all_met = false;
    return;
  }
  dir.write("TAMIRO.INI", profile("./ttyTORVI"));
  Server server(emu, dir);
  write_command(dir, "08|");
  std::vector<double> per_byte, share, per_record;
  for (int i = 0; i < downloads; ++i) {
    auto before = tamiro::bench::line_stats(dir.path() / "torvi-emu.db");
    Child c = run_child(tamiro, dir.path());
    auto after = tamiro::bench::line_stats(dir.path() / "torvi-emu.db");
    if (c.exit_code != 1 || dir.read("Status.txt") != "006000000" || !before || !after) {
      std::printf("08| on the paced line failed (status %s)\n", dir.read("Status.txt").c_str());
      all_met = false;
      return;
    }
    // Counted from the emulator's side: the bytes it sent are the ones tamiro received.
    double received = static_cast<double>(after->bytes_sent - before->bytes_sent);
    // Milliseconds times 1000 over bytes gives microseconds per byte: 30 ms of CPU for 10,000
    // bytes is 3 us.
    per_byte.push_back(c.cpu_ms * 1000.0 / received);
    share.push_back(c.cpu_ms / c.wall_ms * 100.0);
    per_record.push_back(c.wall_ms / (kReductions + 2));
    std::printf("  download %d: %.0f bytes received in %.0f ms, cpu %.1f ms\n", i + 1, received,
                c.wall_ms, c.cpu_ms);
  }
  std::printf("\n3. Receiving: 08| (100 records) through torvi-emu serve, paced (%d downloads)\n",
              downloads);
  std::printf("  cpu per byte received %.2f us (the whole process's cpu over the bytes)\n",
              median(per_byte));
  std::printf("  cpu %.2f%% of the wall time; %.1f ms a record\n", median(share),
              median(per_record));
  std::printf("  target: cpu per byte < 5 us, cpu < 1%% of the wall; floor 0");
  verdict(median(per_byte) < 5.0 && median(share) < 1.0);
}

// --- 4 and 6: the coupon ------------------------------------------------------

std::vector<std::string> coupon() {
  // Gives 23 commands: the opening, 20 sales, the payment and the closing.
  std::vector<std::string> commands = {"00|"};
  for (int i = 1; i <= 20; ++i) {
    char code[16];
    // Always 13 digits, so the 16-character buffer is large enough: item 7 gives 7891234500007.
    std::snprintf(code, sizeof code, "78912345%05d", i);
    // The numbers 101 to 120 all have three digits, so with five zeros before them the field is
    // always 8 wide: item 7 gives 00000107.
    commands.push_back("09|" + std::string(code) + "|" +
                       tamiro::emulator::pad_right("PRODUTO " + std::to_string(i), 29) +
                       "|01|0001|00000" + std::to_string(100 + i) + "|0000|");
  }
  commands.push_back("72|01|00000000100000|");
  commands.push_back("34|OBRIGADO PELA PREFERENCIA|");
  return commands;
}

// walls and cpus hold one entry per command in the order sent, while floor_ms is the sum over all
// of them. When ok is false they cover only the commands before the failed one.
struct CouponRun {
  std::vector<double> walls;
  std::vector<double> cpus;
  double floor_ms = 0;
  bool ok = true;
};

// Leaves the starting of the day to the caller, who runs 19| first, so that work is in neither the
// times nor the floor.
CouponRun run_coupon(const std::string& tamiro, const TempDir& dir) {
  CouponRun out;
  fs::path db = dir.path() / "torvi-emu.db";
  for (const std::string& command : coupon()) {
    write_command(dir, command);
    auto before = tamiro::bench::line_stats(db);
    Child c = run_child(tamiro, dir.path());
    auto after = tamiro::bench::line_stats(db);
    if (c.exit_code != 1 || dir.read("Status.txt") != "006000000" || !after) {
      std::printf("%s gave %s\n", command.substr(0, 3).c_str(), dir.read("Status.txt").c_str());
      out.ok = false;
      return out;
    }
    // If no counters could be read before the command they are taken as zero, so everything
    // counted afterwards belongs to it.
    tamiro::emulator::LineStats b = before.value_or(tamiro::emulator::LineStats{});
    out.walls.push_back(c.wall_ms);
    out.cpus.push_back(c.cpu_ms);
    // The counters are the emulator's, so its bytes_received are tamiro's bytes sent. One frame of
    // 24 bytes with a 20-byte reply and no printing gives 48 + 1.04 + 20.83, about 69.9 ms.
    out.floor_ms += kByteDelayMs * static_cast<double>(after->bytes_received - b.bytes_received) +
                    kCharacterMs * static_cast<double>(after->frames - b.frames) +
                    kCharacterMs * static_cast<double>(after->bytes_sent - b.bytes_sent) +
                    static_cast<double>(after->printing_ms - b.printing_ms);
  }
  return out;
}

void builtin_command(const std::string& tamiro, int coupons) {
  TempDir dir;
  dir.write("TAMIRO.INI", profile("EMULADOR", false));
  write_command(dir, "19|");
  run_child(tamiro, dir.path());  // the new printer, and the day started
  std::vector<double> walls, cpus, status_walls, version_walls;
  for (int i = 0; i < coupons; ++i) {
    CouponRun r = run_coupon(tamiro, dir);
    if (!r.ok) {
      all_met = false;
      return;
    }
    walls.insert(walls.end(), r.walls.begin(), r.walls.end());
    cpus.insert(cpus.end(), r.cpus.begin(), r.cpus.end());
  }
  write_command(dir, "19|");
  for (int i = 0; i < 25; ++i) {
    status_walls.push_back(run_child(tamiro, dir.path()).wall_ms);
    version_walls.push_back(run_child(tamiro, dir.path(), {"/v"}).wall_ms);
  }
  std::printf("\n4. The built-in emulator: one command as a whole tamiro process\n");
  std::printf(
      "  20-item coupon, %zu commands: median %.2f ms (cpu %.2f ms), p90 %.2f ms; "
      "19|: median %.2f ms\n",
      walls.size(), median(walls), median(cpus), percentile(walls, 0.9), median(status_walls));
  std::printf("  floor: tamiro /v %.2f ms (a static program's start and exit)\n",
              median(version_walls));
  std::printf("  target: < 4 ms a command");
  verdict(median(walls) < 4.0);
}

// Only the commands of the coupon count towards the wall time; starting the server and the day
// comes before it.
void paced_coupon(const std::string& tamiro, const std::string& emu) {
  TempDir dir;
  dir.write("TAMIRO.INI", profile("./ttyTORVI", false));
  Server server(emu, dir);
  write_command(dir, "19|");
  run_child(tamiro, dir.path());
  CouponRun r = run_coupon(tamiro, dir);
  if (!r.ok) {
    all_met = false;
    return;
  }
  double wall = 0;
  for (double w : r.walls) wall += w;
  std::printf("\n6. The paced emulator: the 20-item coupon through torvi-emu serve\n");
  std::printf("  %zu commands: wall %.1f ms against the floor %.1f ms: %+.2f%%\n", r.walls.size(),
              wall, r.floor_ms, (wall / r.floor_ms - 1) * 100);
  std::printf("  target: within 2%% of the floor");
  // A floor of 10,000 ms allows a total of up to 10,200 ms.
  verdict(wall <= r.floor_ms * 1.02);
}

// --- 5: growth ------------------------------------------------------------------

// One 08| download on the built-in emulator whose fiscal memory holds
// `records` records.
std::optional<Child> download_on_builtin(const std::string& tamiro, int records) {
  // Every call makes a new directory and database, so a download never meets records or counters
  // left by an earlier one. `records` must be at least 2, the factory records; 2 asks for no
  // reductions at all.
  TempDir dir;
  if (!make_printer(dir.path() / "torvi-emu.db", records - 2)) return std::nullopt;
  dir.write("TAMIRO.INI", profile("EMULADOR"));
  write_command(dir, "08|");
  Child c = run_child(tamiro, dir.path());
  if (c.exit_code != 1 || dir.read("Status.txt") != "006000000") return std::nullopt;
  return c;
}

void growth(const std::string& tamiro) {
  std::printf("\n5. Growth: 08| on the built-in emulator\n");
  // What a download costs whatever its length (process, database, report):
  // that of the factory printer's two records, taken off the others.
  std::vector<double> fixed_wall, fixed_cpu;
  for (int i = 0; i < 5; ++i) {
    auto c = download_on_builtin(tamiro, 2);
    if (!c) {
      std::printf("08| on a new printer failed\n");
      all_met = false;
      return;
    }
    fixed_wall.push_back(c->wall_ms);
    fixed_cpu.push_back(c->cpu_ms);
  }
  const double base_wall = median(fixed_wall);
  const double base_cpu = median(fixed_cpu);
  std::printf("  2 records (what every download costs): %.1f ms, cpu %.1f ms\n", base_wall,
              base_cpu);
  std::vector<double> per_record, cpu_per_record, peaks;
  for (int records : {100, 1000, 5000}) {
    auto c = download_on_builtin(tamiro, records);
    if (!c) {
      std::printf("08| with %d records failed\n", records);
      all_met = false;
      return;
    }
    const double wall = (c->wall_ms - base_wall) / (records - 2);
    const double cpu = (c->cpu_ms - base_cpu) / (records - 2);
    per_record.push_back(wall);
    cpu_per_record.push_back(cpu);
    peaks.push_back(c->rss_mib);
    std::printf(
        "  %5d records: %8.1f ms, cpu %7.1f ms: a record %.3f ms, cpu %.3f ms; peak %.2f MiB\n",
        records, c->wall_ms, c->cpu_ms, wall, cpu, c->rss_mib);
  }
  auto spread_of = [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end()) / *std::min_element(v.begin(), v.end());
  };
  double spread = spread_of(cpu_per_record);
  double memory = spread_of(peaks);
  std::printf("  a record's time, largest over smallest: cpu %.2f, wall %.2f; peak memory %.2f\n",
              spread, spread_of(per_record), memory);
  std::printf(
      "  target: a record's cpu time within 20%% (the wall time follows the machine's\n"
      "  load and its disk), memory flat (within 10%%)");
  verdict(spread <= 1.2 && memory <= 1.1);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
  std::string tamiro = argc > 2 ? argv[2] : TAMIRO_BINARY;
  std::string emu = (fs::path(tamiro).parent_path() / "torvi-emu").string();
  std::printf("tamiro %s, torvi-emu %s\n", tamiro.c_str(), emu.c_str());
  // The runs' state of their serial line (this process's and the children's)
  // goes to a folder of the benchmark's own, not the user's.
  tamiro::testing::TempDir state;
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  pacing_and_start(tamiro, runs);
  receiving(tamiro, emu, 3);
  builtin_command(tamiro, 2);
  growth(tamiro);
  paced_coupon(tamiro, emu);
  std::printf("\n%s\n", all_met ? "every target met" : "some targets MISSED");
  return all_met ? 0 : 1;
}
