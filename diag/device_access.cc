/*
 * Turns a serial device's owner, group and mode into one piece of advice in code page 850, chosen
 * by whether the group may read and write and whether this session already belongs to it.
 */
#include "diag/device_access.h"

#include <cstdio>

namespace tamiro::diag {

std::string permission_advice(const DeviceRights& rights) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", rights.mode & 07777u);
  constexpr unsigned kGroupReadWrite = 060;
  // Both bits must be set: mode 0640 leaves 040 here, so it gets the advice about the owner.
  if ((rights.mode & kGroupReadWrite) == kGroupReadWrite) {
    if (rights.user_listed_in_group && !rights.session_has_group) {
      return "o usu\xA0rio j\xA0 est\xA0 no grupo " + rights.group +
             ", mas esta sess\xC6o come\x87ou antes: saia e entre de novo na sess\xC6o";
    }
    return "o dispositivo \x82 do grupo " + rights.group + " (modo " + mode +
           "): acrescente o usu\xA0rio a esse grupo (usermod -aG " + rights.group +
           " <usu\xA0rio>) e entre de novo na sess\xC6o";
  }
  return "s\xA2 o dono " + rights.owner + " (e root) pode usar o dispositivo (modo " + mode +
         ", grupo " + rights.group +
         " sem leitura e escrita): pe\x87"
         "a ao administrador o modo 0660 com o grupo dialout "
         "(uma regra udev: GROUP=\"dialout\", MODE=\"0660\")";
}

}  // namespace tamiro::diag
