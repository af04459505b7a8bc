// The frame builder and sender: every command text reaches the printer
// through MONTAPROTOCOLOTORVI (front/exchange.h), which frames and sends it
// here (send_text, send_frame: ENVIACOMANDOTORVI's byte loop) and writes the
// status file from the outcome.
//
// The text is framed as STX, a four-digit id (the seconds and hundredths of
// the time of day), the text, ETX and the 16-bit sum, as the wire layer
// builds every frame (protocol::frame_id and protocol::build_frame,
// wire/protocol.h), and sent byte by byte on IPORTA: before each byte a status query, and when
// CTS is up a wait and the byte; when it is down a 100 ms wait. The wait
// ends 2 ms after the previous byte was written (2 ms after the poll for the
// first byte, and for the first after a not-ready wait), so two bytes are
// never less than 2 ms apart and the calls around a byte do not add to the
// gap. The eleventh not-ready poll of a frame gives up. Right before the
// first byte goes out, whatever was received and not read is dropped, so a
// stale reply is never taken for this frame's. The send disables
// interrupts before its first poll, so the COM-port driver's receive routine
// takes nothing that the printer answers meanwhile.
//
// Outcome in exchange.IRETORNO and the SendOutcome returned: IRETORNO 1
// when the whole frame went out; interrupts are then still disabled and the
// caller reads the reply at once (LERETORNOIMPRESSORATORVI enables them when
// it returns), so no moment lies between the two in which the receive
// routine could take the reply. IRETORNO 0 when it did not go out; the
// outcome's status says why, for the caller to write to the status file:
//   "006016001"  the printer kept CTS down (the interrupts are then left
//                disabled until the caller has written it), or the port
//                cannot be used (the console says once per run which port,
//                device and reason);
//   "006000001"  the text is longer than protocol::kMaxCommandText and was
//                not sent at all.
// No file of the application's is written here, and no status triple kept.
#pragma once

#include <cstdint>
#include <string_view>

#include "printer/printer_exchange.h"

namespace tamiro {

// Pacing of the sender.
inline constexpr unsigned kByteDelayMs = 2;  // before each byte
inline constexpr std::uint64_t kByteDelayUs = kByteDelayMs * 1000;
// A send's own cost counts within the 2 ms before the next byte once this
// many sends of the frame are timed (their least cost, the quickest the
// next is taken to be), less the margin by which a send may be quicker
// still without the gap before it falling under 2 ms.
inline constexpr int kSendCostSamples = 4;
inline constexpr std::uint64_t kSendCostMarginUs = 40;
inline constexpr unsigned kNotReadyWaitMs = 100;  // after a poll with CTS down
inline constexpr int kMaxNotReadyPolls = 10;      // the next one ends the send

// Takes the run's port and tells whether it can carry frames at all (the
// host opens the port's device the first time, waiting a bounded time for
// a run that holds it; the port is then the run's until it ends). When it
// cannot, the console hears it once per run (which port, device and
// reason), the trace hears the frame was not sent, and IRETORNO is 0: the
// status for it is "006016001".
bool port_usable(PrinterExchange& exchange);

// Frames cComando (up to its first NUL, if any) and sends it.
SendOutcome send_text(PrinterExchange& exchange, std::string_view cComando);
// Sends iTamanhoComando frame bytes, each when CTS is up. The bytes must be
// there: a null pointer with a length, or a negative length, is a caller's
// bug (asserted).
SendOutcome send_frame(PrinterExchange& exchange, const std::uint8_t* cComando,
                       int iTamanhoComando);

}  // namespace tamiro
