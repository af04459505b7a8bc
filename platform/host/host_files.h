// Files of the host's file system under DOS names.
//
// Both machines keep their files on the host's disk: the simulated PC only
// stands in for the serial hardware. A name is a DOS name: "\" and "/" both
// separate components, each component matches an existing entry of any
// letter case, and a component that does not exist yet keeps the spelling
// it was given. A relative name lies under the root given at construction
// (the working directory when the root is empty); a name starting with a
// separator (on Windows also a drive) is absolute on the host. A directory
// is never opened as a file.
//
// Linux (platform/posix/posix_files.cc) matches letter case itself: a
// component is looked up as spelled first, then in upper case, and only
// then by a scan of its directory (the first entry in directory order that
// matches). Each directory is scanned at most once in the life of a
// HostFiles: the names it holds are kept, and the files this object
// creates, removes and renames are added to and taken from them. (Entries
// that other programs add or remove meanwhile are not seen by a scan made
// before; a run is short and the exchange files are its own.) Windows
// (platform/win32/win32_files.cc) leaves case to the file system and hands
// the names' code page 850 bytes to the wide calls as UTF-16.
//
// Failures leave "<full name>: <system reason>" in last_error() on both
// systems (platform/host/host_error.h: the absolute path; for a rename
// "<from> -> <to>: reason"; for a replacement, the step that failed in
// brackets after the name); so does a write, flush or close of a file that
// failed. A replacement writes a temporary beside the file and renames it
// over it (platform/host/replacement_temporary.h). A File must not outlive
// the HostFiles that opened it.
//
// At the end, the host's texts and paths as UTF-8 (for the run's trace).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/platform.h"
#include "platform/host/stdio_file.h"

namespace tamiro {

// Asked before each operation on `path`: 0 lets it go on, an errno value
// makes it fail with that error. A failed write first puts part of its
// bytes on disk, as a full disk or a lost power does.
using FileFaultHook =
    std::function<int(FileOperation operation, const std::filesystem::path& path)>;

class HostFiles {
 public:
  explicit HostFiles(std::filesystem::path root);

  std::unique_ptr<File> open_file(std::string_view name, FileMode mode);
  bool remove_file(std::string_view name);
  bool rename_file(std::string_view from, std::string_view to);
  bool file_exists(std::string_view name);
  bool replace_file(std::string_view name, std::string_view content);
  // Opens a file of the machine's own bookkeeping for reading and writing
  // from its start, made empty (only for the user) when missing. It is never
  // opened through a link planted under its name (a symbolic link; on
  // Windows any reparse point), nor when it has other hard links (a write
  // would go to that other name's file), nor when it is anything but a
  // regular file; and the open never waits (a FIFO is refused at once).
  // nullptr then, with the reason in last_error().
  std::unique_ptr<File> open_own_file(std::string_view name);
  std::string last_error() const { return last_error_; }
  // How many failures have been recorded so far (a machine that keeps
  // failures of its own tells by it which one came last).
  unsigned failures() const { return failures_; }

  // The host path a DOS name stands for (existing components matched
  // without regard to case).
  std::filesystem::path resolve(std::string_view name) const;
  const std::filesystem::path& root() const { return root_; }
  // How many directories have been scanned so far.
  std::size_t directory_scans() const { return scans_; }

  // Installs (or with an empty hook removes) the fault hook. While one is
  // installed, files are written unbuffered, so each write reaches the disk
  // when it is made. (Windows asks it of opening a file, its writes, and
  // renaming and removing.)
  void set_fault_hook(FileFaultHook hook) { hook_ = std::move(hook); }

 private:
  // The names in `directory`, in directory order: scanned the first time.
  std::vector<std::string>& listing(const std::filesystem::path& directory) const;
  // Keeps a kept listing in step with a file this object made or removed.
  void note_created(const std::filesystem::path& path);
  void note_removed(const std::filesystem::path& path);

  // Records "what: reason" (the system's reason for the error code) as the
  // last error.
  void fail(std::string_view what, int error_number);
  // The hook's verdict on an operation: false (errno set) when it fails.
  bool allowed(FileOperation operation, const std::filesystem::path& path) const;

  FileFaultHook hook_;
  std::filesystem::path root_;
  std::string last_error_;
  unsigned failures_ = 0;
  mutable std::map<std::string, std::vector<std::string>> listings_;
  mutable std::size_t scans_ = 0;
};

// The last failure of a machine's services (platform/host/host_system.h):
// the later of the machine's own (a port's problem, noted here) and the
// files' last one, told apart by the files' failure count at the time of
// the note.
class LastFailure {
 public:
  void note(std::string text, const HostFiles& files) {
    text_ = std::move(text);
    file_failures_seen_ = files.failures();
  }
  std::string text(const HostFiles& files) const {
    if (files.failures() != file_failures_seen_) return files.last_error();
    return text_;
  }

 private:
  std::string text_;
  unsigned file_failures_seen_ = 0;
};

}  // namespace tamiro

namespace tamiro {

// A text the host gives (a path, a failure's reason) as UTF-8: as it is on
// Linux, whose names and messages are UTF-8 already; from code page 850 on
// Windows, where the program's failure texts are made in it.
std::string host_text_to_utf8(std::string_view text);

// The host's path as UTF-8.
std::string host_path_to_utf8(const std::filesystem::path& path);

}  // namespace tamiro
