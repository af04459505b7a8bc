// The emulated printer on a pseudo-terminal, for programs that talk to a
// real serial port (tamiro's host backend among them).
//
// open() makes a pseudo-terminal, puts its slave side in raw mode, and
// links `link` (a symbolic link, replaced when one is there already, never
// a file of another kind) to the slave's device. serve() then answers
// every frame written to that device until `stop_fd` becomes readable (a
// signalfd for SIGINT and SIGTERM in torvi-emu, a pipe in tests).
//
// A live server holds the lock file `link` + ".lock" (flock, with its
// process id in it) for as long as it serves, so a second server given the
// same link refuses to start instead of repointing it; a link left by a
// server that died is replaced. The server removes the link when it ends
// only if it is still the very link it made (the same file, naming its
// device), then its lock file.
//
// Pacing, as on a 9600-baud line: a byte counts as received one character
// time (1.0417 ms) after it was written, and no sooner than one character
// time after the byte before it; a reply starts after the printing time
// and its bytes reach the device one character time apart, each at its own
// deadline on the monotonic clock, so no delay adds up. Waits are poll()
// and clock_nanosleep(); nothing spins.
//
// A pseudo-terminal has no CTS: a "busy" fault makes the printer drop, for
// its time, every byte written to it, so the sender's frames are neither
// carried out nor answered and its reply reader times out.
//
// The server keeps its own descriptor of the slave open, so the device
// stays usable while clients come and go; it clears the exclusive mode a
// client may have set (TIOCEXCL) once the client's reply has gone out and
// whenever the line has been idle for a second, so the next client can
// open the device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/torvi_printer.h"

namespace tamiro::emulator {

inline constexpr std::uint64_t kCharacterNs = 1'041'667;  // 10 bits at 9600 baud

// A frame held back with CTS: CTS drops after `bytes` bytes of it (at once
// for none) and stays down for `ns`.
struct CtsHold {
  std::size_t bytes = 0;
  std::uint64_t ns = 0;
};

struct ServeOptions {
  std::filesystem::path link;  // empty: no link
  PrinterOptions printer;
  bool paced = true;
  std::uint64_t character_ns = kCharacterNs;
  // Told two lines per frame, when set: what came ("frame") and what went
  // back ("answer"), in the layout of tamiro's trace (wire/trace_line.h).
  std::function<void(const std::string&)> log;
  // When set, answers each frame (`good`: whole, with a right sum) in place
  // of the emulated printer, which is then not opened (torvi-emu replay).
  std::function<Answer(const ReceivedFrame& frame, bool good)> responder;
  // On a line with CTS (the device server), when set: the next frame to
  // hold back, asked at the start and whenever the line is free again (an
  // answer gone out, a hold over); nullopt when the next frame is taken
  // (torvi-emu replay --device).
  std::function<std::optional<CtsHold>()> next_hold;
};

class PtyServer {
 public:
  // On failure `problem` says why; `link_in_use` is set when the link is
  // a live server's.
  static std::unique_ptr<PtyServer> open(ServeOptions options, std::string& problem,
                                         bool& link_in_use);
  static std::unique_ptr<PtyServer> open(ServeOptions options, std::string& problem);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // The slave's device, /dev/pts/N.
  const std::string& device() const { return device_; }
  // Serves until `stop_fd` is readable (also while a reply waits for a
  // client that does not read it). False when the pseudo-terminal failed
  // (problem() says why).
  bool serve(int stop_fd);
  const std::string& problem() const { return problem_; }

 private:
  PtyServer(ServeOptions options, std::unique_ptr<TorviPrinter> printer);
  // What the serve loop carries from one read to the next.
  struct Session;
  // How one step of the serve loop ended: bytes can be read, go round
  // again, the stop came, or the pseudo-terminal failed.
  enum class Step { kRead, kAgain, kStop, kFail };
  Step wait_for_bytes(const FrameReceiver& receiver, int stop_fd);
  Step take_bytes(Session& session, const char* bytes, std::size_t count);
  void answer(const Answer& answer, std::uint64_t received_ns);
  // Waits until `deadline_ns` (monotonic); false when the stop came first.
  bool wait_until_ns(std::uint64_t deadline_ns);
  bool write_byte(char byte);
  void log_frame(const ReceivedFrame& frame, bool good, const Answer& answer,
                 std::uint64_t began_ns, std::uint64_t ended_ns);
  // A time of the monotonic clock as local wall-clock milliseconds.
  std::int64_t local_ms(std::uint64_t monotonic_ns) const;

  ServeOptions options_;
  std::unique_ptr<TorviPrinter> printer_;
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  bool linked_ = false;
  // The link as made (its file's device and inode), to remove only that.
  std::uint64_t link_device_ = 0;
  std::uint64_t link_inode_ = 0;
  int link_lock_ = -1;  // the lock file beside the link, held while serving
  std::filesystem::path link_lock_path_;
  int stop_fd_ = -1;      // serve()'s stop, watched while an answer waits
  bool stopped_ = false;  // the stop came while a reply was going out
  std::string problem_;
  // The clocks at open(), for the log's times.
  std::uint64_t anchor_ns_ = 0;
  std::int64_t anchor_local_ms_ = 0;
};

}  // namespace tamiro::emulator
