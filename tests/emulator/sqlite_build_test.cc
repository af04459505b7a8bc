// The SQLite the emulator's store is linked with, on every system: Debian's
// library on Linux, the amalgamation built for Windows. Both must be
// serialized (the live view reads the store from threads of its own) and
// have the write-ahead log with full syncs, which the store relies on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

TEST(SqliteBuild, IsSerializedAndHasTheWriteAheadLog) {
  EXPECT_EQ(sqlite3_threadsafe(), 1);
  EXPECT_EQ(sqlite3_compileoption_used("THREADSAFE=1"), 1);
  EXPECT_EQ(sqlite3_compileoption_used("DEFAULT_WAL_SYNCHRONOUS=2"), 1);
  EXPECT_EQ(sqlite3_compileoption_used("OMIT_WAL"), 0);

  testing::TempDir dir;
  const std::string path = (dir.path() / "wal.db").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))), "wal");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

}  // namespace
}  // namespace tamiro
