#include "platform/host/host_system.h"

#include <utility>

#include "platform/host/host_clock.h"
#include "platform/host/host_log_file.h"
#include "platform/host/host_port_state.h"

namespace tamiro {

HostSystem::HostSystem(std::filesystem::path root, std::array<std::string, 4> devices)
    : devices_(std::move(devices)), files_(std::move(root)) {}

TimeOfDay HostSystem::time_of_day() { return local_time_of_day(); }

// Rounded up, so that a reading taken after an event is never earlier than
// the event: a deadline counted from it never falls short.
std::uint64_t HostSystem::monotonic_us() { return (monotonic_now_ns() + 999u) / 1000u; }

// A log file's failure is the caller's to tell (`problem`): it is not kept
// as the last failure, which stays the files' and the port's.
std::unique_ptr<LogFile> HostSystem::open_log_file(const std::filesystem::path& path,
                                                   std::string& problem) {
  return HostLogFile::open(path, problem);
}

std::unique_ptr<File> HostSystem::open_port_state(int port, PortStatePlace place) {
  std::string problem;
  std::unique_ptr<File> file;
  if (port < 0 || port > 3) {
    problem = no_such_port_problem(port);
  } else if (place == PortStatePlace::kFirst) {
    file = open_user_state(port_state_name(devices_[port]), problem);
  } else {
    file = open_second_state(port_state_name(devices_[port]), problem);
  }
  if (!file) {
    note_failure(problem);
  } else {
    clear_state_warning(port_state_name(devices_[port]));
  }
  return file;
}

bool HostSystem::port_state_warning_due(int port) {
  if (port < 0 || port > 3) return true;
  return !mark_state_warning(port_state_name(devices_[port]));
}

}  // namespace tamiro
