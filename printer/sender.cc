#include "printer/sender.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "link/port_access.h"
#include "printer/reply_reader.h"
#include "printer/sent_frames.h"
#include "util/text.h"
#include "wire/protocol.h"

namespace tamiro {

bool port_usable(PrinterExchange& exchange) {
  std::string problem;
  if (exchange.platform.serial_port_usable(exchange.IPORTA, problem)) return true;
  if (!exchange.port_problem_reported) {
    exchange.port_problem_reported = true;
    exchange.platform.console_print("Erro na porta serial " + problem + "\n");
  }
  if (exchange.observer != nullptr) {
    exchange.observer->frame_not_sent("the port cannot be used: " + problem);
  }
  exchange.IRETORNO = 0;
  return false;
}

SendOutcome send_text(PrinterExchange& exchange, std::string_view cComando) {
  // The text ends at its terminator, as every text handed in here was built.
  cComando = c_text(cComando);
  if (cComando.size() > protocol::kMaxCommandText) {
    // It would not fit the frame: sent in part it would be a different
    // command, so nothing goes out.
    if (exchange.observer != nullptr) {
      exchange.observer->frame_not_sent("the text is longer than a frame holds");
    }
    exchange.IRETORNO = 0;
    return SendOutcome{false, kStatusNotDone, false};
  }

  const TimeOfDay Timer = exchange.platform.time_of_day();
  const std::string BufFile =
      protocol::build_frame(protocol::frame_id(Timer.second, Timer.hundredths), cComando);

  exchange.frame_text_head.fill('\0');
  std::copy_n(cComando.data(), std::min(cComando.size(), exchange.frame_text_head.size()),
              exchange.frame_text_head.data());
  return send_frame(exchange, reinterpret_cast<const std::uint8_t*>(BufFile.data()),
                    static_cast<int>(BufFile.size()));
}

SendOutcome send_frame(PrinterExchange& exchange, const std::uint8_t* cComando,
                       int iTamanhoComando) {
  // A caller's bug, not a state of the line: every frame is built here.
  assert(iTamanhoComando >= 0 && "a frame has no negative length");
  assert((cComando != nullptr || iTamanhoComando == 0) && "frame bytes for the length given");
  if (!port_usable(exchange)) return SendOutcome{false, kStatusNoAnswer, false};
  // Noted before the first byte goes out, so that a run killed while the
  // printer answers has left its frame for the next run to know.
  note_frame_sent(exchange, cComando, static_cast<std::size_t>(iTamanhoComando));

  Platform& pc = exchange.platform;
  const auto port = static_cast<std::uint16_t>(exchange.IPORTA);
  int iContador = 0;
  int iTentativas = 0;
  // When the next byte may go: 2 ms after the byte before it went out. The
  // status query comes before the wait, so the byte follows the wake at
  // once and the calls around it do not lengthen the gap. A send has a cost
  // of its own (a system call: tens of microseconds under wine), which
  // would be added to every gap: once kSendCostSamples sends of this frame
  // have gone, the wait ends early by the least of their costs, less
  // kSendCostMarginUs, so that the next send, costing at least that much,
  // still ends 2 ms or more after this one ended (and starts 2 ms or more
  // after it started). The first byte, and the first after a not-ready
  // wait, wait 2 ms from the poll that found CTS up. Whatever the wait
  // does, no byte goes out sooner than 2 ms after the byte before it began
  // to, by this program's clock read after the wait: a wait that ends
  // early (a sleeper woken before its time) waits the rest.
  std::uint64_t next_byte_us = 0;
  bool paced_from_last_byte = false;
  std::uint64_t least_send_us = kByteDelayUs;
  int sends_timed = 0;
  // The gaps between consecutive sends as this program timed them, for
  // the trace: the least between their starts (the floor the wait keeps),
  // the greatest between their starts or their ends; the pacing at the
  // program, before the system and the line add their own.
  std::uint64_t last_began_us = 0;
  std::uint64_t last_ended_us = 0;
  std::uint64_t least_gap_us = 0;
  std::uint64_t most_gap_us = 0;

  if (exchange.observer != nullptr) exchange.observer->begin_frame();
  pc.disable_interrupts();
  while (iContador < iTamanhoComando) {
    COMMSERIAL(exchange.link, kSerialStatus, 0, port);
    if ((exchange.link.CBYTELIDO & kModemCts) != 0) {
      if (!paced_from_last_byte) next_byte_us = pc.monotonic_us() + kByteDelayUs;
      if (iContador > 0) next_byte_us = std::max(next_byte_us, last_began_us + kByteDelayUs);
      while (pc.monotonic_us() < next_byte_us) pc.delay_until_us(next_byte_us);
      // Whatever waits on the line now answers an earlier frame (a killed
      // run's, or one this run gave up on): a printer holds CTS down while
      // it works, so by now such a reply is in whole. Dropped here, the
      // reply read next belongs to this frame.
      if (iContador == 0) drop_waiting_input(exchange);
      const std::uint64_t send_began_us = pc.monotonic_us();
      COMMSERIAL(exchange.link, kSerialSend, cComando[iContador], port);
      const std::uint64_t send_ended_us = pc.monotonic_us();
      if (iContador > 0) {
        const std::uint64_t by_start = send_began_us - last_began_us;
        const std::uint64_t by_end = send_ended_us - last_ended_us;
        least_gap_us = iContador == 1 ? by_start : std::min(least_gap_us, by_start);
        most_gap_us = std::max({most_gap_us, by_start, by_end});
      }
      last_began_us = send_began_us;
      last_ended_us = send_ended_us;
      least_send_us = std::min(least_send_us, send_ended_us - send_began_us);
      ++sends_timed;
      const std::uint64_t lead_us =
          sends_timed >= kSendCostSamples && least_send_us > kSendCostMarginUs
              ? least_send_us - kSendCostMarginUs
              : 0;
      next_byte_us = send_ended_us + kByteDelayUs - lead_us;
      paced_from_last_byte = true;
      ++iContador;
    } else {
      pc.delay_ms(kNotReadyWaitMs);
      paced_from_last_byte = false;
      ++iTentativas;
      if (iTentativas > kMaxNotReadyPolls) {
        if (exchange.observer != nullptr) {
          exchange.observer->frame_not_ready(static_cast<std::size_t>(iTamanhoComando),
                                             iTentativas);
        }
        // The status is written before the interrupts are enabled again.
        exchange.IRETORNO = 0;
        return SendOutcome{false, kStatusNoAnswer, true};
      }
    }
  }
  // The frame is out: interrupts stay disabled, for the reply reader that
  // follows at once and enables them on its return. Enabled here, they would
  // let the receive routine take into its ring (which nothing reads) a reply
  // that is already waiting: on a host that does not run this program alone,
  // the run can be held up right after the last byte for longer than the
  // printer takes to answer.
  exchange.IRETORNO = 1;
  if (exchange.observer != nullptr) exchange.observer->frame_sent(least_gap_us, most_gap_us);
  return SendOutcome{true, {}, true};
}

}  // namespace tamiro
