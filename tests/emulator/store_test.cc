// The printer's memory in SQLite: a new file is a printer fresh from the
// factory, every command is one transaction, and the fiscal memory is
// still there (and only grows) when the database is opened again.
#include "emulator/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/fiscal_records.h"
#include "emulator/printer_clock.h"
#include "emulator/printer_state.h"
#include "emulator/state_codec.h"
#include "tests/support/temp_dir.h"

namespace tamiro::emulator {
namespace {

// Runs the printer's commands against a real SQLite file in a temporary directory and checks what
// the file holds afterwards. A command begins a transaction, loads the state, executes the text,
// saves the state and commits; the tests then reopen the file, read it through a second store or
// roll back, to see what was kept. The fiscal memory is read between begin and the end of a
// transaction. The StateCodecTest cases need no file: they pass a state through its rows and back,
// some of them with damaged rows.
class StoreTest : public ::testing::Test {
 protected:
  // Each call gives another store on the same file, so a test can hold two at once or open one
  // after another. The check is an EXPECT because the fatal ASSERT macros cannot be used in a
  // function that returns a value.
  std::unique_ptr<Store> open() {
    std::string problem;
    auto store = Store::open(path(), made, problem);
    EXPECT_NE(store, nullptr) << problem;
    return store;
  }
  std::filesystem::path path() const { return dir.path() / "torvi-emu.db"; }
  // One command as the printer carries it out: one transaction.
  int command(Store& store, std::string_view text) {
    EXPECT_TRUE(store.begin()) << store.last_error();
    FiscalState state = store.load_state().value();
    Outcome out = execute(state, store.fiscal_memory(), text, now);
    // The state is saved and committed after a refusal too; the caller learns of the refusal from
    // the returned error code.
    EXPECT_TRUE(store.save_state(state)) << store.last_error();
    EXPECT_TRUE(store.commit()) << store.last_error();
    // A date has one Z: the next day starts on the next date.
    if (text.starts_with("221") && out.error == 0) now = add_seconds(now, 24 * 3600);
    return out.error;
  }
  // Reads without leaving a trace: the rollback ends the transaction so that the next begin can
  // follow, and the returned state is a copy that stays usable.
  FiscalState load(Store& store) {
    EXPECT_TRUE(store.begin());
    FiscalState state = store.load_state().value();
    store.rollback();
    return state;
  }

