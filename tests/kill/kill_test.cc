// The real binary killed (SIGKILL) at random moments, and several runs
// started at once, against the built-in emulator and against the torvi-emu
// process on a pseudo-terminal. After every kill: the profile is whole and
// its keys of one command all old or all new, DadRedu.txx absent or a whole
// record, and the next run works and reports the printer's real answer.
//
// These take minutes, so they build into tamiro_kill_tests, whose tests
// carry the ctest label "kill": the everyday run leaves them out
// (ctest -LE kill) and CI's kill stage runs them (.ci/stages/40-kill.sh):
//   ctest --test-dir build -L kill --output-on-failure
// TAMIRO_KILLS (default 200) sets the kills per command, TAMIRO_RACES
// (default 30) the rounds of each race, TAMIRO_STALE_ROUNDS (default 30)
// the rounds on the paced line; each test prints what it tried and found.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/printer_clock.h"
#include "emulator/store.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

constexpr const char* kTorviEmu = testing::kTorviEmuBinary;

using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

constexpr std::string_view kProfileHead =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
    "[CHEQUE]\r\nMOEDASING=Real\r\nMOEDAPLU=Reais\r\n[PORTAS]\r\n";

void pause_us(long us) {
  timespec t{us / 1'000'000, (us % 1'000'000) * 1000};
  nanosleep(&t, nullptr);
}

// The value of `key` in the profile text, "" when it is not there.
std::string value_of(const std::string& profile, const std::string& key) {
  std::size_t at = profile.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return profile.substr(at, profile.find('\r', at) - at);
}

int temporaries(const std::filesystem::path& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(".TAMIRO.INI.", 0) == 0) ++count;
  }
  return count;
}

class Session {
 public:
  // `mode` is ModoEscrita: 1 drives the UART directly, 0 goes through the
  // BIOS serial service.
  explicit Session(std::string port, int mode = 1) {
    std::string head(kProfileHead);
    if (mode != 1)
      head.replace(head.find("ModoEscrita=1"), 13, "ModoEscrita=" + std::to_string(mode));
    dir.write("TAMIRO.INI", head + "COM1=" + port + "\r\n");
  }

  // Starts one run of the command file as it stands.
  testing::BackgroundProcess begin() const {
    return testing::BackgroundProcess(TAMIRO_BINARY, {}, dir.path(), log());
  }
  // Starts one run of `command`.
  testing::BackgroundProcess begin(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    return begin();
  }
  // One whole run; its status. A run still going after 5 s waits in vain
  // for a reply (see below) and is killed: it counts as slow.
  std::string pos(std::string_view command) {
    bool slow = false;
    const int exit_status = begin(command).wait(kSlowRun, slow);
    if (slow) {
      ++slow_runs;
      return "slow";
    }
    EXPECT_EQ(exit_status, 1) << command << "\n" << dir.read("programs.log");
    return dir.read("Status.txt");
  }
  // A run of `command` killed `us` microseconds after its start.
  void killed(std::string_view command, long us) {
    testing::BackgroundProcess run = begin(command);
    ASSERT_TRUE(run.running()) << "fork failed";
    pause_us(us);
    run.kill();
  }
  // How long one run of `command` takes, in microseconds.
  long timed(std::string_view command) {
    auto t0 = Clock::now();
    pos(command);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
  }
  std::string profile() const { return dir.read("TAMIRO.INI"); }
  std::string log() const { return (dir.path() / "programs.log").string(); }

  // The files a kill may leave, checked: the profile whole (every key there,
  // its last line intact), DadRedu.txx absent or a whole record.
  void check_files(const std::string& what) const {
    const std::string p = profile();
    for (const char* key :
         {"NUMPORTA", "INICIODIA", "TOTSUPR", "DATARED", "MOEDASING", "MOEDAPLU", "COM1"}) {
      EXPECT_NE(p.find(std::string("\n") + key + "="), std::string::npos) << what << ": " << key;
    }
    EXPECT_EQ(value_of(p, "TOTSUPR").size(), 14u) << what;
    EXPECT_EQ(p.substr(p.size() - 2), "\r\n") << what;
    if (dir.exists("DadRedu.txx")) {
      EXPECT_EQ(dir.read("DadRedu.txx").size(), 614u) << what;
    }
  }

