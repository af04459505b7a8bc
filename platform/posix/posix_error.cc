#include <cstring>
#include <system_error>

#include "platform/host/host_error.h"

namespace tamiro {

std::string system_reason(int error_code) {
  // strerror_r in its GNU form may return a static text instead of filling
  // the buffer; either way the result is a NUL-terminated text.
  char buffer[256];
  buffer[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = ::strerror_r(error_code, buffer, sizeof buffer);
#else
  const char* text = ::strerror_r(error_code, buffer, sizeof buffer) == 0 ? buffer : "";
#endif
  if (text == nullptr || text[0] == '\0') return "error " + std::to_string(error_code);
  return text;
}

std::string full_name(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute.lexically_normal()).string();
}

}  // namespace tamiro
