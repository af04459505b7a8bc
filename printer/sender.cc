#include "printer/sender.h"

namespace tamiro {

void MONTAPROTOCOLOTORVI(Run& run, std::string_view) { run.IRETORNO = 0; }
void ENVIACOMANDOTORVI(Run& run, const std::uint8_t*, int) { run.IRETORNO = 0; }

}  // namespace tamiro
