#include "front/console_report.h"

#include "front/profile.h"

namespace tamiro {

std::string failure_reason(const Run& run) {
  std::string reason = run.platform.last_error();
  // An empty reason is replaced here, so callers can print the result without testing it.
  if (reason.empty()) reason = "motivo desconhecido";
  return reason;
}

namespace {

std::string missing_profile_text(const Run& run) {
  return std::string(kMissingProfileMessage) + run.missing_profile + "\n";
}

}  // namespace

void report_and_wait(Run& run, std::string_view fixed_message) {
  // The reason is taken first: clearing and printing may fail too. Said
  // after the clear, the missing profile stays on the screen for the key.
  std::string reason;
  if (run.missing_profile.empty()) {
    reason = failure_reason(run) + "\n";
  } else {
    reason = missing_profile_text(run);
    run.missing_profile_told = true;
  }
  run.platform.console_clear();
  run.platform.console_print(fixed_message);
  run.platform.console_print("\n" + reason);
  run.platform.console_wait_key();
}

void report_profile_write(Run& run, std::string_view section, std::string_view key,
                          std::string_view value, std::int16_t result) {
  if (result == 1) return;
  std::string why;
  switch (result) {
    // 0 covers a missing section as well as a missing key, since the writer does not tell them
    // apart; the text therefore names both.
    case 0:
      why = "TAMIRO.INI: a chave " + std::string(key) + " n\xC6o est\xA0 na se\x87\xC6o [" +
            std::string(section) + "] (o programa s\xA2 troca valores de chaves que j\xA0 existem)";
      break;
    case kProfileValueRefused:
      why = "TAMIRO.INI: valor recusado (caractere de controle ou nome de se\x87\xC6o)";
      break;
    // The open in the condition runs before failure_reason, so a failure reported here belongs to
    // that open.
    case -4:
      // Not opened: an open of its own gives the reason fresh, whatever
      // the writer looked at.
      why = run.platform.open_file("TAMIRO.INI", FileMode::kReadText) ? "TAMIRO.INI: n\xC6o aberto"
                                                                      : failure_reason(run);
      break;
    default:  // not opened, or the new file could not be put in place
      why = failure_reason(run);
      break;
  }
  run.platform.console_print(std::string(kProfileNotWrittenMessage) + "[" + std::string(section) +
                             "] " + std::string(key) + "=" + std::string(value) + "\n" + why +
                             "\n");
}

void report_missing_profile(Run& run) {
  if (run.missing_profile.empty() || run.missing_profile_told) return;
  run.missing_profile_told = true;
  run.platform.console_print(missing_profile_text(run));
}

void report_command_file_not_opened(Run& run, std::string_view path_value) {
  const std::string reason = failure_reason(run);
  std::string path;
  if (path_value == "-2" || path_value == "-3") {
    path = "[CONFIG] PATH n\xC6o est\xA0 em TAMIRO.INI";
  } else {
    path = "[CONFIG] PATH=" + std::string(path_value);
  }
  run.platform.console_print(std::string(kCommandFileNotOpenedMessage) + reason + " (" + path +
                             ")\n");
}

void report_key_with_blanks(Run& run, std::string_view key, std::string_view value) {
  run.platform.console_print("A chave " + std::string(key) +
                             " de TAMIRO.INI tem espa\x87os antes do \"=\": as chaves do perfil "
                             "n\xC6o levam espa\x87os (escreva " +
                             std::string(key) + "=" + std::string(value) + ")\n");
}

}  // namespace tamiro
