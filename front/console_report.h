// Console texts for failures, from one place: the program's fixed texts
// (front/exchange_files.h) and, on the next line, why: the file's full name
// and the system's reason, as the machine gives them for its last failed
// call (Platform::last_error(), "<full name>: <reason>").
//
// Texts are code page 850. Only the fixed texts of the status and return
// files wait for a key; the other messages here are told and the run goes
// on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// The machine's reason for its last failed call, "<full name>: <reason>".
std::string failure_reason(const Run& run);

// Clears the console, shows `fixed_message`, the reason on the next line,
// and waits for a key. Without a profile every exchange file is looked for
// in "-4\": the reason given is then the missing profile.
void report_and_wait(Run& run, std::string_view fixed_message);

// Says on the console that a profile key the run keeps its state in was not
// stored (`result` of WRITEPRIVATEPROFILESTRING other than 1), with the
// reason. Nothing is said for a result of 1.
void report_profile_write(Run& run, std::string_view section, std::string_view key,
                          std::string_view value, std::int16_t result);

// The profile is missing (run.missing_profile): its full name and the
// reason, once per run.
void report_missing_profile(Run& run);

// The command file could not be opened: its full name, the system's reason
// and [CONFIG] PATH as the profile gives it (`path_value`, the start-up
// reader's text).
void report_command_file_not_opened(Run& run, std::string_view path_value);

// A start-up key written with blanks before its "=" (the start-up reader
// does not see it): the line as it should be.
void report_key_with_blanks(Run& run, std::string_view key, std::string_view value);

// Console texts (code page 850).
inline constexpr std::string_view kProfileNotWrittenMessage =
    "Aviso: TAMIRO.INI n\xC6o atualizado: ";
inline constexpr std::string_view kMissingProfileMessage =
    "Arquivo de configura\x87\xC6o TAMIRO.INI n\xC6o encontrado:\n";
inline constexpr std::string_view kCommandFileNotOpenedMessage =
    "Arquivo de comando n\xC6o aberto, nenhum comando executado: ";

}  // namespace tamiro
