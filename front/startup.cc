#include "front/startup.h"

#include <algorithm>

#include "front/command_file.h"
#include "front/profile.h"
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
// directory or with a backslash at the end. The value is already cut to leave room for the backslash.
void form_path(Run& run) {
  for (char& c : run.CPATH) c = ascii_upper(c);
  std::string_view path = run.path();
  if (path.empty() || path == "DEFAULT" || path == " ") {
    run.CPATH.fill('\0');
  } else if (path.back() != '\\') {
    run.CPATH[path.size()] = '\\';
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
  run.IPORTA = text_to_int16(LEARQUIVOINI(run, kProfile, "CONFIG", "NUMPORTA"));
  // Room is left for the backslash that form_path may append.
  store_text(run.CPATH, LEARQUIVOINI(run, kProfile, "CONFIG", "PATH"), run.CPATH.size() - 2);
  run.IMODOESCRITA = text_to_int16(LEARQUIVOINI(run, kProfileModoEscrita, "Config", "ModoEscrita"));
  form_path(run);
  store_text(run.CARQCOMANDO, std::string(run.path()) + std::string(kCommandFileName),
             run.CARQCOMANDO.size() - 1);

  if (read_day_started_flag(run) != "1") INICIODIATORVI(run);
  return INTERPRETADOR(run);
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
