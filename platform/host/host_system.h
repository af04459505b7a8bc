// The host's services (HostServices), as both machines take them.
//
// Files are the host's, under the root directory given (HostFiles,
// platform/host/host_files.h); the console is the process's (HostConsole,
// platform/host/host_console.h); the clock is the host's monotonic clock
// and the time of day its local time (platform/host/host_clock.h); a log
// file is the host's file appended to at once by several processes
// (HostLogFile, platform/host/host_log_file.h); a
// serial line's state file lies in the user's state folder, named after
// the device of its COM port (platform/host/host_port_state.h). The
// system's own bodies of each are in platform/posix/ and platform/win32/.
//
// last_error() is the later of the last failure of these services and the
// last one the machine noted (note_failure(): a serial port's problem).
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "link/platform.h"
#include "platform/host/host_console.h"
#include "platform/host/host_files.h"

namespace tamiro {

class HostSystem final : public HostServices {
 public:
  // `devices`: the device of COM1-COM4 as the system names it, which names
  // each line's state file.
  explicit HostSystem(std::filesystem::path root, std::array<std::string, 4> devices = {});

  HostFiles& files() { return files_; }
  // Keeps a failure of the machine (a port's problem) as the last one,
  // until a later one of the services.
  void note_failure(std::string problem) { failure_.note(std::move(problem), files_); }

  // HostServices
  TimeOfDay time_of_day() override;
  std::uint64_t monotonic_us() override;
  void console_print(std::string_view text) override { console_.print(text); }
  void console_clear() override { console_.clear(); }
  void console_wait_key() override { console_.wait_key(); }
  std::unique_ptr<File> open_file(std::string_view name, FileMode mode) override {
    return files_.open_file(name, mode);
  }
  bool remove_file(std::string_view name) override { return files_.remove_file(name); }
  bool rename_file(std::string_view from, std::string_view to) override {
    return files_.rename_file(from, to);
  }
  bool file_exists(std::string_view name) override { return files_.file_exists(name); }
  bool replace_file(std::string_view name, std::string_view content) override {
    return files_.replace_file(name, content);
  }
  std::unique_ptr<LogFile> open_log_file(const std::filesystem::path& path,
                                         std::string& problem) override;
  std::unique_ptr<File> open_port_state(int port, PortStatePlace place) override;
  bool port_state_warning_due(int port) override;
  std::string last_error() const override { return failure_.text(files_); }

 private:
  std::array<std::string, 4> devices_;
  HostFiles files_;
  HostConsole console_;
  LastFailure failure_;
};

}  // namespace tamiro
