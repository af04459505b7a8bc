// Windows: a COM port has no rights of a user or a group; a port that will
// not open is held by another program (the port's open says so).
#include "platform/host/device_permission.h"

namespace tamiro {

bool device_rights(const std::string&, DeviceRights&) { return false; }

bool permission_denied(const std::string&) { return false; }

std::string device_permission_hint_for(const std::string&) { return {}; }

}  // namespace tamiro
