// The device's rights on Linux: stat() and the names of /etc/passwd and
// /etc/group, read directly (a static program loads none of the system's
// name services).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diag/device_access.h"

namespace tamiro::diag {
namespace {

// The fields of the line of `file` ("name:x:id:...") whose third field is
// `id`; empty when there is none.
std::vector<std::string> entry_with_id(const char* file, unsigned id) {
  // Splits at each colon and keeps empty fields, so positions hold: for id 20, "dialout:x:20:ana"
  // gives "dialout", "x", "20", "ana". A file that cannot be opened gives the same empty result as
  // an unlisted id.
  std::vector<std::string> fields;
  std::FILE* in = std::fopen(file, "re");
  if (in == nullptr) return fields;
  const std::string wanted = std::to_string(id);
  char line[4096];
  bool line_start = true;
  while (fields.empty() && std::fgets(line, sizeof line, in) != nullptr) {
    // Only a piece that begins a line is split, so text from the middle of a long line cannot pass
    // for an entry.
    const bool starts = line_start;
    line_start = std::strchr(line, '\n') != nullptr;
    if (!starts) continue;  // the rest of a line longer than the buffer
    std::vector<std::string> parts;
    std::string_view rest(line, std::strcspn(line, "\n"));
    for (;;) {
      const std::size_t colon = rest.find(':');
      parts.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (parts.size() >= 3 && parts[2] == wanted) fields = std::move(parts);
  }
  std::fclose(in);
  return fields;
}

// Compares whole names between commas: looking for "rui" in "ana,rui" rejects "ana", drops four
// characters and matches the rest.
bool lists(std::string_view members, std::string_view name) {
  while (!members.empty()) {
    const std::size_t comma = members.find(',');
    if (members.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    members.remove_prefix(comma + 1);
  }
  return false;
}

// The effective group is compared separately because POSIX leaves open whether getgroups()
// includes it. A failing second call returns -1, so the loop does not run.
bool session_has(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

}  // namespace

// AT_EACCESS tests the effective user and group, the ones open() goes by. Other failures, such as
// a missing device, give false.
bool permission_denied(const std::string& device) {
  if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return false;
  return errno == EACCES || errno == EPERM;
}

bool device_rights(const std::string& device, DeviceRights& rights) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return false;
  const std::vector<std::string> owner = entry_with_id("/etc/passwd", st.st_uid);
  const std::vector<std::string> group = entry_with_id("/etc/group", st.st_gid);
  rights.owner = owner.empty() ? std::to_string(st.st_uid) : owner[0];
  rights.group = group.empty() ? std::to_string(st.st_gid) : group[0];
  // Drops the file type bits: a character device's 020660 becomes 0660.
  rights.mode = static_cast<unsigned>(st.st_mode & 07777);
  const std::vector<std::string> user = entry_with_id("/etc/passwd", ::geteuid());
  rights.user_listed_in_group = false;
  if (!user.empty()) {
    // The primary group stands in the user's passwd entry, and the group's member list often omits
    // it, so both places count.
    const bool primary = user.size() > 3 && user[3] == std::to_string(st.st_gid);
    rights.user_listed_in_group = primary || (group.size() > 3 && lists(group[3], user[0]));
  }
  rights.session_has_group = session_has(st.st_gid);
  return true;
}

}  // namespace tamiro::diag
