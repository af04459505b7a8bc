/*
 * Keeps the latest state and the end of the paper roll, and turns them into events for each
 * stream. The publishing methods move version numbers and offsets under mutex_; a stream's Cursor
 * holds the ones it has sent, and next() waits until the two differ. Publishing wakes nobody:
 * changed() has to be called afterwards. Each successful open_stream() needs one stream_ended().
 */
#include "emulator/web/view_feed.h"

#include <string_view>

#include "emulator/web/web_json.h"

namespace tamiro::emulator {

bool ViewFeed::publish_state(std::optional<std::string> document, const std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!document) {
    // Keep showing what was read last; say why only when nothing was.
    if (!state_.empty() && state_.find("\"error\"") == std::string::npos) return false;
    JsonWriter j;
    j.begin_object().key("error").text(problem).end_object();
    document = j.str();
  }
  // The same text again is no new version, so no stream sends it twice.
  if (*document == state_) return false;
  state_ = std::move(*document);
  ++state_version_;
  return true;
}

void ViewFeed::publish_paper(bool restart, std::string text, std::uint64_t from,
                             std::uint64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (restart) {
    ++paper_generation_;
    paper_ = std::move(text);
    paper_base_ = from;
  } else {
    paper_ += text;
  }
  paper_end_ = end;
  // Trimming waits for twice the kept size, so that the erase does not run at each new line.
  if (paper_.size() > 2 * kPaperKept) {
    // The cut falls just after a newline. With 600000 bytes the search starts at 337856; a newline
    // at 337900 makes the cut 337901, and paper_base_ grows by as much. With no newline from there
    // on, nothing is cut.
    std::size_t cut = paper_.find('\n', paper_.size() - kPaperKept);
    cut = cut == std::string::npos ? 0 : cut + 1;
    paper_.erase(0, cut);
    paper_base_ += cut;
  }
}

void ViewFeed::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool ViewFeed::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

std::string ViewFeed::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

bool ViewFeed::open_stream() {
  // fetch_add gives the count before this stream, so two threads cannot both take the last place.
  // The refused one is counted out again.
  if (streams_.fetch_add(1) >= max_streams_) {
    stream_ended();
    return false;
  }
  {
    // Taken so that a waiter between its look and its wait still hears it.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  streams_changed_.notify_all();
  return true;
}

void ViewFeed::stream_ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.fetch_sub(1);
  streams_changed_.notify_all();
}

bool ViewFeed::wait_open_streams(std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return streams_changed_.wait_for(lock, within, [&] { return streams_.load() == count; });
}

// Called with mutex_ held, as is events_for().
bool ViewFeed::pending(const Cursor& c) const {
  return !c.greeted || c.state_version != state_version_ ||
         c.paper_generation != paper_generation_ || c.paper_end != paper_end_;
}

std::string ViewFeed::events_for(Cursor& c) {
  std::string out;
  // A page loaded from an earlier server (its token is no good here)
  // knows it by the instance and loads again.
  if (!c.greeted) out += "retry: 2000\nevent: hello\ndata: \"" + instance_ + "\"\n\n";
  if (!c.greeted || c.state_version != state_version_) {
    out += "event: state\ndata: " + state_ + "\n\n";
  }
  if (!c.greeted || c.paper_generation != paper_generation_ || c.paper_end != paper_end_) {
    // With paper_base_ 1000 and paper_end_ 1500, a cursor at 1200 gets the last 300 bytes. One at
    // 900 has missed bytes already cut, so it gets the whole text with reset set.
    bool whole = !c.greeted || c.paper_generation != paper_generation_ || c.paper_end < paper_base_;
    std::string_view text = paper_;
    if (!whole) text.remove_prefix(static_cast<std::size_t>(c.paper_end - paper_base_));
    JsonWriter j;
    j.begin_object().key("reset").boolean(whole).key("text").text(text).end_object();
    out += "event: paper\ndata: " + j.str() + "\n\n";
  }
  c.greeted = true;
  c.state_version = state_version_;
  c.paper_generation = paper_generation_;
  c.paper_end = paper_end_;
  return out;
}

std::optional<std::string> ViewFeed::next(Cursor& c) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before the first wait, so a new cursor gets its greeting at once.
  bool changed = changed_.wait_for(lock, heartbeat_, [&] { return stopping_ || pending(c); });
  if (stopping_) return std::nullopt;
  return changed ? events_for(c) : std::string(": still here\n\n");
}

}  // namespace tamiro::emulator
