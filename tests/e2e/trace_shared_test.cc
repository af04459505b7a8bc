// One trace file written by several tills at once: processes that each
// open the trace, write their run's lines and close it, as tamiro runs do.
// Every line must come out whole, and a rotation must never put a fresh
// file in place of the generation it keeps.
//
// The processes run at once, so a fault shows up as a count over many
// lines or runs; TAMIRO_RACES (a number) makes the loops that many times
// longer, for a longer hunt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "front/trace.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

int scale() {
  const char* value = std::getenv("TAMIRO_RACES");
  const int n = value != nullptr ? std::atoi(value) : 0;
  return n > 1 ? n : 1;
}

// Runs `body(writer)` in `writers` child processes at once; true when each
// ended with status 0.
bool in_processes(int writers, const std::function<int(int)>& body) {
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(body(w));
    children.push_back(child);
  }
  bool all_well = true;
  for (pid_t child : children) {
    int status = 0;
    all_well = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0 && all_well;
  }
  return all_well;
}

// A trace of one run in a child: opened on a fresh machine, as tamiro's
// main opens it.
std::unique_ptr<Trace> open_trace(const std::filesystem::path& file, std::uint64_t max_bytes,
                                  SimulatedPc& pc) {
  TraceSettings settings;
  settings.file = file.string();
  settings.max_bytes = max_bytes;
  std::string problem;
  return Trace::open(pc, settings, problem);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The head of a note line up to its body (the body, thousands of letters,
// is checked apart: a regular expression over it would recurse too deep).
const std::regex kNoteHead(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} tamiro note w(\d+) n(\d+) $)");

// Lines longer than any stream's buffer, from four tills at once: each
// comes out whole, none cut into by another's.
TEST(SharedTraceTest, LongLinesFromSeveralTillsNeverInterleave) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "shared.log";
  constexpr int kWriters = 4;
  const int lines_each = 60 * scale();
  constexpr std::size_t kBody = 10000;  // well past 4 KiB
  ASSERT_TRUE(in_processes(kWriters, [&](int w) {
    SimulatedPc pc(dir.path());
    std::unique_ptr<Trace> trace = open_trace(file, std::uint64_t{1} << 40, pc);
    if (!trace) return 2;
    const std::string body(kBody, static_cast<char>('a' + w));
    for (int n = 0; n < lines_each; ++n) {
      trace->note("note", "w" + std::to_string(w) + " n" + std::to_string(n) + " " + body);
    }
    return 0;
  }));

  std::istringstream in(read_file(file));
  std::string line;
  int whole = 0;
  int torn = 0;
  std::vector<int> next(kWriters, 0);
  while (std::getline(in, line)) {
    const std::size_t body = line.find_last_of(' ') + 1;
    const std::string head = line.substr(0, std::min<std::size_t>(body, 80));
    std::smatch m;
    const bool ok = body > 0 && std::regex_match(head, m, kNoteHead);
    const int w = ok ? std::stoi(m[1]) : -1;
    if (ok && w < kWriters && std::stoi(m[2]) == next[static_cast<std::size_t>(w)] &&
        line.size() - body == kBody &&
        line.find_first_not_of(static_cast<char>('a' + w), body) == std::string::npos) {
      ++next[static_cast<std::size_t>(w)];
      ++whole;
    } else {
      ++torn;
    }
  }
  std::printf("[ SHARED   ] %d lines whole, %d torn, of %d written\n", whole, torn,
              kWriters * lines_each);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(whole, kWriters * lines_each);
}

// Four tills whose runs each pass the bound: a rotation under the name
// happens again and again while the others still write. The generation
// kept is always one that passed the bound (a run never renames a fresh
// file that another run began meanwhile), and no run's lines are lost
// while their generation is the one kept.
TEST(SharedTraceTest, RotationByRunsAtOnceNeverKeepsAFreshFileAsTheGeneration) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "shared.log";
  std::filesystem::path kept = file;
  kept += ".1";
  constexpr int kWriters = 4;
  const int runs_each = 150 * scale();
  constexpr std::uint64_t kBound = 2000;
  const std::string body(200, 'x');
  ASSERT_TRUE(in_processes(kWriters, [&](int w) {
    int small_generations = 0;
    for (int run = 0; run < runs_each; ++run) {
      {
        SimulatedPc pc(dir.path());
        std::unique_ptr<Trace> trace = open_trace(file, kBound, pc);
        if (!trace) return 2;
        for (int k = 0; k < 3; ++k) {
          trace->note("note", "w" + std::to_string(w) + " r" + std::to_string(run) + " " + body);
        }
      }
      // Each time a run has ended, the generation kept has passed the bound.
      struct stat st;
      if (::stat(kept.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= kBound) {
        ++small_generations;
      }
    }
    if (small_generations == 0) return 0;
    std::printf("[ SHARED   ] writer %d: %d of %d runs saw a fresh file kept as the generation\n",
                w, small_generations, runs_each);
    std::fflush(stdout);
    return 1;
  })) << "a generation kept that had not passed the bound: a fresh file renamed over it";
  struct stat st;
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_GT(static_cast<std::uint64_t>(st.st_size), kBound);
}

}  // namespace
}  // namespace tamiro
