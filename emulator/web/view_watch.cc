#include "emulator/web/view_watch.h"

#include <chrono>
#include <optional>
#include <vector>

#include "emulator/web/web_snapshot.h"

namespace tamiro::emulator {

namespace {

// A burst of writes (a command's commit, then its printed lines) is read
// once: after this much quiet, or this long after its first write.
constexpr auto kSettleQuiet = std::chrono::milliseconds(10);
constexpr auto kSettleMost = std::chrono::milliseconds(40);
// The watcher looks once a second even when the system tells of no change
// (and ten times a second when it gives no notices).
constexpr int kLookMs = 1000;
constexpr int kLookWithoutInotifyMs = 100;

}  // namespace

bool ViewWatch::prepare(std::string& problem) {
  watch_ = std::make_unique<FileWatch>(
      std::vector<std::filesystem::path>{printer_options_.database, printer_options_.paper});
  return watch_->usable(problem);
}

void ViewWatch::start() {
  refresh();
  thread_ = std::thread([this] { watch(); });
}

void ViewWatch::poke() {
  if (watch_) watch_->poke();
}

void ViewWatch::stop() {
  poke();
  if (thread_.joinable()) thread_.join();
}

void ViewWatch::watch() {
  int look_ms = watch_->notices() ? kLookMs : kLookWithoutInotifyMs;
  for (;;) {
    FileWatch::Woke woke = watch_->wait(look_ms, static_cast<int>(kSettleQuiet.count()),
                                        static_cast<int>(kSettleMost.count()));
    if (feed_.stopping()) break;
    if (woke != FileWatch::Woke::kOther) refresh();
  }
}

void ViewWatch::refresh() {
  bool changed = refresh_paper();
  changed |= refresh_state();
  if (changed) feed_.changed();
}

bool ViewWatch::refresh_state() {
  std::uint64_t identity = file_identity(printer_options_.database);
  if (printer_ && (identity == 0 || identity != printer_inode_)) printer_.reset();
  std::string problem;
  if (!printer_) {
    printer_ = TorviPrinter::open(printer_options_, problem);
    if (printer_) printer_inode_ = file_identity(printer_options_.database);
  }
  std::optional<std::string> document;
  if (printer_) document = state_document(*printer_, problem);
  return feed_.publish_state(std::move(document), problem);
}

bool ViewWatch::refresh_paper() {
  ReadOnlyFile roll;
  bool opened = roll.open(printer_options_.paper);
  std::uint64_t size = opened ? roll.size() : 0;
  std::uint64_t inode = opened ? roll.identity() : 0;
  bool restart = inode != paper_inode_ || size < read_end_;
  if (!restart && read_end_ > 0) {
    // A roll emptied and printed again past where it was, between two
    // looks: the last byte read is then (most likely) no line end.
    char end = 0;
    restart = roll.read_at(read_end_ - 1, &end, 1) != 1 || end != '\n';
  }
  std::uint64_t from = restart ? (size > kPaperKept ? size - kPaperKept : 0) : read_end_;
  std::string fresh;
  if (opened && size > from) {
    fresh.resize(static_cast<std::size_t>(size - from));
    fresh.resize(roll.read_at(from, fresh.data(), fresh.size()));
  }
  // Whole lines only: a line being written waits for the next look.
  std::size_t last = fresh.rfind('\n');
  fresh.resize(last == std::string::npos ? 0 : last + 1);
  std::size_t skip = 0;
  if (restart && from > 0) {
    std::size_t first = fresh.find('\n');
    skip = first == std::string::npos ? fresh.size() : first + 1;
  }
  if (!restart && fresh.empty()) return false;
  if (restart) paper_inode_ = inode;
  read_end_ = from + fresh.size();
  feed_.publish_paper(restart, restart ? fresh.substr(skip) : std::move(fresh), from + skip,
                      read_end_);
  return true;
}

}  // namespace tamiro::emulator
