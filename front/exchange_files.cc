#include "front/exchange_files.h"

#include <string>

namespace tamiro {

std::int16_t CRIAARQUIVOSTATUS(Run&, std::string_view) { return 0; }
std::int16_t CRIAARQUIVORETORNO(Run&, std::string_view) { return 0; }
std::int16_t ABREARQUIVORETORNO(Run&) { return 0; }
void APAGAARQUIVORETORNO(Run&) {}
std::string status_file_name(const Run& run) { return std::string(run.path()) + "Status.txt"; }
std::string return_file_name(const Run& run) { return std::string(run.path()) + "Retorno.txt"; }

}  // namespace tamiro
