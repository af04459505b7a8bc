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
// Texts are code page 850 and begin with "; ", to follow the reason.
#pragma once

#include <string>
#include <string_view>

namespace tamiro {

// For a device of permission bits `mode` (as st_mode & 07777) owned by
// `owner` and `group` (their names, or their numbers when unnamed).
std::string device_permission_hint(unsigned mode, std::string_view owner, std::string_view group);

// The same for the device at `path` as the system has it: its mode, owner
// and group looked up. Empty when it cannot be looked at, and on a system
// without such permissions (Windows).
std::string device_permission_hint_for(const std::string& path);

}  // namespace tamiro
