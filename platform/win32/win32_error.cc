#include "platform/win32/win32_error.h"

#include <windows.h>

#include "platform/host/cp850.h"

namespace tamiro {

std::string windows_reason(std::uint32_t error_code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error_code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (length != 0 && text != nullptr) {
    message.assign(reinterpret_cast<const char16_t*>(text), length);
  }
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(error_code);
  return utf16_to_cp850(message);
}

std::string windows_error(std::string_view context, std::uint32_t error_code) {
  std::string text(context);
  text += ": ";
  text += windows_reason(error_code);
  return text;
}

std::wstring to_wide(std::string_view cp850_text) {
  std::u16string utf16 = cp850_to_utf16(cp850_text);
  return std::wstring(utf16.begin(), utf16.end());
}

}  // namespace tamiro
