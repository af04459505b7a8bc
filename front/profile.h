// The profile file TAMIRO.INI: the start-up reader, the profile reader and
// the profile writer.
//
// A run reads a profile file once, the first time it is asked for, and
// answers every later read from that copy (Run::profile_copies); the
// writer builds the new file from the file as it is then (never from the
// copy: another run may have written it meanwhile), replaces the copy with
// what it wrote, and a write that fails drops it, so the next read sees the
// file as it is. Every spelling of the
// name is the same file, as on DOS. Values are returned as
// texts; callers that keep them in a buffer of a given size pass it as
// `capacity` (characters including the terminator) and get at most
// capacity - 1 characters.
//
// The readers take a file 80 characters at a time, as they always have: a
// longer line is seen as several lines. The writer works on whole lines and
// never changes the file in place: it builds the new content in memory and
// has the platform replace the file in one step, so the profile is either
// the old one or the new one, never a half-written one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Results of WRITEPRIVATEPROFILESTRING beyond 1 (replaced), 0 (key not in the
// section) and -4 (file not opened).
// A control character, "=", ";", "#", or a "[" with a "]" after it, in the
// key or value.
inline constexpr std::int16_t kProfileValueRefused = -5;
inline constexpr std::int16_t kProfileWriteFailed = -6;  // the new file could not be put in place

// The readers' line buffer: at most this many characters per read.
inline constexpr std::size_t kProfileReaderLine = 80;
// Our own keys that name files ([PORTAS] devices, [CONFIG] LOG) are read in
// lines of up to the longest path the system takes (Linux's PATH_MAX), so
// that a stable name under /dev/serial/by-id/ arrives whole.
inline constexpr std::size_t kLongestProfileValue = 4096;

// The lines of a profile as the readers take them from a file opened in
// text mode: at most `max_chars` characters a piece, a piece ending after
// its line end, CR LF read as "\n".
class ProfileLines {
 public:
  explicit ProfileLines(std::string_view bytes) : bytes_(bytes) {}
  // The next piece, false at the end of the bytes.
  bool next(std::string& line, std::size_t max_chars);

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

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
// case and is read whole, in lines of up to kLongestProfileValue characters
// (device paths of [PORTAS], the trace's [CONFIG] LOG).
std::int16_t read_profile_value_keeping_case(Run& run, std::string_view section,
                                             std::string_view key, std::string_view fallback,
                                             std::string& value, std::string_view file_name);

// Drops the run's copy of the profile: the next read takes the file as it
// is now. For a value that a write will build on (the supply total): the
// copy was read at start-up, before the run held the printer, and another
// run may have changed the file since.
void reread_profile(Run& run, std::string_view file_name);

// Whether the writer takes `text` as a key or value (see below).
bool profile_value_storable(std::string_view text);

// Profile writer: replaces the line of a key already in the section with
// the key in upper case, "=", cString and CR LF. Every other byte of the file
// stays as it was. A key or value that would not read back as written is
// refused with kProfileValueRefused: a control character (below 0x20, or
// 0x7F), "=" (the line would also hold another key, as the readers find a
// key anywhere in a line), "#" or ";" (cut off when read), or a "[" with a
// "]" after it (read as a section header). A failure to put the new file in
// place gives kProfileWriteFailed. In both cases the file is unchanged.
std::int16_t WRITEPRIVATEPROFILESTRING(Run& run, std::string_view cSecao, std::string_view cKey,
                                       std::string_view cString, std::string_view cArquivoIni);

// Several keys of one section replaced in one replacement of the file, so
// that a run killed meanwhile leaves all of them old or all new. Each is
// replaced as WRITEPRIVATEPROFILESTRING does; 1 when every key was there, 0
// when some were not (those that were are still replaced; nothing is
// written when none was), else the writer's refusals and failures, with the
// file unchanged.
struct ProfileValue {
  std::string_view key;
  std::string_view value;
};
std::int16_t write_profile_values(Run& run, std::string_view section,
                                  std::span<const ProfileValue> values, std::string_view file_name);

}  // namespace tamiro
