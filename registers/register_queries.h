// Register queries: each writes its answer into Retorno.txt and returns 1, or 0 when it gave up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

std::int16_t TOTALIZADORESPARCIAISTORVI(Run& run);
std::int16_t CANCELAMENTOSTORVI(Run& run);
std::int16_t ACRESCIMOSTORVI(Run& run);
std::int16_t DESCONTOSTORVI(Run& run);
std::int16_t RETORNOALIQUOTASTORVI(Run& run);
std::int16_t CONTADORESNAOSUJEITOSTORVI(Run& run);
std::int16_t NUMEROCUPOMTORVI(Run& run);
std::int16_t DATAMOVIMENTOTORVI(Run& run);
std::int16_t TOTALIZADORESNAOFISCAISTORVI(Run& run);
std::int16_t VALORESTOTALIZADORESNAOFISCAISTO(Run& run);
std::int16_t DESCRICAOFORMASPAGAMENTOTORVI(Run& run);

void command_26(Run& run);
void command_27(Run& run);
void command_30(Run& run);

}  // namespace tamiro
