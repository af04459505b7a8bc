/*
 * Prefixes the system's reason for an error code with the caller's context.
 */
#include "platform/host/host_error.h"

namespace tamiro {

std::string system_error(std::string_view context, int error_code) {
  std::string text(context);
  text += ": ";
  text += system_reason(error_code);
  return text;
}

}  // namespace tamiro
