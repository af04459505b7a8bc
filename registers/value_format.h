// Money values in hundredths turned into the report form (1.234,56).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Writes the formatted cValor (at most 20 characters taken) into cValorFormatado.
void FORMATAVALORES(std::string_view cValor, std::string& cValorFormatado);

}  // namespace tamiro
