#include "diag/device_access.h"

namespace tamiro::diag {

std::string permission_advice(const DeviceRights& rights) {
  if (group_may_write(rights.mode) && rights.user_listed_in_group && !rights.session_has_group) {
    return "o usu\xA0rio j\xA0 est\xA0 no grupo " + rights.group +
           ", mas esta sess\xC6o come\x87ou antes: saia e entre de novo na sess\xC6o";
  }
  std::string hint = device_permission_hint(rights.mode, rights.owner, rights.group);
  // The port message's text follows the system's reason after "; ".
  if (hint.rfind("; ", 0) == 0) hint.erase(0, 2);
  return hint;
}

}  // namespace tamiro::diag
