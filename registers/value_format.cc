#include "registers/value_format.h"

namespace tamiro {

void FORMATAVALORES(std::string_view, std::string& cValorFormatado) { cValorFormatado.clear(); }

}  // namespace tamiro
