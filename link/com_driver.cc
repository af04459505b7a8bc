#include "link/com_driver.h"

namespace tamiro {

void INIT_COM(Run&) {}
void GETCOMDEFAULTS(Run&) {}
void GETCOMADDRESS(Run&) {}
void OPEN_COM(Run&) {}
void CLOSE_COM(Run&) {}
void RTS(Run&, std::uint16_t) {}
void OUT2(Run&, std::uint16_t) {}
void SERIALCOMM_INT(void*) {}

}  // namespace tamiro
