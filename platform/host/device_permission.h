// Why a user may not open a serial device, and the way in: the text that
// follows the system's reason ("Permission denied") on the console.
//
// A group is named as the way in only when that group may write the device
// (the mode's group-write bit): joining a group that may only read it, or
// the owner's own group on a device only its owner may write (mode 0644,
// root's), would not help. Otherwise the text says who may write it (the
// owner alone, or nobody) and how a device is given to a group that may.
// One rule for every program that reads a device's permissions (tamiro's
// port message, a line checker): call these rather than copy them.
//
// device_rights() gives what the texts are made from, and whether the user
// is in the device's group already (a line checker tells "log in again"
// from "join the group"); permission_denied() tells whether the user may
// open the device at all. Both read the system's files directly: the
// static programs load none of the system's name services.
//
// Texts are code page 850 and begin with "; ", to follow the reason.
#pragma once

#include <string>
#include <string_view>

namespace tamiro {

// For a device of permission bits `mode` (as st_mode & 07777) owned by
// `owner` and `group` (their names, or their numbers when unnamed).
std::string device_permission_hint(unsigned mode, std::string_view owner, std::string_view group);

// True when the group's write bit lets a member of `mode`'s group in.
bool group_may_write(unsigned mode);

// A device's rights, and the user's place in its group.
struct DeviceRights {
  std::string owner;                  // the owner's name (or number)
  std::string group;                  // the group's name (or number)
  unsigned mode = 0;                  // the permission bits (0660)
  bool user_listed_in_group = false;  // the group files list this user in it
  bool session_has_group = false;     // this process already has the group
};

// The rights of the device at `path`; false when they cannot be read, and
// on a system without such permissions (Windows).
bool device_rights(const std::string& path, DeviceRights& rights);

// The user (by the process's effective ids) may not open `path` for reading
// and writing; false on Windows, where a port that will not open is one
// another program holds.
bool permission_denied(const std::string& path);

// The same for the device at `path` as the system has it: its mode, owner
// and group looked up. Empty when it cannot be looked at, and on a system
// without such permissions (Windows).
std::string device_permission_hint_for(const std::string& path);

}  // namespace tamiro
