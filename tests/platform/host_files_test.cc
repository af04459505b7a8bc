// The host's files as both systems give them: the open modes, lines read
// in text and binary mode, rename and remove, and failures named with the
// file's full name and the system's reason. (Each system's own cases, its
// names and its one-step replacement, are in tests/platform/posix and
// tests/platform/win32.)
#include "platform/host/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/system_reasons.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

using testing::TempDir;

std::string read_all(File& file) {
  std::string out;
  for (int c; (c = file.read_byte()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

class HostFilesContractTest : public ::testing::Test {
 protected:
  HostFilesContractTest() : files(dir.path()) {}
  TempDir dir;
  HostFiles files;
};

TEST_F(HostFilesContractTest, TextModeReadsCrLfAsOneLineEndAndBinaryModeDoesNot) {
  dir.write("t.txt", "ab\r\ncd\re\r\n\r\nlast");
  auto text = files.open_file("t.txt", FileMode::kReadText);
  ASSERT_NE(text, nullptr);
  std::vector<std::string> lines;
  for (std::string line; text->read_line(line, 80);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"ab\n", "cd\re\n", "\n", "last"}));

  auto binary = files.open_file("t.txt", FileMode::kReadBinary);
  ASSERT_NE(binary, nullptr);
  std::string line;
  ASSERT_TRUE(binary->read_line(line, 80));
  EXPECT_EQ(line, "ab\r\n");
}

TEST_F(HostFilesContractTest, ALineLongerThanTheBufferIsReadInPieces) {
  dir.write("long.ini", std::string(100, 'x') + "\r\nnext\r\n");
  auto file = files.open_file("long.ini", FileMode::kReadText);
  ASSERT_NE(file, nullptr);
  std::string line;
  ASSERT_TRUE(file->read_line(line, 80));
  EXPECT_EQ(line, std::string(80, 'x'));
  ASSERT_TRUE(file->read_line(line, 80));
  EXPECT_EQ(line, std::string(20, 'x') + "\n");
  ASSERT_TRUE(file->read_line(line, 80));
  EXPECT_EQ(line, "next\n");
  EXPECT_FALSE(file->read_line(line, 80));
  EXPECT_FALSE(file->read_line(line, 0));
}

TEST_F(HostFilesContractTest, WriteAppendAndReadWriteModes) {
  dir.write("f.txt", "old content");
  auto w = files.open_file("F.TXT", FileMode::kWrite);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->write("new"));
  ASSERT_TRUE(w->close());
  EXPECT_EQ(dir.read("f.txt"), "new");

  auto a = files.open_file("f.txt", FileMode::kAppend);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->write("+more"));
  ASSERT_TRUE(a->close());
  EXPECT_EQ(dir.read("f.txt"), "new+more");

  auto rw = files.open_file("f.txt", FileMode::kReadWrite);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->read_byte(), 'n');
  EXPECT_EQ(rw->tell(), 1);
  ASSERT_TRUE(rw->seek(3));
  ASSERT_TRUE(rw->write("-"));
  ASSERT_TRUE(rw->seek(0));
  EXPECT_EQ(read_all(*rw), "new-more");
  ASSERT_TRUE(rw->close());
  EXPECT_EQ(dir.read("f.txt"), "new-more");

  // "r+" does not create a missing file.
  EXPECT_EQ(files.open_file("missing.txt", FileMode::kReadWrite), nullptr);
}

TEST_F(HostFilesContractTest, FailuresNameTheFileAndTheReason) {
  EXPECT_EQ(files.open_file("nothing.txt", FileMode::kReadBinary), nullptr);
  EXPECT_EQ(files.last_error(),
            (dir.path() / "nothing.txt").string() + ": " + testing::reason_no_such_file());
  EXPECT_FALSE(files.remove_file("nothing.txt"));
  EXPECT_NE(files.last_error().find(testing::reason_no_such_file()), std::string::npos);
  EXPECT_EQ(files.open_file("no\\such\\dir\\Status.txt", FileMode::kWrite), nullptr);
  EXPECT_EQ(files.last_error(), (dir.path() / "no" / "such" / "dir" / "Status.txt").string() +
                                    ": " + testing::reason_no_such_path());
}

TEST_F(HostFilesContractTest, RenameReplacesTheTargetAndRemoveDeletes) {
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  ASSERT_TRUE(files.rename_file("A.TXT", "B.TXT")) << files.last_error();
  EXPECT_EQ(dir.read("b.txt"), "A");
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_TRUE(files.remove_file("b.txt"));
  EXPECT_FALSE(files.remove_file("b.txt"));
}

}  // namespace
}  // namespace tamiro
