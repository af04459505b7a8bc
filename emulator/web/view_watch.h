// The live view's file watch: a thread that is woken when the printer's
// database, its write-ahead log or the paper roll change (by the system's
// change notices, and once a second in any case), reads the printer's state
// in a reader's transaction, so that it never holds up a command of the
// printer, and the new whole lines of the roll, publishes both in the
// view's feed and wakes its streams. The system's parts (the notices, the
// files' identities and reads) are view_system.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "emulator/torvi_printer.h"
#include "emulator/web/view_feed.h"
#include "emulator/web/view_system.h"

namespace tamiro::emulator {

class ViewWatch {
 public:
  ViewWatch(PrinterOptions printer, ViewFeed& feed)
      : printer_options_(std::move(printer)), feed_(feed) {}
  ~ViewWatch() { stop(); }
  ViewWatch(const ViewWatch&) = delete;
  ViewWatch& operator=(const ViewWatch&) = delete;

  // Watches the files' directories (before the first look, so that no
  // change falls between the two); false when it cannot (`problem` says why).
  bool prepare(std::string& problem);
  // Takes the first look and starts the thread.
  void start();
  // Looks again at once (after the view changed the printer).
  void poke();
  // Ends the thread; the feed must be stopping.
  void stop();

 private:
  void watch();
  void refresh();
  // The printer's memory, opened as torvi-emu's commands open it (again
  // when the file was replaced), then read in a reader's transaction.
  bool refresh_state();
  // The new whole lines of the roll (the roll again when it was emptied
  // or replaced).
  bool refresh_paper();

  const PrinterOptions printer_options_;
  ViewFeed& feed_;
  std::unique_ptr<FileWatch> watch_;
  std::thread thread_;

  // The thread's own.
  std::unique_ptr<TorviPrinter> printer_;
  std::uint64_t printer_inode_ = 0;
  std::uint64_t paper_inode_ = ~std::uint64_t{0};
  std::uint64_t read_end_ = 0;
};

}  // namespace tamiro::emulator
