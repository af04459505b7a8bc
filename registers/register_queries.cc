#include "registers/register_queries.h"

namespace tamiro {

std::int16_t TOTALIZADORESPARCIAISTORVI(Run&) { return 0; }
std::int16_t CANCELAMENTOSTORVI(Run&) { return 0; }
std::int16_t ACRESCIMOSTORVI(Run&) { return 0; }
std::int16_t DESCONTOSTORVI(Run&) { return 0; }
std::int16_t RETORNOALIQUOTASTORVI(Run&) { return 0; }
std::int16_t CONTADORESNAOSUJEITOSTORVI(Run&) { return 0; }
std::int16_t NUMEROCUPOMTORVI(Run&) { return 0; }
std::int16_t DATAMOVIMENTOTORVI(Run&) { return 0; }
std::int16_t TOTALIZADORESNAOFISCAISTORVI(Run&) { return 0; }
std::int16_t VALORESTOTALIZADORESNAOFISCAISTO(Run&) { return 0; }
std::int16_t DESCRICAOFORMASPAGAMENTOTORVI(Run&) { return 0; }
void command_26(Run&) {}
void command_27(Run&) {}
void command_30(Run&) {}

}  // namespace tamiro
