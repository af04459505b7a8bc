// The status file Status.txt and the return file Retorno.txt, both in CPATH.
//
// The point-of-sale application reads them after the run: Status.txt holds
// one status text (nine digits, or "021"), Retorno.txt the answer of a query
// or report. Each write replaces the whole file. When a file cannot be
// written the console is cleared, the routine's message is shown, on the
// next line the file's full name and the system's reason, and the run waits
// for a key (at once when nobody can press one), so the operator sees why
// the application got no answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "front/run.h"
#include "printer/printer_exchange.h"

namespace tamiro {

// Replaces Status.txt with cDados (no line end). 1 written, 0 not (the
// console says so and waits for a key).
std::int16_t CRIAARQUIVOSTATUS(Run& run, std::string_view cDados);
// Replaces Retorno.txt with cDados. 1 written, 0 not.
std::int16_t CRIAARQUIVORETORNO(Run& run, std::string_view cDados);
// Opens Retorno.txt for reading (text mode) into run.HANDLEARQRETORNO; the
// caller reads and closes it. 1 open, 0 not.
std::int16_t ABREARQUIVORETORNO(Run& run);
// Deletes Retorno.txt; a missing file is no error.
void APAGAARQUIVORETORNO(Run& run);

// The full names of the two files: CPATH followed by the file name.
std::string status_file_name(const Run& run);
std::string return_file_name(const Run& run);

// The fixed status texts (kStatusDone, kStatusNoAnswer, ...) are those of
// printer/printer_exchange.h, whose outcomes name them.

// The console messages of the three routines (code page 850, no line end).
inline constexpr std::string_view kStatusNotCreatedMessage =
    "Erro ao criar o arquivo status.txt. Pressione qualquer tecla.";
inline constexpr std::string_view kReturnNotCreatedMessage =
    "Erro ao criar o arquivo retorno.txt. Pressione qualquer tecla.";
inline constexpr std::string_view kReturnNotOpenedMessage =
    "Erro ao abrir o arquivo retorno.txt. Pressione qualquer tecla.";

}  // namespace tamiro
