// System failures as readable texts, the same layout on every host.
//
// A failed call of the host (open, flock, tcsetattr, CreateFileW, ...) is
// reported as "call: reason", and a failed file operation as "<full name>:
// reason", the reason being the system's own text for the error code the
// call left: strerror of errno on Linux (platform/posix/posix_error.cc),
// FormatMessageW of GetLastError() in code page 850 on Windows
// (platform/win32/win32_error.cc). The texts go to last_error() and, for a
// serial port, into the problem text that the printer layer shows on the
// console.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tamiro {

// The system's reason for `error_code` ("No such file or directory"; on
// Windows "The system cannot find the file specified."), or "error N" when
// the system has no text for it.
std::string system_reason(int error_code);

// "`context`: reason", e.g. "flock: Resource temporarily unavailable".
std::string system_error(std::string_view context, int error_code);

// The absolute, normalised form of `path` as failures name it, in the
// console's code page (a Windows path's characters in code page 850).
std::string full_name(const std::filesystem::path& path);

}  // namespace tamiro
