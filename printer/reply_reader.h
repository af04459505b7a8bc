// The reply reader and the translation of the printer's error numbers into
// the status triple.
#pragma once

#include <cstdint>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Reads the printer's reply into CRETORNOIMPRESSORA and writes the status.
// cFlagErro 1 = checked read (the error number counts), 0 = plain read.
// Returns false when the read timed out (run.reply_timed_out is then set).
bool LERETORNOIMPRESSORATORVI(Run& run, char cFlagErro);
void COMPATIBILIZARETORNOTORVI(Run& run, std::uint8_t iACK, std::uint8_t iST1, std::uint8_t iST2);

// One whole exchange: sends `text`; when it went out, reads the reply with
// `flag`. True when the reply was accepted (Run::accepted).
bool exchange(Run& run, std::string_view text, char flag);

}  // namespace tamiro
