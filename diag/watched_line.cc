#include "diag/watched_line.h"

#include <utility>

#include "link/port_access.h"

namespace tamiro::diag {
namespace {

// A file opened for writing: it takes every byte and keeps none.
class Sink final : public File {
 public:
  int read_byte() override { return kEndOfFile; }
  bool read_line(std::string&, std::size_t) override { return false; }
  bool write(std::string_view bytes) override {
    size_ += static_cast<long>(bytes.size());
    return true;
  }
  long tell() override { return size_; }
  bool seek(long offset) override {
    size_ = offset;
    return true;
  }
  bool close() override { return true; }

 private:
  long size_ = 0;
};

// A log file opened: it takes every line and keeps none, and is never
// renamed.
class LogSink final : public LogFile {
 public:
  explicit LogSink(std::filesystem::path path) : path_(std::move(path)) {}
  bool append(std::string_view) override { return true; }
  bool rotate(std::uint64_t, const std::filesystem::path&) override { return false; }
  const std::filesystem::path& path() const override { return path_; }

 private:
  std::filesystem::path path_;
};

bool writes(FileMode mode) {
  return mode == FileMode::kWrite || mode == FileMode::kReadWrite || mode == FileMode::kAppend;
}

}  // namespace

std::vector<LineByte> WatchedLine::take_bytes() { return std::exchange(bytes_, {}); }

std::uint16_t WatchedLine::data_register() {
  const std::uint16_t base = target().bios_port_table(port_);
  return base == 0 ? 0 : static_cast<std::uint16_t>(base + uart_port::kData);
}

void WatchedLine::note(std::uint8_t value, bool sent) {
  bytes_.push_back(LineByte{value, sent, target().monotonic_us()});
}

std::uint8_t WatchedLine::port_in(std::uint16_t address) {
  const std::uint8_t value = target().port_in(address);
  if (address != 0 && address == data_register()) note(value, false);
  return value;
}

void WatchedLine::port_out(std::uint16_t address, std::uint8_t value) {
  // Sent when the data register takes it (the sender never sets the
  // divisor latch, so the register is the transmitter's).
  if (address != 0 && address == data_register()) note(value, true);
  target().port_out(address, value);
}

std::uint16_t WatchedLine::bios_serial(std::uint8_t function, std::uint8_t value,
                                       std::uint16_t port) {
  const bool watched = port == port_;
  const std::uint16_t ax = target().bios_serial(function, value, port);
  // A send or a receive that timed out (AH bit 7: the service waited in
  // vain for DSR and CTS, or for a byte) moved no byte.
  const bool moved = (ax & 0x8000) == 0;
  if (watched && moved && function == kSerialSend) note(value, true);
  if (watched && moved && function == kSerialReceive) {
    note(static_cast<std::uint8_t>(ax & 0xFF), false);
  }
  return ax;
}

std::unique_ptr<File> WatchedLine::open_file(std::string_view name, FileMode mode) {
  if (!writes(mode)) return target().open_file(name, mode);
  ++writes_kept_out_;
  return std::make_unique<Sink>();
}

std::unique_ptr<LogFile> WatchedLine::open_log_file(const std::filesystem::path& path,
                                                    std::string& problem) {
  problem.clear();
  ++writes_kept_out_;
  return std::make_unique<LogSink>(path);
}

bool WatchedLine::remove_file(std::string_view) { return true; }
bool WatchedLine::rename_file(std::string_view, std::string_view) { return false; }
bool WatchedLine::replace_file(std::string_view, std::string_view) { return false; }

std::unique_ptr<File> WatchedLine::open_port_state(int, PortStatePlace) { return nullptr; }

}  // namespace tamiro::diag
