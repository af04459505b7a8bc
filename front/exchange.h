// The printer exchanges as the dispatcher and the handlers call them: each
// routine frames, sends or reads through the printer layer
// (printer/sender.h, printer/reply_reader.h) and writes the status file
// (front/exchange_files.h) from the outcome at once, within the same
// interrupt-free section as before, so Status.txt holds the same bytes at
// the same moment whichever way the exchange ends.
//
// The status triple ACK, ST1 and ST2 is the run's (front/run.h): only
// COMPATIBILIZARETORNOTORVI sets it; a frame that did not go out, or a read
// that timed out, leaves it as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "front/run.h"
#include "printer/reply_reader.h"
#include "printer/sender.h"

namespace tamiro {

// Whether the run's port can carry frames (printer/sender.h); when it
// cannot, the status file holds "006016001" and IRETORNO is 0.
bool port_ready(Run& run);

// Frames cComando (up to its first NUL, if any) and sends it. IRETORNO 1:
// it went out, interrupts are still disabled and the reply is read next.
// IRETORNO 0: the status file holds why, interrupts are enabled.
void MONTAPROTOCOLOTORVI(Run& run, std::string_view cComando);
// Sends iTamanhoComando frame bytes, as MONTAPROTOCOLOTORVI does with the
// frame it builds.
void ENVIACOMANDOTORVI(Run& run, const std::uint8_t* cComando, int iTamanhoComando);

// Reads the printer's reply into CRETORNOIMPRESSORA and writes the status.
// cFlagErro 1 = checked read (the error number counts), 0 = plain read.
// Returns false when the read timed out (reply_timed_out is then set, the
// status file holds "006016001"). Interrupts are enabled on return.
bool LERETORNOIMPRESSORATORVI(Run& run, char cFlagErro);
// Translates the reply's lead byte and error number (translate_status),
// sets ACK, ST1 and ST2 and writes the status file.
void COMPATIBILIZARETORNOTORVI(Run& run, std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2);

// One whole exchange: sends `text`; when it went out, reads the reply with
// `flag`. True when the reply was accepted (Run::accepted).
bool exchange(Run& run, std::string_view text, char flag);

}  // namespace tamiro
