// The paper roll: a text file that receives every line the emulated
// printer prints, 48 columns wide, one line per text line ("\n" ends each).
// The file only grows; "torvi-emu reset" empties it. It is a plain file
// (emulator/plain_file.h): a link, a file with other names, a FIFO or a
// device under its name is refused, never followed, written through or
// waited on, and the reason names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "emulator/printout.h"

namespace tamiro::emulator {

class PaperRoll {
 public:
  explicit PaperRoll(std::filesystem::path path) : path_(std::move(path)) {}

  // Appends the lines; false (with the reason in `problem`) when the file
  // cannot be written, which then holds none of them. `size_before`, when
  // given, gets the roll's length before the lines.
  bool print(const Printout& printout, std::string& problem,
             std::uint64_t* size_before = nullptr) const;
  // Takes back what was printed since the roll was `size` bytes long (the
  // lines of a command that was not kept).
  void cut_back(std::uint64_t size) const;
  // The whole roll, nullopt when it cannot be read (an empty roll when it
  // does not exist yet); `problem`, when given, then says why.
  std::optional<std::string> read(std::string* problem = nullptr) const;
  bool clear(std::string& problem) const;

  const std::filesystem::path& path() const { return path_; }

  // The lines as they go on the roll: each at most kPaperColumns wide,
  // "\n" after each.
  static std::string roll_text(const Printout& printout) {
    std::string text;
    for (const std::string& line : printout.lines()) {
      text += line.substr(0, kPaperColumns);
      text += '\n';
    }
    return text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tamiro::emulator
