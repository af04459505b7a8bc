#include "front/exchange.h"

#include "front/exchange_files.h"

namespace tamiro {
namespace {

// Writes the status of a frame that did not go out, then enables the
// interrupts where the send left them disabled.
void finish_send(Run& run, const SendOutcome& sent) {
  if (sent.sent) return;
  CRIAARQUIVOSTATUS(run, sent.status);
  if (sent.interrupts_off) run.platform.enable_interrupts();
}

}  // namespace

bool port_ready(Run& run) {
  if (port_usable(run.exchange)) return true;
  CRIAARQUIVOSTATUS(run, kStatusNoAnswer);
  return false;
}

void MONTAPROTOCOLOTORVI(Run& run, std::string_view cComando) {
  finish_send(run, send_text(run.exchange, cComando));
}

void ENVIACOMANDOTORVI(Run& run, const std::uint8_t* cComando, int iTamanhoComando) {
  finish_send(run, send_frame(run.exchange, cComando, iTamanhoComando));
}

bool LERETORNOIMPRESSORATORVI(Run& run, char cFlagErro) {
  const ReplyOutcome read = read_reply(run.exchange, cFlagErro);
  if (read.timed_out) {
    // Nothing is translated: the triple stays as it was.
    CRIAARQUIVOSTATUS(run, kStatusNoAnswer);
  } else {
    COMPATIBILIZARETORNOTORVI(run, read.iACK, read.iST1, read.iST2);
  }
  run.platform.enable_interrupts();
  return !read.timed_out;
}

void COMPATIBILIZARETORNOTORVI(Run& run, std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2) {
  const StatusTriple triple = translate_status(iACK, iST1, iST2);
  run.ACK = triple.ACK;
  if (!triple.refused) run.ST1 = triple.ST1;
  run.ST2 = triple.ST2;
  CRIAARQUIVOSTATUS(run, triple.text);
}

bool exchange(Run& run, std::string_view text, char flag) {
  MONTAPROTOCOLOTORVI(run, text);
  if (run.exchange.IRETORNO != 1) return false;
  if (!LERETORNOIMPRESSORATORVI(run, flag)) return false;
  return run.accepted();
}

}  // namespace tamiro
