#include "front/profile.h"

namespace tamiro {

std::string LEARQUIVOINI(Run&, std::string_view, std::string_view, std::string_view) { return "-4"; }
std::int16_t GETPRIVATEPROFILESTRING(Run&, std::string_view, std::string_view, std::string_view,
                                     std::string&, std::string_view, std::size_t) { return -4; }
std::int16_t read_profile_value_keeping_case(Run&, std::string_view, std::string_view,
                                             std::string_view, std::string&, std::string_view) {
  return -4;
}
std::int16_t WRITEPRIVATEPROFILESTRING(Run&, std::string_view, std::string_view, std::string_view,
                                       std::string_view) { return -4; }

}  // namespace tamiro
