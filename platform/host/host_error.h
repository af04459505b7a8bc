// System failures as readable texts.
//
// Every failed call of the host (open, flock, tcsetattr, write, ...) is
// reported as "call: reason", the reason being strerror of the errno the
// call left. The texts go to last_error() and, for a serial port, into the
// problem text that the printer layer shows on the console.
#pragma once

#include <string>
#include <string_view>

namespace tamiro {

// The system's reason for `error_number` ("No such file or directory").
std::string system_reason(int error_number);

// "`context`: reason", e.g. "open /dev/ttyS0: Permission denied".
std::string posix_error(std::string_view context, int error_number);

}  // namespace tamiro
