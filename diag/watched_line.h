// The machine as the line check sees it: the run's machine, with every
// file left as it is and every byte of the line noted with its time.
//
// The check runs tamiro's own sender and reply reader, which write the
// status file as they go, and its COM-port driver; the check itself must
// change nothing in the point-of-sale directory. So every file opened for
// writing is a sink that takes the bytes and keeps none, a file is never
// removed, renamed or replaced, a log file opened is a sink as well (never
// created, written or rotated), and the serial line's state file (the notes
// of the frames sent, printer/sent_frames.h) is not opened: opening it
// makes it (and its folder) where it is missing, and on the built-in
// emulator it lies in the working directory. The check then works as tamiro
// does without that file: the replies to its own frames are still told
// apart within the check, and the next run finds the notes as they were.
// What the code tried to write is counted (writes_kept_out()), so a test
// can tell that it tried and that nothing reached the disk.
//
// The bytes: each byte sent to COM(port+1) and each byte read from it, in
// both port modes (the data register in direct mode, the BIOS service's
// send and receive in BIOS mode, when the service did not time out), with
// the machine's monotonic clock at the call (the end of the call for the
// BIOS service, which waits for DSR and CTS before it sends). take_bytes() hands over what was
// noted since the last call.
//
// The wrapped machine must outlive this one and every file it opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/platform.h"

namespace tamiro::diag {

struct LineByte {
  std::uint8_t value = 0;
  bool sent = false;        // false: received
  std::uint64_t at_us = 0;  // the machine's monotonic clock at the call
};

class WatchedLine final : public PlatformWrapper {
 public:
  // Notes the bytes of COM(port+1).
  WatchedLine(Platform& machine, int port) : PlatformWrapper(machine), port_(port) {}

  // The bytes noted since the last call, in order.
  std::vector<LineByte> take_bytes();
  // Files (log files included) the code opened for writing (kept out:
  // nothing was written).
  int writes_kept_out() const { return writes_kept_out_; }

  std::uint8_t port_in(std::uint16_t address) override;
  void port_out(std::uint16_t address, std::uint8_t value) override;
  std::uint16_t bios_serial(std::uint8_t function, std::uint8_t value, std::uint16_t port) override;
  std::unique_ptr<File> open_file(std::string_view name, FileMode mode) override;
  std::unique_ptr<LogFile> open_log_file(const std::filesystem::path& path,
                                         std::string& problem) override;
  bool remove_file(std::string_view name) override;
  bool rename_file(std::string_view from, std::string_view to) override;
  bool replace_file(std::string_view name, std::string_view content) override;
  // The line's state file is not opened (opening makes it where it is
  // missing), and no warning of its absence is due: the check writes
  // nothing, the mark of a warning given included.
  std::unique_ptr<File> open_port_state(int port, PortStatePlace place) override;
  bool port_state_warning_due(int) override { return false; }

 private:
  // The data register of the watched port, 0 when the port is absent.
  std::uint16_t data_register();
  void note(std::uint8_t value, bool sent);

  int port_;
  int writes_kept_out_ = 0;
  std::vector<LineByte> bytes_;
};

}  // namespace tamiro::diag
