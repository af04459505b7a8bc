// The frames-sent file when its first place takes no writes (a full disk):
// the run goes on in the second place, and the next run finds there what
// the killed one noted.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "front/exchange.h"
#include "platform/host/host_files.h"
#include "printer/sent_frames.h"
#include "tests/support/run_fixture.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro {
namespace {

// A file whose writes all fail, as on a full disk.
class FullDiskFile : public File {
 public:
  explicit FullDiskFile(std::unique_ptr<File> file) : file_(std::move(file)) {}
  int read_byte() override { return file_->read_byte(); }
  bool read_line(std::string& line, std::size_t max_chars) override {
    return file_->read_line(line, max_chars);
  }
  bool write(std::string_view) override { return false; }
  long tell() override { return file_->tell(); }
  bool seek(long offset) override { return file_->seek(offset); }
  bool close() override { return file_->close(); }

 private:
  std::unique_ptr<File> file_;
};

// The simulated PC with a second place in a folder of its own, and a first
// place whose writes fail while `full` is set.
class TwoPlaces : public PlatformWrapper {
 public:
  TwoPlaces(Platform& pc, const std::filesystem::path& second)
      : PlatformWrapper(pc), second_(second) {}
  std::unique_ptr<File> open_port_state(int port, PortStatePlace place) override {
    if (place == PortStatePlace::kSecond) {
      ++second_opened;
      return second_.open_own_file("second.txx");
    }
    std::unique_ptr<File> file = target().open_port_state(port, place);
    if (!file || !full) return file;
    return std::make_unique<FullDiskFile>(std::move(file));
  }
  bool full = true;
  int second_opened = 0;

 private:
  HostFiles second_;
};

class SentFramesPlaceTest : public testing::RunFixture {};

TEST_F(SentFramesPlaceTest, AFullDiskMovesTheNotesToTheSecondPlace) {
  testing::TempDir second;
  TwoPlaces places(pc, second.path());
  ::tamiro::Run killed(places);
  printer.silence();
  EXPECT_FALSE(exchange(killed, "241", kCheckedRead));
  const std::string frame_id = printer.frames()[0].id;
  // The header went to the second place, whole.
  EXPECT_EQ(second.read("second.txx").substr(0, 7), frame_id + "224");
  EXPECT_EQ(dir.read(SimulatedPc::port_state_file(0)), "");

  // The next run finds the first place empty and reads the second: the
  // killed run's reply, late, is not taken for its own.
  places.full = false;
  ::tamiro::Run next(places);
  printer.answer_raw(protocol::build_reply(frame_id + "2400") +
                     protocol::build_reply(std::string(testing::kReplyHeader) + "05"));
  EXPECT_FALSE(exchange(next, "130", kCheckedRead));
  EXPECT_EQ(status(), "006005001");
  EXPECT_TRUE(pc.console_output().find("Aviso: sem arquivo de estado") == std::string::npos);
}

}  // namespace
}  // namespace tamiro
