// A machine that tells the run's trace what happens to files and the
// console, and otherwise is the machine it wraps.
//
// Every call goes to the wrapped machine unchanged (a call of Platform that
// has a default body must be forwarded here too, or the wrapper would run
// the default instead of the machine's own). Besides, it tells the
// trace (front/trace.h): each console text; each file opened for writing,
// when it is closed (its name and size, and for Status.txt its content), or
// why it could not be opened; each wait for a key (a run that seems to hang
// may be waiting for one); each rename (the target's size); and each
// replacement of the profile, as the keys whose lines changed.
//
// last_error() is the reason of the last call made through this wrapper
// that failed, so the trace's own work on the wrapped machine never changes
// what a failure reports. Both the wrapped machine and the trace must
// outlive the wrapper and every file it opened.
#pragma once

#include "front/trace.h"
#include "link/platform.h"

namespace tamiro {

class TracingPlatform final : public Platform {
 public:
  TracingPlatform(Platform& machine, Trace& trace) : machine_(machine), trace_(trace) {}

  std::uint8_t port_in(std::uint16_t address) override { return machine_.port_in(address); }
  void port_out(std::uint16_t address, std::uint8_t value) override {
    machine_.port_out(address, value);
  }
  std::uint16_t bios_port_table(int n) override { return machine_.bios_port_table(n); }
  std::uint16_t bios_serial(std::uint8_t function, std::uint8_t value,
                            std::uint16_t port) override {
    return machine_.bios_serial(function, value, port);
  }
  bool serial_port_usable(int port, std::string& problem) override;
  void discard_input(int port) override { machine_.discard_input(port); }
  InterruptHandler get_vector(std::uint8_t vector) override { return machine_.get_vector(vector); }
  void set_vector(std::uint8_t vector, InterruptHandler handler) override {
    machine_.set_vector(vector, handler);
  }
  void disable_interrupts() override { machine_.disable_interrupts(); }
  void enable_interrupts() override { machine_.enable_interrupts(); }
  void delay_ms(unsigned ms) override { machine_.delay_ms(ms); }
  void delay_until_us(std::uint64_t deadline_us) override { machine_.delay_until_us(deadline_us); }
  std::uint64_t wait_for_receive(int port, unsigned ms) override {
    return machine_.wait_for_receive(port, ms);
  }
  std::uint64_t wait_for_bytes(int port, unsigned ms, std::size_t count) override {
    return machine_.wait_for_bytes(port, ms, count);
  }
  TimeOfDay time_of_day() override { return machine_.time_of_day(); }
  std::uint64_t monotonic_us() override { return machine_.monotonic_us(); }
  void console_print(std::string_view text) override;
  void console_clear() override { machine_.console_clear(); }
  void console_wait_key() override;
  std::unique_ptr<File> open_file(std::string_view name, FileMode mode) override;
  bool remove_file(std::string_view name) override;
  bool rename_file(std::string_view from, std::string_view to) override;
  bool file_exists(std::string_view name) override { return machine_.file_exists(name); }
  bool replace_file(std::string_view name, std::string_view content) override;
  std::string last_error() const override { return last_error_; }

 private:
  // Keeps the wrapped machine's reason when `ok` is false.
  bool note_failure(bool ok);
  // The whole content of `name` on the wrapped machine (empty when it
  // cannot be read).
  std::string content_of(std::string_view name);

  Platform& machine_;
  Trace& trace_;
  std::string last_error_;
};

}  // namespace tamiro
