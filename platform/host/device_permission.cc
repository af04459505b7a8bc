/*
 * Builds the Portuguese advice that follows a refused open, choosing by the mode's group-write bit
 * between joining the device's group and first giving the device to a group that may write.
 */
#include "platform/host/device_permission.h"

#include <cstdio>

namespace tamiro {
namespace {

constexpr unsigned kOwnerWrite = 0200;
constexpr unsigned kGroupWrite = 0020;

}  // namespace

bool group_may_write(unsigned mode) { return (mode & kGroupWrite) != 0; }

std::string device_permission_hint(unsigned mode, std::string_view owner, std::string_view group) {
  // The mask leaves at most four octal digits, so 8 bytes hold them and the terminator: 0100660
  // prints as 0660.
  char mode_text[8];
  std::snprintf(mode_text, sizeof mode_text, "%04o", mode & 07777u);
  const std::string g(group);
  if (group_may_write(mode)) {
    return "; o dispositivo \x82 do grupo " + g + " (modo " + mode_text +
           "): acrescente o usu\xA0rio a esse grupo (usermod -aG " + g +
           " <usu\xA0rio>) e entre de novo na sess\xC6o";
  }
  const std::string o(owner);
  // Reached only without group write: 0644 names the owner, 0444 nobody.
  const std::string who = (mode & kOwnerWrite) != 0 ? "s\xA2 o dono (" + o + ") pode escrever nele"
                                                    : "ningu\x82m pode escrever nele";
  return "; o dispositivo \x82 de " + o + ", grupo " + g + " (modo " + mode_text + "): " + who +
         ", e entrar no grupo " + g +
         " n\xC6o basta; d\x88 o dispositivo a um grupo com escrita (uma regra do udev com "
         "GROUP=\"dialout\", MODE=\"0660\") e acrescente o usu\xA0rio a esse grupo";
}

}  // namespace tamiro
