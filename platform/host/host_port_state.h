// Where the host keeps the state of a serial line between runs.
//
// A line's state file (Platform::open_port_state: the reply reader's note
// of the frames sent, printer/sent_frames.h) is the program's own
// bookkeeping, not one of the point-of-sale application's files, so it is
// kept in the user's state directory of the system, in a folder "tamiro":
//
//   - Linux (platform/posix/posix_port_state.cc): $XDG_STATE_HOME/tamiro,
//     or $HOME/.local/state/tamiro where XDG_STATE_HOME is unset, empty or
//     not an absolute path. Missing directories are made with mode 0700; the
//     folder must be a directory the user owns, not a link; the file is
//     opened with O_NOFOLLOW (a link planted under its name is refused) and
//     made with mode 0600.
//   - Windows (platform/win32/win32_port_state.cc): %LOCALAPPDATA%\tamiro,
//     made when missing; neither the folder nor the file may be a reparse
//     point (a link or a junction), and the folder is held open while the
//     file is opened.
//
// Without that environment (no HOME and no XDG_STATE_HOME; no LOCALAPPDATA)
// there is no such place and nothing is opened: the run goes on without
// what earlier runs noted.
//
// The file is named after the device the line is on, not after the COM
// number, so a line keeps its file when the profile moves it to another
// port, and two devices never share one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "link/platform.h"

namespace tamiro {

// The device as it names the line across runs: on Linux a relative path
// made absolute (a link in the working directory is another line in
// another folder); on Windows the name in upper case (the system matches
// device names without regard to case).
std::string port_state_key(const std::string& device);

// The state file's name for the line on `device`: "frames-", the key with
// every byte but [A-Za-z0-9._-] turned into '_' (its last
// kPortStateReadable bytes when longer), '-' and eight hexadecimal digits
// of a hash of the whole key, so that keys that read alike stay apart.
inline constexpr std::size_t kPortStateReadable = 48;
std::string port_state_name(const std::string& device);

// Opens (making it empty when missing) the state file `name` in the user's
// state folder, for reading and writing from its start. nullptr when there
// is no such place or it cannot be had, with the reason in `problem`
// ("<full name>: reason").
std::unique_ptr<File> open_user_state(std::string_view name, std::string& problem);

// The same in the second place, for when the first cannot be had or
// written: a folder of the user's own in the system's temporary directory
// (Linux: "tamiro-<uid>" in $TMPDIR or /tmp, mode 0700, owned by the user,
// not a link, no access for others; Windows: "tamiro" in the user's
// %TEMP%, no reparse point). Not the working directory: that holds only the
// files the point-of-sale application and its profile know of.
std::unique_ptr<File> open_second_state(std::string_view name, std::string& problem);

// Leaves an empty mark "<name>.off" in the first place that has a folder
// (the first, then the second): true when it was there already, that is
// when the console has been told that the line has no state file. False
// also when no mark can be left.
bool mark_state_warning(std::string_view name);
// Removes the mark again once the line has a usable file, so that a later
// loss of both places is said again.
void clear_state_warning(std::string_view name);

}  // namespace tamiro
