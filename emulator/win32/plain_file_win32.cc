// The plain-file check (emulator/plain_file.h) on Windows: the file's
// attributes (a reparse point is a link, a directory or device no file)
// and, opened without following a reparse point and without access to
// its data, its number of names.
#include "emulator/plain_file.h"

#include <windows.h>

namespace tamiro::emulator {

std::string plain_file_refusal(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kIsLink;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return kNotRegular;
  HANDLE file =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string why;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    why = kNotRegular;
  } else if (::GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1) {
    why = kHasOtherNames;
  }
  ::CloseHandle(file);
  return why;
}

}  // namespace tamiro::emulator
