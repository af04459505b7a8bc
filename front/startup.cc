#include "front/startup.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "front/command_file.h"
#include "front/console_report.h"
#include "front/profile.h"
#include "front/trace.h"
#include "registers/day_cycle.h"
#include "util/text.h"

namespace tamiro {
namespace {

constexpr std::string_view kProfile = "TAMIRO.INI";
// The start-up read of ModoEscrita has always named the profile so; file
// names match without regard to case, so it is the same file.
constexpr std::string_view kProfileModoEscrita = "TamiRO.INI";
constexpr std::string_view kCommandFileName = "TamiRO.cmd";
constexpr std::string_view kEmulatorDevice = "EMULADOR";
// cTemp holds 4 characters and the terminator.
constexpr std::size_t kDayFlagCapacity = 5;

// Copies `text` into `buffer` as a NUL-terminated text of at most `limit`
// characters (and never more than the buffer holds).
template <std::size_t N>
void store_text(std::array<char, N>& buffer, std::string_view text, std::size_t limit) {
  buffer.fill('\0');
  std::size_t n = std::min({text.size(), limit, N - 1});
  std::copy_n(text.data(), n, buffer.data());
}

// CPATH as the program uses it: upper case, then empty for the current
// directory or with a backslash at the end. The value is already cut to leave room for the
// backslash.
void form_path(Run& run) {
  for (char& c : run.CPATH) c = ascii_upper(c);
  std::string_view path = run.path();
  if (path.empty() || path == "DEFAULT" || path == " ") {
    run.CPATH.fill('\0');
  } else if (path.back() != '\\') {
    run.CPATH[path.size()] = '\\';
  }
}

// The start-up reader's answers when it found no value.
bool not_found(std::string_view value) { return value == "-2" || value == "-3"; }

// A line of the profile holding `key`, blanks, then "=": the start-up
// reader looks for the key and "=" side by side, so it did not see it. The
// value that follows is returned, its leading blanks dropped.
bool find_key_with_blanks(Run& run, std::string_view key, std::string& value) {
  std::unique_ptr<File> file = run.platform.open_file(kProfile, FileMode::kReadText);
  if (!file) return false;
  std::string line;
  bool found = false;
  while (!found && file->read_line(line, kLongestProfileValue)) {
    std::string_view text(line);
    text = text.substr(0, std::min(text.find_first_of("#;\r\n"), text.size()));
    for (std::size_t at = text.find(key); at != std::string_view::npos && !found;
         at = text.find(key, at + 1)) {
      std::size_t p = at + key.size();
      std::size_t blanks = 0;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p, ++blanks;
      if (blanks == 0 || p >= text.size() || text[p] != '=') continue;
      std::string_view rest = text.substr(p + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      value.assign(rest);
      found = true;
    }
  }
  file->close();
  return found;
}

// A start-up key written with blanks around its "=", which a new user
// gets wrong first, said on the console. The run then goes on as it always
// has.
void explain_start_up_keys(Run& run,
                           std::span<const std::pair<std::string_view, std::string_view>> keys) {
  if (!run.missing_profile.empty()) return;
  for (const auto& [key, value] : keys) {
    std::string written;
    if (not_found(value) && find_key_with_blanks(run, key, written)) {
      report_key_with_blanks(run, key, written);
    }
  }
}

}  // namespace

std::string read_day_started_flag(Run& run) {
  std::string cTemp;
  GETPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "", cTemp, kProfile, kDayFlagCapacity);
  return cTemp;
}

int MAIN(Run& run, std::span<const std::string_view> arguments) {
  if (arguments.size() > 1) {
    run.platform.console_print(kTooManyArgumentsMessage);
    return 0;
  }
  if (arguments.size() == 1) {
    bool version = arguments[0] == "/v" || arguments[0] == "/V";
    run.platform.console_print(version ? kVersionMessage : kBadArgumentMessage);
    return 0;
  }

  run.CPATH.fill('\0');
  run.CARQCOMANDO.fill('\0');
  const std::string numporta = LEARQUIVOINI(run, kProfile, "CONFIG", "NUMPORTA");
  // "-4" is also a value one could write: the file is opened to be sure,
  // and the failed open gives its full name and the reason.
  if (numporta == "-4" && !run.platform.open_file(kProfile, FileMode::kReadText)) {
    run.missing_profile = failure_reason(run);
    // The port -4 follows from it: the missing profile is the reason given
    // for the port, as for the exchange files of "-4\".
    run.exchange.port_problem_reported = true;
  }
  run.IPORTA = text_to_int16(numporta);
  const std::string path = LEARQUIVOINI(run, kProfile, "CONFIG", "PATH");
  // Room is left for the backslash that form_path may append.
  store_text(run.CPATH, path, run.CPATH.size() - 2);
  const std::string modo = LEARQUIVOINI(run, kProfileModoEscrita, "Config", "ModoEscrita");
  run.IMODOESCRITA = text_to_int16(modo);
  form_path(run);
  store_text(run.CARQCOMANDO, std::string(run.path()) + std::string(kCommandFileName),
             run.CARQCOMANDO.size() - 1);
  if (run.trace != nullptr) run.trace->start_of_run(run);
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"NUMPORTA", numporta}, {"PATH", path}, {"ModoEscrita", modo}};
  explain_start_up_keys(run, keys);

  // What an earlier run on the line could not tell (a Z reduction, a start
  // of day or a supply whose answer was lost, or the run killed) is asked
  // of the printer first: it decides the day's keys read next.
  settle_pending_outcome(run);
  if (read_day_started_flag(run) != "1") {
    if (start_of_day_waits(run)) {
      if (run.trace != nullptr)
        run.trace->note("day", "no start of day while the outcome left pending is not known");
    } else {
      if (run.trace != nullptr)
        run.trace->note("day", "[TORVI] INICIODIA is not 1: start of day first");
      INICIODIATORVI(run);
    }
  }
  // Said here unless a status file that could not be written has said it.
  report_missing_profile(run);
  const std::int16_t result = INTERPRETADOR(run);
  // A command file not found is said on every run, unless the missing
  // profile explains it (it is looked for in "-4\").
  if (result == 0 && run.missing_profile.empty()) report_command_file_not_opened(run, path);
  if (run.trace != nullptr) run.trace->end_of_run(run, result);
  return result;
}

MachineChoice choose_machine(Run& run) {
  MachineChoice choice;
  choice.port = text_to_int16(LEARQUIVOINI(run, kProfile, "CONFIG", "NUMPORTA"));
  for (std::size_t i = 0; i < choice.devices.size(); ++i) {
    std::string key = "COM" + std::to_string(i + 1);
    std::string device = choice.devices[i];
    read_profile_value_keeping_case(run, "PORTAS", key, choice.devices[i], device, kProfile);
    choice.devices[i] = device;
  }
  choice.emulator = choice.port >= 0 && choice.port < static_cast<int>(choice.devices.size()) &&
                    equal_ignoring_ascii_case(choice.devices[static_cast<std::size_t>(choice.port)],
                                              kEmulatorDevice);
  return choice;
}

}  // namespace tamiro
