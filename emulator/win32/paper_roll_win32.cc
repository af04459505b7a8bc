// The built-in emulator's paper roll (emulator/paper_roll.h) on Windows:
// the same file, opened through the C library's wide calls so that a
// directory with accents works; its failures name the file as the
// machine's own file errors do. Built into the emulator in place of
// emulator/posix/paper_roll_posix.cc, which uses POSIX descriptors.
#include "emulator/paper_roll.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/host/host_error.h"

namespace tamiro::emulator {
namespace {

// "what <full name>: reason", the name in code page 850 as the machine's
// own file errors give it, the reason the system's for the C library's
// failed call (its _doserrno).
std::string roll_error(const std::string& what, const std::filesystem::path& path) {
  return system_error(what + " " + full_name(path), static_cast<int>(_doserrno));
}

// A link (a reparse point) planted under the roll's name is refused for
// writing rather than followed.
std::FILE* open_roll(const std::filesystem::path& path, const wchar_t* mode) {
  if (mode[0] != L'r') {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      errno = ELOOP;
      return nullptr;
    }
  }
  return ::_wfopen(path.c_str(), mode);
}

}  // namespace

bool PaperRoll::print(const Printout& printout, std::string& problem) const {
  if (printout.empty()) return true;
  const std::string text = roll_text(printout);
  std::FILE* roll = open_roll(path_, L"ab");
  if (roll == nullptr) {
    problem = roll_error("cannot open the paper roll", path_);
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), roll) == text.size();
  written = std::fclose(roll) == 0 && written;
  if (!written) problem = roll_error("cannot write the paper roll", path_);
  return written;
}

std::optional<std::string> PaperRoll::read() const {
  std::FILE* roll = open_roll(path_, L"rb");
  if (roll == nullptr) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, roll)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(roll) != 0;
  std::fclose(roll);
  if (failed) return std::nullopt;
  return text;
}

bool PaperRoll::clear(std::string& problem) const {
  std::FILE* roll = open_roll(path_, L"wb");
  if (roll == nullptr) {
    problem = roll_error("cannot empty the paper roll", path_);
    return false;
  }
  std::fclose(roll);
  return true;
}

}  // namespace tamiro::emulator