  // Belongs to the fixture, so it outlives the stores that a test body holds in its local
  // variables.
  testing::TempDir dir;
  // The moment a new database is made, seen again as the factory date 020124.
  DateTime made{2024, 1, 2, 8, 0, 0};
  // The printer's clock for command(), which moves it on a day after each accepted reduction:
  // three of them lead from 15 to 18 March.
  DateTime now{2024, 3, 15, 18, 45, 0};
};

TEST_F(StoreTest, ANewDatabaseIsAPrinterFreshFromTheFactory) {
  auto store = open();
  FiscalState state = load(*store);
  EXPECT_EQ(state.config.serial, "EM00000001");
  EXPECT_EQ(state.config.tax_rates[0].kind, 'T');
  EXPECT_EQ(state.config.tax_rates[0].rate, 1800);
  EXPECT_EQ(state.config.payment_names[0], "DINHEIRO       ");
  EXPECT_EQ(state.config.factory_date, "020124");
  EXPECT_EQ(state.cro, 1);
  EXPECT_EQ(state.crz, 0);
  EXPECT_FALSE(state.day_open);
  ASSERT_TRUE(store->begin());
  ASSERT_EQ(store->fiscal_memory().size(), 2u);
  EXPECT_EQ(store->fiscal_memory().at(0).kind, 'R');
  EXPECT_EQ(store->fiscal_memory().at(1).kind, 'A');
  // The CNPJ takes 18 characters with its punctuation and starts at offset 18 of the record's
  // body.
  EXPECT_EQ(store->fiscal_memory().at(1).body.substr(18, 18), "12.345.678/0001-90");
  store->rollback();
}

TEST_F(StoreTest, TheFiscalMemoryAndTheStateOutliveTheStore) {
  {
    // This store is destroyed at the end of the block, so everything checked below was read back
    // from the file.
    auto store = open();
    ASSERT_EQ(command(*store, "121             "), 0);
    ASSERT_EQ(command(*store, "241             "), 0);
    ASSERT_EQ(command(*store, "221             "), 0);
    ASSERT_EQ(command(*store, "121             "), 0);
    ASSERT_EQ(command(*store, "130"), 0);
  }
  auto store = open();
  FiscalState state = load(*store);
  EXPECT_EQ(state.crz, 1);
  EXPECT_EQ(state.coo, 3);
  EXPECT_TRUE(state.day_open);
  EXPECT_EQ(state.document.kind, DocumentKind::kCoupon) << "the open coupon survives";
  ASSERT_TRUE(store->begin());
  // The two factory records come first, so the first reduction is at index 2.
  ASSERT_EQ(store->fiscal_memory().size(), 3u);
  FiscalRecord z = store->fiscal_memory().at(2);
  EXPECT_EQ(z.kind, 'Z');
  EXPECT_EQ(parse_reduction(z.body)->crz, 1);
  store->rollback();
  EXPECT_EQ(command(*store, "121             "), error::kCouponOpen);
}

TEST_F(StoreTest, ACommandRolledBackLeavesNoTrace) {
  auto store = open();
  ASSERT_TRUE(store->begin());
  FiscalState state = store->load_state().value();
  ASSERT_EQ(execute(state, store->fiscal_memory(), "121             ", now).error, 0);
  // The reduction appends its record to the store's own fiscal memory, inside the open
  // transaction, so the rollback has to undo that record as well as the saved state.
  ASSERT_EQ(execute(state, store->fiscal_memory(), "221             ", now).error, 0);
  ASSERT_TRUE(store->save_state(state));
  store->rollback();  // as a process killed before its commit
  // This is the reset of the unique_ptr, which closes the store; Store::reset, called through the
  // arrow, makes the printer new.
  store.reset();
  auto again = open();
  FiscalState after = load(*again);
  EXPECT_FALSE(after.day_open);
  EXPECT_EQ(after.crz, 0);
  ASSERT_TRUE(again->begin());
  EXPECT_EQ(again->fiscal_memory().size(), 2u);
  again->rollback();
}

#ifndef _WIN32  // the file size limit of a POSIX process stands in for the full disk
// Writes that would make a file of this process longer than `bytes` fail
// (EFBIG), as on a disk with no room left, while the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uintmax_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that goes past the
    // limit returns an error, which SQLite can report. It is set before the limit is lowered.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered: a process without privileges may raise it again up to the
    // hard limit, which the destructor depends on.
    rlimit limit{static_cast<rlim_t>(bytes), old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order, so that the signal is still ignored for as long as the low limit
  // holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // A copy would restore the limit and the handler a second time, perhaps while the first object
  // still needs them.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

// With the disk full, a command that changed nothing but the line's
// counters (a status query) is still done: its counters are lost, nothing
// else. One that changed the printer, or a download's position, fails.
TEST_F(StoreTest, AFullDiskLosesOnlyTheCountersOfACommandThatChangedNothing) {
  struct Case {
    const char* name;
    void (*change)(FiscalState&);
    // What commit() must return with no room left.
    bool done;
  };
  const Case cases[] = {
      {"counters", [](FiscalState& s) { s.stats.frames += 1; }, true},
      {"download position", [](FiscalState& s) { s.fm_cursor += 1; }, false},
      {"fiscal state", [](FiscalState& s) { s.coo += 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so that no case starts from what the one before it left in the
    // file.
    testing::TempDir other;
    std::string problem;
    auto store = Store::open(other.path() / "torvi-emu.db", made, problem);
    ASSERT_NE(store, nullptr) << problem;
    const std::filesystem::path log = other.path() / "torvi-emu.db-wal";
    const FiscalState before = load(*store);
    {
      // The limit is the present length of the log, so a commit that has to lengthen it cannot
      // write.
      FileSizeLimit full(std::filesystem::file_size(log));
      ASSERT_TRUE(store->begin()) << store->last_error();
      FiscalState state = store->load_state().value();
      c.change(state);
      // Saving still succeeds, because in this mode SQLite holds changed pages in memory until the
      // commit writes them to the log; that is where the full disk shows.
      ASSERT_TRUE(store->save_state(state)) << store->last_error();
      EXPECT_EQ(store->commit(), c.done) << store->last_error();
      // After a failed commit the transaction is given up here, so that the load below can begin a
      // new one.
      if (!c.done) store->rollback();
    }
    // Nothing of it was kept, and the store goes on working.
    const FiscalState after = load(*store);
    EXPECT_EQ(after.stats.frames, before.stats.frames);
    EXPECT_EQ(after.fm_cursor, before.fm_cursor);
    EXPECT_EQ(after.coo, before.coo);
    ASSERT_TRUE(store->begin());
    FiscalState state = store->load_state().value();
    state.stats.frames += 1;
    ASSERT_TRUE(store->save_state(state));
    EXPECT_TRUE(store->commit()) << store->last_error();
  }
}
#endif

TEST_F(StoreTest, TheFiscalMemoryCannotBeChangedOrShortened) {
  auto store = open();
  sqlite3* db = nullptr;
  // A plain connection beside the store, so the refusals below come from the database itself and
  // not from the Store class. SQLite takes the path as UTF-8, and the cast is needed because
  // u8string() has its own character type in C++20.
  ASSERT_EQ(sqlite3_open(reinterpret_cast<const char*>(path().u8string().c_str()), &db), SQLITE_OK);
  // A lock held for a moment is waited out, for up to a second, rather than being the reason that
  // a statement fails.
  sqlite3_busy_timeout(db, 1000);
  EXPECT_NE(sqlite3_exec(db, "DELETE FROM fiscal_memory", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(db, "UPDATE fiscal_memory SET body = 'x'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_TRUE(store->begin());
  EXPECT_EQ(store->fiscal_memory().size(), 2u);
  store->rollback();
}

TEST_F(StoreTest, ASecondProcessSeesAndChangesThePrinter) {
  auto server = open();
  // Two stores on one file, each with its own connection, play the two processes.
  auto tool = open();
  ASSERT_EQ(command(*server, "121             "), 0);
  FiscalState seen = load(*tool);
  EXPECT_TRUE(seen.day_open);
  // The tool runs out the paper; the server's next command finds it so.
  ASSERT_TRUE(tool->begin());
  // The whole state is written back from a copy read in an earlier transaction; that works here
  // because nobody changed the printer in between.
  seen.paper_out = true;
  ASSERT_TRUE(tool->save_state(seen));
  ASSERT_TRUE(tool->commit());
  EXPECT_EQ(command(*server, "130"), error::kPaperOut);
}

TEST_F(StoreTest, FaultsWaitInOrderAndAreSpent) {
  auto store = open();
  ASSERT_TRUE(store->begin());
  // The third value is how many times the fault is still to happen and the fourth its amount: two
  // of this kind, then one noise fault of amount 5.
  ASSERT_TRUE(store->add_fault({0, FaultKind::kNak, 2, 0, ""}));
  ASSERT_TRUE(store->add_fault({0, FaultKind::kNoise, 1, 5, ""}));
  auto faults = store->faults().value();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].kind, FaultKind::kNak);
  EXPECT_EQ(faults[1].amount, 5);
  ASSERT_TRUE(store->spend_fault(faults[0]));
  EXPECT_EQ(store->faults()->front().remaining, 1);
  // The first spending took the count from 2 to 1; this one uses the fault up, and the noise
  // behind it moves to the front.
  ASSERT_TRUE(store->spend_fault(faults[0]));
  EXPECT_EQ(store->faults()->front().kind, FaultKind::kNoise);
  ASSERT_TRUE(store->clear_faults());
  EXPECT_TRUE(store->faults()->empty());
  ASSERT_TRUE(store->commit());
}

TEST_F(StoreTest, ResetMakesThePrinterNewAgain) {
  auto store = open();
  ASSERT_EQ(command(*store, "121             "), 0);
  ASSERT_EQ(command(*store, "221             "), 0);
  ASSERT_TRUE(store->begin());
  // The accepted reduction has moved the clock to 16 March, so the new factory date differs from
  // the one the file was made with.
  ASSERT_TRUE(store->reset(now));
  ASSERT_TRUE(store->commit());
  FiscalState state = load(*store);
  EXPECT_EQ(state.crz, 0);
  EXPECT_EQ(state.config.factory_date, ddmmyy(now)) << "made again at the reset";
  ASSERT_TRUE(store->begin());
  EXPECT_EQ(store->fiscal_memory().size(), 2u);
  store->rollback();
}

// Records are read by id, walking forward; reads out of order, a second
// connection's records and a reset all give what the table holds.
TEST_F(StoreTest, TheFiscalMemoryReadsEveryRecordInOrderWhateverTheWayThere) {
  auto server = open();
  auto tool = open();
  for (int day = 0; day < 3; ++day) {
    ASSERT_EQ(command(*server, "121             "), 0);
    ASSERT_EQ(command(*server, "221             "), 0);
  }
  // Must be called inside a transaction of the given store; the records are copied, so the list
  // can still be compared after the transaction ends.
  auto records_of = [](Store& store) {
    std::vector<FiscalRecord> records;
    FiscalMemory& memory = store.fiscal_memory();
    for (std::size_t i = 0; i < memory.size(); ++i) records.push_back(memory.at(i));
    return records;
  };
  ASSERT_TRUE(server->begin());
  std::vector<FiscalRecord> forward = records_of(*server);
  // Two factory records and one for each of the three days, so the third reduction is at index 4.
  ASSERT_EQ(forward.size(), 5u);
  EXPECT_EQ(forward[2].kind, 'Z');
  EXPECT_EQ(parse_reduction(forward[4].body)->crz, 3);
  FiscalMemory& memory = server->fiscal_memory();
  // Starts at the last record, goes back, repeats one, skips ahead and goes back to the first, so
  // a reader that merely steps forward from its last place would give a wrong record.
  for (std::size_t i : {4u, 1u, 1u, 3u, 0u, 2u}) {
    EXPECT_EQ(memory.at(i).body, forward[i].body) << i;
  }
  server->rollback();

  // The tool's reduction is seen by the server's next transaction.
  ASSERT_EQ(command(*tool, "121             "), 0);
  ASSERT_EQ(command(*tool, "221             "), 0);
  ASSERT_TRUE(server->begin());
  // The server counted five records in its previous transaction, so neither that count nor its
  // reading position may stand in for the table now.
  std::vector<FiscalRecord> after = records_of(*server);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(parse_reduction(after[5].body)->crz, 4);
  server->rollback();

  ASSERT_TRUE(tool->begin());
  ASSERT_TRUE(tool->reset(now));
  ASSERT_TRUE(tool->commit());
  ASSERT_TRUE(server->begin());
  std::vector<FiscalRecord> fresh = records_of(*server);
  // The table has shrunk from six records to two, and the server has to notice that as well.
  EXPECT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].kind, forward[0].kind);
  server->rollback();
}

// The write-ahead log stays beside the database between processes, short
// enough for the next one to read; nothing committed is lost with it.
TEST_F(StoreTest, TheLogStaysBetweenProcessesAndIsKeptShort) {
  std::filesystem::path log = path().string() + "-wal";
  // Even runs open the day and odd ones reduce it, each in a store of its own: 40 runs make 20
  // reductions.
  for (int run = 0; run < 40; ++run) {
    auto store = open();
    ASSERT_EQ(command(*store, run % 2 == 0 ? "121             " : "221             "), 0);
  }
  // SQLite normally deletes this log when the last connection closes, so finding it here means
  // that the store has kept it.
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_LT(std::filesystem::file_size(log), 128u * 1024u);
  auto store = open();
  EXPECT_EQ(load(*store).crz, 20);
  // A store that stays open folds the log in by itself.
  for (int command_number = 0; command_number < 300; ++command_number) {
    ASSERT_EQ(command(*store, command_number % 2 == 0 ? "121             " : "221             "),
              0);
  }
  EXPECT_LT(std::filesystem::file_size(log), 2u * 1024u * 1024u);
  store.reset();
  // The 300 commands added 150 reductions to the 20 from before.
  EXPECT_EQ(load(*open()).crz, 170);
}

TEST(StateCodecTest, EveryFieldSurvivesTheRows) {
  FiscalState state;
  VectorFiscalMemory memory;
  DateTime now{2024, 3, 15, 10, 0, 0};
  // The fields in order: code, 13 characters of item code, 29 of description, a space, nine digits
  // of price, seven of quantity, twelve zeros, the tax code and a last digit.
  std::string sale = "14" + std::string("7890000000001") + std::string(29, 'X') + " " +
                     "000010000" + "0001000" + "000000000000" + "01" + "1";
  for (std::string_view text : {"121             ", "105TAXA ENTREGA   ",
                                "29"
                                "02"
                                "01"
                                "000000000150"
                                "0",
                                "081", "130"}) {
    ASSERT_EQ(execute(state, memory, text, now).error, 0) << text;
  }
  ASSERT_EQ(execute(state, memory, sale, now).error, 0);
  ASSERT_EQ(execute(state, memory,
                    "18000000000000"
                    "1000"
                    "1",
                    now)
                .error,
            0);
  ASSERT_EQ(execute(state, memory, sale, now).error, 0);
  ASSERT_EQ(execute(state, memory,
                    "1B"
                    "000000000100"
                    "00000"
                    "0",
                    now)
                .error,
            0);
  // Runs one time fewer than the limit, with a payment of 1 each, which leaves room for exactly
  // one more; the large payment below fills it, and the last check counts kMaxPayments.
  for (int i = 0; i + 1 < kMaxPayments; ++i) {
    ASSERT_EQ(execute(state, memory,
                      "15"
                      "02"
                      "000000000001"
                      "0",
                      now)
                  .error,
              0);
  }
  // The last payment a coupon takes pays the rest.
  ASSERT_EQ(execute(state, memory,
                    "15"
                    "02"
                    "000000010000"
                    "0",
                    now)
                .error,
            0);
  state.paper_low = true;
  state.drawer_open = true;
  state.fm_cursor = 3;
  state.stats.lines_printed = 77;
  StateRows rows = encode_state(state);
  // The comparison is made on the rows: a field that decoding loses or alters gives a different
  // row when it is encoded again.
  EXPECT_EQ(encode_state(decode_state(rows)), rows);
  EXPECT_EQ(decode_state(rows).document.payments.size(), static_cast<std::size_t>(kMaxPayments));
}

TEST(StateCodecTest, DamagedRowsCannotIndexPastTheTables) {
  FiscalState state;
  VectorFiscalMemory memory;
  execute(state, memory, "121             ", DateTime{});
  execute(state, memory, "130", DateTime{});
  execute(state, memory,
          "14" + std::string(13, '1') + std::string(29, 'X') + " 000010000" + "0001000" +
              "000000000000" + "01" + "0",
          DateTime{});
  StateRows rows = encode_state(state);
  // Item rows are numbered from 000, so this damages the one item sold above.
  rows["document.item.000.slot"] = "99";
  rows["document.item.count"] = "100000";
  rows["coo"] = "x";
  FiscalState decoded = decode_state(rows);
  EXPECT_TRUE(decoded.document.items.empty()) << "a count beyond any coupon is not taken";
  EXPECT_EQ(decoded.coo, 0) << "a number that is no number keeps the factory's";
  // With a believable count the item is read again, and its slot of 99 becomes 0 instead of an
  // index past the table.
  rows["document.item.count"] = "1";
  EXPECT_EQ(decode_state(rows).document.items.at(0).slot, 0) << "a slot out of range is dropped";
}

TEST(StateCodecTest, DamagedFixedWidthTextsAreNotTaken) {
  FiscalState state;
  VectorFiscalMemory memory;
  DateTime now{2024, 3, 15, 10, 0, 0};
  ASSERT_EQ(execute(state, memory, "121             ", now).error, 0);
  StateRows rows = encode_state(state);
  // The four texts are each wrong in length: too short, empty, empty, and seven digits where a
  // date has six. Each field then keeps its default.
  rows["day.movement"] = "1";
  rows["day.start"] = "";
  rows["config.firmware"] = "";
  rows["config.made"] = "1503240";
  FiscalState decoded = decode_state(rows);
  EXPECT_EQ(decoded.movement_date, "000000");
  EXPECT_EQ(decoded.day_start_date, "000000");
  EXPECT_EQ(decoded.config.firmware, "10");
  EXPECT_EQ(decoded.config.factory_date, "");
  // The Z reduction prints the movement date in its parts.
  EXPECT_EQ(execute(decoded, memory, "221             ", now).error, 0);
}

TEST_F(StoreTest, AFileThatIsNoDatabaseIsRefusedWithItsName) {
  // A SQLite file starts with a fixed header, which these bytes lack. The file must not be empty,
  // because SQLite would take an empty one for a new database.
  dir.write("torvi-emu.db", std::string(4096, 'x'));
  std::string problem;
  EXPECT_EQ(Store::open(path(), made, problem), nullptr);
  EXPECT_NE(problem.find("torvi-emu.db"), std::string::npos) << problem;
}

}  // namespace
}  // namespace tamiro::emulator
