// The command file TamiRO.cmd and the field routines over the command text.
//
// The file holds a start byte (ESC or FS), any bytes, the mark 0xFB, the
// command text and an end byte (ESC or FS); what follows is never read. The
// text, at most 511 bytes, goes to BUFRX and the dispatcher runs once. A
// file that ends before its end byte, a text that does not fit BUFRX, or a
// text holding a zero byte (a file written as UTF-16, a binary file: the
// text would end at the zero and be read as another command) is not
// carried out: nothing reaches the printer, the status is "006000001" and
// the console says why (for a file cut short: which byte it lacks, and the
// framing it must have; for a zero byte: the likely cause and the fix).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Bytes of the command file's framing.
inline constexpr unsigned char kCommandStartEsc = 27;
inline constexpr unsigned char kCommandStartFs = 28;
inline constexpr unsigned char kCommandMark = 0xFB;

// Console texts of the reader (code page 850).
inline constexpr std::string_view kReadFailedMessage = "Read Failed.\n";
inline constexpr std::string_view kIncompleteCommandMessage = "Arquivo de comando incompleto";
inline constexpr std::string_view kCommandTooLongMessage = "Comando excede 511 caracteres.\n";
inline constexpr std::string_view kZeroInCommandMessage =
    "Arquivo de comando com bytes 0 (NUL) no texto do comando";

// The console line for a command file that ended in reader state `estado`
// (0: before its start byte, 1: before the mark, 2: before its end byte)
// after `bytes_read` bytes: what it lacks and the framing expected.
// `utf8_mark`: the bytes C3 BB came where the mark was looked for (the mark
// 0xFB written by a UTF-8 text writer), which the line names.
std::string incomplete_command_message(std::int16_t estado, std::size_t bytes_read,
                                       bool utf8_mark = false);

// The console line for a command text (`text`, as stored) that holds a zero
// byte: how many, where the first is, and the likely cause, told from the
// first two bytes of the file (`file_head`: the UTF-16 byte-order marks FF FE
// and FE FF) or from the text (a zero at every other byte: UTF-16 without a
// mark); else a file that is not text. Each with the fix.
std::string zero_in_command_message(std::string_view text, std::string_view file_head);

// The longest field RETORNASTRING hands back.
inline constexpr std::size_t kMaxField = 99;

// Reads the framed command of CARQCOMANDO into BUFRX and runs the
// dispatcher once. 0 when the file cannot be opened, 1 otherwise.
std::int16_t INTERPRETADOR(Run& run);

// Takes the field of cStringParametro that starts at iPosicaoInicial and ends
// before the next cCaracter (or at the end of the text) into
// cStringRetornada, at most 99 characters of it. Returns the position just
// after the separator (the text's length + 1 when it ended first). The text
// ends at its first zero byte; a negative start is taken as 0.
std::int16_t RETORNASTRING(std::string_view cStringParametro, std::int16_t iPosicaoInicial,
                           char cCaracter, std::string& cStringRetornada);

// Appends Origem to Destino filled with "0" to Tam characters: in front when
// Modo begins with "E" or "e", behind otherwise. Never cuts Origem.
void PREENCHEPARAMETRO(std::string& Destino, std::int16_t Tam, std::string_view Modo,
                       std::string_view Origem);

// Reads a text as a decimal number the way the program always does: leading
// blanks and a sign allowed, stopping at the first non-digit, 0 without a
// digit. Values beyond the 64-bit range saturate (a long long on every host:
// Windows's long has only 32 bits).
long long text_to_number(std::string_view text);

// text_to_number taken as a signed 16-bit value, saturating at its limits.
std::int16_t text_to_int16(std::string_view text);

}  // namespace tamiro
