// The frame builder and sender.
#pragma once

#include <cstdint>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Frames cComando and sends it; sets IRETORNO (1 = the frame went out whole).
// A text longer than protocol::kMaxCommandText is not sent: IRETORNO 0 and
// the status "006000001".
void MONTAPROTOCOLOTORVI(Run& run, std::string_view cComando);
// Sends iTamanhoComando frame bytes, each when CTS is up.
void ENVIACOMANDOTORVI(Run& run, const std::uint8_t* cComando, int iTamanhoComando);

}  // namespace tamiro
