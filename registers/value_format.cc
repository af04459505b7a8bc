#include "registers/value_format.h"

#include "util/text.h"

namespace tamiro {
namespace {

// Digits after the decimal comma.
constexpr std::size_t kDecimals = 2;

}  // namespace

void FORMATAVALORES(std::string_view cValor, std::string& cValorFormatado) {
  cValor = c_text(cValor);
  if (cValor.size() > kMaxValueSource) return;

  std::string cValorAux;
  for (char c : cValor) {
    if (c >= '0' && c <= '9') cValorAux.push_back(c);
  }
  // At least one digit before the comma: 5 is 0,05 and 12 is 0,12. A source
  // such as 1.5 holds only two digits and is read as 0,15 the same way.
  if (cValorAux.size() < kDecimals + 1) {
    cValorAux.insert(0, kDecimals + 1 - cValorAux.size(), '0');
  }
  const std::size_t integer_digits = cValorAux.size() - kDecimals;
  std::string cValorAuxiliar = cValorAux.substr(0, integer_digits);
  cValorAuxiliar += ',';
  cValorAuxiliar += cValorAux.substr(integer_digits);

  // The integer part is a first group of 1 to 3 digits and iQtdCasas groups
  // of three after it.
  const std::size_t iTamanhoValor = cValorAuxiliar.size();
  std::size_t iQtdCasas = (iTamanhoValor - kDecimals - 1) / 3;
  std::size_t iResto = (iTamanhoValor - kDecimals - 1) % 3;
  if (iResto == 0) {
    --iQtdCasas;
    iResto = 3;
  }

  cValorFormatado.clear();
  cValorFormatado.append(cValorAuxiliar, 0, iResto);
  std::size_t next = iResto;
  for (std::size_t group = 0; group < iQtdCasas; ++group, next += 3) {
    cValorFormatado += '.';
    cValorFormatado.append(cValorAuxiliar, next, 3);
  }
  cValorFormatado += ',';
  cValorFormatado.append(cValorAuxiliar, iTamanhoValor - kDecimals, kDecimals);
}

std::string formatted_value(std::string_view cValor) {
  std::string cValorFormatado;
  FORMATAVALORES(cValor, cValorFormatado);
  return cValorFormatado;
}

std::string right_aligned(std::string_view text, std::size_t width) {
  std::string line;
  if (text.size() < width) line.assign(width - text.size(), ' ');
  line += text;
  return line;
}

}  // namespace tamiro
