#include "front/command_file.h"

namespace tamiro {

std::int16_t INTERPRETADOR(Run&) { return 0; }
std::int16_t RETORNASTRING(std::string_view, std::int16_t iPosicaoInicial, char, std::string& out) {
  out.clear();
  return static_cast<std::int16_t>(iPosicaoInicial + 1);
}
void PREENCHEPARAMETRO(std::string&, std::int16_t, std::string_view, std::string_view) {}
long text_to_number(std::string_view) { return 0; }

}  // namespace tamiro
