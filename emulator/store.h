// The emulated printer's memory, kept in one SQLite database file.
//
// Tables: `state` (the FiscalState as key/value rows, see state_codec.h),
// `fiscal_memory` (one row per record; triggers refuse every UPDATE and
// DELETE, so it only grows), `faults` (line faults waiting to be applied,
// see faults.h), `exchanges` (the last 50 frames and their answers, for
// the live view) and `meta` (the schema version and the day the printer was
// made). A file that does not exist yet becomes a printer fresh from the
// factory: the default configuration of fiscal_state.h and the two factory
// records of the fiscal memory.
//
// Each command is one transaction: begin(), load_state(), the command,
// save_state() and any appends, commit(). A process killed in between
// leaves the database as it was before the command. The journal is a
// write-ahead log, so a second process (torvi-emu state, fault, ...) can
// read and write while a server runs; writers wait for each other for up
// to five seconds. The log and its index stay beside the database between
// processes; every commit that changes the printer's fiscal state is
// synced before it returns, so a power cut loses at most the command being
// carried out, never one the printer has answered; a commit that changes
// only the line's counters or a download's position is not synced
// (store.cc says more). A command that changed nothing but the line's
// counters (a query) needs no write at all: when its commit fails (a full
// disk) its counters are dropped and commit() still succeeds, so the
// printer answers what it did.
//
// The fiscal memory is read by id, walking forward from the record last
// read; its count is kept while no other connection writes.
//
// A Store is used by one thread. Nothing here throws; failures return
// false (or nullopt) and last_error() says why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/faults.h"
#include "emulator/fiscal_state.h"
#include "emulator/state_codec.h"

struct sqlite3;

namespace tamiro::emulator {

// One frame the printer took and the bytes it answered with (none: no
// answer), at the host's local wall-clock milliseconds. A bad frame (a
// wrong sum, no end) is kept as its id and text.
struct Exchange {
  std::int64_t at_ms = 0;
  bool good = true;
  std::string frame;
  std::string answer;
};

class Store {
 public:
  // Opens the database at `path`, creating it as a new printer made at
  // `now` when it does not exist. nullptr when that fails (`problem` says why).
  static std::unique_ptr<Store> open(const std::filesystem::path& path, const DateTime& now,
                                     std::string& problem);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool begin();  // BEGIN IMMEDIATE: the printer's memory is ours until commit
  // BEGIN: a reader's transaction, which sees one moment of the memory and,
  // with the write-ahead log, never holds up a writer. End it with rollback().
  bool begin_read();
  bool commit();
  void rollback();

  // Inside a transaction.
  std::optional<FiscalState> load_state();
  // Writes the rows that differ from those last loaded or saved.
  bool save_state(const FiscalState& state);
  FiscalMemory& fiscal_memory();
  std::optional<std::vector<Fault>> faults();
  bool add_fault(const Fault& fault);
  // Counts one use of `fault`; it is gone when no uses remain.
  bool spend_fault(const Fault& fault);
  bool clear_faults();
  // Keeps `exchange` among the last ones (the oldest beyond them go).
  bool add_exchange(const Exchange& exchange);
  std::optional<std::vector<Exchange>> exchanges();
  // Makes the printer new again: a fresh factory state, a new fiscal
  // memory, no faults.
  bool reset(const DateTime& now);
  // Writes the factory's records again, for `config`, dated `now` (the
  // printer's clock just set): only while the fiscal memory holds no
  // reduction (no_fiscal_record); false otherwise.
  bool redate_factory_records(const Config& config, const DateTime& now);

  const std::string& last_error() const { return error_; }
  // open() found no printer in the database and made a new one.
  bool created() const { return created_; }

 private:
  class SqliteFiscalMemory;
  explicit Store(sqlite3* db);
  bool run(const char* sql);
  bool create_schema();
  bool watch_log();
  // Forgets what is known of the fiscal memory when another connection
  // has committed since this one last looked.
  void check_memory();
  // Copies the write-ahead log into the database and empties it.
  void checkpoint();
  bool install_factory_printer(const DateTime& now);
  bool fail(const std::string& what);
  // Ends a transaction that changed only the line's counters and could not
  // be committed: rolled back, and taken as done.
  bool drop_counters();

  sqlite3* db_;
  std::unique_ptr<SqliteFiscalMemory> memory_;
  StateRows saved_;
  std::int64_t data_version_ = -1;  // PRAGMA data_version when last begun
  bool lasting_ = false;            // the transaction changed the fiscal state
  bool beyond_counters_ = false;    // it changed more than the line's counters
  int log_pages_ = 0;               // the write-ahead log's length after the last commit
  std::string error_;
  bool created_ = false;
};

}  // namespace tamiro::emulator
