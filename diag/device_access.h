// What the line check tells for "sem permissão".
//
// The system's refusal itself comes from the port's open (tamiro's own,
// platform/host/host_serial_device.h), and whether it is about the user's
// rights from permission_denied() and device_rights()
// (platform/host/device_permission.h), whose rule names a group only where
// that group may write the device; this turns the rights into the next
// step.
#pragma once

#include <string>

#include "platform/host/device_permission.h"

namespace tamiro::diag {

// The next step for a device the user may not open (code page 850): the
// port message's rule (platform/host/device_permission.h), and where the
// user is in the device's group already but this session began before,
// only to log in again.
std::string permission_advice(const DeviceRights& rights);

}  // namespace tamiro::diag
