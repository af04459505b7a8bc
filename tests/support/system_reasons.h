// The host system's reasons for the failures that tests provoke, as the
// file layer gives them in "<full name>: reason" (platform/host/host_error.h):
// strerror's texts on Linux, the system's messages on Windows.
#pragma once

#include <cerrno>
#include <string>

#include "platform/host/host_error.h"

namespace tamiro::testing {

#ifdef _WIN32
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY.
inline std::string reason_no_such_file() { return system_reason(2); }
inline std::string reason_no_such_path() { return system_reason(3); }
inline std::string reason_is_a_directory() { return system_reason(267); }
#else
// A missing file and a missing directory on the way are both ENOENT.
inline std::string reason_no_such_file() { return system_reason(ENOENT); }
inline std::string reason_no_such_path() { return system_reason(ENOENT); }
inline std::string reason_is_a_directory() { return system_reason(EISDIR); }
#endif

}  // namespace tamiro::testing
