/*
 * Console whose output and key wait do nothing; the text conversion returns its bytes unchanged.
 */
#include "platform/host_console.h"

namespace tamiro {

std::string cp850_to_utf8(std::string_view text) { return std::string(text); }
HostConsole::HostConsole() = default;
void HostConsole::print(std::string_view) {}
void HostConsole::clear() {}
void HostConsole::wait_key() {}

}  // namespace tamiro
