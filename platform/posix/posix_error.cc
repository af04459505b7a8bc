#include "platform/host/host_error.h"

#include <cstring>

namespace tamiro {

std::string system_reason(int error_number) {
  // strerror_r in its GNU form may return a static text instead of filling
  // the buffer; either way the result is a NUL-terminated text.
  char buffer[256];
  buffer[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
#else
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer) == 0 ? buffer : "";
#endif
  if (text == nullptr || text[0] == '\0') return "error " + std::to_string(error_number);
  return text;
}

std::string posix_error(std::string_view context, int error_number) {
  std::string text(context);
  text += ": ";
  text += system_reason(error_number);
  return text;
}

}  // namespace tamiro
