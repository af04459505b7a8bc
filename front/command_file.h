// The command file TamiRO.cmd and the field routines over the command text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Reads the framed command of CARQCOMANDO into BUFRX and runs the
// dispatcher once. 0 when the file cannot be opened, 1 otherwise.
std::int16_t INTERPRETADOR(Run& run);

// Takes the field of cStringParametro that starts at iPosicaoInicial and ends
// before the next cCaracter (or at the end of the text) into
// cStringRetornada, at most 99 characters of it. Returns the position just
// after the separator (the text's length + 1 when it ended first).
std::int16_t RETORNASTRING(std::string_view cStringParametro, std::int16_t iPosicaoInicial,
                           char cCaracter, std::string& cStringRetornada);

// Appends Origem to Destino filled with "0" to Tam characters: in front when
// Modo begins with "E" or "e", behind otherwise. Never cuts Origem.
void PREENCHEPARAMETRO(std::string& Destino, std::int16_t Tam, std::string_view Modo,
                       std::string_view Origem);

// Reads a text as a decimal number the way the program always does: leading
// blanks and a sign allowed, stopping at the first non-digit, 0 without a
// digit. Values beyond the range of long saturate.
long text_to_number(std::string_view text);

}  // namespace tamiro
