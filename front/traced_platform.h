// A machine that tells the run's trace what happens to files and the
// console, and otherwise is the machine it wraps.
//
// Every call goes to the wrapped machine unchanged (PlatformWrapper
// forwards all of them; this class overrides only what it traces). Besides,
// it tells the trace (front/trace.h): each console text; each file opened
// for writing, when it is closed (its name and size, and for Status.txt its
// content), or why it could not be opened; each wait for a key (a run that
// seems to hang may be waiting for one); each rename (the target's size);
// and each replacement of the profile, as the keys whose lines changed.
// A receive FIFO cleared (the COM-port driver does so when it opens a
// port) is first read out, and its bytes are given to the trace, so that a
// late reply dropped there is named like one dropped before a frame.
// A serial line's state file (open_port_state: the note of the frames
// sent, rewritten at every frame beneath the exchanges the trace already
// shows) is left to PlatformWrapper, untraced.
//
// last_error() is the reason of the last call made through this wrapper
// that failed, so the trace's own work on the wrapped machine never changes
// what a failure reports. Both the wrapped machine and the trace must
// outlive the wrapper and every file it opened.
#pragma once

#include "front/trace.h"
#include "link/platform.h"

namespace tamiro {

class TracingPlatform final : public PlatformWrapper {
 public:
  TracingPlatform(Platform& machine, Trace& trace) : PlatformWrapper(machine), trace_(trace) {}

  void port_out(std::uint16_t address, std::uint8_t value) override;
  bool serial_port_usable(int port, std::string& problem) override;
  void console_print(std::string_view text) override;
  void console_wait_key() override;
  std::unique_ptr<File> open_file(std::string_view name, FileMode mode) override;
  bool remove_file(std::string_view name) override;
  bool rename_file(std::string_view from, std::string_view to) override;
  bool replace_file(std::string_view name, std::string_view content) override;
  std::string last_error() const override { return last_error_; }

 private:
  // Keeps the wrapped machine's reason when `ok` is false.
  bool note_failure(bool ok);
  // The whole content of `name` on the wrapped machine (empty when it
  // cannot be read).
  std::string content_of(std::string_view name);

  Trace& trace_;
  std::string last_error_;
};

}  // namespace tamiro
