// Who may open a serial device, for the line check's "sem permissão".
//
// The system's refusal itself comes from the port's open (tamiro's own,
// platform/host/host_serial_device.h); these tell the check whether that
// refusal is about the user's rights, and what to do about it. A group is
// named as the way in only where that group may read and write the
// device; otherwise the advice says who may (the owner, root) and that the
// device's mode must change first.
//
// On Windows a COM port has no such rights (a port that will not open is
// one another program holds): permission_denied() is always false there.
#pragma once

#include <string>

namespace tamiro::diag {

// The facts the advice is made from.
struct DeviceRights {
  std::string owner;                  // the owner's name (or number)
  std::string group;                  // the group's name (or number)
  unsigned mode = 0;                  // the permission bits (0660)
  bool user_listed_in_group = false;  // /etc/group lists this user in it
  bool session_has_group = false;     // this process already has the group
};

// The user (by the process's effective ids) may not open `device` for
// reading and writing.
bool permission_denied(const std::string& device);

// The device's rights, false when they cannot be read (POSIX only).
bool device_rights(const std::string& device, DeviceRights& rights);

// The next step for a device the user may not open (code page 850).
std::string permission_advice(const DeviceRights& rights);

}  // namespace tamiro::diag
