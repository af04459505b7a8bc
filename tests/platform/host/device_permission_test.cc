// The permission hint names a group as the way in only when that group may
// write the device; otherwise it says who may.
#include "platform/host/device_permission.h"

#include <gtest/gtest.h>

#include <string>

namespace tamiro {
namespace {

std::string join_group(const std::string& group, const std::string& mode) {
  return "; o dispositivo \x82 do grupo " + group + " (modo " + mode +
         "): acrescente o usu\xA0rio a esse grupo (usermod -aG " + group +
         " <usu\xA0rio>) e entre de novo na sess\xC6o";
}

std::string no_group(const std::string& owner, const std::string& group, const std::string& mode,
                     const std::string& who) {
  return "; o dispositivo \x82 de " + owner + ", grupo " + group + " (modo " + mode + "): " + who +
         ", e entrar no grupo " + group +
         " n\xC6o basta; d\x88 o dispositivo a um grupo com escrita (uma regra do udev com "
         "GROUP=\"dialout\", MODE=\"0660\") e acrescente o usu\xA0rio a esse grupo";
}

TEST(DevicePermissionHint, NamesAGroupOnlyWhenItMayWrite) {
  const std::string kOwnerOnly = "s\xA2 o dono (root) pode escrever nele";
  const struct {
    unsigned mode;
    const char* group;
    std::string hint;
  } cases[] = {
      {0660, "dialout", join_group("dialout", "0660")},
      {0620, "tty", join_group("tty", "0620")},  // a terminal: the group writes, never reads
      {0664, "uucp", join_group("uucp", "0664")},
      {0644, "root", no_group("root", "root", "0644", kOwnerOnly)},
      {0640, "dialout", no_group("root", "dialout", "0640", kOwnerOnly)},  // the group only reads
      {0600, "root", no_group("root", "root", "0600", kOwnerOnly)},
      {0444, "dialout", no_group("root", "dialout", "0444", "ningu\x82m pode escrever nele")},
      {0, "20", no_group("root", "20", "0000", "ningu\x82m pode escrever nele")},  // unnamed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_permission_hint(c.mode, "root", c.group), c.hint) << std::oct << c.mode;
  }
  // Only the permission bits count.
  EXPECT_EQ(device_permission_hint(020660, "root", "dialout"), join_group("dialout", "0660"));
}

}  // namespace
}  // namespace tamiro