  // A run killed while its frame was on its way can leave the printer
  // halfway through a frame (its ETX in, its check bytes not): the next
  // run's first bytes complete that frame, the printer answers NAK while
  // that run is still sending, and the COM-port driver's receive routine
  // takes the NAK when the sender enables interrupts, so the reader waits
  // for its 40 s. Such runs are cut short here and counted.
  static constexpr std::chrono::milliseconds kSlowRun{5000};
  testing::TempDir dir;
  int slow_runs = 0;
};

const std::vector<std::string> kUnpaced = {"--no-pacing", "--line-ms", "0"};

// Sets the printer's clock as torvi-emu clock set does: its offset from the
// host's clock, kept in the store.
void set_printer_clock(const Session& session,
                       const std::function<std::int64_t(const emulator::FiscalState&)>& offset) {
  std::string problem;
  auto store =
      emulator::Store::open(session.dir.path() / "torvi-emu.db", emulator::DateTime{}, problem);
  ASSERT_NE(store, nullptr) << problem;
  ASSERT_TRUE(store->begin()) << store->last_error();
  auto state = store->load_state();
  ASSERT_TRUE(state.has_value()) << store->last_error();
  state->clock_offset = offset(*state);
  ASSERT_TRUE(store->save_state(*state) && store->commit()) << store->last_error();
}

// A fiscal day that starts here meets no midnight, whatever the host's
// time: the printer's clock runs on from nine in the morning.
void printer_clock_at_a_morning(const Session& session) {
  set_printer_clock(session, [](const emulator::FiscalState& state) {
    return emulator::clock_offset_for(emulator::DateTime{2024, 3, 15, 9, 0, 0}, std::time(nullptr),
                                      state.dst);
  });
}

// Moves the printer's clock on by a day: a date takes one Z reduction, so
// each reduction needs a date of its own.
void next_printer_date(const Session& session) {
  set_printer_clock(
      session, [](const emulator::FiscalState& state) { return state.clock_offset + 24 * 3600; });
}

// The Z reductions the printer has made (its CRZ).
int reductions_made(const Session& session) {
  std::string problem;
  auto store =
      emulator::Store::open(session.dir.path() / "torvi-emu.db", emulator::DateTime{}, problem);
  EXPECT_NE(store, nullptr) << problem;
  if (!store || !store->begin()) return -1;
  auto state = store->load_state();
  store->rollback();
  return state ? state->crz : -1;
}

// The printer's fiscal day as its store keeps it: open, and the day's
// supplies (non-fiscal totalizer 03).
struct PrinterDay {
  bool open = false;
  std::int64_t supplies = 0;
};
PrinterDay printer_day(const Session& session) {
  std::string problem;
  auto store =
      emulator::Store::open(session.dir.path() / "torvi-emu.db", emulator::DateTime{}, problem);
  EXPECT_NE(store, nullptr) << problem;
  PrinterDay day;
  if (!store || !store->begin()) return day;
  auto state = store->load_state();
  store->rollback();
  if (state) {
    day.open = state->day_open;
    day.supplies = state->day.nonfiscal_values[2];
  }
  return day;
}

