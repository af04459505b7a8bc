#include "front/command_file.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "front/dispatcher.h"
#include "front/exchange_files.h"
#include "front/trace.h"
#include "util/text.h"

namespace tamiro {
namespace {

// States of the reader.
constexpr std::int16_t kLookingForStart = 0;
constexpr std::int16_t kLookingForMark = 1;
constexpr std::int16_t kCollecting = 2;
// Must stay the highest state: INTERPRETADOR reads on while estado is below it.
constexpr std::int16_t kDone = 3;

bool is_start_or_end(int byte) { return byte == kCommandStartEsc || byte == kCommandStartFs; }

// The command is not carried out: the application learns it from the
// status, the operator from the console, the trace `why`.
std::int16_t refuse(Run& run, std::string_view message, std::string why) {
  run.BUFRX.fill('\0');
  run.ct = 0;
  run.platform.console_print(message);
  if (run.trace != nullptr) run.trace->status_source("the command file: " + std::move(why));
  CRIAARQUIVOSTATUS(run, kStatusNotDone);
  return 1;
}

std::string_view c_text(const std::array<char, 100>& buffer) {
  return {buffer.data(),
          static_cast<std::size_t>(std::find(buffer.begin(), buffer.end(), '\0') - buffer.begin())};
}

}  // namespace

std::string incomplete_command_message(std::int16_t estado, std::size_t bytes_read,
                                       bool utf8_mark) {
  std::string missing;
  switch (estado) {
    case kLookingForStart:
      missing = "falta o byte inicial ESC (0x1B) ou FS (0x1C)";
      break;
    case kLookingForMark:
      missing = "falta a marca 0xFB depois do byte inicial";
      if (utf8_mark) {
        missing +=
            " (no lugar dela h\xA0 os bytes C3 BB: a marca gravada em UTF-8; grave os bytes "
            "sem convers\xC6o de texto, como [IO.File]::WriteAllBytes)";
      }
      break;
    default:
      missing = "falta o byte final ESC (0x1B) ou FS (0x1C) depois do texto";
      break;
  }
  return std::string(kIncompleteCommandMessage) + " (" + std::to_string(bytes_read) +
         " bytes): " + missing + ". Esperado: ESC ou FS, 0xFB, o texto do comando, ESC ou FS.\n";
}

std::string zero_in_command_message(std::string_view text, std::string_view file_head) {
  std::size_t zeros = 0;
  std::size_t first = text.size();
  // Zero bytes at even and at odd positions: UTF-16 puts one beside every
  // character of the text's ASCII.
  std::size_t even_zeros = 0;
  std::size_t odd_zeros = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') continue;
    ++zeros;
    if (first == text.size()) first = i;
    ++(i % 2 == 0 ? even_zeros : odd_zeros);
  }
  const std::size_t evens = (text.size() + 1) / 2;
  const std::size_t odds = text.size() / 2;
  std::string cause;
  if (file_head == "\xFF\xFE" || file_head == "\xFE\xFF") {
    cause = std::string("parece gravado em UTF-16 (come\x87") + "a com " +
            (file_head[0] == '\xFF' ? "FF FE" : "FE FF") + ")";
  } else if (text.size() >= 2 &&
             ((evens > 0 && even_zeros == evens) || (odds > 0 && odd_zeros == odds))) {
    cause = "parece gravado em UTF-16 (um byte 0 a cada dois bytes)";
  }
  std::string fix;
  if (!cause.empty()) {
    fix =
        ", como o PowerShell 5.1 grava com > e Out-File. Grave o arquivo byte a byte, em "
        "c\xA2"
        "digo de p\xA0gina 850, sem convers\xC6o (no PowerShell: "
        "[IO.File]::WriteAllBytes)";
  } else {
    cause = "n\xC6o \x82 um texto (um arquivo bin\xA0rio?)";
    fix =
        ". O texto do comando \x82 feito de bytes em c\xA2"
        "digo de p\xA0gina 850, sem bytes 0";
  }
  return std::string(kZeroInCommandMessage) + " (" + std::to_string(zeros) + " de " +
         std::to_string(text.size()) + " bytes, o primeiro na posi\x87\xC6o " +
         std::to_string(first) + "): " + cause + fix + ". Comando n\xC6o executado.\n";
}

