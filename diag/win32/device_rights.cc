// Windows: a COM port has no rights of a user or a group; a port that will
// not open is held by another program (the port's open says so).
#include "diag/device_access.h"

namespace tamiro::diag {

bool permission_denied(const std::string&) { return false; }

bool device_rights(const std::string&, DeviceRights&) { return false; }

}  // namespace tamiro::diag
