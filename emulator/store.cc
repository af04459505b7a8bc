#include "emulator/store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "emulator/plain_file.h"

namespace tamiro::emulator {

namespace {

constexpr const char* kSchemaVersion = "1";

// A new process reads the whole write-ahead log once, when it opens the
// database; past this size the log is folded into the database and emptied
// first. A command adds two or three pages (4 KiB each) to it.
constexpr std::uintmax_t kLogLimitBytes = 64 * 1024;
// A process that stays open (torvi-emu serve) folds the log in itself once
// it is this long; the automatic checkpoint is off, because it could run
// after a commit that was not synced.
constexpr int kCheckpointPages = 256;

// State rows whose loss in a power cut costs nothing of the printer's
// fiscal state: the line's counters and the position of a fiscal-memory
// download (a download that a power cut interrupts fails anyway). A
// command that changes nothing else is committed without a sync.
bool passing_row(std::string_view key) { return key == "fm.cursor" || key.starts_with("stats."); }

// State rows that only count what went over the line. A command that
// changes nothing else has done nothing the printer must keep: its answer
// stands even when they cannot be written.
bool counter_row(std::string_view key) { return key.starts_with("stats."); }

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS state(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS fiscal_memory(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL CHECK (kind IN ('R', 'A', 'Z')),
  body TEXT NOT NULL);
CREATE TRIGGER IF NOT EXISTS fiscal_memory_written_once_update
  BEFORE UPDATE ON fiscal_memory
  BEGIN SELECT RAISE(ABORT, 'the fiscal memory is written once'); END;
CREATE TRIGGER IF NOT EXISTS fiscal_memory_written_once_delete
  BEFORE DELETE ON fiscal_memory
  BEGIN SELECT RAISE(ABORT, 'the fiscal memory is written once'); END;
CREATE TABLE IF NOT EXISTS faults(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  remaining INTEGER NOT NULL,
  amount INTEGER NOT NULL DEFAULT 0,
  detail TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS exchanges(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  good INTEGER NOT NULL,
  frame BLOB NOT NULL,
  answer BLOB NOT NULL);
)sql";

// The frames kept in `exchanges`: the last ones, for the live view.
constexpr std::int64_t kExchangesKept = 50;

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Ready to run again with new bindings.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement& bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind_bytes(int index, std::string_view bytes) {
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ == nullptr ? SQLITE_MISUSE : sqlite3_step(stmt_); }
  bool done() { return step() == SQLITE_DONE; }
  std::string text(int column) {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return value == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(value), static_cast<std::size_t>(size));
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The system's file layer, except that a write-ahead log already on disk is
// opened as an existing file. SQLite syncs the directory at the first sync
// of every log it opens with the right to create it, so that a new log's
// name survives a power cut; the log is kept between processes, so its name
// is on disk already and that sync would be spent on every command that
// changes the printer's state. A log that is not there yet (the first run,
// or one removed meanwhile) is created, and its directory synced, as usual.
// Registered once; nullptr (the default layer) when it cannot be.
const char* kept_log_vfs() {
  static const char* const name = []() -> const char* {
    static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) return nullptr;
    static sqlite3_vfs kept = *base;
    kept.zName = "tamiro-kept-log";
    kept.pNext = nullptr;
    kept.xOpen = [](sqlite3_vfs*, sqlite3_filename file, sqlite3_file* handle, int flags,
                    int* out_flags) {
      if ((flags & SQLITE_OPEN_WAL) != 0 && (flags & SQLITE_OPEN_CREATE) != 0 && file != nullptr &&
          ::access(file, F_OK) == 0) {
        int rc = base->xOpen(base, file, handle, flags & ~SQLITE_OPEN_CREATE, out_flags);
        if (rc == SQLITE_OK) return rc;
      }
      return base->xOpen(base, file, handle, flags, out_flags);
    };
    return sqlite3_vfs_register(&kept, 0) == SQLITE_OK ? kept.zName : nullptr;
  }();
  return name;
}

}  // namespace

// The fiscal memory table, read by id. Records are taken in order (the
// reading and the download walk it from the first record on), so the
// record after the last one read is found through the id index: each read
// costs the same however many records there are. The count is kept too,
// and counted again only when another connection may have changed the
// table (Store::begin tells). A read out of order finds its record by
// position, as a fallback.
class Store::SqliteFiscalMemory final : public FiscalMemory {
 public:
  SqliteFiscalMemory(sqlite3* db, bool& lasting) : db_(db), lasting_(lasting) {}
  // Forgets what it knew of the table: another connection wrote, or the
  // last transaction was rolled back.
  void forget() const {
    known_size_.reset();
    cursor_.reset();
  }
  std::size_t size() const override {
    if (!known_size_) {
      Statement count(db_, "SELECT COUNT(*) FROM fiscal_memory");
      known_size_ = count.step() == SQLITE_ROW ? static_cast<std::size_t>(count.integer(0)) : 0;
    }
    return *known_size_;
  }
  FiscalRecord at(std::size_t index) const override {
    FiscalRecord record;
    if (cursor_ && cursor_->index == index) return cursor_->record;
    std::optional<Statement> row;
    if (cursor_ && cursor_->index + 1 == index) {
      row.emplace(db_, "SELECT id, kind, body FROM fiscal_memory WHERE id > ? ORDER BY id LIMIT 1");
      row->bind(1, cursor_->id);
    } else if (index == 0) {
      row.emplace(db_, "SELECT id, kind, body FROM fiscal_memory ORDER BY id LIMIT 1");
    } else {
      row.emplace(db_, "SELECT id, kind, body FROM fiscal_memory ORDER BY id LIMIT 1 OFFSET ?");
      row->bind(1, static_cast<std::int64_t>(index));
    }
    cursor_.reset();
    if (row->step() == SQLITE_ROW) {
      std::string kind = row->text(1);
      record.kind = kind.empty() ? 'Z' : kind[0];
      record.body = row->text(2);
      cursor_ = Cursor{index, row->integer(0), record};
    }
    return record;
  }
  bool append(const FiscalRecord& record) override {
    Statement insert(db_, "INSERT INTO fiscal_memory(kind, body) VALUES (?, ?)");
    insert.bind(1, std::string_view(&record.kind, 1)).bind(2, record.body);
    lasting_ = true;
    if (!insert.done()) return false;
    if (known_size_) ++*known_size_;
    return true;
  }