std::int16_t INTERPRETADOR(Run& run) {
  std::unique_ptr<File> command_file =
      run.platform.open_file(c_text(run.CARQCOMANDO), FileMode::kReadBinary);
  if (!command_file) return 0;

  std::size_t bytes_read = 0;
  std::string file_head;   // the file's first two bytes
  int before = -1;         // the byte read before this one
  bool utf8_mark = false;  // C3 BB came while the mark was looked for
  while (run.estado < kDone) {
    int byte = command_file->read_byte();
    if (byte == File::kReadError) return refuse(run, kReadFailedMessage, "a read failed");
    if (byte == File::kEndOfFile) {
      return refuse(run, incomplete_command_message(run.estado, bytes_read, utf8_mark),
                    "it ends before its end byte");
    }
    ++bytes_read;
    if (file_head.size() < 2) file_head.push_back(static_cast<char>(byte));
    switch (run.estado) {
      case kLookingForStart:
        if (is_start_or_end(byte)) run.estado = kLookingForMark;
        break;
      case kLookingForMark:
        if (byte == kCommandMark) run.estado = kCollecting;
        if (before == 0xC3 && byte == 0xBB) utf8_mark = true;
        break;
      case kCollecting:
        if (is_start_or_end(byte)) {
          const std::string_view text(run.BUFRX.data(), static_cast<std::size_t>(run.ct));
          if (text.find('\0') != std::string_view::npos) {
            // Read as a C string the text would end at its first zero and
            // be carried out as another command ("06|" in UTF-16 would be
            // the empty text, command 00).
            if (run.trace != nullptr) run.trace->command(text);
            return refuse(run, zero_in_command_message(text, file_head),
                          "its text holds a zero byte");
          }
          run.BUFRX[static_cast<std::size_t>(run.ct)] = '\0';
          FORMATATXTORVI(run);
          run.BUFRX.fill('\0');
          run.ct = 0;
          run.estado = kDone;
        } else if (static_cast<std::size_t>(run.ct) + 1 >= run.BUFRX.size()) {
          return refuse(run, kCommandTooLongMessage, "its text is longer than 511 bytes");
        } else {
          run.BUFRX[static_cast<std::size_t>(run.ct)] = static_cast<char>(byte);
          ++run.ct;
        }
        break;
      default:
        break;
    }
    before = byte;
  }
  return 1;
}

std::int16_t RETORNASTRING(std::string_view cStringParametro, std::int16_t iPosicaoInicial,
                           char cCaracter, std::string& cStringRetornada) {
  std::string_view text = c_text(cStringParametro);
  std::size_t p = iPosicaoInicial < 0 ? 0 : static_cast<std::size_t>(iPosicaoInicial);
  std::string field;
  // In "12;abc;7" with ';', a start of 3 gives "abc" and returns 7, the start of the next field. A
  // start beyond the text gives an empty field.
  while (p < text.size() && text[p] != cCaracter) {
    // Characters beyond the limit are dropped but still passed over, so the position returned is
    // behind the separator all the same.
    if (field.size() < kMaxField) field.push_back(text[p]);
    ++p;
  }
  cStringRetornada = field;
  // Held at 32767 so that the cast cannot turn it negative.
  std::size_t next = std::min<std::size_t>(p + 1, SHRT_MAX);
  return static_cast<std::int16_t>(next);
}

void PREENCHEPARAMETRO(std::string& Destino, std::int16_t Tam, std::string_view Modo,
                       std::string_view Origem) {
  // Compared before subtracting, as the unsigned difference would wrap when Origem is longer.
  // "123" with Tam 6 gives 3 zeros: "000123" in front, "123000" behind.
  std::size_t zeros = Tam > 0 && static_cast<std::size_t>(Tam) > Origem.size()
                          ? static_cast<std::size_t>(Tam) - Origem.size()
                          : 0;
  bool in_front = !Modo.empty() && (Modo.front() == 'E' || Modo.front() == 'e');
  if (in_front) Destino.append(zeros, '0');
  Destino.append(Origem);
  if (!in_front) Destino.append(zeros, '0');
}

long long text_to_number(std::string_view text) {
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated on the negative side, which holds one value more.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. At -922337203685477580 a digit
    // 8 still fits and gives LLONG_MIN exactly; a 9 saturates.
    if (value < (LLONG_MIN + digit) / 10) {
      value = LLONG_MIN;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // LLONG_MIN has no positive counterpart, so negating it would overflow; LLONG_MAX is the nearest
  // value.
  return value == LLONG_MIN ? LLONG_MAX : -value;
}

std::int16_t text_to_int16(std::string_view text) {
  long long value = text_to_number(text);
  // Clamped before the cast: "40000" gives 32767 instead of wrapping to a negative number.
  return static_cast<std::int16_t>(std::clamp<long long>(value, SHRT_MIN, SHRT_MAX));
}

}  // namespace tamiro
