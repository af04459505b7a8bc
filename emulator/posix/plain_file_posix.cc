// The plain-file check (emulator/plain_file.h) on POSIX systems: lstat.
#include "emulator/plain_file.h"

#include <sys/stat.h>

namespace tamiro::emulator {

std::string plain_file_refusal(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return kIsLink;
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  if (st.st_nlink > 1) return kHasOtherNames;
  return "";
}

}  // namespace tamiro::emulator
