// What the live view's pages are sent, and its event streams (Server-Sent
// Events on GET /events). The file watch publishes the printer's state (a
// JSON document) and the end of the paper roll here; every open stream
// waits for a change and sends the events that take its page from what it
// had to what is published now, or a comment after a quiet heartbeat's
// time. A stream's first events greet the page with the instance of the
// server it came from (a page of an earlier server reloads), the whole
// state and the whole kept end of the roll.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tamiro::emulator {

// The page gets at most this much of the roll's end (whole lines).
inline constexpr std::size_t kPaperKept = 256 * 1024;

// Where one event stream has got to.
struct Cursor {
  bool greeted = false;
  std::uint64_t state_version = 0;
  std::uint64_t paper_generation = 0;
  std::uint64_t paper_end = 0;
};

class ViewFeed {
 public:
  ViewFeed(std::string instance, std::chrono::milliseconds heartbeat, std::size_t max_streams)
      : instance_(std::move(instance)), heartbeat_(heartbeat), max_streams_(max_streams) {}

  const std::string& instance() const { return instance_; }

  // --- the watcher's side ---
  // The state read now, or nullopt when it could not be read (`problem`
  // says why: shown only while nothing was read yet or the last was an
  // error too). True when it changed what is published.
  bool publish_state(std::optional<std::string> document, const std::string& problem);
  // New whole lines of the roll: `text` begins at the roll's offset
  // `from` and ends at `end`. With `restart` it replaces what was kept (the
  // roll was emptied or replaced); otherwise it follows it.
  void publish_paper(bool restart, std::string text, std::uint64_t from, std::uint64_t end);
  // Wakes every stream to look at what is published.
  void changed() { changed_.notify_all(); }

  // Ends every stream's wait for good (the view is stopping).
  void stop();
  bool stopping() const;

  // --- the streams' side ---
  std::string state() const;
  // Counts a new stream in; false when max_streams are open already.
  bool open_stream();
  void stream_ended();
  // Waits for a change (or the heartbeat's time) and gives what to send;
  // nullopt when the view is stopping.
  std::optional<std::string> next(Cursor& c);

  std::size_t open_streams() const { return streams_.load(); }
  // Waits up to `within` until exactly `count` event streams are open.
  bool wait_open_streams(std::size_t count, std::chrono::milliseconds within) const;

 private:
  bool pending(const Cursor& c) const;
  std::string events_for(Cursor& c);

  const std::string instance_;  // which start of the server a page came from
  const std::chrono::milliseconds heartbeat_;
  const std::size_t max_streams_;
  std::atomic<std::size_t> streams_{0};

  // What the streams send, under mutex_; changed_ tells them it moved.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  mutable std::condition_variable streams_changed_;
  bool stopping_ = false;
  std::string state_;
  std::uint64_t state_version_ = 0;
  std::string paper_;  // the roll's end, code page 850
  std::uint64_t paper_base_ = 0;
  std::uint64_t paper_end_ = 0;
  std::uint64_t paper_generation_ = 0;
};

}  // namespace tamiro::emulator
