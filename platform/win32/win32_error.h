// Windows system failures as readable texts.
//
// The Windows form of platform/host/host_error.h: a failed call is reported as
// "call: reason", the reason being the system's message for the code that
// GetLastError() gave (FormatMessageW), in code page 850 like every console
// text of the program, without the message's trailing line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamiro {

// The system's message for `error_code` ("Access is denied."), or
// "error N" when the system has none.
std::string windows_reason(std::uint32_t error_code);

// "`context`: reason", e.g. "CreateFileW \\.\COM1: Access is denied.".
std::string windows_error(std::string_view context, std::uint32_t error_code);

// The UTF-16 form of a code page 850 text, as the wide system calls take it.
std::wstring to_wide(std::string_view cp850_text);

}  // namespace tamiro
