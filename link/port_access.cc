#include "link/port_access.h"

namespace tamiro {

std::uint16_t COMMSERIAL(Run&, std::uint8_t, std::uint8_t, std::uint16_t) { return 0; }
void RTSPORTA(Run&, std::uint16_t, std::uint16_t) {}

}  // namespace tamiro
