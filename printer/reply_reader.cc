#include "printer/reply_reader.h"

#include "printer/sender.h"

namespace tamiro {

bool LERETORNOIMPRESSORATORVI(Run&, char) { return false; }
void COMPATIBILIZARETORNOTORVI(Run&, std::uint8_t, std::uint8_t, std::uint8_t) {}

bool exchange(Run& run, std::string_view text, char flag) {
  MONTAPROTOCOLOTORVI(run, text);
  if (run.IRETORNO != 1) return false;
  if (!LERETORNOIMPRESSORATORVI(run, flag)) return false;
  return run.accepted();
}

}  // namespace tamiro
