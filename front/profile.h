// The profile file TAMIRO.INI: the start-up reader, the profile reader and
// the profile writer.
//
// The file is opened and closed within each call. Values are returned as
// texts; callers that keep them in a buffer of a given size pass it as
// `capacity` (characters including the terminator) and get at most
// capacity - 1 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Results of WRITEPRIVATEPROFILESTRING beyond 1 (replaced), 0 (key not in the
// section) and -4 (file not opened).
inline constexpr std::int16_t kProfileValueRefused = -5;  // a control character in the value
inline constexpr std::int16_t kProfileWriteFailed = -6;   // the new file could not be put in place

// Start-up reader, case-sensitive: the value, or "-2" (nothing found), "-3"
// (section found, key not) or "-4" (file not opened).
std::string LEARQUIVOINI(Run& run, std::string_view NomeArq, std::string_view NomeSeccao,
                         std::string_view NomeLabel);

// Profile reader, case-insensitive; the value found comes back in upper
// case. 1 found, 0 not found (cStringRetorno := the default), -4 file not
// opened (cStringRetorno unchanged).
std::int16_t GETPRIVATEPROFILESTRING(Run& run, std::string_view cSecao, std::string_view cLabel,
                                     std::string_view cRetornoIni, std::string& cStringRetorno,
                                     std::string_view cArquivoIni, std::size_t capacity = 81);

// The same search as GETPRIVATEPROFILESTRING, but the value keeps its letter
// case (device paths of [PORTAS]).
std::int16_t read_profile_value_keeping_case(Run& run, std::string_view section,
                                             std::string_view key, std::string_view fallback,
                                             std::string& value, std::string_view file_name);

// Profile writer: replaces the value of a key already in the section.
std::int16_t WRITEPRIVATEPROFILESTRING(Run& run, std::string_view cSecao, std::string_view cKey,
                                       std::string_view cString, std::string_view cArquivoIni);

}  // namespace tamiro
