// Files of the host's file system under DOS names.
//
// Both machines keep their files on the host's disk: the simulated PC only
// stands in for the serial hardware. A name is a DOS name: "\" and "/" both
// separate components, each component matches an existing entry of any
// letter case (the first in directory order when several do), and a
// component that does not exist yet keeps the spelling it was given. A
// relative name lies under the root given at construction (the working
// directory when the root is empty); a name starting with a separator is
// absolute on the host. A directory is never opened as a file. Failures
// leave "operation path: system reason" in last_error().
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "link/platform.h"

namespace tamiro {

class HostFiles {
 public:
  explicit HostFiles(std::filesystem::path root);

  std::unique_ptr<File> open_file(std::string_view name, FileMode mode);
  bool remove_file(std::string_view name);
  bool rename_file(std::string_view from, std::string_view to);
  bool file_exists(std::string_view name);
  bool replace_file(std::string_view name, std::string_view content);
  std::string last_error() const { return last_error_; }

  // The host path a DOS name stands for (existing components matched
  // without regard to case).
  std::filesystem::path resolve(std::string_view name) const;
  const std::filesystem::path& root() const { return root_; }

 private:
  // Records "what: strerror(errno)" as the last error.
  void fail(std::string_view what, int error_number);

  std::filesystem::path root_;
  std::string last_error_;
};

}  // namespace tamiro
