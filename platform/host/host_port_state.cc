/*
 * Builds a line's state file name from its device key, at most 64 bytes: 7 of prefix, up to 48
 * readable, 9 of hash.
 */
#include "platform/host/host_port_state.h"

#include <cstdint>
#include <cstdio>

namespace tamiro {
namespace {

bool safe_in_file_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// FNV-1a, 32 bits: short, stable across builds and systems.
std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    // Without the cast, bytes above 0x7F would sign-extend where char is signed, giving another
    // hash and so another file.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string port_state_name(const std::string& device) {
  const std::string key = port_state_key(device);
  // Only this view is trimmed; key stays whole for the hash below.
  std::string_view readable(key);
  if (readable.size() > kPortStateReadable)
    readable.remove_prefix(readable.size() - kPortStateReadable);
  std::string name = "frames-";
  for (char c : readable) name.push_back(safe_in_file_name(c) ? c : '_');
  char hash[16];
  std::snprintf(hash, sizeof hash, "-%08x", static_cast<unsigned>(fnv1a(key)));
  return name + hash;
}

}  // namespace tamiro
