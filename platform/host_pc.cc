#include "platform/host_pc.h"

namespace tamiro {

struct HostPc::Impl {};

HostPc::HostPc(std::filesystem::path root, HostPcOptions)
    : impl_(std::make_unique<Impl>()), files_(std::move(root)) {}
HostPc::~HostPc() = default;
std::uint8_t HostPc::port_in(std::uint16_t) { return 0xFF; }
void HostPc::port_out(std::uint16_t, std::uint8_t) {}
std::uint16_t HostPc::bios_port_table(int) { return 0; }
std::uint16_t HostPc::bios_serial(std::uint8_t, std::uint8_t, std::uint16_t) { return 0; }
bool HostPc::serial_port_usable(int, std::string& problem) {
  problem = "not built yet";
  return false;
}
InterruptHandler HostPc::get_vector(std::uint8_t) { return {}; }
void HostPc::set_vector(std::uint8_t, InterruptHandler) {}
void HostPc::disable_interrupts() {}
void HostPc::enable_interrupts() {}
void HostPc::delay_ms(unsigned) {}
std::uint64_t HostPc::wait_for_receive(int, unsigned) { return 0; }
TimeOfDay HostPc::time_of_day() { return {}; }
std::uint64_t HostPc::monotonic_us() { return 0; }
void HostPc::console_print(std::string_view text) { console_.print(text); }
void HostPc::console_clear() { console_.clear(); }
void HostPc::console_wait_key() { console_.wait_key(); }
std::unique_ptr<File> HostPc::open_file(std::string_view name, FileMode mode) {
  return files_.open_file(name, mode);
}
bool HostPc::remove_file(std::string_view name) { return files_.remove_file(name); }
bool HostPc::rename_file(std::string_view from, std::string_view to) {
  return files_.rename_file(from, to);
}
bool HostPc::file_exists(std::string_view name) { return files_.file_exists(name); }
bool HostPc::replace_file(std::string_view name, std::string_view content) {
  return files_.replace_file(name, content);
}
std::string HostPc::last_error() const { return files_.last_error(); }

}  // namespace tamiro