 private:
  struct Cursor {
    std::size_t index;  // position of the record last read
    std::int64_t id;    // and its id
    FiscalRecord record;
  };
  sqlite3* db_;
  bool& lasting_;
  mutable std::optional<std::size_t> known_size_;
  mutable std::optional<Cursor> cursor_;
};

Store::Store(sqlite3* db) : db_(db), memory_(std::make_unique<SqliteFiscalMemory>(db, lasting_)) {}

Store::~Store() { sqlite3_close(db_); }

std::unique_ptr<Store> Store::open(const std::filesystem::path& path, const DateTime& now,
                                   std::string& problem) {
  // The database, its log and the log's index are plain files: a link, a
  // file with other names, a FIFO or a device planted under one of their
  // names is refused before SQLite opens anything (and SQLite itself
  // follows no link to the database).
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = path;
    file += suffix;
    std::string why = plain_file_refusal(file);
    if (!why.empty()) {
      problem = "cannot open the printer database " + path.string() + ": " +
                (*suffix == '\0' ? why : file.string() + " " + why);
      return nullptr;
    }
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(reinterpret_cast<const char*>(path.u8string().c_str()), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                           kept_log_vfs());
  if (rc != SQLITE_OK) {
    problem = "cannot open the printer database " + path.string() + ": " +
              (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<Store> store(new Store(db));
  sqlite3_busy_timeout(db, 5000);
  // A write-ahead log: a commit is atomic and survives the process being
  // killed. Its two files stay between processes (persistent, and no
  // checkpoint when the last connection closes): each tamiro run with the
  // built-in emulator is one process, and making, syncing and deleting them
  // every run was most of its time. A new process reads the whole log
  // when it opens the database (it rebuilds the log's index, and with it
  // forgets how much of the log was already copied into the database), so
  // the log is kept short: past kLogLimitBytes the opening process copies
  // it into the database and empties it. A server that stays open has the
  // automatic checkpoint as well.
  //
  // The log is synced once at every commit that changes the printer's
  // fiscal state, before the printer answers (commit() syncs it itself:
  // SQLite's own level cannot change inside a transaction, and whether a
  // command changes the fiscal state is known only at its end). A power
  // cut loses at most the command that was being carried out (whose answer
  // never went out), never one that was answered, and so never a
  // fiscal-memory record that a reduction reported as stored. Commands that
  // change nothing but the line's counters and a download's position (the
  // blocks of a fiscal-memory download, status requests) are committed
  // without the sync: a power cut may take those counters and that position
  // back to the last synced command, nothing else. Checkpoints run fully
  // synced. The page cache is small and fixed: a download reads each page
  // once.
  int persist = 1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (!store->run("PRAGMA journal_mode=WAL") ||
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist) != SQLITE_OK ||
      !store->run("PRAGMA synchronous=OFF") || !store->run("PRAGMA wal_autocheckpoint=0") ||
      !store->run("PRAGMA cache_size=-512") || !store->watch_log() || !store->begin() ||
      !store->create_schema()) {
    problem = "cannot set up the printer database " + path.string() + ": " + store->error_;
    return nullptr;
  }
  {
    Statement version(db, "SELECT value FROM meta WHERE key = 'schema'");
    bool fresh = version.step() != SQLITE_ROW;
    if (!fresh && version.text(0) != kSchemaVersion) {
      store->rollback();
      problem = "the printer database " + path.string() + " has an unknown layout (version " +
                version.text(0) + ")";
      return nullptr;
    }
    store->created_ = fresh;
    if ((fresh && !store->install_factory_printer(now)) || !store->commit()) {
      problem = "cannot set up the printer database " + path.string() + ": " + store->error_;
      return nullptr;
    }
  }
  std::error_code ec;
  const std::uintmax_t log_bytes = std::filesystem::file_size(path.string() + "-wal", ec);
  // A checkpoint that another connection keeps from finishing is tried
  // again by the next process; nothing is lost meanwhile.
  if (!ec && log_bytes > kLogLimitBytes) store->checkpoint();
  return store;
}

bool Store::fail(const std::string& what) {
  error_ = what + ": " + sqlite3_errmsg(db_);
  return false;
}

bool Store::run(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    error_ = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool Store::create_schema() { return run(kSchema); }

bool Store::watch_log() {
  // The log's length in pages after each commit, for the checkpoint (set
  // after wal_autocheckpoint, which takes the hook for itself).
  sqlite3_wal_hook(
      db_,
      [](void* store, sqlite3*, const char*, int pages) {
        static_cast<Store*>(store)->log_pages_ = pages;
        return SQLITE_OK;
      },
      this);
  return true;
}

bool Store::install_factory_printer(const DateTime& now) {
  FiscalState state;
  state.config.factory_date = ddmmyy(now);
  Statement meta(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES ('schema', ?), ('made', ?)");
  meta.bind(1, std::string_view(kSchemaVersion)).bind(2, printed_date_time(now));
  if (!meta.done()) return fail("write meta");
  saved_.clear();
  if (!save_state(state)) return false;
  for (const FiscalRecord& record : factory_records(state.config, now)) {
    if (!memory_->append(record)) return fail("write the factory records");
  }
  return true;
}

bool Store::redate_factory_records(const Config& config, const DateTime& now) {
  {
    Statement reductions(db_, "SELECT COUNT(*) FROM fiscal_memory WHERE kind = 'Z'");
    if (reductions.step() != SQLITE_ROW) return fail("read the fiscal memory");
    if (reductions.integer(0) != 0) {
      error_ = "the fiscal memory holds reductions: its records stay as written";
      return false;
    }
  }
  // The table goes whole, as in reset(); its triggers come back with it.
  if (!run("DROP TABLE fiscal_memory") || !create_schema()) return false;
  memory_->forget();
  lasting_ = true;
  Statement meta(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES ('made', ?)");
  meta.bind(1, printed_date_time(now));
  if (!meta.done()) return fail("write meta");
  for (const FiscalRecord& record : factory_records(config, now)) {
    if (!memory_->append(record)) return fail("write the factory records");
  }
  return true;
}

bool Store::begin() {
  if (!run("BEGIN IMMEDIATE")) return false;
  check_memory();
  return true;
}

bool Store::begin_read() {
  // A deferred transaction sees the database as of its first read: make
  // that read now, so the check below speaks of the moment it shows.
  if (!run("BEGIN") || !run("SELECT count(*) FROM meta")) return false;
  check_memory();
  return true;
}

void Store::check_memory() {
  // What is known of the fiscal memory holds while no other connection
  // has committed since this one last looked.
  Statement version(db_, "PRAGMA data_version");
  std::int64_t now = version.step() == SQLITE_ROW ? version.integer(0) : -1;
  if (now < 0 || now != data_version_) {
    memory_->forget();
    data_version_ = now;
  }
}
bool Store::commit() {
  const bool lasting = lasting_;
  const bool counters_only = !lasting_ && !beyond_counters_;
  lasting_ = false;
  beyond_counters_ = false;
  if (!run("COMMIT")) return counters_only && drop_counters();
  // Only the line's counters and the download position changed: the log is
  // written but not synced; the next lasting commit syncs it with its own.
  if (lasting) {
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
        log == nullptr || log->pMethods == nullptr ||
        log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) != SQLITE_OK) {
      error_ = "sync the write-ahead log: the command may not survive a power cut";
      return false;
    }
  }
  // Folded into the database while the log is short (a long download adds
  // to it too); the checkpoint syncs the log first.
  if (log_pages_ > kCheckpointPages) checkpoint();
  return true;
}

void Store::checkpoint() {
  // Synced throughout: the log is emptied only once the database holds it.
  run("PRAGMA synchronous=FULL");
  run("PRAGMA wal_checkpoint(TRUNCATE)");
  run("PRAGMA synchronous=OFF");
}
bool Store::drop_counters() {
  // A full disk, say: the counters of this command are lost, the printer's
  // memory is as it was, and what the command answered is still true.
  rollback();
  return true;
}

void Store::rollback() {
  lasting_ = false;
  beyond_counters_ = false;
  run("ROLLBACK");
  saved_.clear();
  memory_->forget();
}

std::optional<FiscalState> Store::load_state() {
  Statement rows(db_, "SELECT key, value FROM state");
  if (!rows.ok()) {
    fail("read the state");
    return std::nullopt;
  }
  StateRows loaded;
  int rc;
  while ((rc = rows.step()) == SQLITE_ROW) loaded[rows.text(0)] = rows.text(1);
  if (rc != SQLITE_DONE) {
    fail("read the state");
    return std::nullopt;
  }
  FiscalState state = decode_state(loaded);
  saved_ = std::move(loaded);
  return state;
}

bool Store::save_state(const FiscalState& state) {
  StateRows rows = encode_state(state);
  Statement put(db_, "INSERT OR REPLACE INTO state(key, value) VALUES (?, ?)");
  Statement remove(db_, "DELETE FROM state WHERE key = ?");
  if (!put.ok() || !remove.ok()) return fail("write the state");
  for (const auto& [key, value] : rows) {
    auto it = saved_.find(key);
    if (it != saved_.end() && it->second == value) continue;
    if (!passing_row(key)) lasting_ = true;
    if (!counter_row(key)) beyond_counters_ = true;
    put.reset();
    put.bind(1, key).bind(2, value);
    if (!put.done()) return fail("write the state");
  }
  for (const auto& [key, value] : saved_) {
    if (rows.count(key) != 0) continue;
    lasting_ = true;
    beyond_counters_ = true;
    remove.reset();
    remove.bind(1, key);
    if (!remove.done()) return fail("write the state");
  }
  saved_ = std::move(rows);
  return true;
}

FiscalMemory& Store::fiscal_memory() { return *memory_; }

std::optional<std::vector<Fault>> Store::faults() {
  Statement rows(db_, "SELECT id, kind, remaining, amount, detail FROM faults ORDER BY id");
  std::vector<Fault> list;
  int rc;
  while ((rc = rows.step()) == SQLITE_ROW) {
    auto kind = fault_kind(rows.text(1));
    if (!kind) continue;
    Fault f;
    f.id = rows.integer(0);
    f.kind = *kind;
    f.remaining = static_cast<int>(rows.integer(2));
    f.amount = rows.integer(3);
    f.detail = rows.text(4);
    list.push_back(std::move(f));
  }
  if (rc != SQLITE_DONE) {
    fail("read the faults");
    return std::nullopt;
  }
  return list;
}

bool Store::add_fault(const Fault& fault) {
  lasting_ = true;
  Statement insert(db_, "INSERT INTO faults(kind, remaining, amount, detail) VALUES (?, ?, ?, ?)");
  insert.bind(1, fault_name(fault.kind))
      .bind(2, static_cast<std::int64_t>(fault.remaining))
      .bind(3, fault.amount)
      .bind(4, fault.detail);
  return insert.done() || fail("add a fault");
}

bool Store::spend_fault(const Fault& fault) {
  lasting_ = true;
  Statement spend(db_, "UPDATE faults SET remaining = remaining - 1 WHERE id = ?");
  spend.bind(1, fault.id);
  Statement sweep(db_, "DELETE FROM faults WHERE remaining <= 0");
  return (spend.done() && sweep.done()) || fail("use a fault");
}

bool Store::clear_faults() {
  lasting_ = true;
  return run("DELETE FROM faults");
}

// Not the fiscal state: an exchange alone does not make the commit synced.
bool Store::add_exchange(const Exchange& exchange) {
  Statement insert(db_, "INSERT INTO exchanges(at, good, frame, answer) VALUES (?, ?, ?, ?)");
  insert.bind(1, exchange.at_ms)
      .bind(2, std::int64_t{exchange.good ? 1 : 0})
      .bind_bytes(3, exchange.frame)
      .bind_bytes(4, exchange.answer);
  Statement trim(db_, "DELETE FROM exchanges WHERE id <= last_insert_rowid() - ?");
  trim.bind(1, kExchangesKept);
  return (insert.done() && trim.done()) || fail("keep an exchange");
}

std::optional<std::vector<Exchange>> Store::exchanges() {
  Statement select(db_, "SELECT at, good, frame, answer FROM exchanges ORDER BY id");
  std::vector<Exchange> all;
  int rc;
  while ((rc = select.step()) == SQLITE_ROW) {
    all.push_back({select.integer(0), select.integer(1) != 0, select.text(2), select.text(3)});
  }
  if (rc != SQLITE_DONE) {
    fail("read the exchanges");
    return std::nullopt;
  }
  return all;
}

bool Store::reset(const DateTime& now) {
  if (!run("DROP TABLE IF EXISTS fiscal_memory; DROP TABLE IF EXISTS state;"
           "DROP TABLE IF EXISTS faults; DROP TABLE IF EXISTS meta;"
           "DROP TABLE IF EXISTS exchanges;") ||
      !create_schema()) {
    return false;
  }
  saved_.clear();
  memory_->forget();
  lasting_ = true;
  return install_factory_printer(now);
}

}  // namespace tamiro::emulator
