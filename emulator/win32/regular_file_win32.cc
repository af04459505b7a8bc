// RegularFile (emulator/regular_file.h) on Windows: opened with the wide
// calls (a folder with accents works) and refused unless the handle is a
// disk file (a named pipe or a device is not read).
#include "emulator/regular_file.h"

#include <windows.h>

#include "platform/host/host_error.h"

namespace tamiro::emulator {

std::unique_ptr<RegularFile> RegularFile::open(const std::filesystem::path& path,
                                               std::string& problem) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = system_error("cannot open " + full_name(path), static_cast<int>(::GetLastError()));
    return nullptr;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
    problem = full_name(path) + " is not a regular file: not read";
    ::CloseHandle(file);
    return nullptr;
  }
  return std::unique_ptr<RegularFile>(new RegularFile(reinterpret_cast<std::intptr_t>(file),
                                                      static_cast<std::uint64_t>(size.QuadPart)));
}

RegularFile::~RegularFile() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::int64_t RegularFile::read(char* bytes, std::size_t count) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(count > 0x10000000 ? 0x10000000 : count);
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), bytes, want, &got, nullptr)) return -1;
  return static_cast<std::int64_t>(got);
}

}  // namespace tamiro::emulator