// A torvi-emu process serving ./ttyTORVI in the session's directory.
class Server {
 public:
  Server(Session& session, std::vector<std::string> pacing) : session_(session) {
    std::vector<std::string> arguments = {"serve", "--link", "./ttyTORVI", "--quiet"};
    arguments.insert(arguments.end(), pacing.begin(), pacing.end());
    process_ = testing::BackgroundProcess(kTorviEmu, arguments, session.dir.path(),
                                          session.dir.path() / "serve.log");
    for (int i = 0; i < 300 && !session.dir.exists("ttyTORVI"); ++i) pause_us(10'000);
  }
  ~Server() { process_.stop(); }
  bool ready() const { return session_.dir.exists("ttyTORVI"); }

 private:
  Session& session_;
  testing::BackgroundProcess process_;
};

// The unpaced server a case on the pseudo-terminal needs; none for the
// built-in emulator.
std::unique_ptr<Server> server_for(Session& session, std::string_view port) {
  if (port == "EMULADOR") return nullptr;
  return std::make_unique<Server>(session, kUnpaced);
}

struct KillCase {
  const char* name;
  const char* port;  // EMULADOR or the pseudo-terminal
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KillTest : public ::testing::TestWithParam<KillCase> {};

// Kills runs of each command of a fiscal day at random moments; after each
// the files are checked and the next run must report the printer's real
// state.
TEST_P(KillTest, RandomKillsLeaveWholeFilesAndTheNextRunRight) {
  Session session(GetParam().port);
  std::unique_ptr<Server> server = server_for(session, GetParam().port);
  if (server) {
    ASSERT_TRUE(server->ready()) << session.dir.read("serve.log");
  }
  const int kills = setting("TAMIRO_KILLS", 200);
  std::mt19937 random(12345);
  printer_clock_at_a_morning(session);
  ASSERT_EQ(session.pos("19|"), "006000000");  // starts the day

  int tried = 0;
  int supply_torn = 0;
  int reduction_torn = 0;
  int wrong_next = 0;
  int day_stuck = 0;

  // Supplies: TOTSUPR is the old total or the old total plus the amount.
  {
    const long t = session.timed("25|SU|00000000000100|");
    for (int i = 0; i < kills; ++i, ++tried) {
      const long before = std::atol(value_of(session.profile(), "TOTSUPR").c_str());
      session.killed("25|SU|00000000000100|",
                     std::uniform_int_distribution<long>(0, t * 6 / 5)(random));
      session.check_files("supply kill " + std::to_string(i));
      const long after = std::atol(value_of(session.profile(), "TOTSUPR").c_str());
      if (after != before && after != before + 100) ++supply_torn;
    }
  }
  // Currency names: the old or the new name, nothing else.
  {
    const long t = session.timed("58|Dolar");
    for (int i = 0; i < kills; ++i, ++tried) {
      const std::string name = i % 2 == 0 ? "58|Euro" : "58|Dolar";
      session.killed(name, std::uniform_int_distribution<long>(0, t * 6 / 5)(random));
      session.check_files("currency kill " + std::to_string(i));
      const std::string got = value_of(session.profile(), "MOEDASING");
      EXPECT_TRUE(got == "Euro" || got == "Dolar") << got;
    }
  }
  // A coupon opened and killed: the next runs see the printer's state,
  // never an earlier run's reply. After the cancel (every fourth kill, to
  // keep the test short) opening works again and a second one is refused.
  {
    const long t = session.timed("00|");
    session.pos("14|");
    for (int i = 0; i < kills; ++i, ++tried) {
      session.killed("00|", std::uniform_int_distribution<long>(0, t * 6 / 5)(random));
      session.check_files("coupon kill " + std::to_string(i));
      session.pos("14|");  // cancels whatever is open, or the last coupon
      if (i % 4 != 0) continue;
      const std::string first = session.pos("00|");
      const std::string second = session.pos("00|");
      if (first != "slow" && second != "slow" && (first != "006000000" || second == "006000000")) {
        ++wrong_next;
      }
      session.pos("14|");
    }
  }
  // Z reductions (a day started and a supply first): INICIODIA and TOTSUPR
  // change together, and once the printer has reduced (whenever the run was
  // killed) the profile says the day is closed, so the next day's first
  // supply is accepted: the day is started first, never left stuck. (A run
  // killed before the printer reduced leaves its day open: on the next date
  // the printer takes no sale until that day's Z, which the next kill's run
  // makes.)
  {
    const int reductions = std::max(1, kills / 4);
    session.pos("25|SU|00000000000100|");
    const long t = session.timed("05|");
    bool reduced = false;
    for (int i = 0; i < reductions; ++i, ++tried) {
      next_printer_date(session);
      session.pos("19|");  // starts the day when the last kill came after the reduction
      const std::string supply = session.pos("25|SU|00000000000100|");
      if (reduced && supply != "006000000" && supply != "slow") ++day_stuck;
      const std::string before = session.profile();
      const int made_before = reductions_made(session);
      session.killed("05|", std::uniform_int_distribution<long>(0, t * 6 / 5)(random));
      reduced = reductions_made(session) > made_before;
      session.check_files("reduction kill " + std::to_string(i));
      const std::string after = session.profile();
      const bool closed = value_of(after, "INICIODIA") == "0";
      const bool zeroed = value_of(after, "TOTSUPR") == "00000000000000";
      // A run killed before its reduction's frame went out leaves the day's
      // keys closed on a day the printer keeps open: the next start of day
      // is refused and INICIODIA stays 0 until the next reduction, through
      // this day's supplies.
      const bool was_closed = value_of(before, "INICIODIA") == "0";
      if (zeroed && !closed) ++reduction_torn;
      if (closed && !zeroed && !was_closed) ++reduction_torn;
      if (!closed && after != before) ++reduction_torn;
    }
  }
  // A killed run's temporary profile is removed by a later write once it is
  // stale.
  pause_us(2'100'000);
  EXPECT_EQ(session.pos("58|Dolar"), "006000000");
  EXPECT_EQ(temporaries(session.dir.path()), 0);
  EXPECT_EQ(supply_torn, 0);
  EXPECT_EQ(reduction_torn, 0);
  EXPECT_EQ(wrong_next, 0);
  EXPECT_EQ(day_stuck, 0);
  std::printf(
      "[ KILLS    ] %s: %d kills; torn supply totals %d, torn reductions %d, "
      "next runs with a wrong status %d, days left stuck after a reduction %d, next runs "
      "waiting in vain (cut at 5 s) %d\n",
      GetParam().name, tried, supply_torn, reduction_torn, wrong_next, day_stuck,
      session.slow_runs);
}

// Runs killed at every moment of a Z reduction and of a start of day: the
// run after each (a command that sends nothing of its own) asks the
// printer what became of it, so that the profile's day is the printer's:
// after a reduction the day is closed and TOTSUPR zero, else the day's
// supplies are kept; a day the printer opened is started in the profile
// too. Supplies killed between the printer's taking them and the profile's
// write are counted: the next run says each one.
TEST_P(KillTest, KilledDayEndsAreSettledByTheNextRun) {
  const bool pty = std::string(GetParam().port) != "EMULADOR";
  if (pty && kTorviEmu == nullptr) GTEST_SKIP() << "torvi-emu is not built";
  Session session(GetParam().port);
  std::unique_ptr<Server> server = server_for(session, GetParam().port);
  if (server) {
    ASSERT_TRUE(server->ready()) << session.dir.read("serve.log");
  }
  const int kills = std::max(4, setting("TAMIRO_KILLS", 200) / 4);
  // The runs' trace, whose end a day found stuck shows.
  ::setenv("TAMIRO_LOG", (session.dir.path() / "tamiro.log").c_str(), 1);
  std::mt19937 random(4242);
  printer_clock_at_a_morning(session);
  ASSERT_EQ(session.pos("19|"), "006000000");

  int lost_supplies = 0;
  int stuck_days = 0;
  int reduced = 0;
  int started = 0;
  int supply_gap = 0;
  int supply_said = 0;
  const long z = session.timed("05|");
  for (int i = 0; i < kills; ++i) {
    next_printer_date(session);
    session.pos("62|54|");  // starts the day
    session.pos("25|SU|00000000000100|");
    const std::string before = value_of(session.profile(), "TOTSUPR");
    const int made_before = reductions_made(session);
    session.killed("05|", std::uniform_int_distribution<long>(0, z * 6 / 5)(random));
    const std::string next = session.pos("62|54|");
    const bool made = reductions_made(session) > made_before;
    reduced += made;
    const std::string profile = session.profile();
    const std::string total = value_of(profile, "TOTSUPR");
    if (made ? total != "00000000000000" : total != before) ++lost_supplies;
    // Made, the profile's day is closed (the run after it started the next
    // one only when the printer took it); not made, still open.
    const bool profile_open = value_of(profile, "INICIODIA") == "1";
    const bool printer_open = printer_day(session).open;
    if (profile_open != printer_open || next == "slow") {
      ++stuck_days;
      ADD_FAILURE() << "Z kill " << i << ": made " << made << ", next run " << next
                    << ", INICIODIA " << value_of(profile, "INICIODIA") << ", printer's day "
                    << (printer_open ? "open" : "closed") << "\n"
                    << session.dir.read("tamiro.log")
                           .substr(session.dir.read("tamiro.log").size() > 6000
                                       ? session.dir.read("tamiro.log").size() - 6000
                                       : 0);
    }
  }
  // The start of day killed: the next run's profile agrees with the printer.
  const long t = session.timed("62|54|");
  for (int i = 0; i < kills; ++i) {
    next_printer_date(session);
    session.pos("05|");
    session.killed("62|54|", std::uniform_int_distribution<long>(0, t * 6 / 5)(random));
    session.pos("62|54|");
    const bool open = printer_day(session).open;
    started += open;
    if ((value_of(session.profile(), "INICIODIA") == "1") != open) {
      ++stuck_days;
      ADD_FAILURE() << "start of day kill " << i << ": printer's day "
                    << (open ? "open" : "closed");
    }
  }
  // Supplies killed at every moment: a supply the printer took and the
  // profile lacks is the window left; each one is said by the next run.
  {
    next_printer_date(session);
    session.pos("62|54|");
    const long s = session.timed("25|SU|00000000000100|");
    for (int i = 0; i < kills * 2; ++i) {
      const std::int64_t printer_before = printer_day(session).supplies;
      const long profile_before = std::atol(value_of(session.profile(), "TOTSUPR").c_str());
      session.killed("25|SU|00000000000100|",
                     std::uniform_int_distribution<long>(0, s * 6 / 5)(random));
      const bool taken = printer_day(session).supplies > printer_before;
      const long profile_after = std::atol(value_of(session.profile(), "TOTSUPR").c_str());
      const bool gap = taken && profile_after == profile_before;
      supply_gap += gap;
      const std::size_t logged = session.dir.read("programs.log").size();
      session.pos("62|54|");
      const std::string said = session.dir.read("programs.log").substr(logged);
      if (gap && said.find("Suprimento de 00000000000100") != std::string::npos) {
        ++supply_said;
      }
    }
  }
  EXPECT_EQ(lost_supplies, 0);
  EXPECT_EQ(stuck_days, 0);
  EXPECT_EQ(supply_said, supply_gap);
  std::printf(
      "[ KILLS    ] %s: %d killed Zs (%d made), %d killed starts of day (%d made); lost "
      "TOTSUPR %d, stuck days %d; %d killed supplies, taken by the printer and not in TOTSUPR %d, "
      "said by the next run %d\n",
      GetParam().name, kills, reduced, kills, started, lost_supplies, stuck_days, kills * 2,
      supply_gap, supply_said);
}

INSTANTIATE_TEST_SUITE_P(Ports, KillTest,
                         ::testing::Values(KillCase{"BuiltinEmulator", "EMULADOR"},
                                           KillCase{"PseudoTerminal", "./ttyTORVI"}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a paced line, a run killed while the printer prints the X reading
// (0.1 to 1.5 s into 06|), then two openings of a coupon within a second:
// the first must be accepted, the second refused. On a pseudo-terminal
// there is no CTS, so while the printer still works on the killed run's
// command, the next frame goes out at once and the killed run's reply
// comes while the next run reads: it carries the killed run's frame id,
// which that run left in the file of frames sent, and is dropped. In both
// port modes.
class StaleReplyKillTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Modes, StaleReplyKillTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bios" : "Direct"; });

TEST_P(StaleReplyKillTest, KilledDuringAPrintedReadingOnAPacedLine) {
  Session session("./ttyTORVI", GetParam());
  Server server(session, {});
  ASSERT_TRUE(server.ready()) << session.dir.read("serve.log");
  const int rounds = setting("TAMIRO_STALE_ROUNDS", 30);
  std::mt19937 random(777);
  printer_clock_at_a_morning(session);
  ASSERT_EQ(session.pos("19|"), "006000000");
  int wrong_next = 0;
  int wrong_after_pause = 0;
  for (int i = 0; i < rounds; ++i) {
    session.killed("06|", std::uniform_int_distribution<long>(100'000, 1'500'000)(random));
    const std::string first = session.pos("00|");
    const std::string second = session.pos("00|");
    if (first != "006000000" || second == "006000000") ++wrong_next;
    session.check_files("round " + std::to_string(i));
    // The printer finishes what it was given; then the runs are right.
    pause_us(4'000'000);
    session.pos("14|");
    pause_us(1'000'000);
    const std::string open = session.pos("00|");
    const std::string again = session.pos("00|");
    if (open != "006000000" || again == "006000000") ++wrong_after_pause;
    session.pos("14|");
  }
  std::printf(
      "[ STALE    ] %d kills during 06| on a paced pseudo-terminal (ModoEscrita=%d): %d next "
      "runs with a wrong status; %d wrong after the printer was done\n",
      rounds, GetParam(), wrong_next, wrong_after_pause);
  EXPECT_EQ(wrong_next, 0);
  EXPECT_EQ(wrong_after_pause, 0);
}

// A noise ETX before a reply ends that run's read at once (the run reads
// "000000000", as an ETX before any STX always reads); the reply behind it
// is still on its way while the next run starts. Back-to-back runs after
// it never read that reply as theirs, nor go without their own: when the
// next run's frame cuts into it (the reply's start dropped before the
// frame, the rest read up to its ETX), that end is the earlier frame's, and
// the read goes on for its own.
TEST_P(StaleReplyKillTest, ANoiseEtxStartsNoChainOfBackToBackRuns) {
  Session session("./ttyTORVI", GetParam());
  Server server(session, {});
  ASSERT_TRUE(server.ready()) << session.dir.read("serve.log");
  const int rounds = setting("TAMIRO_STALE_ROUNDS", 30);
  printer_clock_at_a_morning(session);
  ASSERT_EQ(session.pos("19|"), "006000000");
  int wrong_later = 0;
  int first_cut = 0;
  for (int i = 0; i < rounds; ++i) {
    bool slow = false;
    testing::BackgroundProcess(kTorviEmu, {"fault", "noise", "--hex", "03"}, session.dir.path(),
                               session.dir.path() / "fault.log")
        .wait(std::chrono::seconds(10), slow);
    EXPECT_EQ(session.pos("00|"), "000000000");  // the noise: a bare ETX reads as carried out
    // Back to back: the coupon is open, so each further opening is refused.
    for (int k = 0; k < 4; ++k) {
      const std::string next = session.pos("00|");
      if (next == "006000000") ++wrong_later;
      if (k == 0 && next == "000000000") ++first_cut;
    }
    session.pos("14|");
    pause_us(1'000'000);
  }
  std::printf(
      "[ STALE    ] %d noise ETXs (ModoEscrita=%d): the first next run cut into by the "
      "reply %d times; next runs that took another's reply %d\n",
      rounds, GetParam(), first_cut, wrong_later);
  EXPECT_EQ(wrong_later, 0);
  EXPECT_EQ(first_cut, 0) << "only the run the noise hit goes without its reply";
}

// Two and four runs of a supply at once, on one device and on the built-in
// port: each must be accepted (frames never interleave: the printer would
// refuse a mixed frame) and every supply counted in TOTSUPR.
struct RaceCase {
  const char* name;
  const char* port;
  int runs;
};
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class RaceTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RaceTest, RunsAtOnceCountEverySupply) {
  Session session(GetParam().port);
  std::unique_ptr<Server> server = server_for(session, GetParam().port);
  if (server) {
    ASSERT_TRUE(server->ready()) << session.dir.read("serve.log");
  }
  printer_clock_at_a_morning(session);
  ASSERT_EQ(session.pos("19|"), "006000000");
  session.dir.write("TamiRO.cmd",
                    "\x1b\xfb"
                    "25|SU|00000000000100|"
                    "\x1b");
  const int rounds = setting("TAMIRO_RACES", 30);
  int lost = 0;
  int refused = 0;
  long expected = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<testing::BackgroundProcess> runs;
    for (int i = 0; i < GetParam().runs; ++i) runs.push_back(session.begin());
    for (testing::BackgroundProcess& run : runs) {
      bool timed_out = false;
      EXPECT_EQ(run.wait(std::chrono::minutes(1), timed_out), 1);
    }
    expected += 100L * GetParam().runs;
    const long total = std::atol(value_of(session.profile(), "TOTSUPR").c_str());
    if (total != expected) {
      ++lost;
      expected = total;
    }
    if (session.dir.read("Status.txt") != "006000000") ++refused;
  }
  std::printf("[ RACES    ] %s: %d rounds of %d runs; lost updates %d, refused %d\n",
              GetParam().name, rounds, GetParam().runs, lost, refused);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, RaceTest,
                         ::testing::Values(RaceCase{"BuiltinTwo", "EMULADOR", 2},
                                           RaceCase{"BuiltinFour", "EMULADOR", 4},
                                           RaceCase{"DeviceTwo", "./ttyTORVI", 2},
                                           RaceCase{"DeviceFour", "./ttyTORVI", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamiro
