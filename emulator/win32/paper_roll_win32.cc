// The built-in emulator's paper roll (emulator/paper_roll.h) on Windows:
// the same file, opened by its wide name so that a directory with accents
// works, without following a reparse point planted under its name
// (FILE_FLAG_OPEN_REPARSE_POINT, and such a file is refused), and only when
// it is a disk file with one name; its failures name the file as the
// machine's own file errors do. Built into the emulator in place of
// emulator/posix/paper_roll_posix.cc, which uses POSIX descriptors.
#include "emulator/paper_roll.h"

#include <windows.h>

#include "emulator/plain_file.h"
#include "platform/host/host_error.h"

namespace tamiro::emulator {
namespace {

// "what <full name>: reason", the name in code page 850 as the machine's
// own file errors give it.
std::string roll_reason(const std::string& what, const std::filesystem::path& path,
                        const std::string& why) {
  return what + " " + full_name(path) + ": " + why;
}

std::string last_reason() { return system_reason(static_cast<int>(::GetLastError())); }

// Opens the roll for `access` as a plain file: its handle, or
// INVALID_HANDLE_VALUE with the reason in `why` (ERROR_FILE_NOT_FOUND left
// in GetLastError() when it is not there).
HANDLE open_plain(const std::filesystem::path& path, DWORD access, DWORD disposition,
                  std::string& why) {
  HANDLE file =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = last_reason();
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = kNotRegular;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = kIsLink;
  } else if (info.nNumberOfLinks > 1) {
    why = kHasOtherNames;
  } else {
    return file;
  }
  ::CloseHandle(file);
  ::SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

bool file_size(HANDLE file, std::uint64_t& size) {
  LARGE_INTEGER n{};
  if (!::GetFileSizeEx(file, &n)) return false;
  size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

bool cut_at(HANDLE file, std::uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

}  // namespace

bool PaperRoll::print(const Printout& printout, std::string& problem,
                      std::uint64_t* size_before) const {
  if (printout.empty()) return true;
  const std::string text = roll_text(printout);
  std::string why;
  HANDLE roll = open_plain(path_, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, why);
  if (roll == INVALID_HANDLE_VALUE) {
    problem = roll_reason("cannot open the paper roll", path_, why);
    return false;
  }
  std::uint64_t before = 0;
  bool written = file_size(roll, before);
  if (size_before != nullptr) *size_before = before;
  LARGE_INTEGER end{};
  written = written && ::SetFilePointerEx(roll, end, nullptr, FILE_END);
  std::size_t done = 0;
  while (written && done < text.size()) {
    DWORD n = 0;
    written = ::WriteFile(roll, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                          nullptr) &&
              n > 0;
    done += n;
  }
  if (!written) {
    problem = roll_reason("cannot write the paper roll", path_, last_reason());
    // A part of the lines (a full disk) is taken back.
    cut_at(roll, before);
  }
  ::CloseHandle(roll);
  return written;
}

void PaperRoll::cut_back(std::uint64_t size) const {
  std::string why;
  HANDLE roll = open_plain(path_, GENERIC_WRITE, OPEN_EXISTING, why);
  if (roll == INVALID_HANDLE_VALUE) return;
  cut_at(roll, size);
  ::CloseHandle(roll);
}

std::optional<std::string> PaperRoll::read(std::string* problem) const {
  std::string why;
  HANDLE roll = open_plain(path_, GENERIC_READ, OPEN_EXISTING, why);
  if (roll == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::string();
    if (problem != nullptr) *problem = roll_reason("cannot read the paper roll", path_, why);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  bool failed = false;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(roll, buffer, sizeof buffer, &n, nullptr)) {
      failed = true;
      break;
    }
    if (n == 0) break;
    text.append(buffer, n);
  }
  if (failed && problem != nullptr) {
    *problem = roll_reason("cannot read the paper roll", path_, last_reason());
  }
  ::CloseHandle(roll);
  if (failed) return std::nullopt;
  return text;
}

bool PaperRoll::clear(std::string& problem) const {
  // Emptied only once checked: truncating at the open would empty a file
  // of other names before the check.
  std::string why;
  HANDLE roll = open_plain(path_, GENERIC_WRITE, OPEN_ALWAYS, why);
  if (roll != INVALID_HANDLE_VALUE && !cut_at(roll, 0)) {
    why = last_reason();
    ::CloseHandle(roll);
    roll = INVALID_HANDLE_VALUE;
  }
  if (roll == INVALID_HANDLE_VALUE) {
    problem = roll_reason("cannot empty the paper roll", path_, why);
    return false;
  }
  ::CloseHandle(roll);
  return true;
}

}  // namespace tamiro::emulator
