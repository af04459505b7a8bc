/*
 * Converts between the program's code page 850 text and the UTF-16 of Windows, for error messages,
 * path names and system call arguments. The character copies between wstring and u16string rely on
 * wchar_t being 16 bits wide here.
 */
#include "platform/win32/win32_error.h"

#include <windows.h>

#include <system_error>

#include "platform/host/cp850.h"
#include "platform/host/host_error.h"

namespace tamiro {

std::string system_reason(int error_code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error_code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (length != 0 && text != nullptr) {
    message.assign(reinterpret_cast<const char16_t*>(text), length);
  }
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a line break; cut off, the text can stand inside a longer line.
  while (!message.empty() &&
         (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
    message.pop_back();
  }
  // A code the system has no text for, say 99999, gives "error 99999".
  if (message.empty()) return "error " + std::to_string(error_code);
  return utf16_to_cp850(message);
}

std::string full_name(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // If no absolute form can be made, the path is shown as given.
  const std::wstring wide = (ec ? path : absolute.lexically_normal()).native();
  return utf16_to_cp850(std::u16string(wide.begin(), wide.end()));
}

int last_system_error() { return static_cast<int>(::GetLastError()); }

std::wstring to_wide(std::string_view cp850_text) {
  std::u16string utf16 = cp850_to_utf16(cp850_text);
  return std::wstring(utf16.begin(), utf16.end());
}

}  // namespace tamiro
