/*
 * Decides whether a file beside a replacement's target is a leftover temporary: first by its name,
 * then by file type and age, with a file system error counting as no.
 */
#include "platform/host/replacement_temporary.h"

#include <system_error>

namespace tamiro {

std::filesystem::path::string_type temporary_prefix(const std::filesystem::path& target_name) {
  using Char = std::filesystem::path::value_type;
  std::filesystem::path::string_type prefix(1, static_cast<Char>('.'));
  prefix += target_name.native();
  prefix += static_cast<Char>('.');
  return prefix;
}

bool stale_temporary(const std::filesystem::path& path, const std::filesystem::path& target_name) {
  namespace fs = std::filesystem;
  const fs::path::string_type prefix = temporary_prefix(target_name);
  const fs::path::string_type name = path.filename().native();
  // For the target A.TXT the prefix is ".A.TXT.", 7 characters, so a name must have 13. The last
  // six may be any characters.
  if (name.size() != prefix.size() + kTemporaryNameRandom ||
      name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (ec) return false;
  return fs::file_time_type::clock::now() - written >= kStaleTemporaryAge;
}

}  // namespace tamiro
