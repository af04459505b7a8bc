// What the Win32 bodies share beside platform/host/host_error.h: the wide
// form of the program's code page 850 texts, which the wide system calls
// take, and the error code of the last failed call as host_error.h's
// functions take it.
#pragma once

#include <string>
#include <string_view>

namespace tamiro {

// The UTF-16 form of a code page 850 text, as the wide system calls take it.
std::wstring to_wide(std::string_view cp850_text);

// GetLastError() as an error code for system_reason and system_error.
int last_system_error();

}  // namespace tamiro
