// A printer on a pseudo-terminal, for tests that drive a real serial
// device: the host backend's tests and the end-to-end runs of the tamiro
// binary.
//
// The peer opens a pty pair (posix_openpt), puts it in raw mode and keeps
// its own descriptor of the slave open, so the line never hangs up between
// runs; slave_path() is the device to give the program ([PORTAS] COM1=...).
// A thread reads what arrives on the master, records it, cuts it into
// frames with protocol::FrameReader (STX, four id digits, text, ETX, two
// check bytes) and answers each complete frame with the next step of its
// script, as the scripted printer of the simulated line does: with the
// script empty it answers every frame with an error-free reply ("00" and no
// data). Replies are made with protocol::build_reply after the same six
// header bytes.
//
//   PtyPeer peer;
//   ASSERT_TRUE(peer.ok()) << peer.error();
//   peer.answer("10");                      // DC4 STX 000000 10 ETX sum
//   ... run the program on peer.slave_path() ...
//   EXPECT_EQ(peer.texts(), std::vector<std::string>{"241             "});
//
// All calls are thread-safe. Times are real (steady clock).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wire/frame_reader.h"

namespace tamiro::testing {

struct PtyFrame {
  std::string bytes;  // the whole frame, STX to the second check byte
  std::string id;     // the four id digits
  std::string text;   // the command text
  bool checksum_ok = false;
  std::chrono::steady_clock::time_point first_byte_at;
  std::chrono::steady_clock::time_point last_byte_at;
};

struct PtyStep {
  std::string bytes;                   // sent in answer (empty: no answer)
  std::chrono::milliseconds delay{0};  // after the frame's last byte
};

class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const { return master_fd_ >= 0; }
  const std::string& error() const { return error_; }
  const std::string& slave_path() const { return slave_path_; }

  // --- Script --------------------------------------------------------------
  // DC4, STX, the header, `error` (two digits), `data`, ETX, check bytes.
  PtyPeer& answer(std::string_view error, std::string_view data = "");
  // The header and `data`, without an error number.
  PtyPeer& answer_data(std::string_view data);
  PtyPeer& answer_raw(std::string bytes, std::chrono::milliseconds delay = {});
  PtyPeer& nak();
  PtyPeer& silence();
  PtyPeer& step(PtyStep step);
  // Bytes sent `delay` from now, whatever has arrived.
  void send(std::string_view bytes, std::chrono::milliseconds delay = {});

  // --- What arrived ----------------------------------------------------------
  std::string raw() const;
  // When each byte of raw() was read off the line (bytes taken by one read
  // share its time).
  std::vector<std::chrono::steady_clock::time_point> arrival_times() const;
  std::vector<PtyFrame> frames() const;
  std::vector<std::string> texts() const;
  std::size_t pending_steps() const;
  // Waits (real time, at most `timeout`) until `count` frames or bytes have
  // arrived; false when they did not.
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const;
  bool wait_for_bytes(std::size_t count, std::chrono::milliseconds timeout) const;

  // --- The line --------------------------------------------------------------
  // Drops bytes the peer sent that nobody has read yet.
  void discard_unread();
  // Clears the exclusive mode (TIOCEXCL) a run may have left on the slave.
  void release_exclusive();
  // The peer's own descriptor of the slave (for termios checks).
  int slave_fd() const { return slave_fd_; }

 private:
  struct Outgoing {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };

  void run();
  void take(const std::uint8_t* bytes, std::size_t count);
  void frame_complete(std::chrono::steady_clock::time_point now);
  void write_all(std::string_view bytes);
  void wake();

  int master_fd_ = -1;
  int slave_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::string slave_path_;
  std::string error_;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  bool stopping_ = false;
  std::deque<PtyStep> script_;
  std::deque<Outgoing> outgoing_;
  std::string raw_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
  std::vector<PtyFrame> frames_;
  protocol::FrameReader reader_;  // cuts the bytes into frames
  std::chrono::steady_clock::time_point current_start_;
  std::thread thread_;
};

}  // namespace tamiro::testing
