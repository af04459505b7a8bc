/*
 * Implements the machine's interface with fixed answers and no hardware behind them: the clock
 * stays at 0, delays return at once and no serial port is usable. Attached devices are not kept,
 * so none of their methods is called from here. What does hold state is the console, whose text
 * and counts are recorded, and files_, which carries out the file operations.
 */
#include "platform/simulated_pc.h"

namespace tamiro {

// Empty, but it must be defined before the constructor and destructor, which create and delete it
// through impl_.
struct SimulatedPc::Impl {};

SimulatedPc::SimulatedPc(std::filesystem::path root, SimulatedPcOptions options)
    : impl_(std::make_unique<Impl>()), files_(std::move(root)), options_(options) {}
SimulatedPc::~SimulatedPc() = default;
void SimulatedPc::attach(int, SerialDevice&) {}
void SimulatedPc::detach(int) {}
void SimulatedPc::set_port_absent(int, bool) {}
std::uint64_t SimulatedPc::now_ns() const { return 0; }
void SimulatedPc::advance_ns(std::uint64_t) {}
bool SimulatedPc::interrupts_enabled() const { return true; }
// All bits set, as a PC bus reads where no device answers.
std::uint8_t SimulatedPc::port_in(std::uint16_t) { return 0xFF; }
void SimulatedPc::port_out(std::uint16_t, std::uint8_t) {}
std::uint16_t SimulatedPc::bios_port_table(int) { return 0; }
std::uint16_t SimulatedPc::bios_serial(std::uint8_t, std::uint8_t, std::uint16_t) { return 0; }
bool SimulatedPc::serial_port_usable(int, std::string&) { return false; }
// A value-initialised handler, whatever set_vector() was given, since that call stores nothing.
InterruptHandler SimulatedPc::get_vector(std::uint8_t) { return {}; }
void SimulatedPc::set_vector(std::uint8_t, InterruptHandler) {}
void SimulatedPc::disable_interrupts() {}
void SimulatedPc::enable_interrupts() {}
void SimulatedPc::delay_ms(unsigned) {}
std::uint64_t SimulatedPc::wait_for_receive(int, unsigned) { return 0; }
// Stays at the configured start, in step with a clock that does not move.
TimeOfDay SimulatedPc::time_of_day() { return options_.start_time; }
std::uint64_t SimulatedPc::monotonic_us() { return 0; }
void SimulatedPc::console_print(std::string_view text) { console_ += text; }
void SimulatedPc::console_clear() { ++screens_cleared_; }
void SimulatedPc::console_wait_key() { ++keys_waited_; }
std::unique_ptr<File> SimulatedPc::open_file(std::string_view name, FileMode mode) {
  return files_.open_file(name, mode);
}
bool SimulatedPc::remove_file(std::string_view name) { return files_.remove_file(name); }
bool SimulatedPc::rename_file(std::string_view from, std::string_view to) {
  return files_.rename_file(from, to);
}
bool SimulatedPc::file_exists(std::string_view name) { return files_.file_exists(name); }
bool SimulatedPc::replace_file(std::string_view name, std::string_view content) {
  return files_.replace_file(name, content);
}
// Asks the same files_ object that the calls above use, so the error told is theirs.
std::string SimulatedPc::last_error() const { return files_.last_error(); }

}  // namespace tamiro
